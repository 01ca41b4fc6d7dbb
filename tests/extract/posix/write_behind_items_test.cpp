// Large items whose file is written behind the decoder, on a thread of its
// own: each case runs with the write-behind and without it, and everything
// must come out the same (content, the file's time and mode, the progress
// reports, the error raised and that no file stays), while the extra thread
// is there during the item and gone after it. The items come from the zstd,
// zip and 7zz tools; a file-size limit of the process (RLIMIT_FSIZE, with
// SIGXFSZ ignored) makes writes past it fail with EFBIG, as a full disk does.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>

#include "archive/exceptions.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/unzip_streams.h"
#include "archive/zip/zip_methods.h"
#include "platform/files.h"
#include "tests/extract/zip_test_util.h"
#include "tests/support/temp_dir.h"

namespace ovk {
namespace {

namespace fs = std::filesystem;
using test::ReadNativeFile;
using test::RunCommand;
using test::ShellQuote;
using test::TOpenArchive;
using test::TTempDir;
using test::WriteNativeFile;

// Above the size from which the write-behind starts (4 MiB), several of
// its 1 MiB buffers.
const std::string &Content() {
  static const std::string C = test::SampleContent(6 << 20);
  return C;
}

// What aCommand writes to "out" (or "out.zip") in a scratch folder whose
// "item.bin" holds the content.
std::string ToolOutput(const std::string &aCommand, const char *aResult) {
  TTempDir Dir;
  WriteNativeFile(Dir.NativeOf("item.bin"), Content());
  if (RunCommand("cd " + ShellQuote(Dir.Native()) + " && { " + aCommand + "; } >/dev/null 2>&1") != 0)
    throw std::runtime_error("failed: " + aCommand);
  return ReadNativeFile(Dir.NativeOf(aResult));
}

// The one item "item.bin" of method aMethod with the stored bytes aData.
std::string OneItem(uint16_t aMethod, std::string aData, std::function<void(test::TTestZipItem &)> aChange = {}) {
  test::TTestZipItem I;
  I.Name = "item.bin";
  I.Method = aMethod;
  I.Data = std::move(aData);
  I.Crc = test::TestCrc32(Content());
  I.UncompressedSize = Content().size();
  I.VersionMadeBy = 0x0314; // Unix, so that the mode is set too
  I.ExternalAttributes = 0100640u << 16;
  if (aChange) aChange(I);
  return test::BuildTestZip({I});
}

const std::string &ZstdData() {
  static const std::string D = ToolOutput("zstd -q -3 -c item.bin > out", "out");
  return D;
}

// Flips bytes at aFraction of the data.
std::function<void(test::TTestZipItem &)> DamageAt(double aFraction) {
  return [aFraction](test::TTestZipItem &I) {
    const size_t At = static_cast<size_t>(static_cast<double>(I.Data.size()) * aFraction);
    for (size_t i = At; i < At + 64 && i < I.Data.size(); ++i) I.Data[i] = static_cast<char>(I.Data[i] ^ 0x5A);
  };
}

size_t ThreadsNow() {
  size_t N = 0;
  for ([[maybe_unused]] const auto &E : fs::directory_iterator("/proc/self/task")) ++N;
  return N;
}

// Everything one extraction shows.
struct TOutcome {
  std::string Error;   // the exception's class and message; empty when none
  bool FileLeft = false;
  std::string Content; // of the file left
  std::string Stat;    // its mode and modification time
  std::vector<int> Progress;
  size_t ThreadsAtHalf = 0; // threads of the process at the 50% report
  bool operator==(const TOutcome &) const = default;
};

// Settles the process's file-size limit (none when absent) for one scope.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(std::optional<rlim_t> aLimit) {
    if (!aLimit) return;
    getrlimit(RLIMIT_FSIZE, &FOld);
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit New = FOld;
    New.rlim_cur = *aLimit;
    FSet = setrlimit(RLIMIT_FSIZE, &New) == 0;
  }
  ~TFileSizeLimit() {
    if (!FSet) return;
    setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }
  TFileSizeLimit(const TFileSizeLimit &) = delete;
  TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
  rlimit FOld{};
  void (*FOldHandler)(int) = SIG_DFL;
  bool FSet = false;
};

struct TCase {
  const char *What;
  std::function<std::string()> Archive;
  const char *Expected; // part of the error; "" for a good item
  std::optional<rlim_t> FileSizeLimit = std::nullopt;
  int AbortAt = -1; // a percentage at which the progress handler stops the item
};

TOutcome Extract(const TCase &C, const std::string &aArchive, bool aWriteBehind, bool aThroughArchive) {
  TOpenArchive A(aArchive);
  TTempDir Out;
  TOutcome R;
  const auto OnProgress = [&](uint8_t Percent, bool &Abort) {
    R.Progress.push_back(Percent);
    if (Percent >= 50 && R.ThreadsAtHalf == 0) R.ThreadsAtHalf = ThreadsNow();
    if (C.AbortAt >= 0 && Percent >= C.AbortAt) Abort = true;
  };
  try {
    const TFileSizeLimit Limit(C.FileSizeLimit);
    if (aThroughArchive) {
      // The archive's own routine (the launcher's road) writes behind always.
      A->SetOnProgress(OnProgress);
      ExtractZipItemToFile(*A, &A.Item("item.bin"), Out.PathOf("item.bin"));
    } else {
      const std::unique_ptr<TStream> Stream = A.NewReaderStream();
      TAbZipItemReader Reader;
      Reader.Stream = Stream.get();
      Reader.OnProgress = OnProgress;
      Reader.WriteBehind = aWriteBehind;
      ExtractZipItemToFileWith(Out.Path(), A.Item("item.bin"), Out.PathOf("item.bin"), Reader);
    }
  } catch (const std::exception &E) {
    R.Error = std::string(typeid(E).name()) + ": " + E.what();
  }
  struct stat St;
  R.FileLeft = ::lstat(Out.NativeOf("item.bin").c_str(), &St) == 0;
  if (R.FileLeft) {
    R.Content = ReadNativeFile(Out.NativeOf("item.bin"));
    R.Stat = std::to_string(St.st_mode) + " " + std::to_string(St.st_mtime);
  }
  return R;
}

