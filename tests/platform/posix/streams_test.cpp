// Streams: memory and file streams, the complete-transfer operations and their
// errors, CopyFrom, positioned reads and the buffered reader over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tests/support/temp_dir.h"

namespace ovk {
namespace {

using test::TTempDir;

// Reads from the current position to the end and leaves the position there. The position must lie
// between 0 and the size: past the end, the difference would be negative and its cast to size_t
// would ask for a huge string. With nothing left, the result is empty and the stream is not
// touched.
std::string ReadAll(TStream &S) {
  std::string R(static_cast<size_t>(S.Size() - S.Position()), '\0');
  if (!R.empty()) S.ReadBuffer(R.data(), static_cast<int64_t>(R.size()));
  return R;
}

TEST(MemoryStream, WriteSeekReadAndSize) {
  TMemoryStream M;
  M.WriteBuffer("hello world", 11);
  EXPECT_EQ(M.Size(), 11);
  EXPECT_EQ(M.Position(), 11);
  // Eleven bytes less five gives position 6, the "w", so the read of 16 below finds only five
  // bytes. The zeroed buffer supplies the terminator that the string comparison needs.
  EXPECT_EQ(M.Seek(-5, soEnd), 6);
  char Buf[16] = {};
  EXPECT_EQ(M.Read(Buf, 16), 5); // short read at the end, no error
  EXPECT_STREQ(Buf, "world");
  EXPECT_EQ(M.Read(Buf, 1), 0);
  M.SetPosition(6);
  // Writing six bytes at position 6 of 11 replaces the five of "world" and adds one, which makes
  // the size 12.
  M.WriteBuffer("there!", 6); // overwrite and extend
  M.SetPosition(0);
  EXPECT_EQ(ReadAll(M), "hello there!");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(M.Memory()), 12), "hello there!");
}

TEST(MemoryStream, SetSizeZeroFillsGrowthAndClampsPosition) {
  TMemoryStream M;
  M.WriteBuffer("abcdef", 6);
  // The position was 6 after the write, so cutting the size to 3 has to pull it back to 3 as well.
  M.SetSize(3);
  EXPECT_EQ(M.Size(), 3);
  EXPECT_EQ(M.Position(), 3);
  M.SetSize(6); // the bytes past the old size must not come back
  M.SetPosition(0);
  // The explicit length of 6 matters: a string built from the literal alone would stop at the
  // first zero and hold just "abc".
  EXPECT_EQ(ReadAll(M), std::string("abc\0\0\0", 6));
  M.Clear();
  EXPECT_EQ(M.Size(), 0);
  EXPECT_EQ(M.Position(), 0);
}

TEST(MemoryStream, PositionOutsideTheDataReadsNothing) {
  TMemoryStream M;
  M.WriteBuffer("abcdef", 6);
  char Buf[8] = {};
  // Two positions before the start, the one exactly at the end, and one well past it. SetPosition
  // accepts them all; it is the read that returns 0, without raising.
  for (int64_t Pos : {-3, -1, 6, 100}) {
    SCOPED_TRACE(Pos);
    M.SetPosition(Pos);
    EXPECT_EQ(M.Read(Buf, 4), 0);
  }
  M.SetPosition(-1);
  // Before the start a write stores nothing and returns 0, unlike a write past the end, which
  // succeeds.
  EXPECT_EQ(M.Write("x", 1), 0);
  // Writing past the end fills the gap with zeros.
  M.SetPosition(8);
  // The data ends at 6 and the byte goes to 8, so offsets 6 and 7 become zeros and the size
  // becomes 9.
  M.WriteBuffer("z", 1);
  M.SetPosition(0);
  EXPECT_EQ(ReadAll(M), std::string("abcdef\0\0z", 9));
}

