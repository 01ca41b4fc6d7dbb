// The reference side of bench/launcher_overhead.sh: a disc's run-time archive
// extracted by the engine alone, as the launcher's unzipper does it (every
// item, folders created and kept, this build's archive password), with no
// settings file, no drive check, no run folder, no meters and no program to
// start. The password comes from the build, so that no command line shows it.
//
//   launcher_extract_bench ARCHIVE DIR
//
// DIR is created when it is missing (the launcher creates its run folder
// too). Exit code 0 when the archive was extracted, 1 on an error.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>

#include "archive/unzipper.h"
#include "launcher/sdi_main.h"
#include "platform/files.h"

int main(int argc, char **argv) {
  using namespace ovk;
  if (argc != 3) {
    std::fprintf(stderr, "usage: launcher_extract_bench ARCHIVE DIR\n");
    return 64;
  }
  if (mkdir(argv[2], 0700) != 0 && errno != EEXIST) {
    std::perror(argv[2]);
    return 1;
  }
  try {
    TAbUnZipper UnZipper(nullptr);
    TAbExtractOptions Options;
    Options.Include(eoCreateDirs);
    Options.Include(eoRestorePath);
    UnZipper.SetExtractOptions(Options);
    UnZipper.SetPassword(TAbRawString(ArchivePassword()));
    UnZipper.SetFileName(ExpandFileName(NativeToPath(argv[1])));
    UnZipper.SetBaseDirectory(ExpandFileName(NativeToPath(argv[2])));
    UnZipper.ExtractFiles("*.*");
  } catch (const std::exception &E) {
    std::fprintf(stderr, "launcher_extract_bench: %s\n", E.what());
    return 1;
  }
  return 0;
}
