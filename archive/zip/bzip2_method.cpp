/*
 * Decompresses one bzip2 item into an output stream, on one thread or several. With more than one
 * thread allowed, the block decoder goes first; when it gives up, the input returns to its start
 * and a sequential pass over libbz2 repeats the work, leaving out the bytes already written.
 * Library state and unread input persist between reads, so a read may stop anywhere in the
 * compressed data.
 */
#include "archive/zip/bzip2_method.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/bzip2_archive.h"
#include "archive/exceptions.h"
#include "archive/zip/bzip2_blocks.h"
#include "platform/exceptions.h"

namespace ovk {

namespace {
constexpr int64_t BzInBufSize = 64 * 1024;
constexpr int64_t BzCopyBufSize = 64 * 1024;
} // namespace

struct TBZDecompressionStream::TState {
  // Zeroed on purpose: null allocator hooks select malloc and free, and avail_in of 0 makes the
  // first Read fetch input. The library keeps a pointer to this struct, so it must not move after
  // the init call.
  bz_stream Bz{};
  std::vector<char> In = std::vector<char>(BzInBufSize);
  bool Ended = false; // the bzip2 stream ended, or the source did
};

TBZDecompressionStream::TBZDecompressionStream(TStream &aSource)
    : FState(std::make_unique<TState>()), FSource(aSource) {
  const int Rc = BZ2_bzDecompressInit(&FState->Bz, 0, 0);
  if (Rc != BZ_OK) throw EBZDecompressionError(Rc);
}

TBZDecompressionStream::~TBZDecompressionStream() { BZ2_bzDecompressEnd(&FState->Bz); }

int64_t TBZDecompressionStream::Read(void *Buffer, int64_t Count) {
  if (Count <= 0 || FState->Ended) return 0;
  bz_stream &Bz = FState->Bz;
  auto *Out = static_cast<char *>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    if (Bz.avail_in == 0) {
      const int64_t Got = FSource.Read(FState->In.data(), BzInBufSize);
      if (Got <= 0) {
        FState->Ended = true;
        break;
      }
      Bz.next_in = FState->In.data();
      Bz.avail_in = static_cast<unsigned>(Got);
    }
    // avail_out is an unsigned int, so a larger request is served in rounds of at most 1 GiB.
    const auto Room = static_cast<unsigned>(std::min<int64_t>(Count - Done, 1 << 30));
    Bz.next_out = Out + Done;
    Bz.avail_out = Room;
    const unsigned InBefore = Bz.avail_in;
    const int Rc = BZ2_bzDecompress(&Bz);
    if (Rc < 0) throw EBZDecompressionError(Rc);
    Done += Room - Bz.avail_out;
    if (Rc == BZ_STREAM_END) {
      FState->Ended = true;
      break;
    }
    if (Bz.avail_in == InBefore && Bz.avail_out == Room) {
      // No progress with input at hand: the library would not move on.
      FState->Ended = true;
      break;
    }
  }
  FPosition += Done;
  return Done;
}

int64_t TBZDecompressionStream::Write(const void *, int64_t) {
  throw EStreamError("TBZDecompressionStream.Write not supported");
}

int64_t TBZDecompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (Offset == 0 && Origin == soCurrent) return FPosition;
  throw EStreamError("TBZDecompressionStream.Seek not supported");
}

void DecodeBzip2Item(TStream &aInput, TStream &aOutput, int64_t aUncompressedSize, int aThreads) {
  int64_t Skip = 0;
  if (aThreads > 1) {
    const int64_t Start = aInput.Position();
    if (DecodeBzip2Blocks(aInput, aOutput, aUncompressedSize, aThreads, Skip)) return;
    // The block decoder has read ahead, and the sequential stream must begin at the bzip2 header.
    aInput.SetPosition(Start);
  }
  TBZDecompressionStream Bz(aInput);
  const int64_t BufSize = std::min(aUncompressedSize, BzCopyBufSize);
  const auto Buf = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::max<int64_t>(BufSize, 1)));
  for (int64_t Left = aUncompressedSize; Left > 0;) {
    const int64_t n = std::min(Left, BufSize);
    Bz.ReadBuffer(Buf.get(), n);
    // What the block decoder wrote already is not written again.
    const int64_t Skipped = std::min(Skip, n);
    // With Skip at 100000 and full 65536-byte buffers, the first round writes nothing and leaves
    // 34464; the second drops those and writes the other 31072.
    Skip -= Skipped;
    if (n > Skipped) aOutput.WriteBuffer(Buf.get() + Skipped, n - Skipped);
    Left -= n;
  }
  // The bzip2 stream has its own end: one that goes on holds more than the
  // declared size.
  uint8_t More;
  // Runs for an empty item too, hence the buffer of its own. Going on towards the end record also
  // lets a checksum error found there raise.
  if (Bz.Read(&More, 1) > 0) throw EAbZipItemTooLong();
}

} // namespace ovk
