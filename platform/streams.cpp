/*
 * Implements the shared stream helpers, two in-memory streams and a buffered reader over another
 * stream. The base class builds its whole-transfer and copy routines on the virtual Read, Write
 * and Seek, so a subclass mainly supplies those primitives. The memory streams copy straight from
 * their block, and can also lend out pointers into it. TBufferedReadStream keeps its own position
 * and takes its data from the source's ReadAt, so the source's behaviour there decides whether it
 * can be shared.
 */
#include "platform/streams.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "platform/exceptions.h"

namespace ovk {

// Needs a seekable stream and moves the position for a moment, so no other thread may use the
// stream meanwhile.
int64_t TStream::Size() {
  int64_t Pos = Seek(0, soCurrent);
  int64_t Result = Seek(0, soEnd);
  Seek(Pos, soBeginning);
  return Result;
}

int64_t TStream::ReadAt(int64_t Offset, void *Buffer, int64_t Count) {
  if (Count <= 0 || Offset < 0 || Seek(Offset, soBeginning) != Offset) return 0;
  return Read(Buffer, Count);
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream does not support SetSize"); }

// Loops because Read may deliver less than asked. When the data runs out early, the bytes already
// read stay in Buffer and the position stays moved.
void TStream::ReadBuffer(void *Buffer, int64_t Count) {
  auto *P = static_cast<uint8_t *>(Buffer);
  while (Count > 0) {
    int64_t N = Read(P, Count);
    if (N <= 0) throw EReadError();
    P += N;
    Count -= N;
  }
}

void TStream::WriteBuffer(const void *Buffer, int64_t Count) {
  const auto *P = static_cast<const uint8_t *>(Buffer);
  while (Count > 0) {
    int64_t N = Write(P, Count);
    if (N <= 0) throw EWriteError();
    P += N;
    Count -= N;
  }
}

uint8_t *TStream::WriteRoom(int64_t, int64_t &Room) {
  Room = 0;
  return nullptr;
}

const uint8_t *TStream::ReadRoom(int64_t &Available) {
  Available = 0;
  return nullptr;
}

// The whole-source form rewinds Source first, and an empty Source then copies nothing and returns
// 0. The target is written at its current position in both forms. A copy of 150000 bytes goes in
// pieces of 65536, 65536 and 18928.
int64_t TStream::CopyFrom(TStream &Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  constexpr int64_t BufSize = 64 * 1024;
  std::vector<uint8_t> Buf(static_cast<size_t>(std::min(Count, BufSize)));
  int64_t Result = Count;
  while (Count > 0) {
    int64_t N = std::min(Count, BufSize);
    Source.ReadBuffer(Buf.data(), N);
    WriteBuffer(Buf.data(), N);
    Count -= N;
  }
  return Result;
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void *Buffer, int64_t Count) {
  // A position before the start (Seek allows it) reads nothing, like one past the end.
  if (Count <= 0 || FPosition < 0 || FPosition >= static_cast<int64_t>(FSize)) return 0;
  int64_t N = std::min<int64_t>(Count, static_cast<int64_t>(FSize) - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(N));
  FPosition += N;
  return N;
}

int64_t TMemoryStream::ReadAt(int64_t Offset, void *Buffer, int64_t Count) {
  if (Count <= 0 || Offset < 0 || Offset >= static_cast<int64_t>(FSize)) return 0;
  const int64_t N = std::min<int64_t>(Count, static_cast<int64_t>(FSize) - Offset);
  std::memcpy(Buffer, FData.data() + Offset, static_cast<size_t>(N));
  return N;
}

int64_t TMemoryStream::Write(const void *Buffer, int64_t Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  int64_t End = FPosition + Count;
  if (End > static_cast<int64_t>(FData.size())) {
    // Growing by at least half keeps many small writes from reallocating each time: with 1000
    // bytes allocated, a write ending at 1001 makes 1500. FData.size() is the allocated room,
    // while FSize marks where the contents end.
    size_t Cap = std::max<size_t>(static_cast<size_t>(End), FData.size() + FData.size() / 2);
    FData.resize(Cap);
  }
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = End;
  if (End > static_cast<int64_t>(FSize)) FSize = static_cast<size_t>(End);
  return Count;
}

uint8_t *TMemoryStream::WriteRoom(int64_t MinCount, int64_t &Room) {
  Room = 0;
  if (typeid(*this) != typeid(TMemoryStream) || MinCount < 0 || FPosition != static_cast<int64_t>(FSize))
    return nullptr;
  // With size and room both 1000, a MinCount of 100 needs 1100, the block grows to 1500 and Room
  // becomes 500. FSize stays at 1000 until CommitWrite, so abandoned bytes never become contents.
  const size_t Need = FSize + static_cast<size_t>(MinCount);
  if (Need > FData.size()) FData.resize(std::max(Need, FData.size() + FData.size() / 2));
  Room = static_cast<int64_t>(FData.size() - FSize);
  return FData.data() + FSize;
}

void TMemoryStream::CommitWrite(const uint8_t *Data, int64_t Count) {
  // Data is taken in place only if it points exactly at the current position and fits in the
  // block. Anything else is copied by WriteBuffer.
  if (Count > 0 && FPosition >= 0 && FPosition <= static_cast<int64_t>(FData.size()) &&
      Data == FData.data() + FPosition && Count <= static_cast<int64_t>(FData.size()) - FPosition) {
    FPosition += Count;
    if (FPosition > static_cast<int64_t>(FSize)) FSize = static_cast<size_t>(FPosition);
    return;
  }
  WriteBuffer(Data, Count);
}

const uint8_t *TMemoryStream::ReadRoom(int64_t &Available) {
  Available = 0;
  if (typeid(*this) != typeid(TMemoryStream) || FPosition < 0 || FPosition > static_cast<int64_t>(FSize))
    return nullptr;
  Available = static_cast<int64_t>(FSize) - FPosition;
  return FData.data() + FPosition;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
  case soBeginning: FPosition = Offset; break;
  case soCurrent: FPosition += Offset; break;
  case soEnd: FPosition = static_cast<int64_t>(FSize) + Offset; break;
  }
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  if (NewSize > static_cast<int64_t>(FData.size())) FData.resize(static_cast<size_t>(NewSize));
  // Shrinking leaves old bytes in the block, so growing again must clear them: going from 100 to
  // 40 and back to 100 gives zeros in bytes 40 to 99.
  if (NewSize > static_cast<int64_t>(FSize))
    std::memset(FData.data() + FSize, 0, static_cast<size_t>(NewSize) - FSize);
  FSize = static_cast<size_t>(NewSize);
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream &Source) {
  Source.SetPosition(0);
  int64_t N = Source.Size();
  // The block must have its full size before ReadBuffer fills it directly. If that read raises,
  // the new size remains.
  SetSize(N);
  if (N > 0) Source.ReadBuffer(FData.data(), N);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string &FileName) {
  TFileStream F(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(F);
}

void TMemoryStream::SaveToFile(const std::string &FileName) {
  TFileStream F(FileName, fmCreate);
  if (FSize > 0) F.WriteBuffer(FData.data(), static_cast<int64_t>(FSize));
}

// ---- TReadOnlyMemoryStream ----

int64_t TReadOnlyMemoryStream::Read(void *Buffer, int64_t Count) {
  if (Count <= 0 || FPosition >= FSize || FPosition < 0) return 0;
  int64_t N = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, FData + FPosition, static_cast<size_t>(N));
  FPosition += N;
  return N;
}

int64_t TReadOnlyMemoryStream::ReadAt(int64_t Offset, void *Buffer, int64_t Count) {
  if (Count <= 0 || Offset < 0 || Offset >= FSize) return 0;
  const int64_t N = std::min(Count, FSize - Offset);
  std::memcpy(Buffer, FData + Offset, static_cast<size_t>(N));
  return N;
}

const uint8_t *TReadOnlyMemoryStream::ReadRoom(int64_t &Available) {
  Available = 0;
  if (typeid(*this) != typeid(TReadOnlyMemoryStream) || FPosition < 0 || FPosition > FSize) return nullptr;
  Available = FSize - FPosition;
  return FData + FPosition;
}

// Reports nothing written, which WriteBuffer turns into EWriteError.
int64_t TReadOnlyMemoryStream::Write(const void *, int64_t) { return 0; }

int64_t TReadOnlyMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
  case soBeginning: FPosition = Offset; break;
  case soCurrent: FPosition += Offset; break;
  case soEnd: FPosition = FSize + Offset; break;
  }
  return FPosition;
}

