// Listings of ovk-unzip: columns, method names and ratios as unzip shows them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

#include "cli/json_output.h"
#include "cli/listing.h"

namespace ovk {
namespace {

TEST(UnzipListing, MethodNames) {
  struct Case {
    uint16_t Method, Flags;
    const char *Name;
  } Cases[] = {{0, 0, "Stored"},  {1, 0, "Shrunk"},   {2, 0, "Reduce1"}, {5, 0, "Reduce4"},
               {6, 6, "Implode"}, {8, 0, "Defl:N"},   {8, 2, "Defl:X"},  {8, 4, "Defl:F"},
               {8, 6, "Defl:S"},  {8, 8, "Defl:N"},   {9, 0, "Def64N"},  {12, 0, "BZip2"},
               {14, 2, "LZMA"},   {97, 0, "WavPack"}, {98, 0, "PPMd"},   {99, 0, "Unk:099"},
               {93, 0, "zstd"},   {95, 0, "xz"},      {94, 0, "Unk:094"},
               {11, 0, "Unk:011"}, {65535, 0, "Unk:65535"}};
  for (const Case &C : Cases) EXPECT_EQ(ZipMethodName(C.Method, C.Flags), C.Name) << C.Method << "/" << C.Flags;
}

TEST(UnzipListing, AesItemsNameStrengthAndTheMethodInside) {
  struct Case {
    uint8_t Strength;
    uint16_t Inside;
    const char *Name;
  } Cases[] = {{1, 0, "AES-128 (stored)"},   {2, 12, "AES-192 (bzip2)"},  {3, 8, "AES-256 (deflate)"},
               {3, 9, "AES-256 (deflate64)"}, {3, 14, "AES-256 (lzma)"},   {1, 98, "AES-128 (ppmd)"},
               {3, 93, "AES-256 (zstd)"},     {3, 95, "AES-256 (xz)"},     {3, 77, "AES-256 (method 77)"},
               {0, 8, "AES"}};
  for (const Case &C : Cases) {
    TListEntry E;
    E.Method = 99;
    E.AesStrength = C.Strength;
    E.AesMethod = C.Inside;
    EXPECT_EQ(ZipMethodName(E), C.Name);
  }
  TListEntry Plain;
  Plain.Method = 8;
  Plain.Flags = 2;
  EXPECT_EQ(ZipMethodName(Plain), "Defl:X");
}

TEST(UnzipListing, RatiosRoundLikeUnzip) {
  // Length, stored size, percent shown by unzip -v for the same values.
  struct Case {
    int64_t Length, Stored;
    int Percent;
  } Cases[] = {
      {108894, 44986, 59}, {108894, 25536, 77}, {30000, 30479, -2}, {30000, 30000, 0}, {0, 0, 0},
      {0, 10, 0},          {6, 0, 100},         {200, 199, 1},       {2000, 1990, 1},  {1000, 995, 1},
      {1000, 996, 0},      {1143548, 428048, 63}, {5000001, 2500000, 50}, {3000000, 3000000, 0},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(PerMilleToPercent(CompressionPerMille(C.Length, C.Stored)), C.Percent) << C.Length << "/" << C.Stored;
  // Untrusted sizes never overflow.
  EXPECT_EQ(PerMilleToPercent(CompressionPerMille(1, INT64_MAX)), -100000000);
  EXPECT_EQ(CompressionPerMille(INT64_MAX, 0), 1000);
  EXPECT_EQ(CompressionPerMille(10, -5), 1000);
}

TEST(UnzipListing, DosFieldsPrintedAsStored) {
  EXPECT_EQ(FormatDosDate(0x5264), "2021-03-04");
  EXPECT_EQ(FormatDosTime(0x30A4), "06:05");
  EXPECT_EQ(FormatDosDateTimeIso(0x5264, 0x30A4), "2021-03-04T06:05:08");
  EXPECT_EQ(FormatDosDate(0), "1980-00-00"); // no range check, as unzip
  EXPECT_EQ(FormatDosTime(0xFFFF), "31:63");
}

std::vector<TListEntry> TwoEntries() {
  TListEntry A;
  A.Name = "a.txt";
  A.Length = A.CompressedSize = A.ListedSize = 6;
  A.DosDate = 0x5264;
  A.DosTime = 0x30A4;
  A.CRC32 = 0x363a3020;
  TListEntry B = A;
  B.Name = "sub/b\x01.txt";
  B.Length = 108894;
  B.CompressedSize = 44998;
  B.ListedSize = 44986;
  B.Encrypted = true;
  B.Method = 8;
  B.CRC32 = 0x45c35897;
  B.Comment = "first\nsecond";
  return {A, B};
}

TEST(UnzipListing, VerboseLayoutMatchesUnzip) {
  EXPECT_EQ(FormatVerboseListing(TwoEntries()),
            " Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
            "--------  ------  ------- ---- ---------- ----- --------  ----\n"
            "       6  Stored        6   0% 2021-03-04 06:05 363a3020  a.txt\n"
            "  108894  Defl:N    44986  59% 2021-03-04 06:05 45c35897  sub/b^A.txt\n"
            "first\n"
            "second\n"
            "--------          -------  ---                            -------\n"
            "  108900            44992  59%                            2 files\n");
}

TEST(UnzipListing, ShortLayoutMatchesUnzip) {
  auto Entries = TwoEntries();
  Entries.resize(1);
  EXPECT_EQ(FormatShortListing(Entries), "  Length      Date    Time    Name\n"
                                         "---------  ---------- -----   ----\n"
                                         "        6  2021-03-04 06:05   a.txt\n"
                                         "---------                     -------\n"
                                         "        6                     1 file\n");
}

TEST(UnzipListing, TotalsOfHugeDeclaredSizesStopAtTheEndsOfTheRange) {
  constexpr int64_t Max = std::numeric_limits<int64_t>::max();
  constexpr int64_t Min = std::numeric_limits<int64_t>::min();
  auto Entries = TwoEntries();
  Entries[0].Length = Entries[1].Length = Max;
  Entries[0].ListedSize = Entries[1].ListedSize = Min;
  const TListTotals T = SumListEntries(Entries);
  EXPECT_EQ(T.Length, Max);
  EXPECT_EQ(T.ListedSize, Min);
  EXPECT_EQ(T.Count, 2);
}

TEST(UnzipListing, JsonIsValidEvenForBadUtf8) {
  auto Entries = TwoEntries();
  Entries[0].Name = "bad\xff\xfe.txt";
  const auto Doc = nlohmann::json::parse(ListingToJson("x.zip", "c\xc3", Entries));
  EXPECT_EQ(Doc["items"][0]["name"], "bad\xEF\xBF\xBD\xEF\xBF\xBD.txt");
  EXPECT_EQ(Doc["items"][1]["compressed_size"], 44986);
  EXPECT_EQ(Doc["items"][1]["encrypted"], true);
  EXPECT_EQ(Doc["items"][1]["crc32"], "45c35897");
  EXPECT_EQ(Doc["totals"]["files"], 2);
  EXPECT_EQ(Doc["totals"]["ratio_percent"], 59);
}

} // namespace
} // namespace ovk
