// CRC-32 throughput of UpdateCrc32 against zlib's crc32 and libdeflate's
// libdeflate_crc32, side by side on the same buffer.
//
//   crc32_bench [MiB]      (default 256)
//
// Each peer runs over the whole buffer several times; the best run counts
// (the least disturbed by the rest of the machine). A second table uses a
// 64 KiB buffer that stays in the cache, where memory bandwidth does not hide
// the differences. All results must agree, else the benchmark fails.
#include <zlib.h>
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive/crc32.h"

namespace {

using CrcFn = std::function<uint32_t(const uint8_t *, size_t)>;

struct TPeer {
  std::string Name;
  CrcFn Run;
};

// Best throughput in MB/s (10^6 bytes) over Rounds timed rounds, each
// covering at least MinBytes.
double MeasureMBps(const TPeer &aPeer, const std::vector<uint8_t> &aData, uint32_t &aResult) {
  const size_t minBytes = size_t(512) << 20;
  const size_t passes = std::max<size_t>(1, minBytes / aData.size());
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < passes; ++i) aResult = aPeer.Run(aData.data(), aData.size());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::max(best, double(aData.size()) * double(passes) / seconds / 1e6);
  }
  return best;
}

bool RunTable(const char *aTitle, const std::vector<TPeer> &aPeers, const std::vector<uint8_t> &aData) {
  std::printf("\n%s (%zu bytes)\n", aTitle, aData.size());
  std::printf("  %-34s %12s %12s %12s  %s\n", "implementation", "MB/s", "x zlib", "x libdeflate", "crc");
  std::vector<double> speeds;
  std::vector<uint32_t> crcs;
  for (const auto &peer : aPeers) {
    uint32_t crc = 0;
    speeds.push_back(MeasureMBps(peer, aData, crc));
    crcs.push_back(crc);
  }
  // Peers 0 and 1 are zlib and libdeflate.
  bool agree = true;
  for (size_t i = 0; i < aPeers.size(); ++i) {
    std::printf("  %-34s %12.0f %12.2f %12.2f  %08x\n", aPeers[i].Name.c_str(), speeds[i], speeds[i] / speeds[0],
                speeds[i] / speeds[1], crcs[i]);
    agree = agree && crcs[i] == crcs[0];
  }
  if (!agree) std::printf("  RESULTS DIFFER\n");
  return agree;
}

} // namespace

int main(int argc, char **argv) {
  using namespace ovk;
  size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  if (mib == 0) mib = 256;

  std::vector<TPeer> peers = {
      {"zlib crc32", [](const uint8_t *p, size_t n) { return uint32_t(crc32(0, p, uInt(n))); }},
      {"libdeflate_crc32", [](const uint8_t *p, size_t n) { return libdeflate_crc32(0, p, n); }},
      {std::string("UpdateCrc32 (") + crc32_detail::Crc32ImplementationName() + ")",
       [](const uint8_t *p, size_t n) {
         uint32_t c = 0xFFFFFFFFu;
         UpdateCrc32(c, p, int64_t(n));
         return ~c;
       }},
  };
  if (crc32_detail::Crc32Avx512Available())
    peers.push_back({"  path: vpclmulqdq-avx512", [](const uint8_t *p, size_t n) {
                       uint32_t c = 0xFFFFFFFFu;
                       crc32_detail::UpdateCrc32Avx512(c, p, int64_t(n));
                       return ~c;
                     }});
  if (crc32_detail::Crc32ClmulAvailable())
    peers.push_back({"  path: pclmul", [](const uint8_t *p, size_t n) {
                       uint32_t c = 0xFFFFFFFFu;
                       crc32_detail::UpdateCrc32Clmul(c, p, int64_t(n));
                       return ~c;
                     }});
  peers.push_back({"  path: slicing-by-16 table", [](const uint8_t *p, size_t n) {
                     uint32_t c = 0xFFFFFFFFu;
                     crc32_detail::UpdateCrc32Table(c, p, int64_t(n));
                     return ~c;
                   }});

  // zlib's crc32 takes a 32-bit length; the buffer stays below 4 GiB.
  if (mib >= 4096) mib = 4095;
  std::vector<uint8_t> big(mib << 20);
  std::mt19937_64 rng(12345);
  for (size_t i = 0; i + 8 <= big.size(); i += 8) {
    uint64_t v = rng();
    for (int k = 0; k < 8; ++k) big[i + k] = uint8_t(v >> (8 * k));
  }
  std::vector<uint8_t> small(big.begin(), big.begin() + (64 << 10));

  bool ok = RunTable("Large buffer, memory bound", peers, big);
  ok = RunTable("64 KiB buffer, in cache", peers, small) && ok;
  return ok ? 0 : 1;
}
