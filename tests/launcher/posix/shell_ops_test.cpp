// The launcher's shell routines: RunProgram, ShellCopy, CreateShortcut,
// GetProgramsFolder and the install folder creation.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "launcher/shell_ops.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "tests/launcher/launcher_fakes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace ovk::test {
namespace {

// An absolute path (drive letter or leading backslash) is opened as it stands, with its parameters
// and maximized. Anything else is joined to AppDir with an added backslash, loses its parameters
// and opens with swShow. The join doesn't look for a delimiter already there: "D:\" and "b.exe"
// give two backslashes in a row, and both stay in the directory. An empty path counts as relative,
// so AppDir plus a backslash is opened.
TEST(RunProgram, AbsoluteAndRelativePaths) {
  struct {
    const char *AppDir, *Path, *Params;
    TShellOpenCall Expected;
  } Cases[] = {
      {"D:\\", "C:\\a\\b.exe", "x", {"C:\\a\\b.exe", "x", "C:\\a", swShowMaximized}},
      {"D:\\", "b.exe", "x", {"D:\\\\b.exe", "", "D:\\\\", swShow}},
      {"\\media\\cd", "sub\\b.exe", "x", {"\\media\\cd\\sub\\b.exe", "", "\\media\\cd\\sub", swShow}},
      {"\\media\\cd", "\\opt\\t\\main.exe", "", {"\\opt\\t\\main.exe", "", "\\opt\\t", swShowMaximized}},
      {"\\media\\cd", "\\main.exe", "", {"\\main.exe", "", "", swShowMaximized}},
      {"\\media\\cd", "", "p", {"\\media\\cd\\", "", "\\media\\cd\\", swShow}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Path);
    TFakePlatform Platform;
    AppDir = Case.AppDir;
    RunProgram(Platform, Case.Path, Case.Params);
    // Exactly one open per call; the fatal form keeps the index below within range.
    ASSERT_EQ(Platform.ShellOpens.size(), 1u);
    EXPECT_EQ(Platform.ShellOpens[0].File, Case.Expected.File);
    EXPECT_EQ(Platform.ShellOpens[0].Parameters, Case.Expected.Parameters);
    EXPECT_EQ(Platform.ShellOpens[0].Directory, Case.Expected.Directory);
    EXPECT_EQ(Platform.ShellOpens[0].Show, Case.Expected.Show);
  }
  // AppDir is not local to this test, so the settings are reset before other tests use them.
  ResetLauncherSettings();
}

// The title's own extension gives way to the link's, so "Grammar 2.5" loses ".5". The extension is
// looked for before separators become underscores: "a.b\c" has none after its last separator and
// keeps everything, whereas "a.b_c" would have been cut to "a". Both kinds of slash are replaced,
// which keeps the name inside one folder; a colon stays.
TEST(CreateShortcut, LinkFileNames) {
  struct {
    const char *In, *Out;
  } Cases[] = {
      {"Grammar 2.5", "Grammar 2.desktop"},
      {"Title", "Title.desktop"},
      {"x.lnk", "x.desktop"},
      {"ends.", "ends.desktop"},
      {"a.b\\c", "a.b_c.desktop"},
      {"..\\..\\evil", ".._.._evil.desktop"},
      {"../../evil", ".._.._evil.desktop"},
      {"d:name", "d:name.desktop"},
      {"학습지도서", "학습지도서.desktop"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.In);
    EXPECT_EQ(LinkFileName(Case.In, ".desktop"), Case.Out);
  }
}

// Exec is escaped twice. Quoting first puts a backslash before the dollar, quote, backtick and
// backslash; the desktop file's string rule then doubles each backslash. The path's backslash and
// backtick thus go from two characters to \\\` (three backslashes) and then to six backslashes and
// the backtick. A percent sign is doubled because Exec would otherwise read it as a field code.
TEST(CreateShortcut, DesktopEntryQuotesAndEscapes) {
  std::string T = DesktopEntryText("/home/a b/$x\"q\\`%/main.exe", "/home/a b/", " lead\nline", "c\\d");
  EXPECT_NE(T.find("Exec=\"/home/a b/\\\\$x\\\\\"q\\\\\\\\\\\\`%%/main.exe\"\n"), std::string::npos) << T;
  // Name and Comment get only the string escapes: a leading space becomes \s, which would
  // otherwise be lost to trimming, and a line break becomes \n, so the value can't spill onto a
  // new line.
  EXPECT_NE(T.find("Name=\\slead\\nline\n"), std::string::npos) << T;
  EXPECT_NE(T.find("Comment=c\\\\d\n"), std::string::npos) << T;
  EXPECT_NE(T.find("Path=/home/a b/\n"), std::string::npos) << T;
  // Searching backwards from position 0 can match only at the start, so this checks that the group
  // header comes first.
  EXPECT_EQ(T.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(T.find("Type=Application\n"), std::string::npos);
}

TEST(CreateShortcut, WritesIntoTheChosenFolderOnly) {
  TTempDir Tmp;
  TFakePlatform Platform;
  fs::create_directories(Tmp.NativeOf("desk"));
  fs::create_directories(Tmp.NativeOf("menu"));
  Platform.DesktopFolderValue = Tmp.PathOf("desk");
  // The separator in "../x" turns into an underscore, so the link lands in the desktop folder and
  // not one level above it.
  CreateShortcut(Platform, "\\opt\\T\\main.exe", "../x", slDesktop, "", "d");
  CreateShortcut(Platform, "\\opt\\T\\main.exe", "T.lnk", slFolder, Tmp.PathOf("menu"), "d");
  EXPECT_TRUE(fs::exists(Tmp.NativeOf("desk/.._x.desktop")));
  EXPECT_TRUE(fs::exists(Tmp.NativeOf("menu/T.desktop")));
  std::string Text = ReadNativeFile(Tmp.NativeOf("menu/T.desktop"));
  // The backslash path given to CreateShortcut is written into the entry in native form.
  EXPECT_NE(Text.find("Exec=\"/opt/T/main.exe\"\n"), std::string::npos);
  EXPECT_NE(Text.find("Path=/opt/T/\n"), std::string::npos);
  // No folder: nothing written, nothing raised.
  Platform.DesktopFolderValue = "";
  EXPECT_NO_THROW(CreateShortcut(Platform, "\\opt\\T\\main.exe", "Y", slDesktop, "", ""));
  EXPECT_NO_THROW(CreateShortcut(Platform, "\\opt\\T\\main.exe", "Y", slFolder, "", ""));
  // A folder that does not exist: silently missing.
  EXPECT_NO_THROW(CreateShortcut(Platform, "\\opt\\T\\main.exe", "Y", slFolder, Tmp.PathOf("none"), ""));
  // Just "desk" and "menu" remain: the missing folder was not created, and no link landed beside
  // them.
  EXPECT_EQ(std::distance(fs::directory_iterator(Tmp.Native()), fs::directory_iterator()), 2);
  Platform.ProgramsFolderValue = Tmp.PathOf("menu");
  EXPECT_EQ(GetProgramsFolder(Platform), Tmp.PathOf("menu"));
}

// Matching ignores case and has to reach the end of the name, so "*.ini" refuses "config.ini.bak".
// As on Windows, "*.*" also takes names without a dot, and "abc.*" takes "abc". A question mark
// stands for one whole character, not one byte: the Korean syllable is three bytes in UTF-8 yet
// matches a single "?".
TEST(ShellCopy, Wildcards) {
  struct {
    const char *Name, *Pattern;
    bool Match;
  } Cases[] = {
      {"config.ini", "*.ini", true}, {"CONFIG.INI", "*.ini", true}, {"config.ini.bak", "*.ini", false},
      {"noext", "*.*", true},        {".hidden", "*.*", true},      {"a.b.c", "*.*", true},
      {"abc", "a?c", true},          {"a한c", "a?c", true},         {"ac", "a?c", false},
      {"abc", "abc.*", true},        {"x.ini", "*", true},          {"readme", "*.ini", false},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Name) + " ~ " + Case.Pattern);
    EXPECT_EQ(MatchesWildcard(Case.Name, Case.Pattern), Case.Match);
  }
}

