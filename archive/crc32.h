// CRC-32 (the reflected CRC of ZIP, polynomial 0xEDB88320) and Adler-32.
//
// The running CRC register is the caller's: it starts at 0xFFFFFFFF and the
// finished CRC is its complement. UpdateCrc32 applies, for every byte b,
//   crc := Crc32Table[(crc xor b) and 0xFF] xor (crc shr 8)
// and nothing else (no inversion on entry or exit), so a buffer may be fed in
// any number of pieces. Large buffers go through carry-less-multiply folding
// when the processor has it (on 512-bit vectors with VPCLMULQDQ and AVX-512,
// else on 128-bit vectors with PCLMULQDQ), else through a slicing-by-16 table
// loop; every path gives exactly the result of the byte step.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ovk {

namespace crc32_detail {
// Reversed polynomial of the CRC-32 of ZIP, gzip and PNG.
constexpr uint32_t Crc32Polynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ Crc32Polynomial : c >> 1;
    table[i] = c;
  }
  return table;
}
} // namespace crc32_detail

// The 256-entry table of the byte step (entry 1 is 0x77073096).
inline constexpr std::array<uint32_t, 256> Crc32Table = crc32_detail::MakeCrc32Table();

// One byte step on the running register; returns the new register.
constexpr uint32_t UpdateCrc32Byte(uint8_t b, uint32_t crc) {
  return Crc32Table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
}

// Runs Count bytes through the register Crc (no inversion). Count <= 0 does
// nothing. Allocation-free.
void UpdateCrc32(uint32_t &Crc, const void *Buffer, int64_t Count);

// The finished CRC-32 of a byte string: register from all ones, complemented.
uint32_t Crc32OfBytes(std::string_view Bytes);
uint32_t Crc32OfBytes(const void *Buffer, int64_t Count);

// Adler-32 (RFC 1950) on a running register holding s2 * 65536 + s1, fully
// reduced after every call; the register starts at 1.
void UpdateAdler32(uint32_t &Adler, const void *Buffer, int64_t Count);

// The implementations behind UpdateCrc32, exposed so that tests and
// benchmarks can run each one on purpose.
namespace crc32_detail {
// Slicing-by-16 table loop; runs everywhere.
void UpdateCrc32Table(uint32_t &Crc, const void *Buffer, int64_t Count);
// Carry-less-multiply folding (x86 PCLMULQDQ + SSE4.1). Call only when
// Crc32ClmulAvailable() is true.
void UpdateCrc32Clmul(uint32_t &Crc, const void *Buffer, int64_t Count);
// Does this processor (and this build) have the folding path?
bool Crc32ClmulAvailable();
// The same folding on 512-bit vectors (VPCLMULQDQ + AVX-512). Call only when
// Crc32Avx512Available() is true.
void UpdateCrc32Avx512(uint32_t &Crc, const void *Buffer, int64_t Count);
bool Crc32Avx512Available();
// Which path UpdateCrc32 uses: "vpclmulqdq-avx512", "pclmul" or "table".
const char *Crc32ImplementationName();
} // namespace crc32_detail

} // namespace ovk
