// TAbDfDecodeHuffmanTree: canonical codes as one flat table, the fixed
// trees, the encode half, and sets of lengths that are incomplete or
// over-subscribed.

#include "archive/inflate/huffman_tree.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/exceptions.h"
#include "tests/support/bit_writer.h"

namespace ovk::test {
namespace {

uint32_t DecodeEntry(uint32_t aSymbol, uint32_t aLength, uint32_t aExtra = 0) {
  return aExtra << 24 | aLength << 16 | aSymbol;
}

std::vector<uint32_t> Table(const TAbDfDecodeHuffmanTree &aTree) {
  return std::vector<uint32_t>(aTree.Decodes(), aTree.Decodes() + (size_t{1} << aTree.LookupBitLength()));
}

TEST(HuffmanTree, ShortCodesAreReplicatedOverTheWholeTable) {
  // Lengths 2, 1, 3, 3 give the codes 10, 0, 110, 111.
  const std::vector<int32_t> Lengths = {2, 1, 3, 3};
  TAbDfDecodeHuffmanTree Tree(4, 7, huDecoding);
  Tree.Build(Lengths, 0, 4, {}, 0);
  EXPECT_EQ(Tree.LookupBitLength(), 3);
  const uint32_t S0 = DecodeEntry(0, 2), S1 = DecodeEntry(1, 1), S2 = DecodeEntry(2, 3), S3 = DecodeEntry(3, 3);
  EXPECT_EQ(Table(Tree), (std::vector<uint32_t>{S1, S0, S1, S2, S1, S0, S1, S3}));
  EXPECT_TRUE(Tree.Complete());
  EXPECT_FALSE(Tree.OverSubscribed());
}

TEST(HuffmanTree, IndexesNoCodeReachesStayEmpty) {
  const std::vector<int32_t> Lengths = {1, 0};
  TAbDfDecodeHuffmanTree Tree(2, 15, huDecoding);
  Tree.Build(Lengths, 0, 2, {}, 0);
  EXPECT_EQ(Table(Tree), (std::vector<uint32_t>{DecodeEntry(0, 1), AbDfEmptyEntry}));
  EXPECT_FALSE(Tree.Complete());
  // The empty entry reads as symbol 0xFFFF with code length 255.
  EXPECT_EQ(AbDfEmptyEntry & 0xFFFF, 0xFFFFu);
  EXPECT_EQ((AbDfEmptyEntry >> 16) & 0xFF, 255u);
}

TEST(HuffmanTree, NoCodesAtAllGiveOneEmptyEntryAndAcceptOnlyIndexZero) {
  const std::vector<int32_t> Lengths(30, 0);
  TAbDfDecodeHuffmanTree Tree(30, 15, huDecoding);
  Tree.Build(Lengths, 0, 30, {}, 0);
  EXPECT_EQ(Tree.LookupBitLength(), 0);
  EXPECT_EQ(Tree.Decode(0), AbDfEmptyEntry);
  EXPECT_THROW(Tree.Decode(1), EAssertionFailed);
}

TEST(HuffmanTree, FixedLiteralLengthTree) {
  const TAbDfDecodeHuffmanTree &Tree = FixedLitLenTree();
  EXPECT_EQ(Tree.LookupBitLength(), 9);
  EXPECT_EQ(FixedDistTree().LookupBitLength(), 5);
  // The 7-bit code 0000000 of symbol 256, at every multiple of 128.
  for (uint32_t i = 0; i < 512; i += 128) EXPECT_EQ(Tree.Decode(i), DecodeEntry(256, 7)) << i;
  // Symbol 0 has the 8-bit code 00110000, reversed 00001100.
  EXPECT_EQ(Tree.Decode(0x0C), DecodeEntry(0, 8));
  EXPECT_EQ(Tree.Decode(0x10C), DecodeEntry(0, 8));
  // Symbol 285 (8-bit code 11000101) carries 16 extra bits; 286 and 287 carry 99.
  EXPECT_EQ(Tree.Decode(0xA3), DecodeEntry(285, 8, 16));
  EXPECT_EQ(Tree.Encode(286) >> 24, 99u);
  EXPECT_EQ(Tree.Encode(287) >> 24, 99u);
  EXPECT_EQ(Tree.Encode(257) >> 24, 0u);
  EXPECT_EQ(Tree.Encode(265) >> 24, 1u);
  // Distance symbols 30 and 31 (deflate64) carry 14 extra bits.
  EXPECT_EQ(FixedDistTree().Decode(0x0F), DecodeEntry(30, 5, 14)); // 11110 reversed
  EXPECT_EQ(FixedDistTree().Decode(0x1F), DecodeEntry(31, 5, 14));
}

TEST(HuffmanTree, EncodeGivesTheReversedCodeWithItsLength) {
  const TAbDfDecodeHuffmanTree &Tree = FixedLitLenTree();
  EXPECT_EQ(Tree.Encode(0), 8u << 16 | 0x0Cu);   // 00110000 reversed
  EXPECT_EQ(Tree.Encode(144), 9u << 16 | 0x13u); // 110010000 reversed
  EXPECT_EQ(Tree.Encode(256), 7u << 16 | 0x00u);
  EXPECT_THROW(Tree.Encode(288), EAssertionFailed);
  const std::vector<int32_t> Lengths = {1, 0, 1};
  TAbDfDecodeHuffmanTree Partial(3, 15, huBoth);
  Partial.Build(Lengths, 0, 3, {}, 0);
  EXPECT_THROW(Partial.Encode(1), EAssertionFailed);
  TAbDfDecodeHuffmanTree DecodeOnly(3, 15, huDecoding);
  DecodeOnly.Build(Lengths, 0, 3, {}, 0);
  EXPECT_EQ(DecodeOnly.Encodes(), nullptr);
  TAbDfDecodeHuffmanTree EncodeOnly(3, 15, huEncoding);
  EncodeOnly.Build(Lengths, 0, 3, {}, 0);
  EXPECT_EQ(EncodeOnly.Decodes(), nullptr);
  EXPECT_EQ(EncodeOnly.Encode(2), 1u << 16 | 1u);
}

TEST(HuffmanTree, ASliceOfTheLengthsNumbersItsSymbolsFromZero) {
  // As a dynamic block builds its distance tree: the lengths after HLIT.
  std::vector<int32_t> Lengths(300, 0);
  const int32_t HLit = 260;
  Lengths[HLit + 0] = 2;
  Lengths[HLit + 3] = 2;
  Lengths[HLit + 4] = 1;
  TAbDfDecodeHuffmanTree Tree(30, 15, huDecoding);
  Tree.Build(Lengths, HLit, 30, DistanceExtraBits, 0);
  // Codes: symbol 4 = 0, symbol 0 = 10, symbol 3 = 11.
  EXPECT_EQ(Table(Tree), (std::vector<uint32_t>{DecodeEntry(4, 1, 1), DecodeEntry(0, 2, 0), DecodeEntry(4, 1, 1),
                                                DecodeEntry(3, 2, 0)}));
}

TEST(HuffmanTree, MisuseIsAnAssertion) {
  EXPECT_THROW(TAbDfDecodeHuffmanTree(1, 15, huDecoding), EAssertionFailed);
  TAbDfDecodeHuffmanTree Tree(19, 7, huDecoding);
  const std::vector<int32_t> Lengths = {8, 1};
  try {
    Tree.Build(Lengths, 0, 2, {}, 0);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed &E) {
    EXPECT_NE(std::string(E.what()).find("TAbDfDecodeHuffmanTree.Build: a code length is greater than 7"),
              std::string::npos);
  }
}

TEST(HuffmanTree, OverSubscribedLengthsAreFlaggedAndStayInsideTheTable) {
  const std::vector<int32_t> Lengths = {1, 1, 1, 2, 15, 15};
  TAbDfDecodeHuffmanTree Tree(6, 15, huBoth);
  Tree.Build(Lengths, 0, 6, {}, 0);
  EXPECT_TRUE(Tree.OverSubscribed());
  EXPECT_FALSE(Tree.Complete());
  EXPECT_EQ(Tree.LookupBitLength(), 15);
  // Every entry is empty or names one of the six symbols.
  for (uint32_t i = 0; i < (1u << 15); ++i) {
    const uint32_t e = Tree.Decode(i);
    ASSERT_TRUE(e == AbDfEmptyEntry || (e & 0xFFFF) < 6) << i;
  }
}

// The table against decoding bit by bit with the canonical codes, for random
// complete and incomplete sets of lengths.
TEST(HuffmanTree, EveryIndexDecodesAsTheCanonicalCodeSays) {
  std::mt19937 Rng(11);
  for (int Round = 0; Round < 200; ++Round) {
    const int N = 2 + static_cast<int>(Rng() % 40);
    const int MaxLen = 1 + static_cast<int>(Rng() % 12);
    std::vector<int32_t> Lengths(static_cast<size_t>(N), 0);
    // Draw lengths while the Kraft sum stays at most one.
    uint32_t Kraft = 0; // in units of 2^-MaxLen
    for (auto &L : Lengths) {
      const int Pick = static_cast<int>(Rng() % static_cast<uint32_t>(MaxLen + 1));
      if (Pick > 0 && Kraft + (1u << (MaxLen - Pick)) <= (1u << MaxLen)) {
        L = Pick;
        Kraft += 1u << (MaxLen - Pick);
      }
    }
    TAbDfDecodeHuffmanTree Tree(N, 15, huBoth);
    Tree.Build(Lengths, 0, N, {}, 0);
    ASSERT_FALSE(Tree.OverSubscribed());
    const std::vector<int> Ints(Lengths.begin(), Lengths.end());
    const std::vector<uint32_t> Codes = TBitWriter::CanonicalCodes(Ints);
    const uint32_t Size = 1u << Tree.LookupBitLength();
    for (uint32_t Index = 0; Index < Size; ++Index) {
      // The symbol whose code (most significant bit first) matches the
      // index's low bits read least significant bit first.
      uint32_t Expected = AbDfEmptyEntry;
      for (int s = 0; s < N; ++s) {
        const int L = Lengths[static_cast<size_t>(s)];
        if (L == 0) continue;
        uint32_t Reversed = 0;
        for (int b = 0; b < L; ++b) Reversed |= ((Codes[static_cast<size_t>(s)] >> (L - 1 - b)) & 1u) << b;
        if ((Index & ((1u << L) - 1)) == Reversed) Expected = DecodeEntry(static_cast<uint32_t>(s), static_cast<uint32_t>(L));
      }
      ASSERT_EQ(Tree.Decode(Index), Expected) << "round " << Round << ", index " << Index;
    }
    EXPECT_EQ(Tree.Complete(), Kraft == (1u << MaxLen) && Tree.LookupBitLength() > 0);
  }
}

} // namespace
} // namespace ovk::test