// Runs ShellCopy on real files in a temporary folder. The source tree holds files, a nested folder
// and two links leading outside it, so a test can tell a copied link from a followed one.
class ShellCopyTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(Tmp.NativeOf("src/dir/sub"));
    WriteNativeFile(Tmp.NativeOf("src/a.ini"), "a");
    WriteNativeFile(Tmp.NativeOf("src/b.txt"), "b");
    WriteNativeFile(Tmp.NativeOf("src/dir/sub/c"), "c");
    fs::create_directories(Tmp.NativeOf("outside"));
    WriteNativeFile(Tmp.NativeOf("outside/o"), "o");
    // One link leads to a folder and one to a file, because the copy treats them differently.
    fs::create_directory_symlink(Tmp.NativeOf("outside"), Tmp.NativeOf("src/dirlink"));
    fs::create_symlink(Tmp.NativeOf("outside/o"), Tmp.NativeOf("src/filelink"));
  }
  // Returns 0 on success, otherwise an errno value.
  int Copy(const std::string &aSource, const std::string &aDest) {
    return ShellCopy(Platform, Ask, aSource, aDest);
  }
  TTempDir Tmp;
  TLauncherPlatform Platform;
  // The files asked about, in order. It grows over several copies, so tests clear it before
  // counting the questions of one copy.
  std::vector<std::string> Asked;
  TReplaceAnswer Answer = TReplaceAnswer::raNo;
  // Reads Answer when the question is put, so a test can change the reply between copies.
  TReplaceQuestion Ask = [this](const std::string &aFile) {
    Asked.push_back(aFile);
    return Answer;
  };
};