// Room for writing in place is offered only at the end of a plain memory
// stream; committing bytes written there is a write without the copy, and
// committing anything else is an ordinary write.
TEST(MemoryStream, WriteRoomAtTheEndAndCommitWrite) {
  TMemoryStream S;
  S.WriteBuffer("abc", 3);
  // Starts at a value no call should leave behind, so the checks on Room show that WriteRoom set
  // it.
  int64_t Room = -1;
  uint8_t *P = S.WriteRoom(100, Room);
  ASSERT_NE(P, nullptr);
  EXPECT_GE(Room, 100);
  EXPECT_EQ(S.Size(), 3);
  std::memcpy(P, "defgh", 5);
  // Five bytes were put in the room but two are committed: the size goes from 3 to 5, "de" joins
  // the data, and "fgh" stays outside it. The pointer must be the one WriteRoom gave for the
  // commit to count as written in place.
  S.CommitWrite(P, 2);
  EXPECT_EQ(S.Size(), 5);
  EXPECT_EQ(S.Position(), 5);
  S.CommitWrite(reinterpret_cast<const uint8_t *>("XY"), 2); // not the room: copied
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(S.Memory()), 7), "abcdeXY");

  S.SetPosition(1);
  EXPECT_EQ(S.WriteRoom(10, Room), nullptr); // inside the data
  EXPECT_EQ(Room, 0);
  // Adds nothing to its base and is still refused. The offer depends on the exact type, since
  // bytes written in place would bypass a Write that a subclass overrides.
  struct TSub : TMemoryStream {};
  TSub Sub;
  EXPECT_EQ(Sub.WriteRoom(10, Room), nullptr); // a subclass may override Write
  TReadOnlyMemoryStream R("x", 1);
  EXPECT_EQ(R.WriteRoom(10, Room), nullptr);
}

TEST(ReadOnlyMemoryStream, ReadsTheCallersBytesAndRefusesWrites) {
  const char Data[] = "0123456789";
  // The length of 10 leaves out the literal's terminating zero, so four bytes back from the end is
  // "6".
  TReadOnlyMemoryStream S(Data, 10);
  S.Seek(-4, soEnd);
  EXPECT_EQ(ReadAll(S), "6789");
  S.SetPosition(-2);
  char C;
  EXPECT_EQ(S.Read(&C, 1), 0);
  EXPECT_EQ(S.Write("x", 1), 0);
  // The same refusal seen through both calls: Write reports it as a count of 0, and WriteBuffer
  // turns any count short of the request into an exception.
  EXPECT_THROW(S.WriteBuffer("x", 1), EWriteError);
}

TEST(StreamBuffer, ShortTransfersRaiseWithTheirMessages) {
  TMemoryStream M;
  M.WriteBuffer("abc", 3);
  M.SetPosition(1);
  char Buf[4];
  try {
    // From position 1 of three bytes two are left, so a request for three comes up short.
    M.ReadBuffer(Buf, 3);
    FAIL() << "no EReadError";
  } catch (const EReadError &E) {
    EXPECT_STREQ(E.what(), "Stream read error");
  }
  M.SetPosition(0);
  // A request for no bytes is complete by definition and must not raise.
  EXPECT_NO_THROW(M.ReadBuffer(Buf, 0));
  EXPECT_NO_THROW(M.ReadBuffer(Buf, 3));

  const char Data[] = "x";
  TReadOnlyMemoryStream R(Data, 1);
  try {
    R.WriteBuffer("abc", 3);
    FAIL() << "no EWriteError";
  } catch (const EWriteError &E) {
    EXPECT_STREQ(E.what(), "Stream write error");
  }
}

TEST(StreamCopyFrom, CountZeroCopiesTheWholeSourceFromItsStart) {
  TMemoryStream Src;
  Src.WriteBuffer("0123456789", 10);
  Src.SetPosition(7); // ignored for Count 0
  TMemoryStream Dst;
  Dst.WriteBuffer(">", 1);
  // The copy lands at the destination's own position, after the ">" already there, and returns the
  // source's size rather than the count passed in.
  EXPECT_EQ(Dst.CopyFrom(Src, 0), 10);
  Dst.SetPosition(0);
  EXPECT_EQ(ReadAll(Dst), ">0123456789");
  EXPECT_EQ(Src.Position(), 10);
}

