// Code pages: the locale table, the process-wide pair, conversions through
// the system and the built-in tables, UTF-8 validity and UTF-16.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/codepages.h"

namespace ovk {
namespace {

// Sets the code-page pair for one test and restores the previous one.
class TCodePagesGuard {
public:
  // The member initialiser reads the current pair before the body replaces it. Saving after
  // SetCodePages would record the new pair, and the destructor would then restore nothing.
  explicit TCodePagesGuard(TCodePages aPages) : FSaved(GetCodePages()) { SetCodePages(aPages); }
  ~TCodePagesGuard() { SetCodePages(FSaved); }

private:
  TCodePages FSaved;
};

// Sets (or unsets, for nullopt) environment variables and restores them.
class TEnvGuard {
public:
  void Set(const char *aName, std::optional<std::string> aValue) {
    // The old value is copied into a string before the variable is changed, because the pointer
    // getenv returns may stop being valid once the environment is modified.
    const char *Old = std::getenv(aName);
    // An unset variable is saved as nullopt and an empty one as an empty string, so the destructor
    // can put back either state exactly.
    FSaved.push_back({aName, Old ? std::optional<std::string>(Old) : std::nullopt});
    if (aValue) ::setenv(aName, aValue->c_str(), 1);
    else ::unsetenv(aName);
  }
  ~TEnvGuard() {
    // Undone newest first, so a name set twice ends with its original value: with LANG at a, Set
    // to b and then c saves a and b, and the loop restores b, then a.
    for (auto It = FSaved.rbegin(); It != FSaved.rend(); ++It) {
      if (It->second) ::setenv(It->first.c_str(), It->second->c_str(), 1);
      else ::unsetenv(It->first.c_str());
    }
  }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// Case is ignored (KO_kr.utf8) and the charset suffix does not choose the pair: ru_RU.KOI8-R still
// gives 1251 and 866. A modifier can matter, as sr_RS@latin gives 1250 and 852 where plain
// sr_RS.UTF-8 gives 1251 and 855, while @euro changes nothing for German. English, C, POSIX, an
// empty name and unknown languages fall to 1252 and 437; other western languages get 850 as the
// second number.
TEST(CodePagesForLocale, WindowsDefaultPairByLanguage) {
  struct {
    const char *Locale;
    uint32_t Ansi, Oem;
  } Cases[] = {
      {"ko_KR.UTF-8", 949, 949},   {"ko_KR.eucKR", 949, 949}, {"ko", 949, 949},
      {"KO_kr.utf8", 949, 949},    {"ja_JP.UTF-8", 932, 932}, {"zh_CN.UTF-8", 936, 936},
      {"zh_SG", 936, 936},         {"zh_TW.Big5", 950, 950},  {"zh_HK.UTF-8", 950, 950},
      {"ru_RU.KOI8-R", 1251, 866}, {"uk_UA.UTF-8", 1251, 866}, {"el_GR.UTF-8", 1253, 737},
      {"tr_TR.UTF-8", 1254, 857},  {"he_IL.UTF-8", 1255, 862}, {"ar_EG.UTF-8", 1256, 720},
      {"lt_LT.UTF-8", 1257, 775},  {"lv_LV", 1257, 775},      {"et_EE.ISO-8859-15", 1257, 775},
      {"pl_PL.UTF-8", 1250, 852},  {"cs_CZ", 1250, 852},      {"hu_HU.UTF-8", 1250, 852},
      {"sk_SK.UTF-8", 1250, 852},  {"sr_RS@latin", 1250, 852}, {"sr_RS.UTF-8", 1251, 855},
      {"en_US.UTF-8", 1252, 437},  {"en_GB", 1252, 437},      {"C", 1252, 437},
      {"C.UTF-8", 1252, 437},      {"POSIX", 1252, 437},      {"", 1252, 437},
      {"de_DE.UTF-8@euro", 1252, 850}, {"fr_CA.UTF-8", 1252, 850}, {"pt_BR", 1252, 850},
      {"es_ES", 1252, 850},        {"nb_NO.UTF-8", 1252, 850}, {"th_TH.UTF-8", 874, 874},
      {"vi_VN", 1258, 1258},       {"hi_IN.UTF-8", 1252, 437}, {"xx_YY", 1252, 437},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Locale);
    TCodePages P = CodePagesForLocale(C.Locale);
    EXPECT_EQ(P.Ansi, C.Ansi);
    EXPECT_EQ(P.Oem, C.Oem);
  }
}

// An empty variable counts as unset, so the second row passes over two empty strings and takes
// Korean from LANG. With none of the three set the answer is 1252, the same as for the C locale.
TEST(SystemCodePages, FirstNonEmptyOfLcAllLcCtypeLang) {
  using V = std::optional<std::string>;
  struct {
    V LcAll, LcCtype, Lang;
    uint32_t Ansi;
  } Cases[] = {
      {std::nullopt, std::nullopt, V("ko_KR.UTF-8"), 949},
      {V(""), V(""), V("ko_KR.UTF-8"), 949},
      {V("ru_RU.UTF-8"), V("el_GR.UTF-8"), V("ko_KR.UTF-8"), 1251},
      {std::nullopt, V("el_GR.UTF-8"), V("ko_KR.UTF-8"), 1253},
      {V(""), V("ja_JP.UTF-8"), std::nullopt, 932},
      {std::nullopt, std::nullopt, std::nullopt, 1252},
  };
  for (const auto &C : Cases) {
    // Built inside the loop so that each row's changes are undone before the next. Every row sets
    // or unsets all three names, which keeps the locale of whoever runs the tests out of the
    // result.
    TEnvGuard Env;
    Env.Set("LC_ALL", C.LcAll);
    Env.Set("LC_CTYPE", C.LcCtype);
    Env.Set("LANG", C.Lang);
    SCOPED_TRACE(C.Ansi);
    // The Ansi number alone shows which variable was used, because the locales competing within a
    // row all map to different ones: 1251, 1253 and 949 in the third row.
    EXPECT_EQ(GetSystemCodePages().Ansi, C.Ansi);
  }
}

TEST(CodePagePair, SetterWinsAndSpecialNumbersFollowIt) {
  {
    // No locale in the table above yields 949 together with 437, so this pair shows that the two
    // halves are stored separately and that neither is derived from the other.
    TCodePagesGuard Guard({949, 437});
    EXPECT_EQ(GetACP(), 949u);
    EXPECT_EQ(GetOEMCP(), 437u);
    EXPECT_EQ(CodePageToUtf8(cpAcp, "\xC7\xD1"), "\xED\x95\x9C");  // 한
    // The byte C4 is a whole character in 437 but only a lead byte in 949, so this fails if
    // cpOemCp is resolved through the Ansi half.
    EXPECT_EQ(CodePageToUtf8(cpOemCp, "\xC4"), "\xE2\x94\x80");    // ─
    EXPECT_EQ(Utf8ToCodePage(cpAcp, "\xED\x95\x9C"), "\xC7\xD1");
  }
  {
    // The first guard has already gone out of scope here. The same special numbers must now decode
    // through the new pair, so nothing may be cached from the first block: one letter is CF in
    // 1251 and 8F in 866.
    TCodePagesGuard Guard({1251, 866});
    EXPECT_EQ(CodePageToUtf8(cpAcp, "\xCF"), "\xD0\x9F");  // П
    EXPECT_EQ(CodePageToUtf8(cpOemCp, "\x8F"), "\xD0\x9F");
  }
}

// Bytes and Utf8 must be exact images of each other, since the test converts both ways. A byte
// sequence that decodes to a replacement character belongs in the invalid-input table below.
struct TConversion {
  uint32_t CodePage;
  const char *Bytes;
  const char *Utf8;
};

// Has no state of its own; it only ties the parameter type to the suite so that each row of the
// table runs as a separate test.
class CodePageConversion : public ::testing::TestWithParam<TConversion> {};

TEST_P(CodePageConversion, DecodesAndEncodesBack) {
  const TConversion &C = GetParam();
  std::string Out;
  EXPECT_TRUE(CodePageToUtf8(C.CodePage, C.Bytes, Out));
  EXPECT_EQ(Out, C.Utf8);
  EXPECT_EQ(Utf8ToCodePage(C.CodePage, C.Utf8), C.Bytes);
  EXPECT_TRUE(IsCodePageSupported(C.CodePage));
}

// The same letter appears under several pages with different bytes (ą is D0 in 775, A5 in 852, B9
// in 1250 and E0 in 1257), and E0 is א in 1255, so mixing up two tables makes a row fail. The 949
// rows cover both the KS X 1001 range and the extension whose trail byte can be an ASCII letter,
// here 41.
INSTANTIATE_TEST_SUITE_P(
    Table, CodePageConversion,
    ::testing::Values(
        TConversion{949, "\xC7\xD1\xB1\xDB.txt", "\xED\x95\x9C\xEA\xB8\x80.txt"},   // 한글 (KS X 1001)
        TConversion{949, "\x81\x41", "\xEA\xB0\x82"},                               // 갂 (UHC extension)
        TConversion{437, "\xC9\xCD\xBB\xBA\xC8\xBC", "╔═╗║╚╝"},
        TConversion{437, "\xB3\xC4\xDA\xBF\xC0\xD9", "│─┌┐└┘"},
        TConversion{437, "\x81\x82", "üé"},
        TConversion{850, "\x81\xD5", "üı"},
        TConversion{932, "\x93\xFA\x96\x7B", "日本"},
        TConversion{932, "\x83\x4A\xB1", "カｱ"},                                   // half-width katakana
        TConversion{936, "\xD6\xD0\xCE\xC4\x80", "中文€"},
        TConversion{950, "\xA4\xA4\xA4\xE5", "中文"},
        TConversion{866, "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
        TConversion{1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        TConversion{1252, "\x80\xE9", "€é"},
        TConversion{737, "\x80\x98", "Αα"},
        TConversion{720, "\xA0\xC4", "ب─"},
        TConversion{862, "\x80", "א"},
        TConversion{857, "\x8D", "ı"},
        TConversion{775, "\xD0", "ą"},
        TConversion{852, "\xA5", "ą"},
        TConversion{1250, "\xB9", "ą"},
        TConversion{1257, "\xE0", "ą"},
        TConversion{1253, "\xC1", "Α"},
        TConversion{1254, "\xFD", "ı"},
        TConversion{1255, "\xE0", "א"},
        TConversion{1256, "\xC7", "ا"},
        TConversion{874, "\xA1", "ก"},
        TConversion{65001, "\xED\x95\x9C", "\xED\x95\x9C"},
        TConversion{949, "plain ASCII \\ name", "plain ASCII \\ name"}));

// A lead byte with a bad trail costs one replacement and the trail is read again by itself: 81 20
// 41 gives U+FFFD, a space and A. Literals are split before A and b because a hex escape would
// otherwise swallow those letters as further digits.
TEST(CodePageToUtf8, InvalidBytesBecomeReplacementAndDecodingGoesOn) {
  struct {
    uint32_t CodePage;
    const char *Bytes, *Utf8;
  } Cases[] = {
      {949, "\x81\x20" "A", "\uFFFD A"},         // lead byte with a trail out of range
      {949, "A\xC7", "A\uFFFD"},                  // input ends inside a character
      {949, "\xFF\xC7\xD1", "\uFFFD한"},
      {932, "\xA0x", "\uFFFDx"},                  // undefined single byte
      {1252, "a\x81" "b", "a\uFFFDb"},            // undefined in the code page
      {720, "\x80\x81" "a", "\uFFFD\uFFFDa"},
      {65001, "a\xC0\xAF" "b", "a\uFFFD\uFFFDb"}, // overlong
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Bytes);
    std::string Out;
    // True means that the code page is known, not that the input was well formed; damaged bytes
    // are visible only in the text.
    EXPECT_TRUE(CodePageToUtf8(C.CodePage, C.Bytes, Out));
    EXPECT_EQ(Out, C.Utf8);
  }
}

// One question mark stands for one character, not for one byte or UTF-16 unit: the four-byte emoji
// gives a single mark. Malformed input follows the count used in decoding, so the truncated E2 82
// gives one and the overlong C0 AF two.
TEST(Utf8ToCodePage, WhatTheCodePageCannotHoldBecomesAQuestionMark) {
  struct {
    uint32_t CodePage;
    const char *Utf8, *Bytes;
  } Cases[] = {
      {437, "한A", "?A"},
      {1252, "Привет", "??????"},
      {949, "😀한", "?\xC7\xD1"},
      {720, "ب😀", "\xA0?"},
      {1252, "a\xFF" "b", "a?b"},       // invalid UTF-8
      {949, "\xE2\x82", "?"},           // truncated UTF-8
      {720, "a\xC0\xAF" "b", "a??b"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Utf8);
    EXPECT_EQ(Utf8ToCodePage(C.CodePage, C.Utf8), C.Bytes);
  }
}

TEST(CodePageToUtf8, UnknownCodePageKeepsAsciiOnly) {
  std::string Out;
  // The output is filled in even when the call returns false, so a caller that ignores the result
  // still gets readable ASCII.
  EXPECT_FALSE(CodePageToUtf8(12345, "ab\x80", Out));
  EXPECT_EQ(Out, "ab\uFFFD");
  EXPECT_EQ(Utf8ToCodePage(12345, "ab한"), "ab?");
  EXPECT_FALSE(IsCodePageSupported(12345));
}

// Prefixes and case are free, but a number has to follow and has to be acceptable: CP alone, 0 and
// cp9999999 are refused. ISO 8859 parts map to 28590 plus the part, so part 15 gives 28605, while
// part 99 is refused rather than turned into 28689.
TEST(CodePageFromName, NamesUsersWrite) {
  struct {
    const char *Name;
    std::optional<uint32_t> CodePage;
  } Cases[] = {
      {"949", 949},          {"CP949", 949},   {"cp437", 437},        {"IBM850", 850},
      {"WINDOWS-1252", 1252}, {"windows1251", 1251}, {"UTF-8", cpUtf8}, {"utf8", cpUtf8},
      {"Shift_JIS", 932},    {"EUC-KR", 949},  {"GBK", 936},          {"Big5", 950},
      {"ISO-8859-1", 28591}, {"iso8859-15", 28605}, {"ascii", 20127},
      {"", std::nullopt},    {"CP", std::nullopt}, {"klingon", std::nullopt}, {"0", std::nullopt},
      {"cp9999999", std::nullopt}, {"ISO-8859-99", std::nullopt},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(CodePageFromName(C.Name), C.CodePage);
  }
}

TEST(Utf8Validity, StrictTable) {
  struct {
    const char *What;
    // A std::string rather than a char pointer, so that the row with an embedded NUL keeps its
    // full length of three.
    std::string Bytes;
    bool Valid;
    // Null means that the bytes must come back unchanged, which is what the valid rows ask for. In
    // the others, a cut-off but otherwise legal start gives one U+FFFD (E2 82), while bytes that
    // could never begin a legal character give one each (E0 80 AF gives three).
    const char *Repaired; // MakeValidUtf8
  } Cases[] = {
      {"empty", "", true, ""},
      {"ASCII with NUL", std::string("a\0b", 3), true, nullptr},
      {"Hangul", "한글", true, nullptr},
      {"lowest two-byte", "\xC2\x80", true, nullptr},
      {"last before surrogates", "\xED\x9F\xBF", true, nullptr},
      {"first after surrogates", "\xEE\x80\x80", true, nullptr},
      {"four-byte", "\xF0\x9F\x98\x80", true, nullptr},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true, nullptr},
      {"overlong slash, 2 bytes", "\xC0\xAF", false, "\uFFFD\uFFFD"},
      {"overlong C1", "\xC1\xBF", false, "\uFFFD\uFFFD"},
      {"overlong, 3 bytes", "\xE0\x80\xAF", false, "\uFFFD\uFFFD\uFFFD"},
      {"overlong, 4 bytes", "\xF0\x80\x80\xAF", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate D800", "\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},
      {"surrogate DFFF", "\xED\xBF\xBF", false, "\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"F5 lead", "\xF5\x80\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lone continuation", "a\x80" "b", false, "a\uFFFDb"},
      {"FF", "\xFF", false, "\uFFFD"},
      {"truncated two-byte", "\xC2", false, "\uFFFD"},
      {"truncated three-byte then ASCII", "\xE2\x82" "A", false, "\uFFFDA"},
      {"truncated four-byte then ASCII", "\xF0\x9F\x98" "x", false, "\uFFFDx"},
      {"lead then lead", "\xE2\xE2\x82\xAC", false, "\uFFFD€"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(IsValidUtf8(C.Bytes), C.Valid);
    EXPECT_EQ(MakeValidUtf8(C.Bytes), C.Repaired ? std::string(C.Repaired) : C.Bytes);
    EXPECT_TRUE(IsValidUtf8(MakeValidUtf8(C.Bytes)));
    // UTF-16 sees the same replacements.
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(C.Bytes)), MakeValidUtf8(C.Bytes));
  }
}

// A high surrogate pairs only with the low one right after it: D83D DE00 gives 10000 + (3D << 10)
// + 200 = 1F600 in hex. In the last row the first high is therefore lone and the second still
// forms its pair.
TEST(Utf16, PairsAndLoneSurrogates) {
  struct {
    const char *What;
    std::u16string Utf16;
    const char *Utf8;
  } Cases[] = {
      {"BMP", u"A\uD55C\u00E9", "A한é"},
      {"pair", u"\xD83D\xDE00", "😀"},
      {"highest pair", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
      {"lone high", u"\xD83Dx", "\uFFFDx"},
      {"lone high at the end", u"x\xD83D", "x\uFFFD"},
      {"lone low", u"\xDE00", "\uFFFD"},
      {"reversed pair", u"\xDE00\xD83D", "\uFFFD\uFFFD"},
      {"two highs then low", u"\xD83D\xD83D\xDE00", "\uFFFD😀"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(Utf16ToUtf8(C.Utf16), C.Utf8);
  }
  EXPECT_EQ(Utf8ToUtf16("😀한A"), u"\U0001F600\uD55CA");
  // A surrogate encoded in UTF-8 must not reach UTF-16 as a lone unit. Its three bytes are three
  // errors, as in the validity table.
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
}

} // namespace
} // namespace ovk
