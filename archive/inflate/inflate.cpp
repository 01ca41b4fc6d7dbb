// Deflate and deflate64 decoding.
//
// Format notes (RFC 1951). A stream is a series of blocks, each starting with
// a last-block bit and a two-bit type: 0 stored (byte-aligned LEN, NLEN =
// ~LEN, then LEN raw bytes), 1 fixed Huffman codes, 2 dynamic Huffman codes
// (HLIT, HDIST, HCLEN, the code-length code, then the literal/length and
// distance code lengths run-length coded with symbols 16, 17, 18), 3 invalid.
// Huffman blocks are a series of literal (0-255), end-of-block (256) and
// length (257-285) symbols; each length is followed by a distance symbol.
// Deflate64 differs in three places: 64 KiB of history, distance symbols 30
// and 31 (32 769 and 49 153 plus 14 extra bits), and length symbol 285 that
// carries 16 extra bits on a base of 3 (lengths up to 65 538).
//
// Two decode loops give the same results. The exact loop (here) peeks, looks
// up in the trees and discards through TAbDfInBitStream and adds through
// TAbDfOutputWindow, one symbol at a time. The fast loop (fast_decoder.h)
// works on the same reader's buffer and the same window's memory without
// checks per bit or byte while worst-case margins hold, and hands the state
// back as their own operations would have left it; where the margins do not
// hold, a careful step decodes a symbol as the exact loop does, through the
// fast loop's tables. Distances are checked against the output produced in
// both loops.

#include "archive/inflate/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archive/exceptions.h"
#include "archive/inflate/fast_decoder.h"
#include "archive/inflate/huffman_tree.h"
#include "archive/inflate/in_bit_stream.h"
#include "archive/inflate/output_window.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"

