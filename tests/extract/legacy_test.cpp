// TAbUnzipHelper: crafted streams for the cases the format makes tricky,
// differential runs against the literal reference decoder, and the legacy
// archives of other projects decoded in place.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <random>

#include "archive/exceptions.h"
#include "archive/zip/legacy_methods.h"
#include "tests/extract/legacy_reference.h"
#include "tests/extract/zip_test_util.h"
#include "tests/support/bit_writer.h"
#include "tests/support/temp_dir.h"

namespace ovk {
namespace {

using test::TBitWriter;

struct TDecodeResult {
  std::string Output;
  std::string Error; // message of an EAbException, empty on success
};

// The default dictionary and tree count serve methods 1 to 5; the tests of method 6 pass both.
TDecodeResult DecodeLegacy(int aMethod, int64_t aSize, const std::string &aInput,
                           TAbZipDictionarySize aDict = dsInvalid, uint8_t aTrees = 0) {
  TReadOnlyMemoryStream In(aInput.data(), static_cast<int64_t>(aInput.size()));
  TMemoryStream Out;
  TAbUnzipHelper Helper(In, Out);
  Helper.SetCompressionMethod(static_cast<uint16_t>(aMethod));
  Helper.SetUnCompressedSize(aSize);
  Helper.SetDictionarySize(aDict);
  Helper.SetShannonFanoTreeCount(aTrees);
  TDecodeResult R;
  try {
    Helper.Execute();
  } catch (const EAbException &E) {
    R.Error = E.Message();
  }
  // Taken after a failure too, so a test can check what was written before the error.
  R.Output.assign(reinterpret_cast<const char *>(Out.Memory()), static_cast<size_t>(Out.Size()));
  return R;
}

// ---------------------------------------------------------------- shrink

TEST(UnshrinkTest, CodeNotYetDefinedRepeatsFirstCharacterOfPreviousString) {
  // The four codes give a, b, ab and aba, seven bytes. When 259 arrives the table ends at 258, so
  // its string has to be built from the previous one before the entry exists.
  TBitWriter W;
  W.Bits('a', 9, "literal a")
      .Bits('b', 9, "literal b; defines 257 = a+b")
      .Bits(257, 9, "257 = ab; defines 258 = b+a")
      .Bits(259, 9, "259, the code about to be defined: ab + a");
  const auto R = DecodeLegacy(1, 7, W.Bytes());
  EXPECT_EQ(R.Error, "") << W.Log();
  EXPECT_EQ(R.Output, "abababa") << W.Log();
}

TEST(UnshrinkTest, PartialClearFreesExactlyTheCodesWithoutChildren) {
  // The control pair does not count as a previous code, so the first entry made after the clear
  // still builds on the 257 read before it. It lands in 258 because the search for a free code
  // starts again at 257.
  TBitWriter W;
  W.Bits('a', 9, "a")
      .Bits('b', 9, "b; 257 = ab")
      .Bits(257, 9, "ab; 258 = ba")
      .Bits(257, 9, "ab; 259 = ab+a (a child of 257)")
      .Bits(256, 9, "control")
      .Bits(2, 9, "partial clear: 258 and 259 are leaves and go, 257 stays")
      .Bits(257, 9, "still ab; the free 258 becomes 257+a = aba")
      .Bits(258, 9, "aba (it was ba before the clear)");
  // The expected size is 0, yet 11 bytes must come out: a shrunk stream is decoded to the end of
  // its input, whatever the size says.
  const auto R = DecodeLegacy(1, 0, W.Bytes());
  EXPECT_EQ(R.Error, "") << W.Log();
  EXPECT_EQ(R.Output, "a" "b" "ab" "ab" "ab" "aba") << W.Log();
}

TEST(UnshrinkTest, PartialClearNeverFreesSingleByteCodes) {
  TBitWriter W;
  // Single-byte codes have no parent among the codes above 256 and may have no children, so a
  // clear that started below 257 would take y for a leaf. Its code would then be undefined and
  // decode as xx.
  W.Bits('x', 9, "x").Bits(256, 9).Bits(2, 9, "partial clear with nothing above 256").Bits('y', 9, "y").Bits('x', 9, "x");
  EXPECT_EQ(DecodeLegacy(1, 0, W.Bytes()).Output, "xyx") << W.Log();
}

TEST(UnshrinkTest, GrowingCodeSizeWidensTheFollowingCodes) {
  TBitWriter W;
  // The pair 256, 1 is itself sent in the old width, and the very next code has the new one.
  // Growing keeps the table, so b still defines 257 = ab.
  W.Bits('a', 9).Bits(256, 9).Bits(1, 9, "grow to 10 bits").Bits('b', 10).Bits(257, 10, "ab");
  EXPECT_EQ(DecodeLegacy(1, 0, W.Bytes()).Output, "abab") << W.Log();
}

TEST(UnshrinkTest, MalformedStreamsAreRejectedAfterTheOutputSoFar) {
  struct TCase {
    const char *Name;
    TBitWriter Stream;
    const char *Error;
    const char *OutputBefore;
  };
  TBitWriter TooWide;
  TooWide.Bits('a', 9);
  // From 9 bits, four pairs widen the codes to 13. The fifth, itself sent in 13 bits, asks for 14
  // and must fail.
  for (uint32_t Size = 9; Size <= 13; ++Size) TooWide.Bits(256, Size).Bits(1, Size, "grow");
  TooWide.Bits('b', 14);
  TBitWriter Loop;
  // 300 - 256 = 44 is the comma written for the first code. The second 300 is undefined and is
  // replaced by the previous code, again 300, so each turn adds one byte until the string exceeds
  // the table.
  Loop.Bits(300, 9, "first code undefined: its low byte ','").Bits(300, 9, "refers to itself forever");
  const TCase Cases[] = {
      {"code size beyond 13 bits", TooWide, "Invalid shrunk data: code size above 13 bits", "a"},
      {"endless string", Loop, "Invalid shrunk data: string longer than the code table", ","},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto R = DecodeLegacy(1, 0, C.Stream.Bytes());
    EXPECT_EQ(R.Error, C.Error);
    EXPECT_EQ(R.Output, C.OutputBefore);
  }
}

TEST(UnshrinkTest, InputEndingInsideACodeStopsQuietly) {
  TBitWriter W;
  W.Bits('a', 9).Bits('b', 9).Bits(257, 9);
  std::string In = W.Bytes();
  In.resize(3); // 24 of 27 bits: the third code is cut
  // Four bytes are expected and two arrive, but a short output alone is not reported as an error.
  const auto R = DecodeLegacy(1, 4, In);
  EXPECT_EQ(R.Error, "");
  EXPECT_EQ(R.Output, "ab");
}

// ---------------------------------------------------------------- reduce

// Follower sets in the stream order (byte value 255 down to 0); all empty
// except those given.
void WriteFollowerSets(TBitWriter &W, const std::vector<std::pair<int, std::string>> &aSets = {}) {
  // All 256 counts must be present even when no set is given, which makes 256 * 6 bits = 192
  // bytes, so the data after empty sets starts on a byte boundary. If a value is listed twice, its
  // last set is used.
  for (int v = 255; v >= 0; --v) {
    std::string Set;
    for (const auto &[Value, Bytes] : aSets)
      if (Value == v) Set = Bytes;
    W.Bits(static_cast<uint32_t>(Set.size()), 6);
    // The unsigned type keeps bytes from 0x80 up from being sign-extended into large numbers.
    for (unsigned char c : Set) W.Bits(c, 8);
  }
}

// Runs each test for the four reduction factors. Factor n is method n + 1 and leaves 8 - n bits of
// the escape's second byte for the length, so the mask goes from 0x7F for factor 1 to 0x0F for
// factor 4.
class ExpandTest : public ::testing::TestWithParam<int> {
protected:
  int Factor() const { return GetParam(); }
  int Method() const { return Factor() + 1; }
  uint32_t LengthMask() const { return 0xFFu >> Factor(); }
  // The escape's second byte for a match of aLength (below the mask) whose
  // distance has the high part aHigh.
  uint32_t LengthByte(uint32_t aLength, uint32_t aHigh) const { return aHigh << (8 - Factor()) | aLength; }
};

TEST_P(ExpandTest, EscapeFollowedByZeroIsALiteral144) {
  TBitWriter W;
  WriteFollowerSets(W);
  W.Bits('A', 8).Bits(144, 8, "escape").Bits(0, 8, "literal 144").Bits('B', 8);
  // The literal is split because a hex escape takes every hex digit that follows, and B is one.
  EXPECT_EQ(DecodeLegacy(Method(), 3, W.Bytes()).Output, "A\x90" "B") << W.Log();
}

TEST_P(ExpandTest, MatchCopiesFromEarlierOutput) {
  TBitWriter W;
  WriteFollowerSets(W);
  // The match is longer than its distance, 5 bytes from 2 back, so it has to read bytes that it
  // has just written itself.
  W.Bits('A', 8).Bits('B', 8).Bits(144, 8).Bits(LengthByte(2, 0), 8, "length 2 + 3").Bits(1, 8, "distance 1 + 1");
  EXPECT_EQ(DecodeLegacy(Method(), 7, W.Bytes()).Output, "ABABABA") << W.Log();
}

TEST_P(ExpandTest, LengthAtTheMaskTakesOneMoreByte) {
  TBitWriter W;
  WriteFollowerSets(W);
  W.Bits('Z', 8).Bits(144, 8).Bits(LengthByte(LengthMask(), 0), 8, "length mask").Bits(10, 8, "more length")
      .Bits(0, 8, "distance 0 + 1");
  // For factor 1 this is 127 + 10 + 3 = 140 bytes, for factor 4 it is 15 + 10 + 3 = 28. The byte
  // with the extra length comes before the distance byte.
  const size_t Copy = LengthMask() + 10 + 3;
  EXPECT_EQ(DecodeLegacy(Method(), static_cast<int64_t>(1 + Copy), W.Bytes()).Output, std::string(1 + Copy, 'Z'))
      << W.Log();
}

TEST_P(ExpandTest, DistanceBeforeTheStartCopiesZeroBytes) {
  TBitWriter W;
  WriteFollowerSets(W);
  // High part 1: the distance is 256 + 4 + 1, far before the 2 bytes written.
  W.Bits('x', 8).Bits('y', 8).Bits(144, 8).Bits(LengthByte(1, 1), 8, "length 1 + 3, high 1").Bits(4, 8, "low 4");
  // The copy starts at position 2 - 261 = -259, so all four of its bytes lie before the output and
  // come out as zeros.
  EXPECT_EQ(DecodeLegacy(Method(), 6, W.Bytes()).Output, std::string("xy") + std::string(4, '\0')) << W.Log();
}

TEST_P(ExpandTest, FollowerSetIndexesSelectBytes) {
  TBitWriter W;
  WriteFollowerSets(W, {{0, "xyz"}, {'z', "q"}, {'q', "abc"}});
  // Decoding starts as if the previous byte were 0, so the set of 0 applies first. The set of z
  // holds a single byte and still costs one index bit.
  W.Bits(0, 1, "from the set of 0").Bits(2, 2, "index 2: z")
      .Bits(0, 1, "from the set of z").Bits(0, 1, "index 0: q")
      .Bits(1, 1, "plain although q has a set").Bits('k', 8);
  EXPECT_EQ(DecodeLegacy(Method(), 3, W.Bytes()).Output, "zqk") << W.Log();
}

TEST_P(ExpandTest, StopsAtTheExpectedSize) {
  TBitWriter W;
  WriteFollowerSets(W);
  for (char c : std::string("abcdef")) W.Bits(static_cast<uint8_t>(c), 8);
  EXPECT_EQ(DecodeLegacy(Method(), 4, W.Bytes()).Output, "abcd");
}

TEST_P(ExpandTest, MalformedFollowerSetsAreRejected) {
  TBitWriter TooMany;
  TooMany.Bits(33, 6, "a set of 33 for byte 255");
  // A count above 32 is an error only while there is input left, so plenty of bytes follow it.
  for (int i = 0; i < 33 + 255; ++i) TooMany.Bits(0, 8);
  TBitWriter BadIndex;
  WriteFollowerSets(BadIndex, {{0, "abc"}});
  // Three bytes need 2 index bits, which can also express 3, the one value without a byte.
  BadIndex.Bits(0, 1).Bits(3, 2, "index 3 of a set of 3").Bits(0, 8);
  EXPECT_EQ(DecodeLegacy(Method(), 10, TooMany.Bytes()).Error, "Invalid reduced data: follower set of more than 32 bytes");
  EXPECT_EQ(DecodeLegacy(Method(), 10, BadIndex.Bytes()).Error, "Invalid reduced data: follower index beyond its set");
}

INSTANTIATE_TEST_SUITE_P(Factors, ExpandTest, ::testing::Values(1, 2, 3, 4));

// ---------------------------------------------------------------- implode

// A tree in which every one of aSymbols symbols has aBits bits: symbol k has
// the code aSymbols - 1 - k, sent most significant bit first.
void WriteUniformTree(TBitWriter &W, uint32_t aSymbols, uint32_t aBits) {
  // aSymbols must be a multiple of 16, and 2 to the power aBits must equal it for the codes to be
  // used up exactly. 64 symbols of 6 bits give four bytes 0xF5, 256 of 8 bits give sixteen bytes
  // 0xF7.
  W.Bits(aSymbols / 16 - 1, 8, "length bytes - 1");
  for (uint32_t i = 0; i < aSymbols / 16; ++i) W.Bits(0xF0 | (aBits - 1), 8, "16 symbols");
}
// Builds an imploded stream whose codes can be computed instead of looked up. The constructor
// writes the trees in the order the decoder reads them, then Literal and Match append items.
// Dict() and Trees() must go to the decoder along with the bytes, since the stream itself does not
// tell these settings.
struct TUniformImplode {
  bool ThreeTrees;
  bool Dict8K;
  TBitWriter W;
  explicit TUniformImplode(bool aThreeTrees, bool aDict8K) : ThreeTrees(aThreeTrees), Dict8K(aDict8K) {
    if (ThreeTrees) WriteUniformTree(W, 256, 8);
    WriteUniformTree(W, 64, 6); // lengths
    WriteUniformTree(W, 64, 6); // distances
  }
  TUniformImplode &Literal(uint8_t c) {
    W.Bits(1, 1, "literal");
    if (ThreeTrees) W.Code(255u - c, 8, "literal code");
    else W.Bits(c, 8, "literal byte");
    return *this;
  }
  // aDistance counts from 1 (the byte just written); aLengthSymbol and the
  // extra byte as sent.
  TUniformImplode &Match(uint32_t aDistance, uint32_t aLengthSymbol, uint32_t aExtra = 0) {
    // The high part has 64 values, so aDistance can reach 64 * 64 = 4096 with 6 low bits and 64 *
    // 128 = 8192 with 7. The low bits go out plain, while the high part and the length go out as
    // tree codes.
    const uint32_t d = aDistance - 1, LowBits = Dict8K ? 7 : 6;
    W.Bits(0, 1, "match").Bits(d & ((1u << LowBits) - 1), LowBits, "distance low").Code(63 - (d >> LowBits), 6, "distance high");
    W.Code(63 - aLengthSymbol, 6, "length");
    if (aLengthSymbol == 63) W.Bits(aExtra, 8, "extra length");
    return *this;
  }
  TAbZipDictionarySize Dict() const { return Dict8K ? ds8K : ds4K; }
  uint8_t Trees() const { return ThreeTrees ? 3 : 2; }
};

TEST(ExplodeTest, TwoTreesUsePlainLiteralsAndMinimumLengthTwo) {
  TUniformImplode S(false, false);
  // Length symbol 0 stands for the minimum, here 2 bytes, so the match adds AB.
  S.Literal('A').Literal('B').Match(2, 0);
  const auto R = DecodeLegacy(6, 4, S.W.Bytes(), S.Dict(), S.Trees());
  EXPECT_EQ(R.Error, "") << S.W.Log();
  EXPECT_EQ(R.Output, "ABAB") << S.W.Log();
}

TEST(ExplodeTest, ThreeTreesCodeLiteralsAndUseMinimumLengthThree) {
  TUniformImplode S(true, true);
  // The same items as with two trees, but the minimum is now 3 and the match adds ABA.
  S.Literal('A').Literal('B').Match(2, 0);
  EXPECT_EQ(DecodeLegacy(6, 5, S.W.Bytes(), S.Dict(), S.Trees()).Output, "ABABA") << S.W.Log();
}

TEST(ExplodeTest, LengthSymbol63AddsEightMoreBits) {
  for (bool Three : {false, true}) {
    SCOPED_TRACE(Three ? "three trees" : "two trees");
    TUniformImplode S(Three, Three);
    S.Literal('q').Match(1, 63, 200);
    // 265 bytes with two trees and 266 with three, all repeated from the single q at distance 1.
    const size_t Copy = 63 + 200 + (Three ? 3 : 2);
    EXPECT_EQ(DecodeLegacy(6, static_cast<int64_t>(1 + Copy), S.W.Bytes(), S.Dict(), S.Trees()).Output,
              std::string(1 + Copy, 'q'))
        << S.W.Log();
  }
}

TEST(ExplodeTest, DistancesUseTheDictionarysLowBitCount) {
  // Distance 200: low part 7 bits with 8 KiB (200 - 1 = 1*128 + 71), 6 bits
  // with 4 KiB (3*64 + 7). The same bytes decode only with the right split.
  for (bool Dict8K : {false, true}) {
    SCOPED_TRACE(Dict8K ? "8K" : "4K");
    TUniformImplode S(false, Dict8K);
    std::string Expected;
    for (int i = 0; i < 200; ++i) {
      S.Literal(static_cast<uint8_t>(i));
      Expected += static_cast<char>(i);
    }
    // With 200 bytes written, distance 200 is the very first byte, so the copy must be 0, 1, 2.
    // The literals all differ, so a wrongly split distance shows up as other bytes.
    S.Match(200, 1); // 3 bytes from the start
    Expected += Expected.substr(0, 3);
    EXPECT_EQ(DecodeLegacy(6, 203, S.W.Bytes(), S.Dict(), S.Trees()).Output, Expected);
  }
}

TEST(ExplodeTest, DistanceBeforeTheStartCopiesZeroBytes) {
  TUniformImplode S(false, true);
  // Only one byte exists at distance 1000, so the whole copy of 2 + 2 bytes lies before the start.
  S.Literal('m').Match(1000, 2);
  EXPECT_EQ(DecodeLegacy(6, 5, S.W.Bytes(), S.Dict(), S.Trees()).Output, std::string("m") + std::string(4, '\0'));
}

TEST(ExplodeTest, TreeLengthsForTooManySymbolsAreRejected) {
  TBitWriter W;
  // Each 0xF5 covers 16 symbols, so four of them fill the tree of 64 and the fifth length byte
  // goes one symbol too far.
  W.Bits(4, 8, "five length bytes").Bits(0xF5, 8).Bits(0xF5, 8).Bits(0xF5, 8).Bits(0xF5, 8).Bits(0x05, 8, "the 65th");
  // Too many lengths are an error only while there is input left, hence the bytes after them.
  for (int i = 0; i < 8; ++i) W.Bits(0, 8);
  EXPECT_EQ(DecodeLegacy(6, 10, W.Bytes(), ds4K, 2).Error,
            "Invalid imploded data: Shannon-Fano lengths for more symbols than the tree has");
}

TEST(ExplodeTest, UncoveredCodesDecodeAsSymbolZeroAfterTheLongestLength) {
  // Length tree: one byte giving symbols 0 and 1 two bits each, the other 62
  // no length. Codes: symbol 1 gets 00, symbol 0 gets 01 (sent MSB first).
  // The bits 1 1 match neither: symbol 0 after two bits.
  TBitWriter W;
  W.Bits(0, 8).Bits(0x11, 8, "2 symbols of 2 bits"); // length tree
  WriteUniformTree(W, 64, 6);                          // distance tree
  W.Bits(1, 1).Bits('r', 8, "literal r");
  // The first bit meets no code of length 1. After the second the collected value is 3, while the
  // stored codes are 0 and 2, so the search runs out and length symbol 0 copies 0 + 2 bytes.
  W.Bits(0, 1).Bits(0, 6, "distance low 0").Code(63, 6, "distance high 0").Code(3, 2, "no such code: length symbol 0");
  EXPECT_EQ(DecodeLegacy(6, 3, W.Bytes(), ds4K, 2).Output, "rrr") << W.Log();
}

// ---------------------------------------------------------------- other

TEST(UnzipHelperTest, MethodsOtherThanOneToSixAreRejected) {
  for (int Method : {0, 7, 8, 99}) {
    SCOPED_TRACE(Method);
    // The helper is driven directly because DecodeLegacy keeps only the message, and here the
    // exception's type matters.
    TReadOnlyMemoryStream In("", 0);
    TMemoryStream Out;
    TAbUnzipHelper Helper(In, Out);
    Helper.SetCompressionMethod(static_cast<uint16_t>(Method));
    EXPECT_THROW(Helper.Execute(), EAbZipInvalidMethod);
  }
}

TEST(UnzipHelperTest, WindowMethodsWriteFromTheDestinationsStart) {
  TBitWriter W;
  WriteFollowerSets(W);
  W.Bits('o', 8).Bits('k', 8);
  const std::string Bytes = W.Bytes();
  TReadOnlyMemoryStream In(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  TMemoryStream Out;
  // Leaves the stream positioned after 16 bytes, so output written at the current position would
  // be appended instead of replacing the first two.
  Out.WriteBuffer("previous content", 16);
  TAbUnzipHelper Helper(In, Out);
  Helper.SetCompressionMethod(2);
  Helper.SetUnCompressedSize(2);
  Helper.Execute();
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Out.Memory()), 16), "okevious content");
}

