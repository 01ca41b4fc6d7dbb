// Loads the central directory of a ZIP archive through TAbZipArchive, as a
// program opening the archive would: open the file, find the end record,
// read every directory record into an item with its decoded name.
//
//   zip_load_bench ARCHIVE            load once, print entries and time
//   zip_load_bench ARCHIVE --repeat N load N times in this process; print the
//                                     best time and the peak resident memory
//   ... --on-demand                   keep the directory as read, items made
//                                     on demand (as ovk-unzip -l and -t load)
//
// bench/zip_load.sh runs it side by side with `unzip -l`, `7zz l` and
// `bsdtar -tf` on the same archive (each a whole process, as is this).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/zip/zip_archive.h"
#include "platform/files.h"

namespace {

long PeakResidentKiB() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return Usage.ru_maxrss; // KiB on Linux
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ARCHIVE [--repeat N]\n", argv[0]);
    return 2;
  }
  int Repeat = 1;
  bool OnDemand = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) Repeat = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--on-demand") == 0) OnDemand = true;
  }
  const std::string Name = ovk::NativeToPath(argv[1]);
  double Best = 1e30;
  size_t Count = 0;
  try {
    for (int i = 0; i < Repeat; ++i) {
      auto Start = std::chrono::steady_clock::now();
      ovk::TAbZipArchive Archive(Name, ovk::fmOpenRead | ovk::fmShareDenyWrite);
      Archive.SetItemsOnDemand(OnDemand);
      Archive.Load();
      Count = Archive.ItemCount();
      double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
      Best = std::min(Best, Seconds);
    }
  } catch (const std::exception &E) {
    std::fprintf(stderr, "%s: %s\n", argv[1], E.what());
    return 1;
  }
  std::printf("entries %zu  load %.2f ms  peak RSS %ld KiB%s\n", Count, Best * 1000.0, PeakResidentKiB(),
              OnDemand ? "  (items on demand)" : "");
  return 0;
}
