// Upper case of UTF-16 units on POSIX: the wide ctype facet of the C.UTF-8
// locale, which glibc always has (no generated locale needed).
#include <locale>

#include "platform/codepages.h"

namespace ovk {

char16_t UpCaseUtf16Unit(char16_t aUnit) {
  static const std::ctype<wchar_t> *const Facet = []() -> const std::ctype<wchar_t> * {
    try {
      static const std::locale Unicode("C.UTF-8");
      return &std::use_facet<std::ctype<wchar_t>>(Unicode);
    } catch (const std::exception &) {
      return nullptr;
    }
  }();
  if (aUnit >= u'a' && aUnit <= u'z') return static_cast<char16_t>(aUnit - u'a' + u'A');
  if (aUnit < 0x80 || (aUnit >= 0xD800 && aUnit <= 0xDFFF) || Facet == nullptr) return aUnit;
  const char32_t Up = static_cast<char32_t>(Facet->toupper(static_cast<wchar_t>(aUnit)));
  return (Up > 0 && Up <= 0xFFFF && !(Up >= 0xD800 && Up <= 0xDFFF)) ? static_cast<char16_t>(Up) : aUnit;
}

} // namespace ovk
