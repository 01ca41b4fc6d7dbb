// CRC-32 by table slicing and by carry-less-multiply folding; Adler-32.
//
// Notation for the folding path. A CRC register is the remainder of a
// polynomial over GF(2) modulo P = x^32 + x^26 + ... + 1 (0x104C11DB7), kept
// bit-reflected: bit 0 of the register is the coefficient of x^31. A message
// is one polynomial whose highest coefficient is bit 0 of its first byte.
// Running register R0 over n message bytes M gives
//   R = (R0 * x^(8n) + M * x^32) mod P,
// which equals the register from 0 over M with R0 xor'ed into its first four
// bytes. A 16-byte block loaded little-endian is likewise the bit-reflected
// form of a polynomial of degree < 128.
//
// Folding keeps accumulators A (degree < 128) standing for "A followed by the
// rest of the message". Moving A forward by D bits is A * x^D mod P; with
// A = H * x^64 + L that is congruent to H * (x^(64+D) mod P) + L * (x^D mod P),
// a polynomial of degree < 96, so no reduction is needed on the way. In the
// reflected form the low quadword of a loaded block is H and the high
// quadword is L; a carry-less product of two reflected 64-bit values comes out
// shifted by one bit, which the constants absorb by using x^(k-1) in place of
// x^k. At the end one accumulator is left; its 16 bytes, followed by the
// unfolded tail, run through the table step from a zero register.

#include "archive/crc32.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define OVK_CRC32_HAVE_CLMUL 1
#include <immintrin.h>
#endif

#include "platform/byte_order.h"

namespace ovk {
namespace crc32_detail {
namespace {

// Slicing tables: SliceTables[k][i] is the register after the byte i was
// followed by k zero bytes; SliceTables[0] is the byte-step table.
constexpr std::array<std::array<uint32_t, 256>, 16> MakeSliceTables() {
  std::array<std::array<uint32_t, 256>, 16> t{};
  t[0] = MakeCrc32Table();
  for (size_t k = 1; k < 16; ++k)
    for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
constexpr auto SliceTables = MakeSliceTables();
static_assert(SliceTables[0][1] == 0x77073096u && SliceTables[0][255] == 0x2D02EF8Du);

inline uint32_t TableBytes(uint32_t crc, const uint8_t *p, size_t n) {
  // Byte steps up to an 8-byte boundary, slices of 16 and 8, then the last
  // bytes.
  while (n > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    crc = UpdateCrc32Byte(*p++, crc);
    --n;
  }
  const auto &T = SliceTables;
  while (n >= 16) {
    const uint32_t w0 = crc ^ LoadLE32(p);
    const uint32_t w1 = LoadLE32(p + 4);
    const uint32_t w2 = LoadLE32(p + 8);
    const uint32_t w3 = LoadLE32(p + 12);
    crc = T[15][w0 & 0xFF] ^ T[14][(w0 >> 8) & 0xFF] ^ T[13][(w0 >> 16) & 0xFF] ^ T[12][w0 >> 24] ^
          T[11][w1 & 0xFF] ^ T[10][(w1 >> 8) & 0xFF] ^ T[9][(w1 >> 16) & 0xFF] ^ T[8][w1 >> 24] ^
          T[7][w2 & 0xFF] ^ T[6][(w2 >> 8) & 0xFF] ^ T[5][(w2 >> 16) & 0xFF] ^ T[4][w2 >> 24] ^
          T[3][w3 & 0xFF] ^ T[2][(w3 >> 8) & 0xFF] ^ T[1][(w3 >> 16) & 0xFF] ^ T[0][w3 >> 24];
    p += 16;
    n -= 16;
  }
  while (n >= 8) {
    const uint32_t lo = crc ^ LoadLE32(p);
    const uint32_t hi = LoadLE32(p + 4);
    crc = T[7][lo & 0xFF] ^ T[6][(lo >> 8) & 0xFF] ^ T[5][(lo >> 16) & 0xFF] ^ T[4][lo >> 24] ^
          T[3][hi & 0xFF] ^ T[2][(hi >> 8) & 0xFF] ^ T[1][(hi >> 16) & 0xFF] ^ T[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = UpdateCrc32Byte(*p++, crc);
  return crc;
}

#if OVK_CRC32_HAVE_CLMUL
// x^n mod P, in normal bit order (bit i is the coefficient of x^i).
constexpr uint32_t XPowModP(unsigned n) {
  uint64_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
  }
  return static_cast<uint32_t>(r);
}
// A polynomial of degree < 64 in reflected 64-bit form.
constexpr uint64_t Reflect64(uint64_t v) {
  uint64_t r = 0;
  for (int i = 0; i < 64; ++i)
    if (v & (uint64_t{1} << i)) r |= uint64_t{1} << (63 - i);
  return r;
}
// Constants for folding an accumulator forward by D bits: the low quadword
// multiplies H (x^(64+D) mod P), the high one L (x^D mod P); both with the
// one-bit shift of the product absorbed.
struct TFoldConstants {
  uint64_t ForHigh;
  uint64_t ForLow;
};
constexpr TFoldConstants FoldBy(unsigned D) {
  return {Reflect64(XPowModP(64 + D - 1)), Reflect64(XPowModP(D - 1))};
}
constexpr TFoldConstants Fold128 = FoldBy(128);
constexpr TFoldConstants Fold512 = FoldBy(512);

constexpr TFoldConstants Fold2048 = FoldBy(2048);

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i a, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}
__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
#define OVK_CRC32_AVX512_TARGET "pclmul,sse4.1,avx512f,avx512bw,vpclmulqdq"
__attribute__((target(OVK_CRC32_AVX512_TARGET))) inline __m512i Fold(__m512i a, __m512i k,
                                                                      __m512i next) {
  // Each 128-bit lane folds on its own; 0x96 is the three-way exclusive or.
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x00),
                                   _mm512_clmulepi64_epi128(a, k, 0x11), next, 0x96);
}
__attribute__((target(OVK_CRC32_AVX512_TARGET))) inline __m512i Load512(const uint8_t *p) {
  return _mm512_loadu_si512(p);
}
__attribute__((target(OVK_CRC32_AVX512_TARGET))) inline __m512i Broadcast(TFoldConstants k) {
  const auto hi = static_cast<long long>(k.ForLow), lo = static_cast<long long>(k.ForHigh);
  return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}
#endif

} // namespace

void UpdateCrc32Table(uint32_t &Crc, const void *Buffer, int64_t Count) {
  if (Count <= 0) return;
  Crc = TableBytes(Crc, static_cast<const uint8_t *>(Buffer), static_cast<size_t>(Count));
}

#if OVK_CRC32_HAVE_CLMUL

bool Crc32ClmulAvailable() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return available;
}

