// The streams around the decoders: subset, output wrapper, write-behind,
// sliding window and bit bucket.
#include <gtest/gtest.h>

#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "archive/exceptions.h"
#include "archive/zip/bit_bucket_stream.h"
#include "archive/zip/sliding_window_stream.h"
#include "archive/zip/unzip_streams.h"
#include "tests/extract/zip_test_util.h"

namespace ovk {
namespace {

std::string Pattern(size_t n, uint32_t aSeed = 1) {
  std::string s(n, '\0');
  uint32_t x = aSeed;
  for (auto &c : s) {
    x = x * 1103515245u + 12345u;
    // The byte comes from bits 23 to 30, because the low bits of such a generator repeat after
    // short periods. A longer pattern starts with the shorter one of the same seed.
    c = static_cast<char>(x >> 23);
  }
  return s;
}
std::string Contents(TMemoryStream &S) {
  // Copies from the memory itself, which leaves the stream's position alone for later checks.
  return std::string(reinterpret_cast<const char *>(S.Memory()), static_cast<size_t>(S.Size()));
}

// A memory stream that records what is done to it, and can be told to fail.
class TSpyStream : public TMemoryStream {
public:
  int64_t Write(const void *Buffer, int64_t Count) override {
    // The entry shows what was asked for, before a short or failing write changes it.
    Log.push_back("write " + std::to_string(Position()) + " " + std::to_string(Count));
    if (ShortWrites) Count = Count / 2;
    if (FailWrites) throw EWriteError();
    return TMemoryStream::Write(Buffer, Count);
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    // A seek by 0 from the current place only asks for the position, so it is neither counted nor
    // made to fail.
    if (!(Offset == 0 && Origin == soCurrent)) {
      ++Seeks;
      if (FailSeeks) return -1;
    }
    return TMemoryStream::Seek(Offset, Origin);
  }
  std::vector<std::string> Log;
  int Seeks = 0;
  bool ShortWrites = false, FailWrites = false, FailSeeks = false;
};

// ---------------------------------------------------------------- subset

TEST(UnzipSubsetStreamTest, ReadsOnlyTheWindow) {
  const std::string Data = "0123456789";
  TReadOnlyMemoryStream Inner(Data.data(), 10);
  // The window begins wherever the inner stream stands when the subset is created, here at byte 3.
  Inner.SetPosition(3);
  TAbUnzipSubsetStream S(Inner, 4);
  char Buf[10] = {};
  EXPECT_EQ(S.Read(Buf, 10), 4);
  EXPECT_EQ(std::string(Buf, 4), "3456");
  // The inner stream still has 789, but the window is used up.
  EXPECT_EQ(S.Read(Buf, 10), 0);
  EXPECT_EQ(S.Size(), 4);
}

TEST(UnzipSubsetStreamTest, SeeksAreClampedToTheWindowAndRelativeToItsStart) {
  const std::string Data = "0123456789";
  TReadOnlyMemoryStream Inner(Data.data(), 10);
  Inner.SetPosition(2);
  TAbUnzipSubsetStream S(Inner, 5);
  // The cases run in order on one stream, so those from the current position build on the one
  // before: 3 + 1 gives 4, later 5 - 100 is clamped to 0.
  struct TCase {
    int64_t Offset;
    TSeekOrigin Origin;
    int64_t Expected;
  } Cases[] = {{3, soBeginning, 3}, {1, soCurrent, 4}, {-2, soEnd, 3}, {100, soBeginning, 5},
               {-100, soCurrent, 0}, {7, soEnd, 5}, {-9, soEnd, 0}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(std::to_string(C.Offset));
    EXPECT_EQ(S.Seek(C.Offset, C.Origin), C.Expected);
    // The inner position is the start of the window, 2, plus the position in the window.
    EXPECT_EQ(Inner.Position(), 2 + C.Expected);
  }
  S.Seek(1, soBeginning);
  char c;
  ASSERT_EQ(S.Read(&c, 1), 1);
  EXPECT_EQ(c, '3');
}

TEST(UnzipSubsetStreamTest, EmptyWindowReadsNothingAndSeeksLandOnItsEnd) {
  const std::string Data = "abc";
  TReadOnlyMemoryStream Inner(Data.data(), 3);
  Inner.SetPosition(1);
  TAbUnzipSubsetStream S(Inner, 0);
  char c;
  // The inner stream could give a byte here; the window of size 0 holds it back.
  EXPECT_EQ(S.Read(&c, 1), 0);
  EXPECT_EQ(S.Seek(10, soBeginning), 0);
}

TEST(UnzipSubsetStreamTest, SizesThatLieAreBounded) {
  const std::string Data = "abcdef";
  TReadOnlyMemoryStream Inner(Data.data(), 6);
  Inner.SetPosition(2);
  TAbUnzipSubsetStream Negative(Inner, -5);
  char Buf[8];
  // A negative size counts as zero. Nothing is read, so the inner stream stays at 2, where the
  // next window starts.
  EXPECT_EQ(Negative.Read(Buf, 8), 0);
  TAbUnzipSubsetStream Huge(Inner, INT64_MAX);
  EXPECT_EQ(Huge.Read(Buf, 8), 4); // what the inner stream has
  // From position 4 the plain sum would overflow. The window is cut so that its start, 2, plus any
  // position in it still fits 64 bits.
  EXPECT_EQ(Huge.Seek(INT64_MAX, soCurrent), INT64_MAX - 2);
}

TEST(UnzipSubsetStreamTest, InnerStreamMovesOnlyWhenThePositionChanges) {
  TSpyStream Inner;
  Inner.WriteBuffer("0123456789", 10);
  Inner.SetPosition(4);
  // Placing the inner stream has itself counted as a seek, so the count is taken from here.
  const int Before = Inner.Seeks;
  TAbUnzipSubsetStream S(Inner, 3);
  S.Seek(0, soBeginning);
  S.Position();
  S.Seek(10, soEnd); // clamped to the end
  S.Seek(3, soBeginning);
  // Only the seek to the end moved anything: the first asked for the place it was at, Position
  // only asks, and the last repeats the end.
  EXPECT_EQ(Inner.Seeks - Before, 1);
}

TEST(UnzipSubsetStreamTest, WriteIsNotSupported) {
  TMemoryStream Inner;
  TAbUnzipSubsetStream S(Inner, 0);
  try {
    S.Write("x", 1);
    FAIL();
  } catch (const EAbException &E) {
    EXPECT_EQ(E.Message(), "TAbUnzipSubsetStream.Write not supported");
    EXPECT_EQ(E.ErrorCode, 0);
  }
}

// ---------------------------------------------------------------- output

TEST(UnzipOutputStreamTest, ComputesTheCrcAndCountsWhatPasses) {
  const std::string Data = Pattern(100000);
  TMemoryStream Dest;
  TAbUnzipOutputStream S(Dest);
  EXPECT_EQ(S.CRC32(), 0u);
  // Pieces of 777 bytes, with 544 in the last of 129: the running checksum must equal the one over
  // all the data at once.
  for (size_t p = 0; p < Data.size(); p += 777) S.WriteBuffer(Data.data() + p, std::min<size_t>(777, Data.size() - p));
  EXPECT_EQ(S.CRC32(), test::TestCrc32(Data));
  EXPECT_EQ(S.BytesWritten(), 100000);
  EXPECT_EQ(Contents(Dest), Data);
}

TEST(UnzipOutputStreamTest, ReportsEachChangedPercentageOnce) {
  TMemoryStream Dest;
  TAbUnzipOutputStream S(Dest);
  S.SetUncompressedSize(1000);
  std::vector<int> Seen;
  S.SetOnProgress([&](uint8_t Progress, bool &Abort) {
    // The handler is entered with Abort false, so it has to write to it only in order to stop.
    EXPECT_FALSE(Abort);
    Seen.push_back(Progress);
  });
  const std::string Data = Pattern(1000);
  S.Write(Data.data(), 100);
  EXPECT_EQ(Seen, (std::vector<int>{10}));
  S.Write(Data.data(), 5); // 10.5%: still 10
  EXPECT_EQ(Seen, (std::vector<int>{10}));
  // One large write gives one report: the percentages from 11 to 99 are passed over.
  S.Write(Data.data(), 895);
  EXPECT_EQ(Seen, (std::vector<int>{10, 100}));
  S.Write(Data.data(), 50); // beyond the expected size: still 100
  EXPECT_EQ(Seen, (std::vector<int>{10, 100}));
}

TEST(UnzipOutputStreamTest, ByteByByteReportsEveryPercentageInOrder) {
  TMemoryStream Dest;
  TAbUnzipOutputStream S(Dest);
  S.SetUncompressedSize(300);
  std::vector<int> Seen;
  S.SetOnProgress([&](uint8_t Progress, bool &) { Seen.push_back(Progress); });
  // Each percentage lasts three writes. The first two are still at 0%, which is not reported, so
  // the list starts with 1.
  for (int i = 0; i < 300; ++i) S.Write("x", 1);
  std::vector<int> Expected(100);
  std::iota(Expected.begin(), Expected.end(), 1);
  EXPECT_EQ(Seen, Expected);
}

TEST(UnzipOutputStreamTest, ExpectedSizeZeroNeverCallsTheHandler) {
  TMemoryStream Dest;
  TAbUnzipOutputStream S(Dest);
  int Calls = 0;
  // Without an expected size no percentage can be formed.
  S.SetOnProgress([&](uint8_t, bool &) { ++Calls; });
  S.Write("abc", 3);
  EXPECT_EQ(Calls, 0);
}

TEST(UnzipOutputStreamTest, AbortFromTheHandlerRaisesUserAbortAfterTheWrite) {
  TMemoryStream Dest;
  TAbUnzipOutputStream S(Dest);
  S.SetUncompressedSize(10);
  S.SetOnProgress([&](uint8_t Progress, bool &Abort) { Abort = Progress >= 50; });
  S.Write("abcd", 4);
  // The second write reaches 80%. The bytes are passed on before the handler runs, so the
  // destination has all eight despite the exception.
  EXPECT_THROW(S.Write("efgh", 4), EAbUserAbort);
  EXPECT_EQ(Contents(Dest), "abcdefgh");
}

TEST(UnzipOutputStreamTest, DestinationErrorsPassThroughUnchanged) {
  TSpyStream Dest;
  Dest.FailWrites = true;
  TAbUnzipOutputStream S(Dest);
  // The output stream does not wrap the error: the destination's own class arrives.
  EXPECT_THROW(S.Write("abc", 3), EWriteError);
}

TEST(UnzipOutputStreamTest, SizeLimitPassesBytesUpToItThenRaisesItemTooLong) {
  struct TCase {
    int64_t Limit;
    std::vector<int64_t> Writes;
    size_t Passed;      // bytes the destination gets
    size_t FailingWrite; // index of the write that raises; Writes.size() for none
  } Cases[] = {
      {-1, {600, 600}, 1200, 2},         // no limit
      {1000, {600, 400}, 1000, 2},       // exactly up to it
      {1000, {600, 401}, 1000, 1},       // one byte past: the 400 before it pass
      {1000, {1000, 0, 1}, 1000, 2},     // empty writes at the limit are fine
      {0, {0, 1}, 0, 1},                 // a limit of nothing
      {10, {20}, 10, 0},                 // one write far past it
  };
  const std::string Data = Pattern(2000);
  for (const TCase &C : Cases) {
    SCOPED_TRACE("limit " + std::to_string(C.Limit));
    TMemoryStream Dest;
    TAbUnzipOutputStream S(Dest);
    S.SetSizeLimit(C.Limit);
    // At moves on only after a successful write, so the pieces join up in Data. For limit 1000 the
    // writes 600 and 401 leave 400 bytes of the second to be passed.
    size_t At = 0;
    size_t Failed = C.Writes.size();
    for (size_t i = 0; i < C.Writes.size(); ++i) {
      try {
        S.Write(Data.data() + At, C.Writes[i]);
      } catch (const EAbZipItemTooLong &E) {
        EXPECT_EQ(E.ErrorCode, AbZipItemTooLong);
        Failed = i;
        break;
      }
      At += static_cast<size_t>(C.Writes[i]);
    }
    EXPECT_EQ(Failed, C.FailingWrite);
    EXPECT_EQ(Contents(Dest), Data.substr(0, C.Passed));
    // Count and checksum cover the bytes that reached the destination, not those refused.
    EXPECT_EQ(S.BytesWritten(), static_cast<int64_t>(C.Passed));
    EXPECT_EQ(S.CRC32(), test::TestCrc32(Data.substr(0, C.Passed)));
  }
}

TEST(UnzipOutputStreamTest, SeekGoesToTheDestinationAndReadIsNotSupported) {
  TMemoryStream Dest;
  TAbUnzipOutputStream S(Dest);
  S.Write("abcdef", 6);
  const uint32_t Crc = S.CRC32();
  EXPECT_EQ(S.Seek(2, soBeginning), 2);
  EXPECT_EQ(Dest.Position(), 2);
  // The checksum belongs to the bytes written so far, and moving the destination does not touch
  // it.
  EXPECT_EQ(S.CRC32(), Crc);
  char c;
  try {
    S.Read(&c, 1);
    FAIL();
  } catch (const EAbException &E) {
    EXPECT_EQ(E.Message(), "TAbUnzipOutputStream.Read not supported");
  }
}

// ---------------------------------------------------------------- write-behind

// A destination for the write-behind: a memory stream that notes the
// threads it is written from and may take only so many bytes (then writes
// give nothing, which the writer's WriteBuffer turns into EWriteError).
class TWrittenElsewhere : public TMemoryStream {
public:
  int64_t Write(const void *Buffer, int64_t Count) override {
    {
      // The lock guards the counters only. The write below is outside it and relies on the stream
      // under test not writing from two threads at once.
      std::lock_guard Lock(FThreadsMutex);
      if (std::this_thread::get_id() != Caller) ++ForeignWrites;
      else ++CallerWrites;
    }
    // With room for 20 and 16 already taken, a write of 16 is cut to 4 and the one after it gives
    // 0.
    if (Room >= 0) Count = std::min(Count, Room - Size());
    return Count > 0 ? TMemoryStream::Write(Buffer, Count) : 0;
  }
  // Taken at construction, so the thread that creates the destination counts as the caller.
  const std::thread::id Caller = std::this_thread::get_id();
  int64_t Room = -1; // bytes the destination takes; -1 for no end
  int ForeignWrites = 0, CallerWrites = 0;

private:
  std::mutex FThreadsMutex;
};

TEST(WriteBehindStreamTest, EveryByteReachesTheDestinationInOrder) {
  struct TCase {
    int64_t BufferSize;
    int Buffers;
    std::vector<int64_t> Writes;
  } Cases[] = {
      {16, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, // small writes filling buffers across their ends
      {16, 2, {16, 16, 16}},                    // exactly a buffer each
      {16, 3, {15, 1, 17, 31, 33}},             // one short, one over, several buffers at once
      {16, 2, {100, 0, 3}},                     // one write of many buffers, an empty one
      {1, 2, {7, 1, 5}},                        // one-byte buffers
      {4096, 3, {5000, 100000, 1}},             // more than all buffers in one write
      {16, 2, {}},                              // nothing at all
  };
  const std::string Data = Pattern(200000);
  for (const TCase &C : Cases) {
    SCOPED_TRACE("buffers of " + std::to_string(C.BufferSize));
    TWrittenElsewhere Dest;
    int64_t Given = 0;
    {
      TAbWriteBehindStream S(Dest, C.BufferSize, C.Buffers);
      for (int64_t N : C.Writes) {
        // A write takes everything it is given, even more than all buffers hold, by waiting for
        // room. Position counts the bytes given, whether or not they have arrived.
        EXPECT_EQ(S.Write(Data.data() + Given, N), N);
        Given += N;
        EXPECT_EQ(S.Position(), Given);
      }
      // The contents may be read only after this, since until then the other thread may still be
      // writing.
      S.Finish();
      EXPECT_EQ(Contents(Dest), Data.substr(0, static_cast<size_t>(Given)));
    }
    // The thread writes, or the caller when the thread has not come to the
    // oldest buffer: each buffer once.
    const int64_t Chunks = (Given + C.BufferSize - 1) / C.BufferSize;
    // The number of buffers is rounded up: 55 bytes in buffers of 16 make 4. The counters are read
    // without the lock because the stream, and its thread with it, is gone.
    EXPECT_LE(Dest.ForeignWrites + Dest.CallerWrites, Chunks);
    EXPECT_EQ(Dest.ForeignWrites + Dest.CallerWrites > 0, Given > 0);
  }
}

TEST(WriteBehindStreamTest, ASeekWaitsForEverythingGivenThenMovesTheDestination) {
  TWrittenElsewhere Dest;
  TAbWriteBehindStream S(Dest, 16, 2);
  const std::string Data = Pattern(40);
  // Two buffers of 16 cannot hold 40 bytes, and the last 8 fill only half of one. The seek has to
  // push out that part as well.
  S.Write(Data.data(), 40);
  EXPECT_EQ(S.Seek(10, soBeginning), 10);
  EXPECT_EQ(Contents(Dest), Data); // all of it, before the destination moved
  S.Write("XY", 2);
  EXPECT_EQ(S.Position(), 12);
  S.Finish();
  // XY replaces bytes 10 and 11; what was written after them stays.
  EXPECT_EQ(Contents(Dest), Data.substr(0, 10) + "XY" + Data.substr(12));
  char C;
  try {
    S.Read(&C, 1);
    FAIL();
  } catch (const EAbException &E) {
    EXPECT_EQ(E.Message(), "TAbWriteBehindStream.Read not supported");
  }
}

TEST(WriteBehindStreamTest, TheDestinationsFailureIsRaisedOnTheCallersThread) {
  // Buffers of 16, two of them; the destination takes Room bytes.
  struct TCase {
    int64_t Room;
    int64_t Given; // written in pieces of 5
    bool DecoderFails; // the caller's own failure comes after its last write
    bool WriteFailure; // what must be raised in the end: EWriteError, else the caller's failure
  } Cases[] = {
      {0, 100, false, true},   // nothing taken: a later write or Finish raises
      {20, 100, false, true},  // in the middle of a buffer
      {32, 100, false, true},  // at a buffer's end
      {99, 100, false, true},  // in the last bytes, known only at Finish
      {100, 100, false, false}, // exactly enough: no failure
      {30, 100, true, true},   // the file failed before the decoder did: the file's failure
      {99, 100, true, true},   // also in the buffer not yet handed over
      {100, 100, true, false}, // the file took everything: the decoder's failure
  };
  const std::string Data = Pattern(100);
  for (const TCase &C : Cases) {
    SCOPED_TRACE("room " + std::to_string(C.Room) + (C.DecoderFails ? ", decoder fails" : ""));
    TWrittenElsewhere Dest;
    Dest.Room = C.Room;
    TAbWriteBehindStream S(Dest, 16, 2);
    bool Raised = false;
    try {
      // Pieces of 5 cross the ends of the 16-byte buffers. The loop is inside the try because a
      // failure on the other thread can come out of any later write.
      for (int64_t At = 0; At < C.Given; At += 5) S.Write(Data.data() + At, 5);
      // FinishAfter completes the file first. It raises the file's failure if there is one and
      // otherwise the exception handed in, so Finish below is reached only when the decoder did
      // not fail.
      if (C.DecoderFails) S.FinishAfter(std::make_exception_ptr(EAbZipBadCRC()));
      S.Finish();
    } catch (const EWriteError &) {
      Raised = true;
      EXPECT_TRUE(C.WriteFailure);
    } catch (const EAbZipBadCRC &) {
      Raised = true;
      EXPECT_TRUE(C.DecoderFails && !C.WriteFailure);
    }
    EXPECT_EQ(Raised, C.WriteFailure || C.DecoderFails);
    // Finishing again tells the same.
    if (C.WriteFailure) {
      // The file's failure is kept and raised again by each Finish; the decoder's failure is not
      // kept.
      EXPECT_THROW(S.Finish(), EWriteError);
    } else {
      EXPECT_NO_THROW(S.Finish());
    }
    // The bytes that fitted are all there, also in the middle of a buffer: with room for 20, one
    // full buffer and 4 bytes of the next.
    EXPECT_EQ(Contents(Dest), Data.substr(0, static_cast<size_t>(std::min(C.Room, C.Given))));
  }
}

TEST(WriteBehindStreamTest, AbandonStopsWithoutRaisingAndLeavesAPrefix) {
  const std::string Data = Pattern(1000);
  for (const int64_t Room : {int64_t{-1}, int64_t{40}}) {
    SCOPED_TRACE(Room);
    TWrittenElsewhere Dest;
    Dest.Room = Room;
    {
      TAbWriteBehindStream S(Dest, 16, 3);
      try {
        // Three buffers of 16 are far less than 500 bytes, so the write waits for the destination
        // and can raise its failure itself.
        S.Write(Data.data(), 500);
      } catch (const EWriteError &) {
        EXPECT_EQ(Room, 40);
      }
      // A failure still waiting to be told is dropped here, which suits cleaning up after another
      // error.
      EXPECT_NO_THROW(S.Abandon());
      S.Abandon(); // twice is fine, and so is the destructor after it
    }
    const std::string Written = Contents(Dest);
    // How far the thread got depends on timing, so only a prefix is required and no fixed length.
    EXPECT_EQ(Written, Data.substr(0, Written.size()));
    EXPECT_LE(Written.size(), 500u);
    // Dropped without Finish: the destructor stops the thread as well.
    TWrittenElsewhere Other;
    { TAbWriteBehindStream S(Other, 16, 2); S.Write(Data.data(), 1000); }
    EXPECT_EQ(Contents(Other), Data.substr(0, static_cast<size_t>(Other.Size())));
  }
}

// ---------------------------------------------------------------- sliding window

std::string ReadAt(TabSlidingWindowStream &W, int64_t aPos, int64_t aCount) {
  W.Seek(aPos, soBeginning);
  std::string s(static_cast<size_t>(aCount), '?');
  // The string is cut to what was read, so a short read shows as a shorter string and not as
  // filler.
  s.resize(static_cast<size_t>(W.Read(s.data(), aCount)));
  return s;
}

TEST(SlidingWindowStreamTest, CreationPutsTheDestinationAtItsStart) {
  TMemoryStream Dest;
  Dest.WriteBuffer("xxxx", 4);
  TabSlidingWindowStream W(Dest);
  EXPECT_EQ(Dest.Position(), 0);
  EXPECT_EQ(W.Position(), 0);
  // The four bytes already in the destination do not count: size and position start from 0.
  EXPECT_EQ(W.Size(), 0);
}

TEST(SlidingWindowStreamTest, PositionsBeforeTheStartReadAsZeroBytes) {
  TMemoryStream Dest;
  TabSlidingWindowStream W(Dest);
  W.WriteBuffer("0123456789", 10);
  // Five positions before the start read as zeros, then the data follows. The start may be passed
  // by up to 32768 bytes.
  EXPECT_EQ(ReadAt(W, -5, 8), std::string(5, '\0') + "012");
  EXPECT_EQ(ReadAt(W, -32768, 1), std::string(1, '\0'));
  EXPECT_THROW(W.Seek(-32769, soBeginning), Exception);
}

TEST(SlidingWindowStreamTest, KeepsTheLast32KiBReadable) {
  const std::string Data = Pattern(50000);
  TMemoryStream Dest;
  TabSlidingWindowStream W(Dest);
  for (size_t p = 0; p < Data.size(); p += 3000) W.WriteBuffer(Data.data() + p, std::min<size_t>(3000, Data.size() - p));
  try {
    W.Seek(1000, soBeginning);
    FAIL();
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), "TabSlidingWindowStream.Seek: invalid new position");
  }
  EXPECT_EQ(ReadAt(W, 49000, 1), Data.substr(49000, 1));
  // The oldest byte still held: 50000 - 32768 - (50000 mod 8192).
  const int64_t Oldest = 50000 - 32768 - 50000 % 8192;
  // The oldest position is 16384: 50000 - 32768 = 17232, less 848. Whole chunks of 8192 leave the
  // window, so here two have gone and more than 32 KiB is still held.
  EXPECT_EQ(ReadAt(W, Oldest, 20000), Data.substr(Oldest, 20000));
  EXPECT_THROW(W.Seek(Oldest - 1, soBeginning), Exception);
  // A target past the end is refused, not clamped as in the subset stream.
  EXPECT_THROW(W.Seek(50001, soBeginning), Exception);
  EXPECT_EQ(W.Seek(-10, soEnd), 49990);
  EXPECT_EQ(W.Seek(5, soCurrent), 49995);
}

TEST(SlidingWindowStreamTest, WritingAfterASeekBackIsRefused) {
  TMemoryStream Dest;
  TabSlidingWindowStream W(Dest);
  W.WriteBuffer("abc", 3);
  W.Seek(1, soBeginning);
  try {
    W.Write("d", 1);
    FAIL();
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), "TabSlidingWindowStream.Write: Not at end of stream");
  }
  // Back at the end, writing is allowed again; the refused write has changed nothing that matters
  // for it.
  W.Seek(0, soEnd);
  EXPECT_EQ(W.Write("d", 1), 1);
}

