// A split set made by Info-ZIP, loaded and extracted by the engine with the
// real item extractor: data read across the parts through the multi-part
// stream comes out byte for byte as the source files.
#include <gtest/gtest.h>

#include "archive/zip/item_extraction.h"
#include "archive/zip/zip_archive.h"
#include "platform/codepages.h"
#include "tests/support/temp_dir.h"

namespace ovk {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::TTempDir;

TEST(SplitArchiveExtraction, EveryItemComesOutAsTheSourceFile) {
  if (RunCommand("command -v zip >/dev/null") != 0) GTEST_SKIP() << "Info-ZIP zip not installed";
  SetCodePages(TCodePages{1252, 437});
  TTempDir T;
  // Compressible and incompressible files, several bigger than one part.
  ASSERT_EQ(RunCommand("cd " + ShellQuote(T.Native()) +
                       " && mkdir -p src/sub out && head -c 150000 /dev/urandom > src/random.bin"
                       " && seq 1 40000 > src/sub/numbers.txt && printf 'tiny' > src/tiny.txt"
                       " && zip -qr -s 64k set.zip src"),
            0);
  ASSERT_TRUE(FileExists(T.PathOf("set.z02")));
  TAbZipArchive A(T.PathOf("set.zip"), fmOpenRead | fmShareDenyWrite);
  A.Load();
  ASSERT_TRUE(A.Spanned());
  A.SetBaseDirectory(T.PathOf("out"));
  A.SetExtractOptions({eoCreateDirs, eoRestorePath});
  A.SetExtractHelper(ExtractZipItemToFile);
  std::vector<int32_t> Codes;
  A.SetOnProcessItemFailure([&](TObject &, TAbArchiveItem *, TAbProcessType, TAbErrorClass, int32_t Code) {
    Codes.push_back(Code);
  });
  A.ExtractFiles("*.*");
  EXPECT_TRUE(Codes.empty());
  for (const char *F : {"random.bin", "sub/numbers.txt", "tiny.txt"}) {
    SCOPED_TRACE(F);
    EXPECT_EQ(test::ReadNativeFile(T.NativeOf(std::string("out/src/") + F)),
              test::ReadNativeFile(T.NativeOf(std::string("src/") + F)));
  }
}

} // namespace
} // namespace ovk