TEST_F(ShellCopyTest, EverythingWithFoldersIntoANewFolder) {
  EXPECT_EQ(Copy(Tmp.PathOf("src\\*.*"), Tmp.PathOf("dst\\new")), 0);
  EXPECT_EQ(ReadNativeFile(Tmp.NativeOf("dst/new/dir/sub/c")), "c");
  EXPECT_EQ(ReadNativeFile(Tmp.NativeOf("dst/new/a.ini")), "a");
  EXPECT_EQ(ReadNativeFile(Tmp.NativeOf("dst/new/filelink")), "o"); // a link to a file: the file
  // symlink_status looks at the entry itself, so a link copied as a link would be noticed too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Tmp.NativeOf("dst/new/dirlink")))); // a link to a folder: left out
  EXPECT_TRUE(Asked.empty());
}

TEST_F(ShellCopyTest, PatternsAndSingleNames) {
  EXPECT_EQ(Copy(Tmp.PathOf("src\\*.ini"), Tmp.PathOf("d1")), 0);
  EXPECT_TRUE(fs::exists(Tmp.NativeOf("d1/a.ini")));
  EXPECT_FALSE(fs::exists(Tmp.NativeOf("d1/b.txt")));
  // A folder named without a wildcard is copied as a folder: it appears under the destination by
  // its own name, not just its contents.
  EXPECT_EQ(Copy(Tmp.PathOf("src\\dir"), Tmp.PathOf("d2")), 0);
  EXPECT_EQ(ReadNativeFile(Tmp.NativeOf("d2/dir/sub/c")), "c");
  EXPECT_EQ(Copy(Tmp.PathOf("src\\*.none"), Tmp.PathOf("d3")), ENOENT);
  EXPECT_EQ(Copy(Tmp.PathOf("nothing\\*.*"), Tmp.PathOf("d3")), ENOENT);
  EXPECT_EQ(Copy(Tmp.PathOf("src\\missing"), Tmp.PathOf("d3")), ENOENT);
  // A source that matches nothing ends the copy before the destination folder is made.
  EXPECT_FALSE(fs::exists(Tmp.NativeOf("d3")));
}

TEST_F(ShellCopyTest, ReplaceQuestionAnswers) {
  // Fills the destination first, so that the later copies meet existing names.
  ASSERT_EQ(Copy(Tmp.PathOf("src\\*.*"), Tmp.PathOf("dst")), 0);
  WriteNativeFile(Tmp.NativeOf("dst/a.ini"), "old");
  WriteNativeFile(Tmp.NativeOf("src/a.ini"), "new");
  Answer = TReplaceAnswer::raNo;
  // Declining the only file is reported as EEXIST, not as success, and the old content stays.
  EXPECT_EQ(Copy(Tmp.PathOf("src\\a.ini"), Tmp.PathOf("dst")), EEXIST);
  EXPECT_EQ(ReadNativeFile(Tmp.NativeOf("dst/a.ini")), "old");
  Answer = TReplaceAnswer::raCancel;
  Asked.clear();
  EXPECT_EQ(Copy(Tmp.PathOf("src\\*.*"), Tmp.PathOf("dst")), ECANCELED);
  EXPECT_EQ(Asked.size(), 1u); // the copy stopped at the first question
  Answer = TReplaceAnswer::raYesToAll;
  Asked.clear();
  EXPECT_EQ(Copy(Tmp.PathOf("src\\*.*"), Tmp.PathOf("dst")), 0);
  // Several names already exist in the destination, but this answer settles the rest of the copy
  // after one question.
  EXPECT_EQ(Asked.size(), 1u);
  EXPECT_EQ(ReadNativeFile(Tmp.NativeOf("dst/a.ini")), "new");
}

// The destination lies in a folder that is itself being copied. Walking into it would copy the
// copy again, giving dir/inst/dir/inst and so on, so that folder is skipped while its sibling
// "sub" is still copied.
TEST_F(ShellCopyTest, DestinationInsideTheSourceIsLeftOut) {
  EXPECT_EQ(Copy(Tmp.PathOf("src\\*.*"), Tmp.PathOf("src\\dir\\inst")), 0);
  EXPECT_EQ(ReadNativeFile(Tmp.NativeOf("src/dir/inst/dir/sub/c")), "c");
  EXPECT_FALSE(fs::exists(Tmp.NativeOf("src/dir/inst/dir/inst")));
}

