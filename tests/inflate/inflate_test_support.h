// Helpers of the inflate tests: zlib as the oracle that makes raw deflate
// streams, streams that record what passes through them, deterministic test
// data, and one call that runs Inflate and collects everything observable.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "archive/inflate/deflate_helper.h"
#include "archive/inflate/inflate.h"
#include "platform/streams.h"

namespace ovk::test {

// Raw deflate (no zlib header) of aData by zlib.
inline std::string ZlibDeflateRaw(const std::string &aData, int aLevel, int aStrategy = Z_DEFAULT_STRATEGY,
                                  int aMemLevel = 8) {
  z_stream z{};
  if (deflateInit2(&z, aLevel, Z_DEFLATED, -15, aMemLevel, aStrategy) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string Out(deflateBound(&z, aData.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(aData.data()));
  z.avail_in = static_cast<uInt>(aData.size());
  z.next_out = reinterpret_cast<Bytef *>(Out.data());
  z.avail_out = static_cast<uInt>(Out.size());
  const int Rc = deflate(&z, Z_FINISH);
  const size_t Produced = Out.size() - z.avail_out;
  deflateEnd(&z);
  if (Rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  Out.resize(Produced);
  return Out;
}

// zlib's raw inflate: true and the output when the stream is complete and
// valid; aUsed receives the compressed bytes consumed.
inline bool ZlibInflateRaw(const std::string &aStream, std::string &aOut, size_t *aUsed = nullptr) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  aOut.clear();
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(aStream.data()));
  z.avail_in = static_cast<uInt>(aStream.size());
  int Rc = Z_OK;
  char Chunk[65536];
  while (Rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef *>(Chunk);
    z.avail_out = sizeof Chunk;
    Rc = inflate(&z, Z_NO_FLUSH);
    aOut.append(Chunk, sizeof Chunk - z.avail_out);
    if (Rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break; // needs more input
  }
  if (aUsed) *aUsed = aStream.size() - z.avail_in;
  inflateEnd(&z);
  return Rc == Z_STREAM_END;
}

inline uint32_t ZlibCrc32(const std::string &aData) {
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef *>(aData.data()), static_cast<uInt>(aData.size())));
}
inline uint32_t ZlibAdler32(const std::string &aData) {
  return static_cast<uint32_t>(adler32(1L, reinterpret_cast<const Bytef *>(aData.data()), static_cast<uInt>(aData.size())));
}

// A read-only source that hands out at most aMaxRead bytes per Read and
// counts the reads.
class TTrickleStream : public TReadOnlyMemoryStream {
public:
  TTrickleStream(const std::string &aData, int64_t aMaxRead)
      : TReadOnlyMemoryStream(aData.data(), static_cast<int64_t>(aData.size())), FMaxRead(aMaxRead) {}
  int64_t Read(void *Buffer, int64_t Count) override {
    ++Reads;
    return TReadOnlyMemoryStream::Read(Buffer, std::min(Count, FMaxRead));
  }
  int64_t Reads = 0;

private:
  int64_t FMaxRead;
};

// A memory destination that records the size of every write.
class TRecordingStream : public TMemoryStream {
public:
  int64_t Write(const void *Buffer, int64_t Count) override {
    Writes.push_back(Count);
    return TMemoryStream::Write(Buffer, Count);
  }
  std::string Data() { return std::string(reinterpret_cast<const char *>(Memory()), static_cast<size_t>(Size())); }
  std::vector<int64_t> Writes;
};

// Everything an Inflate run lets a caller see.
struct TInflateOutcome {
  uint32_t Result = 0;
  std::string Output;
  std::string Error; // what() of the exception, empty when none
  bool InflateError = false; // the exception was an EAbInflateError
  int64_t SourcePosition = 0;
  int64_t CompressedSize = -1;
  int64_t NormalSize = -1;
  std::vector<int64_t> Writes;
  std::vector<int> Progress;

