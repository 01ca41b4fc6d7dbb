// TAbDfOutputWindow: 32 KiB slices at the write point, copies inside the
// history, stored data, part size, test mode, checksums and the guards
// against distances beyond the output.

#include "archive/inflate/output_window.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "archive/exceptions.h"
#include "inflate_test_support.h"

namespace ovk::test {
namespace {

// Feeds literals, length and distance copies and stored buffers to the inflate output window and
// compares what reaches a recording stream with expected bytes and zlib's checksums. Data gathers
// up to a write point, 65536 bytes for deflate and 98304 for Deflate64, then leaves in slices of
// 32768 so that the newest bytes stay behind as history for later copies. Finish or the destructor
// writes the rest, so the tests look at the recorded writes before and after that moment. A part
// size of 0 means no limit.
TEST(OutputWindow, LiteralsLeaveInSlicesOf32KiBOnceTheWritePointIsReached) {
  TRecordingStream Dest;
  const std::string Data = MakeText(100000, 12);
  {
    TAbDfOutputWindow W(&Dest, false, true, 0, false, nullptr);
    for (size_t i = 0; i < Data.size(); ++i) {
      W.AddLiteral(static_cast<uint8_t>(Data[i]));
      if (i + 1 == 65535) {
        EXPECT_TRUE(Dest.Writes.empty());
      }
      if (i + 1 == 65536) {
        EXPECT_EQ(Dest.Writes, (std::vector<int64_t>{32768}));
      }
    }
    // Each slice lowers the held amount from 65536 to 32768, so the second one left at byte 98304.
    // The checksum already covers the 34464 bytes still held.
    EXPECT_EQ(Dest.Writes, (std::vector<int64_t>{32768, 32768}));
    EXPECT_EQ(W.Position(), 100000);
    EXPECT_EQ(W.Checksum(), ZlibCrc32(Data));
  }
  // Leaving the block destroyed the window without a call to Finish, and that wrote the last
  // 100000 - 65536 = 34464 bytes.
  EXPECT_EQ(Dest.Writes, (std::vector<int64_t>{32768, 32768, 34464}));
  EXPECT_EQ(Dest.Data(), Data);
}

// A distance shorter than the length makes the copy read bytes it has just produced itself: after
// "xyz", length 10 and distance 3 repeat the three bytes to 13 in all. A distance equal to the
// output so far, such as 5 after "hello", is the farthest allowed.
TEST(OutputWindow, CopiesRepeatTheMostRecentBytes) {
  struct TCase {
    const char *Name;
    std::string Before;
    int32_t Len, Dist;
    std::string After;
  };
  const TCase Cases[] = {
      {"run of one byte", "A", 258, 1, "A" + std::string(258, 'A')},
      {"no overlap", "abcdef", 4, 6, "abcdefabcd"},
      {"overlap of three", "xyz", 10, 3, "xyzxyzxyzxyzx"},
      {"exactly the distance", "hello", 5, 5, "hellohello"},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TRecordingStream Dest;
    {
      TAbDfOutputWindow W(&Dest, false, true, 0, false, nullptr);
      for (char c : C.Before) W.AddLiteral(static_cast<uint8_t>(c));
      W.AddLenDist(C.Len, C.Dist);
      EXPECT_EQ(W.Checksum(), ZlibCrc32(C.After));
    }
    EXPECT_EQ(Dest.Data(), C.After);
  }
}

TEST(OutputWindow, DistancesBeforeTheFirstByteAreRejected) {
  TRecordingStream Dest;
  TAbDfOutputWindow W(&Dest, false, true, 0, false, nullptr);
  EXPECT_THROW(W.AddLenDist(3, 1), EAbInternalInflateError);
  for (char c : std::string("12345")) W.AddLiteral(static_cast<uint8_t>(c));
  try {
    W.AddLenDist(3, 6);
    ADD_FAILURE() << "no error";
  } catch (const EAbInternalInflateError &E) {
    EXPECT_STREQ(E.what(), "distance reaches back before the start of the output [DecodeData]");
  }
  // The refused copies added nothing and left the window usable. Distance 5 reaches exactly the
  // first of the five bytes.
  W.AddLenDist(3, 5);
  W.Finish();
  EXPECT_EQ(Dest.Data(), "12345123");
}

TEST(OutputWindow, PartSizeStopsAfterLiteralsAndCopiesButNotAfterStoredData) {
  {
    TRecordingStream Dest;
    TAbDfOutputWindow W(&Dest, false, true, 10, false, nullptr);
    for (int i = 0; i < 9; ++i) W.AddLiteral('a');
    // The limit is checked after the byte is stored, so the tenth literal raises and still appears
    // in what Finish writes.
    EXPECT_THROW(W.AddLiteral('b'), EAbPartSizedInflate);
    W.Finish();
    EXPECT_EQ(Dest.Data(), "aaaaaaaaab");
  }
  {
    TRecordingStream Dest;
    TAbDfOutputWindow W(&Dest, false, true, 10, false, nullptr);
    W.AddLiteral('a');
    EXPECT_THROW(W.AddLenDist(20, 1), EAbPartSizedInflate);
  }
  {
    TRecordingStream Dest;
    TAbDfOutputWindow W(&Dest, false, true, 10, false, nullptr);
    const std::string Stored(20, 's');
    W.AddBuffer(Stored.data(), 20); // no check here
    // The stored block has passed the limit of 10 without an error, so the next literal, byte 21,
    // is the one that raises.
    EXPECT_THROW(W.AddLiteral('x'), EAbPartSizedInflate);
    W.Finish();
    EXPECT_EQ(Dest.Data(), Stored + "x");
  }
}

TEST(OutputWindow, PartSizeIsLoweredToTheWritePoint) {
  for (bool Deflate64 : {false, true}) {
    SCOPED_TRACE(Deflate64 ? "deflate64" : "deflate");
    TRecordingStream Dest;
    TAbDfOutputWindow W(&Dest, Deflate64, true, 1000000, false, nullptr);
    const int64_t WritePoint = Deflate64 ? 98304 : 65536;
    int64_t Added = 0;
    try {
      // The throw skips the increment, so Added counts only the literals that returned and ends at
      // 65535 or 98303. The bound of 200000 ends the loop should nothing raise.
      for (; Added < 200000; ++Added) W.AddLiteral('q');
    } catch (const EAbPartSizedInflate &) {
    }
    EXPECT_EQ(Added, WritePoint - 1); // the literal that reached it raised
  }
}

TEST(OutputWindow, TestModeCountsAndChecksumsButWritesNothing) {
  const std::string Data = MakeBinary(150000, 13);
  for (bool UseCrc : {true, false}) {
    TRecordingStream Dest;
    TAbDfOutputWindow W(&Dest, false, UseCrc, 0, true, nullptr);
    W.AddBuffer(Data.data(), static_cast<int32_t>(Data.size()));
    EXPECT_EQ(W.Position(), 150000);
    EXPECT_EQ(W.Checksum(), UseCrc ? ZlibCrc32(Data) : ZlibAdler32(Data));
    EXPECT_EQ(W.Position(), 150000);
    EXPECT_TRUE(Dest.Writes.empty());
  }
}

TEST(OutputWindow, EmptyOutputHasTheInitialChecksums) {
  TRecordingStream Dest;
  TAbDfOutputWindow Crc(&Dest, false, true, 0, false, nullptr);
  EXPECT_EQ(Crc.Checksum(), 0u);
  TAbDfOutputWindow Adler(&Dest, false, false, 0, false, nullptr);
  EXPECT_EQ(Adler.Checksum(), 1u);
  EXPECT_TRUE(Dest.Writes.empty());
}

TEST(OutputWindow, StoredDataFillsUpToTheWritePointBeforeASliceLeaves) {
  TRecordingStream Dest;
  const std::string Data = MakeRandom(65536 + 100, 14);
  TAbDfOutputWindow W(&Dest, false, true, 0, false, nullptr);
  W.AddBuffer(Data.data(), 65536);
  EXPECT_TRUE(Dest.Writes.empty()); // held == write point: no slice yet
  W.AddBuffer(Data.data() + 65536, 100);
  // Stored input has to exceed the write point, whereas a literal that lands on 65536 sends a
  // slice at once. Finish then writes the other 65636 - 32768 = 32868 bytes.
  EXPECT_EQ(Dest.Writes, (std::vector<int64_t>{32768}));
  W.Finish();
  EXPECT_EQ(Dest.Data(), Data);
}

// Deflate64: copies of 65 538 bytes near the write point, distances of the
// full 64 KiB, against a plain string model; memory stays bounded and every
// slice but the last is 32 KiB.
TEST(OutputWindow, Deflate64LongCopiesAndFullHistoryMatchAModel) {
  std::mt19937 Rng(15);
  for (bool Deflate64 : {false, true}) {
    SCOPED_TRACE(Deflate64 ? "deflate64" : "deflate");
    const int32_t MaxLen = Deflate64 ? 65538 : 258;
    const int32_t MaxDist = Deflate64 ? 65536 : 32768;
    TRecordingStream Dest;
    std::string Model;
    {
      TAbDfOutputWindow W(&Dest, Deflate64, true, 0, false, nullptr);
      for (int Op = 0; Op < 20000; ++Op) {
        const int Kind = static_cast<int>(Rng() % 10);
        // An empty model forces a literal, because a copy needs history and the distance below is
        // taken modulo the model's size. Otherwise about half the operations are literals, four
        // tenths copies and one tenth stored blocks.
        if (Kind < 5 || Model.empty()) {
          const char c = static_cast<char>(Rng());
          W.AddLiteral(static_cast<uint8_t>(c));
          Model += c;
        } else if (Kind < 9) {
          // One copy in four is within two bytes of the longest length; the others run from 3 to
          // 258.
          const int32_t Len = Rng() % 4 == 0 ? MaxLen - static_cast<int32_t>(Rng() % 3) : 3 + static_cast<int32_t>(Rng() % 256);
          const int32_t Dist = 1 + static_cast<int32_t>(Rng() % std::min<uint32_t>(static_cast<uint32_t>(Model.size()), static_cast<uint32_t>(MaxDist)));
          W.AddLenDist(Len, Dist);
          // Appending byte by byte lets an overlapping copy read what it has just written, as the
          // model's size grows with each step.
          for (int32_t i = 0; i < Len; ++i) Model += Model[Model.size() - static_cast<size_t>(Dist)];
        } else {
          const std::string Raw = MakeRandom(Rng() % 20000, Rng());
          W.AddBuffer(Raw.data(), static_cast<int32_t>(Raw.size()));
          Model += Raw;
        }
        if (Op % 1000 == 0) {
          ASSERT_EQ(W.TotalOut(), static_cast<int64_t>(Model.size()));
        }
      }
      EXPECT_EQ(W.Checksum(), ZlibCrc32(Model));
    }
    ASSERT_EQ(Dest.Data().size(), Model.size());
    // Comparing to a bool keeps gtest from printing the whole binary output on a failure.
    EXPECT_TRUE(Dest.Data() == Model);
    for (size_t i = 0; i + 1 < Dest.Writes.size(); ++i) ASSERT_EQ(Dest.Writes[i], 32768);
  }
}

TEST(OutputWindow, FinishWritesOutWhatIsHeldAndPositionCountsIt) {
  TRecordingStream Dest;
  Dest.WriteBuffer("xx", 2);
  TAbDfOutputWindow W(&Dest, false, true, 0, false, nullptr);
  for (char c : std::string("abc")) W.AddLiteral(static_cast<uint8_t>(c));
  EXPECT_EQ(W.Position(), 5); // the destination's position plus the bytes held
  W.Finish();
  EXPECT_EQ(Dest.Data(), "xxabc");
  // Finish moved the three held bytes to the destination, so the sum stays at 2 + 3.
  EXPECT_EQ(W.Position(), 5);
}

} // namespace
} // namespace ovk::test
