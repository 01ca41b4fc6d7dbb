// Inflate throughput: our Inflate, memory to memory through our streams,
// against zlib's inflate (64 KiB output chunks) and libdeflate's whole-buffer
// decompressor, side by side on the same streams.
//
//   inflate_bench [MiB per part]      (default 8)
//   inflate_bench MiB --once PEER      runs peer number PEER (0 = ours) once
//                                      per stream, untimed: for profilers
//                                      such as valgrind --tool=callgrind,
//                                      whose counts repeat on a busy machine
//
// The corpus is built from files on this machine, in sorted path order so
// that a machine gives the same corpus every time:
//   text        /usr/share/doc, /usr/share/common-licenses: plain files
//   binaries    /usr/bin, /usr/lib/x86_64-linux-gnu: executables, libraries
//   compressed  /usr/share/doc/**/*.gz: already-compressed data (deflate
//               falls back to stored and near-literal blocks)
// Each part is cut to the size asked for and compressed by zlib as one raw
// deflate stream, at level 6 (what ZIP tools use by default) and at level 1
// and 9 for the text.
//
// Ours runs twice: into an emptied TMemoryStream from a TReadOnlyMemoryStream,
// which the decoder reads and writes in place (the memory-to-memory case),
// and through streams that only offer Read and Write ("ours streamed"; every
// 32 KiB slice is handed to Write, as when extracting to a file).
//
// Our Inflate always computes the CRC-32 of its output (a ZIP extractor needs
// it); zlib's and libdeflate's raw decompressors do not. So the peers are
// shown twice: bare, and followed by their own CRC-32 over the output, which
// is the same work Inflate does. Every run's output is checked. Speeds are MB
// (10^6 bytes) of output per second of the thread's processor time, the best
// of several rounds (INFLATE_BENCH_ROUNDS, default 5), the peers taking turns
// round by round.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "archive/inflate/inflate.h"
#include "platform/streams.h"