  bool operator==(const TInflateOutcome &) const = default;
};

struct TInflateRun {
  uint32_t Options = AbDfDefaultOptions;
  int64_t PartialSize = 0;
  int64_t MaxRead = INT64_MAX; // bytes per source read
  bool WithProgress = false;
  inflate_detail::TAbDfDecodeLoop Loop = inflate_detail::dlFast;
  std::string Trailer; // bytes after the stream in the source
  // Into a plain memory stream, appended after DestPrefix: the window then
  // decodes in place (no writes to record); with whole reads, also from a
  // plain memory source, which the reader reads in place.
  bool InPlace = false;
  std::string DestPrefix;
};

// An outcome with the recorded writes dropped, to compare a run in place
// with one through the window's own buffer.
inline TInflateOutcome WithoutWrites(TInflateOutcome aOutcome) {
  aOutcome.Writes.clear();
  return aOutcome;
}

inline TInflateOutcome RunInflate(const std::string &aStream, const TInflateRun &aRun = {}) {
  const std::string Source = aStream + aRun.Trailer;
  TTrickleStream Trickle(Source, aRun.MaxRead);
  TReadOnlyMemoryStream Whole(Source.data(), static_cast<int64_t>(Source.size()));
  TStream &Src = aRun.InPlace && aRun.MaxRead == INT64_MAX ? static_cast<TStream &>(Whole) : Trickle;
  TRecordingStream Recording;
  TMemoryStream Plain;
  TMemoryStream &Dest = aRun.InPlace ? Plain : Recording;
  if (aRun.InPlace) Plain.WriteBuffer(aRun.DestPrefix.data(), static_cast<int64_t>(aRun.DestPrefix.size()));
  TAbDeflateHelper Helper;
  Helper.SetOptions(aRun.Options);
  Helper.SetPartialSize(aRun.PartialSize);
  TInflateOutcome R;
  if (aRun.WithProgress) {
    Helper.SetStreamSize(-1);
    Helper.SetOnProgressStep([&R](int aPercent) { R.Progress.push_back(aPercent); });
  }
  try {
    R.Result = inflate_detail::InflateUsing(&Src, &Dest, &Helper, aRun.Loop);
    R.CompressedSize = Helper.CompressedSize();
    R.NormalSize = Helper.NormalSize();
  } catch (const EAbInflateError &E) {
    R.Error = E.what();
    R.InflateError = true;
  } catch (const std::exception &E) {
    R.Error = E.what();
  }
  if (aRun.InPlace) {
    const std::string All(reinterpret_cast<const char *>(Plain.Memory()), static_cast<size_t>(Plain.Size()));
    if (All.compare(0, aRun.DestPrefix.size(), aRun.DestPrefix) != 0) R.Error += " [destination prefix changed]";
    R.Output = All.substr(std::min(All.size(), aRun.DestPrefix.size()));
    if (Plain.Position() != Plain.Size()) R.Error += " [destination not positioned at its end]";
  } else {
    R.Output = Recording.Data();
    R.Writes = Recording.Writes;
  }
  R.SourcePosition = Src.Position();
  return R;
}

// ---- deterministic test data ----

// English-like text: words from a small vocabulary with punctuation.
inline std::string MakeText(size_t aSize, uint32_t aSeed) {
  static const char *const Words[] = {"the",     "inflate", "window", "of",    "a",       "stream", "bits",
                                      "Huffman", "code",    "and",    "block", "length",  "distance", "to",
                                      "is",      "output",  "data",   "in",    "history", "table",  "literal"};
  std::mt19937 Rng(aSeed);
  std::string Out;
  while (Out.size() < aSize) {
    Out += Words[Rng() % (sizeof Words / sizeof *Words)];
    const uint32_t r = Rng() % 20;
    Out += r == 0 ? ".\n" : r == 1 ? ", " : " ";
  }
  Out.resize(aSize);
  return Out;
}

// Bytes from a generator: incompressible.
inline std::string MakeRandom(size_t aSize, uint32_t aSeed) {
  std::mt19937 Rng(aSeed);
  std::string Out(aSize, '\0');
  for (auto &c : Out) c = static_cast<char>(Rng() & 0xFF);
  return Out;
}

// Long runs of a few byte values, with a little noise: matches of every
// length, distance 1 and short distances.
inline std::string MakeRuns(size_t aSize, uint32_t aSeed) {
  std::mt19937 Rng(aSeed);
  std::string Out;
  while (Out.size() < aSize) {
    const char c = "ab\0\xff"[Rng() % 4];
    Out.append(1 + Rng() % 2000, c);
    if (Rng() % 3 == 0) Out += static_cast<char>(Rng() & 0xFF);
    if (Rng() % 5 == 0) Out += "abcabcabc";
  }
  Out.resize(aSize);
  return Out;
}

// Structured binary: records with small varying fields, repeats at many
// distances up to the window's size.
inline std::string MakeBinary(size_t aSize, uint32_t aSeed) {
  std::mt19937 Rng(aSeed);
  std::string Out;
  while (Out.size() < aSize) {
    const uint32_t Kind = Rng() % 4;
    if (Kind == 0 && Out.size() > 100) {
      const size_t Dist = 1 + Rng() % std::min<size_t>(Out.size(), 40000);
      const size_t Len = 3 + Rng() % 300;
      for (size_t i = 0; i < Len; ++i) Out += Out[Out.size() - Dist];
    } else {
      uint32_t v = Rng();
      for (int i = 0; i < 4 + static_cast<int>(Rng() % 12); ++i) {
        Out += static_cast<char>(v & (Kind == 1 ? 0x0F : 0xFF));
        v = v * 1103515245u + 12345u;
      }
    }
  }
  Out.resize(aSize);
  return Out;
}

} // namespace ovk::test
