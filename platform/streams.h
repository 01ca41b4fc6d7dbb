// Streams: the byte-stream base class and the memory and file streams.
//
// Positions and sizes are signed 64-bit. Read and Write transfer what they can
// and return the count; ReadBuffer and WriteBuffer transfer everything or raise
// EReadError / EWriteError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovk {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };
using enum TSeekOrigin;

class TStream {
public:
  virtual ~TStream() = default;

  // Reads up to Count bytes; returns the number read (0 at the end).
  virtual int64_t Read(void *Buffer, int64_t Count) = 0;
  // Writes up to Count bytes; returns the number written.
  virtual int64_t Write(const void *Buffer, int64_t Count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  // Reads up to Count bytes at Offset; returns the number read (0 at the
  // end or before the start). Files and memory read there without using the
  // stream's position, so that several readers may share one stream from
  // several threads (memory and POSIX files leave the position as it was;
  // a Windows file's pointer ends after the bytes read); the default seeks
  // there and reads (the position moves, and nothing may be shared).
  virtual int64_t ReadAt(int64_t Offset, void *Buffer, int64_t Count);

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Value) { Seek(Value, soBeginning); }
  // Size found by seeking to the end and back, unless a stream knows better.
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize);

  void ReadBuffer(void *Buffer, int64_t Count);
  void WriteBuffer(const void *Buffer, int64_t Count);
  // Copies Count bytes from Source at its position; Count 0 copies the whole
  // of Source from its beginning. Returns the number copied.
  int64_t CopyFrom(TStream &Source, int64_t Count);

  // In-place writing, for a producer that can build its output where it
  // will end up (a decoder writing into memory). WriteRoom offers at least
  // MinCount writable bytes at the current position and sets Room to how
  // many it offers, or returns null when the stream cannot (the default).
  // Bytes written there are scratch until CommitWrite takes them; the
  // pointer is good until the next WriteRoom or other write.
  virtual uint8_t *WriteRoom(int64_t MinCount, int64_t &Room);
  // WriteBuffer(Data, Count), without the copy when Data is the current
  // position inside the room WriteRoom offered.
  virtual void CommitWrite(const uint8_t *Data, int64_t Count) { WriteBuffer(Data, Count); }
  // In-place reading: the bytes from the current position to the end,
  // readable where they are (Available of them), or null when the stream
  // does not keep them in memory (the default). Nothing is consumed; a
  // reader that uses them moves the position on with Seek. The bytes before
  // the position are readable too. Good until the next write or resize.
  virtual const uint8_t *ReadRoom(int64_t &Available);
};

// A growable block of memory.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  int64_t Read(void *Buffer, int64_t Count) override;
  int64_t Write(const void *Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t ReadAt(int64_t Offset, void *Buffer, int64_t Count) override;
  int64_t Size() override { return static_cast<int64_t>(FSize); }
  void SetSize(int64_t NewSize) override;

  // Room only when writing at the end (the bytes past the size are then
  // free) and only for this class itself, whose Write it stands in for.
  uint8_t *WriteRoom(int64_t MinCount, int64_t &Room) override;
  void CommitWrite(const uint8_t *Data, int64_t Count) override;
  const uint8_t *ReadRoom(int64_t &Available) override;

  uint8_t *Memory() { return FData.data(); }
  const uint8_t *Memory() const { return FData.data(); }
  void Clear();
  void LoadFromFile(const std::string &FileName);
  void SaveToFile(const std::string &FileName);
  void LoadFromStream(TStream &Source);

private:
  std::vector<uint8_t> FData; // capacity; FSize bytes are valid
  size_t FSize = 0;
  int64_t FPosition = 0;
};

