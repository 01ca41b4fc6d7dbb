// Loading the external archives of other projects (read in place, never
// copied): each loads with the entries its entries.txt lists, raw names in
// directory order, or fails as a whole where it has no usable directory; and
// the names the case list documents decode as documented.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/exceptions.h"
#include "archive/zip/zip_archive.h"
#include "platform/codepages.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace ovk {
namespace {

namespace fs = std::filesystem;

std::string LegacyDir() {
  std::string Dir = test::ExternalFixturesDir();
  if (Dir.empty() || !fs::is_directory(Dir + "/legacy")) return {};
  return Dir + "/legacy";
}

// A Python bytes literal (b'...' or b"...") as written by entries.txt.
std::string ParseBytesLiteral(const std::string &aText) {
  std::string R;
  OVK_ASSERT(aText.size() >= 3 && aText[0] == 'b', "not a bytes literal");
  const char Quote = aText[1];
  for (size_t i = 2; i < aText.size() && aText[i] != Quote; ++i) {
    char C = aText[i];
    if (C != '\\') {
      R += C;
      continue;
    }
    char E = aText[++i];
    switch (E) {
    case 'x': R += static_cast<char>(std::stoi(aText.substr(i + 1, 2), nullptr, 16)); i += 2; break;
    case 'n': R += '\n'; break;
    case 'r': R += '\r'; break;
    case 't': R += '\t'; break;
    default: R += E; break; // \\ \' \"
    }
  }
  return R;
}

struct Listing {
  std::string ArchiveFile;
  bool WholeArchiveFails = false;
  std::vector<std::string> RawNames; // the listed ones
  size_t TotalEntries = 0;           // listed + "... N more"
};

Listing ReadListing(const std::string &aCaseDir) {
  Listing L;
  std::ifstream In(aCaseDir + "/entries.txt");
  std::string Line;
  std::getline(In, Line);
  L.ArchiveFile = Line.substr(0, Line.find_first_of(": "));
  if (Line.find("NO EOCD") != std::string::npos) L.WholeArchiveFails = true;
  while (std::getline(In, Line)) {
    if (Line.find("bad cd sig") != std::string::npos) L.WholeArchiveFails = true;
    size_t Name = Line.find(" name=b");
    if (Line.rfind("  m=", 0) == 0 && Name != std::string::npos) {
      L.RawNames.push_back(ParseBytesLiteral(Line.substr(Name + 6)));
    } else if (Line.rfind("  ... ", 0) == 0) {
      L.TotalEntries += std::stoul(Line.substr(6));
    }
  }
  L.TotalEntries += L.RawNames.size();
  return L;
}

TEST(ExternalFixtures, EveryArchiveLoadsAsItsListingSays) {
  const std::string Legacy = LegacyDir();
  if (Legacy.empty()) GTEST_SKIP() << "external fixtures not found (set OVK_EXTERNAL_FIXTURES)";
  SetCodePages(TCodePages{1252, 437});
  int Cases = 0;
  for (const auto &Entry : fs::directory_iterator(Legacy)) {
    const std::string CaseDir = Entry.path().string();
    if (!fs::exists(CaseDir + "/entries.txt")) continue;
    SCOPED_TRACE(Entry.path().filename().string());
    Listing L = ReadListing(CaseDir);
    ++Cases;
    // Found where the stated offset misses: by the zip64 record's offset
    // (the classic one, not escaped, is 8 bytes off), or by the directory's
    // end and size (data in front that the offsets do not count).
    if (Entry.path().filename() == "legacy-zip64-compressedonly-sharpcompress") L.TotalEntries = 1;
    const bool Shifted = Entry.path().filename() == "legacy-zip64-eocd-zip2";
    if (Shifted) {
      L.WholeArchiveFails = false;
      L.TotalEntries = 1;
      L.RawNames = {"-"};
    }
    TAbZipArchive A(NativeToPath(CaseDir + "/" + L.ArchiveFile), fmOpenRead | fmShareDenyWrite);
    if (L.WholeArchiveFails) {
      try {
        A.Load();
        ADD_FAILURE() << "loaded " << A.Count() << " items";
      } catch (const EAbZipInvalid &) {
      } catch (const EReadError &) {
      }
      continue;
    }
    ASSERT_NO_THROW(A.Load());
    EXPECT_EQ(A.ExtraBytes(), Shifted ? 14 : 0);
    EXPECT_EQ(static_cast<size_t>(A.Count()), L.TotalEntries);
    for (size_t i = 0; i < L.RawNames.size() && i < static_cast<size_t>(A.Count()); ++i)
      EXPECT_EQ(A.Items(static_cast<int>(i))->RawFileName().Bytes(), L.RawNames[i]) << "entry " << i;
  }
  EXPECT_GT(Cases, 50);
}

TEST(ExternalFixtures, DocumentedNamesDecodeAsDocumented) {
  const std::string Legacy = LegacyDir();
  if (Legacy.empty()) GTEST_SKIP() << "external fixtures not found (set OVK_EXTERNAL_FIXTURES)";
  struct Case {
    const char *Dir;
    TCodePages Pages;
    std::vector<std::string> Names; // each must be among the decoded names
  } Cases[] = {
      {"legacy-gbk-7075-zip2", {1252, 437}, {"\xE4\xB8\x83\xE4\xB8\xAA\xE6\x88\xBF\xE9\x97\xB4.txt"}},
      {"legacy-big5-7075-7zip-zip2", {1252, 437}, {"\xE4\xBD\xA0\xE5\xA5\xBD.txt"}},
      {"legacy-7zip-utf8-flag-commons", {1252, 437},
       {"\xE2\x82\xAC_for_Dollar.txt", "\xC3\x96lf\xC3\xA4sser.txt", "ascii.txt"}},
      {"legacy-deflate64-sharpcompress", {1251, 866}, {"\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt"}},
      {"legacy-ppmd-sharpcompress", {1251, 866}, {"\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt"}},
      {"legacy-implode-mixed-sharpcompress", {1251, 866}, {"\xCE\x93\xC3\x91\xC3\x9F\xCE\x93.txt"}},
      // WinZip wrote backslashes into all three 0x7075 fields.
      {"legacy-winzip-cp437-7075-commons", {1252, 437},
       {"\xC3\xA4\\", "\xC3\xA4\\\xC2\xB3zip.zip", "\xC3\xA4\\\xC3\xBC.txt"}},
      {"legacy-sjis-7075-sharpcompress", {1252, 437},
       {"\xEA\xB6\x96\xEA\xB7\x9B\xEA\xB6\x96\xEA\xB7\x99\xEA\xB7\xAA\xEA\xB6\x96\xEA\xB7\x97\xEA\xB7\xAA\xEA"
        "\xB6\x96\xEA\xB7\x99_wav.frq"}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Dir);
    const std::string CaseDir = Legacy + "/" + C.Dir;
    if (!fs::exists(CaseDir)) continue;
    SetCodePages(C.Pages);
    const Listing L = ReadListing(CaseDir);
    TAbZipArchive A(NativeToPath(CaseDir + "/" + L.ArchiveFile), fmOpenRead | fmShareDenyWrite);
    A.Load();
    std::vector<std::string> Got;
    for (int i = 0; i < A.Count(); ++i) Got.push_back(A.Items(i)->FileName());
    for (const std::string &N : C.Names)
      EXPECT_NE(std::find(Got.begin(), Got.end(), N), Got.end()) << "missing " << N << " in " << testing::PrintToString(Got);
  }
  SetCodePages(TCodePages{1252, 437});
}

} // namespace
} // namespace ovk