TEST(SlidingWindowStreamTest, OneCallTakesAndReadsAtMost32KiB) {
  const std::string Data = Pattern(40000);
  TMemoryStream Dest;
  TabSlidingWindowStream W(Dest);
  // The return value tells that 7232 bytes were left over. WriteBuffer, used in the other tests,
  // goes on until everything is taken.
  EXPECT_EQ(W.Write(Data.data(), 40000), 32768);
  EXPECT_EQ(W.Size(), 32768);
  // Four full chunks moved the window four times: it now starts at 0.
  EXPECT_THROW(W.Seek(-1, soBeginning), Exception);
  // These 5000 bytes do not fill another chunk, so the window stays where it is and position 0 can
  // still be read.
  EXPECT_EQ(W.Write(Data.data() + 32768, 5000), 5000);
  W.Seek(0, soBeginning);
  std::string Buf(40000, '\0');
  ASSERT_EQ(W.Read(Buf.data(), 40000), 32768);
  EXPECT_EQ(Buf.substr(0, 32768), Data.substr(0, 32768));
  ASSERT_EQ(W.Read(Buf.data(), 40000), 5000);
  EXPECT_EQ(Buf.substr(0, 5000), Data.substr(32768, 5000));
  EXPECT_EQ(W.Read(Buf.data(), 1), 0);
}

