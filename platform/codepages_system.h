// What each operating system supplies to codepages.cpp: conversion of the
// code pages it knows. Not for use outside platform/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ovk::detail {

// Appends the UTF-8 form of aBytes (unmappable bytes as U+FFFD) to aResult.
// False, with aResult unchanged, when the system cannot convert aCodePage.
bool SystemCodePageToUtf8(uint32_t aCodePage, std::string_view aBytes, std::string &aResult);
// Appends aUtf8 (valid UTF-8) in the code page ('?' for what it cannot hold)
// to aResult. False, with aResult unchanged, for an unknown code page.
bool SystemUtf8ToCodePage(uint32_t aCodePage, std::string_view aUtf8, std::string &aResult);

} // namespace ovk::detail