class WriteBehindItems : public testing::TestWithParam<TCase> {};

void PrintTo(const TCase &C, std::ostream *Os) { *Os << C.What; }

// aOther against the extraction without write-behind.
void ExpectAsPlain(const TCase &C, const TOutcome &aPlain, const TOutcome &aOther) {
  // The file was written on a thread of its own.
  if (aPlain.ThreadsAtHalf > 0) {
    EXPECT_EQ(aOther.ThreadsAtHalf, aPlain.ThreadsAtHalf + 1);
  }
  TOutcome Same = aOther;
  Same.ThreadsAtHalf = aPlain.ThreadsAtHalf;
  if (C.FileSizeLimit) {
    // The decoder runs ahead of the file by the few buffers of the
    // write-behind (every one of them full, and the decoder's next write on
    // its way): a failing file is noticed that much later, so more reports
    // may come before it, by at most that share of the 6 MiB item.
    ASSERT_GE(aOther.Progress.size(), aPlain.Progress.size());
    EXPECT_TRUE(std::equal(aPlain.Progress.begin(), aPlain.Progress.end(), aOther.Progress.begin()));
    EXPECT_LE(aOther.Progress.back() - aPlain.Progress.back(), (TAbWriteBehindStream::DefaultBufferCount + 1) * 100 / 6 + 1);
    Same.Progress = aPlain.Progress;
  }
  EXPECT_TRUE(Same == aPlain) << "error " << aOther.Error << " against " << aPlain.Error << "; file left "
                              << aOther.FileLeft << " against " << aPlain.FileLeft << "; " << aOther.Stat
                              << " against " << aPlain.Stat << "; reports " << aOther.Progress.size()
                              << " against " << aPlain.Progress.size();
}

TEST_P(WriteBehindItems, AsWithoutIt) {
  const TCase &C = GetParam();
  const std::string Archive = C.Archive();
  const size_t Before = ThreadsNow();
  const TOutcome Plain = Extract(C, Archive, false, false);
  if (*C.Expected == '\0') {
    EXPECT_EQ(Plain.Error, "");
    EXPECT_TRUE(Plain.FileLeft);
    EXPECT_TRUE(Plain.Content == Content());
  } else {
    EXPECT_NE(Plain.Error.find(C.Expected), std::string::npos) << Plain.Error;
    EXPECT_FALSE(Plain.FileLeft);
  }
  if (!C.FileSizeLimit) {
    EXPECT_GT(Plain.ThreadsAtHalf, 0u);
  }

  {
    SCOPED_TRACE("through a reader");
    ExpectAsPlain(C, Plain, Extract(C, Archive, true, false));
  }
  {
    // The archive's own routine (the launcher's road) takes the same one.
    SCOPED_TRACE("through the archive");
    ExpectAsPlain(C, Plain, Extract(C, Archive, true, true));
  }
  // No thread outlives the item.
  EXPECT_EQ(ThreadsNow(), Before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriteBehindItems,
    testing::Values(
        TCase{"zstd", [] { return OneItem(AbMethodZstd, ZstdData()); }, ""},
        TCase{"deflate by zip", [] { return ToolOutput("chmod 640 item.bin && zip -q -X out.zip item.bin", "out.zip"); },
              ""},
        TCase{"bzip2 by 7zz", [] { return ToolOutput("7zz a -tzip -mm=BZip2 out.zip item.bin", "out.zip"); }, ""},
        TCase{"stored", [] { return OneItem(AbMethodStored, Content()); }, ""},
        // A write past the limit fails in the middle of the item.
        TCase{"zstd, the disk full at 3 MiB", [] { return OneItem(AbMethodZstd, ZstdData()); }, "Stream write error",
              rlim_t{3} << 20},
        TCase{"stored, the disk full at 5 MiB + 1", [] { return OneItem(AbMethodStored, Content()); }, "Stream write error",
              (rlim_t{5} << 20) + 1},
        TCase{"deflate, the disk full at 1 MiB",
              [] { return ToolOutput("zip -q -X out.zip item.bin", "out.zip"); }, "Stream write error", rlim_t{1} << 20},
        // The file fails before the decoder would: the file's failure.
        TCase{"zstd damaged at 90%, the disk full at 2 MiB",
              [] { return OneItem(AbMethodZstd, ZstdData(), DamageAt(0.9)); }, "Stream write error", rlim_t{2} << 20},
        TCase{"zstd damaged at 60%", [] { return OneItem(AbMethodZstd, ZstdData(), DamageAt(0.6)); },
              "Zstandard decompression failed"},
        TCase{"zstd declaring 1 MiB less than it holds",
              [] {
                return OneItem(AbMethodZstd, ZstdData(),
                               [](test::TTestZipItem &I) { I.UncompressedSize -= 1 << 20; });
              },
              "EAbZipItemTooLong"},
        TCase{"stored with a wrong CRC-32",
              [] { return OneItem(AbMethodStored, Content(), [](test::TTestZipItem &I) { I.Crc ^= 1; }); },
              "EAbZipBadCRC"},
        TCase{"zstd stopped at 70%", [] { return OneItem(AbMethodZstd, ZstdData()); }, "EAbUserAbort",
              std::nullopt, 70}));

} // namespace
} // namespace ovk