TEST(StreamCopyFrom, CountCopiesFromTheCurrentPositionAndFailsWhenShort) {
  // Larger than the internal buffer, to cross its edge.
  std::string Big(200000, '\0');
  // I * 7 alone repeats every 256 bytes, so a chunk copied from the wrong multiple of 256 could go
  // unnoticed. The slowly growing I / 251 makes neighbouring stretches differ.
  for (size_t I = 0; I < Big.size(); ++I) Big[I] = static_cast<char>(I * 7 + I / 251);
  TMemoryStream Src;
  Src.WriteBuffer(Big.data(), static_cast<int64_t>(Big.size()));
  Src.SetPosition(3);
  TMemoryStream Dst;
  EXPECT_EQ(Dst.CopyFrom(Src, 150000), 150000);
  Dst.SetPosition(0);
  EXPECT_EQ(ReadAll(Dst), Big.substr(3, 150000));

  Src.SetPosition(Src.Size() - 10);
  // Ten bytes are left and eleven are asked for: an explicit count is a demand, so a short source
  // raises instead of returning 10.
  EXPECT_THROW(Dst.CopyFrom(Src, 11), EReadError);
}

TEST(StreamCopyFrom, EmptySourceWithCountZeroCopiesNothing) {
  TMemoryStream Src, Dst;
  // Count 0 means the source's whole size, here 0, so this is a complete copy and not a read
  // error.
  EXPECT_EQ(Dst.CopyFrom(Src, 0), 0);
  EXPECT_EQ(Dst.Size(), 0);
}

TEST(FileStream, CreateWriteReopenRead) {
  TTempDir T;
  std::string Name = T.PathOf("data.bin");
  {
    TFileStream F(Name, fmCreate);
    EXPECT_EQ(F.FileName(), Name);
    F.WriteBuffer("first", 5);
    EXPECT_EQ(F.Size(), 5);
  }
  EXPECT_EQ(test::ReadNativeFile(T.NativeOf("data.bin")), "first");
  {
    TFileStream F(Name, fmOpenReadWrite | fmShareDenyWrite);
    // Opening this way keeps the content, so the seek is what puts "+more" after "first" instead
    // of over it.
    F.Seek(0, soEnd);
    F.WriteBuffer("+more", 5);
    F.SetPosition(0);
    EXPECT_EQ(ReadAll(F), "first+more");
    F.SetSize(3);
    // Reading to the end left the position at 10; as with memory streams, shrinking to 3 brings it
    // back to the new end.
    EXPECT_EQ(F.Position(), 3);
  }
  {
    TFileStream F(Name, fmCreate); // truncates
    EXPECT_EQ(F.Size(), 0);
  }
}

TEST(FileStream, OpenAndCreateErrorsNameTheFileAndTheReason) {
  TTempDir T;
  test::WriteNativeFile(T.NativeOf("present"), "x");
  ::mkdir(T.NativeOf("folder").c_str(), 0755);
  struct TCase {
    const char *Name;
    uint16_t Mode;
    // Chooses both the exception type and the first words of the message, so the two are checked
    // to agree. "folder" fails for the same reason either way, yet as an open error with
    // fmOpenRead and a create error with fmCreate.
    bool Create; // EFCreateError rather than EFOpenError
    const char *Reason;
  } Cases[] = {
      {"missing", fmOpenRead, false, "No such file or directory"},
      {"missing", fmOpenReadWrite | fmShareExclusive, false, "No such file or directory"},
      {"folder", fmOpenRead, false, "Is a directory"},
      {"folder", fmOpenWrite, false, "Is a directory"},
      {"present\\inside", fmOpenRead, false, "Not a directory"},
      {"nofolder\\new", fmCreate, true, "No such file or directory"},
      {"folder", fmCreate, true, "Is a directory"},
  };
  for (const TCase &C : Cases) {
    std::string Name = T.PathOf(C.Name);
    SCOPED_TRACE(Name);
    std::string Expected =
        std::string(C.Create ? "Cannot create file \"" : "Cannot open file \"") + Name + "\". " + C.Reason;
    try {
      TFileStream F(Name, C.Mode);
      ADD_FAILURE() << "opened";
    } catch (const EFCreateError &E) {
      EXPECT_TRUE(C.Create);
      EXPECT_EQ(E.what(), Expected);
    } catch (const EFOpenError &E) {
      EXPECT_FALSE(C.Create);
      EXPECT_EQ(E.what(), Expected);
    }
  }
}

