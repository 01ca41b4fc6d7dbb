// Runs saved fuzzer inputs through a harness without libFuzzer, so that a
// corpus (and every past finding) is an ordinary test under any compiler.
//
//   <harness>_replay PATH...     each PATH a file or a folder of files
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize);

int main(int argc, char **argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> Files;
  for (int i = 1; i < argc; ++i) {
    const fs::path P(argv[i]);
    if (fs::is_directory(P)) {
      for (const auto &E : fs::recursive_directory_iterator(P))
        if (E.is_regular_file()) Files.push_back(E.path());
    } else if (fs::is_regular_file(P)) {
      Files.push_back(P);
    } else {
      std::fprintf(stderr, "no such file or folder: %s\n", argv[i]);
      return 2;
    }
  }
  std::sort(Files.begin(), Files.end());
  for (const auto &F : Files) {
    std::ifstream In(F, std::ios::binary);
    const std::vector<uint8_t> Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::printf("%s\n", F.string().c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(Data.data(), Data.size());
  }
  std::printf("%zu inputs replayed\n", Files.size());
  return Files.empty() ? 1 : 0;
}
