// Inflate against zlib: streams made by zlib at every level and strategy,
// decoded whole, in small reads and one byte at a time, by the fast loop and
// by the exact loop, which must agree on everything a caller can see.

#include <gtest/gtest.h>

#include <tuple>

#include "inflate_test_support.h"

namespace ovk::test {
namespace {

using inflate_detail::dlExact;
using inflate_detail::dlFast;

struct TStrategy {
  const char *Name;
  int Value;
};
const TStrategy Strategies[] = {{"Default", Z_DEFAULT_STRATEGY}, {"Filtered", Z_FILTERED},
                                {"HuffmanOnly", Z_HUFFMAN_ONLY}, {"Rle", Z_RLE},
                                {"Fixed", Z_FIXED}};

struct TSample {
  const char *Name;
  std::string Data;
};

const std::vector<TSample> &Samples() {
  static const std::vector<TSample> List = {
      {"empty", ""},
      {"one byte", "x"},
      {"text", MakeText(200000, 1)},
      {"random", MakeRandom(70000, 2)},
      {"runs", MakeRuns(300000, 3)},
      {"binary", MakeBinary(200000, 4)},
      {"huge run", std::string(1 << 20, 'z')},
      // Stored blocks (the random parts) between Huffman blocks, over more
      // output than the window's buffer holds.
      {"text and random", MakeText(150000, 5) + MakeRandom(100000, 6) + MakeText(150000, 7) + MakeRandom(70000, 8)},
  };
  return List;
}

// Checks a run that should have decoded aData from a stream of aStreamSize
// bytes followed by a trailer.
void ExpectDecoded(const TInflateOutcome &R, const std::string &aData, size_t aStreamSize) {
  ASSERT_EQ(R.Error, "");
  ASSERT_EQ(R.Output.size(), aData.size());
  EXPECT_TRUE(R.Output == aData) << "output differs";
  EXPECT_EQ(R.Result, ZlibCrc32(aData));
  EXPECT_EQ(R.NormalSize, static_cast<int64_t>(aData.size()));
  EXPECT_EQ(R.CompressedSize, static_cast<int64_t>(aStreamSize));
  EXPECT_EQ(R.SourcePosition, static_cast<int64_t>(aStreamSize));
}

class InflateZlibOracle : public ::testing::TestWithParam<std::tuple<int, TStrategy>> {};

TEST_P(InflateZlibOracle, DecodesEverySampleLikeZlibInBothLoops) {
  const auto [Level, Strategy] = GetParam();
  for (const TSample &S : Samples()) {
    SCOPED_TRACE(S.Name);
    const std::string Stream = ZlibDeflateRaw(S.Data, Level, Strategy.Value);
    TInflateRun Run;
    Run.Trailer = "TRAILING BYTES";
    const TInflateOutcome Fast = RunInflate(Stream, Run);
    ExpectDecoded(Fast, S.Data, Stream.size());
    Run.Loop = dlExact;
    const TInflateOutcome Exact = RunInflate(Stream, Run);
    EXPECT_TRUE(Fast == Exact) << "the fast and the exact loop disagree";
    Run.Loop = dlFast;
    Run.InPlace = true;
    EXPECT_TRUE(RunInflate(Stream, Run) == WithoutWrites(Fast)) << "decoding in place differs";
  }
}

std::string OracleName(const ::testing::TestParamInfo<std::tuple<int, TStrategy>> &aInfo) {
  return "Level" + std::to_string(std::get<0>(aInfo.param)) + std::get<1>(aInfo.param).Name;
}

INSTANTIATE_TEST_SUITE_P(AllLevelsAndStrategies, InflateZlibOracle,
                         ::testing::Combine(::testing::Range(0, 10), ::testing::ValuesIn(Strategies)), OracleName);

// Small reads exercise the fill and the hand-over between the loops at every
// phase; one byte per read keeps the fast loop out entirely.
TEST(InflateZlib, SmallReadsGiveTheSameOutcomeAsWholeReads) {
  const std::string Data = MakeText(60000, 7) + MakeBinary(60000, 8) + MakeRandom(5000, 9);
  for (int Level : {1, 6, 9}) {
    for (int64_t MaxRead : {1, 3, 4, 5, 1000, 16383}) {
      SCOPED_TRACE("level " + std::to_string(Level) + ", reads of " + std::to_string(MaxRead));
      const std::string Stream = ZlibDeflateRaw(Data, Level);
      TInflateRun Whole;
      Whole.Trailer = "after";
      TInflateOutcome Expected = RunInflate(Stream, Whole);
      ExpectDecoded(Expected, Data, Stream.size());
      for (auto Loop : {dlFast, dlExact}) {
        TInflateRun Run = Whole;
        Run.MaxRead = MaxRead;
        Run.Loop = Loop;
        const TInflateOutcome R = RunInflate(Stream, Run);
        EXPECT_TRUE(R == Expected);
      }
    }
  }
}

// The window writes 32 768-byte slices and holds up to 65 536 bytes (plus
// one match) before a slice leaves; outputs that end at and next to those
// edges.
TEST(InflateZlib, OutputEndingAtBufferEdgesIsWrittenInSlices) {
  const int64_t Sizes[] = {32767, 32768, 32769, 65535, 65536, 65537, 65536 + 258, 65536 + 259,
                           98303, 98304, 98305, 131072, 163840, 163841};
  for (int64_t Size : Sizes) {
    for (int Strategy : {Z_DEFAULT_STRATEGY, Z_HUFFMAN_ONLY, Z_RLE}) {
      SCOPED_TRACE("size " + std::to_string(Size) + ", strategy " + std::to_string(Strategy));
      const std::string Data = MakeBinary(static_cast<size_t>(Size), static_cast<uint32_t>(Size));
      const std::string Stream = ZlibDeflateRaw(Data, 6, Strategy);
      const TInflateOutcome Fast = RunInflate(Stream);
      ExpectDecoded(Fast, Data, Stream.size());
      // Every slice but the last is 32 768 bytes; a slice leaves as soon as
      // 65 536 bytes are held, so the last write is below that.
      ASSERT_FALSE(Fast.Writes.empty());
      for (size_t i = 0; i + 1 < Fast.Writes.size(); ++i) EXPECT_EQ(Fast.Writes[i], 32768);
      EXPECT_LT(Fast.Writes.back(), 65536);
      const int64_t Slices = Size >= 65536 ? (Size - 65536) / 32768 + 1 : 0;
      EXPECT_EQ(static_cast<int64_t>(Fast.Writes.size()), Slices + 1);
      TInflateRun Exact;
      Exact.Loop = dlExact;
      EXPECT_TRUE(RunInflate(Stream, Exact) == Fast);
    }
  }
}

TEST(InflateZlib, TwoStreamsBackToBackAreReadOneAfterTheOther) {
  const std::string A = MakeText(50000, 11), B = MakeBinary(70000, 12);
  for (int64_t MaxRead : {int64_t{1}, int64_t{7}, INT64_MAX}) {
    SCOPED_TRACE("reads of " + std::to_string(MaxRead));
    const std::string SA = ZlibDeflateRaw(A, 6), SB = ZlibDeflateRaw(B, 9, Z_FIXED);
    const std::string Both = SA + SB;
    TTrickleStream Src(Both, MaxRead);
    TMemoryStream OutA, OutB;
    TAbDeflateHelper Helper;
    EXPECT_EQ(Inflate(&Src, &OutA, &Helper), ZlibCrc32(A));
    EXPECT_EQ(Src.Position(), static_cast<int64_t>(SA.size()));
    EXPECT_EQ(Helper.CompressedSize(), static_cast<int64_t>(SA.size()));
    EXPECT_EQ(Inflate(&Src, &OutB, &Helper), ZlibCrc32(B));
    EXPECT_EQ(Src.Position(), static_cast<int64_t>(Both.size()));
    EXPECT_EQ(Helper.CompressedSize(), static_cast<int64_t>(SB.size()));
    EXPECT_EQ(Helper.NormalSize(), static_cast<int64_t>(B.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(OutA.Memory()), OutA.Size()), A);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(OutB.Memory()), OutB.Size()), B);
  }
}

