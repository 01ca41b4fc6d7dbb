// Code pages on POSIX: the pair from the locale variables, and conversion
// through iconv (glibc knows every Windows code page used here except 720,
// which codepages.cpp converts itself).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <map>
#include <vector>

#include "platform/codepages.h"
#include "platform/codepages_system.h"

namespace ovk {

TCodePages GetSystemCodePages() {
  // The order in which POSIX lets these variables decide LC_CTYPE.
  for (const char *Name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *Value = std::getenv(Name);
    if (Value && *Value) return CodePagesForLocale(Value);
  }
  return CodePagesForLocale("C");
}

namespace detail {
namespace {

// iconv names to try for a Windows code page, best first.
std::vector<std::string> IconvNames(uint32_t aCodePage) {
  std::string N = std::to_string(aCodePage);
  switch (aCodePage) {
  case 932: return {"CP932", "WINDOWS-31J", "SHIFT_JIS"};
  case 936: return {"CP936", "GBK"};
  case 949: return {"CP949", "UHC"};
  case 950: return {"CP950", "BIG5"};
  case 10000: return {"MACINTOSH"};
  case 20127: return {"ASCII"};
  case 20866: return {"KOI8-R"};
  case 21866: return {"KOI8-U"};
  case 51932: return {"EUC-JP"};
  case 51949: return {"EUC-KR"};
  case 54936: return {"GB18030"};
  default: break;
  }
  if (aCodePage >= 28591 && aCodePage <= 28606) return {"ISO-8859-" + std::to_string(aCodePage - 28590)};
  if (aCodePage == 874 || (aCodePage >= 1250 && aCodePage <= 1258)) return {"CP" + N, "WINDOWS-" + N};
  return {"CP" + N, "IBM" + N};
}

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1); // what iconv_open fails with

// Converters are opened once per thread and direction and kept until the
// thread ends; a code page iconv does not know is remembered as NoConverter.
// Each use starts by resetting the converter's shift state.
class TIconvCache {
public:
  TIconvCache() = default;
  TIconvCache(const TIconvCache &) = delete;
  TIconvCache &operator=(const TIconvCache &) = delete;
  ~TIconvCache() {
    for (auto &[Key, Cd] : FConverters)
      if (Cd != NoConverter) ::iconv_close(Cd);
  }

  iconv_t Get(uint32_t aCodePage, bool aToUtf8) {
    uint64_t Key = (uint64_t{aCodePage} << 1) | (aToUtf8 ? 1 : 0);
    auto It = FConverters.find(Key);
    if (It != FConverters.end()) return It->second;
    iconv_t Cd = NoConverter;
    for (const std::string &Name : IconvNames(aCodePage)) {
      Cd = aToUtf8 ? ::iconv_open("UTF-8", Name.c_str()) : ::iconv_open(Name.c_str(), "UTF-8");
      if (Cd != NoConverter) break;
    }
    FConverters.emplace(Key, Cd);
    return Cd;
  }

private:
  std::map<uint64_t, iconv_t> FConverters;
};

TIconvCache &Cache() {
  thread_local TIconvCache TheCache;
  return TheCache;
}

// Length of the UTF-8 sequence led by aLead (valid input assumed).
size_t Utf8SequenceLength(unsigned char aLead) {
  return aLead < 0x80 ? 1 : aLead < 0xE0 ? 2 : aLead < 0xF0 ? 3 : 4;
}

// Runs Cd over aIn, appending to aOut. Where iconv stops at a sequence it
// cannot convert, aReplacement is appended and the sequence skipped: one
// byte of 8-bit input (so a bad lead byte does not swallow the next
// character), one whole character of UTF-8 input. Incomplete input at the
// end is replaced the same way.
void Convert(iconv_t Cd, std::string_view aIn, std::string &aOut, bool aFromUtf8, std::string_view aReplacement) {
  ::iconv(Cd, nullptr, nullptr, nullptr, nullptr);
  char *In = const_cast<char *>(aIn.data()); // iconv does not write through it
  size_t InLeft = aIn.size();
  char Buf[1024];
  for (;;) {
    char *Out = Buf;
    size_t OutLeft = sizeof Buf;
    size_t R = ::iconv(Cd, &In, &InLeft, &Out, &OutLeft);
    int Err = errno;
    aOut.append(Buf, static_cast<size_t>(Out - Buf));
    if (R != static_cast<size_t>(-1)) break;
    if (Err == E2BIG) continue;
    if (Err == EILSEQ && InLeft > 0) {
      size_t Skip = aFromUtf8 ? std::min(InLeft, Utf8SequenceLength(static_cast<unsigned char>(*In))) : 1;
      aOut += aReplacement;
      In += Skip;
      InLeft -= Skip;
      ::iconv(Cd, nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    // EINVAL (input ends inside a sequence) or anything unexpected.
    aOut += aReplacement;
    break;
  }
  // Flush what a converter may hold back (combining sequences in 1255, 1258).
  for (;;) {
    char *Out = Buf;
    size_t OutLeft = sizeof Buf;
    size_t R = ::iconv(Cd, nullptr, nullptr, &Out, &OutLeft);
    int Err = errno;
    aOut.append(Buf, static_cast<size_t>(Out - Buf));
    if (R != static_cast<size_t>(-1) || Err != E2BIG) break;
  }
}

} // namespace

bool SystemCodePageToUtf8(uint32_t aCodePage, std::string_view aBytes, std::string &aResult) {
  iconv_t Cd = Cache().Get(aCodePage, true);
  if (Cd == NoConverter) return false;
  Convert(Cd, aBytes, aResult, false, "\xEF\xBF\xBD");
  return true;
}

bool SystemUtf8ToCodePage(uint32_t aCodePage, std::string_view aUtf8, std::string &aResult) {
  iconv_t Cd = Cache().Get(aCodePage, false);
  if (Cd == NoConverter) return false;
  Convert(Cd, aUtf8, aResult, true, "?");
  return true;
}

} // namespace detail
} // namespace ovk
