// Name decoding of ZIP directory records: the UTF-8 test, the OEM test with
// its ten letter tables, and the four rules in their order.
#include <gtest/gtest.h>

#include "archive/zip/zip_names.h"
#include "platform/codepages.h"
#include "tests/support/zip_builder.h"

namespace ovk {
namespace {

using test::TZipBuilder;

// The rows fix both what the test accepts and what it lets through. E2 82 AC passes because E2 is
// a three-byte lead and 82 and AC are both continuation bytes. Text without a high byte gives
// false, so a true result means that at least one whole multi-byte sequence was seen.
TEST(LooksLikeUtf8, FollowsTheLeadAndContinuationRules) {
  struct Case {
    // A literal is split where the next character is itself a hex digit: "\xC3A" would be read as
    // one long escape, not as C3 followed by the letter A. Keep the split when editing such rows.
    const char *Bytes;
    bool Expected;
    const char *Why;
  } Cases[] = {
      {"plain.txt", false, "7-bit only: no high byte seen"},
      {"", false, "empty"},
      {"caf\xC3\xA9", true, "two-byte sequence"},
      {"\xE2\x82\xAC", true, "three-byte sequence"},
      {"\xF0\x9F\x98\x80", true, "four-byte sequence"},
      {"\xEB\x8B\xA8\xEC\x96\xB4", true, "Hangul in UTF-8"},
      {"caf\xC3", false, "cut inside a sequence"},
      {"\xC3\xA9\xA9", false, "stray continuation byte"},
      {"\x80", false, "continuation byte without lead"},
      {"\xC0\xAF", false, "C0 is never a lead"},
      {"\xC1\xBF", false, "C1 is never a lead"},
      {"\xF5\x80\x80\x80", false, "F5 and above are never leads"},
      {"\xE0\x80\x80", true, "overlong three-byte form is not rejected"},
      {"\xED\xA0\x80", true, "encoded surrogate is not rejected"},
      {"\xC3" "A", false, "lead followed by a 7-bit byte"},
      {"\x8E\xA9", false, "CP437 bytes"},
      {"\xB0\xA1", false, "CP949 bytes (B0 is a continuation byte)"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Why);
    EXPECT_EQ(LooksLikeUtf8(C.Bytes), C.Expected);
  }
}

// The first loop checks that each code page is found under its own number. The probes then test
// single bytes next to range ends, where a table that is off by one would show.
TEST(OemLetterTables, HoldTheTenCodePagesWithTheirBoundaries) {
  const uint32_t Known[] = {437, 720, 737, 775, 850, 852, 855, 857, 862, 866};
  for (uint32_t Cp : Known) {
    SCOPED_TRACE(Cp);
    const TAbOemLetterSets *Sets = FindOemLetterSets(Cp);
    // A fatal assertion, because the next lines dereference the pointer. It leaves the whole test,
    // so later code pages and the probes do not run after a failure here.
    ASSERT_NE(Sets, nullptr);
    EXPECT_EQ(Sets->OemCodePage, Cp);
    // No table marks a 7-bit byte.
    for (int b = 0; b < 0x80; ++b) {
      EXPECT_FALSE(Sets->AnsiLetters.Contains(static_cast<uint8_t>(b)));
      EXPECT_FALSE(Sets->OemLetters.Contains(static_cast<uint8_t>(b)));
    }
  }
  // A code page without tables gives null. LooksLikeOemText answers false for 949, so such a name
  // from host 3 is read in the ANSI code page.
  EXPECT_EQ(FindOemLetterSets(949), nullptr);
  EXPECT_EQ(FindOemLetterSets(1252), nullptr);

  // Range ends, one table at a time: {code page, byte, in A, in O}.
  struct Probe {
    uint32_t Cp;
    // An int rather than a uint8_t, so that the trace below prints a number and not a character.
    int Byte;
    // InA is membership in AnsiLetters, InO in OemLetters. In 437, byte 138 is in both, 139 only
    // in the OEM set, 154 in both again and 155 in neither, which pins the end of a range from
    // both sides.
    bool InA, InO;
  } Probes[] = {
      {437, 138, true, true},   {437, 139, false, true}, {437, 154, true, true},  {437, 155, false, false},
      {437, 159, true, false},  {437, 160, false, true}, {437, 165, false, true}, {437, 166, false, false},
      {437, 215, false, false}, {437, 236, true, false}, {437, 237, true, true},  {437, 247, false, false},
      {720, 129, true, false},  {720, 130, false, true}, {720, 134, false, false}, {720, 244, true, false},
      {737, 162, true, true},   {737, 210, false, false}, {737, 241, true, false}, {737, 245, true, true},
      {775, 191, true, false},  {775, 150, false, false}, {775, 207, true, true}, {775, 255, false, false},
      {850, 157, false, true},  {850, 222, true, true},  {850, 238, true, false}, {850, 181, false, true},
      {852, 158, true, false},  {852, 170, true, false}, {852, 251, true, true},  {852, 254, true, false},
      {855, 188, true, false},  {855, 241, true, true},  {855, 253, true, false}, {855, 130, false, true},
      {857, 159, true, true},  {857, 213, true, false}, {857, 231, true, false}, {857, 233, true, true},
      {862, 181, true, false},   {862, 212, true, false}, {862, 224, true, true},  {862, 250, true, false},
      {866, 175, true, true},   {866, 176, false, false}, {866, 247, true, true}, {866, 248, true, false},
  };
  for (const Probe &P : Probes) {
    SCOPED_TRACE(testing::Message() << P.Cp << " byte " << P.Byte);
    const TAbOemLetterSets *Sets = FindOemLetterSets(P.Cp);
    ASSERT_NE(Sets, nullptr);
    EXPECT_EQ(Sets->AnsiLetters.Contains(static_cast<uint8_t>(P.Byte)), P.InA);
    EXPECT_EQ(Sets->OemLetters.Contains(static_cast<uint8_t>(P.Byte)), P.InO);
  }
}

// One high byte that is no OEM letter is enough for false. If all are OEM letters, at least one
// must not be an ANSI letter, otherwise the text could be either. 84 is a letter in 437 but a
// quotation mark in 1252, so it decides for OEM; 8A and 9A are letters in both and decide nothing.
TEST(LooksLikeOemText, NeedsAllHighBytesOemLettersAndNotAllAnsiLetters) {
  struct Case {
    const char *Bytes;
    uint32_t Oem;
    bool Expected;
    const char *Why;
  } Cases[] = {
      {"\x84" "rger.txt", 437, true, "CP437 a-umlaut (84) is no ANSI letter"},
      {"\x8E" "pfel", 437, false, "8E is a letter in both code pages"},
      {"\xE4" "rger", 437, false, "E4 is an ANSI letter (a-umlaut in 1252) and an OEM letter"},
      {"\xC4" "pfel", 437, false, "C4 is a box-drawing character in 437"},
      {"plain", 437, false, "no high bytes"},
      {"\x8A\x9A", 437, false, "8A and 9A are letters in both"},
      {"\x86\xA8\xA7\xAD\xEC", 866, true, "Zhizn' in 866: 86 is no letter in 1251"},
      {"\xE2\xA5\xE1\xE2", 866, false, "test in 866: every byte is a letter in 1251 as well"},
      {"\x84" "rger", 949, false, "949 is not one of the ten"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Why);
    EXPECT_EQ(LooksLikeOemText(C.Bytes, C.Oem), C.Expected);
  }
}

struct NameCase {
  const char *Why;
  // A std::string and not a char pointer, because one row stores a zero byte inside the name and
  // passes the length 3 explicitly.
  std::string Raw;
  bool Utf8Flag;
  // 0 takes the OEM code page without looking at the bytes. With 3 the bytes decide between OEM
  // and ANSI, by the letter test above.
  uint8_t Host;
  std::optional<std::string> Unicode7075;
  std::optional<std::string> Wide554E;
  // The ANSI code page comes first, the OEM code page second.
  TCodePages Pages;
  std::string Expected; // UTF-8
};

// The flag settles the matter even for invalid bytes. A usable 0x7075 goes before a usable 0x554E,
// and both go before the code pages. A damaged field raises no error: decoding goes on as if it
// were absent.
TEST(DecodeZipFileName, AppliesTheFirstRuleThatFits) {
  const TCodePages Western{1252, 437};
  const TCodePages Korean{949, 949};
  const TCodePages Russian{1251, 866};
  const std::string Cp437Name = "\x84rger.txt";            // "ärger.txt" in 437
  // C7 is a two-byte lead but D1 is no continuation byte, so the name fails the UTF-8 test and
  // reaches the code page rule.
  const std::string Cp949Name = "\xC7\xD1\xB1\xDB.txt";    // "한글.txt" in 949
  const std::string Utf8Name = "\xED\x95\x9C\xEA\xB8\x80.txt";
  // The CRC in the field is taken over the raw 437 bytes. The "-7075" in the Unicode name shows
  // that a result came from the field, since decoding the raw bytes would give the name without
  // it.
  const std::string Good7075 = TZipBuilder::UnicodePathData(Cp437Name, "\xC3\xA4rger-7075.txt");
  // E4 shows how host and bytes work together. From host 0 it is read in 437 and gives a capital
  // sigma (CE A3); from host 3 it is a letter in both code pages, so the letter test says no and
  // 1252 gives a-umlaut (C3 A4). In the size row, "abc" needs 4 + 4 + 6 = 14 bytes, but 12 are
  // kept and one is added, so 13 bytes stand against a count of three.
  NameCase Cases[] = {
      {"flag: UTF-8 even when invalid", "a\xFF" "b", true, 0, {}, {}, Western, "a\xEF\xBF\xBD" "b"},
      {"content passes the UTF-8 test", Utf8Name, false, 0, {}, {}, Western, Utf8Name},
      {"7-bit name", "docs/readme.txt", false, 3, {}, {}, Western, "docs/readme.txt"},
      {"0x7075 with matching CRC", Cp437Name, false, 0, Good7075, {}, Western, "\xC3\xA4rger-7075.txt"},
      {"0x7075 version 2 is ignored", Cp437Name, false, 0,
       TZipBuilder::UnicodePathData(Cp437Name, "x.txt", 2), {}, Western, "\xC3\xA4rger.txt"},
      {"0x7075 with a CRC of other bytes is ignored", Cp437Name, false, 0,
       TZipBuilder::UnicodePathData("other", "x.txt"), {}, Western, "\xC3\xA4rger.txt"},
      {"0x7075 of 6 bytes is too short", Cp437Name, false, 0,
       TZipBuilder::UnicodePathData(Cp437Name, "x"), {}, Western, "\xC3\xA4rger.txt"},
      {"0x7075 wins over 0x554E", Cp437Name, false, 0, Good7075,
       TZipBuilder::WideNameData(u"wide.txt"), Western, "\xC3\xA4rger-7075.txt"},
      {"0x7075 on a 7-bit name", "plain.txt", false, 0,
       TZipBuilder::UnicodePathData("plain.txt", "\xE2\x82\xAC.txt"), {}, Western, "\xE2\x82\xAC.txt"},
      {"0x554E", Cp437Name, false, 0, {}, TZipBuilder::WideNameData(u"\u00E9t\u00E9.txt"), Western,
       "\xC3\xA9t\xC3\xA9.txt"},
      {"0x554E with a lone surrogate gives U+FFFD", "x", false, 0, {},
       TZipBuilder::WideNameData(std::u16string{u'a', static_cast<char16_t>(0xD800), u'b'}), Western,
       "a\xEF\xBF\xBD" "b"},
      {"0x554E whose size does not match its count", Cp437Name, false, 0, {},
       TZipBuilder::WideNameData(u"abc").substr(0, 12) + "x", Western, "\xC3\xA4rger.txt"},
      {"0x554E with a wrong marker", Cp437Name, false, 0, {},
       "XXXX" + TZipBuilder::WideNameData(u"abc").substr(4), Western, "\xC3\xA4rger.txt"},
      {"0x554E of 10 bytes is too short", "n", false, 0, {}, TZipBuilder::WideNameData(u"a"), Western, "n"},
      {"CP437 from host 0: OEM", Cp437Name, false, 0, {}, {}, Western, "\xC3\xA4rger.txt"},
      {"CP437 letters from host 3 that look like OEM: OEM", Cp437Name, false, 3, {}, {}, Western,
       "\xC3\xA4rger.txt"},
      {"1252 bytes from host 3: ANSI", "\xE4rger.txt", false, 3, {}, {}, Western, "\xC3\xA4rger.txt"},
      {"1252 bytes from host 0: OEM even so", "\xE4rger.txt", false, 0, {}, {}, Western,
       "\xCE\xA3rger.txt"},
      {"CP949 from host 0 with 949/949", Cp949Name, false, 0, {}, {}, Korean,
       "\xED\x95\x9C\xEA\xB8\x80.txt"},
      {"CP949 from host 3 with 949/949", Cp949Name, false, 3, {}, {}, Korean,
       "\xED\x95\x9C\xEA\xB8\x80.txt"},
      {"CP866 from host 0 with 1251/866", "\xE2\xA5\xE1\xE2.txt", false, 0, {}, {}, Russian,
       "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt"},
      {"CP866 text from host 3 that looks like OEM", "\x86\xA8\xA7\xAD\xEC.txt", false, 3, {}, {}, Russian,
       "\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C.txt"},
      {"CP866 text from host 3 whose bytes are ANSI letters too: ANSI", "\xE2\xA5\xE1\xE2.txt", false, 3, {}, {},
       Russian, "\xD0\xB2\xD2\x90\xD0\xB1\xD0\xB2.txt"},
      {"1251 text from host 3 stays ANSI", "\xF2\xE5\xF1\xF2.txt", false, 3, {}, {}, Russian,
       "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt"},
      {"a U+0000 of the stored bytes is kept", std::string("a\0b", 3), false, 0, {}, {}, Western,
       std::string("a\0b", 3)},
  };
  for (const NameCase &C : Cases) {
    SCOPED_TRACE(C.Why);
    TAbZipNameSource S;
    S.RawName = C.Raw;
    S.UTF8Flag = C.Utf8Flag;
    S.HostSystem = C.Host;
    // A row without the optional leaves the field of the source at its initial value, which stands
    // for a record that has no such sub-field.
    if (C.Unicode7075) S.UnicodePathField = *C.Unicode7075;
    if (C.Wide554E) S.WideNameField = *C.Wide554E;
    EXPECT_EQ(DecodeZipFileName(S, C.Pages), C.Expected);
  }
}

// Callers may rely on the result being valid UTF-8 whatever bytes the archive holds. With the flag
// set, bad bytes have to be replaced; without it, they go through the other rules.
TEST(DecodeZipFileName, ResultIsAlwaysValidUtf8) {
  // Every byte value after every lead, with and without the flag.
  for (int Lead = 0x80; Lead < 0x100; ++Lead) {
    for (bool Flag : {false, true}) {
      // The 'z' breaks off longer sequences. C3 80 is complete before it, while E2 80 still lacks
      // a byte when 'z' arrives.
      std::string Raw = {static_cast<char>(Lead), '\x80', 'z'};
      TAbZipNameSource S;
      S.RawName = Raw;
      S.UTF8Flag = Flag;
      EXPECT_TRUE(IsValidUtf8(DecodeZipFileName(S, TCodePages{1252, 437}))) << Lead;
    }
  }
}

} // namespace
} // namespace ovk