TEST(FileStream, ReadOnlyFileRefusesWritesAndStopsAtItsEnd) {
  TTempDir T;
  test::WriteNativeFile(T.NativeOf("ro"), "abc");
  TFileStream F(T.PathOf("ro"), fmOpenRead);
  EXPECT_EQ(F.Write("x", 1), 0);
  EXPECT_THROW(F.WriteBuffer("x", 1), EWriteError);
  char Buf[8];
  // Three of the eight bytes asked for exist. This also leaves the file at its end, where the next
  // line's request for a single byte must raise.
  EXPECT_EQ(F.Read(Buf, 8), 3);
  EXPECT_THROW(F.ReadBuffer(Buf, 1), EReadError);
}

TEST(MemoryStream, SaveToFileAndLoadFromFile) {
  TTempDir T;
  TMemoryStream M;
  M.WriteBuffer("round trip", 10);
  // The position is at 10, the end, when saving; the whole text coming back shows that the save
  // does not start from the position.
  M.SaveToFile(T.PathOf("m.bin"));
  TMemoryStream L;
  L.LoadFromFile(T.PathOf("m.bin"));
  EXPECT_EQ(L.Position(), 0);
  EXPECT_EQ(ReadAll(L), "round trip");
  EXPECT_THROW(L.LoadFromFile(T.PathOf("none")), EFOpenError);
}

// ---- positioned reads and the buffered reader ----

std::string Pattern(size_t aSize) {
  std::string R(aSize, '\0');
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  uint32_t X = 12345;
  for (char &C : R) {
    // The multiplication is meant to overflow; on an unsigned 32-bit value it wraps, which is well
    // defined.
    X = X * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very few
    // steps.
    C = static_cast<char>(X >> 16);
  }
  return R;
}

// A memory source that counts the positioned reads asked of it.
class TCountingSource : public TReadOnlyMemoryStream {
public:
  using TReadOnlyMemoryStream::TReadOnlyMemoryStream;
  int64_t ReadAt(int64_t Offset, void *Buffer, int64_t Count) override {
    ++Reads;
    // Adds up what was requested, not what came back, so the sum shows how large a block the
    // reader chose even where the source is shorter.
    Asked += Count;
    return TReadOnlyMemoryStream::ReadAt(Offset, Buffer, Count);
  }
  int Reads = 0;
  int64_t Asked = 0; // bytes asked for
};

TEST(StreamReadAt, FilesAndMemoryReadWithoutMovingThePosition) {
  const std::string Data = Pattern(5000);
  TTempDir T;
  test::WriteNativeFile(T.NativeOf("data.bin"), Data);
  TFileStream F(T.PathOf("data.bin"), fmOpenRead);
  TMemoryStream M;
  M.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  TReadOnlyMemoryStream R(Data.data(), static_cast<int64_t>(Data.size()));
  // The casts give the list a single element type; three different pointer types would not deduce
  // one.
  for (TStream *S : {static_cast<TStream *>(&F), static_cast<TStream *>(&M), static_cast<TStream *>(&R)}) {
    S->SetPosition(17);
    char Buf[100];
    EXPECT_EQ(S->ReadAt(4990, Buf, 100), 10); // short at the end
    EXPECT_EQ(std::string(Buf, 10), Data.substr(4990));
    EXPECT_EQ(S->ReadAt(5000, Buf, 1), 0);
    EXPECT_EQ(S->ReadAt(-1, Buf, 1), 0);
#ifdef _WIN32
    // Skips just the position check below; the bytes and counts above are still checked for the
    // file.
    if (S == &F) continue; // a Windows file's pointer follows the read
#endif
    EXPECT_EQ(S->Position(), 17);
  }
}