TEST(SlidingWindowStreamTest, EveryChunkReachesTheDestinationOnceInOrder) {
  const std::string Data = Pattern(100001);
  TSpyStream Dest;
  {
    TabSlidingWindowStream W(Dest);
    for (size_t p = 0; p < Data.size(); p += 5000) W.WriteBuffer(Data.data() + p, std::min<size_t>(5000, Data.size() - p));
    // Before the flush only chunks that left the window were written.
    ASSERT_FALSE(Dest.Log.empty());
    EXPECT_EQ(Dest.Log.front(), "write 0 8192");
    // At least the last 32768 bytes are still held back: of 12 full chunks 8 have been written,
    // 65536 bytes.
    EXPECT_LT(Dest.Size(), 100001 - 32768 + 1);
    W.Flush();
  }
  std::vector<std::string> Expected;
  for (int64_t p = 0; p < 100001; p += 8192) Expected.push_back("write " + std::to_string(p) + " " + std::to_string(std::min<int64_t>(8192, 100001 - p)));
  // Thirteen writes in all, the last of 1697 bytes at 98304. The log is compared after the window
  // is destroyed, so its destructor must not write a chunk twice.
  EXPECT_EQ(Dest.Log, Expected);
  EXPECT_EQ(Contents(Dest), Data);
}

