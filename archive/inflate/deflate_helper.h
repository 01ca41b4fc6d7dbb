// Options of the deflate engine (TAbDeflateHelper) and its write-only text log
// (TAbLogger).
//
// An options object is made by the caller, adjusted, handed to Inflate (which
// works on a private copy and writes back only CompressedSize and NormalSize)
// and freed by the caller. The compressor's tuning values live here too; the
// decoder does not depend on them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/object.h"
#include "platform/streams.h"

namespace ovk {

// Percentage progress callback: aPercentDone runs from 0 to 100.
using TAbProgressStep = std::function<void(int aPercentDone)>;

// Option bits of TAbDeflateHelper::Options.
// Bits 0x1 to 0x8 steer the compressor only: the block kinds it may produce and
// lazy matching; the default 0xF allows all of them.
constexpr uint32_t AbDfOptionStoredBlocks = 0x00000001;
constexpr uint32_t AbDfOptionFixedBlocks = 0x00000002;
constexpr uint32_t AbDfOptionDynamicBlocks = 0x00000004;
constexpr uint32_t AbDfOptionLazyMatching = 0x00000008;
// Both directions: the deflate64 variant (64 KiB history, 65 538-byte matches).
constexpr uint32_t AbDfOptionDeflate64 = 0x00000010;
// Both directions: Adler-32 instead of CRC-32 as the checksum.
constexpr uint32_t AbDfOptionAdler32 = 0x00000020;
// Inflate only: decode, count and checksum, but write nothing.
constexpr uint32_t AbDfOptionTestOnly = 0x40000000;
constexpr uint32_t AbDfDefaultOptions = 0x0000000F;

class TAbDeflateHelper : public TObject {
public:
  TAbDeflateHelper() = default;

  // Copies every setting but not the two result sizes.
  void Assign(const TAbDeflateHelper &aHelper);

  // Compressor tuning. The setters apply the compressor's rules: at least one
  // byte of ample length, a chain of at least one link, a lazy-match length of
  // at least zero.
  int32_t AmpleLength() const { return FAmpleLength; }
  void SetAmpleLength(int32_t aValue);
  int32_t ChainLength() const { return FChainLength; }
  void SetChainLength(int32_t aValue);
  int32_t MaxLazyLength() const { return FMaxLazy; }
  void SetMaxLazyLength(int32_t aValue);
  // Compressor window: rounded up to a multiple of 1 024, between 1 024 and
  // 32 768 (65 536 when the deflate64 bit is set at the time of the call).
  int32_t WindowSize() const { return FWindowSize; }
  void SetWindowSize(int32_t aValue);
  // Compressor level letter: 'n' normal, 'x' maximum, 'f' fast, 's' super
  // fast (either case); any other letter leaves the level unchanged.
  char PKZipOption() const { return FZipOption; }
  void SetPKZipOption(char aValue);

  // Name of a log file; empty: no log.
  const std::string &LogFile() const { return FLogFile; }
  void SetLogFile(const std::string &aValue) { FLogFile = aValue; }
  const TAbProgressStep &OnProgressStep() const { return FOnProgressStep; }
  void SetOnProgressStep(TAbProgressStep aValue) { FOnProgressStep = std::move(aValue); }
  uint32_t Options() const { return FOptions; }
  void SetOptions(uint32_t aValue) { FOptions = aValue; }

  // Stop inflating once this many leading bytes are produced; 0: no limit.
  int64_t PartialSize() const { return FPartSize; }
  void SetPartialSize(int64_t aValue) { FPartSize = aValue; }
  // Input size that 100 % stands for; -1: the size of the source stream.
  int64_t StreamSize() const { return FStreamSize; }
  void SetStreamSize(int64_t aValue) { FStreamSize = aValue; }
  // Results of Inflate: compressed bytes consumed, uncompressed bytes produced.
  int64_t CompressedSize() const { return FSizeCompressed; }
  void SetCompressedSize(int64_t aValue) { FSizeCompressed = aValue; }
  int64_t NormalSize() const { return FSizeNormal; }
  void SetNormalSize(int64_t aValue) { FSizeNormal = aValue; }

private:
  int32_t FAmpleLength = 8;
  int32_t FChainLength = 32;
  std::string FLogFile;
  int32_t FMaxLazy = 16;
  TAbProgressStep FOnProgressStep;
  uint32_t FOptions = AbDfDefaultOptions;
  int64_t FPartSize = 0;
  int64_t FSizeCompressed = 0;
  int64_t FSizeNormal = 0;
  int64_t FStreamSize = 0;
  int32_t FWindowSize = 32768;
  char FZipOption = 'n';
};

enum class TAbLineDelimiter : uint8_t { ldCRLF, ldLF };
using enum TAbLineDelimiter;

// Write-only, buffered text log. Bytes collect in a 4 096-byte buffer and go
// to the file when it is full and when the log is closed. Read and most seeks
// are programming errors (assertion failures).
class TAbLogger : public TStream {
public:
  static constexpr int32_t BufferSize = 4096;

  // Creates (or replaces) the named file; an empty name is a programming error.
  explicit TAbLogger(const std::string &aLogName);
  // Logs into a stream of the caller's making (owned from now on).
  explicit TAbLogger(std::unique_ptr<TStream> aStream);
  // Writes out what is held, swallowing a failure; call Close to see it.
  ~TAbLogger() override;
  TAbLogger(const TAbLogger &) = delete;
  TAbLogger &operator=(const TAbLogger &) = delete;

  int64_t Read(void *Buffer, int64_t Count) override;
  int64_t Write(const void *Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  // The text, then the line ending.
  void WriteLine(const std::string &aText);
  // The text alone; an empty text writes nothing.
  void WriteStr(const std::string &aText);

  TAbLineDelimiter LineDelimiter() const { return FLineDelim; }
  void SetLineDelimiter(TAbLineDelimiter aValue) { FLineDelim = aValue; }
  // Bytes held in the buffer, not yet in the file.
  int32_t HeldBytes() const { return static_cast<int32_t>(FCurPos - FBuffer.get()); }

  // Writes out the bytes held and closes the file (the finish step of the
  // log's life); raises the file's own error when it cannot take them.
  void Close();

private:
  // Writes every byte held; true when the file took them all. What the file
  // did not take moves to the front of the buffer.
  bool logWriteBuffer();

  std::unique_ptr<uint8_t[]> FBuffer;
  uint8_t *FCurPos = nullptr;
  TAbLineDelimiter FLineDelim = ldCRLF;
  std::unique_ptr<TStream> FStream;
};

} // namespace ovk