TEST(BufferedReadStream, ReadsWhatTheFileHoldsAtEveryPositionAndLength) {
  constexpr int64_t Block = 4096;
  const std::string Data = Pattern(3 * Block + 100);
  TTempDir T;
  test::WriteNativeFile(T.NativeOf("data.bin"), Data);
  TFileStream F(T.PathOf("data.bin"), fmOpenRead);
  TBufferedReadStream B(F, Block);
  struct TCase {
    int64_t Offset, Count;
  } Cases[] = {
      {0, 30},                // inside the first block
      {10, 5},                // again inside it
      {Block - 3, 10},        // across a block edge
      {5, 2 * Block},         // larger than a block
      {Block + 1, Block - 1}, // just under a block, from the middle of one
      {3 * Block + 90, 50},   // short at the end
      {3 * Block + 100, 1},   // at the end
      {9 * Block, 10},        // past the end
      {2 * Block, 0},         // nothing
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(std::to_string(C.Offset) + "+" + std::to_string(C.Count));
    // The size is 3 * 4096 + 100 = 12388. Offset 12378 with count 50 leaves 10, and offset 36864
    // gives a negative remainder that is raised to 0.
    const int64_t Expected = std::clamp<int64_t>(static_cast<int64_t>(Data.size()) - C.Offset, 0, C.Count);
    EXPECT_EQ(B.Seek(C.Offset, soBeginning), C.Offset);
    std::string Got(static_cast<size_t>(C.Count), '\0');
    EXPECT_EQ(B.Read(Got.data(), C.Count), Expected);
    EXPECT_EQ(Got.substr(0, static_cast<size_t>(Expected)),
              Data.substr(static_cast<size_t>(std::min<int64_t>(C.Offset, static_cast<int64_t>(Data.size()))),
                          static_cast<size_t>(Expected)));
    EXPECT_EQ(B.Position(), C.Offset + Expected);
  }
  EXPECT_EQ(B.Seek(-4, soEnd), static_cast<int64_t>(Data.size()) - 4);
  // A seek before the start is accepted and reported as it is; the read that follows returns 0, as
  // on the other streams.
  EXPECT_EQ(B.Seek(-10, soBeginning), -10);
  char C;
  EXPECT_EQ(B.Read(&C, 1), 0);
#ifndef _WIN32
  EXPECT_EQ(F.Position(), 0); // the file's own position never moved
#endif
  EXPECT_THROW(B.Write("x", 1), EStreamError);
}

TEST(BufferedReadStream, SmallReadsNearEachOtherCostOneSourceReadPerBlock) {
  const std::string Data = Pattern(10000);
  TCountingSource S(Data.data(), static_cast<int64_t>(Data.size()));
  TBufferedReadStream B(S, 1024);
  // Headers and small items one after another, with seeks inside the block.
  std::string Got;
  // Twenty reads, the last covering 950 to 980, so they all fit in the first block of 1024.
  for (int64_t At = 0; At < 1000; At += 50) {
    B.SetPosition(At);
    char Buf[30];
    B.ReadBuffer(Buf, 30);
    Got.append(Buf, 30);
    EXPECT_EQ(std::string(Buf, 30), Data.substr(static_cast<size_t>(At), 30));
  }
  EXPECT_EQ(S.Reads, 1);
  B.SetPosition(1020); // across the edge: the next block
  char Buf[10];
  B.ReadBuffer(Buf, 10);
  EXPECT_EQ(std::string(Buf, 10), Data.substr(1020, 10));
  EXPECT_EQ(S.Reads, 2);
  std::vector<char> Large(4000); // a block or more goes straight through
  B.SetPosition(3000);
  B.ReadBuffer(Large.data(), 4000);
  EXPECT_EQ(std::string(Large.data(), 4000), Data.substr(3000, 4000));
  EXPECT_EQ(S.Reads, 3);
  // Offset 1025 lies in the block fetched for the read at 1020. Once that is dropped the byte must
  // come from the source again, hence the fourth read.
  B.Invalidate();
  B.SetPosition(1025);
  B.ReadBuffer(Buf, 1);
  EXPECT_EQ(S.Reads, 4);
}

