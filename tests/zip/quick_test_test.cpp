// The quick test of plain items against the full test of the same items:
// it may pass only what the full test passes without a word, and it must
// pass the plain good items (else it is no quicker).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/zip/bit_bucket_stream.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/quick_test.h"
#include "archive/zip/zip_archive.h"
#include "platform/streams.h"
#include "tests/support/zip_builder.h"

namespace ovk {
namespace {

using test::TZipBuilder;
using test::TZipBuilderEntry;

// A deflate stream of one stored block holding aText (no encoder needed).
std::string StoredBlock(const std::string &aText) {
  const auto Len = static_cast<uint16_t>(aText.size());
  return std::string(1, '\x01') + TZipBuilder::LE16(Len) + TZipBuilder::LE16(static_cast<uint16_t>(~Len)) + aText;
}

struct TQuickCase {
  const char *Name;
  // Makes the entry (added under its case name as a file name).
  std::function<void(TZipBuilderEntry &)> Make;
  bool QuickPasses; // the full test passes it too, without a word
  // Bytes to change after building: offset from the item's local header.
  std::optional<std::pair<size_t, char>> LocalPatch = std::nullopt;
};

std::vector<TQuickCase> QuickCases() {
  return {
      {"stored", [](TZipBuilderEntry &) {}, true},
      {"empty", [](TZipBuilderEntry &E) { E.Data.clear(); }, true},
      {"folder/", [](TZipBuilderEntry &E) { E.Data.clear(); }, true},
      {"zip64 record", [](TZipBuilderEntry &E) { E.Zip64Extra = true; }, true},
      {"local extra block", [](TZipBuilderEntry &E) { E.LocalExtra = TZipBuilder::SubField(0x5455, "\x01\0\0\0\0"); },
       true},
      {"deflated",
       [](TZipBuilderEntry &E) {
         E.Method = 8;
         E.Crc = test::ReferenceCrc32("a deflated item");
         E.UncompressedSize32 = 15;
         E.Data = StoredBlock("a deflated item");
       },
       true},
      {"deflate64",
       [](TZipBuilderEntry &E) {
         E.Method = 9;
         E.Crc = test::ReferenceCrc32("x");
         E.UncompressedSize32 = 1;
         E.Data = StoredBlock("x");
       },
       true},
      {"wrong CRC", [](TZipBuilderEntry &E) { E.Crc = 1234; }, false},
      {"local name differs", [](TZipBuilderEntry &) {}, false, std::make_pair(size_t{30}, 'L')},
      {"local signature broken", [](TZipBuilderEntry &) {}, false, std::make_pair(size_t{1}, 'X')},
      {"stored longer than declared", [](TZipBuilderEntry &E) { E.UncompressedSize32 = 3; }, false},
      {"stored shorter than declared", [](TZipBuilderEntry &E) { E.UncompressedSize32 = 30; }, false},
      {"local header longer than its room", [](TZipBuilderEntry &) {}, false, std::make_pair(size_t{28}, 'Z')},
      {"encrypted", [](TZipBuilderEntry &E) { E.Flags = 1; }, false},
      {"unknown method", [](TZipBuilderEntry &E) { E.Method = 77; }, false},
      {"version 6.4 needed", [](TZipBuilderEntry &E) { E.VersionNeeded = 64; }, false},
      {"local header past the end", [](TZipBuilderEntry &E) { E.RelativeOffset32 = 0x7FFFFF00; }, false},
      {"deflate data broken",
       [](TZipBuilderEntry &E) {
         E.Method = 8;
         E.Data = "\x07\x00";
       },
       false},
      {"deflated to more than declared",
       [](TZipBuilderEntry &E) {
         E.Method = 8;
         E.Crc = test::ReferenceCrc32("a deflated item");
         E.UncompressedSize32 = 10;
         E.Data = StoredBlock("a deflated item");
       },
       false},
      {"last", [](TZipBuilderEntry &) {}, true},
  };
}

// Every item of aZip, tested in full (through the item routines, as
// ovk-unzip does) and the quick way.
struct TOutcome {
  bool Quick;
  bool FullPassesSilently;
  std::string Why;
};
std::vector<TOutcome> TestBothWays(const std::string &aZip) {
  TReadOnlyMemoryStream S(aZip.data(), static_cast<int64_t>(aZip.size()));
  TAbZipArchive A(S, "quick.zip");
  A.SetItemsOnDemand(true);
  try {
    A.Load();
  } catch (const std::exception &) {
    return {};
  }
  const TAbZipDirectory *D = A.Directory();
  if (!D) return {};
  std::vector<TOutcome> Out;
  TAbZipDirectory::TReader Records(*D);
  TAbZipQuickTest Quick(*D);
  TReadOnlyMemoryStream Data(aZip.data(), static_cast<int64_t>(aZip.size()));
  for (size_t i = 0; i < D->Count(); ++i) {
    TOutcome O;
    int64_t Size = -1;
    O.Quick = Quick.Passes(Records, i, Size);
    auto Item = D->MakeItem(i);
    if (O.Quick) {
      EXPECT_EQ(Size, Item->UncompressedSize()) << i;
    }
    TAbZipItemReader Reader;
    Reader.Stream = &Data;
    TAbBitBucketStream Sink;
    try {
      ExtractZipItemToStreamWith(*Item, Sink, Reader);
      O.FullPassesSilently = !Item->LocalFileName();
      if (!O.FullPassesSilently) O.Why = "local name";
    } catch (const std::exception &E) {
      O.FullPassesSilently = false;
      O.Why = E.what();
    }
    Out.push_back(O);
  }
  return Out;
}

TZipBuilder QuickCaseArchive(std::vector<std::pair<size_t, std::pair<size_t, char>>> &aPatches) {
  TZipBuilder B;
  const auto Cases = QuickCases();
  for (size_t i = 0; i < Cases.size(); ++i) {
    TZipBuilderEntry &E = B.Add(Cases[i].Name, std::string("content of ") + Cases[i].Name);
    Cases[i].Make(E);
    if (Cases[i].LocalPatch) aPatches.push_back({i, *Cases[i].LocalPatch});
  }
  return B;
}

TEST(ZipQuickTest, PassesThePlainGoodItemsAndNothingTheFullTestWouldReport) {
  std::vector<std::pair<size_t, std::pair<size_t, char>>> Patches;
  TZipBuilder B = QuickCaseArchive(Patches);
  std::string Zip = B.Build();
  for (const auto &[Index, Patch] : Patches) Zip[B.LocalHeaderOffsets[Index] + Patch.first] = Patch.second;
  // The same archive behind bytes its offsets do not count (a stub put in
  // front by cat): loading shifts every offset, and so must the quick test.
  const std::string Stub(777, 'S');
  const auto Cases = QuickCases();
  for (const std::string &Archive : {Zip, Stub + Zip}) {
    const std::vector<TOutcome> Outcomes = TestBothWays(Archive);
    ASSERT_EQ(Outcomes.size(), Cases.size());
    for (size_t i = 0; i < Cases.size(); ++i) {
      SCOPED_TRACE(Cases[i].Name);
      EXPECT_EQ(Outcomes[i].Quick, Cases[i].QuickPasses);
      EXPECT_EQ(Outcomes[i].FullPassesSilently, Cases[i].QuickPasses) << Outcomes[i].Why;
    }
  }
}

TEST(ZipQuickTest, WithAnyByteOfTheItemsChangedPassesOnlyWhatTheFullTestPasses) {
  std::vector<std::pair<size_t, std::pair<size_t, char>>> Patches;
  TZipBuilder B = QuickCaseArchive(Patches);
  const std::string Zip = B.Build();
  // Changing any one byte of the items' part: whatever the quick test
  // passes, the full test passes silently.
  size_t Passed = 0;
  for (size_t At = 0; At < B.DirectoryOffset; ++At) {
    std::string Changed = Zip;
    Changed[At] = static_cast<char>(Changed[At] ^ 0x5A);
    for (const TOutcome &O : TestBothWays(Changed)) {
      if (O.Quick) {
        ++Passed;
        ASSERT_TRUE(O.FullPassesSilently) << "byte " << At << ": " << O.Why;
      }
    }
  }
  // (most changes leave most items as they were)
  EXPECT_GT(Passed, B.DirectoryOffset);
}

} // namespace
} // namespace ovk