// ---- TBufferedReadStream ----

TBufferedReadStream::TBufferedReadStream(TStream &aSource, int64_t aBlockSize)
    : FSource(aSource), FBlockSize(std::max<int64_t>(aBlockSize, 512)) {}

int64_t TBufferedReadStream::Read(void *Buffer, int64_t Count) {
  const int64_t N = ReadAt(FPosition, Buffer, Count);
  FPosition += N;
  return N;
}

// Serves what the block holds, then refills it or reads directly, until Count is met or the source
// ends. With 512-byte blocks and bytes 0 to 511 held, reading 1000 bytes at 500 copies 12 from the
// block and asks the source for 988 at 512. FPosition is untouched, but the block is replaced, so
// threads need a reader each.
int64_t TBufferedReadStream::ReadAt(int64_t Offset, void *Buffer, int64_t Count) {
  if (Count <= 0 || Offset < 0) return 0;
  auto *Out = static_cast<uint8_t *>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    const int64_t At = Offset + Done;
    if (At >= FBufferStart && At < FBufferStart + FBufferLength) {
      const int64_t N = std::min(Count - Done, FBufferStart + FBufferLength - At);
      std::memcpy(Out + Done, FBuffer.get() + (At - FBufferStart), static_cast<size_t>(N));
      Done += N;
      continue;
    }
    if (Count - Done >= FBlockSize) {
      // As large as the buffer or larger: straight into the caller's memory.
      const int64_t N = FSource.ReadAt(At, Out + Done, Count - Done);
      if (N > 0) Done += N;
      break; // a positioned read delivers all it can at once
    }
    if (!FBuffer) FBuffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(FBlockSize));
    int64_t Fill = FBlockSize;
    // The remaining request is smaller than a block here, so the outer minimum never cuts it
    // short. With FReadEnd 300 bytes ahead, a request for 100 fills 300, and one for 500 fills
    // 500.
    if (FReadEnd > At) Fill = std::min(Fill, std::max(FReadEnd - At, Count - Done));
    FBufferStart = At;
    FBufferLength = std::max<int64_t>(FSource.ReadAt(At, FBuffer.get(), Fill), 0);
    // Nothing came back, so this is the end of the source; without the break the loop would ask
    // forever.
    if (FBufferLength == 0) break;
  }
  return Done;
}

int64_t TBufferedReadStream::Write(const void *, int64_t) {
  throw EStreamError("TBufferedReadStream is read-only");
}

// Positions are not checked here: one before the start or past the end is kept, and a later Read
// there returns 0. The block stays, so seeking back into it needs no new source read.
int64_t TBufferedReadStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
  case soBeginning: FPosition = Offset; break;
  case soCurrent: FPosition += Offset; break;
  case soEnd: FPosition = FSource.Size() + Offset; break;
  }
  return FPosition;
}

} // namespace ovk
