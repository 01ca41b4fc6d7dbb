// ZIP compression method numbers (the "compression method" field of the
// local and directory headers). The numbers the engine decodes, names or
// treats apart have a name here; item_extraction.cpp maps them to decoders.
#pragma once

#include <cstdint>

namespace ovk {

constexpr uint16_t AbMethodStored = 0;
constexpr uint16_t AbMethodShrunk = 1;
constexpr uint16_t AbMethodReduced1 = 2; // to AbMethodReduced4: factors 1 to 4
constexpr uint16_t AbMethodReduced4 = 5;
constexpr uint16_t AbMethodImploded = 6;
constexpr uint16_t AbMethodDeflated = 8;
constexpr uint16_t AbMethodDeflate64 = 9;
constexpr uint16_t AbMethodBzip2 = 12;
constexpr uint16_t AbMethodLzma = 14;
constexpr uint16_t AbMethodZstd = 93;
constexpr uint16_t AbMethodXz = 95;
constexpr uint16_t AbMethodWavPack = 97;
constexpr uint16_t AbMethodPpmd = 98;
constexpr uint16_t AbMethodAes = 99; // WinZip AES encryption: the real method is in extra field 0x9901

// Deflate or its 64 KiB-window variant: both go to the inflater.
constexpr bool AbIsDeflateMethod(uint16_t aMethod) {
  return aMethod == AbMethodDeflated || aMethod == AbMethodDeflate64;
}

} // namespace ovk
