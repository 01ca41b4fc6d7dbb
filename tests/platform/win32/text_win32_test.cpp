// Code pages through MultiByteToWideChar / WideCharToMultiByte, upper case
// through CharUpperBuffW, and INI files through GetPrivateProfileStringW.
#include <gtest/gtest.h>

#include "platform/codepages.h"
#include "platform/ini.h"
#include "tests/support/temp_dir.h"

namespace ovk::test {
namespace {

TEST(Win32CodePages, TheSystemPairIsTheProcessDefault) {
  const TCodePages System = GetSystemCodePages();
  EXPECT_TRUE(IsCodePageSupported(System.Ansi));
  EXPECT_TRUE(IsCodePageSupported(System.Oem));
  // scripts/wine-run starts Wine in a Korean locale, as the launcher's
  // Windows is: both code pages are 949 there.
  if (System.Ansi != 949) GTEST_SKIP() << "not a Korean system (ANSI code page " << System.Ansi << ")";
  EXPECT_EQ(System.Oem, 949u);
}

TEST(Win32CodePages, BytesToUtf8) {
  const struct {
    uint32_t CodePage;
    std::string Bytes, Utf8;
  } Cases[] = {
      {949, "\xC7\xD1\xB1\xDB.txt", "한글.txt"},
      {949, "\xC7\xD1\xC7", "한\xEF\xBF\xBD"},       // a lead byte without its trail
      {949, "\xC7 A", "\xEF\xBF\xBD A"},              // a lead byte without a trail: the next kept
      {437, "\x82\x9C\xE1", "é£ß"},
      {850, "\x90", "É"},
      {866, "\x80\xAF", "Ап"},
      {932, "\x82\xA0\x83\x41", "あア"},
      {1251, "\xC0", "А"},
      {1252, "\x80\xE9", "€é"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(std::to_string(C.CodePage) + ": " + C.Utf8);
    std::string Out;
    EXPECT_TRUE(CodePageToUtf8(C.CodePage, C.Bytes, Out));
    EXPECT_EQ(Out, C.Utf8);
  }
}

TEST(Win32CodePages, Utf8ToBytesWithQuestionMarksForTheRest) {
  const struct {
    uint32_t CodePage;
    std::string Utf8, Bytes;
  } Cases[] = {
      {949, "한A😀", "\xC7\xD1" "A?"},
      {437, "é€", "\x82?"},       // no euro sign in 437, and no look-alike
      {1252, "ŁĀ", "??"},          // no best-fit "L" and "A"
      {932, "あ", "\x82\xA0"},
      {1251, "Я", "\xDF"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(std::to_string(C.CodePage) + ": " + C.Utf8);
    EXPECT_EQ(Utf8ToCodePage(C.CodePage, C.Utf8), C.Bytes);
  }
}

TEST(Win32CodePages, UnknownCodePagesAreReported) {
  std::string Out;
  EXPECT_FALSE(CodePageToUtf8(12345, "a\xE9", Out));
  EXPECT_EQ(Out, "a\xEF\xBF\xBD");
  EXPECT_FALSE(IsCodePageSupported(12345));
  EXPECT_EQ(Utf8ToCodePage(12345, "aé"), "a?");
}

TEST(Win32UpperCase, SimpleMappingOneUnitToOne) {
  const struct {
    char16_t In, Out;
  } Cases[] = {
      {u'a', u'A'},   {u'z', u'Z'},   {u'1', u'1'},   {u'é', u'É'},   {u'ÿ', u'Ÿ'},  {u'ω', u'Ω'},
      {u'я', u'Я'},   {u'ß', u'ß'},   {u'한', u'한'}, {u'Ａ', u'Ａ'}, {u'ａ', u'Ａ'},
      {char16_t(0xD83D), char16_t(0xD83D)}, // a surrogate half stays
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(static_cast<int>(C.In));
    EXPECT_EQ(UpCaseUtf16Unit(C.In), C.Out);
  }
}

class Win32Ini : public testing::Test {
protected:
  TTempDir T;
  int FFiles = 0;
  // Each text gets a file of its own: the system reader keeps the last file
  // it read and sees a change only by the file's time, which two writes in
  // quick succession can share.
  std::string Read(const std::string &aBytes, const char *aKey, const char *aDefault = "d") {
    const std::string Name = "config" + std::to_string(++FFiles) + ".ini";
    WriteNativeFile(T.NativeOf(Name), aBytes);
    return ReadIniString(T.PathOf(Name), "Settings", aKey, aDefault);
  }
};

TEST_F(Win32Ini, EncodingsOfTheFile) {
  // "[Settings]\r\ntitle=영어문법\r\n" in UTF-16LE with its byte-order mark.
  std::string Utf16 = "\xFF\xFE";
  for (char16_t C : std::u16string(u"[Settings]\r\ntitle=영어문법\r\n")) {
    Utf16 += static_cast<char>(C & 0xFF);
    Utf16 += static_cast<char>(C >> 8);
  }
  EXPECT_EQ(Read(Utf16, "title"), "영어문법");
  EXPECT_EQ(Read("\xEF\xBB\xBF[Settings]\r\ntitle=영어문법\r\n", "title"), "영어문법");
  // UTF-8 without a mark is read as UTF-8 (the system reader would take it
  // for ANSI text).
  EXPECT_EQ(Read("[Settings]\r\ntitle=영어문법\r\nexe=시작.exe\r\n", "exe"), "시작.exe");
  if (GetACP() != 949) GTEST_SKIP() << "the CP949 case needs a Korean system";
  EXPECT_EQ(Read("[Settings]\r\ntitle=\xBF\xB5\xBE\xEE\xB9\xAE\xB9\xFD\r\n", "title"), "영어문법");
}

TEST_F(Win32Ini, PrivateProfileRules) {
  const struct {
    const char *What;
    std::string Text;
    const char *Key, *Default, *Expected;
  } Cases[] = {
      {"plain", "[Settings]\r\ntitle=Grammar\r\n", "title", "d", "Grammar"},
      {"case-insensitive names", "[SETTINGS]\r\nTiTle=G\r\n", "title", "d", "G"},
      {"blanks trimmed", "[Settings]\r\n  title  =  a b  \r\n", "title", "d", "a b"},
      {"quotes removed", "[Settings]\r\ntitle=\"a b\"\r\n", "title", "d", "a b"},
      {"first key wins", "[Settings]\r\ntitle=one\r\ntitle=two\r\n", "title", "d", "one"},
      {"empty value stays empty", "[Settings]\r\ntarget=\r\n", "target", "학습지도서", ""},
      {"missing key gives the default", "[Settings]\r\ntitle=x\r\n", "exe", "main.exe", "main.exe"},
      {"missing section gives the default", "[Other]\r\nexe=x\r\n", "exe", "main.exe", "main.exe"},
      {"default loses trailing blanks", "", "exe", "main.exe  ", "main.exe"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(Read(C.Text, C.Key, C.Default), C.Expected);
  }
  EXPECT_EQ(ReadIniString(T.PathOf("missing.ini"), "Settings", "title", "학습지도서"), "학습지도서");
}

TEST_F(Win32Ini, ValuesAreCutToTheBuffer) {
  const std::string Long(3000, 'a');
  EXPECT_EQ(Read("[Settings]\r\ntitle=" + Long + "\r\n", "title"), std::string(2047, 'a'));
  std::string Hangul;
  for (int I = 0; I < 2100; ++I) Hangul += "한";
  // A UTF-16 file goes through the system reader: 2047 units.
  std::string Utf16 = "\xFF\xFE";
  for (char16_t C : u"[Settings]\r\ntitle=" + std::u16string(2100, u'한') + u"\r\n") {
    Utf16 += static_cast<char>(C & 0xFF);
    Utf16 += static_cast<char>(C >> 8);
  }
  EXPECT_EQ(Read(Utf16, "title"), Hangul.substr(0, 2047 * 3));
  WriteNativeFile(T.NativeOf("short.ini"), "[Settings]\r\ntitle=abcdef\r\n");
  EXPECT_EQ(ReadIniString(T.PathOf("short.ini"), "Settings", "title", "", 4), "abc");
}

TEST_F(Win32Ini, ADriveRootPathWithTwoBackslashesReadsTheSameFile) {
  // AppDir + "\config.ini" at a drive root holds two backslashes in a row.
  WriteNativeFile(T.NativeOf("config.ini"), "[Settings]\r\ntitle=root\r\n");
  EXPECT_EQ(ReadIniString(T.Path() + "\\\\config.ini", "Settings", "title", "d"), "root");
}

} // namespace
} // namespace ovk::test