// Folds the remaining whole 16-byte blocks into the last accumulator x, then
// runs its 16 bytes and the last n < 16 bytes through the table step.
__attribute__((target("pclmul,sse4.1"))) inline uint32_t FinishFold(__m128i x, const uint8_t *p, size_t n) {
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(Fold128.ForLow),
                                      static_cast<long long>(Fold128.ForHigh));
  while (n >= 16) {
    x = _mm_xor_si128(Fold(x, k128), Load(p));
    p += 16;
    n -= 16;
  }
  alignas(16) uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i *>(last), x);
  return TableBytes(TableBytes(0, last, sizeof last), p, n);
}

// Below this many bytes the setup of four lanes does not pay.
constexpr int64_t ClmulMinimum = 64;

__attribute__((target("pclmul,sse4.1"))) void UpdateCrc32Clmul(uint32_t &Crc, const void *Buffer,
                                                                int64_t Count) {
  if (Count <= 0) return;
  const uint8_t *p = static_cast<const uint8_t *>(Buffer);
  size_t n = static_cast<size_t>(Count);
  if (Count < ClmulMinimum) {
    Crc = TableBytes(Crc, p, n);
    return;
  }
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(Fold512.ForLow),
                                      static_cast<long long>(Fold512.ForHigh));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(Fold128.ForLow),
                                      static_cast<long long>(Fold128.ForHigh));

  // Four lanes over consecutive 16-byte blocks; the register enters through
  // the first four message bytes.
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(Crc)));
  __m128i x1 = Load(p + 16);
  __m128i x2 = Load(p + 32);
  __m128i x3 = Load(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x0 = _mm_xor_si128(Fold(x0, k512), Load(p));
    x1 = _mm_xor_si128(Fold(x1, k512), Load(p + 16));
    x2 = _mm_xor_si128(Fold(x2, k512), Load(p + 32));
    x3 = _mm_xor_si128(Fold(x3, k512), Load(p + 48));
    p += 64;
    n -= 64;
  }
  // Lane k stands 128 bits before lane k+1.
  x1 = _mm_xor_si128(Fold(x0, k128), x1);
  x2 = _mm_xor_si128(Fold(x1, k128), x2);
  x3 = _mm_xor_si128(Fold(x2, k128), x3);
  Crc = FinishFold(x3, p, n);
}

bool Crc32Avx512Available() {
  static const bool available = [] {
    __builtin_cpu_init();
    return Crc32ClmulAvailable() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("vpclmulqdq");
  }();
  return available;
}

// Below this many bytes the 128-bit path is as fast.
constexpr int64_t Avx512Minimum = 512;

