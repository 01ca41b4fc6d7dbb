#include "archive/zip/bzip2_blocks.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ovk {

namespace {

constexpr uint64_t BlockSignature = 0x314159265359;
constexpr uint64_t EndSignature = 0x177245385090;
constexpr uint64_t SignatureMask = (uint64_t{1} << 48) - 1;
constexpr int64_t ReadChunk = 1 << 20;
// The first output buffer of a block; it doubles as the block needs, up to
// MaxBlockOutput. A block of highly repetitive data may hold more (up to
// about 46 MB), and is then left to the one-thread decoder: with a few blocks
// in flight, that bounds the memory a hostile stream can make us hold.
constexpr size_t FirstOutputSize = 1 << 20;
constexpr int64_t MaxBlockOutput = 16 << 20;
constexpr int MaxThreads = 4;
// A block's compressed bits: at most 900,000 symbols of at most 20 bits, and
// its tables. A longer stretch without a signature is no stream of blocks.
constexpr uint64_t MaxBlockBits = uint64_t{3} << 23;

// ---- the compressed bytes, read ahead from the input ----

class TBitSource {
public:
  explicit TBitSource(TStream &aInput) : FInput(aInput) {}

  // Makes the bytes up to stream byte aEnd (exclusive) present when the input
  // has them; false when it ends first.
  bool Have(uint64_t aEnd) {
    while (FBase + FData.size() < aEnd) {
      if (FEnded) return false;
      const size_t Old = FData.size();
      FData.resize(Old + ReadChunk);
      const int64_t Got = FInput.Read(FData.data() + Old, ReadChunk);
      FData.resize(Old + static_cast<size_t>(std::max<int64_t>(Got, 0)));
      if (Got <= 0) FEnded = true;
    }
    return true;
  }
  // The byte at stream offset aAt (present).
  uint8_t Byte(uint64_t aAt) const { return FData[aAt - FBase]; }
  const uint8_t *At(uint64_t aAt) const { return FData.data() + (aAt - FBase); }
  // aCount <= 57 bits from stream bit aBit on, most significant first
  // (present, with the byte after them when there is one).
  uint64_t Bits(uint64_t aBit, int aCount) {
    const uint64_t First = aBit / 8;
    uint64_t Window = 0;
    for (uint64_t i = 0; i < 8; ++i) Window = Window << 8 | (Have(First + i + 1) ? Byte(First + i) : 0);
    return Window << (aBit % 8) >> (64 - aCount);
  }
  // Forgets the bytes before stream byte aByte.
  void Drop(uint64_t aByte) {
    if (aByte <= FBase || aByte - FBase < ReadChunk) return;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(aByte - FBase, FData.size()));
    FData.erase(FData.begin(), FData.begin() + static_cast<std::ptrdiff_t>(n));
    FBase += n;
  }
  uint64_t EndByte() const { return FBase + FData.size(); }

private:
  TStream &FInput;
  std::vector<uint8_t> FData;
  uint64_t FBase = 0; // stream offset of FData[0]
  bool FEnded = false;
};

// For each value of the second byte a signature covers, the signatures and
// bit offsets (within the first byte) it may start at: bit 2 * s + 0 the block
// signature at offset s, 2 * s + 1 the end signature.
struct TSignatureTable {
  std::array<uint16_t, 256> Candidates{};
  constexpr TSignatureTable() {
    for (int s = 0; s < 8; ++s) {
      Candidates[(BlockSignature >> (32 + s)) & 0xFF] |= static_cast<uint16_t>(1u << (2 * s));
      Candidates[(EndSignature >> (32 + s)) & 0xFF] |= static_cast<uint16_t>(1u << (2 * s + 1));
    }
  }
};
constexpr TSignatureTable Signatures;

struct TSignature {
  uint64_t Bit = 0;
  bool End = false;
};

// The first signature at stream bit aFrom or later, before bit aBefore; false
// when there is none (or the input ends first).
bool FindSignature(TBitSource &aSource, uint64_t aFrom, uint64_t aBefore, TSignature &aFound) {
  for (uint64_t Byte = aFrom / 8; Byte * 8 < aBefore; ++Byte) {
    if (!aSource.Have(Byte + 7)) return false; // 48 bits from any offset of Byte need 7 bytes
    unsigned Mask = Signatures.Candidates[aSource.Byte(Byte + 1)];
    while (Mask != 0) {
      const int k = __builtin_ctz(Mask);
      Mask &= Mask - 1;
      const uint64_t Bit = Byte * 8 + static_cast<uint64_t>(k / 2);
      if (Bit < aFrom || Bit >= aBefore) continue;
      uint64_t Window = 0; // the 7 bytes, most significant first
      for (int i = 0; i < 7; ++i) Window = Window << 8 | aSource.At(Byte)[i];
      const uint64_t Value = Window >> (8 - k / 2) & SignatureMask;
      if (Value == ((k & 1) ? EndSignature : BlockSignature)) {
        aFound = {Bit, (k & 1) != 0};
        return true;
      }
    }
  }
  return false;
}

