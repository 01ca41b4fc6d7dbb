// The install flow (btnCopyStartClick) on real folders: a disc in a temporary
// folder, the real copy and shortcut writing, a fake unzipper and a fake
// program start.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "launcher/sdi_main.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "tests/launcher/launcher_fakes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace ovk::test {
namespace {

using C = TControl;

class InstallTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetLauncherSettings();
    fs::create_directories(Tmp.NativeOf("disc/ebook/Documents"));
    fs::create_directories(Tmp.NativeOf("disc/extra/deep"));
    fs::create_directories(Tmp.NativeOf("desktop"));
    fs::create_directories(Tmp.NativeOf("programs"));
    WriteNativeFile(Tmp.NativeOf("disc/config.ini"), "[Settings]\ntitle=Grammar 2.5\n");
    // The upper-case extension checks that the mask *.ini also matches it in the second copy.
    WriteNativeFile(Tmp.NativeOf("disc/other.INI"), "x=1\n");
    WriteNativeFile(Tmp.NativeOf("disc/main.exe"), "#!/bin/sh\n");
    WriteNativeFile(Tmp.NativeOf("disc/ebook/ebookRun.ovk"), "archive");
    WriteNativeFile(Tmp.NativeOf("disc/ebook/Documents/index.html"), "<html/>");
    WriteNativeFile(Tmp.NativeOf("disc/extra/deep/x.txt"), "deep");
    // Discs are read-only: the copies must become writable.
    fs::permissions(Tmp.NativeOf("disc/extra/deep/x.txt"), fs::perms::owner_read | fs::perms::group_read);
    Platform.CurrentDirValue = Tmp.PathOf("disc");
    Platform.DriveTypeValue = dtRemovable;
    Platform.DesktopFolderValue = Tmp.PathOf("desktop");
    Platform.ProgramsFolderValue = Tmp.PathOf("programs");
    // The fake answers INI questions from this map by key, so the config.ini written above matters
    // as a file to copy, not as the source of these values.
    Platform.Ini = {{"title", "Grammar 2.5"}, {"exe", "main.exe"}, {"target", "Grammar"}};
    // The fake unzipper writes the viewer where it was told to.
    Log->OnExtract = [](TFakeUnzipper::TLog &L) {
      WriteNativeFile(PathToNative(L.BaseDirectory) + "/ebook.exe", "viewer");
    };
    // The form was already constructed as a member, before SetUp ran. Start-up therefore has to
    // wait until the platform's values are in place, or it would work with the fake's defaults.
    Form.FormCreate();
    Form.Button1Click();
  }

  // Enters the folder as a user would and runs the install through Dispatch. The tests of bad
  // folders rely on errors ending up in View.Messages instead of leaving this call. The folder is
  // returned unchanged for use in later checks.
  std::string Install(const std::string &aNativeDir) {
    View.SetText(C::txtPath, aNativeDir);
    Form.Dispatch(&TSDIAppForm::btnCopyStartClick);
    return aNativeDir;
  }

  TTempDir Tmp;
  TLauncherModelView View;
  TFakePlatform Platform;
  // Shared with the unzippers that the factory makes, so the record of calls can be read here
  // however long the form keeps an unzipper.
  std::shared_ptr<TFakeUnzipper::TLog> Log = std::make_shared<TFakeUnzipper::TLog>();
  // Must stay the last member: it is built from View, Platform and Log, which members declared
  // earlier provide, and it is destroyed before them.
  TSDIAppForm Form{View, Platform, FakeUnzipperFactory(Log), "1234!@#$"};
};