TEST(SlidingWindowStreamTest, DestinationFailuresHaveTheirMessages) {
  const std::string Data = Pattern(40000);
  struct TCase {
    bool ShortWrites, FailSeeks;
    const char *Message;
  } Cases[] = {{true, false, "TabSlidingWindowStream.bsWriteChunk: write failed"},
               {false, true, "TabSlidingWindowStream.bsWriteChunk: seek failed"}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Message);
    TSpyStream Dest;
    TabSlidingWindowStream W(Dest);
    // The failures are switched on only after creation, because creating the window already moves
    // the destination.
    Dest.ShortWrites = C.ShortWrites;
    Dest.FailSeeks = C.FailSeeks;
    // The first 32768 bytes only push out the zeros before the start, so the destination is not
    // written to yet.
    W.WriteBuffer(Data.data(), 32768);
    try {
      W.WriteBuffer(Data.data(), 8192); // the first chunk of data leaves the window
      FAIL();
    } catch (const Exception &E) {
      EXPECT_EQ(E.Message(), C.Message);
    }
  }
}

TEST(SlidingWindowStreamTest, InvalidOriginIsRefused) {
  TMemoryStream Dest;
  TabSlidingWindowStream W(Dest);
  try {
    W.Seek(0, static_cast<TSeekOrigin>(7));
    FAIL();
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), "TabSlidingWindowStream.Seek: invalid origin");
  }
}