// ---------------------------------------------------------------- differential

// Random streams that get past the table headers: valid follower sets or
// Shannon-Fano trees followed by random bits; shrink takes any bits.
std::string RandomLegacyStream(int aMethod, bool aThreeTrees, std::mt19937 &Rng) {
  // A plain remainder keeps the streams repeatable: the sequence of mt19937 is fixed by the
  // standard, while the results of the library's distributions are not.
  auto Rand = [&](uint32_t n) { return static_cast<uint32_t>(Rng() % n); };
  TBitWriter W;
  if (aMethod >= 2 && aMethod <= 5) {
    for (int v = 0; v < 256; ++v) {
      const uint32_t N = Rand(4) == 0 ? 0 : Rand(33);
      W.Bits(N, 6);
      // 144 is drawn more often than chance would give, so that the sets lead to escapes and
      // matches.
      for (uint32_t j = 0; j < N; ++j) W.Bits(Rand(8) == 0 ? 144 : Rand(256), 8);
    }
  } else if (aMethod == 6) {
    for (uint32_t Symbols : {256u, 64u, 64u}) {
      if (Symbols == 256 && !aThreeTrees) continue;
      std::vector<uint32_t> Bytes;
      uint32_t Covered = 0;
      const uint32_t MaxLen = 1 + Rand(16);
      // At least one length byte is written, so the count minus 1 cannot wrap, and Repeat never
      // goes beyond the symbols left. Stopping at random leaves some symbols without a code, which
      // exercises the rule for uncovered codes.
      while (Covered < Symbols && Bytes.size() < 256 && (Bytes.empty() || Rand(20) != 0)) {
        const uint32_t Repeat = 1 + Rand(std::min(16u, Symbols - Covered));
        Bytes.push_back((Repeat - 1) << 4 | Rand(MaxLen));
        Covered += Repeat;
      }
      W.Bits(static_cast<uint32_t>(Bytes.size() - 1), 8);
      for (uint32_t b : Bytes) W.Bits(b, 8);
    }
  }
  // The long tails exceed the reference's 4096-byte buffer several times over and so exercise its
  // refills.
  const uint32_t Tail = Rand(6) == 0 ? 20000 + Rand(20000) : Rand(3000);
  for (uint32_t i = 0; i < Tail; ++i) W.Bits(Rand(256), 8);
  return W.Bytes();
}

