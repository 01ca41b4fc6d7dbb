// Code pages on Windows: the system's ANSI and OEM pair (GetACP, GetOEMCP)
// and conversion with MultiByteToWideChar / WideCharToMultiByte.
#include <vector>

#include "platform/codepages.h"
#include "platform/codepages_system.h"
#include "platform/win32/win32_api.h"

namespace ovk {

TCodePages GetSystemCodePages() { return {::GetACP(), ::GetOEMCP()}; }

namespace detail {
namespace {

constexpr const char ReplacementUtf8[] = "\xEF\xBF\xBD"; // U+FFFD

bool IsUsableCodePage(uint32_t aCodePage) {
  // 0 and 1 would name the system's pair, not ours: codepages.cpp resolves them.
  return aCodePage > 1 && ::IsValidCodePage(aCodePage);
}

// Converts aBytes strictly; false when the code page rejects them.
bool ConvertStrict(uint32_t aCodePage, std::string_view aBytes, std::wstring &aOut) {
  aOut.clear();
  if (aBytes.empty()) return true;
  const int InLength = static_cast<int>(aBytes.size());
  const int Need = ::MultiByteToWideChar(aCodePage, MB_ERR_INVALID_CHARS, aBytes.data(), InLength, nullptr, 0);
  if (Need <= 0) return false;
  aOut.resize(static_cast<size_t>(Need));
  return ::MultiByteToWideChar(aCodePage, MB_ERR_INVALID_CHARS, aBytes.data(), InLength, aOut.data(), Need) == Need;
}

} // namespace

bool SystemCodePageToUtf8(uint32_t aCodePage, std::string_view aBytes, std::string &aResult) {
  if (!IsUsableCodePage(aCodePage)) return false;
  std::wstring Wide;
  if (ConvertStrict(aCodePage, aBytes, Wide)) {
    aResult += win32::Narrow(Wide);
    return true;
  }
  // Some bytes do not map: one character at a time (a lead byte and its
  // trail in a double-byte code page), each failure one U+FFFD for one byte,
  // so that a bad lead byte does not swallow the character after it.
  size_t I = 0;
  while (I < aBytes.size()) {
    const auto Byte = static_cast<BYTE>(aBytes[I]);
    if (::IsDBCSLeadByteEx(aCodePage, Byte) && I + 1 < aBytes.size() &&
        ConvertStrict(aCodePage, aBytes.substr(I, 2), Wide)) {
      aResult += win32::Narrow(Wide);
      I += 2;
      continue;
    }
    if (ConvertStrict(aCodePage, aBytes.substr(I, 1), Wide) && !::IsDBCSLeadByteEx(aCodePage, Byte))
      aResult += win32::Narrow(Wide);
    else
      aResult += ReplacementUtf8;
    ++I;
  }
  return true;
}

// Code pages that can hold characters beyond U+FFFF.
bool HoldsSupplementaryCharacters(uint32_t aCodePage) {
  return aCodePage == 54936 || aCodePage == 65000 || aCodePage == cpUtf8;
}

bool SystemUtf8ToCodePage(uint32_t aCodePage, std::string_view aUtf8, std::string &aResult) {
  if (!IsUsableCodePage(aCodePage)) return false;
  std::wstring Wide = win32::Widen(aUtf8);
  // A character beyond U+FFFF that the code page cannot hold is one '?',
  // not one for each half of its surrogate pair.
  if (!HoldsSupplementaryCharacters(aCodePage)) {
    std::wstring Single;
    Single.reserve(Wide.size());
    for (size_t I = 0; I < Wide.size(); ++I) {
      const bool Pair = Wide[I] >= 0xD800 && Wide[I] <= 0xDBFF && I + 1 < Wide.size() && Wide[I + 1] >= 0xDC00 &&
                        Wide[I + 1] <= 0xDFFF;
      Single += Pair ? L'?' : Wide[I];
      I += Pair ? 1 : 0;
    }
    Wide.swap(Single);
  }
  if (Wide.empty()) return true;
  const int InLength = static_cast<int>(Wide.size());
  // No "best fit" look-alikes: what the code page cannot hold becomes '?'.
  DWORD Flags = WC_NO_BEST_FIT_CHARS;
  int Need = ::WideCharToMultiByte(aCodePage, Flags, Wide.data(), InLength, nullptr, 0, "?", nullptr);
  if (Need <= 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
    Flags = 0;
    Need = ::WideCharToMultiByte(aCodePage, Flags, Wide.data(), InLength, nullptr, 0, nullptr, nullptr);
  }
  if (Need <= 0) return false;
  std::string Out(static_cast<size_t>(Need), '\0');
  const int Got = ::WideCharToMultiByte(aCodePage, Flags, Wide.data(), InLength, Out.data(), Need,
                                        Flags ? "?" : nullptr, nullptr);
  if (Got <= 0) return false;
  Out.resize(static_cast<size_t>(Got));
  aResult += Out;
  return true;
}

} // namespace detail
} // namespace ovk

namespace ovk {

char16_t UpCaseUtf16Unit(char16_t aUnit) {
  if (aUnit >= 0xD800 && aUnit <= 0xDFFF) return aUnit;
  wchar_t Unit = static_cast<wchar_t>(aUnit);
  ::CharUpperBuffW(&Unit, 1);
  return (Unit >= 0xD800 && Unit <= 0xDFFF) ? aUnit : static_cast<char16_t>(Unit);
}

} // namespace ovk
