// Item extraction speed, three tables:
//
//   1. What the streams around a decoder cost: one item extracted through
//      ExtractZipItemToStream (subset stream, decryption, output wrapper with
//      CRC-32 and progress) against the bare decoder on the same bytes in
//      memory (a copy with CRC-32, Inflate, decryption then Inflate).
//   2. bzip2, LZMA and PPMd items against 7-Zip extracting the same archive
//      ("7zz e -so ARCHIVE > /dev/null", single-threaded and with its default
//      threads), each a whole run including reading the archive file.
//   3. The legacy decoders against Info-ZIP unzip ("unzip -p ARCHIVE ITEMS >
//      /dev/null") on the shrink and implode items of the shared external
//      archives (unzip has no reduce decoder; reduce is shown alone).
//
//   extract_bench [MiB]          corpus size for tables 1 and 2 (default 24)
//   extract_bench MiB --once     every measurement once (for profilers)
//   extract_bench --extract ARCHIVE [PASSWORD]
//                                extracts every item once into a discarding
//                                stream (for valgrind --tool=callgrind, whose
//                                counts repeat on a busy machine)
//
// The corpus is built from files on this machine in sorted path order (text
// from /usr/share/doc, binaries from /usr/bin), so one machine gives the same
// corpus every time; the archives are made from it by zip and 7zz at start.
// The external archives are read in place from OVK_EXTERNAL_FIXTURES (or the
// shared folder next to the source tree); table 3 is skipped without them.
// Speeds are MB (10^6 bytes) of output per processor second (see
// ProcessSeconds), best of several rounds;
// every run's output is checked against the item's CRC-32.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "archive/exceptions.h"
#include "archive/inflate/inflate.h"
#include "archive/zip/decrypt.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/zip_archive.h"
#include "platform/streams.h"