namespace {

namespace fs = std::filesystem;

using TBytes = std::vector<uint8_t>;

int Rounds = 5;

// Concatenates the files under aRoots (sorted, recursively) that aAccept
// takes, until aLimit bytes.
TBytes Collect(const std::vector<std::string> &aRoots, size_t aLimit,
               const std::function<bool(const fs::path &)> &aAccept) {
  std::vector<fs::path> Files;
  for (const auto &Root : aRoots) {
    std::error_code Ec;
    if (!fs::exists(Root, Ec)) continue;
    for (auto It = fs::recursive_directory_iterator(Root, fs::directory_options::skip_permission_denied, Ec);
         It != fs::recursive_directory_iterator(); It.increment(Ec)) {
      if (Ec) break;
      if (It->is_regular_file(Ec) && !It->is_symlink(Ec) && aAccept(It->path())) Files.push_back(It->path());
    }
  }
  std::sort(Files.begin(), Files.end());
  TBytes Out;
  for (const auto &F : Files) {
    if (Out.size() >= aLimit) break;
    std::ifstream In(F, std::ios::binary);
    TBytes Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    Out.insert(Out.end(), Data.begin(), Data.end());
  }
  if (Out.size() > aLimit) Out.resize(aLimit);
  return Out;
}

TBytes DeflateRaw(const TBytes &aData, int aLevel) {
  z_stream z{};
  deflateInit2(&z, aLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  TBytes Out(deflateBound(&z, aData.size()) + 64);
  z.next_in = const_cast<Bytef *>(aData.data());
  z.avail_in = static_cast<uInt>(aData.size());
  z.next_out = Out.data();
  z.avail_out = static_cast<uInt>(Out.size());
  deflate(&z, Z_FINISH);
  Out.resize(Out.size() - z.avail_out);
  deflateEnd(&z);
  return Out;
}

struct TItem {
  std::string Name;
  TBytes Plain;
  TBytes Packed;
};

// One way to decompress aItem.Packed into aOut (sized to the plain size);
// returns a CRC-32 of the output or 0 when it computes none.
using TDecoder = std::function<uint32_t(const TItem &aItem, TBytes &aOut)>;

struct TPeer {
  std::string Name;
  TDecoder Run;
};

__attribute__((noinline)) uint32_t RunOurs(const TItem &aItem, TBytes &aOut, ovk::TMemoryStream &aDest) {
  ovk::TReadOnlyMemoryStream Src(aItem.Packed.data(), static_cast<int64_t>(aItem.Packed.size()));
  // An emptied memory stream keeps its memory: no allocation is timed.
  aDest.SetSize(0);
  const uint32_t Crc = ovk::Inflate(&Src, &aDest, nullptr);
  (void)aOut;
  return Crc;
}

// The same through streams that keep nothing in memory for the decoder: a
// source read through Read and a destination handed every 32 KiB slice by
// Write (as when extracting to a file), here copied into aOut.
class TChunkSource : public ovk::TReadOnlyMemoryStream {
public:
  using TReadOnlyMemoryStream::TReadOnlyMemoryStream;
  int64_t Read(void *Buffer, int64_t Count) override { return TReadOnlyMemoryStream::Read(Buffer, Count); }
};
class TSliceSink : public ovk::TStream {
public:
  explicit TSliceSink(TBytes &aOut) : FOut(aOut) {}
  int64_t Read(void *, int64_t) override { return 0; }
  int64_t Write(const void *Buffer, int64_t Count) override {
    const int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(FOut.size()) - FPos);
    if (n > 0) std::memcpy(FOut.data() + FPos, Buffer, static_cast<size_t>(n));
    FPos += Count;
    return Count;
  }
  int64_t Seek(int64_t Offset, ovk::TSeekOrigin Origin) override {
    if (Origin == ovk::soBeginning) FPos = Offset;
    else if (Origin == ovk::soCurrent) FPos += Offset;
    else FPos = static_cast<int64_t>(FOut.size()) + Offset;
    return FPos;
  }

private:
  TBytes &FOut;
  int64_t FPos = 0;
};

__attribute__((noinline)) uint32_t RunOursStreamed(const TItem &aItem, TBytes &aOut) {
  TChunkSource Src(aItem.Packed.data(), static_cast<int64_t>(aItem.Packed.size()));
  TSliceSink Dest(aOut);
  return ovk::Inflate(&Src, &Dest, nullptr);
}

__attribute__((noinline)) uint32_t RunZlib(const TItem &aItem, TBytes &aOut) {
  // A streaming user: 64 KiB of output at a time, each chunk handed on.
  static uint8_t Chunk[65536];
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef *>(aItem.Packed.data());
  z.avail_in = static_cast<uInt>(aItem.Packed.size());
  size_t Done = 0;
  int Rc = Z_OK;
  while (Rc == Z_OK) {
    z.next_out = Chunk;
    z.avail_out = sizeof Chunk;
    Rc = inflate(&z, Z_NO_FLUSH);
    const size_t Got = sizeof Chunk - z.avail_out;
    if (Done + Got > aOut.size()) break;
    std::memcpy(aOut.data() + Done, Chunk, Got);
    Done += Got;
  }
  inflateEnd(&z);
  return 0;
}

__attribute__((noinline)) uint32_t RunLibdeflate(libdeflate_decompressor *aD, const TItem &aItem, TBytes &aOut) {
  size_t Actual = 0;
  libdeflate_deflate_decompress(aD, aItem.Packed.data(), aItem.Packed.size(), aOut.data(), aOut.size(), &Actual);
  return 0;
}

// Processor time of this thread: time while other processes run on a busy
// machine does not count (cache and core sharing still do, hence the best of
// several rounds).
double ThreadSeconds() {
  timespec Ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Ts);
  return static_cast<double>(Ts.tv_sec) + static_cast<double>(Ts.tv_nsec) * 1e-9;
}

// Repetitions of one stream for at least ~0.2 s per round.
size_t RepsFor(const TItem &aItem) {
  return std::max<size_t>(1, (size_t(200) << 20) / std::max<size_t>(aItem.Plain.size(), 1));
}

// Seconds per run of one round of aPeer on aItem.
double RoundSeconds(const TPeer &aPeer, const TItem &aItem, TBytes &aOut, uint32_t &aCrc) {
  const size_t Reps = RepsFor(aItem);
  const double Start = ThreadSeconds();
  for (size_t i = 0; i < Reps; ++i) aCrc = aPeer.Run(aItem, aOut);
  return (ThreadSeconds() - Start) / static_cast<double>(Reps);
}