// ---- one block as a stream of its own ----

class TBitWriter {
public:
  void Put(uint64_t aValue, int aCount) { // aCount <= 32
    FAcc = FAcc << aCount | (aValue & ((uint64_t{1} << aCount) - 1));
    FCount += aCount;
    while (FCount >= 8) {
      FCount -= 8;
      FBytes.push_back(static_cast<uint8_t>(FAcc >> FCount));
    }
  }
  std::vector<uint8_t> Finish() {
    if (FCount > 0) Put(0, 8 - FCount);
    return std::move(FBytes);
  }
  std::vector<uint8_t> &Bytes() { return FBytes; }
  bool Aligned() const { return FCount == 0; }

private:
  std::vector<uint8_t> FBytes;
  uint64_t FAcc = 0;
  int FCount = 0;
};

// "BZh" and the level, the bits [aStart, aEnd) of the source (a block from
// its signature on), the end signature and aCrc as the stream's CRC.
std::vector<uint8_t> FrameBlock(TBitSource &aSource, uint8_t aLevel, uint64_t aStart, uint64_t aEnd,
                                uint32_t aCrc) {
  TBitWriter W;
  W.Bytes().reserve(static_cast<size_t>((aEnd - aStart) / 8 + 16));
  W.Put(0x425A68, 24);
  W.Put(aLevel, 8);
  uint64_t Bit = aStart;
  // Up to a byte boundary of the source, then whole source bytes shifted.
  while (Bit < aEnd && Bit % 8 != 0) {
    W.Put(aSource.Bits(Bit, 1), 1);
    ++Bit;
  }
  const uint64_t WholeEnd = aEnd / 8;
  if (Bit / 8 < WholeEnd) {
    const uint8_t *p = aSource.At(Bit / 8);
    const size_t n = static_cast<size_t>(WholeEnd - Bit / 8);
    if (W.Aligned()) {
      W.Bytes().insert(W.Bytes().end(), p, p + n);
    } else {
      for (size_t i = 0; i < n; ++i) W.Put(p[i], 8);
    }
    Bit = WholeEnd * 8;
  }
  if (Bit < aEnd) W.Put(aSource.Bits(Bit, static_cast<int>(aEnd - Bit)), static_cast<int>(aEnd - Bit));
  W.Put(EndSignature >> 24, 24);
  W.Put(EndSignature & 0xFFFFFF, 24);
  W.Put(aCrc, 32);
  return W.Finish();
}

// Decodes one framed block into aOut, at most aLimit bytes; false when the
// library finds it damaged, it is cut short or yields more than aLimit.
bool DecodeFramed(const std::vector<uint8_t> &aIn, int64_t aLimit, std::vector<uint8_t> &aOut) {
  bz_stream Bz{};
  if (BZ2_bzDecompressInit(&Bz, 0, 0) != BZ_OK) return false;
  Bz.next_in = reinterpret_cast<char *>(const_cast<uint8_t *>(aIn.data()));
  Bz.avail_in = static_cast<unsigned>(aIn.size());
  const auto Limit = static_cast<size_t>(aLimit); // at most MaxBlockOutput + 1
  aOut.resize(std::min(FirstOutputSize, Limit));
  size_t Done = 0;
  bool Ok = false;
  for (;;) {
    if (Done == aOut.size()) {
      if (aOut.size() >= Limit) break; // more than the item may hold
      aOut.resize(std::min(aOut.size() * 2, Limit));
    }
    Bz.next_out = reinterpret_cast<char *>(aOut.data() + Done);
    const auto Room = static_cast<unsigned>(std::min<size_t>(aOut.size() - Done, 1u << 30));
    Bz.avail_out = Room;
    const int Rc = BZ2_bzDecompress(&Bz);
    Done += Room - Bz.avail_out;
    if (Rc == BZ_STREAM_END) {
      Ok = true;
      break;
    }
    if (Rc != BZ_OK || (Bz.avail_in == 0 && Bz.avail_out != 0)) break; // damaged, or cut short
  }
  BZ2_bzDecompressEnd(&Bz);
  aOut.resize(Done);
  return Ok;
}

// ---- the threads ----

struct TBlockJob {
  std::vector<uint8_t> Framed;
  int64_t Limit = 0;
  uint32_t Crc = 0;
  std::vector<uint8_t> Out;
  bool Ok = false;
  bool Done = false; // under the pool's lock
};

