// Expanding (methods 2 to 5: reduced with compression factor 1 to 4).
//
// Layer 1, follower sets: for each byte value from 255 down to 0, a 6-bit
// count N and N bytes, the values likely to follow it. A byte is then coded
// as a plain 8-bit value (always when the set of the previous byte is empty,
// else after a 1 bit), or as a 0 bit and the index of the value in the set in
// B bits, B being the bit length of N - 1 and at least 1.
//
// Layer 2, on the decoded bytes: 144 (0x90) is the escape. 144 0 is a literal
// 144; 144 V starts a match whose length is V's low bits (all ones: one more
// byte is added to the length) and whose distance takes V's high bits and
// the next byte. With factor f the length has 8 - f bits:
//
//   factor | length mask | distance shift
//     1    |    0x7F     |       7
//     2    |    0x3F     |       6
//     3    |    0x1F     |       5
//     4    |    0x0F     |       4
//
//   distance = (V >> shift) * 256 + next + 1, length = L + 3.
// A distance that reaches before the start of the output copies zero bytes.
#include <array>
#include <bit>

#include "archive/exceptions.h"
#include "archive/zip/legacy_methods.h"

namespace ovk {

namespace {
constexpr uint32_t ReduceMaxFollowers = 32; // the format's limit; the count field could say 63
constexpr uint8_t ReduceEscape = 144;
constexpr std::array<uint8_t, 5> ReduceLengthMask = {0, 0x7F, 0x3F, 0x1F, 0x0F};
constexpr std::array<uint8_t, 5> ReduceDistanceShift = {0, 7, 6, 5, 4};

// Bits of a follower index for a set of N > 0 values.
constexpr uint32_t FollowerIndexBits(uint32_t N) {
  const auto B = static_cast<uint32_t>(std::bit_width(N - 1));
  return B < 1 ? 1 : B;
}
} // namespace

void TAbUnzipHelper::uzExpand() {
  const uint32_t Factor = FCompressionMethod - 1u; // 1..4
  const uint8_t LengthMask = ReduceLengthMask[Factor];
  const uint8_t DistanceShift = ReduceDistanceShift[Factor];

  struct TFollowerSet {
    uint8_t Count = 0;
    uint8_t IndexBits = 0;
    std::array<uint8_t, ReduceMaxFollowers> Values{};
  };
  std::array<TFollowerSet, 256> Sets{};
  for (int i = 255; i >= 0; --i) {
    uint32_t N = ReadCodeBits(6);
    if (N > ReduceMaxFollowers) {
      if (!FInEof) throw EAbException("Invalid reduced data: follower set of more than 32 bytes");
      N = 0; // bits past the end: decoding stops below anyway
    }
    TFollowerSet &Set = Sets[i];
    Set.Count = static_cast<uint8_t>(N);
    Set.IndexBits = N ? static_cast<uint8_t>(FollowerIndexBits(N)) : 0;
    for (uint32_t j = 0; j < N; ++j) Set.Values[j] = static_cast<uint8_t>(ReadCodeBits(8));
  }

  uint8_t Last = 0;
  int State = 0;
  uint32_t Length = 0;
  uint8_t CopyByte = 0;
  while (!FInEof && OutPosition() < FUnCompressedSize) {
    const TFollowerSet &Set = Sets[Last];
    uint8_t V;
    if (Set.Count == 0 || ReadCodeBits(1) == 1) {
      V = static_cast<uint8_t>(ReadCodeBits(8));
    } else {
      const uint32_t Index = ReadCodeBits(Set.IndexBits);
      if (Index >= Set.Count) {
        if (FInEof) break;
        throw EAbException("Invalid reduced data: follower index beyond its set");
      }
      V = Set.Values[Index];
    }
    if (FInEof) break;
    Last = V;

    switch (State) {
    case 0:
      if (V == ReduceEscape) State = 1;
      else WriteOutByte(V);
      break;
    case 1:
      if (V == 0) {
        WriteOutByte(ReduceEscape);
        State = 0;
      } else {
        Length = V & LengthMask;
        CopyByte = V;
        State = Length == LengthMask ? 2 : 3;
      }
      break;
    case 2:
      Length += V;
      State = 3;
      break;
    default: {
      const int64_t Distance = int64_t{CopyByte >> DistanceShift} * 256 + V + 1;
      CopyFromHistory(OutPosition() - Distance, Length + 3);
      State = 0;
      break;
    }
    }
  }
}

} // namespace ovk