// The streams timed: text at three levels, binaries and data already
// compressed, aLimit bytes of each at the most. INFLATE_BENCH_ONLY=text keeps
// the streams whose name contains "text" ("text -6" that one alone).
std::vector<TItem> MakeItems(size_t aLimit) {
  auto NotGz = [](const fs::path &p) { return p.extension() != ".gz"; };
  auto Any = [](const fs::path &) { return true; };
  auto Gz = [](const fs::path &p) { return p.extension() == ".gz"; };
  const TBytes Text = Collect({"/usr/share/doc", "/usr/share/common-licenses"}, aLimit, NotGz);
  const TBytes Binaries = Collect({"/usr/bin", "/usr/lib/x86_64-linux-gnu"}, aLimit, Any);
  const TBytes Compressed = Collect({"/usr/share/doc"}, aLimit / 2, Gz);

  std::vector<TItem> Items;
  const char *Only = std::getenv("INFLATE_BENCH_ONLY");
  auto Add = [&](const std::string &aName, const TBytes &aPlain, int aLevel) {
    const std::string Name = aName + " -" + std::to_string(aLevel);
    if (aPlain.empty() || (Only && Name.find(Only) == std::string::npos)) return;
    Items.push_back({Name, aPlain, DeflateRaw(aPlain, aLevel)});
  };
  Add("text", Text, 1);
  Add("text", Text, 6);
  Add("text", Text, 9);
  Add("binaries", Binaries, 6);
  Add("compressed", Compressed, 6);
  return Items;
}

// Did peer aPeer produce aItem's data? Ours (peer 0) decodes in place into
// aDest; the others write aOut and return their CRC-32 or 0.
bool OutputIsRight(size_t aPeer, const TItem &aItem, const TBytes &aOut, uint32_t aCrc,
                   ovk::TMemoryStream &aDest) {
  const uint32_t Expected = libdeflate_crc32(0, aItem.Plain.data(), aItem.Plain.size());
  if (aPeer == 0)
    return aCrc == Expected && aDest.Size() >= static_cast<int64_t>(aItem.Plain.size()) &&
           std::memcmp(aDest.Memory(), aItem.Plain.data(), aItem.Plain.size()) == 0;
  return aOut == aItem.Plain && (aCrc == 0 || aCrc == Expected);
}

// Times every peer (or only aOnlyPeer, when 0 or more) on one stream, checks
// what each produced and prints the stream's row; the seconds are added to
// aTotalSeconds. False when a peer's output was wrong.
bool TimeItem(const std::vector<TPeer> &aPeers, const TItem &aItem, int aOnlyPeer, ovk::TMemoryStream &aDest,
              std::vector<double> &aTotalSeconds) {
  bool AllGood = true;
  TBytes Out(aItem.Plain.size());
  auto Timed = [&](size_t p) { return aOnlyPeer < 0 || static_cast<size_t>(aOnlyPeer) == p; };
  // The peers take turns round by round, so that a change of load on a busy
  // machine falls on all of them alike; each keeps its best round.
  std::vector<double> Best(aPeers.size(), 1e30);
  for (int Round = 0; Round < Rounds; ++Round)
    for (size_t p = 0; p < aPeers.size(); ++p) {
      if (!Timed(p)) continue;
      uint32_t Crc = 0;
      std::fill(Out.begin(), Out.end(), 0);
      Best[p] = std::min(Best[p], RoundSeconds(aPeers[p], aItem, Out, Crc));
      if (Round == 0 && !OutputIsRight(p, aItem, Out, Crc, aDest)) {
        std::printf("WRONG OUTPUT from %s on %s\n", aPeers[p].Name.c_str(), aItem.Name.c_str());
        AllGood = false;
      }
    }
  std::vector<double> Speeds;
  for (size_t p = 0; p < aPeers.size(); ++p) {
    const double Seconds = Timed(p) ? Best[p] : 1.0;
    aTotalSeconds[p] += Seconds;
    Speeds.push_back(Timed(p) ? static_cast<double>(aItem.Plain.size()) / Seconds / 1e6 : 1.0);
  }
  std::printf("%-16s %10zu %10zu |", aItem.Name.c_str(), aItem.Plain.size(), aItem.Packed.size());
  for (double S : Speeds) std::printf(" %12.0f", S);
  std::printf(" | %9.2f %10.2f %14.2f\n", Speeds[0] / Speeds[1], Speeds[0] / Speeds[3], Speeds[0] / Speeds[4]);
  return AllGood;
}