// The source has a folder "dir" where the destination has a plain file; the file isn't replaced by
// a folder.
TEST_F(ShellCopyTest, AFileInTheWayOfAFolderFails) {
  fs::create_directories(Tmp.NativeOf("dst"));
  WriteNativeFile(Tmp.NativeOf("dst/dir"), "file");
  EXPECT_EQ(Copy(Tmp.PathOf("src\\*.*"), Tmp.PathOf("dst")), ENOTDIR);
}

TEST_F(ShellCopyTest, NothingIsCopiedThroughALinkInTheDestination) {
  // A link standing for a sub-folder of the destination fails the copy;
  // one at a file's name is replaced after the question; what either
  // leads to stays as it was.
  fs::create_directories(Tmp.NativeOf("dst"));
  fs::create_directory_symlink(Tmp.NativeOf("outside"), Tmp.NativeOf("dst/dir"));
  EXPECT_EQ(Copy(Tmp.PathOf("src\\dir"), Tmp.PathOf("dst")), ELOOP);
  // Had the link been followed, "sub" would have been created in its target.
  EXPECT_FALSE(fs::exists(Tmp.NativeOf("outside/sub")));
  fs::create_symlink(Tmp.NativeOf("outside/o"), Tmp.NativeOf("dst/a.ini"));
  // A link to a folder at a file's name: following it would put b.txt inside "outside" instead of
  // replacing the link.
  fs::create_directory_symlink(Tmp.NativeOf("outside"), Tmp.NativeOf("dst/b.txt"));
  Answer = TReplaceAnswer::raYesToAll;
  EXPECT_EQ(Copy(Tmp.PathOf("src\\*.ini"), Tmp.PathOf("dst")), 0);
  EXPECT_EQ(Copy(Tmp.PathOf("src\\b.txt"), Tmp.PathOf("dst")), 0);
  // One question for each of the last two copies: raYesToAll holds for a single ShellCopy call,
  // and the refused folder copy asked nothing.
  EXPECT_EQ(Asked.size(), 2u);
  for (const char *Name : {"dst/a.ini", "dst/b.txt"}) {
    EXPECT_FALSE(fs::is_symlink(Tmp.NativeOf(Name))) << Name;
    EXPECT_TRUE(fs::is_regular_file(Tmp.NativeOf(Name))) << Name;
  }
  EXPECT_EQ(ReadNativeFile(Tmp.NativeOf("outside/o")), "o");
  EXPECT_EQ(ReadNativeFile(Tmp.NativeOf("dst/a.ini")), "a");
  EXPECT_FALSE(fs::exists(Tmp.NativeOf("outside/b.txt")));
}

TEST(ForceDirectories, MakesEveryMissingParent) {
  TTempDir Tmp;
  TLauncherPlatform Platform;
  // A trailing backslash is accepted, and a folder that already exists is no error.
  ForceDirectories(Platform, Tmp.PathOf("a\\b\\c\\"));
  EXPECT_TRUE(fs::is_directory(Tmp.NativeOf("a/b/c")));
  EXPECT_NO_THROW(ForceDirectories(Platform, Tmp.PathOf("a\\b\\c")));
  WriteNativeFile(Tmp.NativeOf("f"), "");
  // A plain file can't serve as a parent folder, and a question mark in a name is refused.
  EXPECT_THROW(ForceDirectories(Platform, Tmp.PathOf("f\\x")), EInOutError);
  EXPECT_THROW(ForceDirectories(Platform, Tmp.PathOf("x?y")), EInOutError);
  // 259 UTF-16 units pass the length check, 260 do not.
  std::string Base = Tmp.Path() + "\\";
  // Pads the path to exactly 259 characters: a base of 20 gets 239 more. Adding one more letter
  // then crosses the limit.
  std::string Ok = Base + std::string(259 - Base.size(), 'k');
  EXPECT_THROW(ForceDirectories(Platform, Ok + "k"), EInOutError);
  // Past the length check the result depends on the file system, so success and ENAMETOOLONG both
  // pass; a different error code means the length check itself refused the path.
  try {
    ForceDirectories(Platform, Ok);
  } catch (const EInOutError &E) {
    // A single name that long is over the file system's own limit.
    EXPECT_EQ(E.ErrorCode, ENAMETOOLONG);
  }
}

} // namespace
} // namespace ovk::test