namespace {

namespace fs = std::filesystem;
using namespace ovk;

bool GOnce = false;
int Rounds() { return GOnce ? 1 : 5; }

// A sink that keeps nothing but the position, so that the legacy methods'
// window can seek in it.
class TNullStream : public TStream {
public:
  int64_t Read(void *, int64_t) override { return 0; }
  int64_t Write(const void *, int64_t Count) override {
    FPos += Count;
    FSize = std::max(FSize, FPos);
    return Count;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    FPos = Origin == soBeginning ? Offset : Origin == soCurrent ? FPos + Offset : FSize + Offset;
    return FPos;
  }
  int64_t Size() override { return FSize; }

private:
  int64_t FPos = 0, FSize = 0;
};

std::string ReadFile(const std::string &aPath) {
  std::ifstream In(aPath, std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

std::string Collect(const std::vector<std::string> &aRoots, size_t aLimit) {
  std::vector<fs::path> Files;
  for (const auto &Root : aRoots) {
    std::error_code Ec;
    for (auto It = fs::recursive_directory_iterator(Root, fs::directory_options::skip_permission_denied, Ec);
         !Ec && It != fs::recursive_directory_iterator(); It.increment(Ec))
      if (It->is_regular_file(Ec) && !It->is_symlink(Ec) && It->path().extension() != ".gz") Files.push_back(It->path());
  }
  std::sort(Files.begin(), Files.end());
  std::string Out;
  for (const auto &F : Files) {
    if (Out.size() >= aLimit) break;
    Out += ReadFile(F.string());
  }
  Out.resize(std::min(Out.size(), aLimit));
  return Out;
}

// Processor time, not wall time: our machines run other work side by side,
// and the processor seconds a run takes change far less with that than its
// wall time. In-process runs count this process's time; a command counts its
// child processes' user and system time (all threads of a multi-threaded
// peer together).
double ProcessSeconds() {
  timespec T;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
  return double(T.tv_sec) + double(T.tv_nsec) / 1e9;
}
double ChildSeconds() {
  rusage U;
  getrusage(RUSAGE_CHILDREN, &U);
  return double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) + double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

// Best processor seconds of aRounds runs of aRun (in this process).
double Best(const std::function<void()> &aRun, int aRounds = Rounds()) {
  double BestTime = 1e30;
  for (int r = 0; r < aRounds; ++r) {
    const double Start = ProcessSeconds();
    aRun();
    BestTime = std::min(BestTime, ProcessSeconds() - Start);
  }
  return BestTime;
}

// Best processor seconds of aRounds runs of a shell command.
double BestCommand(const std::string &aCommand, int aRounds = Rounds()) {
  double BestTime = 1e30;
  for (int r = 0; r < aRounds; ++r) {
    const double Start = ChildSeconds();
    if (std::system(aCommand.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", aCommand.c_str());
    BestTime = std::min(BestTime, ChildSeconds() - Start);
  }
  return BestTime;
}

double MBps(int64_t aBytes, double aSeconds) { return aSeconds > 0 ? double(aBytes) / aSeconds / 1e6 : 0; }

struct TArchiveInMemory {
  std::string Bytes;
  std::unique_ptr<TReadOnlyMemoryStream> Stream;
  std::unique_ptr<TAbZipArchive> Archive;
  explicit TArchiveInMemory(const std::string &aFile, const std::string &aPassword = "") {
    Bytes = ReadFile(aFile);
    Stream = std::make_unique<TReadOnlyMemoryStream>(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    Archive = std::make_unique<TAbZipArchive>(*Stream, aFile);
    Archive->Load();
    Archive->SetPassword(TAbRawString(aPassword));
  }
};

// The stored bytes of an item (after its local header) in the archive.
std::string StoredBytes(TArchiveInMemory &A, TAbZipItem &Item) {
  A.Stream->SetPosition(Item.RelativeOffset());
  TAbZipLocalFileHeader Local;
  Local.LoadFromStream(*A.Stream);
  std::string Data(static_cast<size_t>(Item.CompressedSize()), '\0');
  A.Stream->ReadBuffer(Data.data(), Item.CompressedSize());
  return Data;
}

int64_t ExtractAll(TAbZipArchive &aArchive, const std::function<bool(TAbZipItem &)> &aWanted) {
  int64_t Bytes = 0;
  for (int i = 0; i < aArchive.Count(); ++i) {
    TAbZipItem &Item = *aArchive.Items(i);
    if (Item.IsDirectory() || !aWanted(Item)) continue;
    TNullStream Sink;
    ExtractZipItemToStream(aArchive, &Item, Sink); // checks the CRC-32
    Bytes += Item.UncompressedSize();
  }
  return Bytes;
}

bool Run(const std::string &aCommand) { return std::system(aCommand.c_str()) == 0; }
std::string Quote(const std::string &s) { return "'" + s + "'"; }

// ---- table 1 ----

void OverheadTable(const std::string &aDir, int64_t aSize) {
  std::printf("\n1. streams around a decoder (%.1f MB item)\n", aSize / 1e6);
  std::printf("   %-26s %12s %12s %9s\n", "item", "bare MB/s", "item MB/s", "overhead");
  struct TCase {
    const char *Name, *Archive, *Password;
  } Cases[] = {{"stored", "stored.zip", ""}, {"deflate", "deflate.zip", ""}, {"deflate, encrypted", "crypt.zip", "pw"}};
  for (const auto &C : Cases) {
    TArchiveInMemory A(aDir + "/" + C.Archive, C.Password);
    TAbZipItem &Item = *A.Archive->Items(0);
    const std::string Raw = StoredBytes(A, Item);
    const uint32_t Check = (Item.GeneralPurposeBitFlag() & 8) ? uint32_t{Item.LastModFileTime()} << 16 : Item.CRC32();
    const int64_t Size = Item.UncompressedSize();
    std::vector<uint8_t> Buf(64 * 1024), Plain;
    // Short items are run several times per round, so that a round lasts
    // long enough for the processor clock.
    const int Repeat = static_cast<int>(std::max<int64_t>(1, (int64_t{256} << 20) / std::max<int64_t>(Size, 1) /
                                                               (Item.CompressionMethod() == 0 ? 1 : 16)));
    const double Bare = Best([&] {
      for (int rep = 0; rep < Repeat; ++rep) {
      uint32_t Crc = 0xFFFFFFFFu;
      TNullStream Sink;
      if (Item.CompressionMethod() == 0) {
        TReadOnlyMemoryStream In(Raw.data(), static_cast<int64_t>(Raw.size()));
        for (int64_t n; (n = In.Read(Buf.data(), static_cast<int64_t>(Buf.size()))) > 0;) {
          UpdateCrc32(Crc, Buf.data(), n);
          Sink.Write(Buf.data(), n);
        }
        Crc = ~Crc;
      } else {
        const uint8_t *Data = reinterpret_cast<const uint8_t *>(Raw.data());
        int64_t Len = static_cast<int64_t>(Raw.size());
        if (Item.IsEncrypted()) {
          Plain.assign(Data, Data + Len);
          TAbZipDecryptEngine E;
          TAbZipEncryptHeader H;
          std::copy_n(Plain.begin(), 12, H.begin());
          if (!E.VerifyHeader(H, C.Password, Check)) std::abort();
          E.DecodeBuffer(Plain.data() + 12, Len - 12);
          Data = Plain.data() + 12;
          Len -= 12;
        }
        TReadOnlyMemoryStream In(Data, Len);
        Crc = Inflate(&In, &Sink, nullptr);
      }
      if (Crc != Item.CRC32()) std::abort();
      }
    });
    const double Full = Best([&] {
      for (int rep = 0; rep < Repeat; ++rep) {
        TNullStream Sink;
        ExtractZipItemToStream(*A.Archive, &Item, Sink);
      }
    });
    std::printf("   %-26s %12.1f %12.1f %8.1f%%\n", C.Name, MBps(Size * Repeat, Bare), MBps(Size * Repeat, Full),
                (Full / Bare - 1) * 100);
  }
}

// ---- table 2 ----

void LibraryTable(const std::string &aDir, int64_t aSize) {
  std::printf("\n2. library methods against 7-Zip (%.1f MB item, whole runs)\n", aSize / 1e6);
  std::printf("   %-10s %12s %14s %14s %12s\n", "method", "ours MB/s", "7zz -mmt1", "7zz default", "ours slower");
  for (const char *Method : {"bzip2", "lzma", "ppmd", "deflate64"}) {
    const std::string Archive = aDir + "/" + Method + ".zip";
    const double Ours = Best([&] {
      TAbZipArchive A(Archive, fmOpenRead | fmShareDenyNone);
      A.Load();
      ExtractAll(A, [](TAbZipItem &) { return true; });
    });
    const double Seven1 = BestCommand("7zz e -so -mmt1 " + Quote(Archive) + " >/dev/null 2>&1");
    const double Seven = BestCommand("7zz e -so " + Quote(Archive) + " >/dev/null 2>&1");
    std::printf("   %-10s %12.1f %14.1f %14.1f %11.1f%%\n", Method, MBps(aSize, Ours), MBps(aSize, Seven1),
                MBps(aSize, Seven), (Ours / Seven1 - 1) * 100);
  }
}

// ---- table 3 ----

void LegacyTable(const std::string &aFixtures) {
  struct TCase {
    const char *Case, *File;
    uint16_t MinMethod, MaxMethod;
    bool Unzip;
  } Cases[] = {
      {"legacy-shrink-pkzip080", "archive.ZIP", 1, 1, true},
      {"legacy-implode-4k2t-pkzip110", "archive.ZIP", 6, 6, true},
      {"legacy-implode-shrink-moby-commons", "archive.zip", 6, 6, true},
      {"legacy-implode-8k3t-lorem-commons", "archive.zip", 6, 6, true},
      {"legacy-reduce1-pkzip080", "archive.ZIP", 2, 2, false},
      {"legacy-reduce4-pkzip080", "archive.ZIP", 5, 5, false},
  };
  std::printf("\n3. legacy decoders against unzip -p (items of the external archives)\n");
  std::printf("   %-38s %7s %10s %11s %11s %10s\n", "archive", "method", "MB", "ours MB/s", "unzip MB/s", "ours/unzip");
  for (const auto &C : Cases) {
    const std::string Path = aFixtures + "/legacy/" + C.Case + "/" + C.File;
    if (!fs::exists(Path)) continue;
    TArchiveInMemory A(Path);
    std::string Names;
    int64_t Bytes = 0;
    auto Wanted = [&](TAbZipItem &I) { return I.CompressionMethod() >= C.MinMethod && I.CompressionMethod() <= C.MaxMethod; };
    for (int i = 0; i < A.Archive->Count(); ++i) {
      TAbZipItem &I = *A.Archive->Items(i);
      if (!I.IsDirectory() && Wanted(I)) {
        Names += " " + Quote(I.FileName());
        Bytes += I.UncompressedSize();
      }
    }
    const double Ours = Best([&] { ExtractAll(*A.Archive, Wanted); });
    double Unzip = 0;
    if (C.Unzip) Unzip = BestCommand("unzip -p -qq " + Quote(Path) + Names + " >/dev/null 2>&1");
    char UnzipSpeed[32] = "-", Ratio[32] = "-";
    if (C.Unzip) {
      std::snprintf(UnzipSpeed, sizeof UnzipSpeed, "%.1f", MBps(Bytes, Unzip));
      std::snprintf(Ratio, sizeof Ratio, "%.2fx", Unzip / Ours);
    }
    std::printf("   %-38s %7u %10.2f %11.1f %11s %10s\n", C.Case, C.MinMethod, Bytes / 1e6, MBps(Bytes, Ours),
                UnzipSpeed, Ratio);
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc > 2 && std::string(argv[1]) == "--extract") {
    // One whole run over an archive, for profilers and process-level peers.
    TAbZipArchive A(argv[2], fmOpenRead | fmShareDenyNone);
    A.Load();
    if (argc > 3) A.SetPassword(TAbRawString(argv[3]));
    const int64_t Bytes = ExtractAll(A, [](TAbZipItem &) { return true; });
    std::printf("%lld bytes\n", static_cast<long long>(Bytes));
    return 0;
  }
  const size_t MiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 24;
  GOnce = argc > 2 && std::string(argv[2]) == "--once";
  const std::string Corpus = Collect({"/usr/share/doc", "/usr/bin"}, MiB << 20);

  char Template[] = "/tmp/ovk-extract-bench-XXXXXX";
  if (!mkdtemp(Template)) return 2;
  const std::string Dir = Template;
  {
    std::ofstream(Dir + "/corpus.bin", std::ios::binary).write(Corpus.data(), static_cast<std::streamsize>(Corpus.size()));
  }
  const std::string Cd = "cd " + Quote(Dir) + " && ";
  const bool Made = Run(Cd + "zip -q -0 stored.zip corpus.bin") && Run(Cd + "zip -q -6 deflate.zip corpus.bin") &&
                    Run(Cd + "zip -q -6 -P pw crypt.zip corpus.bin") &&
                    Run(Cd + "7zz a -bd -tzip -mm=BZip2 bzip2.zip corpus.bin >/dev/null") &&
                    Run(Cd + "7zz a -bd -tzip -mm=LZMA lzma.zip corpus.bin >/dev/null") &&
                    Run(Cd + "7zz a -bd -tzip -mm=PPMd ppmd.zip corpus.bin >/dev/null") &&
                    Run(Cd + "7zz a -bd -tzip -mm=Deflate64 deflate64.zip corpus.bin >/dev/null");
  if (!Made) {
    std::fprintf(stderr, "making the archives failed (zip and 7zz are needed)\n");
    return 2;
  }
  std::printf("corpus: %.1f MB from /usr/share/doc and /usr/bin\n", Corpus.size() / 1e6);
  try {
    OverheadTable(Dir, static_cast<int64_t>(Corpus.size()));
    LibraryTable(Dir, static_cast<int64_t>(Corpus.size()));
    std::string Fixtures;
    if (const char *E = std::getenv("OVK_EXTERNAL_FIXTURES")) Fixtures = E;
    if (Fixtures.empty()) Fixtures = OVK_DEFAULT_FIXTURES;
    if (fs::is_directory(Fixtures + "/legacy"))
      LegacyTable(Fixtures);
    else
      std::printf("\n3. skipped: no external fixtures at %s\n", Fixtures.c_str());
  } catch (const std::exception &E) {
    std::fprintf(stderr, "failed: %s\n", E.what());
    fs::remove_all(Dir);
    return 1;
  }
  fs::remove_all(Dir);
  return 0;
}
