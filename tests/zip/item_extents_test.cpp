// Where the items lie: archives whose items overlap the way zip bombs are
// built are refused when loaded; every other item is held to the room the
// directory gives it, and sizes or offsets no stream can honour fail their
// item with the engine's own error.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/zip_archive.h"
#include "platform/streams.h"
#include "tests/support/hostile_zips.h"
#include "tests/support/zip_builder.h"

namespace ovk {
namespace {

using test::TZipBuilder;

struct TLoaded {
  std::string Bytes;
  std::unique_ptr<TReadOnlyMemoryStream> Stream;
  std::unique_ptr<TAbZipArchive> Archive;

  // With aOnDemand the directory is kept for items on demand and the items
  // made into the list afterwards.
  explicit TLoaded(std::string aBytes, bool aOnDemand = false) : Bytes(std::move(aBytes)) {
    Stream = std::make_unique<TReadOnlyMemoryStream>(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    Archive = std::make_unique<TAbZipArchive>(*Stream, "test.zip");
    Archive->SetItemsOnDemand(aOnDemand);
    Archive->Load();
    Archive->LoadItems();
  }
  // The item's content, or the text of what its extraction raised, as
  // "error: ...".
  std::string Extract(int aIndex) {
    TMemoryStream Out;
    try {
      ExtractZipItemToStream(*Archive, Archive->Items(aIndex), Out);
    } catch (const std::exception &E) {
      return std::string("error: ") + E.what();
    }
    return std::string(reinterpret_cast<const char *>(Out.Memory()), static_cast<size_t>(Out.Size()));
  }
};

std::string Error(const EAbException &E) { return std::string("error: ") + E.what(); }

// The archive with its directory records in reverse order (no zip64).
std::string ReversedDirectory(const TZipBuilder &B) {
  const std::string Zip = B.Build();
  std::vector<std::string> Records;
  for (size_t At = B.DirectoryOffset; At < B.FooterOffset;) {
    auto U16 = [&](size_t p) { return static_cast<size_t>(static_cast<uint8_t>(Zip[p]) | static_cast<uint8_t>(Zip[p + 1]) << 8); };
    const size_t Len = 46 + U16(At + 28) + U16(At + 30) + U16(At + 32);
    Records.push_back(Zip.substr(At, Len));
    At += Len;
  }
  std::string Out = Zip.substr(0, B.DirectoryOffset);
  for (auto R = Records.rbegin(); R != Records.rend(); ++R) Out += *R;
  return Out + Zip.substr(B.FooterOffset);
}

// The offsets Build gave the entries, then the archive again with the
// directory's offsets changed by aChange.
template <class F> std::string RebuiltWithOffsets(TZipBuilder &B, F aChange) {
  B.Build();
  const std::vector<uint64_t> Offsets = B.LocalHeaderOffsets;
  aChange(B, Offsets);
  return B.Build();
}

TEST(ZipBombTest, OverlappingLayoutsAreRefusedWhenLoaded) {
  const std::string Big(1 << 20, 'a');
  const std::string BigDeflate = test::DeflateRun('a', Big.size());
  const std::string Small = "tiny";
  const std::string SmallDeflate = test::DeflateRun('t', 1);
  struct TCase {
    const char *Label;
    std::string Zip;
  };
  std::vector<TCase> Cases;
  Cases.push_back({"100 records on one local header", test::SharedHeaderBomb(100, BigDeflate, Big)});
  Cases.push_back({"2 records on one small local header", test::SharedHeaderBomb(2, SmallDeflate, "t")});
  // (Each item's CRC-32 covers the kernel again: a smaller one keeps the
  // test quick; the check never looks at sizes beyond the headers.)
  const std::string Kernel(64 * 1024, 'k');
  Cases.push_back({"quoted overlap, 100 items", test::QuotedOverlapBomb(100, test::DeflateRun('k', Kernel.size()), Kernel)});
  Cases.push_back({"quoted overlap, 2 items", test::QuotedOverlapBomb(2, SmallDeflate, "t")});
  {
    TZipBuilder B;
    B.Add("a.txt", "alpha");
    B.Add("b.txt", "beta");
    B.ForceZip64 = true;
    B.Entries[1].Zip64Extra = true;
    Cases.push_back({"zip64 record on the header of another",
                     RebuiltWithOffsets(B, [](TZipBuilder &Z, const std::vector<uint64_t> &) {
                       Z.Entries[1].Zip64Extra = false;
                       Z.Entries[1].RelativeOffset32 = 0xFFFFFFFFu;
                       Z.Entries[1].CentralExtra = TZipBuilder::SubField(0x0001, TZipBuilder::LE64(0));
                     })});
  }
  {
    // Directory order is not file order: the overlap is found after sorting.
    TZipBuilder B;
    B.Add("first.txt", "first item, somewhat longer");
    B.Add("second.txt", "second item");
    B.Add("third.txt", "third item");
    Cases.push_back({"last record points into the first item's data",
                     RebuiltWithOffsets(B, [](TZipBuilder &Z, const std::vector<uint64_t> &O) {
                       Z.Entries[2].RelativeOffset32 = static_cast<uint32_t>(O[0] + 30 + 9 + 2);
                     })});
  }
  {
    // A stored item whose declared data quote the next header.
    TZipBuilder B;
    B.Add("outer.txt", "x");
    B.Add("inner.txt", "inner content");
    Cases.push_back({"stored item whose size covers the next header",
                     RebuiltWithOffsets(B, [](TZipBuilder &Z, const std::vector<uint64_t> &) {
                       Z.Entries[0].CompressedSize32 = 100;
                       Z.Entries[0].UncompressedSize32 = 100;
                     })});
  }
  for (const TCase &C : Cases) {
    for (const bool OnDemand : {false, true}) {
      SCOPED_TRACE(std::string(C.Label) + (OnDemand ? ", items on demand" : ""));
      try {
        TLoaded L(C.Zip, OnDemand);
        ADD_FAILURE() << "loaded " << L.Archive->Count() << " items";
      } catch (const EAbZipOverlap &E) {
        EXPECT_EQ(E.ErrorCode, AbZipOverlappedItems);
        EXPECT_STREQ(E.what(), "Invalid archive - overlapping items (possible zip bomb)");
      }
    }
  }
}

TEST(ZipBombTest, SoundLayoutsLoadAndExtractWhole) {
  struct TCase {
    const char *Label;
    std::string Zip;
    std::vector<std::string> Contents; // directory order
  };
  std::vector<TCase> Cases;
  {
    TZipBuilder B;
    B.Add("a.txt", "first");
    B.Add("b.txt", "second");
    B.Add("c.txt", "third");
    Cases.push_back({"records in the reverse order of the headers", ReversedDirectory(B), {"third", "second", "first"}});
  }
  {
    TZipBuilder B;
    B.Prefix = std::string(4096, 'M');
    B.Add("a.txt", "behind a stub");
    B.Add("b.txt", "");
    Cases.push_back({"executable stub in front", B.Build(), {"behind a stub", ""}});
  }
  {
    // Info-ZIP writes a longer extra block into the local header than into
    // the directory record.
    TZipBuilder B;
    B.Add("a.txt", "alpha").LocalExtra = TZipBuilder::SubField(0x5455, std::string(13, '\1'));
    B.Add("b.txt", "beta").LocalExtra = TZipBuilder::SubField(0x7875, std::string(11, '\2'));
    Cases.push_back({"local extra blocks longer than the directory's", B.Build(), {"alpha", "beta"}});
  }
  {
    TZipBuilder B;
    for (int i = 0; i < 5; ++i) B.Add("empty" + std::to_string(i));
    B.Add("last.txt", "z");
    Cases.push_back({"empty items back to back", B.Build(), {"", "", "", "", "", "z"}});
  }
  {
    // A data descriptor (signed, 16 bytes) after each item's data.
    TZipBuilder B;
    for (const char *N : {"d1.txt", "d2.txt"}) {
      auto &E = B.Add(N, std::string("described ") + N);
      E.Flags = 0x0008;
      E.Data += TZipBuilder::LE32(0x08074B50u) + TZipBuilder::LE32(test::ReferenceCrc32(std::string("described ") + N)) +
                TZipBuilder::LE32(16) + TZipBuilder::LE32(16);
      E.Crc = test::ReferenceCrc32(std::string("described ") + N);
      E.CompressedSize32 = E.UncompressedSize32 = 16;
    }
    Cases.push_back({"data descriptors between the items", B.Build(), {"described d1.txt", "described d2.txt"}});
  }
  {
    TZipBuilder B;
    B.Add("a.txt", "sixty-four").Zip64Extra = true;
    B.Add("b.txt", "bits").Zip64Extra = true;
    B.ForceZip64 = true;
    Cases.push_back({"zip64 sizes and offsets", B.Build(), {"sixty-four", "bits"}});
  }
  for (TCase &C : Cases) {
    for (const bool OnDemand : {false, true}) {
      SCOPED_TRACE(std::string(C.Label) + (OnDemand ? ", items on demand" : ""));
      TLoaded L(C.Zip, OnDemand);
      ASSERT_EQ(L.Archive->Count(), static_cast<int>(C.Contents.size()));
      for (int i = 0; i < L.Archive->Count(); ++i) EXPECT_EQ(L.Extract(i), C.Contents[static_cast<size_t>(i)]) << i;
    }
  }
}

TEST(ZipBombTest, DataThatDoNotFitTheirRoomFailOnlyTheirItem) {
  const std::string OutOfPlace = Error(EAbZipItemOutOfPlace());
  struct TCase {
    const char *Label;
    std::string Zip;
    std::vector<std::string> Results;
  };
  std::vector<TCase> Cases;
  {
    // The local header's extra block pushes the data into the next item.
    TZipBuilder B;
    B.Add("a.txt", "alpha");
    B.Add("b.txt", "beta");
    B.Add("c.txt", "gamma");
    const std::string Zip = B.Build();
    // Lengthen b's local extra length field by 10 without moving anything.
    std::string Patched = Zip;
    const size_t ExtraLen = B.LocalHeaderOffsets[1] + 28;
    Patched[ExtraLen] = 10;
    Cases.push_back({"local header longer than its room", Patched, {"alpha", OutOfPlace, "gamma"}});
  }
  {
    TZipBuilder B;
    B.Add("a.txt", "alpha");
    B.Add("b.txt", "beta").CompressedSize32 = 40; // runs into the directory
    Cases.push_back({"last item's data run into the directory", B.Build(), {"alpha", OutOfPlace}});
  }
  {
    // The record of b points at padding, not at a local header.
    TZipBuilder B;
    B.Add("a.txt", "alpha");
    B.Add("b.txt", "beta");
    B.Prefix = std::string(64, '\0');
    Cases.push_back({"record pointing at no local header",
                     RebuiltWithOffsets(B, [](TZipBuilder &Z, const std::vector<uint64_t> &) {
                       Z.Entries[0].RelativeOffset32 = 8;
                     }),
                     {Error(EAbZipInvalid()), "beta"}});
  }
  for (TCase &C : Cases) {
    SCOPED_TRACE(C.Label);
    TLoaded L(C.Zip);
    ASSERT_EQ(L.Archive->Count(), static_cast<int>(C.Results.size()));
    for (int i = 0; i < L.Archive->Count(); ++i) EXPECT_EQ(L.Extract(i), C.Results[static_cast<size_t>(i)]) << i;
  }
}

TEST(ZipBombTest, SizesAndOffsetsBeyondAnyStreamFailTheirItem) {
  // zip64 values of 2^64 - 1 (and 2^63) in the directory record.
  struct TCase {
    const char *Label;
    bool Uncompressed, Compressed, Offset;
    uint64_t Value;
  } Cases[] = {
      {"uncompressed size 2^64-1", true, false, false, ~uint64_t{0}},
      {"compressed size 2^64-1", false, true, false, ~uint64_t{0}},
      {"local header offset 2^64-1", false, false, true, ~uint64_t{0}},
      {"both sizes 2^63", true, true, false, uint64_t{1} << 63},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Label);
    TZipBuilder B;
    B.Add("before.txt", "sound");
    auto &E = B.Add("huge.bin", "data");
    std::string Zip64;
    if (C.Uncompressed) E.UncompressedSize32 = 0xFFFFFFFFu, Zip64 += TZipBuilder::LE64(C.Value);
    if (C.Compressed) E.CompressedSize32 = 0xFFFFFFFFu, Zip64 += TZipBuilder::LE64(C.Value);
    if (C.Offset) E.RelativeOffset32 = 0xFFFFFFFFu, Zip64 += TZipBuilder::LE64(C.Value);
    E.CentralExtra = TZipBuilder::SubField(0x0001, Zip64);
    B.Add("after.txt", "also sound");
    TLoaded L(B.Build());
    EXPECT_EQ(L.Extract(0), "sound");
    EXPECT_EQ(L.Extract(1), Error(EAbZipItemSizeInvalid()));
    EXPECT_THROW(CheckZipItem(*L.Archive, L.Archive->Items(1)), EAbZipItemSizeInvalid);
    EXPECT_EQ(L.Extract(2), "also sound");
  }
}

} // namespace
} // namespace ovk