__attribute__((target(OVK_CRC32_AVX512_TARGET))) void UpdateCrc32Avx512(uint32_t &Crc, const void *Buffer,
                                                                         int64_t Count) {
  if (Count < Avx512Minimum) {
    UpdateCrc32Clmul(Crc, Buffer, Count);
    return;
  }
  const uint8_t *p = static_cast<const uint8_t *>(Buffer);
  size_t n = static_cast<size_t>(Count);
  // Four 64-byte accumulators, each holding four 128-bit lanes; every lane
  // folds forward by the 256 bytes of one round.
  __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(Crc))));
  __m512i z1 = Load512(p + 64);
  __m512i z2 = Load512(p + 128);
  __m512i z3 = Load512(p + 192);
  p += 256;
  n -= 256;
  const __m512i k2048 = Broadcast(Fold2048);
  while (n >= 256) {
    z0 = Fold(z0, k2048, Load512(p));
    z1 = Fold(z1, k2048, Load512(p + 64));
    z2 = Fold(z2, k2048, Load512(p + 128));
    z3 = Fold(z3, k2048, Load512(p + 192));
    p += 256;
    n -= 256;
  }
  const __m512i k512 = Broadcast(Fold512);
  z1 = Fold(z0, k512, z1);
  z2 = Fold(z1, k512, z2);
  z3 = Fold(z2, k512, z3);
  while (n >= 64) {
    z3 = Fold(z3, k512, Load512(p));
    p += 64;
    n -= 64;
  }
  // The four lanes of z3, lowest address first, each 128 bits before the next.
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(Fold128.ForLow),
                                      static_cast<long long>(Fold128.ForHigh));
  alignas(64) uint8_t lanes[64];
  _mm512_store_si512(lanes, z3);
  __m128i x = Load(lanes);
  x = _mm_xor_si128(Fold(x, k128), Load(lanes + 16));
  x = _mm_xor_si128(Fold(x, k128), Load(lanes + 32));
  x = _mm_xor_si128(Fold(x, k128), Load(lanes + 48));
  Crc = FinishFold(x, p, n);
}

#else

bool Crc32ClmulAvailable() { return false; }
bool Crc32Avx512Available() { return false; }
void UpdateCrc32Clmul(uint32_t &Crc, const void *Buffer, int64_t Count) {
  UpdateCrc32Table(Crc, Buffer, Count);
}
void UpdateCrc32Avx512(uint32_t &Crc, const void *Buffer, int64_t Count) {
  UpdateCrc32Table(Crc, Buffer, Count);
}

#endif

const char *Crc32ImplementationName() {
  return Crc32Avx512Available() ? "vpclmulqdq-avx512" : Crc32ClmulAvailable() ? "pclmul" : "table";
}

} // namespace crc32_detail

void UpdateCrc32(uint32_t &Crc, const void *Buffer, int64_t Count) {
  using UpdateFn = void (*)(uint32_t &, const void *, int64_t);
  static const UpdateFn impl = crc32_detail::Crc32Avx512Available() ? &crc32_detail::UpdateCrc32Avx512
                               : crc32_detail::Crc32ClmulAvailable() ? &crc32_detail::UpdateCrc32Clmul
                                                                     : &crc32_detail::UpdateCrc32Table;
  impl(Crc, Buffer, Count);
}

uint32_t Crc32OfBytes(const void *Buffer, int64_t Count) {
  uint32_t crc = 0xFFFFFFFFu;
  UpdateCrc32(crc, Buffer, Count);
  return ~crc;
}

uint32_t Crc32OfBytes(std::string_view Bytes) {
  return Crc32OfBytes(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

void UpdateAdler32(uint32_t &Adler, const void *Buffer, int64_t Count) {
  // 5552 is the largest run after which s2 cannot overflow 32 bits when both
  // sums start below the modulus (the bound zlib uses).
  constexpr uint32_t Base = 65521;
  constexpr size_t MaxRun = 5552;
  if (Count <= 0) return;
  const uint8_t *p = static_cast<const uint8_t *>(Buffer);
  size_t n = static_cast<size_t>(Count);
  uint32_t s1 = Adler & 0xFFFF;
  uint32_t s2 = Adler >> 16;
  while (n > 0) {
    size_t run = n < MaxRun ? n : MaxRun;
    n -= run;
    while (run >= 8) {
      s1 += p[0]; s2 += s1;
      s1 += p[1]; s2 += s1;
      s1 += p[2]; s2 += s1;
      s1 += p[3]; s2 += s1;
      s1 += p[4]; s2 += s1;
      s1 += p[5]; s2 += s1;
      s1 += p[6]; s2 += s1;
      s1 += p[7]; s2 += s1;
      p += 8;
      run -= 8;
    }
    while (run-- > 0) {
      s1 += *p++;
      s2 += s1;
    }
    s1 %= Base;
    s2 %= Base;
  }
  Adler = (s2 << 16) | s1;
}

} // namespace ovk