namespace ovk {

namespace {

// The order in which the code-length code lengths are stored.
constexpr std::array<uint8_t, 19> CodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Room for the largest HLIT (286) plus the largest HDIST (32).
constexpr int32_t MaxCodeLengths = 286 + 32;

constexpr uint32_t EntrySymbol(uint32_t aEntry) { return aEntry & 0xFFFF; }
constexpr uint32_t EntryCodeLength(uint32_t aEntry) { return (aEntry >> 16) & 0xFF; }
constexpr uint32_t EntryExtraBits(uint32_t aEntry) { return aEntry >> 24; }

[[noreturn]] void RaiseInternal(const char *aMessage) { throw EAbInternalInflateError(aMessage); }

} // namespace

namespace inflate_detail {
[[noreturn]] void RaiseInvalidLengthSymbol() {
  RaiseInternal("decoded an invalid length symbol: greater than 285 [DecodeData]");
}
[[noreturn]] void RaiseInvalidDistanceSymbol() {
  RaiseInternal("decoded an invalid distance symbol: greater than 29 [DecodeData]");
}
// Deflate64 accepts every distance symbol; only a bit pattern that no code of
// the distance tree matches is corrupt.
[[noreturn]] void RaiseNoDistanceCode() {
  RaiseInternal("decoded an invalid distance symbol: no distance code matches [DecodeData]");
}
} // namespace inflate_detail

namespace {

// ---- the exact loop and the block routines ----

using namespace inflate_detail;

struct TInflateContext {
  TAbDfInBitStream &Reader;
  TAbDfOutputWindow &Window;
  bool Deflate64;
  bool UseFastLoop;
};

// Where the exact loop looks codes up: a tree's full decode table, whose
// entries are extra bits << 24 | code length << 16 | symbol, or
// AbDfEmptyEntry where no code matches.
struct TTreeLookup {
  const TAbDfDecodeHuffmanTree &Tree;
  int32_t Bits() const { return Tree.LookupBitLength(); }
  uint32_t Entry(uint32_t aBits) const { return Tree.Decode(aBits & AbDfBitMasks[Bits()]); }
};

// One symbol (and, for a length, its distance) through peek, lookup and
// discard. True at the end of the block.
bool DecodeOneExact(TInflateContext &C, const TTreeLookup &LitTree, const TTreeLookup &DistTree) {
  TAbDfInBitStream &R = C.Reader;
  const int32_t LitBits = LitTree.Bits();
  const uint32_t Bits = R.PeekBits(LitBits + (C.Deflate64 ? 16 : 5));
  const uint32_t Entry = LitTree.Entry(Bits);
  const uint32_t Sym = EntrySymbol(Entry);
  const int32_t L = static_cast<int32_t>(EntryCodeLength(Entry));
  if (Sym == 256) {
    R.DiscardBits(L);
    return true;
  }
  if (Sym < 256) {
    C.Window.AddLiteral(static_cast<uint8_t>(Sym));
    R.DiscardBits(L);
    return false;
  }
  if (Sym > 285) RaiseInvalidLengthSymbol();
  int32_t Len;
  if (!C.Deflate64 && Sym == 285) {
    Len = 258;
    R.DiscardBits(L);
  } else {
    const int32_t x = static_cast<int32_t>(EntryExtraBits(Entry));
    Len = LengthBase[Sym - 257];
    if (x > 0) Len += static_cast<int32_t>((Bits >> L) & AbDfBitMasks[x]);
    R.DiscardBits(L + x);
  }
  const int32_t DistBits = DistTree.Bits();
  const uint32_t DBits = R.PeekBits(DistBits + 14);
  const uint32_t DEntry = DistTree.Entry(DBits);
  const uint32_t DSym = EntrySymbol(DEntry);
  if (!C.Deflate64 && DSym > 29) RaiseInvalidDistanceSymbol();
  if (C.Deflate64 && DEntry == AbDfEmptyEntry) RaiseNoDistanceCode();
  const int32_t DL = static_cast<int32_t>(EntryCodeLength(DEntry));
  const int32_t Dx = static_cast<int32_t>(EntryExtraBits(DEntry));
  int32_t Dist = static_cast<int32_t>(DistanceBase[DSym]);
  if (Dx > 0) Dist += static_cast<int32_t>((DBits >> DL) & AbDfBitMasks[Dx]);
  R.DiscardBits(DL + Dx);
  C.Window.AddLenDist(Len, Dist);
  return false;
}

// The symbols of one Huffman block through the fast loop, with the careful
// step on the same tables for a symbol wherever the fast loop's margins run
// out.
void DecodeWithFastTables(TInflateContext &C, const TFastTables &aFast) {
  const TFastRun FastRun = SelectFastRun(C.Deflate64);
  for (;;) {
    if (FastRun(C.Reader, C.Window, aFast)) return;
    if (DecodeOneCareful(C.Reader, C.Window, aFast, C.Deflate64)) return;
  }
}

// The symbols of one Huffman block through the exact loop and the trees.
void DecodeWithTrees(TInflateContext &C, const TAbDfDecodeHuffmanTree &aLitTree,
                     const TAbDfDecodeHuffmanTree &aDistTree) {
  const TTreeLookup Lit{aLitTree}, Dist{aDistTree};
  while (!DecodeOneExact(C, Lit, Dist)) {
  }
}

void InflateStoredBlock(TInflateContext &C) {
  C.Reader.AlignToByte();
  uint8_t Header[4];
  C.Reader.ReadBuffer(Header, 4);
  const uint32_t Len = LoadLE16(Header);
  const uint32_t NLen = LoadLE16(Header + 2);
  if (NLen != (~Len & 0xFFFF))
    RaiseInternal("invalid stored block (length and NOT length do not match) [InflateStoredBlock]");
  C.Window.AddStoredBlock(C.Reader, static_cast<int32_t>(Len));
}

void InflateFixedBlock(TInflateContext &C) {
  if (C.UseFastLoop)
    DecodeWithFastTables(C, FixedFastTables(C.Deflate64));
  else
    DecodeWithTrees(C, FixedLitLenTree(), FixedDistTree());
}

// One symbol of a dynamic block's code lengths, from its code-length code
// entry aEntry and the input bits aBits that start with its code: a length
// (0 to 15) stored at aLengths[ai], or a repeat (16: the previous length 3
// to 6 times, 17: zero 3 to 10 times, 18: zero 11 to 138 times, the count in
// the extra bits after the code) stored from ai on. Both readers decode
// through it. Returns the bits the symbol takes (code and extra bits), or 0
// with the message of the corrupt case in aError and nothing stored.
[[gnu::always_inline]] inline uint32_t TakeCodeLength(uint32_t aEntry, uint32_t aBits, int32_t aLookupBits,
                                                      std::array<int32_t, MaxCodeLengths> &aLengths, int32_t &ai,
                                                      const char *&aError) {
  const uint32_t Sym = EntrySymbol(aEntry);
  const uint32_t L = EntryCodeLength(aEntry);
  if (Sym > 18) {
    aError = "decoded a symbol not between 0 and 18 {ReadLitDistCodeLengths}";
    return 0;
  }
  if (L == 0 || L > static_cast<uint32_t>(aLookupBits)) {
    aError = "decoded a code length out of range {ReadLitDistCodeLengths}";
    return 0;
  }
  if (Sym <= 15) {
    aLengths[static_cast<size_t>(ai++)] = static_cast<int32_t>(Sym);
    return L;
  }
  // Extra bits 2, 3, 7 and the least count 3, 3, 11 of symbols 16, 17, 18.
  const uint32_t ExtraBits = Sym == 16 ? 2 : Sym == 17 ? 3 : 7;
  const int32_t Run = (Sym == 18 ? 11 : 3) + static_cast<int32_t>((aBits >> L) & AbDfBitMasks[ExtraBits]);
  if (Sym == 16 && ai == 0) {
    aError = "repeat of the previous code length, but there is none {ReadLitDistCodeLengths}";
    return 0;
  }
  if (ai + Run > MaxCodeLengths) {
    aError = "a run of code lengths goes past the end of the length array {ReadLitDistCodeLengths}";
    return 0;
  }
  // The lengths start as zeros: only a repeat of a length other than zero
  // stores anything.
  if (Sym == 16)
    if (const int32_t Previous = aLengths[static_cast<size_t>(ai - 1)]; Previous != 0)
      std::fill_n(aLengths.begin() + ai, Run, Previous);
  ai += Run;
  return L + ExtraBits;
}

void ReadLitDistCodeLengths(TAbDfInBitStream &R, const TAbDfDecodeHuffmanTree &CodeLenTree,
                            std::array<int32_t, MaxCodeLengths> &Lengths, int32_t aCount) {
  Lengths.fill(0);
  const int32_t LookupBits = CodeLenTree.LookupBitLength();
  int32_t i = 0;
  while (i < aCount) {
    const uint32_t Bits = R.PeekBits(LookupBits + 7);
    const char *Error = nullptr;
    const uint32_t Taken =
        TakeCodeLength(CodeLenTree.Decode(Bits & AbDfBitMasks[LookupBits]), Bits, LookupBits, Lengths, i, Error);
    if (Taken == 0) RaiseInternal(Error);
    R.DiscardBits(static_cast<int32_t>(Taken));
  }
}

// Bytes of the reader's buffer that the longest set of code lengths can take
// (318 codes of at most 7 bits, each with at most 7 extra bits), plus the
// bytes a refill reads ahead.
constexpr int64_t LongestCodeLengths = (MaxCodeLengths * 14 + 7) / 8 + 16;

// The same as ReadLitDistCodeLengths (the same lengths, errors and reader
// state), read straight from the reader's buffer through a 64-bit bit buffer
// of its own, refilled a word at a time as the fast loop does. Only while the
// buffer holds every byte the lengths could take, so that no end of data can
// come; false, with nothing read, when it does not.
bool ReadLitDistCodeLengthsDirect(TAbDfInBitStream &R, const TAbDfDecodeHuffmanTree &CodeLenTree,
                                  std::array<int32_t, MaxCodeLengths> &Lengths, int32_t aCount) {
  const TAbDfInBitStream::TDirectState Input = R.DirectState();
  if (Input.BufEnd - Input.BufPos < LongestCodeLengths) return false;
  Lengths.fill(0);
  const int32_t LookupBits = CodeLenTree.LookupBitLength();
  const uint32_t LookupMask = AbDfBitMasks[LookupBits];
  const uint32_t *const Decodes = CodeLenTree.Decodes();
  const uint8_t *const P0 = Input.BufPos;
  const uint32_t B0 = static_cast<uint32_t>(Input.BitsLeft);
  uint64_t BitBuf = Input.BitBuffer;
  uint32_t BitsLeft = B0;
  const uint8_t *In = P0;
  // A failure leaves the reader before the symbol that failed, as the
  // reader's peek does.
  auto Fail = [&](const char *aMessage) {
    HandBackBits(R, P0, B0, In, BitsLeft, BitBuf);
    RaiseInternal(aMessage);
  };
  int32_t i = 0;
  while (i < aCount) {
    // At least 56 valid bits: a code with its extra bits takes at most 14.
    BitBuf |= LoadLE64(In) << BitsLeft;
    In += 7 - (BitsLeft >> 3);
    BitsLeft |= 56;
    const uint32_t Bits = static_cast<uint32_t>(BitBuf);
    const char *Error = nullptr;
    const uint32_t Taken = TakeCodeLength(Decodes[Bits & LookupMask], Bits, LookupBits, Lengths, i, Error);
    if (Taken == 0) Fail(Error);
    BitBuf >>= Taken;
    BitsLeft -= Taken;
  }
  HandBackBits(R, P0, B0, In, BitsLeft, BitBuf);
  return true;
}

void InflateDynamicBlock(TInflateContext &C) {
  TAbDfInBitStream &R = C.Reader;
  const int32_t HLit = static_cast<int32_t>(R.ReadBits(5)) + 257;
  const int32_t HDist = static_cast<int32_t>(R.ReadBits(5)) + 1;
  const int32_t HCLen = static_cast<int32_t>(R.ReadBits(4)) + 4;
  if (HLit > 286) RaiseInternal("count of literal codes in dynamic block is greater than 286 [InflateDynamicBlock]");
  if (!C.Deflate64 && HDist > 30)
    RaiseInternal("count of distance codes in dynamic block is greater than 30 [InflateDynamicBlock]");

  std::array<int32_t, MaxCodeLengths> Lengths{};
  for (int32_t i = 0; i < HCLen; ++i) Lengths[CodeLengthOrder[static_cast<size_t>(i)]] = static_cast<int32_t>(R.ReadBits(3));
  TAbDfDecodeHuffmanTree CodeLenTree(19, 7, huDecoding);
  CodeLenTree.Build(Lengths, 0, 19, {}, 0);
  if (CodeLenTree.OverSubscribed())
    RaiseInternal("over-subscribed set of code length codes [InflateDynamicBlock]");

  if (!C.UseFastLoop || !ReadLitDistCodeLengthsDirect(R, CodeLenTree, Lengths, HLit + HDist))
    ReadLitDistCodeLengths(R, CodeLenTree, Lengths, HLit + HDist);

  const std::span<const int32_t> LitLengths(Lengths.data(), static_cast<size_t>(HLit));
  const std::span<const int32_t> DistLengths(Lengths.data() + HLit, static_cast<size_t>(HDist));
  if (C.UseFastLoop) {
    // The fast tables and their canonical codes stand in for the trees.
    TFastTables Fast;
    Fast.LitCode.Build(LitLengths);
    if (Fast.LitCode.OverSubscribed())
      RaiseInternal("over-subscribed set of literal/length codes [InflateDynamicBlock]");
    Fast.DistCode.Build(DistLengths);
    if (Fast.DistCode.OverSubscribed())
      RaiseInternal("over-subscribed set of distance codes [InflateDynamicBlock]");
    Fast.Fill(C.Deflate64);
    DecodeWithFastTables(C, Fast);
    return;
  }
  TAbDfDecodeHuffmanTree LitTree(286, 15, huDecoding);
  LitTree.Build(Lengths, 0, HLit, LengthExtraBits, 257);
  if (LitTree.OverSubscribed())
    RaiseInternal("over-subscribed set of literal/length codes [InflateDynamicBlock]");
  TAbDfDecodeHuffmanTree DistTree(C.Deflate64 ? 32 : 30, 15, huDecoding);
  DistTree.Build(Lengths, HLit, HDist, DistanceExtraBits, 0);
  if (DistTree.OverSubscribed()) RaiseInternal("over-subscribed set of distance codes [InflateDynamicBlock]");
  DecodeWithTrees(C, LitTree, DistTree);
}

// The caller's options as one run uses them: progress is reported only to a
// listener, over the source's size unless the caller named a size.
void TakeRunOptions(TAbDeflateHelper &aOptions, const TAbDeflateHelper *aHelper, TStream &aSource) {
  if (aHelper) aOptions.Assign(*aHelper);
  if (aOptions.OnProgressStep()) {
    if (aOptions.StreamSize() == -1) aOptions.SetStreamSize(aSource.Size());
  } else {
    aOptions.SetOnProgressStep(nullptr);
    aOptions.SetStreamSize(0);
  }
}

// The log the options ask for, with its heading written; none without a name.
std::unique_ptr<TAbLogger> OpenInflateLog(const TAbDeflateHelper &aOptions) {
  if (aOptions.LogFile().empty()) return nullptr;
  auto Log = std::make_unique<TAbLogger>(aOptions.LogFile());
  Log->WriteLine("INFLATING STREAM...");
  Log->WriteLine("Need to recompile the app with UseLogging turned on");
  return Log;
}

// Decodes block after block up to the one marked last.
void InflateBlocks(TInflateContext &C) {
  bool LastBlock;
  do {
    LastBlock = C.Reader.ReadBit();
    switch (C.Reader.ReadBits(2)) {
    case 0:
      InflateStoredBlock(C);
      break;
    case 1:
      InflateFixedBlock(C);
      break;
    case 2:
      InflateDynamicBlock(C);
      break;
    default:
      RaiseInternal("starting new block, but invalid block type [Inflate]");
    }
  } while (!LastBlock);
}

// What a failed decode leaves for the caller: a stop on the partial size or
// on the progress listener's abort is no failure (empty); an internal error
// is logged and becomes the inflate error; anything else goes on as it is.
std::exception_ptr FailureOfDecode(std::exception_ptr aRaised, TAbLogger *aLog) {
  try {
    std::rethrow_exception(aRaised);
  } catch (const EAbPartSizedInflate &) {
    return nullptr;
  } catch (const EAbAbortProgress &) {
    return nullptr;
  } catch (const EAbInternalInflateError &E) {
    try {
      if (aLog) aLog->WriteLine("Internal exception raised: " + E.Message());
    } catch (...) {
      // The log is a diagnostic; the inflate error below is what counts.
    }
    return std::make_exception_ptr(EAbInflateError(E.Message()));
  } catch (...) {
    return std::current_exception();
  }
}

// Finishes in order: the window writes out what it holds, the reader puts the
// source back after the data consumed, the log is flushed. Each step runs
// also after a failure; the first exception stays the one reported.
void FinishRun(TAbDfOutputWindow *aWindow, TAbDfInBitStream *aReader, TAbLogger *aLog, std::exception_ptr &aFailure) {
  auto FinishStep = [&aFailure](auto &&aStep) {
    try {
      aStep();
    } catch (...) {
      if (!aFailure) aFailure = std::current_exception();
    }
  };
  if (aWindow) FinishStep([&] { aWindow->Finish(); });
  if (aReader) FinishStep([&] { aReader->Finish(); });
  if (aLog) FinishStep([&] { aLog->Close(); });
}

uint32_t InflateRun(TStream *aSource, TStream *aDest, TAbDeflateHelper *aHelper, bool aUseFastLoop) {
  OVK_ASSERT(aSource != nullptr, "Inflate: a source stream is required");
  OVK_ASSERT(aDest != nullptr, "Inflate: a destination stream is required");

  // A private copy of the options; the caller's object is written only at
  // the end.
  TAbDeflateHelper Options;
  const int64_t SourceStart = aSource->Position();
  const int64_t DestStart = aDest->Position();
  TakeRunOptions(Options, aHelper, *aSource);
  std::unique_ptr<TAbLogger> Log = OpenInflateLog(Options);

  const bool Deflate64 = (Options.Options() & AbDfOptionDeflate64) != 0;
  const bool UseCRC32 = (Options.Options() & AbDfOptionAdler32) == 0;
  const bool TestOnly = (Options.Options() & AbDfOptionTestOnly) != 0;

  // On the stack: their buffers are kept by the thread between runs.
  std::optional<TAbDfInBitStream> Reader;
  std::optional<TAbDfOutputWindow> Window;
  uint32_t Result = 0;
  std::exception_ptr Failure;
  try {
    Reader.emplace(aSource, Options.StreamSize(), Options.OnProgressStep());
    Window.emplace(aDest, Deflate64, UseCRC32, Options.PartialSize(), TestOnly, Log.get());
    TInflateContext C{*Reader, *Window, Deflate64, aUseFastLoop};
    InflateBlocks(C);
    Result = Window->Checksum();
    if (TestOnly && aHelper) aHelper->SetNormalSize(Window->Position());
  } catch (...) {
    Result = 0;
    Failure = FailureOfDecode(std::current_exception(), Log.get());
  }
  FinishRun(Window ? &*Window : nullptr, Reader ? &*Reader : nullptr, Log.get(), Failure);
  if (Failure) std::rethrow_exception(Failure);

  if (aHelper) {
    if (!TestOnly) aHelper->SetNormalSize(aDest->Position() - DestStart);
    aHelper->SetCompressedSize(aSource->Position() - SourceStart);
  }
  return Result;
}

} // namespace

uint32_t Inflate(TStream *aSource, TStream *aDest, TAbDeflateHelper *aHelper) {
  return InflateRun(aSource, aDest, aHelper, true);
}

namespace inflate_detail {
uint32_t InflateUsing(TStream *aSource, TStream *aDest, TAbDeflateHelper *aHelper, TAbDfDecodeLoop aLoop) {
  return InflateRun(aSource, aDest, aHelper, aLoop == dlFast);
}
} // namespace inflate_detail

} // namespace ovk