TEST_F(InstallTest, CopiesUnpacksLinksAndStarts) {
  std::string Dir = Install(Tmp.NativeOf("inst/Title"));
  std::string DirPath = NativeToPath(Dir);
  EXPECT_TRUE(View.Messages.empty()) << View.Messages[0].Text;
  // The disc's content, folders included, directly in the install folder.
  EXPECT_EQ(ReadNativeFile(Dir + "/config.ini"), "[Settings]\ntitle=Grammar 2.5\n");
  EXPECT_EQ(ReadNativeFile(Dir + "/extra/deep/x.txt"), "deep");
  EXPECT_EQ(ReadNativeFile(Dir + "/ebook/ebookRun.ovk"), "archive");
  // The source has mode 0440 and the copy 0640: the owner's write bit is added and the other bits
  // are kept.
  EXPECT_TRUE(fs::status(Dir + "/extra/deep/x.txt").permissions() == (fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read));
  // The archive from the disc, unpacked into the copy's ebook folder.
  EXPECT_EQ(Log->Calls, (std::vector<std::string>{"FileName:" + Tmp.PathOf("disc") + "\\ebook\\ebookRun.ovk",
                                                   "BaseDirectory:" + DirPath + "\\ebook\\", "ExtractFiles:*.*"}));
  EXPECT_EQ(ReadNativeFile(Dir + "/ebook/ebook.exe"), "viewer");
  // The second copy: the disc's INI files (any case) into the ebook folder.
  EXPECT_TRUE(fs::exists(Dir + "/ebook/config.ini"));
  EXPECT_TRUE(fs::exists(Dir + "/ebook/other.INI"));
  EXPECT_FALSE(fs::exists(Dir + "/ebook/main.exe"));
  // CopyMask is state outside the form and holds the mask of the latest copy. After a full install
  // that is the INI copy, not the *.* of the first one.
  EXPECT_EQ(CopyMask, Tmp.PathOf("disc") + "\\*.ini");
  // Shortcuts named after the title, the last extension replaced.
  for (const char *Folder : {"desktop", "programs"}) {
    SCOPED_TRACE(Folder);
    // "Grammar 2.5" loses ".5" in the file name alone; the Name entry checked below keeps the
    // whole title.
    std::string Link = Tmp.NativeOf(std::string(Folder) + "/Grammar 2.desktop");
    std::string Text = ReadNativeFile(Link);
    EXPECT_NE(Text.find("Exec=\"" + Dir + "/main.exe\"\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("Path=" + Dir + "/\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("Comment=Grammar\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("Name=Grammar 2.5\n"), std::string::npos) << Text;
    struct stat S;
    ASSERT_EQ(stat(Link.c_str(), &S), 0);
    // st_mode also carries the file type, so the mask leaves just the permission bits.
    EXPECT_EQ(S.st_mode & 0777, 0755u);
  }
  ASSERT_EQ(Platform.ShellOpens.size(), 1u);
  EXPECT_EQ(Platform.ShellOpens[0].File, DirPath + "\\main.exe");
  EXPECT_EQ(Platform.ShellOpens[0].Parameters, "");
  EXPECT_EQ(Platform.ShellOpens[0].Directory, DirPath);
  EXPECT_EQ(Platform.ShellOpens[0].Show, swShowMaximized);
  EXPECT_EQ(View.TerminateCount(), 1);
}

TEST_F(InstallTest, ClearedCheckBoxesMakeNoShortcut) {
  View.SetChecked(C::chkDesktop, false);
  View.SetChecked(C::chkStartmenu, false);
  std::string Dir = Install(Tmp.NativeOf("inst"));
  EXPECT_TRUE(fs::is_empty(Tmp.NativeOf("desktop")));
  EXPECT_TRUE(fs::is_empty(Tmp.NativeOf("programs")));
  // The boxes affect the shortcuts alone: the second copy and the program start still take place.
  EXPECT_TRUE(fs::exists(Dir + "/ebook/config.ini"));
  EXPECT_EQ(Platform.ShellOpens.size(), 1u);
}

TEST_F(InstallTest, MissingUserFoldersSkipTheirShortcutsSilently) {
  // An empty string stands for a user folder that could not be found. It must not be joined with a
  // file name or reported as an error.
  Platform.DesktopFolderValue = "";
  Platform.ProgramsFolderValue = "";
  Install(Tmp.NativeOf("inst"));
  EXPECT_TRUE(View.Messages.empty());
  EXPECT_EQ(Platform.ShellOpens.size(), 1u);
}

TEST_F(InstallTest, FailedCopyShowsTheMessageAfterUnpacking) {
  Platform.FailCopyOfSuffix = "x.txt";
  std::string Dir = Install(Tmp.NativeOf("inst"));
  ASSERT_EQ(View.Messages.size(), 1u);
  EXPECT_EQ(View.Messages[0].Text, "설치하지 못했습니다. 다시 시도하세요.\r\nCode:" + Tmp.NativeOf("disc") + "/*.*");
  EXPECT_EQ(View.Messages[0].Caption, "Sdiapp");
  EXPECT_EQ(View.Messages[0].Kind, TMessageBoxKind::mbOk);
  EXPECT_TRUE(Form.InstallFailed());
  EXPECT_EQ(ReadNativeFile(Dir + "/ebook/ebook.exe"), "viewer"); // steps up to the unpacking ran
  EXPECT_FALSE(fs::exists(Dir + "/ebook/config.ini"));             // no second copy
  EXPECT_TRUE(fs::is_empty(Tmp.NativeOf("desktop")));
  EXPECT_TRUE(Platform.ShellOpens.empty());
  EXPECT_EQ(View.TerminateCount(), 0);
  EXPECT_TRUE(View.Showing(C::Panel1)); // the user may try again
  // ... and the second try succeeds.
  Platform.FailCopyOfSuffix.clear();
  // The first try left files behind, so the second meets existing ones and needs consent to
  // replace them; a refusal would fail the copy again. The message count stays at 1, which is the
  // first try's message.
  View.ReplaceAnswer = TReplaceAnswer::raYesToAll;
  Install(Dir);
  EXPECT_EQ(View.Messages.size(), 1u);
  EXPECT_EQ(Platform.ShellOpens.size(), 1u);
}

TEST_F(InstallTest, ExistingFilesAreReplacedOnlyWhenTheUserSaysSo) {
  std::string Dir = Tmp.NativeOf("inst");
  fs::create_directories(Dir);
  WriteNativeFile(Dir + "/main.exe", "old");
  View.ReplaceAnswer = TReplaceAnswer::raNo;
  Install(Dir);
  // Only main.exe existed before this install, so there is exactly one question. The second
  // install also finds the files that the first one copied, hence at least two questions there.
  EXPECT_EQ(View.ReplaceQuestions, (std::vector<std::string>{Dir + "/main.exe"}));
  EXPECT_EQ(ReadNativeFile(Dir + "/main.exe"), "old");
  ASSERT_EQ(View.Messages.size(), 1u); // a refused replacement fails the copy
  View.ReplaceAnswer = TReplaceAnswer::raYes;
  View.ReplaceQuestions.clear();
  Install(Dir);
  EXPECT_EQ(ReadNativeFile(Dir + "/main.exe"), "#!/bin/sh\n");
  EXPECT_GE(View.ReplaceQuestions.size(), 2u); // asked for every file that exists now
  EXPECT_EQ(View.Messages.size(), 1u);
  EXPECT_EQ(Platform.ShellOpens.size(), 1u);
}

TEST_F(InstallTest, RelativeFolderIsTakenUnderTheDisc) {
  std::string Saved = fs::current_path();
  // The working folder belongs to the whole process, so it is restored straight after the install,
  // before checks that could end the test early.
  ASSERT_EQ(chdir(Tmp.NativeOf("disc").c_str()), 0);
  Install("Title");
  ASSERT_EQ(chdir(Saved.c_str()), 0);
  EXPECT_TRUE(fs::exists(Tmp.NativeOf("disc/Title/ebook/ebook.exe")));
  EXPECT_TRUE(fs::exists(Tmp.NativeOf("disc/Title/extra/deep/x.txt")));
  // The target lies inside the tree being copied, so a copy that walked into its own output would
  // nest Title within Title.
  EXPECT_FALSE(fs::exists(Tmp.NativeOf("disc/Title/Title"))); // the copy never copies itself
  ASSERT_EQ(Platform.ShellOpens.size(), 1u) << (View.Messages.empty() ? "" : View.Messages[0].Text);
  EXPECT_EQ(Platform.ShellOpens[0].File, Tmp.PathOf("disc") + "\\Title\\main.exe");
  EXPECT_EQ(Platform.ShellOpens[0].Directory, Tmp.PathOf("disc") + "\\Title");
  EXPECT_EQ(Platform.ShellOpens[0].Parameters, "");
  EXPECT_EQ(Platform.ShellOpens[0].Show, swShow);
}

TEST_F(InstallTest, BadInstallPathsEndInTheErrorBoxBeforeAnyCopy) {
  // A path of blanks counts as empty. The last case has a single name of 260 characters, so the
  // full path exceeds 260 however short the temporary folder's path is.
  struct {
    std::string Path;
    const char *Text;
  } Cases[] = {
      {"", "The path is empty."},
      {"   ", "The path is empty."},
      {Tmp.NativeOf("a|b"), "Invalid characters in path."},
      {Tmp.NativeOf("a\tb"), "Invalid characters in path."},
      {Tmp.NativeOf(std::string(260, 'x')), "The specified path is too long."},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Path);
    View.Messages.clear();
    Log->Calls.clear();
    Install(Case.Path);
    ASSERT_EQ(View.Messages.size(), 1u);
    EXPECT_EQ(View.Messages[0].Text, Case.Text);
    EXPECT_EQ(View.Messages[0].Kind, TMessageBoxKind::mbError);
    EXPECT_TRUE(Log->Calls.empty());
  }
  // The three entries are disc, desktop and programs from SetUp. A fourth would mean that a
  // rejected path had still created a folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(Tmp.Native()), fs::directory_iterator()), 3);
}

TEST_F(InstallTest, UnwritableFolderIsReportedClearly) {
  // The system refuses the folder (a read-only place): the error names it.
  Platform.FailCreateDirOfSuffix = "\\inst";
  // The suffix matches the last folder and not its parent "ro", so the message has to name the
  // full path that was refused. Its reason text comes from the same code 13 that the fake returns.
  Install(Tmp.NativeOf("ro/inst"));
  ASSERT_EQ(View.Messages.size(), 1u);
  EXPECT_EQ(View.Messages[0].Text, "Cannot create the folder \"" + Tmp.NativeOf("ro/inst") + "\": " + SysErrorMessage(13) + ".");
  EXPECT_TRUE(Log->Calls.empty());
  EXPECT_FALSE(fs::exists(Tmp.NativeOf("ro/inst")));
}

TEST_F(InstallTest, AFileInTheWayOfTheFolderIsReported) {
  WriteNativeFile(Tmp.NativeOf("blocker"), "");
  Install(Tmp.NativeOf("blocker/inst"));
  // The check below uses rfind at position 0 as a starts-with test, which leaves the system's
  // reason at the end of the message open.
  ASSERT_EQ(View.Messages.size(), 1u);
  // The folder that could not be made is the one the file blocks.
  EXPECT_EQ(View.Messages[0].Text.rfind("Cannot create the folder \"" + Tmp.NativeOf("blocker") + "\"", 0), 0u)
      << View.Messages[0].Text;
  EXPECT_TRUE(Log->Calls.empty());
}

TEST_F(InstallTest, DiscFilesAreFoundWithoutRegardToCase) {
  // A plain ISO 9660 mount shows upper- or lower-case names.
  fs::rename(Tmp.NativeOf("disc/ebook/ebookRun.ovk"), Tmp.NativeOf("disc/ebook/EBOOKRUN.OVK"));
  // The archive is renamed before its folder, because its path above still uses the lower-case
  // folder name.
  fs::rename(Tmp.NativeOf("disc/ebook"), Tmp.NativeOf("disc/EBOOK"));
  fs::rename(Tmp.NativeOf("disc/config.ini"), Tmp.NativeOf("disc/CONFIG.INI"));
  // The run flow unpacks into a folder that the fake platform records but does not create, so the
  // fixture's step that writes a viewer there is switched off.
  Log->OnExtract = nullptr;
  Form.Button2Click();
  EXPECT_EQ(Log->Calls.front(), "FileName:" + Tmp.PathOf("disc") + "\\EBOOK\\EBOOKRUN.OVK");
  ASSERT_FALSE(Platform.ShellOpens.empty());
  // Each part of a path takes the case found on the disc: EBOOK was renamed, while Documents and
  // index.html kept theirs. Both arguments are quoted, so a blank in a path does not split them.
  EXPECT_EQ(Platform.ShellOpens.back().Parameters,
            "\"" + Tmp.PathOf("disc") + "\\EBOOK\\Documents\\index.html\" \"" + Tmp.PathOf("disc") + "\\CONFIG.INI\"");
  // A name found nowhere stays as asked, so the error names it.
  EXPECT_EQ(Form.DiscPath("ebook\\missing.txt"), Tmp.PathOf("disc") + "\\ebook\\missing.txt");
}

} // namespace
} // namespace ovk::test
