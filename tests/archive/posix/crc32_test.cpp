// CRC-32 and Adler-32: the table, the byte step, and every fast path against a
// bitwise reference and against zlib (loaded at run time as an oracle).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/crc32.h"

namespace ovk {
namespace {

// Bit-at-a-time CRC register update: the definition, independent of tables.
uint32_t ReferenceCrcUpdate(uint32_t crc, const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // The register is processed lowest bit first, with the reflected CRC-32 polynomial. For a zero
    // register and byte 0x80, seven plain shifts leave 1 and the eighth gives 0xEDB88320, which is
    // table entry 128.
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  // The raw register is returned. Inverting it before and after is left to the caller, so updates
  // can be chained.
  return crc;
}

// zlib's crc32 and adler32, found in the shared library when it is present.
struct TZlibOracle {
  using Fn = unsigned long (*)(unsigned long, const unsigned char *, unsigned int);
  Fn Crc32 = nullptr;
  Fn Adler32 = nullptr;
  TZlibOracle() {
    // The library handle is never closed, because the two function pointers stay in use until the
    // process ends. Without the library both remain null.
    if (void *lib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL)) {
      Crc32 = reinterpret_cast<Fn>(dlsym(lib, "crc32"));
      Adler32 = reinterpret_cast<Fn>(dlsym(lib, "adler32"));
    }
  }
  // dlsym gives null for a name it cannot find, so both pointers are checked before either is
  // called.
  bool Present() const { return Crc32 && Adler32; }
};
const TZlibOracle &Zlib() {
  // A function-local static is built on first use, so the library is looked up once and then
  // shared by the tests.
  static const TZlibOracle oracle;
  return oracle;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  // The seed is fixed by the caller, so a failing length or offset can be reproduced on the next
  // run.
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto &b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TEST(Crc32Table, HasTheStandardEntries) {
  struct {
    size_t Index;
    uint32_t Value;
  } const cases[] = {{0, 0}, {1, 0x77073096u}, {2, 0xEE0E612Cu}, {128, 0xEDB88320u}, {255, 0x2D02EF8Du}};
  for (auto c : cases) {
    SCOPED_TRACE(c.Index);
    EXPECT_EQ(Crc32Table[c.Index], c.Value);
  }
  for (uint32_t i = 0; i < 256; ++i) {
    uint8_t b = static_cast<uint8_t>(i);
    // From a zero register the byte step reduces to the table entry itself: the index is 0 ^ i and
    // the shifted register adds nothing.
    ASSERT_EQ(Crc32Table[i], ReferenceCrcUpdate(0, &b, 1)) << i;
  }
}

TEST(Crc32, ByteStepIsTheTableStepWithoutInversion) {
  std::mt19937 rng(7);
  for (int i = 0; i < 1000; ++i) {
    uint32_t crc = rng();
    uint8_t b = static_cast<uint8_t>(rng());
    ASSERT_EQ(UpdateCrc32Byte(b, crc), Crc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8));
    ASSERT_EQ(UpdateCrc32Byte(b, crc), ReferenceCrcUpdate(crc, &b, 1));
  }
}

// These are finished CRCs, with the inversion included. That is why no bytes give 0: the start
// value 0xFFFFFFFF is inverted straight back.
TEST(Crc32, KnownCheckValues) {
  struct {
    std::string Bytes;
    uint32_t Crc;
  } const cases[] = {
      {"", 0},
      {"abc", 0x352441C2u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(32, '\0'), 0x190A55ADu},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Bytes.size());
    EXPECT_EQ(Crc32OfBytes(c.Bytes), c.Crc);
    EXPECT_EQ(Crc32OfBytes(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size())), c.Crc);
  }
}

TEST(Crc32, NonPositiveCountLeavesTheRegister) {
  uint8_t b = 0x55;
  // INT64_MIN is included because it has no positive counterpart, and a negative count turned into
  // an unsigned one would read far past the single byte.
  for (int64_t count : {int64_t{0}, int64_t{-1}, INT64_MIN}) {
    uint32_t crc = 0x12345678u;
    UpdateCrc32(crc, &b, count);
    EXPECT_EQ(crc, 0x12345678u) << count;
  }
}