TEST(InflateZlib, TestModeWritesNothingAndCountsEverything) {
  const std::string Data = MakeText(300000, 13);
  const std::string Stream = ZlibDeflateRaw(Data, 6);
  for (auto Loop : {dlFast, dlExact}) {
    TInflateRun Run;
    Run.Options = AbDfDefaultOptions | AbDfOptionTestOnly;
    Run.Loop = Loop;
    const TInflateOutcome R = RunInflate(Stream, Run);
    EXPECT_EQ(R.Error, "");
    EXPECT_TRUE(R.Output.empty());
    EXPECT_TRUE(R.Writes.empty());
    EXPECT_EQ(R.Result, ZlibCrc32(Data));
    EXPECT_EQ(R.NormalSize, static_cast<int64_t>(Data.size()));
    EXPECT_EQ(R.CompressedSize, static_cast<int64_t>(Stream.size()));
  }
}

TEST(InflateZlib, Adler32OptionReturnsTheAdlerChecksum) {
  for (const TSample &S : Samples()) {
    SCOPED_TRACE(S.Name);
    TInflateRun Run;
    Run.Options = AbDfDefaultOptions | AbDfOptionAdler32;
    const TInflateOutcome R = RunInflate(ZlibDeflateRaw(S.Data, 6), Run);
    EXPECT_EQ(R.Error, "");
    EXPECT_EQ(R.Result, ZlibAdler32(S.Data));
  }
}