// ---------------------------------------------------------------- bit bucket

TEST(BitBucketStreamTest, RingSizeIsTheKeptSizePlus1024) {
  struct TCase {
    // Three kept sizes are accepted: 4096 gives 5120, for example. Any other value tried here is
    // replaced by 32768, so 1000 and 16384 both give 33792.
    int32_t Asked, Ring;
  } Cases[] = {{4096, 5120}, {8192, 9216}, {32768, 33792}, {1000, 33792}, {16384, 33792}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Asked);
    EXPECT_EQ(TAbBitBucketStream(C.Asked).BufSize(), C.Ring);
  }
}

TEST(BitBucketStreamTest, KeepsTheMostRecentBytesForShortSeeksBack) {
  const std::string Data = Pattern(100000);
  TAbBitBucketStream B;
  for (size_t p = 0; p < Data.size(); p += 4999) B.WriteBuffer(Data.data() + p, std::min<size_t>(4999, Data.size() - p));
  EXPECT_EQ(B.Size(), 100000);
  EXPECT_EQ(B.Position(), 100000);
  // The furthest seek back is one byte less than the ring of 33792; the line that seeks back by
  // the full size is refused.
  EXPECT_EQ(B.Seek(100000 - 33791, soBeginning), 100000 - 33791);
  std::string Buf(33791, '\0');
  B.ReadBuffer(Buf.data(), 33791);
  EXPECT_EQ(Buf, Data.substr(100000 - 33791));
  EXPECT_THROW(B.Seek(100000 - 33792, soBeginning), EAbBBSSeekOutsideBuffer);
  EXPECT_THROW(B.Seek(1, soEnd), EAbBBSSeekOutsideBuffer);
  EXPECT_EQ(B.Seek(0, soEnd), 100000);
  EXPECT_EQ(B.Seek(-10, soCurrent), 99990);
}