TEST(BufferedReadStream, BlocksStopAtTheReadEnd) {
  const std::string Data = Pattern(10000);
  TCountingSource S(Data.data(), static_cast<int64_t>(Data.size()));
  TBufferedReadStream B(S, 1024);
  B.SetReadEnd(300);
  // ReadBuffer raises when short, so a block cut at the read end must never cost the caller bytes
  // that the source has.
  const auto ReadAt = [&](int64_t At, int64_t Count) {
    std::string Got(static_cast<size_t>(Count), '\0');
    B.SetPosition(At);
    B.ReadBuffer(Got.data(), Count);
    EXPECT_EQ(Got, Data.substr(static_cast<size_t>(At), static_cast<size_t>(Count)));
  };
  ReadAt(100, 30); // the block holds 100 to 300
  ReadAt(200, 100);
  EXPECT_EQ(S.Reads, 1);
  // 300 - 100 = 200 bytes instead of a full block of 1024; the read of 200 to 300 is then served
  // from what is held.
  EXPECT_EQ(S.Asked, 200);
  B.SetReadEnd(2000);
  ReadAt(1900, 300); // reaching past the end: what is asked for
  // 1900 + 300 passes the end at 2000, so exactly 300 bytes are requested, on top of the earlier
  // 200.
  EXPECT_EQ(S.Asked, 500);
  ReadAt(2500, 10); // from the end on: whole blocks
  EXPECT_EQ(S.Asked, 500 + 1024);
  B.SetReadEnd(INT64_MAX);
  ReadAt(5000, 10);
  // The four requests are 200, 300, 1024 and 1024 bytes. Offset 5000 is outside the block fetched
  // at 2500, so it needs one of its own.
  EXPECT_EQ(S.Reads, 4);
  EXPECT_EQ(S.Asked, 500 + 2048);
}

TEST(BufferedReadStream, ReadersOnSeveralThreadsShareOneFile) {
  const std::string Data = Pattern(1 << 20);
  TTempDir T;
  test::WriteNativeFile(T.NativeOf("data.bin"), Data);
  TFileStream F(T.PathOf("data.bin"), fmOpenRead);
  // Sized before the threads start and not resized after, so each thread can append to its own
  // element without a lock.
  std::vector<std::string> Got(4);
  std::vector<std::thread> Threads;
  for (size_t I = 0; I < Got.size(); ++I)
    Threads.emplace_back([&, I] {
      // The position and the block belong to this reader, one per thread; only the file underneath
      // is shared.
      TBufferedReadStream B(F, 8192);
      // Each thread walks the file from its own start, in pieces of its own size.
      const size_t Start = I * 1000, Piece = 100 + 37 * I;
      B.SetPosition(static_cast<int64_t>(Start));
      std::vector<char> Buf(Piece);
      for (int64_t N; (N = B.Read(Buf.data(), static_cast<int64_t>(Piece))) > 0;)
        Got[I].append(Buf.data(), static_cast<size_t>(N));
    });
  // The join has to come before the comparison, and before the file and the results the threads
  // refer to are destroyed.
  for (std::thread &Th : Threads) Th.join();
  // Comparing inside EXPECT_TRUE keeps about a megabyte of binary data out of the failure message.
  for (size_t I = 0; I < Got.size(); ++I) EXPECT_TRUE(Got[I] == Data.substr(I * 1000)) << "thread " << I;
}

} // namespace
} // namespace ovk