class TBlockPool {
public:
  // std::system_error when a thread cannot be started (those started stop).
  explicit TBlockPool(int aThreads) {
    try {
      for (int i = 0; i < aThreads; ++i) FThreads.emplace_back([this] { Work(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~TBlockPool() { Stop(); }
  TBlockPool(const TBlockPool &) = delete;
  TBlockPool &operator=(const TBlockPool &) = delete;

  void Submit(TBlockJob *aJob) {
    {
      std::lock_guard Lock(FMutex);
      FQueue.push_back(aJob);
    }
    FWork.notify_one();
  }
  void Wait(TBlockJob *aJob) {
    std::unique_lock Lock(FMutex);
    FDone.wait(Lock, [aJob] { return aJob->Done; });
  }

private:
  void Work() {
    for (;;) {
      TBlockJob *Job;
      {
        std::unique_lock Lock(FMutex);
        FWork.wait(Lock, [this] { return FStopping || !FQueue.empty(); });
        if (FQueue.empty()) return;
        Job = FQueue.front();
        FQueue.pop_front();
      }
      bool Ok = false;
      try {
        Ok = DecodeFramed(Job->Framed, Job->Limit, Job->Out);
      } catch (...) { // no memory: the one-thread decoder tries
        Job->Out.clear();
      }
      Job->Framed = {};
      {
        std::lock_guard Lock(FMutex);
        Job->Ok = Ok;
        Job->Done = true;
      }
      FDone.notify_all();
    }
  }
  // Jobs still queued are not decoded: their owner is done with them.
  void Stop() {
    {
      std::lock_guard Lock(FMutex);
      FStopping = true;
      FQueue.clear();
    }
    FWork.notify_all();
    for (auto &T : FThreads) T.join();
    FThreads.clear();
  }

  std::mutex FMutex;
  std::condition_variable FWork, FDone;
  std::deque<TBlockJob *> FQueue;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};

} // namespace

bool DecodeBzip2Blocks(TStream &aInput, TStream &aOutput, int64_t aUncompressedSize, int aThreads,
                       int64_t &aWritten) {
  aWritten = 0;
  TBitSource Source(aInput);
  if (aUncompressedSize < 0 || !Source.Have(4) || Source.Byte(0) != 'B' || Source.Byte(1) != 'Z' ||
      Source.Byte(2) != 'h' || Source.Byte(3) < '1' || Source.Byte(3) > '9')
    return false;
  const uint8_t Level = Source.Byte(3);
  TSignature Next;
  if (!FindSignature(Source, 32, 33, Next)) return false;

  const int Threads = std::clamp(aThreads, 1, MaxThreads);
  // Declared before the pool, which is stopped first: its threads may still
  // hold jobs.
  std::deque<std::unique_ptr<TBlockJob>> Jobs;
  std::unique_ptr<TBlockPool> Pool;
  try {
    Pool = std::make_unique<TBlockPool>(Threads);
  } catch (const std::system_error &) {
    return false;
  }
  // Blocks in flight, in stream order: every thread busy while the first is
  // written.
  const size_t InFlight = static_cast<size_t>(Threads) + 1;
  bool Scanned = false; // the end signature was reached
  uint32_t StoredCrc = 0, Combined = 0;
  for (;;) {
    while (!Scanned && Jobs.size() < InFlight) {
      if (Next.End) {
        if (!Source.Have((Next.Bit + 80 + 7) / 8)) return false;
        StoredCrc = static_cast<uint32_t>(Source.Bits(Next.Bit + 48, 32));
        Scanned = true;
        break;
      }
      const uint64_t Start = Next.Bit;
      if (!Source.Have((Start + 80 + 7) / 8) || !FindSignature(Source, Start + 80, Start + MaxBlockBits, Next))
        return false;
      auto Job = std::make_unique<TBlockJob>();
      Job->Crc = static_cast<uint32_t>(Source.Bits(Start + 48, 32));
      Job->Limit = std::min(aUncompressedSize - aWritten, MaxBlockOutput) + 1;
      Job->Framed = FrameBlock(Source, Level, Start, Next.Bit, Job->Crc);
      Source.Drop(Next.Bit / 8);
      Pool->Submit(Job.get());
      Jobs.push_back(std::move(Job));
    }
    if (Jobs.empty()) break;
    TBlockJob &Job = *Jobs.front();
    Pool->Wait(&Job);
    if (!Job.Ok || static_cast<int64_t>(Job.Out.size()) > aUncompressedSize - aWritten) return false;
    Combined = (Combined << 1 | Combined >> 31) ^ Job.Crc;
    aOutput.WriteBuffer(Job.Out.data(), static_cast<int64_t>(Job.Out.size()));
    aWritten += static_cast<int64_t>(Job.Out.size());
    Jobs.pop_front();
  }
  return Combined == StoredCrc && aWritten == aUncompressedSize;
}

} // namespace ovk