TEST(InflateZlib, PartialSizeStopsQuietlyAfterTheLeadingBytes) {
  struct TCase {
    int64_t Part;
    int64_t DataSize;
    int Strategy;
    int64_t AtLeast;
    int64_t Below; // output stays below this
  };
  const TCase Cases[] = {
      {100, 1000, Z_FIXED, 100, 100 + 258},
      {100, 1000, Z_DEFAULT_STRATEGY, 100, 100 + 258},
      {1, 5000, Z_HUFFMAN_ONLY, 1, 2},
      {65536, 300000, Z_DEFAULT_STRATEGY, 65536, 65536 + 258},
      {100000, 300000, Z_DEFAULT_STRATEGY, 65536, 65536 + 258}, // lowered to the write point
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE("part " + std::to_string(C.Part) + " of " + std::to_string(C.DataSize));
    const std::string Data = MakeText(static_cast<size_t>(C.DataSize), 21);
    const std::string Stream = ZlibDeflateRaw(Data, 6, C.Strategy);
    TInflateRun Run;
    Run.PartialSize = C.Part;
    const TInflateOutcome Fast = RunInflate(Stream, Run);
    EXPECT_EQ(Fast.Error, "");
    EXPECT_EQ(Fast.Result, 0u);
    EXPECT_GE(static_cast<int64_t>(Fast.Output.size()), C.AtLeast);
    EXPECT_LT(static_cast<int64_t>(Fast.Output.size()), C.Below);
    EXPECT_EQ(Fast.Output, Data.substr(0, Fast.Output.size()));
    EXPECT_EQ(Fast.NormalSize, static_cast<int64_t>(Fast.Output.size()));
    EXPECT_EQ(Fast.CompressedSize, Fast.SourcePosition);
    EXPECT_LT(Fast.CompressedSize, static_cast<int64_t>(Stream.size()));
    Run.Loop = dlExact;
    EXPECT_TRUE(RunInflate(Stream, Run) == Fast);
    Run.Loop = dlFast;
    Run.InPlace = true;
    EXPECT_TRUE(RunInflate(Stream, Run) == WithoutWrites(Fast));
  }
}

// A memory stream is decoded into in place only when the output goes at its
// end; written in its middle, the bytes after the output stay as they were
// (word-at-a-time copies overrun their end inside the window's own buffer).
TEST(InflateZlib, MemoryDestinationKeepsTheBytesAfterTheOutput) {
  const std::string Data = MakeRuns(300000, 51) + MakeText(100000, 52);
  const std::string Stream = ZlibDeflateRaw(Data, 6);
  const std::string Before = "0123456789", After(Data.size() + 4096, '#');
  TMemoryStream Dest;
  Dest.WriteBuffer(Before.data(), static_cast<int64_t>(Before.size()));
  Dest.WriteBuffer(After.data(), static_cast<int64_t>(After.size()));
  Dest.SetPosition(static_cast<int64_t>(Before.size()));
  TReadOnlyMemoryStream Src(Stream.data(), static_cast<int64_t>(Stream.size()));
  EXPECT_EQ(Inflate(&Src, &Dest, nullptr), ZlibCrc32(Data));
  EXPECT_EQ(Dest.Position(), static_cast<int64_t>(Before.size() + Data.size()));
  const std::string All(reinterpret_cast<const char *>(Dest.Memory()), static_cast<size_t>(Dest.Size()));
  EXPECT_TRUE(All == Before + Data + After.substr(Data.size()));
}