void PrintCorpusRow(const std::vector<double> &aTotalSeconds, double aTotalBytes) {
  std::vector<double> Totals;
  for (double S : aTotalSeconds) Totals.push_back(aTotalBytes / S / 1e6);
  std::printf("%-16s %10.0f %10s |", "corpus (all)", aTotalBytes, "");
  for (double S : Totals) std::printf(" %12.0f", S);
  std::printf(" | %9.2f %10.2f %14.2f\n", Totals[0] / Totals[1], Totals[0] / Totals[3], Totals[0] / Totals[4]);
  std::printf("(MB/s of output per second of thread CPU time, best of %d rounds; corpus = total bytes / total time;\n"
              " ours: into a memory stream, decoded in place; ours streamed: through Read and 32 KiB Writes)\n",
              Rounds);
}

} // namespace

int main(int argc, char **argv) {
  size_t MiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
  if (const char *R = std::getenv("INFLATE_BENCH_ROUNDS")) Rounds = std::max(1, std::atoi(R));
  // INFLATE_BENCH_PEER=n times peer n alone (for a sampling profiler).
  int OnlyPeer = -1;
  if (const char *P = std::getenv("INFLATE_BENCH_PEER")) OnlyPeer = std::atoi(P);
  if (MiB == 0) MiB = 8;
  const std::vector<TItem> Items = MakeItems(MiB << 20);

  libdeflate_decompressor *D = libdeflate_alloc_decompressor();
  ovk::TMemoryStream Dest;
  size_t Largest = 0;
  for (const auto &It : Items) Largest = std::max(Largest, It.Plain.size());
  Dest.SetSize(static_cast<int64_t>(Largest));

  std::vector<TPeer> Peers = {
      {"ours (+crc)", [&](const TItem &I, TBytes &O) { return RunOurs(I, O, Dest); }},
      {"zlib", RunZlib},
      {"zlib+crc",
       [](const TItem &I, TBytes &O) {
         RunZlib(I, O);
         return static_cast<uint32_t>(crc32(0, O.data(), static_cast<uInt>(O.size())));
       }},
      {"libdeflate", [D](const TItem &I, TBytes &O) { return RunLibdeflate(D, I, O); }},
      {"libdefl+crc",
       [D](const TItem &I, TBytes &O) {
         RunLibdeflate(D, I, O);
         return libdeflate_crc32(0, O.data(), O.size());
       }},
      {"ours streamed", RunOursStreamed},
  };

  if (argc > 3 && std::string(argv[2]) == "--once") {
    const size_t Peer = std::strtoul(argv[3], nullptr, 10);
    if (Peer >= Peers.size()) return 2;
    for (const auto &Item : Items) {
      TBytes Out(Item.Plain.size());
      Peers[Peer].Run(Item, Out);
    }
    libdeflate_free_decompressor(D);
    return 0;
  }

  std::printf("inflate_bench: %zu MiB per part; CRC-32 path: %s\n", MiB,
              ovk::crc32_detail::Crc32ImplementationName());
  std::printf("%-16s %10s %10s |", "stream", "plain", "packed");
  for (const auto &P : Peers) std::printf(" %12.12s", P.Name.c_str());
  std::printf(" | ours/zlib ours/ldefl ours/ldefl+crc\n");

  bool AllGood = true;
  std::vector<double> TotalSeconds(Peers.size(), 0.0);
  double TotalBytes = 0;
  for (const auto &Item : Items) {
    if (!TimeItem(Peers, Item, OnlyPeer, Dest, TotalSeconds)) AllGood = false;
    TotalBytes += static_cast<double>(Item.Plain.size());
  }
  PrintCorpusRow(TotalSeconds, TotalBytes);
  libdeflate_free_decompressor(D);
  return AllGood ? 0 : 1;
}