// Every path of UpdateCrc32, each run on purpose.
struct TCrcPath {
  const char *Name;
  void (*Update)(uint32_t &, const void *, int64_t);
  // Has to be asked before Update is called, since running instructions the processor lacks would
  // end the whole test program.
  bool (*Available)();
};
bool Always() { return true; }
const TCrcPath CrcPaths[] = {
    {"Dispatch", &UpdateCrc32, &Always},
    {"Table", &crc32_detail::UpdateCrc32Table, &Always},
    {"Clmul", &crc32_detail::UpdateCrc32Clmul, &crc32_detail::Crc32ClmulAvailable},
    {"Avx512", &crc32_detail::UpdateCrc32Avx512, &crc32_detail::Crc32Avx512Available},
};

class Crc32PathTest : public ::testing::TestWithParam<TCrcPath> {
protected:
  void SetUp() override {
    // Skipping in SetUp keeps gtest from running the test body, so the tests below can call Update
    // without asking again.
    if (!GetParam().Available()) GTEST_SKIP() << GetParam().Name << " path not available on this processor";
  }
};

TEST_P(Crc32PathTest, MatchesReferenceOnEveryLengthAndAlignment) {
  // The 64 spare bytes leave room for the largest offset: 4096 bytes from offset 63 would end at
  // 4159 of 4160.
  const auto data = RandomBytes(4096 + 64, 11);
  std::mt19937 rng(3);
  // Every length through several folding widths, then sparser ones.
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 1100; ++n) lengths.push_back(n);
  for (size_t n = 1101; n <= 4096; n += 61) lengths.push_back(n);
  for (size_t n : lengths) {
    for (size_t offset : {0, 1, 3, 7, 8, 15, 33, 63}) {
      // Odd lengths start from the usual 0xFFFFFFFF and even ones from a random register, so a
      // path that assumes a fixed start value is found out.
      const uint32_t start = (n & 1) ? 0xFFFFFFFFu : static_cast<uint32_t>(rng());
      uint32_t crc = start;
      GetParam().Update(crc, data.data() + offset, static_cast<int64_t>(n));
      ASSERT_EQ(crc, ReferenceCrcUpdate(start, data.data() + offset, n)) << "length " << n << " offset " << offset;
    }
  }
}

TEST_P(Crc32PathTest, MatchesZlibOnLargeBuffers) {
  if (!Zlib().Present()) GTEST_SKIP() << "zlib (libz.so.1) is not installed";
  const auto data = RandomBytes((3 << 20) + 77, 5);
  // The last length combined with offset 13 ends exactly at the end of the buffer, where a path
  // that reads ahead would leave it.
  for (size_t n : {size_t{65536}, size_t{65537}, size_t{1} << 20, data.size() - 13}) {
    for (size_t offset : {0, 5, 13}) {
      uint32_t crc = 0xFFFFFFFFu;
      GetParam().Update(crc, data.data() + offset, static_cast<int64_t>(n));
      // zlib inverts the register on entry and on exit. Its start value 0 therefore matches
      // 0xFFFFFFFF here, and its result matches ~crc.
      ASSERT_EQ(~crc, Zlib().Crc32(0, data.data() + offset, static_cast<unsigned>(n)))
          << "length " << n << " offset " << offset;
    }
  }
}

