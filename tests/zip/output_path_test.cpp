// MakeStoredOutputName: a stored name becomes a path under the base folder,
// or the item is skipped. A colon and names of only dots (or blanks) are
// refused where the system gives them Windows' meanings, ordinary elsewhere.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "archive/archive.h"
#include "platform/files.h"

namespace ovk {
namespace {

struct PathCase {
  std::string Stored;
  bool IsDirectory;
  bool RestorePath;
  std::optional<std::string> Expected; // nullopt: skipped
  // What a system without Windows' name meanings gives, when it differs.
  std::optional<std::optional<std::string>> Posix = std::nullopt;
};

std::ostream &operator<<(std::ostream &Os, const PathCase &C) {
  return Os << "stored=\"" << C.Stored << "\" dir=" << C.IsDirectory << " restore=" << C.RestorePath;
}

class StoredOutputName : public testing::TestWithParam<PathCase> {};

TEST_P(StoredOutputName, StaysInsideTheBaseFolderOrIsSkipped) {
  const PathCase &C = GetParam();
  const bool Windows = SystemNamesAreWindows();
  std::optional<std::string> Got = MakeStoredOutputName(C.Stored, C.IsDirectory, C.RestorePath);
  EXPECT_EQ(Got, !Windows && C.Posix ? *C.Posix : C.Expected);
  if (Got) {
    // Whatever came back: relative, no escaping component.
    EXPECT_NE(Got->front(), '\\');
    if (Windows) {
      EXPECT_EQ(Got->find(':'), std::string::npos);
    }
    EXPECT_EQ(Got->find("\\\\"), std::string::npos);
    EXPECT_EQ(Got->find('/'), std::string::npos);
    EXPECT_EQ(("\\" + *Got + "\\").find("\\..\\"), std::string::npos);
  }
}

const std::nullopt_t Skip = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Table, StoredOutputName,
    testing::Values(
        // ordinary names
        PathCase{"a.txt", false, true, "a.txt"},
        PathCase{"Data/Sub/File.bin", false, true, "Data\\Sub\\File.bin"},
        PathCase{"Data/Sub/File.bin", false, false, "File.bin"},
        PathCase{"Data\\Sub\\File.bin", false, true, "Data\\Sub\\File.bin"},
        PathCase{"Data/Empty/", true, true, "Data\\Empty"},
        PathCase{"Data\\Empty\\", true, true, "Data\\Empty"},
        PathCase{"Data/Empty/", true, false, "Empty"},
        PathCase{"a..b/c...d.txt", false, true, "a..b\\c...d.txt"},
        PathCase{".hidden/.profile", false, true, ".hidden\\.profile"},
        PathCase{"..foo", false, true, "..foo"},
        PathCase{"foo..", false, true, "foo.."},
        PathCase{"\xED\x95\x9C\xEA\xB8\x80/\xED\x8C\x8C\xEC\x9D\xBC.txt", false, true,
                 "\xED\x95\x9C\xEA\xB8\x80\\\xED\x8C\x8C\xEC\x9D\xBC.txt"},
        // parent references
        PathCase{"../evil.txt", false, true, Skip},
        PathCase{"..\\evil.txt", false, true, Skip},
        PathCase{"a/../../evil.txt", false, true, Skip},
        PathCase{"a/b/..", false, true, Skip},
        PathCase{"..", false, true, Skip},
        PathCase{"../", true, true, Skip},
        PathCase{"..\\..\\..\\..\\..\\..\\..\\..\\tmp\\evil", false, true, Skip},
        // without the folder part only the last name counts
        PathCase{"../evil.txt", false, false, "evil.txt"},
        PathCase{"..\\..\\x\\evil.txt", false, false, "evil.txt"},
        PathCase{"a/..", false, false, Skip},
        // "." parts are dropped everywhere
        PathCase{"./a.txt", false, true, "a.txt"},
        PathCase{"./dir/b.txt", false, true, "dir\\b.txt"},
        PathCase{"x/./y.txt", false, true, "x\\y.txt"},
        PathCase{"././x/././y/", true, true, "x\\y"},
        PathCase{"x/.", false, true, "x"},
        PathCase{"./", true, true, Skip},
        PathCase{".", false, true, Skip},
        PathCase{"./../evil", false, true, Skip},
        PathCase{"a/./b", false, false, "b"},
        // names that are only dots (and blanks, which Windows drops): the
        // folder itself or its parent on Windows, ordinary names elsewhere
        PathCase{"...", false, true, Skip, "..."},
        PathCase{"a/.../b", false, true, Skip, "a\\...\\b"},
        PathCase{". .", false, true, Skip, ". ."},
        PathCase{".. /x", false, true, Skip, ".. \\x"},
        PathCase{"a/ /b", false, true, Skip, "a\\ \\b"},
        PathCase{"a/../b", false, true, Skip},
        // a colon: a drive or a data stream on Windows, an ordinary character
        // elsewhere (Perl's manual pages: JSON::PP.3pm)
        PathCase{"man3/JSON::PP.3pm", false, true, Skip, "man3\\JSON::PP.3pm"},
        PathCase{"man3/JSON::PP.3pm", false, false, "PP.3pm", "JSON::PP.3pm"},
        PathCase{"time 12:30/", true, true, Skip, "time 12:30"},
        // absolute, rooted, drive, stream, network
        PathCase{"/etc/passwd", false, true, Skip},
        PathCase{"\\Windows\\evil.dll", false, true, Skip},
        PathCase{"C:\\evil.txt", false, true, Skip, "C:\\evil.txt"},
        PathCase{"C:evil.txt", false, true, Skip, "C:evil.txt"},
        PathCase{"c:/evil.txt", false, true, Skip, "c:\\evil.txt"},
        PathCase{"C:\\evil.txt", false, false, "evil.txt"},
        PathCase{"file.txt:stream", false, true, Skip, "file.txt:stream"},
        PathCase{"\\\\srv\\share\\evil.txt", false, true, Skip},
        PathCase{"//srv/share/evil.txt", false, true, Skip},
        PathCase{"\\\\?\\C:\\evil.txt", false, true, Skip},
        PathCase{"a//b.txt", false, true, Skip},
        PathCase{"a\\/b.txt", false, true, Skip},
        // nothing to write
        PathCase{"", false, true, Skip},
        PathCase{"/", true, true, Skip},
        PathCase{"docs/", false, false, Skip},
        // U+0000 inside a decoded name
        PathCase{std::string("a\0/../../b", 10), false, true, Skip},
        PathCase{std::string("evil\0.txt", 9), false, true, Skip}));

} // namespace
} // namespace ovk
