// Code pages: the process-wide pair, the locale table, UTF-8/UTF-16, and the
// code pages converted here rather than by the system (UTF-8 and 720).
#include "platform/codepages.h"

#include <array>
#include <mutex>

#include "platform/codepages_system.h"

namespace ovk {

// ---- UTF-8 ----

namespace {

constexpr char32_t ReplacementChar = 0xFFFD;
// Lies far above U+10FFFF, so no decoded code point can equal it. Callers must test for it before
// passing the result to AppendUtf8, which does no checking.
constexpr char32_t InvalidSequence = 0xFFFFFFFF;

// Decodes one code point at P (P < End) and advances P past it. An ill-formed
// sequence yields InvalidSequence and advances past its maximal ill-formed
// part (the lead and every trail byte that still fitted), so that one U+FFFD
// replaces it and decoding resumes at the first byte that did not fit.
//
// Well-formed sequences (Unicode table 3-7): the second byte's range depends
// on the lead, which excludes overlongs (E0, F0), surrogates (ED) and code
// points past U+10FFFF (F4); C0, C1 and F5..FF never lead.
char32_t DecodeUtf8(const unsigned char *&P, const unsigned char *End) {
  // The lead is consumed before it is judged, so a bad lead still advances P by one and the
  // callers' loops always end.
  unsigned char Lead = *P++;
  if (Lead < 0x80) return Lead;
  int Trail;
  // This is the range for an ordinary trail byte; the branches below narrow one end of it for the
  // four special leads.
  unsigned char Lo = 0x80, Hi = 0xBF; // range of the second byte
  char32_t Cp;
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Trail = 1;
    // The mask keeps the payload bits of the lead. Traced for E2 82 AC: the lead gives 0x2, 82
    // makes it 0x82, and AC makes it 0x20AC, the euro sign.
    Cp = Lead & 0x1F;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Trail = 2;
    Cp = Lead & 0x0F;
    if (Lead == 0xE0) Lo = 0xA0;
    else if (Lead == 0xED) Hi = 0x9F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Trail = 3;
    Cp = Lead & 0x07;
    if (Lead == 0xF0) Lo = 0x90;
    else if (Lead == 0xF4) Hi = 0x8F;
  } else return InvalidSequence;
  for (int I = 0; I < Trail; ++I) {
    // P stays on the byte that did not fit, since that byte may start the next character. With E0
    // 80, the 80 is below A0, so E0 fails alone and 80 then fails as a lead: two invalid
    // sequences.
    if (P == End || *P < Lo || *P > Hi) return InvalidSequence;
    Cp = (Cp << 6) | (*P++ & 0x3F);
    // The narrowed range applies to the second byte alone; later trail bytes may be anything from
    // 80 to BF.
    Lo = 0x80;
    Hi = 0xBF;
  }
  return Cp;
}

// Expects a code point that is neither a surrogate nor above U+10FFFF; it would encode others
// without complaint. The length follows from the value: U+00E9 takes the second branch and gives
// C3 A9.
void AppendUtf8(std::string &aOut, char32_t aCp) {
  if (aCp < 0x80) {
    aOut += static_cast<char>(aCp);
  } else if (aCp < 0x800) {
    aOut += static_cast<char>(0xC0 | (aCp >> 6));
    aOut += static_cast<char>(0x80 | (aCp & 0x3F));
  } else if (aCp < 0x10000) {
    aOut += static_cast<char>(0xE0 | (aCp >> 12));
    aOut += static_cast<char>(0x80 | ((aCp >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCp & 0x3F));
  } else {
    aOut += static_cast<char>(0xF0 | (aCp >> 18));
    aOut += static_cast<char>(0x80 | ((aCp >> 12) & 0x3F));
    aOut += static_cast<char>(0x80 | ((aCp >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCp & 0x3F));
  }
}

// Unsigned bytes are needed because char may be signed, and then the comparisons with 0x80 and
// above in DecodeUtf8 would fail.
const unsigned char *BytesOf(std::string_view S) { return reinterpret_cast<const unsigned char *>(S.data()); }

// True for an empty string as well, so empty text takes the same short cuts as ASCII in the
// conversions below.
bool IsAscii(std::string_view aBytes) {
  for (char C : aBytes)
    if (static_cast<unsigned char>(C) >= 0x80) return false;
  return true;
}

} // namespace

// Stops at the first ill-formed sequence. Empty text is valid.
bool IsValidUtf8(std::string_view aBytes) {
  const unsigned char *P = BytesOf(aBytes), *End = P + aBytes.size();
  while (P < End)
    if (DecodeUtf8(P, End) == InvalidSequence) return false;
  return true;
}

std::string MakeValidUtf8(std::string_view aBytes) {
  // Valid text, the usual case, costs one decoding pass and one copy; the rebuilding loop below
  // runs when there is something to replace.
  if (IsValidUtf8(aBytes)) return std::string(aBytes);
  std::string Result;
  // A starting size and no upper bound: U+FFFD takes three bytes and may replace a single one, so
  // the string can still grow.
  Result.reserve(aBytes.size() + 8);
  const unsigned char *P = BytesOf(aBytes), *End = P + aBytes.size();
  while (P < End) {
    const unsigned char *Start = P;
    char32_t Cp = DecodeUtf8(P, End);
    // Well-formed sequences are copied as their original bytes, from Start to the advanced P,
    // rather than encoded again.
    if (Cp == InvalidSequence) AppendUtf8(Result, ReplacementChar);
    else Result.append(reinterpret_cast<const char *>(Start), static_cast<size_t>(P - Start));
  }
  return Result;
}

std::u16string Utf8ToUtf16(std::string_view aUtf8) {
  std::u16string Result;
  // Enough for any input: one to three bytes give one unit, four bytes give two, and an ill-formed
  // part of at least one byte gives one.
  Result.reserve(aUtf8.size());
  const unsigned char *P = BytesOf(aUtf8), *End = P + aUtf8.size();
  while (P < End) {
    char32_t Cp = DecodeUtf8(P, End);
    if (Cp == InvalidSequence) Cp = ReplacementChar;
    if (Cp >= 0x10000) {
      // The 20 bits left after the subtraction are split into two halves of ten. U+1F600 becomes
      // 0xF600, which gives D83D and DE00.
      Cp -= 0x10000;
      Result += static_cast<char16_t>(0xD800 + (Cp >> 10));
      Result += static_cast<char16_t>(0xDC00 + (Cp & 0x3FF));
    } else Result += static_cast<char16_t>(Cp);
  }
  return Result;
}

std::string Utf16ToUtf8(std::u16string_view aUtf16) {
  std::string Result;
  Result.reserve(aUtf16.size());
  for (size_t I = 0; I < aUtf16.size(); ++I) {
    char32_t Cp = aUtf16[I];
    // The bounds test comes before the look at the next unit, so a high surrogate at the very end
    // falls through to the branch for unpaired ones.
    if (Cp >= 0xD800 && Cp <= 0xDBFF && I + 1 < aUtf16.size() && aUtf16[I + 1] >= 0xDC00 &&
        aUtf16[I + 1] <= 0xDFFF) {
      // The inverse of the split in Utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The low half is then skipped so that it is not taken for an unpaired surrogate.
      Cp = 0x10000 + ((Cp - 0xD800) << 10) + (aUtf16[I + 1] - 0xDC00);
      ++I;
    } else if (Cp >= 0xD800 && Cp <= 0xDFFF) {
      Cp = ReplacementChar; // a surrogate without its partner
    }
    AppendUtf8(Result, Cp);
  }
  return Result;
}

// ---- the process-wide pair ----

namespace {

// Guards both GPagesSet and GPages; neither may be touched without it.
std::mutex GPagesLock;
bool GPagesSet = false;
TCodePages GPages;

// Independent of the C locale, unlike tolower, so names compare the same way everywhere. Bytes
// outside A to Z, including those above 0x7F, pass unchanged.
char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

std::string LowerAscii(std::string_view S) {
  std::string R(S);
  for (char &C : R) C = LowerAscii(C);
  return R;
}

// One row of the table below. Language must be in lower case, because CodePagesForLocale lowers
// the name before comparing.
struct TLanguagePages {
  std::string_view Language;
  TCodePages Pages;
};

// Windows' default ANSI/OEM pair by language (ISO 639 code as in POSIX
// locale names). Chinese and Serbian depend on territory or script and are
// decided before this table is consulted.
constexpr TLanguagePages LanguagePages[] = {
    {"ko", {949, 949}},   {"ja", {932, 932}},
    // Cyrillic
    {"ru", {1251, 866}},  {"uk", {1251, 866}},  {"be", {1251, 866}},  {"bg", {1251, 866}},
    {"mk", {1251, 866}},  {"kk", {1251, 866}},  {"ky", {1251, 866}},  {"tt", {1251, 866}},
    {"mn", {1251, 866}},
    {"el", {1253, 737}},  {"tr", {1254, 857}},  {"az", {1254, 857}},
    {"he", {1255, 862}},  {"iw", {1255, 862}},
    {"ar", {1256, 720}},  {"fa", {1256, 720}},  {"ur", {1256, 720}},
    {"lt", {1257, 775}},  {"lv", {1257, 775}},  {"et", {1257, 775}},
    // Central European
    {"pl", {1250, 852}},  {"cs", {1250, 852}},  {"hu", {1250, 852}},  {"sk", {1250, 852}},
    {"sl", {1250, 852}},  {"hr", {1250, 852}},  {"ro", {1250, 852}},  {"sq", {1250, 852}},
    {"bs", {1250, 852}},
    {"th", {874, 874}},   {"vi", {1258, 1258}},
    {"en", {1252, 437}},  {"c", {1252, 437}},   {"posix", {1252, 437}},
    // Other Latin-script languages: Western European pair.
    {"af", {1252, 850}},  {"an", {1252, 850}},  {"ast", {1252, 850}}, {"br", {1252, 850}},
    {"ca", {1252, 850}},  {"cy", {1252, 850}},  {"da", {1252, 850}},  {"de", {1252, 850}},
    {"eo", {1252, 850}},  {"es", {1252, 850}},  {"eu", {1252, 850}},  {"fi", {1252, 850}},
    {"fil", {1252, 850}}, {"fo", {1252, 850}},  {"fr", {1252, 850}},  {"fur", {1252, 850}},
    {"fy", {1252, 850}},  {"ga", {1252, 850}},  {"gd", {1252, 850}},  {"gl", {1252, 850}},
    {"id", {1252, 850}},  {"is", {1252, 850}},  {"it", {1252, 850}},  {"kl", {1252, 850}},
    {"lb", {1252, 850}},  {"li", {1252, 850}},  {"ms", {1252, 850}},  {"mt", {1252, 850}},
    {"nb", {1252, 850}},  {"nds", {1252, 850}}, {"nl", {1252, 850}},  {"nn", {1252, 850}},
    {"no", {1252, 850}},  {"oc", {1252, 850}},  {"pt", {1252, 850}},  {"rm", {1252, 850}},
    {"sc", {1252, 850}},  {"sv", {1252, 850}},  {"sw", {1252, 850}},  {"tl", {1252, 850}},
    {"wa", {1252, 850}},  {"xh", {1252, 850}},  {"zu", {1252, 850}},
};

} // namespace

TCodePages CodePagesForLocale(std::string_view aLocale) {
  // language[_territory][.charset][@modifier]
  std::string Locale = LowerAscii(aLocale);
  // For "ko_KR.UTF-8" this is 2, the language is "ko" and the territory "kr". Without any
  // separator it is npos and the whole name is the language.
  size_t LangEnd = Locale.find_first_of("_.@");
  std::string Language = Locale.substr(0, LangEnd);
  std::string Territory;
  // A territory exists only if the first separator is an underscore; in "sr@latin" the modifier
  // follows the language directly.
  if (LangEnd != std::string::npos && Locale[LangEnd] == '_') {
    size_t End = Locale.find_first_of(".@", LangEnd);
    Territory = Locale.substr(LangEnd + 1, End == std::string::npos ? std::string::npos : End - LangEnd - 1);
  }
  size_t At = Locale.find('@');
  std::string Modifier = At == std::string::npos ? std::string() : Locale.substr(At + 1);

  // Traditional Chinese is chosen by territory; any other territory, or none, gets the simplified
  // pair.
  if (Language == "zh") {
    if (Territory == "tw" || Territory == "hk" || Territory == "mo") return {950, 950};
    return {936, 936};
  }
  if (Language == "sr") return Modifier == "latin" ? TCodePages{1250, 852} : TCodePages{1251, 855};
  for (const TLanguagePages &L : LanguagePages)
    if (L.Language == Language) return L.Pages;
  // Reached for an empty name too, and for every language the table does not list.
  return {1252, 437};
}

TCodePages GetCodePages() {
  // The lock is held while the system is asked, so the lookup happens once even with several
  // threads. GetSystemCodePages must not call GetCodePages or SetCodePages, since this mutex is
  // not recursive.
  std::lock_guard Lock(GPagesLock);
  if (!GPagesSet) {
    GPages = GetSystemCodePages();
    GPagesSet = true;
  }
  return GPages;
}

void SetCodePages(TCodePages aPages) {
  std::lock_guard Lock(GPagesLock);
  GPages = aPages;
  // Marks the pair as decided, so a first GetCodePages after this call does not replace it with
  // the system's.
  GPagesSet = true;
}

// Takes a fresh copy of the pair at each call. Code that needs both pages to match should call
// GetCodePages once, as SetCodePages may run between two calls.
uint32_t GetACP() { return GetCodePages().Ansi; }
uint32_t GetOEMCP() { return GetCodePages().Oem; }

std::optional<uint32_t> CodePageFromName(std::string_view aName) {
  std::string Name = LowerAscii(aName);
  auto Number = [](std::string_view Digits) -> std::optional<uint32_t> {
    // Five digits at most, which keeps N at 99999 or less and rules out overflow.
    if (Digits.empty() || Digits.size() > 5) return std::nullopt;
    uint32_t N = 0;
    for (char C : Digits) {
      if (C < '0' || C > '9') return std::nullopt;
      N = N * 10 + static_cast<uint32_t>(C - '0');
    }
    return N;
  };
  struct TAlias {
    std::string_view Name;
    uint32_t CodePage;
  };
  static constexpr TAlias Aliases[] = {
      {"utf-8", cpUtf8},   {"utf8", cpUtf8},         {"shift_jis", 932}, {"shift-jis", 932},
      {"sjis", 932},       {"windows-31j", 932},     {"ms932", 932},     {"gbk", 936},
      {"gb2312", 936},     {"uhc", 949},             {"euc-kr", 949},    {"euckr", 949},
      {"ks_c_5601-1987", 949}, {"big5", 950},        {"ascii", 20127},   {"us-ascii", 20127},
      {"koi8-r", 20866},   {"koi8-u", 21866},        {"euc-jp", 51932},  {"gb18030", 54936},
      {"latin1", 28591},
  };
  // Whole names are tried before prefixes are cut: "windows-31j" would otherwise become "31j" and
  // fail as a number.
  for (const TAlias &A : Aliases)
    if (A.Name == Name) return A.CodePage;
  std::string_view N = Name;
  // The order matters: "windows-" stands before "windows", or the hyphen would remain and spoil
  // the number. At most one prefix is removed.
  for (std::string_view Prefix : {"windows-", "windows", "cp", "ibm", "ms-", "dos-"}) {
    if (N.starts_with(Prefix)) {
      N.remove_prefix(Prefix.size());
      break;
    }
  }
  if (N.starts_with("iso-8859-") || N.starts_with("iso8859-")) {
    // The search starts at index 4 to pass over the hyphen in "iso-"; it finds the one before the
    // part number in both spellings. "iso-8859-1" gives part 1 and so 28591.
    auto Part = Number(N.substr(N.find('-', 4) + 1));
    if (Part && *Part >= 1 && *Part <= 16) return 28590 + *Part;
    return std::nullopt;
  }
  auto Cp = Number(N);
  // 0 and 1 are refused because the conversions would take them for the process's own pages. Other
  // numbers are returned without asking whether they can be converted.
  if (!Cp || *Cp == cpAcp || *Cp == cpOemCp) return std::nullopt;
  return Cp;
}

// ---- conversions ----

namespace {

// Code page 720 (DOS Arabic), which iconv does not have: bytes 0x80..0xFF.
// 0 marks the positions the code page leaves undefined.
constexpr std::array<char16_t, 128> Cp720High = {
    0x0000, 0x0000, 0x00E9, 0x00E2, 0x0000, 0x00E0, 0x0000, 0x00E7, // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x0000, 0x0000, 0x0000, // 88
    0x0000, 0x0651, 0x0652, 0x00F4, 0x00A4, 0x0640, 0x00FB, 0x00F9, // 90
    0x0621, 0x0622, 0x0623, 0x0624, 0x00A3, 0x0625, 0x0626, 0x0627, // 98
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F, // A0
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x00AB, 0x00BB, // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8
    0x0636, 0x0637, 0x0638, 0x0639, 0x063A, 0x0641, 0x00B5, 0x0642, // E0
    0x0643, 0x0644, 0x0645, 0x0646, 0x0647, 0x0648, 0x0649, 0x064A, // E8
    0x2261, 0x064B, 0x064C, 0x064D, 0x064E, 0x064F, 0x0650, 0x2248, // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // F8
};

void Cp720ToUtf8(std::string_view aBytes, std::string &aResult) {
  for (char C : aBytes) {
    auto B = static_cast<unsigned char>(C);
    char32_t Cp = B < 0x80 ? B : Cp720High[B - 0x80];
    // A zero from the table means undefined, but a zero byte is a real NUL and must pass through.
    AppendUtf8(aResult, Cp == 0 && B != 0 ? ReplacementChar : Cp);
  }
}

void Utf8ToCp720(std::string_view aUtf8, std::string &aResult) {
  const unsigned char *P = BytesOf(aUtf8), *End = P + aUtf8.size();
  while (P < End) {
    char32_t Cp = DecodeUtf8(P, End);
    char Out = '?';
    if (Cp < 0x80) Out = static_cast<char>(Cp);
    else if (Cp != InvalidSequence)
      for (size_t I = 0; I < Cp720High.size(); ++I)
        if (Cp720High[I] == Cp) {
          Out = static_cast<char>(0x80 + I);
          break;
        }
    aResult += Out;
  }
}

// Code pages whose bytes 0x00..0x7F are ASCII, so ASCII text passes as is.
bool IsAsciiCompatible(uint32_t aCodePage) {
  switch (aCodePage) {
  case 437: case 720: case 737: case 775: case 850: case 852: case 855: case 857: case 858:
  case 860: case 861: case 862: case 863: case 864: case 865: case 866: case 869:
  case 874: case 932: case 936: case 949: case 950: case 10000: case 20127: case 20866:
  case 21866: case 51932: case 51949: case 54936: case cpUtf8:
    return true;
  default:
    return (aCodePage >= 1250 && aCodePage <= 1258) || (aCodePage >= 28591 && aCodePage <= 28606);
  }
}

// Turns the two symbolic numbers into the pages in force at this moment; the tests on real page
// numbers in the callers rely on it having run first.
uint32_t ResolveCodePage(uint32_t aCodePage) {
  if (aCodePage == cpAcp) return GetACP();
  if (aCodePage == cpOemCp) return GetOEMCP();
  return aCodePage;
}

} // namespace

bool CodePageToUtf8(uint32_t aCodePage, std::string_view aBytes, std::string &aResult) {
  // aBytes must not refer to aResult's own storage, since this empties it before the bytes are
  // read.
  aResult.clear();
  uint32_t Cp = ResolveCodePage(aCodePage);
  if (Cp == cpUtf8) {
    aResult = MakeValidUtf8(aBytes);
    return true;
  }
  // Answers without asking the system, so ASCII text in a listed page succeeds even where the
  // system has no converter for that page.
  if (IsAscii(aBytes) && IsAsciiCompatible(Cp)) {
    aResult.assign(aBytes);
    return true;
  }
  if (Cp == 720) {
    Cp720ToUtf8(aBytes, aResult);
    return true;
  }
  if (detail::SystemCodePageToUtf8(Cp, aBytes, aResult)) return true;
  aResult.clear();
  for (char C : aBytes) {
    if (static_cast<unsigned char>(C) < 0x80) aResult += C;
    else AppendUtf8(aResult, ReplacementChar);
  }
  return false;
}

std::string CodePageToUtf8(uint32_t aCodePage, std::string_view aBytes) {
  std::string Result;
  CodePageToUtf8(aCodePage, aBytes, Result);
  return Result;
}

std::string Utf8ToCodePage(uint32_t aCodePage, std::string_view aUtf8) {
  uint32_t Cp = ResolveCodePage(aCodePage);
  // SystemUtf8ToCodePage requires valid UTF-8, so the repair comes before it.
  std::string Valid = MakeValidUtf8(aUtf8);
  if (Cp == cpUtf8) return Valid;
  if (IsAscii(Valid) && IsAsciiCompatible(Cp)) return Valid;
  std::string Result;
  if (Cp == 720) {
    // The unrepaired text serves here, because Utf8ToCp720 writes one '?' for each ill-formed
    // sequence itself.
    Utf8ToCp720(aUtf8, Result);
    return Result;
  }
  if (detail::SystemUtf8ToCodePage(Cp, Valid, Result)) return Result;
  Result.clear();
  const unsigned char *P = BytesOf(aUtf8), *End = P + aUtf8.size();
  while (P < End) {
    char32_t C = DecodeUtf8(P, End);
    // InvalidSequence is above 0x80 as well, so one test covers both characters beyond ASCII and
    // ill-formed input, with one '?' for each.
    Result += C < 0x80 ? static_cast<char>(C) : '?';
  }
  return Result;
}

bool IsCodePageSupported(uint32_t aCodePage) {
  uint32_t Cp = ResolveCodePage(aCodePage);
  if (Cp == cpUtf8 || Cp == 720) return true;
  std::string Probe;
  // Asks the system directly: CodePageToUtf8 would take its ASCII short cut for this probe and
  // report success for any listed page.
  return detail::SystemCodePageToUtf8(Cp, "A", Probe);
}

} // namespace ovk
