// TAbDfInBitStream: bit order, words and fills, zero padding at the end,
// the messages of each operation, progress and the source position
// afterwards.

#include "archive/inflate/in_bit_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "inflate_test_support.h"
#include "platform/exceptions.h"

namespace ovk::test {
namespace {

// A source whose reads deliver the sizes of a script, then everything.
class TScriptedStream : public TReadOnlyMemoryStream {
public:
  TScriptedStream(const std::string &aData, std::vector<int64_t> aSizes)
      : TReadOnlyMemoryStream(aData.data(), static_cast<int64_t>(aData.size())), FSizes(std::move(aSizes)) {}
  // Each call uses up one scripted size. A scripted 0 delivers nothing although data remains,
  // which looks like the end of the source to the reader.
  int64_t Read(void *Buffer, int64_t Count) override {
    const int64_t Limit = FNext < FSizes.size() ? FSizes[FNext++] : Count;
    return TReadOnlyMemoryStream::Read(Buffer, std::min(Count, Limit));
  }

private:
  std::vector<int64_t> FSizes;
  size_t FNext = 0;
};

// Takes ints so that values above 0x7F can be listed without a narrowing error; zero bytes are
// kept because the characters are appended one by one.
std::string Bytes(std::initializer_list<int> aList) {
  std::string S;
  for (int b : aList) S += static_cast<char>(b);
  return S;
}

// Runs aBody and returns the message of the EAbInternalInflateError it raises.
template <typename F>
std::string InternalError(F &&aBody) {
  // Only EAbInternalInflateError is caught. An EAssertionFailed, for instance, would leave this
  // helper and fail the test, so the two kinds of error cannot be confused.
  try {
    aBody();
  } catch (const EAbInternalInflateError &E) {
    return E.what();
  }
  return "(no error)";
}

TEST(InBitStream, EmptySourceFailsTheFirstReadBit) {
  const std::string Data;
  TReadOnlyMemoryStream Src(Data.data(), 0);
  // Constructing over an empty source raises nothing; the error waits until a bit is asked for.
  TAbDfInBitStream Bits(&Src, 0, nullptr);
  EXPECT_EQ(InternalError([&] { Bits.ReadBit(); }), "no more compressed data in stream [TAbDfInBitStream.ReadBit]");
}

TEST(InBitStream, BitsComeLeastSignificantFirstFromLittleEndianWords) {
  const std::string Data = Bytes({0xB4, 0x01, 0xFF, 0x80, 0x5A, 0, 0, 0});
  TReadOnlyMemoryStream Src(Data.data(), static_cast<int64_t>(Data.size()));
  TAbDfInBitStream Bits(&Src, 0, nullptr);
  EXPECT_FALSE(Bits.ReadBit()); // 0xB4 = 1011 0100: bit 0 is 0
  EXPECT_FALSE(Bits.ReadBit());
  EXPECT_TRUE(Bits.ReadBit());
  // After the bits 0, 0, 1 the upper five bits of 0xB4 remain, 10110, which is 0x16.
  EXPECT_EQ(Bits.ReadBits(5), 0x16u); // the rest of 0xB4
  EXPECT_EQ(Bits.ReadBits(16), 0xFF01u);
  // 3 + 5 + 16 = 24 bits are gone, so 8 come from the first word and 4 from the second. The
  // earlier bits land in the low end of the result, and 32 - 4 = 28 bits remain.
  EXPECT_EQ(Bits.ReadBits(12), 0xA80u); // 0x80, then the low nibble of 0x5A
  EXPECT_EQ(Bits.BitsLeft(), 28);
}

TEST(InBitStream, FiveByteSourcePadsThreeZerosAndRepositionsAfterTheFifthByte) {
  const std::string Data = Bytes({1, 2, 3, 4, 0xF5});
  TReadOnlyMemoryStream Src(Data.data(), 5);
  {
    TAbDfInBitStream Bits(&Src, 0, nullptr);
    EXPECT_EQ(Bits.ReadBits(16), 0x0201u);
    EXPECT_EQ(Bits.ReadBits(16), 0x0403u);
    // The first four bytes make a whole word, so nothing has been padded yet; the next read forces
    // the fill that needs zeros.
    EXPECT_EQ(Bits.FakeCount(), 0);
    EXPECT_EQ(Bits.ReadBits(4), 0x5u); // the fill moved byte 5 to the front and padded
    EXPECT_EQ(Bits.FakeCount(), 3);
    // BitsLeft counts the padding too: 24 of these 28 bits are the three appended zeros and only 4
    // belong to byte 5.
    EXPECT_EQ(Bits.BitsLeft(), 28);
    Bits.Finish();
  }
  EXPECT_EQ(Src.Position(), 5);
}

TEST(InBitStream, ConsumingTheAppendedZerosStopsTheSourceAtItsEnd) {
  // The string goes on after the fifth byte, but the stream is given a length of 5, so the zeros
  // read below are padding and not data.
  const std::string Data = Bytes({1, 2, 3, 4, 5}) + "trailing";
  TReadOnlyMemoryStream Src(Data.data(), 5); // the source proper ends after 5 bytes
  {
    TAbDfInBitStream Bits(&Src, 0, nullptr);
    Bits.ReadBits(16);
    Bits.ReadBits(16);
    EXPECT_EQ(Bits.ReadBits(16), 0x0005u); // byte 5 and one appended zero
    EXPECT_EQ(Bits.ReadBits(16), 0u);      // the last two appended zeros
    EXPECT_EQ(InternalError([&] { Bits.ReadBit(); }), "no more compressed data in stream [TAbDfInBitStream.ReadBit]");
    // Eight bytes' worth of bits were consumed, but the three appended zeros must not count
    // towards the source position, which therefore ends at 5.
    Bits.Finish();
  }
  EXPECT_EQ(Src.Position(), 5);
}

TEST(InBitStream, ReadsOfOneByteStillYieldWholeWords) {
  const std::string Data = MakeRandom(100, 5);
  TTrickleStream Src(Data, 1);
  TAbDfInBitStream Bits(&Src, 0, nullptr);
  EXPECT_EQ(Bits.ReadBits(1), static_cast<uint32_t>(Data[0] & 1));
  EXPECT_EQ(Bits.BitsLeft(), 31);
  // The fill stops as soon as it has one whole word; it does not go on reading to fill its buffer.
  EXPECT_EQ(Src.Reads, 4); // four reads of one byte made up the first word
}

TEST(InBitStream, PeekCombinesTheBitBufferWithTheNextWordWithoutConsuming) {
  const std::string Data = Bytes({0xE5, 0x3C, 0xA7, 0x19, 0x42, 0x99, 0x10, 0x08});
  TReadOnlyMemoryStream Src(Data.data(), static_cast<int64_t>(Data.size()));
  TAbDfInBitStream Bits(&Src, 0, nullptr);
  Bits.ReadBits(16);
  Bits.ReadBits(11); // 5 bits of the first word left: the top of 0xA7, 0x19
  ASSERT_EQ(Bits.BitsLeft(), 5);
  // 27 bits are consumed, so the peek joins the 5 bits left in the first word with 15 bits of the
  // second.
  const uint32_t Peeked = Bits.PeekBits(20);
  // With the first byte lowest, shifting right by the number of consumed bits gives the expected
  // value at any position.
  const uint64_t Stream = 0x0810994219A73CE5ull; // little-endian view of the 8 bytes
  EXPECT_EQ(Peeked, static_cast<uint32_t>((Stream >> 27) & 0xFFFFF));
  EXPECT_EQ(Bits.BitsLeft(), 5); // nothing consumed
  EXPECT_EQ(Bits.PeekBits(20), Peeked);
  // Five of the seven bits empty the first word and two come out of the next, leaving 30. The
  // stream then stands at bit 27 + 7 = 34, the shift used below.
  Bits.DiscardBits(7);
  EXPECT_EQ(Bits.BitsLeft(), 30);
  EXPECT_EQ(Bits.ReadBits(16), static_cast<uint32_t>((Stream >> 34) & 0xFFFF));
}

TEST(InBitStream, CountsOutOfRangeRaiseTheirMessages) {
  const std::string Data = MakeRandom(16, 6);
  TReadOnlyMemoryStream Src(Data.data(), static_cast<int64_t>(Data.size()));
  TAbDfInBitStream Bits(&Src, 0, nullptr);
  EXPECT_EQ(InternalError([&] { Bits.ReadBits(17); }),
            "count of bits must be between 1 and 16 inclusive [TAbDfInBitStream.ReadBits]");
  EXPECT_EQ(InternalError([&] { Bits.ReadBits(0); }),
            "count of bits must be between 1 and 16 inclusive [TAbDfInBitStream.ReadBits]");
  Bits.PeekBits(32);
  EXPECT_EQ(InternalError([&] { Bits.DiscardBits(0); }),
            "count of bits must be between 1 and 32 inclusive [TAbDfInBitStream.DiscardBits]");
  // 33 is also more than the 32 bits peeked, yet the range error is raised and not the assertion
  // for discarding more than was peeked.
  EXPECT_EQ(InternalError([&] { Bits.DiscardBits(33); }),
            "count of bits must be between 1 and 32 inclusive [TAbDfInBitStream.DiscardBits]");
  EXPECT_EQ(InternalError([&] { Bits.DiscardMoreBits(33); }),
            "count of bits must be between 1 and 32 inclusive [TAbDfInBitStream.DiscardMoreBits]");
}

TEST(InBitStream, MisuseIsAnAssertion) {
  const std::string Data = MakeRandom(16, 7);
  TReadOnlyMemoryStream Src(Data.data(), static_cast<int64_t>(Data.size()));
  EXPECT_THROW(TAbDfInBitStream(nullptr, 0, nullptr), EAssertionFailed);
  TAbDfInBitStream Bits(&Src, 0, nullptr);
  // An excessive peek count is an assertion, unlike the counts of ReadBits and DiscardBits, which
  // raise EAbInternalInflateError.
  EXPECT_THROW(Bits.PeekBits(33), EAssertionFailed);
  // A peek sets how many bits may be discarded: after 4, a discard of 5 is refused.
  Bits.PeekBits(4);
  EXPECT_THROW(Bits.DiscardBits(5), EAssertionFailed); // more than peeked
  // Three bits into a byte the stream is not on a byte boundary, which ReadBuffer requires;
  // AlignToByte has to come first.
  Bits.ReadBits(3);
  char Buf[4];
  EXPECT_THROW(Bits.ReadBuffer(Buf, 4), EAssertionFailed); // not byte-aligned
}

TEST(InBitStream, ReadBufferAfterAlignmentStartsWithTheBitBuffersWholeBytes) {
  const std::string Data = Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  TReadOnlyMemoryStream Src(Data.data(), static_cast<int64_t>(Data.size()));
  TAbDfInBitStream Bits(&Src, 0, nullptr);
  Bits.ReadBits(16);
  Bits.ReadBits(4); // 12 valid bits left: the top of 0x33 and 0x44
  // Drops the 4 unread bits of 0x33 and keeps the whole byte 0x44, which ReadBuffer must deliver
  // before it touches the following words.
  Bits.AlignToByte();
  EXPECT_EQ(Bits.BitsLeft(), 8);
  char Buf[4];
  Bits.ReadBuffer(Buf, 4);
  EXPECT_EQ(std::string(Buf, 4), Bytes({0x44, 0x55, 0x66, 0x77}));
  EXPECT_EQ(Bits.BitsLeft(), 0);
  // Only one byte of the source is left, so this read also shows that the copy stopped at exactly
  // the right place in the second word.
  EXPECT_EQ(Bits.ReadBits(8), 0x88u);
}

TEST(InBitStream, EachConsumerNamesItselfWhenTheDataEnds) {
  const std::string Data = Bytes({0xFF, 0xFF, 0xFF, 0xFF});
  {
    TReadOnlyMemoryStream Src(Data.data(), 4);
    TAbDfInBitStream Bits(&Src, 0, nullptr);
    Bits.ReadBits(16);
    Bits.ReadBits(16);
    EXPECT_EQ(InternalError([&] { Bits.ReadBits(1); }),
              "no more compressed data in stream [TAbDfInBitStream.ReadBits]");
  }
  {
    TReadOnlyMemoryStream Src(Data.data(), 4);
    TAbDfInBitStream Bits(&Src, 0, nullptr);
    Bits.ReadBits(16);
    Bits.ReadBits(12);
    // Peeking past the end is allowed, because a decoder may look further ahead than the last code
    // reaches. Only consuming bits that do not exist is an error.
    EXPECT_EQ(Bits.PeekBits(9), 0xFu); // 4 bits of data, then zeros
    EXPECT_EQ(InternalError([&] { Bits.DiscardBits(9); }),
              "no more compressed data in stream [TAbDfInBitStream.DiscardBits]");
    // The failed discard consumed nothing, so a smaller peek and discard can still take the 4 real
    // bits.
    Bits.PeekBits(4);
    Bits.DiscardBits(4); // the bits that exist can still be consumed
    EXPECT_EQ(Bits.BitsLeft(), 0);
  }
  {
    TReadOnlyMemoryStream Src(Data.data(), 4);
    TAbDfInBitStream Bits(&Src, 0, nullptr);
    // 24 bits, or three whole bytes, are left in the word, so asking for four runs out on the last
    // one.
    Bits.ReadBits(8);
    char Buf[8];
    EXPECT_EQ(InternalError([&] { Bits.ReadBuffer(Buf, 4); }),
              "no more compressed data in stream [TAbDfInBitStream.ReadBuffer]");
  }
}

TEST(InBitStream, ProgressRoundsHalvesToEven) {
  const std::string Data = MakeRandom(1000, 8);
  // Progress is a percentage of the running total: 333 of 1000 is 33.3 and gives 33, then 335 of
  // 1000 is 33.5 and goes to its even neighbour 34. The scripted 0 ends the second fill before it
  // can take in the rest of the data.
  TScriptedStream Src(Data, {333, 2, 0});
  std::vector<int> Reported;
  TAbDfInBitStream Bits(&Src, 1000, [&](int aPercent) { Reported.push_back(aPercent); });
  char Buf[333];
  Bits.ReadBuffer(Buf, 333); // the first fill: 333 bytes
  Bits.ReadBuffer(Buf, 2);   // the second fill: 2 bytes, then nothing
  EXPECT_EQ(Reported, (std::vector<int>{33, 34}));
}

TEST(InBitStream, NoProgressWithoutCallbackOrSize) {
  const std::string Data = MakeRandom(100, 9);
  int Calls = 0;
  TReadOnlyMemoryStream Src(Data.data(), 100);
  // The callback is set but the size is 0, so there is no total to take a percentage of and no
  // call may be made.
  TAbDfInBitStream Bits(&Src, 0, [&](int) { ++Calls; });
  Bits.ReadBits(8);
  EXPECT_EQ(Calls, 0);
}

TEST(InBitStream, PeekMoreBitsAndDiscardMoreBitsReachIntoTheNextWord) {
  const std::string Data = Bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  TReadOnlyMemoryStream Src(Data.data(), 8);
  TAbDfInBitStream Bits(&Src, 0, nullptr);
  Bits.ReadBits(16);
  Bits.ReadBits(8); // 8 bits left: 0x04
  // Only 8 bits are left in the current word, so 0x04 forms the low byte of the result and 0x05,
  // from the next word, the high byte.
  EXPECT_EQ(Bits.PeekMoreBits(16), 0x0504u);
  // 8 bits finish the first word and 4 come off the second, hence 28 left.
  Bits.DiscardMoreBits(12);
  EXPECT_EQ(Bits.BitsLeft(), 28);
  EXPECT_EQ(Bits.ReadBits(8), 0x60u); // high nibble of 0x05 (0), low nibble of 0x06
}

// A source that records the size asked for and the size delivered by every
// read.
class TLoggingStream : public TTrickleStream {
public:
  using TTrickleStream::TTrickleStream;
  int64_t Read(void *Buffer, int64_t Count) override {
    const int64_t N = TTrickleStream::Read(Buffer, Count);
    // The size asked for is kept beside the size delivered: two runs could receive the same bytes
    // while asking for different amounts, and the comparison below must notice that.
    Log.push_back({Count, N});
    return N;
  }
  std::vector<std::pair<int64_t, int64_t>> Log;
};

// One large ReadBuffer reads whole fills straight into the destination; the
// source must see the same reads, and the progress callback the same counts,
// as when the same bytes are taken through the buffer one at a time.
TEST(InBitStream, LargeReadBufferSeesTheSameReadsAsByteByByte) {
  // The three extra bytes lie beyond what the test consumes (1 + 100002 = 100003), so a source
  // left too far ahead would show.
  const std::string Data = MakeRandom(100003, 18) + "end";
  // The limits run from single bytes, through values just below, at and above 16384, to no limit
  // at all, so that short reads fall at different places within a fill.
  for (int64_t MaxRead : {int64_t{1}, int64_t{3}, int64_t{5000}, int64_t{16383}, int64_t{16384}, int64_t{20000},
                          INT64_MAX}) {
    SCOPED_TRACE("reads of " + std::to_string(MaxRead));
    auto Run = [&](bool aWhole, std::string &aOut, std::vector<int> &aProgress) {
      TLoggingStream Src(Data, MaxRead);
      {
        TAbDfInBitStream Bits(&Src, static_cast<int64_t>(Data.size()), [&](int p) { aProgress.push_back(p); });
        // Taking one byte first leaves three in the bit buffer, so the large copy cannot start at
        // a word boundary and must use those up before it reads directly.
        EXPECT_EQ(Bits.ReadBits(8), static_cast<uint8_t>(Data[0]));
        // The stream is already on a byte boundary here, so this drops nothing; the copy is
        // expected to start at Data[1].
        Bits.AlignToByte();
        aOut.assign(100002, '\0');
        if (aWhole) {
          int32_t Copied = 0;
          Bits.ReadBuffer(aOut.data(), 100002, Copied);
          EXPECT_EQ(Copied, 100002);
        } else {
          // This byte-by-byte run is the reference: it gives the reads and progress calls that the
          // single large copy has to reproduce.
          for (size_t i = 0; i < aOut.size(); ++i) Bits.ReadBuffer(&aOut[i], 1);
        }
        // Fills read ahead of what is consumed, so Finish has to move the source back to byte
        // 100003 before its position is checked.
        Bits.Finish();
      }
      EXPECT_EQ(Src.Position(), 100003);
      return Src.Log;
    };
    std::string Whole, Bytewise;
    std::vector<int> WholeProgress, BytewiseProgress;
    const auto WholeLog = Run(true, Whole, WholeProgress);
    const auto BytewiseLog = Run(false, Bytewise, BytewiseProgress);
    EXPECT_EQ(Whole, Data.substr(1, 100002));
    EXPECT_EQ(Bytewise, Whole);
    // Equal logs mean the same number of reads in the same order with the same sizes, not merely
    // the same total.
    EXPECT_EQ(WholeLog, BytewiseLog);
    EXPECT_EQ(WholeProgress, BytewiseProgress);
  }
}

TEST(InBitStream, ReadBufferCountsWhatItDeliveredBeforeTheDataEnds) {
  const std::string Data = MakeRandom(50000, 19);
  TReadOnlyMemoryStream Src(Data.data(), static_cast<int64_t>(Data.size()));
  TAbDfInBitStream Bits(&Src, 0, nullptr);
  std::string Out(60000, '\0');
  // Starting from -1 shows that the count is really stored, even though the call ends in an
  // exception.
  int32_t Copied = -1;
  EXPECT_EQ(InternalError([&] { Bits.ReadBuffer(Out.data(), 60000, Copied); }),
            "no more compressed data in stream [TAbDfInBitStream.ReadBuffer]");
  EXPECT_EQ(Copied, 50000);
  // The bytes delivered before the error are in place, so a caller can keep the first Copied
  // bytes.
  EXPECT_EQ(Out.substr(0, 50000), Data);
}

// Random operation sequences against a plain bit array, with sources that
// deliver whole buffers, odd sizes and single bytes; afterwards the source
// stands after the last byte of which a bit was consumed.
TEST(InBitStream, RandomOperationsMatchABitArrayAndRepositionTheSource) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 Rng(10);
  for (int Round = 0; Round < 300; ++Round) {
    const std::string Data = MakeRandom(1 + Rng() % 40000, Rng()) + "TAIL";
    // The four bytes of "TAIL" are left out of the limit. They are real data after the part being
    // consumed, so Finish has something to step back over.
    const uint64_t DataBits = 8 * (Data.size() - 4);
    auto Bit = [&](uint64_t i) { return (static_cast<uint8_t>(Data[i / 8]) >> (i % 8)) & 1u; };
    // The model of a read: the bit at aPos becomes bit 0 of the result and later bits go above it.
    auto Expect = [&](uint64_t aPos, int n) {
      uint32_t v = 0;
      for (int k = 0; k < n; ++k) v |= Bit(aPos + static_cast<uint64_t>(k)) << k;
      return v;
    };
    const int64_t MaxRead = std::vector<int64_t>{1, 3, 7, 5000, INT64_MAX}[Rng() % 5];
    TTrickleStream Src(Data, MaxRead);
    // Counts the bits consumed so far. Each operation below must advance it exactly as it advances
    // the stream, or the later comparisons are made against the wrong bits.
    uint64_t Pos = 0;
    {
      TAbDfInBitStream Bits(&Src, 0, nullptr);
      for (int Op = 0; Op < 2000; ++Op) {
        // A 4, or a 0 when no bit is left, matches no branch and the step does nothing.
        const int Kind = static_cast<int>(Rng() % 5);
        if (Kind == 0 && Pos + 1 <= DataBits) {
          ASSERT_EQ(Bits.ReadBit(), Bit(Pos) == 1);
          Pos += 1;
        } else if (Kind == 1) {
          const int n = 1 + static_cast<int>(Rng() % 16);
          // The check comes before the call, so the round ends without consuming any bit of the
          // tail.
          if (Pos + static_cast<uint64_t>(n) > DataBits) break;
          ASSERT_EQ(Bits.ReadBits(n), Expect(Pos, n));
          Pos += static_cast<uint64_t>(n);
        } else if (Kind == 2) {
          const int n = 1 + static_cast<int>(Rng() % 31);
          // The discard is at most as long as the peek, as DiscardBits demands, and often shorter,
          // so some peeked bits have to be returned again by the next operation.
          const int d = 1 + static_cast<int>(Rng() % static_cast<uint32_t>(n));
          if (Pos + static_cast<uint64_t>(n) > DataBits) break;
          ASSERT_EQ(Bits.PeekBits(n), Expect(Pos, n));
          Bits.DiscardBits(d);
          Pos += static_cast<uint64_t>(d);
        } else if (Kind == 3) {
          Bits.AlignToByte();
          // Rounds up to a whole byte as AlignToByte does: 13 becomes 16, and 16 stays 16. It must
          // happen before the break below, because the stream has already been aligned by then.
          Pos = (Pos + 7) / 8 * 8;
          // Adding the whole bytes still in the bit buffer makes sure each copy empties it, even
          // when the random part is 0.
          const int n = static_cast<int>(Rng() % 3000) + (Bits.BitsLeft() / 8);
          if (Pos / 8 + static_cast<uint64_t>(n) > Data.size() - 4) break;
          std::string Buf(static_cast<size_t>(n), '\0');
          Bits.ReadBuffer(Buf.data(), n);
          ASSERT_EQ(Buf, Data.substr(Pos / 8, static_cast<size_t>(n)));
          Pos += 8 * static_cast<uint64_t>(n);
        }
      }
      Bits.Finish();
    }
    // A byte counts as used once one of its bits is consumed: at bit 13 the source must stand at
    // (13 + 7) / 8 = 2, and at bit 0 it must be back at the start.
    ASSERT_EQ(Src.Position(), static_cast<int64_t>((Pos + 7) / 8)) << "round " << Round;
  }
}

} // namespace
} // namespace ovk::test
