// Private-profile reading of config.ini.
#include <gtest/gtest.h>

#include "platform/codepages.h"
#include "platform/ini.h"
#include "tests/support/temp_dir.h"

namespace ovk::test {
namespace {

// Checks how one value is read from a config file in the style of Windows private profiles.
// ReadIniStringFromText applies the rules for sections, keys, blanks, quotes and length and is
// tested on plain strings. ReadIniString adds the file: it recognises the encoding of the bytes
// and gives the default when the file cannot be read.
struct TIniCase {
  const char *Name;
  // A std::string and not a pointer, since one case holds a NUL and has to pass its length of 23
  // bytes explicitly.
  std::string Text;
  const char *Section, *Key, *Default;
  std::string Expected;
};

TEST(IniReading, PrivateProfileRules) {
  // The search stops at the first matching section and, inside it, at the first matching key, so a
  // title in a second [Settings] block gives the default. A key without a value counts as present
  // and gives an empty string. Blanks around the value are trimmed and then one pair of equal
  // quotes is removed, which leaves blanks inside the quotes alone; a lone or unequal quote stays.
  const TIniCase Cases[] = {
      {"plain", "[Settings]\ntitle=Grammar\n", "Settings", "title", "d", "Grammar"},
      {"section and key case-insensitive", "[settings]\nTITLE=G\n", "SETTINGS", "Title", "d", "G"},
      {"blanks trimmed", "  [ Settings ]  \r\n \t title \t=  a b  \t\r\n", "Settings", "title", "d", "a b"},
      {"CR-only lines", "[Settings]\rtitle=x\rexe=y\r", "Settings", "exe", "d", "y"},
      {"first key wins", "[Settings]\ntitle=one\ntitle=two\n", "Settings", "title", "d", "one"},
      {"first section wins", "[Settings]\nexe=a\n[Other]\n[Settings]\ntitle=late\n", "Settings", "title", "d", "d"},
      {"key in another section", "[Other]\ntitle=x\n[Settings]\nexe=y\n", "Settings", "title", "d", "d"},
      {"before any section", "title=x\n[Settings]\n", "Settings", "title", "d", "d"},
      {"empty value kept", "[Settings]\ntarget=\n", "Settings", "target", "학습지도서", ""},
      {"key without equals", "[Settings]\ntarget\n", "Settings", "target", "d", ""},
      {"double quotes removed once", "[Settings]\ntitle=\"\"x\"\"\n", "Settings", "title", "d", "\"x\""},
      {"single quotes removed", "[Settings]\ntitle='a b'\n", "Settings", "title", "d", "a b"},
      {"blanks inside quotes kept", "[Settings]\ntitle=\"  a  \"\n", "Settings", "title", "d", "  a  "},
      {"mismatched quotes kept", "[Settings]\ntitle=\"a'\n", "Settings", "title", "d", "\"a'"},
      {"lone quote kept", "[Settings]\ntitle=\"\n", "Settings", "title", "d", "\""},
      {"equals in value", "[Settings]\nexe=a=b\n", "Settings", "exe", "d", "a=b"},
      {"comment line is just a key", "[Settings]\n;title=x\n", "Settings", "title", "d", "d"},
      {"header without bracket ignored", "[Settings\ntitle=x\n", "Settings", "title", "d", "d"},
      {"value ends at NUL", std::string("[Settings]\ntitle=ab\0cd\n", 23), "Settings", "title", "d", "ab"},
      {"default loses trailing blanks", "", "Settings", "title", "def  ", "def"},
      {"empty file", "", "Settings", "exe", "main.exe", "main.exe"},
      {"odd characters kept", "[Settings]\ntitle=a\\b/c:*?<>|%$`\n", "Settings", "title", "d", "a\\b/c:*?<>|%$`"},
  };
  for (const TIniCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(ReadIniStringFromText(Case.Text, Case.Section, Case.Key, Case.Default), Case.Expected);
  }
}

TEST(IniReading, ValuesAreCutTo2047Utf16UnitsWithoutSplittingACharacter) {
  std::string Long(3000, 'a');
  // A value may have at most 2047 units: 3000 letters are cut, and the 2047 of the next check pass
  // whole.
  EXPECT_EQ(ReadIniStringFromText("[S]\nk=" + Long, "S", "k", ""), std::string(2047, 'a'));
  EXPECT_EQ(ReadIniStringFromText("[S]\nk=" + std::string(2047, 'b'), "S", "k", ""), std::string(2047, 'b'));
  // Korean syllables are one unit each (three UTF-8 bytes).
  std::string Hangul;
  for (int I = 0; I < 2100; ++I) Hangul += "한";
  EXPECT_EQ(ReadIniStringFromText("[S]\nk=" + Hangul, "S", "k", ""), Hangul.substr(0, 2047 * 3));
  // U+1F600 takes two units: at unit 2046 it no longer fits and is left out whole.
  std::string Edge = std::string(2046, 'c') + "\xF0\x9F\x98\x80" + "z";
  // 2046 + 2 would make 2048 units. The value ends there, so the z is dropped too, although one
  // unit is free.
  EXPECT_EQ(ReadIniStringFromText("[S]\nk=" + Edge, "S", "k", ""), std::string(2046, 'c'));
  std::string Fits = std::string(2045, 'c') + "\xF0\x9F\x98\x80" + "z";
  // 2045 + 2 = 2047 units, so the character just fits and only the z is lost.
  EXPECT_EQ(ReadIniStringFromText("[S]\nk=" + Fits, "S", "k", ""), std::string(2045, 'c') + "\xF0\x9F\x98\x80");
  // A quoted long value: quotes go first, then the cut.
  EXPECT_EQ(ReadIniStringFromText("[S]\nk=\"" + Long + "\"", "S", "k", ""), std::string(2047, 'a'));
}

TEST(IniReading, EncodingsAreRecognised) {
  // The code pages are global state. Fixing them at 949 makes the last case decode alike on any
  // machine, and the call at the end puts the system's own back for later tests.
  SetCodePages({949, 949});
  const std::string Utf8 = "[Settings]\ntitle=학습\n";
  std::string Le = "\xFF\xFE", Be = "\xFE\xFF";
  for (char16_t U : Utf8ToUtf16(Utf8)) {
    // Little-endian puts the low byte of each unit first and big-endian the high byte, to match
    // the byte order marks above.
    Le += static_cast<char>(U & 0xFF);
    Le += static_cast<char>(U >> 8);
    Be += static_cast<char>(U >> 8);
    Be += static_cast<char>(U & 0xFF);
  }
  const std::string Cp949 = "[Settings]\ntitle=\xC7\xD0\xBD\xC0\n"; // 학습 in code page 949
  struct {
    const char *Name;
    std::string Bytes;
  } Cases[] = {{"UTF-8", Utf8}, {"UTF-8 with BOM", "\xEF\xBB\xBF" + Utf8}, {"UTF-16LE", Le}, {"UTF-16BE", Be},
               {"ANSI code page", Cp949}};
  TTempDir Tmp;
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteNativeFile(Tmp.NativeOf("config.ini"), Case.Bytes);
    EXPECT_EQ(ReadIniString(Tmp.PathOf("config.ini"), "Settings", "title", "d"), "학습");
  }
  SetCodePages(GetSystemCodePages());
}

TEST(IniReading, UnreadableFileGivesTheDefault) {
  TTempDir Tmp;
  EXPECT_EQ(ReadIniString(Tmp.PathOf("missing.ini"), "Settings", "exe", "main.exe"), "main.exe");
  // A folder named like the file.
  EXPECT_EQ(ReadIniString(Tmp.Path(), "Settings", "exe", "main.exe"), "main.exe");
}

} // namespace
} // namespace ovk::test