TEST(InflateZlib, ProgressReportsTheSameSequenceInBothLoops) {
  const std::string Data = MakeText(400000, 31) + MakeRandom(40000, 32);
  const std::string Stream = ZlibDeflateRaw(Data, 6);
  TInflateRun Run;
  Run.WithProgress = true;
  const TInflateOutcome Fast = RunInflate(Stream, Run);
  ExpectDecoded(Fast, Data, Stream.size());
  ASSERT_FALSE(Fast.Progress.empty());
  EXPECT_EQ(Fast.Progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(Fast.Progress.begin(), Fast.Progress.end()));
  Run.Loop = dlExact;
  EXPECT_TRUE(RunInflate(Stream, Run) == Fast);
  Run.Loop = dlFast;
  Run.InPlace = true;
  EXPECT_TRUE(RunInflate(Stream, Run) == WithoutWrites(Fast));
}

// Streams damaged at random: both loops must agree on every outcome, every
// failure must be an inflate error, and wherever zlib accepts the stream the
// output must be zlib's.
TEST(InflateZlib, DamagedStreamsAgreeBetweenLoopsAndWithZlib) {
  std::vector<std::string> Bases;
  Bases.push_back(ZlibDeflateRaw(MakeText(3000, 41), 6));
  Bases.push_back(ZlibDeflateRaw(MakeBinary(5000, 42), 9));
  Bases.push_back(ZlibDeflateRaw(MakeRuns(8000, 43), 6, Z_FIXED));
  Bases.push_back(ZlibDeflateRaw(MakeText(40000, 44) + MakeRandom(200, 45), 1, Z_DEFAULT_STRATEGY, 1));
  std::mt19937 Rng(46);
  int Accepted = 0, Rejected = 0;
  for (int Round = 0; Round < 3000; ++Round) {
    std::string S = Bases[Round % Bases.size()];
    const int Kind = static_cast<int>(Rng() % 4);
    if (Kind == 0) {
      for (int k = 0; k < 1 + static_cast<int>(Rng() % 3); ++k) S[Rng() % S.size()] ^= static_cast<char>(1u << (Rng() % 8));
    } else if (Kind == 1) {
      S.resize(Rng() % S.size());
    } else if (Kind == 2) {
      S[Rng() % S.size()] = static_cast<char>(Rng());
    } else {
      const size_t At = Rng() % S.size();
      S = S.substr(0, At) + MakeRandom(1 + Rng() % 8, Rng()) + S.substr(At);
    }
    SCOPED_TRACE("round " + std::to_string(Round));
    TInflateRun Run;
    Run.MaxRead = Round % 3 == 0 ? 5 : INT64_MAX;
    const TInflateOutcome Fast = RunInflate(S, Run);
    Run.Loop = dlExact;
    const TInflateOutcome Exact = RunInflate(S, Run);
    ASSERT_TRUE(Fast == Exact) << "fast: " << Fast.Error << "\nexact: " << Exact.Error;
    Run.Loop = dlFast;
    Run.InPlace = true;
    Run.DestPrefix = "earlier content";
    const TInflateOutcome InPlace = RunInflate(S, Run);
    ASSERT_TRUE(InPlace == WithoutWrites(Fast)) << "in place: " << InPlace.Error << "\nfast: " << Fast.Error;
    if (!Fast.Error.empty()) {
      EXPECT_TRUE(Fast.InflateError) << Fast.Error;
      ++Rejected;
    } else {
      ++Accepted;
    }
    std::string ZOut;
    if (ZlibInflateRaw(S, ZOut)) {
      EXPECT_EQ(Fast.Error, "");
      EXPECT_TRUE(Fast.Output == ZOut);
    }
  }
  // Both kinds of outcome occur, so both paths were exercised.
  EXPECT_GT(Accepted, 0);
  EXPECT_GT(Rejected, 0);
}

} // namespace
} // namespace ovk::test
