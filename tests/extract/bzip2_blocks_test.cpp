// A bzip2 item's blocks decoded side by side: the item's bytes when the
// stream is sound, and otherwise the error a one-thread run gives, whatever
// is wrong with the stream; through the item reader, only for items it may
// read again from the start.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "archive/exceptions.h"
#include "archive/zip/bzip2_blocks.h"
#include "archive/zip/bzip2_method.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/zip_archive.h"
#include "tests/support/zip_builder.h"

namespace ovk {
namespace {

// Text with some randomness: about a tenth of its size once compressed.
std::string Text(size_t aSize, uint32_t aSeed) {
  static const char *const Words[] = {"block ", "stream ", "of ", "the ", "bzip2 ", "thread ", "disc\n"};
  std::string S;
  uint32_t X = aSeed;
  while (S.size() < aSize) {
    X = X * 1103515245u + 12345u;
    S += (X >> 16) % 5 == 0 ? std::string(1, static_cast<char>(X >> 24)) : Words[(X >> 16) % 7];
  }
  S.resize(aSize);
  return S;
}

std::string Noise(size_t aSize, uint32_t aSeed) {
  std::string S(aSize, '\0');
  uint32_t X = aSeed;
  for (char &C : S) {
    X = X * 1103515245u + 12345u;
    C = static_cast<char>(X >> 23);
  }
  return S;
}

std::string Compress(const std::string &aData, int aLevel) {
  auto Size = static_cast<unsigned>(aData.size() + aData.size() / 100 + 600);
  std::string Out(Size, '\0');
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(Out.data(), &Size, const_cast<char *>(aData.data()),
                                     static_cast<unsigned>(aData.size()), aLevel, 0, 30),
            BZ_OK);
  Out.resize(Size);
  return Out;
}

struct TOutcome {
  std::string Output;
  std::string Error; // exception class and message; empty when none
};

TOutcome Decode(const std::string &aStream, int64_t aDeclared, int aThreads) {
  TReadOnlyMemoryStream In(aStream.data(), static_cast<int64_t>(aStream.size()));
  TMemoryStream Out;
  TOutcome R;
  try {
    DecodeBzip2Item(In, Out, aDeclared, aThreads);
  } catch (const std::exception &E) {
    R.Error = std::string(typeid(E).name()) + ": " + E.what();
  }
  R.Output.assign(reinterpret_cast<const char *>(Out.Memory()), static_cast<size_t>(Out.Size()));
  return R;
}

TEST(Bzip2Blocks, GiveTheItemOrTheOneThreadError) {
  const std::string Data = Text(1500000, 7);
  const std::string Stream = Compress(Data, 1); // blocks of 100 kB: about 15
  const auto Size = static_cast<int64_t>(Data.size());
  auto Flipped = [&](size_t aAt) {
    std::string S = Stream;
    S[aAt] = static_cast<char>(S[aAt] ^ 0x10);
    return S;
  };
  const std::string Zeros(24 << 20, '\0');
  const std::string Empty;
  struct TCase {
    const char *Name;
    std::string Stream;
    int64_t Declared;
    const std::string *Expected; // the item's bytes; null when it must fail
    bool ByBlocks;               // the block decoder does it all alone
  };
  const TCase Cases[] = {
      {"sound", Stream, Size, &Data, true},
      {"declared one byte short", Stream, Size - 1, nullptr, false},
      {"declared one byte long", Stream, Size + 1, nullptr, false},
      {"a damaged block", Flipped(Stream.size() / 2), Size, nullptr, false},
      {"a damaged first block", Flipped(40), Size, nullptr, false},
      {"a damaged stream CRC", Flipped(Stream.size() - 2), Size, nullptr, false},
      {"cut short", Stream.substr(0, Stream.size() * 3 / 5), Size, nullptr, false},
      {"bytes after the stream", Stream + "not bzip2", Size, &Data, true},
      {"a second stream after the first", Stream + Stream, Size * 2, nullptr, false},
      {"not bzip2", "BZh9 is not enough", Size, nullptr, false},
      {"an empty stream", Compress("", 9), 0, &Empty, true},
      // One block of more than the decoder holds in memory for a block.
      {"24 MB of zeros", Compress(Zeros, 9), static_cast<int64_t>(Zeros.size()), &Zeros, false},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    {
      TReadOnlyMemoryStream In(C.Stream.data(), static_cast<int64_t>(C.Stream.size()));
      TMemoryStream Out;
      int64_t Written = -1;
      EXPECT_EQ(DecodeBzip2Blocks(In, Out, C.Declared, 3, Written), C.ByBlocks);
      EXPECT_EQ(Written, Out.Size());
      if (C.ByBlocks) {
        EXPECT_EQ(Written, C.Declared);
      }
      // What it wrote are whole sound blocks: the item's own start.
      if (C.Expected || C.Declared == Size) {
        const std::string &Item = C.Expected ? *C.Expected : Data;
        EXPECT_TRUE(Item.compare(0, static_cast<size_t>(Out.Size()), reinterpret_cast<const char *>(Out.Memory()),
                                 static_cast<size_t>(Out.Size())) == 0);
      }
    }
    const TOutcome One = Decode(C.Stream, C.Declared, 1);
    const TOutcome Three = Decode(C.Stream, C.Declared, 3);
    EXPECT_EQ(Three.Error, One.Error);
    if (C.Expected) {
      EXPECT_EQ(One.Error, "");
      EXPECT_TRUE(One.Output == *C.Expected);
      EXPECT_TRUE(Three.Output == *C.Expected);
    } else {
      EXPECT_NE(One.Error, "");
      // Before the error: what one thread writes (a damaged block's bytes
      // come out before its CRC is checked), or more of the sound blocks
      // before it; either is the start of the other.
      const bool OneIsShorter = One.Output.size() <= Three.Output.size();
      const std::string &Shorter = OneIsShorter ? One.Output : Three.Output;
      const std::string &Longer = OneIsShorter ? Three.Output : One.Output;
      EXPECT_TRUE(Longer.compare(0, Shorter.size(), Shorter) == 0);
    }
  }
}

// An archive of one bzip2 item, built byte by byte.
std::string Bzip2Zip(const std::string &aCompressed, const std::string &aData) {
  test::TZipBuilder B;
  test::TZipBuilderEntry &E = B.Add("big.bin", aCompressed);
  E.Method = 12;
  E.VersionNeeded = 46;
  E.Crc = test::ReferenceCrc32(aData);
  E.UncompressedSize32 = static_cast<uint32_t>(aData.size());
  return B.Build();
}

TEST(Bzip2Blocks, ThroughTheItemReader) {
  const std::string Data = Noise(2500000, 3); // compressed: over 2 MB, 25 blocks
  const std::string Compressed = Compress(Data, 1);
  std::string Damaged = Compressed; // a byte of the ninth block or so
  Damaged[Damaged.size() / 3] = static_cast<char>(Damaged[Damaged.size() / 3] ^ 1);
  for (const std::string *Stream : {&Compressed, static_cast<const std::string *>(&Damaged)}) {
    const std::string Zip = Bzip2Zip(*Stream, Data);
    TReadOnlyMemoryStream ArchiveStream(Zip.data(), static_cast<int64_t>(Zip.size()));
    TAbZipArchive Archive(ArchiveStream, "big.zip");
    Archive.Load();
    std::string Errors[2];
    for (int Threads : {1, 2}) {
      SCOPED_TRACE(std::string(Stream == &Compressed ? "sound" : "damaged") + ", threads " +
                   std::to_string(Threads));
      TReadOnlyMemoryStream Own(Zip.data(), static_cast<int64_t>(Zip.size()));
      TAbZipItemReader Reader;
      Reader.Stream = &Own;
      Reader.DecodeThreads = Threads;
      TMemoryStream Out;
      try {
        ExtractZipItemToStreamWith(*Archive.Items(0), Out, Reader);
      } catch (const std::exception &E) {
        Errors[Threads - 1] = typeid(E).name();
      }
      if (Stream == &Compressed) {
        EXPECT_EQ(Errors[Threads - 1], "");
        EXPECT_TRUE(std::string(reinterpret_cast<const char *>(Out.Memory()), static_cast<size_t>(Out.Size())) ==
                    Data);
      }
    }
    EXPECT_EQ(Errors[1], Errors[0]);
    if (Stream == &Damaged) {
      EXPECT_NE(Errors[0], "");
    }
  }
}

} // namespace
} // namespace ovk