TEST_P(Crc32PathTest, PiecesGiveTheSameRegisterAsTheWhole) {
  const auto data = RandomBytes(200000, 9);
  uint32_t whole = 0xFFFFFFFFu;
  GetParam().Update(whole, data.data(), static_cast<int64_t>(data.size()));
  std::mt19937 rng(4);
  uint32_t pieces = 0xFFFFFFFFu;
  size_t at = 0;
  while (at < data.size()) {
    // A piece can be 0 to 2999 bytes long. An empty one must leave the register alone, and the
    // loop simply draws again.
    size_t n = std::min<size_t>(data.size() - at, rng() % 3000);
    GetParam().Update(pieces, data.data() + at, static_cast<int64_t>(n));
    at += n;
  }
  EXPECT_EQ(pieces, whole);
  // Inverting both sides changes nothing about equality, so this compares whole with the
  // reference. Without it, pieces and whole could agree on the same wrong value.
  EXPECT_EQ(~whole, ReferenceCrcUpdate(0xFFFFFFFFu, data.data(), data.size()) ^ 0xFFFFFFFFu);
}

// Runs of one byte value (zeros and ones are where a wrong fold constant
// cancels out least).
TEST_P(Crc32PathTest, UniformBuffers) {
  for (uint8_t value : {uint8_t{0}, uint8_t{0xFF}, uint8_t{0x80}}) {
    std::vector<uint8_t> data(5000, value);
    for (size_t n : {size_t{16}, size_t{64}, size_t{255}, size_t{256}, size_t{512}, size_t{4999}}) {
      uint32_t crc = 0xFFFFFFFFu;
      // Starting at data + 1 makes the length 4999 end on the buffer's last byte.
      GetParam().Update(crc, data.data() + 1, static_cast<int64_t>(n));
      ASSERT_EQ(crc, ReferenceCrcUpdate(0xFFFFFFFFu, data.data() + 1, n)) << int(value) << " " << n;
    }
  }
}

// The path name becomes the end of the test name, as in Paths/Crc32PathTest.UniformBuffers/Clmul,
// so gtest filters can pick one path.
INSTANTIATE_TEST_SUITE_P(Paths, Crc32PathTest, ::testing::ValuesIn(CrcPaths),
                         [](const auto &aInfo) { return std::string(aInfo.param.Name); });

// Reduces after each byte, so the sums cannot overflow. For "abc" from 1, s1 goes 98, 196, 295 and
// s2 goes 98, 294, 589, which gives 0x024D0127.
uint32_t ReferenceAdler(uint32_t adler, const uint8_t *p, size_t n) {
  uint32_t s1 = adler & 0xFFFF, s2 = adler >> 16;
  for (size_t i = 0; i < n; ++i) {
    s1 = (s1 + p[i]) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  return (s2 << 16) | s1;
}

TEST(Adler32, MatchesReferenceAndZlib) {
  struct {
    std::string Bytes;
    uint32_t Adler;
  } const known[] = {{"", 1}, {"Wikipedia", 0x11E60398u}, {"abc", 0x024D0127u}};
  for (const auto &c : known) {
    uint32_t adler = 1;
    UpdateAdler32(adler, c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
    EXPECT_EQ(adler, c.Adler) << c.Bytes;
  }
  // 0xFF runs longer than one reduction run push both sums to their limits.
  const std::vector<uint8_t> ones(100000, 0xFF);
  const auto random = RandomBytes(100000, 21);
  for (const auto *data : {&ones, &random}) {
    // 5552 bytes is the longest run for which 32-bit sums can wait for the modulo. The lengths lie
    // just below, at and above it, and 11105 is two such runs plus one byte.
    for (size_t n : {size_t{5551}, size_t{5552}, size_t{5553}, size_t{11105}, size_t{100000}}) {
      // 0xFFF0FFF0 holds 65520 in both halves, the largest reduced value, so the sums start as
      // high as they can. The third start is below 65521 and so has a zero upper half.
      for (uint32_t start : {1u, 0xFFF0FFF0u, 0x12345678u % 65521u}) {
        uint32_t adler = start;
        UpdateAdler32(adler, data->data(), static_cast<int64_t>(n));
        ASSERT_EQ(adler, ReferenceAdler(start, data->data(), n)) << n << " " << start;
        if (Zlib().Present()) {
          ASSERT_EQ(adler, Zlib().Adler32(start, data->data(), static_cast<unsigned>(n))) << n;
        }
      }
    }
  }
}

} // namespace
} // namespace ovk
