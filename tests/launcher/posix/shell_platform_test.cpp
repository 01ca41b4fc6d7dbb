// The shell primitives on POSIX: command-line splitting, starting programs
// and documents, copying one file, the user folders and the run folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/shell.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace ovk::test {
namespace {

// Sets (or unsets, with nullptr) an environment variable for one scope.
class TScopedEnv {
public:
  // The old value is copied into a string before the variable is changed, since the pointer from
  // getenv may not survive setenv.
  TScopedEnv(const char *aName, const char *aValue) : FName(aName) {
    if (const char *Old = std::getenv(aName)) FOld = Old;
    if (aValue) setenv(aName, aValue, 1);
    else unsetenv(aName);
  }
  // Scopes for the same variable may be nested: they end in reverse order, each putting back what
  // it found.
  ~TScopedEnv() {
    if (FOld) setenv(FName.c_str(), FOld->c_str(), 1);
    else unsetenv(FName.c_str());
  }

private:
  std::string FName;
  // Empty when the variable was not set, which differs from being set to an empty string; the
  // destructor unsets it in the first case only.
  std::optional<std::string> FOld;
};

// Waits for a file a detached child writes.
std::string WaitForFile(const std::string &aNative, const std::string &aEnd = "end\n") {
  // Up to 500 tries 10 ms apart, so about five seconds before giving up.
  for (int I = 0; I < 500; ++I) {
    std::string S = ReadNativeFile(aNative);
    // The end marker has to be the last thing in the file; without this check a half-written log
    // could be returned.
    if (S.size() >= aEnd.size() && S.compare(S.size() - aEnd.size(), aEnd.size(), aEnd) == 0) return S;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // On a timeout the content so far is returned, so the caller's comparison fails and shows it.
  return ReadNativeFile(aNative);
}

// The interpreter line and the execute permission together let the system start the file directly
// as a program.
void WriteScript(const std::string &aNative, const std::string &aBody) {
  WriteNativeFile(aNative, "#!/bin/sh\n" + aBody);
  fs::permissions(aNative, fs::perms::owner_all);
}

// Backslashes are literal unless they run up to a quote. Then each pair gives one backslash, and
// an odd one left over makes the quote literal: a\\\"b becomes a\"b, while a\\"b c" becomes a\b c
// with the quote opening a quoted part. Inside quotes a doubled quote gives one quote character.
// An empty pair of quotes is an argument of its own, whereas blanks alone give none.
TEST(SplitCommandLine, WindowsRules) {
  struct {
    const char *In;
    std::vector<std::string> Out;
  } Cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b  c", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"C:\\x y\\p.html\" \"C:\\c.ini\"", {"C:\\x y\\p.html", "C:\\c.ini"}},
      {"a\\\\b", {"a\\\\b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\\\"b", {"a\\\"b"}},
      {"\"\"", {""}},
      {"\"\" x", {"", "x"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"a\"\"\"b\"", {"a\"b"}},
      {"ab\"c d\"e", {"abc de"}},
      {"\"\\\\ebook\\\\x\"", {"\\\\ebook\\\\x"}},
      {"\"trailing\\\\\"", {"trailing\\"}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.In);
    EXPECT_EQ(SplitCommandLine(Case.In), Case.Out);
  }
}

TEST(ShellOpen, StartsAProgramWithArgumentsInItsFolder) {
  TTempDir Tmp;
  fs::create_directories(Tmp.NativeOf("run dir"));
  std::string Log = Tmp.NativeOf("log");
  // The script logs its working folder, argument count and arguments, then the marker WaitForFile
  // looks for. The braces send everything to the log through one redirection.
  WriteScript(Tmp.NativeOf("run dir/prog"),
              "{ pwd; echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; echo end; } > " + ShellQuote(Log) + "\n");
  // Passed with backslashes and expected back as a native path. The file is never created, so the
  // conversion doesn't depend on its existence; "x y" and "plain" arrive unchanged.
  std::string Page = Tmp.PathOf("disc\\ebook\\Documents\\index.html");
  ASSERT_TRUE(ShellOpen(Tmp.PathOf("run dir\\prog"), "\"" + Page + "\" \"x y\" plain", Tmp.PathOf("run dir"),
                        swShowMaximized));
  EXPECT_EQ(WaitForFile(Log), Tmp.NativeOf("run dir") + "\n3\n" + Tmp.NativeOf("disc/ebook/Documents/index.html") +
                                  "\nx y\nplain\nend\n");
}

TEST(ShellOpen, DocumentsAndUnrunnableFilesGoToXdgOpen) {
  TTempDir Tmp;
  fs::create_directories(Tmp.NativeOf("bin"));
  std::string Log = Tmp.NativeOf("log");
  // Stands in for the desktop's opener and logs its argument count, which shows that the
  // parameters given with a document are dropped.
  WriteScript(Tmp.NativeOf("bin/xdg-open"), "{ echo \"$#\"; echo \"$1\"; echo end; } >> " + ShellQuote(Log) + "\n");
  TScopedEnv Path("PATH", (Tmp.NativeOf("bin") + ":/usr/bin:/bin").c_str());
  WriteNativeFile(Tmp.NativeOf("page.html"), "<html/>");
  ASSERT_TRUE(ShellOpen(Tmp.PathOf("page.html"), "ignored", "", swShow));
  EXPECT_EQ(WaitForFile(Log), "1\n" + Tmp.NativeOf("page.html") + "\nend\n");
  // An executable the system cannot run (a Windows program) too.
  fs::remove(Log);
  // The explicit length is needed because the data contains a zero byte, at which a plain C string
  // would end.
  WriteNativeFile(Tmp.NativeOf("win.exe"), std::string("MZ\x90\0\x03", 5));
  // With the execute permission set, it is the file's format that stops it from running, not its
  // mode.
  fs::permissions(Tmp.NativeOf("win.exe"), fs::perms::owner_all);
  ASSERT_TRUE(ShellOpen(Tmp.PathOf("win.exe"), "", "", swShow));
  EXPECT_EQ(WaitForFile(Log), "1\n" + Tmp.NativeOf("win.exe") + "\nend\n");
}

TEST(ShellOpen, FailsForWhatCannotBeStarted) {
  TTempDir Tmp;
  EXPECT_FALSE(ShellOpen(Tmp.PathOf("missing.exe"), "", "", swShow));
  EXPECT_FALSE(ShellOpen("", "", "", swShow));
  // The script itself can run, so the missing working folder is the only cause of the failure
  // below.
  WriteScript(Tmp.NativeOf("prog"), "exit 0\n");
  EXPECT_FALSE(ShellOpen(Tmp.PathOf("prog"), "", Tmp.PathOf("no-such-folder"), swShow));
  TScopedEnv Path("PATH", Tmp.Native().c_str()); // no xdg-open anywhere
  WriteNativeFile(Tmp.NativeOf("doc.txt"), "x");
  EXPECT_FALSE(ShellOpen(Tmp.PathOf("doc.txt"), "", "", swShow));
}

// CopyFileTo returns 0 or an errno value. The mode is carried over without the set-user-ID bit and
// with owner write added, so 04555 becomes 0755 and the copy of a read-only file can be changed
// later.
TEST(CopyFileTo, CopiesBytesModeAndTimeAndAddsOwnerWrite) {
  TTempDir Tmp;
  std::string Src = Tmp.NativeOf("src"), Dst = Tmp.NativeOf("dst");
  std::string Data(1 << 20, 'q');
  // One differing byte makes a shifted or misplaced block visible in otherwise uniform data.
  Data[12345] = 'x';
  WriteNativeFile(Src, Data);
  ASSERT_EQ(chmod(Src.c_str(), 0555 | S_ISUID), 0);
  // Access time first, modification time second; they differ so that the check below can't pass
  // with the wrong one.
  struct timespec Times[2] = {{1000000000, 0}, {1200000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Src.c_str(), Times, 0), 0);
  ASSERT_EQ(CopyFileTo(Tmp.PathOf("src"), Tmp.PathOf("dst")), 0);
  EXPECT_EQ(ReadNativeFile(Dst), Data);
  struct stat S;
  ASSERT_EQ(stat(Dst.c_str(), &S), 0);
  EXPECT_EQ(S.st_mode & 07777, 0755u);
  EXPECT_EQ(S.st_mtim.tv_sec, 1200000000);
  // Replacing: a link at the destination is replaced, its target untouched.
  WriteNativeFile(Tmp.NativeOf("victim"), "keep");
  fs::remove(Dst);
  fs::create_symlink(Tmp.NativeOf("victim"), Dst);
  ASSERT_EQ(CopyFileTo(Tmp.PathOf("src"), Tmp.PathOf("dst")), 0);
  EXPECT_EQ(ReadNativeFile(Tmp.NativeOf("victim")), "keep");
  EXPECT_FALSE(fs::is_symlink(Dst));
  EXPECT_EQ(ReadNativeFile(Dst), Data);
  // Failures give the system's code and leave nothing behind.
  EXPECT_EQ(CopyFileTo(Tmp.PathOf("missing"), Tmp.PathOf("x")), ENOENT);
  EXPECT_EQ(CopyFileTo(Tmp.PathOf("src"), Tmp.PathOf("no\\such\\dst")), ENOENT);
  // A folder is refused as a source.
  EXPECT_EQ(CopyFileTo(Tmp.Path(), Tmp.PathOf("y")), EISDIR);
  // Only src, dst and victim are left: the failed copies made no x or y and left no partial file.
  EXPECT_EQ(std::distance(fs::directory_iterator(Tmp.Native()), fs::directory_iterator()), 3);
}

// The sources are tried in order: user-dirs.dirs in the configuration folder, then
// XDG_DESKTOP_DIR, then Desktop under HOME. HOME points at the temporary folder so the real user's
// settings play no part.
TEST(UserFolders, DesktopByXdgUserDirRules) {
  TTempDir Tmp;
  TScopedEnv Home("HOME", Tmp.Native().c_str());
  TScopedEnv Config("XDG_CONFIG_HOME", nullptr);
  TScopedEnv Env("XDG_DESKTOP_DIR", nullptr);
  EXPECT_EQ(GetUserDesktopFolder(), Tmp.PathOf("Desktop"));
  {
    TScopedEnv EnvSet("XDG_DESKTOP_DIR", "/srv/desk");
    EXPECT_EQ(GetUserDesktopFolder(), "\\srv\\desk");
    fs::create_directories(Tmp.NativeOf(".config"));
    // Comments and other keys are skipped, and $HOME in the value is expanded.
    WriteNativeFile(Tmp.NativeOf(".config/user-dirs.dirs"),
                    "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/바탕 화면\"\n");
    EXPECT_EQ(GetUserDesktopFolder(), Tmp.PathOf("바탕 화면")); // the file wins over the environment
  }
  fs::create_directories(Tmp.NativeOf("cfg"));
  // The later line wins, so the empty value cancels /abs/desk and the result falls back to Desktop
  // under HOME.
  WriteNativeFile(Tmp.NativeOf("cfg/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"/abs/desk\"\nXDG_DESKTOP_DIR=\"\"\n");
  // Switches the lookup to this folder; the file written to .config earlier still exists but is no
  // longer read.
  TScopedEnv ConfigSet("XDG_CONFIG_HOME", Tmp.NativeOf("cfg").c_str());
  EXPECT_EQ(GetUserDesktopFolder(), Tmp.PathOf("Desktop")); // an empty value counts as unset
}

TEST(UserFolders, ApplicationsFolderIsMadeWhenMissing) {
  TTempDir Tmp;
  TScopedEnv Home("HOME", Tmp.Native().c_str());
  {
    TScopedEnv Data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(GetUserApplicationsFolder(), Tmp.PathOf(".local\\share\\applications"));
    EXPECT_TRUE(fs::is_directory(Tmp.NativeOf(".local/share/applications")));
  }
  TScopedEnv Data("XDG_DATA_HOME", Tmp.NativeOf("data").c_str());
  EXPECT_EQ(GetUserApplicationsFolder(), Tmp.PathOf("data\\applications"));
  WriteNativeFile(Tmp.NativeOf("file"), "");
  // The data folder is a plain file here, so "applications" can't be made inside it and the result
  // is an empty string.
  TScopedEnv Blocked("XDG_DATA_HOME", Tmp.NativeOf("file").c_str());
  EXPECT_EQ(GetUserApplicationsFolder(), "");
}

// With TEMP unset, XDG_RUNTIME_DIR supplies the folder; with both unset it is a folder under /tmp
// named after the effective user ID, which exists with owner-only access once the call returns.
TEST(RunFolder, TempParentIsPerUser) {
  TScopedEnv Temp("TEMP", "/some/temp");
  EXPECT_EQ(GetUserTempFolder(), "\\some\\temp");
  TScopedEnv TempUnset("TEMP", nullptr);
  TTempDir Tmp;
  {
    TScopedEnv Runtime("XDG_RUNTIME_DIR", Tmp.Native().c_str());
    EXPECT_EQ(GetUserTempFolder(), Tmp.Path());
  }
  TScopedEnv RuntimeUnset("XDG_RUNTIME_DIR", nullptr);
  std::string Own = "/tmp/ovk-" + std::to_string(geteuid());
  EXPECT_EQ(GetUserTempFolder(), NativeToPath(Own));
  struct stat S;
  // lstat does not follow links, so a link at this name would fail the folder check.
  ASSERT_EQ(lstat(Own.c_str(), &S), 0);
  EXPECT_TRUE(S_ISDIR(S.st_mode));
  EXPECT_EQ(S.st_mode & 07777, 0700u);
}

TEST(RunFolder, ClearingNeverFollowsLinks) {
  TTempDir Tmp;
  fs::create_directories(Tmp.NativeOf("outside"));
  WriteNativeFile(Tmp.NativeOf("outside/precious"), "keep");
  fs::create_directories(Tmp.NativeOf("run/sub"));
  WriteNativeFile(Tmp.NativeOf("run/sub/f"), "x");
  fs::create_directory_symlink(Tmp.NativeOf("outside"), Tmp.NativeOf("run/sub/link"));
  // The link inside the tree is removed as an entry; descending through it would delete
  // "precious".
  ClearRunFolder(Tmp.PathOf("run"));
  EXPECT_FALSE(fs::exists(Tmp.NativeOf("run")));
  EXPECT_EQ(ReadNativeFile(Tmp.NativeOf("outside/precious")), "keep");
  // The run folder itself a link: the link goes, its target stays.
  fs::create_directory_symlink(Tmp.NativeOf("outside"), Tmp.NativeOf("run"));
  ClearRunFolder(Tmp.PathOf("run"));
  // Checks the entry itself, without following it to the folder that still exists.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Tmp.NativeOf("run"))));
  EXPECT_EQ(ReadNativeFile(Tmp.NativeOf("outside/precious")), "keep");
  // A file of that name is deleted.
  WriteNativeFile(Tmp.NativeOf("run"), "file");
  ClearRunFolder(Tmp.PathOf("run"));
  EXPECT_FALSE(fs::exists(Tmp.NativeOf("run")));
  ClearRunFolder(Tmp.PathOf("run")); // nothing there: nothing happens
}

TEST(RunFolder, CreatedPrivateAndCheckedAfterwards) {
  TTempDir Tmp;
  ASSERT_TRUE(CreateRunFolder(Tmp.PathOf("run")));
  struct stat S;
  ASSERT_EQ(lstat(Tmp.NativeOf("run").c_str(), &S), 0);
  EXPECT_EQ(S.st_mode & 07777, 0700u);
  // Calling it again on the same folder succeeds, so an existing folder is accepted once it passes
  // the check.
  EXPECT_TRUE(CreateRunFolder(Tmp.PathOf("run"))); // already there and ours
  fs::create_directories(Tmp.NativeOf("elsewhere"));
  fs::create_directory_symlink(Tmp.NativeOf("elsewhere"), Tmp.NativeOf("planted"));
  // A link is refused even though it leads to a real folder.
  EXPECT_FALSE(CreateRunFolder(Tmp.PathOf("planted")));
  WriteNativeFile(Tmp.NativeOf("afile"), "");
  EXPECT_FALSE(CreateRunFolder(Tmp.PathOf("afile")));
  // Only the last level is created; unlike ForceDirectories, missing parents are not made.
  EXPECT_FALSE(CreateRunFolder(Tmp.PathOf("no\\parent")));
}

} // namespace
} // namespace ovk::test