// A read-only view of memory owned by the caller.
class TReadOnlyMemoryStream : public TStream {
public:
  TReadOnlyMemoryStream(const void *Data, int64_t Size)
      : FData(static_cast<const uint8_t *>(Data)), FSize(Size) {}
  int64_t Read(void *Buffer, int64_t Count) override;
  int64_t Write(const void *Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t ReadAt(int64_t Offset, void *Buffer, int64_t Count) override;
  int64_t Size() override { return FSize; }
  // Only for this class itself, whose Read it stands in for.
  const uint8_t *ReadRoom(int64_t &Available) override;

private:
  const uint8_t *FData;
  int64_t FSize;
  int64_t FPosition = 0;
};

// Open modes: one access mode or'ed with one share mode, or fmCreate.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFF00;

// A file on disk. FileName is in the system's backslash form; the platform
// layer translates it for the operating system. Open failures raise
// EFOpenError, create failures EFCreateError (with the system's code).
// Share modes are accepted for the callers' sake but not enforced on POSIX
// (files there have no share locks). fmCreate never writes through a link:
// a symbolic link or reparse point at the name is replaced by the new file
// (on POSIX so is a plain file that shares its data with another name).
class TFileStream : public TStream {
public:
  TFileStream(const std::string &FileName, uint16_t Mode);
  // Takes over a handle that fmCreate's rules made or emptied by other
  // means (TOutputFolders, relative to a folder kept open); FileName names
  // it in messages.
  struct TCreatedHandle {
    intptr_t Handle;
  };
  TFileStream(const std::string &FileName, TCreatedHandle aCreated)
      : FFileName(FileName), FHandle(aCreated.Handle), FCreated(true) {}
  ~TFileStream() override;
  TFileStream(const TFileStream &) = delete;
  TFileStream &operator=(const TFileStream &) = delete;

  int64_t Read(void *Buffer, int64_t Count) override;
  int64_t Write(const void *Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // A positioned read of the file (pread; on Windows a read with an offset).
  int64_t ReadAt(int64_t Offset, void *Buffer, int64_t Count) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;

  // On the open file itself, never by its name (so never through a link
  // put in its place): the last-write time in seconds since 1970-01-01 UTC,
  // Windows attributes and permission bits as SetFileAttributesEx and
  // SetFileUnixMode set them. 0 or the operating system's code.
  int SetLastWriteUnix(int64_t aUnixSeconds);
  int SetAttributes(uint32_t aAttributes);
  int SetUnixMode(uint32_t aMode);

  const std::string &FileName() const { return FFileName; }
  // Native handle (a file descriptor on POSIX).
  intptr_t Handle() const { return FHandle; }

private:
  std::string FFileName;
  intptr_t FHandle = -1;
  bool FCreated = false; // made or emptied by fmCreate: a plain file
  int64_t FPosition = 0;  // on POSIX: where reads and writes leave the file, so that asking costs nothing
};

// A read-only stream over another stream's positioned reads (ReadAt) with
// its own position and a buffer of one large block: reading many small
// records near each other (headers, small items) costs one read of the
// source per block, and moving around inside the block costs nothing. A read
// of a block or more that the buffer does not hold goes straight to the
// caller's memory. Several of these over one file read it side by side, from
// several threads too. A reader that knows where its next reads end says so
// (SetReadEnd), and a block read then stops there. The source is not owned;
// what it holds must not change while read through this (Invalidate forgets
// the block).
class TBufferedReadStream : public TStream {
public:
  static constexpr int64_t DefaultBlockSize = 128 * 1024;
  explicit TBufferedReadStream(TStream &aSource, int64_t aBlockSize = DefaultBlockSize);
  TBufferedReadStream(const TBufferedReadStream &) = delete;
  TBufferedReadStream &operator=(const TBufferedReadStream &) = delete;

  int64_t Read(void *Buffer, int64_t Count) override;
  // Raises EStreamError: the stream is read-only.
  int64_t Write(const void *Buffer, int64_t Count) override;
  // Moves only this stream's position (soEnd asks the source's size).
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t ReadAt(int64_t Offset, void *Buffer, int64_t Count) override;
  int64_t Size() override { return FSource.Size(); }

  TStream &Source() const { return FSource; }
  void Invalidate() { FBufferLength = 0; }
  // The reads to come lie before aEnd: a block read for them stops there
  // (still holding all a read asks for), so that a reader jumping to a small
  // item copies that item's bytes, not a block of others. A read from aEnd
  // on, or with INT64_MAX (the start), fills whole blocks.
  void SetReadEnd(int64_t aEnd) { FReadEnd = aEnd; }

private:
  TStream &FSource;
  int64_t FBlockSize;
  std::unique_ptr<uint8_t[]> FBuffer; // made at the first read that needs it
  int64_t FBufferStart = 0;           // source position of FBuffer[0]
  int64_t FBufferLength = 0;          // valid bytes in FBuffer
  int64_t FPosition = 0;
  int64_t FReadEnd = INT64_MAX; // see SetReadEnd
};

} // namespace ovk
