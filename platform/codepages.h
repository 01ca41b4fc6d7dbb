// Code pages of 8-bit text (ZIP names, INI files) and UTF conversions.
//
// One process-wide ANSI/OEM pair. On POSIX it is mapped from LC_ALL, LC_CTYPE
// or LANG (never through setlocale) to Windows' default pair for that
// language; SetCodePages overrides it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovk {

struct TCodePages {
  uint32_t Ansi = 1252;
  uint32_t Oem = 437;
};

// Code page numbers with a meaning of their own (the Win32 API's CP_ACP,
// CP_OEMCP and CP_UTF8, named apart from <windows.h>'s macros).
constexpr uint32_t cpAcp = 0;   // the process's ANSI code page
constexpr uint32_t cpOemCp = 1; // the process's OEM code page
constexpr uint32_t cpUtf8 = 65001;

// The process-wide pair: the system's until SetCodePages changes it.
TCodePages GetCodePages();
void SetCodePages(TCodePages aPages);
uint32_t GetACP();
uint32_t GetOEMCP();
// The system's pair. On POSIX: the first non-empty of LC_ALL, LC_CTYPE and
// LANG through CodePagesForLocale.
TCodePages GetSystemCodePages();
// The default pair for a locale name such as "ko_KR.UTF-8" (language,
// territory and "@latin" count; the character set does not).
TCodePages CodePagesForLocale(std::string_view aLocale);
// A code page from a character set name as users write it: "949", "CP949",
// "cp437", "IBM850", "WINDOWS-1252", "UTF-8", "SHIFT_JIS", "EUC-KR", "GBK",
// "BIG5", "ISO-8859-1" (case-insensitive). Empty when not known.
std::optional<uint32_t> CodePageFromName(std::string_view aName);

// 8-bit text in the given Windows code page -> UTF-8. Bytes the code page
// cannot map become U+FFFD. Returns false for an unknown code page (aResult
// then keeps ASCII and has U+FFFD for every other byte).
bool CodePageToUtf8(uint32_t aCodePage, std::string_view aBytes, std::string &aResult);
std::string CodePageToUtf8(uint32_t aCodePage, std::string_view aBytes);
// UTF-8 -> 8-bit text in the code page ('?' for what it cannot hold, and for
// each invalid UTF-8 sequence).
std::string Utf8ToCodePage(uint32_t aCodePage, std::string_view aUtf8);
// Can the code page be converted here?
bool IsCodePageSupported(uint32_t aCodePage);

// Is the byte string valid UTF-8 (no overlongs, no surrogates, nothing past
// U+10FFFF)?
bool IsValidUtf8(std::string_view aBytes);
// The text with each invalid UTF-8 sequence (each maximal ill-formed part)
// replaced by U+FFFD.
std::string MakeValidUtf8(std::string_view aBytes);
// UTF-8 <-> UTF-16. Invalid input becomes U+FFFD; lone surrogates too.
std::u16string Utf8ToUtf16(std::string_view aUtf8);
std::string Utf16ToUtf8(std::u16string_view aUtf16);

// Upper case of one UTF-16 code unit by the system's simple case mapping,
// one unit to one unit: CharUpperBuffW on Windows, the wide ctype of the
// C.UTF-8 locale on POSIX (only a-z change where that locale is missing).
// Surrogate halves, and units whose upper case would be a surrogate or lie
// beyond U+FFFF, stay as they are.
char16_t UpCaseUtf16Unit(char16_t aUnit);

} // namespace ovk
