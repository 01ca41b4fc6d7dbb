#include "archive/inflate/huffman_tree.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/exceptions.h"

namespace ovk {

namespace {

constexpr int32_t LongestCodeLength = 15;

// How many codes a set of code lengths has of each length, and what that
// makes of the set.
struct TLengthCensus {
  std::array<int32_t, LongestCodeLength + 1> Count{};
  int32_t MaxCodeLen = 0;
  bool OverSubscribed = false;
  bool Complete = false;
};
// The next code to hand out for each length.
using TNextCodes = std::array<uint32_t, LongestCodeLength + 2>;

// The extra bits of symbol aSymbol: aExtraBits[aSymbol - aOffset] where that
// is in the table, else none.
struct TExtraBitsOf {
  std::span<const uint8_t> Bits;
  int32_t Offset;
  uint32_t operator()(int32_t aSymbol) const {
    if (aSymbol >= Offset && static_cast<size_t>(aSymbol - Offset) < Bits.size())
      return Bits[static_cast<size_t>(aSymbol - Offset)];
    return 0;
  }
};

constexpr uint32_t Entry(uint32_t aExtraBits, int32_t aLength, uint32_t aValue) {
  return aExtraBits << 24 | static_cast<uint32_t>(aLength) << 16 | aValue;
}

// Counts the codes of each length; the Kraft sum, in units of 2^-15 (2^15 is
// a complete code), tells whether the set is over-subscribed or complete.
TLengthCensus CountCodeLengths(const int32_t *aLengths, int32_t aCount, int32_t aDefMaxCodeLen) {
  TLengthCensus Census;
  for (int32_t i = 0; i < aCount; ++i) {
    const int32_t L = aLengths[i];
    if (L < 0 || L > aDefMaxCodeLen)
      throw EAssertionFailed("TAbDfDecodeHuffmanTree.Build: a code length is greater than " +
                                 std::to_string(aDefMaxCodeLen),
                             __FILE__, __LINE__);
    if (L > Census.MaxCodeLen) Census.MaxCodeLen = L;
    ++Census.Count[static_cast<size_t>(L)];
  }
  int64_t Kraft = 0;
  for (int32_t L = 1; L <= LongestCodeLength; ++L)
    Kraft += static_cast<int64_t>(Census.Count[static_cast<size_t>(L)]) << (LongestCodeLength - L);
  Census.OverSubscribed = Kraft > (int64_t{1} << LongestCodeLength);
  Census.Complete = Kraft == (int64_t{1} << LongestCodeLength);
  return Census;
}

// The first code of each length (RFC 1951, 3.2.2, step 2); unused codes,
// those of length 0, count for nothing.
TNextCodes FirstCodes(const TLengthCensus &aCensus, int32_t aDefMaxCodeLen) {
  TNextCodes Next{};
  uint32_t Code = 0;
  for (int32_t b = 1; b <= aDefMaxCodeLen; ++b) {
    const int32_t Before = b == 1 ? 0 : aCensus.Count[static_cast<size_t>(b - 1)];
    Code = (Code + static_cast<uint32_t>(Before)) << 1;
    Next[static_cast<size_t>(b)] = Code;
  }
  return Next;
}

// The encode entries, in symbol order, for all aAlphaSize symbols (those past
// aCount have no code). Codes beyond the L-bit range only exist in an
// over-subscribed set; they get the empty entry.
void FillEncodes(uint32_t *aEncodes, int32_t aAlphaSize, const int32_t *aLengths, int32_t aCount, TNextCodes aNext,
                 const TExtraBitsOf &aExtraBitsOf) {
  for (int32_t i = 0; i < aAlphaSize; ++i) {
    const int32_t L = i < aCount ? aLengths[i] : 0;
    const uint32_t c = L == 0 ? 0 : aNext[static_cast<size_t>(L)]++;
    if (L == 0 || c >= (uint32_t{1} << L))
      aEncodes[i] = AbDfEmptyEntry;
    else
      aEncodes[i] = Entry(aExtraBitsOf(i), L, ReverseCode(c, L));
  }
}

// The decode table of 2^MaxCodeLen entries. An entry for a code of length L
// sits at every index whose low L bits are the reversed code. Built by
// doubling: once the first 2^L entries are right for all codes up to length
// L, copying them to the next 2^L entries makes the first 2^(L+1) right for
// those codes, and the codes of length L + 1 are then placed into it.
// Indexes that no code reaches keep the empty entry they start with.
void FillDecodes(uint32_t *aDecodes, const int32_t *aLengths, int32_t aCount, const TLengthCensus &aCensus,
                 TNextCodes aNext, const TExtraBitsOf &aExtraBitsOf) {
  // The symbols ordered by code length, then by symbol.
  int32_t Offset[LongestCodeLength + 2] = {};
  for (int32_t L = 1; L <= LongestCodeLength; ++L) Offset[L + 1] = Offset[L] + aCensus.Count[static_cast<size_t>(L)];
  // On the stack for the alphabets of deflate.
  int32_t SmallByLength[320];
  std::unique_ptr<int32_t[]> LargeByLength;
  int32_t *ByLength = SmallByLength;
  if (static_cast<size_t>(aCount) + 1 > std::size(SmallByLength)) {
    LargeByLength = std::make_unique_for_overwrite<int32_t[]>(static_cast<size_t>(aCount) + 1);
    ByLength = LargeByLength.get();
  }
  {
    int32_t Fill[LongestCodeLength + 2];
    std::copy(std::begin(Offset), std::end(Offset), Fill);
    for (int32_t i = 0; i < aCount; ++i)
      if (aLengths[i] > 0) ByLength[static_cast<size_t>(Fill[aLengths[i]]++)] = i;
  }
  aDecodes[0] = AbDfEmptyEntry;
  uint32_t Filled = 1;
  for (int32_t L = 1; L <= aCensus.MaxCodeLen; ++L) {
    std::memcpy(aDecodes + Filled, aDecodes, Filled * sizeof(uint32_t));
    Filled *= 2;
    for (int32_t k = Offset[L]; k < Offset[L + 1]; ++k) {
      const int32_t i = ByLength[static_cast<size_t>(k)];
      const uint32_t c = aNext[static_cast<size_t>(L)]++;
      if (c >= (uint32_t{1} << L)) continue; // over-subscribed: cannot be placed
      aDecodes[ReverseCode(c, L)] = Entry(aExtraBitsOf(i), L, static_cast<uint32_t>(i));
    }
  }
}

} // namespace

TAbDfDecodeHuffmanTree::TAbDfDecodeHuffmanTree(int32_t aAlphabetSize, int32_t aDefMaxCodeLen,
                                               TAbDfHuffmanUsage aUsage)
    : FAlphaSize(aAlphabetSize), FDefMaxCodeLen(aDefMaxCodeLen), FUsage(aUsage) {
  OVK_ASSERT(aAlphabetSize >= 2,
             "TAbDfDecodeHuffmanTree.Create: a huffman tree must be for at least two symbols");
  OVK_ASSERT(aDefMaxCodeLen >= 1 && aDefMaxCodeLen <= LongestCodeLength,
             "TAbDfDecodeHuffmanTree.Create: the longest code length must be between 1 and 15");
  if (aUsage != huDecoding) FEncodes = std::make_unique<uint32_t[]>(static_cast<size_t>(aAlphabetSize));
}

void TAbDfDecodeHuffmanTree::Build(std::span<const int32_t> aCodeLengths, int32_t aStartInx, int32_t aCount,
                                   std::span<const uint8_t> aExtraBits, int32_t aExtraOffset) {
  OVK_ASSERT(aStartInx >= 0 && aCount >= 0 &&
                 static_cast<size_t>(aStartInx) + static_cast<size_t>(aCount) <= aCodeLengths.size(),
             "TAbDfDecodeHuffmanTree.Build: the code lengths lie outside the array");
  OVK_ASSERT(aCount <= FAlphaSize, "TAbDfDecodeHuffmanTree.Build: more code lengths than symbols");
  const int32_t *Lengths = aCodeLengths.data() + aStartInx;

  const TLengthCensus Census = CountCodeLengths(Lengths, aCount, FDefMaxCodeLen);
  FMaxCodeLen = Census.MaxCodeLen;
  FOverSubscribed = Census.OverSubscribed;
  FComplete = Census.Complete;
  const TNextCodes Next = FirstCodes(Census, FDefMaxCodeLen);
  const TExtraBitsOf ExtraBitsOf{aExtraBits, aExtraOffset};
  if (FUsage != huDecoding) FillEncodes(FEncodes.get(), FAlphaSize, Lengths, aCount, Next, ExtraBitsOf);
  if (FUsage == huEncoding) return;

  // The decode table is sized by the longest code present.
  const uint32_t Size = uint32_t{1} << FMaxCodeLen;
  if (FMaxCodeLen <= SmallDecodesBits) {
    FDecodes = FSmallDecodes.data();
  } else {
    FLargeDecodes = std::make_unique_for_overwrite<uint32_t[]>(Size);
    FDecodes = FLargeDecodes.get();
  }
  FMask = ~(Size - 1);
  FillDecodes(FDecodes, Lengths, aCount, Census, Next, ExtraBitsOf);
}

uint32_t TAbDfDecodeHuffmanTree::Decode(uint32_t aLookupBits) const {
  OVK_ASSERT(FDecodes != nullptr && (aLookupBits & FMask) == 0,
             "TAbDfDecodeHuffmanTree.Decode: trying to decode too many bits, use LookupBitLength property");
  return FDecodes[aLookupBits];
}

uint32_t TAbDfDecodeHuffmanTree::Encode(int32_t aSymbol) const {
  OVK_ASSERT(FEncodes != nullptr && aSymbol >= 0 && aSymbol < FAlphaSize,
             "TAbDfDecodeHuffmanTree.Encode: trying to encode a symbol that is not in the alphabet");
  const uint32_t Entry = FEncodes[aSymbol];
  OVK_ASSERT(Entry != AbDfEmptyEntry,
             "TAbDfDecodeHuffmanTree.Encode: trying to encode a symbol that was not used");
  return Entry;
}

// ---- the fixed trees ----

namespace {

struct TFixedTrees {
  TAbDfDecodeHuffmanTree LitLen{288, LongestCodeLength, huBoth};
  TAbDfDecodeHuffmanTree Dist{32, LongestCodeLength, huBoth};

  TFixedTrees() {
    std::array<int32_t, 288> Lengths{};
    for (int i = 0; i <= 143; ++i) Lengths[i] = 8;
    for (int i = 144; i <= 255; ++i) Lengths[i] = 9;
    for (int i = 256; i <= 279; ++i) Lengths[i] = 7;
    for (int i = 280; i <= 287; ++i) Lengths[i] = 8;
    LitLen.Build(Lengths, 0, 288, LengthExtraBits, 257);
    std::array<int32_t, 32> DistLengths{};
    DistLengths.fill(5);
    Dist.Build(DistLengths, 0, 32, DistanceExtraBits, 0);
  }
};

const TFixedTrees &FixedTrees() {
  static const TFixedTrees Trees;
  return Trees;
}

// Builds the fixed trees while the program starts, before any inflate run;
// the function-local object above also serves a use during start-up itself.
[[maybe_unused]] const TFixedTrees &FixedTreesAtStartUp = FixedTrees();

} // namespace

const TAbDfDecodeHuffmanTree &FixedLitLenTree() { return FixedTrees().LitLen; }

const TAbDfDecodeHuffmanTree &FixedDistTree() { return FixedTrees().Dist; }

} // namespace ovk
