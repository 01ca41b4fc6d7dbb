// Code pages of 8-bit text (ZIP names, INI files) and UTF conversions.
//
// One process-wide ANSI/OEM pair. On POSIX it is mapped from LC_ALL, LC_CTYPE
// or LANG (never through setlocale) to Windows' default pair for that
// language; SetCodePages overrides it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ovk {

struct TCodePages {
  uint32_t Ansi = 1252;
  uint32_t Oem = 437;
};

TCodePages GetCodePages();
void SetCodePages(TCodePages aPages);
uint32_t GetACP();
uint32_t GetOEMCP();
// The default pair for a locale name such as "ko_KR.UTF-8".
TCodePages CodePagesForLocale(std::string_view aLocale);

// 8-bit text in the given Windows code page -> UTF-8. Bytes the code page
// cannot map become U+FFFD. Returns false for an unknown code page.
bool CodePageToUtf8(uint32_t aCodePage, std::string_view aBytes, std::string &aResult);
std::string CodePageToUtf8(uint32_t aCodePage, std::string_view aBytes);
// UTF-8 -> 8-bit text in the code page ('?' for what it cannot hold).
std::string Utf8ToCodePage(uint32_t aCodePage, std::string_view aUtf8);

// Is the byte string valid UTF-8 (no overlongs, no surrogates)?
bool IsValidUtf8(std::string_view aBytes);
// UTF-8 <-> UTF-16. Invalid input becomes U+FFFD; lone surrogates too.
std::u16string Utf8ToUtf16(std::string_view aUtf8);
std::string Utf16ToUtf8(std::u16string_view aUtf16);

} // namespace ovk