TEST(BitBucketStreamTest, OneWriteLargerThanTheRingKeepsItsTail) {
  const std::string Data = Pattern(70000, 9);
  TAbBitBucketStream B(4096);
  EXPECT_EQ(B.Write(Data.data(), 70000), 70000);
  // The ring has 5120 bytes, so 5119 of the 70000 can be read again. The write still reports all
  // of them as taken.
  B.Seek(-5119, soEnd);
  std::string Buf(5119, '\0');
  B.ReadBuffer(Buf.data(), 5119);
  EXPECT_EQ(Buf, Data.substr(70000 - 5119));
}

TEST(BitBucketStreamTest, ReadingMoreThanIsHeldRaisesWithTheCount) {
  TAbBitBucketStream B;
  B.Write("abcdef", 6);
  B.Seek(2, soBeginning);
  try {
    char Buf[8];
    // From position 2 only four bytes are held. Asking for five raises an error and does not give
    // a short count.
    B.Read(Buf, 5);
    FAIL();
  } catch (const EAbBBSReadTooManyBytes &E) {
    EXPECT_EQ(E.ErrorCode, 40);
    EXPECT_EQ(E.Message(), "BBS: request to read too many bytes [5]");
  }
  char Buf[4];
  // The refused read has not moved the position, so the same four bytes can still be read.
  EXPECT_EQ(B.Read(Buf, 4), 4);
  EXPECT_EQ(std::string(Buf, 4), "cdef");
}

TEST(BitBucketStreamTest, InvalidTargetsAndOrigins) {
  TAbBitBucketStream B;
  B.Write("abc", 3);
  EXPECT_THROW(B.Seek(0, static_cast<TSeekOrigin>(5)), EAbBBSInvalidOrigin);
  EXPECT_THROW(B.Seek(-1, soBeginning), EAbBBSSeekOutsideBuffer);
  // The refused seeks leave the stream usable, and the start is still in the ring.
  EXPECT_EQ(B.Seek(0, soBeginning), 0);
}

} // namespace
} // namespace ovk