TEST(LegacyDifferentialTest, MatchesTheReferenceDecoderOnRandomStreams) {
  std::mt19937 Rng(20240501);
  for (int Round = 0; Round < 300; ++Round) {
    // Methods change every round, the tree count every 6 and the dictionary every 12, so 24 rounds
    // go through all combinations.
    const int Method = 1 + Round % 6;
    const bool Three = (Round / 6) % 2 == 0, Dict8K = (Round / 12) % 2 == 0;
    const std::string In = RandomLegacyStream(Method, Three, Rng);
    // Small sizes tend to stop a decode by size, large ones by the end of the input. The size is
    // drawn after the stream; swapping the two draws would change every case.
    const int64_t Size = Round % 5 == 0 ? 100 + Rng() % 1000 : Rng() % 200000;
    SCOPED_TRACE("round " + std::to_string(Round) + " method " + std::to_string(Method));
    const auto Ref = test::ReferenceLegacyDecode(Method, Dict8K, Three ? 3 : 2, Size, In);
    const auto Got = DecodeLegacy(Method, Size, In, Dict8K ? ds8K : ds4K, Three ? 3 : 2);
    EXPECT_EQ(Ref.Malformed, !Got.Error.empty()) << Got.Error;
    ASSERT_EQ(Ref.Output.size(), Got.Output.size());
    // Comparing inside ASSERT_TRUE keeps a mismatch from printing both binary strings.
    ASSERT_TRUE(Ref.Output == Got.Output);
  }
}

TEST(LegacyDifferentialTest, MatchesTheReferenceDecoderWhenCut) {
  // Every cut of a small stream: the bits past the end follow the same rule.
  std::mt19937 Rng(7);
  for (int Method = 1; Method <= 6; ++Method) {
    std::string In = RandomLegacyStream(Method, true, Rng);
    In.resize(std::min<size_t>(In.size(), 900));
    // Starts with an empty input and tries each length up to 16; then the step grows, to 2 from 16
    // and to 3 from 32, which keeps the number of runs small.
    for (size_t Cut = 0; Cut <= In.size(); Cut += 1 + Cut / 16) {
      SCOPED_TRACE("method " + std::to_string(Method) + " cut " + std::to_string(Cut));
      const std::string Part = In.substr(0, Cut);
      const auto Ref = test::ReferenceLegacyDecode(Method, true, 3, 5000, Part);
      const auto Got = DecodeLegacy(Method, 5000, Part, ds8K, 3);
      EXPECT_EQ(Ref.Malformed, !Got.Error.empty());
      ASSERT_TRUE(Ref.Output == Got.Output);
    }
  }
}

// ---------------------------------------------------------------- fixtures

// Every item of methods 1 to 6 in the external legacy archives: the output
// has the directory's size and CRC-32, and equals the reference decoder's
// for items small enough to run it on.
TEST(LegacyFixtureTest, ArchivesOfOldArchiversDecodeToTheirCrc) {
  const std::string Root = test::ExternalFixturesDir();
  if (Root.empty() || !std::filesystem::is_directory(Root + "/legacy"))
    GTEST_SKIP() << "external fixtures absent (set OVK_EXTERNAL_FIXTURES to the shared fixtures folder)";
  int Decoded = 0;
  for (const auto &Case : std::filesystem::directory_iterator(Root + "/legacy")) {
    if (!Case.is_directory()) continue;
    for (const auto &File : std::filesystem::directory_iterator(Case.path())) {
      const std::string Name = File.path().filename().string();
      if (Name.rfind("archive.", 0) != 0) continue;
      const std::string Ext = File.path().extension().string();
      // Matches extensions such as .z01; .zip has the same length but no digit after the z.
      if (Ext.size() == 4 && (Ext[1] == 'z' || Ext[1] == 'Z') && isdigit(static_cast<unsigned char>(Ext[2])))
        continue; // a part of a split set
      std::vector<test::TTestZipEntry> Entries;
      try {
        Entries = test::ReadTestZip(test::ReadNativeFile(File.path().string()));
      } catch (const std::exception &) {
        continue; // damaged on purpose, split or zip64-only: not for this test
      }
      for (const auto &E : Entries) {
        // Flag bit 0 marks an encrypted item, whose data cannot be decoded as it stands.
        if (E.Method < 1 || E.Method > 6 || (E.Flags & 1)) continue;
        SCOPED_TRACE(Case.path().filename().string() + ": " + E.Name);
        // For method 6, flag bit 1 selects the 8 KiB dictionary and bit 2 the third tree.
        const auto Dict = (E.Flags & 2) ? ds8K : ds4K;
        const uint8_t Trees = (E.Flags & 4) ? 3 : 2;
        const auto Got = DecodeLegacy(E.Method, static_cast<int64_t>(E.UncompressedSize), E.Data, Dict, Trees);
        EXPECT_EQ(Got.Error, "");
        EXPECT_EQ(Got.Output.size(), E.UncompressedSize);
        EXPECT_EQ(test::TestCrc32(Got.Output), E.Crc);
        // The reference works bit by bit and is slow, so larger items rest on size and CRC-32
        // alone.
        if (E.CompressedSize < 100000) {
          const auto Ref = test::ReferenceLegacyDecode(E.Method, Dict == ds8K, Trees,
                                                       static_cast<int64_t>(E.UncompressedSize), E.Data);
          EXPECT_TRUE(Ref.Output == Got.Output);
        }
        ++Decoded;
      }
    }
  }
  // Without this the test would pass if every archive had been skipped.
  EXPECT_GT(Decoded, 0) << "no legacy items found under " << Root;
}

} // namespace
} // namespace ovk
