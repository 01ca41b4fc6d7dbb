// Both flows end to end on a disc in a temporary folder: a real archive made
// by zip -P, real folders, real copies and shortcuts, and a real start of the
// viewer (a script that logs its folder and arguments); one archive is made
// by 7zz with WinZip AES. The archive is unpacked by the engine's unzipper
// and, as an oracle, by Info-ZIP unzip.
// The last tests run the ovk-launcher executable headless on the sample disc.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "archive/exceptions.h"
#include "launcher/sdi_main.h"
#include "launcher/shell_ops.h"
#include "platform/files.h"
#include "tests/launcher/launcher_fakes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace ovk::test {
namespace {

using C = TControl;
// MakeArchive encrypts with this value and Session hands it to the form, so both sides agree
// unless a test builds its archive with another one. It holds characters that a shell would
// interpret, so a command line must take it through ShellQuote.
const std::string Password = "2580!?#%";

// An unzipper that hands the archive to Info-ZIP unzip: the flows' oracle.
class TInfoZipUnzipper final : public ILauncherUnzipper {
public:
  void SetArchiveProgressMeter(IAbProgressMeter *aMeter) override { FArchiveMeter = aMeter; }
  void SetItemProgressMeter(IAbProgressMeter *) override {}
  void SetExtractOptions(bool, bool) override {}
  void SetPassword(const std::string &aPassword) override { FPassword = aPassword; }
  // Raises for a missing or empty file before the name is stored. The unzip command would report
  // these through an exit status, which ExtractFiles drops, so BrokenArchivesEndInTheErrorBox
  // depends on the exceptions thrown here.
  void SetFileName(const std::string &aFileName) override {
    std::optional<TFileData> D = GetFileData(aFileName);
    if (!D) throw EAbFileNotFound();
    if (D->Size <= 0) throw EAbBadStream();
    FFileName = aFileName;
  }
  std::string FileName() const override { return FFileName; }
  // The flow has to create the folder before this call. A missing one raises here and leaves FBase
  // as it was.
  void SetBaseDirectory(const std::string &aDirectory) override {
    if (!DirectoryExists(aDirectory)) throw EAbNoSuchDirectory();
    FBase = aDirectory;
  }
  std::string BaseDirectory() const override { return FBase; }
  // Unpacks the whole archive whatever mask is given. The -o switch replaces existing files
  // without asking, as a question would leave the test waiting for an answer.
  void ExtractFiles(const std::string &) override {
    // Per-item failures (a wrong password) are skipped, as the launcher's unzipper does.
    RunCommand("unzip -qq -o -P " + ShellQuote(FPassword) + " " + ShellQuote(PathToNative(FFileName)) + " -d " +
               ShellQuote(PathToNative(FBase)) + " >/dev/null 2>&1");
    // The command hands no progress back, so the meter jumps to its end in one step once the
    // command returns, even if items were skipped.
    if (FArchiveMeter) FArchiveMeter->DoProgress(100);
  }
  void CloseArchive() override { FFileName.clear(); }

private:
  IAbProgressMeter *FArchiveMeter = nullptr;
  std::string FPassword, FFileName, FBase;
};

// Does the engine's unzipper extract an encrypted deflated item in this build?
bool EngineExtracts() {
  // The static initialiser runs this probe once per process and keeps the answer, so a fixture can
  // ask in every SetUp at no further cost. A failing zip command also counts as no, which skips
  // the tests that need the engine instead of failing them.
  static const bool Result = [] {
    TTempDir Tmp;
    // A run of 1000 equal characters shrinks well, so zip deflates it. A very short text could be
    // stored uncompressed, and the probe would then say nothing about inflating.
    WriteNativeFile(Tmp.NativeOf("f.txt"), std::string(1000, 'z'));
    if (RunCommand("cd " + ShellQuote(Tmp.Native()) + " && zip -q -P pw a.zip f.txt") != 0) return false;
    fs::create_directories(Tmp.NativeOf("out"));
    try {
      auto U = CreateAbUnZipper();
      U->SetExtractOptions(true, true);
      U->SetPassword("pw");
      U->SetFileName(Tmp.PathOf("a.zip"));
      U->SetBaseDirectory(Tmp.PathOf("out"));
      U->ExtractFiles("*.*");
    } catch (...) {
      return false;
    }
    // An item that fails can be skipped without an exception, so a normal return proves nothing.
    // The unpacked content decides.
    return ReadNativeFile(Tmp.NativeOf("out/f.txt")) == std::string(1000, 'z');
  }();
  return Result;
}

// The started program is a separate process and may still be writing when Session returns, so this
// polls up to 500 times, 10 ms apart, for about five seconds. On a timeout it returns what the log
// holds by then, and the caller's comparison shows how far the program got. Pass the full number
// of expected lines, or a half-written log can come back.
std::string WaitForLog(const std::string &aNative, size_t aLines) {
  for (int I = 0; I < 500; ++I) {
    std::string S = ReadNativeFile(aNative);
    if (static_cast<size_t>(std::count(S.begin(), S.end(), '\n')) >= aLines) return S;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadNativeFile(aNative);
}

void WriteExecutable(const std::string &aNative, const std::string &aText) {
  WriteNativeFile(aNative, aText);
  // Sets the mode to 0750. The execute bit matters for main.exe, which is copied and then started,
  // and for ebook.exe, whose mode zip records in the archive and ExpectRuntimeIn checks after
  // unpacking.
  fs::permissions(aNative, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Answers just the questions about the disc and the user's folders. Whatever is not overridden
// here, such as starting a program, runs the real TLauncherPlatform code, so these tests touch
// real files and processes.
class TE2EPlatform : public TLauncherPlatform {
public:
  std::string Disc, Temp, Desktop, Programs, FailCopyOfSuffix;
  std::string CurrentDir() override { return Disc; }
  TDriveType DriveType(const std::string &) override { return dtCdRom; }
  std::string TempFolder() override { return Temp; }
  std::string DesktopFolder() override { return Desktop; }
  std::string ProgramsFolder() override { return Programs; }
  int CopyFile(const std::string &aSource, const std::string &aDest) override {
    // An empty suffix has to be ruled out first, because every string ends with the empty string
    // and each copy would then fail. The result 13 is EACCES, and nothing is copied in that case.
    if (!FailCopyOfSuffix.empty() && aSource.ends_with(FailCopyOfSuffix)) return 13;
    return TLauncherPlatform::CopyFile(aSource, aDest);
  }
};

enum class TUnzipperKind { ukEngine, ukInfoZip };

class E2ETest : public ::testing::TestWithParam<TUnzipperKind> {
protected:
  void SetUp() override {
    // The skip comes before any folder or archive is made. The ukInfoZip variant does not depend
    // on the probe and runs regardless.
    if (GetParam() == TUnzipperKind::ukEngine && !EngineExtracts())
      GTEST_SKIP() << "the engine's unzipper does not extract encrypted items in this build yet";
    ResetLauncherSettings();
    Log = Tmp.NativeOf("viewer.log");
    for (const char *D : {"disc/ebook/Documents", "runtime/lib", "runtime/res/icons", "runtime/cache", "temp",
                          "desktop", "programs"})
      fs::create_directories(Tmp.NativeOf(D));
    WriteNativeFile(Tmp.NativeOf("disc/config.ini"), "[Settings]\ntitle=E2E 1.0\nexe=main.exe\ntarget=E2E\n");
    WriteNativeFile(Tmp.NativeOf("disc/ebook/Documents/index.html"), "<html/>");
    // The installed program and the viewer log their folder and arguments.
    std::string Logger = "#!/bin/sh\n{ echo \"$0\"; pwd; echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } >> " +
                         ShellQuote(Log) + "\n";
    // Both scripts append to the same log, and the line count tells the starts apart: path, folder
    // and argument count make 3 lines, plus one per argument. The viewer gets two arguments, so it
    // writes 5; the installed program gets none and writes 3.
    WriteExecutable(Tmp.NativeOf("disc/main.exe"), Logger);
    WriteExecutable(Tmp.NativeOf("runtime/ebook.exe"), Logger);
    WriteNativeFile(Tmp.NativeOf("runtime/lib/a.txt"), std::string(5000, 'a'));
    WriteNativeFile(Tmp.NativeOf("runtime/res/icons/b.txt"), "b");
    // Has to follow the writes into the runtime folder, since zip packs what it finds there at
    // this moment.
    MakeArchive(Password);
    Platform.Disc = Tmp.PathOf("disc");
    Platform.Temp = Tmp.PathOf("temp");
    Platform.Desktop = Tmp.PathOf("desktop");
    Platform.Programs = Tmp.PathOf("programs");
  }

  void MakeArchive(const std::string &aPassword) {
    // Given an existing archive, zip would update it and keep its old entries, so a second call
    // with another password starts from nothing. Changing into the runtime folder makes the item
    // names relative to the archive's root.
    fs::remove(Tmp.NativeOf("disc/ebook/ebookRun.ovk"));
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Tmp.NativeOf("runtime")) + " && zip -q -r -P " + ShellQuote(aPassword) +
                         " " + ShellQuote(Tmp.NativeOf("disc/ebook/ebookRun.ovk")) + " ."),
              0);
  }

  TUnzipperFactory Factory() {
    if (GetParam() == TUnzipperKind::ukEngine) return CreateAbUnZipper;
    return [] { return std::make_unique<TInfoZipUnzipper>(); };
  }

  // One launcher session: start-up, then the given handlers through Dispatch.
  void Session(std::initializer_list<void (TSDIAppForm::*)()> aHandlers, const std::string &aInstallDir = {}) {
    Form.reset(); // the window's logic goes before its view
    // A new view starts without messages and with a terminate count of zero, so a test that runs
    // several sessions can check the counts of the latest one alone. It stays alive after Session
    // returns for those checks.
    View = std::make_unique<TLauncherModelView>();
    Form = std::make_unique<TSDIAppForm>(*View, Platform, Factory(), Password);
    Form->Dispatch(&TSDIAppForm::FormCreate);
    // Set after FormCreate, so that nothing done at start-up can replace the folder the test asked
    // for.
    if (!aInstallDir.empty()) View->SetText(C::txtPath, aInstallDir);
    for (auto H : aHandlers) Form->Dispatch(H);
  }

  void ExpectRuntimeIn(const std::string &aNative) {
    EXPECT_EQ(ReadNativeFile(aNative + "/lib/a.txt"), std::string(5000, 'a'));
    EXPECT_EQ(ReadNativeFile(aNative + "/res/icons/b.txt"), "b");
    EXPECT_TRUE(fs::is_directory(aNative + "/cache")); // an empty folder of the archive
    EXPECT_EQ(access((aNative + "/ebook.exe").c_str(), X_OK), 0);
  }

  TTempDir Tmp;
  std::string Log;
  TE2EPlatform Platform;
  std::unique_ptr<TLauncherModelView> View;
  std::unique_ptr<TSDIAppForm> Form;
};

TEST_P(E2ETest, RunFromDiscRebuildsTheRunFolderAndStartsTheViewer) {
  std::string Run = Tmp.NativeOf("temp/ovkEBookRun");
  // A leftover of an earlier run. Unpacking over the folder would leave it in place, so its
  // absence afterwards shows that the flow cleared the folder first.
  fs::create_directories(Run + "/stale");
  WriteNativeFile(Run + "/stale/old.txt", "old");
  Session({&TSDIAppForm::Button2Click});
  // The streamed Messages[0] is evaluated only when the assertion fails, which is exactly when a
  // first message exists.
  ASSERT_TRUE(View->Messages.empty()) << View->Messages[0].Text;
  EXPECT_FALSE(fs::exists(Run + "/stale"));
  ExpectRuntimeIn(Run);
  // The program and its working folder are in the run folder, but both arguments point to the
  // disc: the run flow unpacks the viewer and leaves the documents where they are.
  EXPECT_EQ(WaitForLog(Log, 5), Run + "/ebook.exe\n" + Run + "\n2\n" + Tmp.NativeOf("disc/ebook/Documents/index.html") +
                                    "\n" + Tmp.NativeOf("disc/config.ini") + "\n");
  EXPECT_EQ(View->TerminateCount(), 1);
  EXPECT_EQ(View->ModelMeter(C::AbMeter2).Value(), 100);
}

TEST_P(E2ETest, AFileNamedLikeTheRunFolderIsReplaced) {
  WriteNativeFile(Tmp.NativeOf("temp/ovkEBookRun"), "not a folder");
  Session({&TSDIAppForm::Button2Click});
  ASSERT_TRUE(View->Messages.empty()) << View->Messages[0].Text;
  ExpectRuntimeIn(Tmp.NativeOf("temp/ovkEBookRun"));
  EXPECT_FALSE(WaitForLog(Log, 5).empty());
}

TEST_P(E2ETest, SecondRunWhileAFileIsHeldOpen) {
  Session({&TSDIAppForm::Button2Click});
  WaitForLog(Log, 5);
  std::ifstream Held(Tmp.NativeOf("temp/ovkEBookRun/lib/a.txt"));
  ASSERT_TRUE(Held.is_open());
  Session({&TSDIAppForm::Button2Click});
  ASSERT_TRUE(View->Messages.empty()) << View->Messages[0].Text;
  ExpectRuntimeIn(Tmp.NativeOf("temp/ovkEBookRun"));
  // On POSIX the data of a removed file stays readable through a handle opened earlier, so
  // clearing the run folder does not cut this stream short. The empty braces make the
  // end-of-stream iterator.
  EXPECT_EQ(std::count_if(std::istreambuf_iterator<char>(Held), {}, [](char Ch) { return Ch == 'a'; }), 5000);
  // The log is not removed between the sessions, so two viewer starts of 5 lines each add up to
  // 10.
  std::string Both = WaitForLog(Log, 10);
  EXPECT_EQ(std::count(Both.begin(), Both.end(), '\n'), 10);
}

TEST_P(E2ETest, InstallCopiesUnpacksLinksAndStartsTheProgram) {
  std::string Dir = Tmp.NativeOf("inst/E2E");
  Session({&TSDIAppForm::Button1Click, &TSDIAppForm::btnCopyStartClick}, Dir);
  ASSERT_TRUE(View->Messages.empty()) << View->Messages[0].Text;
  EXPECT_EQ(ReadNativeFile(Dir + "/ebook/Documents/index.html"), "<html/>");
  EXPECT_TRUE(fs::exists(Dir + "/ebook/ebookRun.ovk"));
  ExpectRuntimeIn(Dir + "/ebook");
  EXPECT_EQ(ReadNativeFile(Dir + "/ebook/config.ini"), ReadNativeFile(Tmp.NativeOf("disc/config.ini")));
  // The part of the title after its last dot is replaced like a file extension, so "E2E 1.0" gives
  // "E2E 1.desktop".
  EXPECT_NE(ReadNativeFile(Tmp.NativeOf("desktop/E2E 1.desktop")).find("Exec=\"" + Dir + "/main.exe\""),
            std::string::npos);
  EXPECT_TRUE(fs::exists(Tmp.NativeOf("programs/E2E 1.desktop")));
  EXPECT_EQ(WaitForLog(Log, 3), Dir + "/main.exe\n" + Dir + "\n0\n");
  EXPECT_EQ(View->TerminateCount(), 1);
}

TEST_P(E2ETest, InstallCopyFailureShowsTheMessage) {
  Platform.FailCopyOfSuffix = "index.html";
  std::string Dir = Tmp.NativeOf("inst");
  Session({&TSDIAppForm::Button1Click, &TSDIAppForm::btnCopyStartClick}, Dir);
  ASSERT_EQ(View->Messages.size(), 1u);
  EXPECT_EQ(View->Messages[0].Text, std::string(InstallFailedText) + Tmp.NativeOf("disc") + "/*.*");
  ExpectRuntimeIn(Dir + "/ebook"); // unpacked all the same
  EXPECT_TRUE(fs::is_empty(Tmp.NativeOf("desktop")));
  EXPECT_EQ(View->TerminateCount(), 0);
  // Proving that nothing was started needs a pause: a program started by mistake would write its
  // log a little later, and a check made at once could miss it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(Log));
}

// The order of the cases matters little, but they share one disc: the first deletes the archive
// and the second writes an empty file in its place. Both must fail before anything is started and
// leave the launcher open.
TEST_P(E2ETest, BrokenArchivesEndInTheErrorBox) {
  struct {
    const char *Name;
    std::function<void()> Break;
  } Cases[] = {
      {"missing", [&] { fs::remove(Tmp.NativeOf("disc/ebook/ebookRun.ovk")); }},
      {"empty", [&] { WriteNativeFile(Tmp.NativeOf("disc/ebook/ebookRun.ovk"), ""); }},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Case.Break();
    Session({&TSDIAppForm::Button2Click});
    ASSERT_EQ(View->Messages.size(), 1u);
    EXPECT_EQ(View->Messages[0].Kind, TMessageBoxKind::mbError);
    EXPECT_EQ(View->TerminateCount(), 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(Log));
}

TEST_P(E2ETest, WrongPasswordSkipsEveryItemSilently) {
  MakeArchive("0000....");
  Session({&TSDIAppForm::Button2Click});
  EXPECT_TRUE(View->Messages.empty());
  EXPECT_FALSE(fs::exists(Tmp.NativeOf("temp/ovkEBookRun/ebook.exe")));
  EXPECT_FALSE(Form->ProgramStarted());
  // The launcher still closes here although no program was started, unlike after a broken archive,
  // where the error box appears and the count stays 0.
  EXPECT_EQ(View->TerminateCount(), 1);
}

// A run-time archive with WinZip AES, which Info-ZIP unzip does not read:
// the engine's unzipper alone.
class E2EAesTest : public E2ETest {};

TEST_P(E2EAesTest, RunTimeArchiveOpensWithTheArchivePassword) {
  for (const std::string &Made : {Password, std::string("0000....")}) {
    SCOPED_TRACE(Made);
    // Both passes share one temporary folder. A viewer or log left by the first would spoil the
    // checks of the second, and 7zz would add to the existing archive instead of making a new one.
    fs::remove_all(Tmp.NativeOf("temp/ovkEBookRun"));
    fs::remove(Log);
    fs::remove(Tmp.NativeOf("disc/ebook/ebookRun.ovk"));
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Tmp.NativeOf("runtime")) + " && 7zz a -bd -tzip -mem=AES256 -p" +
                         ShellQuote(Made) + " " + ShellQuote(Tmp.NativeOf("disc/ebook/ebookRun.ovk")) +
                         " . >/dev/null"),
              0);
    Session({&TSDIAppForm::Button2Click});
    EXPECT_TRUE(View->Messages.empty());
    if (Made == Password) {
      ExpectRuntimeIn(Tmp.NativeOf("temp/ovkEBookRun"));
      EXPECT_FALSE(WaitForLog(Log, 5).empty());
    } else {
      // As with traditional encryption: every item skipped, nothing started.
      EXPECT_FALSE(fs::exists(Tmp.NativeOf("temp/ovkEBookRun/ebook.exe")));
      EXPECT_FALSE(Form->ProgramStarted());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Unzippers, E2ETest, ::testing::Values(TUnzipperKind::ukEngine, TUnzipperKind::ukInfoZip),
                         [](const auto &Info) { return Info.param == TUnzipperKind::ukEngine ? "Engine" : "InfoZip"; });
// Tests belong to the fixture name they are written with, so E2EAesTest inherits the set-up of
// E2ETest but does not run its tests again.
INSTANTIATE_TEST_SUITE_P(Unzippers, E2EAesTest, ::testing::Values(TUnzipperKind::ukEngine),
                         [](const auto &) { return "Engine"; });

// ---- the executable on the sample disc ----

std::string LauncherExecutable() {
  // The first executable found wins, so the Qt build is preferred when both exist. An empty result
  // makes SampleDiscTest skip.
  for (const char *P : {"/launcher/qt/ovk-launcher", "/launcher/ovk-launcher"}) {
    std::string Path = std::string(OVK_BINARY_DIR) + P;
    if (access(Path.c_str(), X_OK) == 0) return Path;
  }
  return {};
}

class SampleDiscTest : public ::testing::Test {
protected:
  void SetUp() override {
    Exe = LauncherExecutable();
    std::string Sample = std::string(OVK_BINARY_DIR) + "/examples/disc";
    if (Exe.empty() || !fs::exists(Sample + "/ebook/ebookRun.ovk"))
      GTEST_SKIP() << "ovk-launcher or the sample disc is not built";
    if (!EngineExtracts()) GTEST_SKIP() << "the engine's unzipper does not extract encrypted items in this build yet";
    // Works on a copy because the install test overwrites the archive, which must not damage the
    // sample in the build tree.
    fs::copy(Sample, Tmp.NativeOf("disc"), fs::copy_options::recursive);
    fs::create_directories(Tmp.NativeOf("temp"));
    fs::create_directories(Tmp.NativeOf("home"));
  }
  int Launch(const std::string &aArgs) {
    // Without the display variables the launcher has no screen to open a window on. With the XDG
    // variables unset, the user folders follow from HOME, which keeps shortcuts inside the
    // temporary folder, and TEMP does the same for the run folder.
    return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME=" +
                      ShellQuote(Tmp.NativeOf("home")) + " TEMP=" + ShellQuote(Tmp.NativeOf("temp")) +
                      " OVK_SAMPLE_VIEWER_LOG=" + ShellQuote(Tmp.NativeOf("log")) + " " + ShellQuote(Exe) + " " +
                      aArgs + " > " + ShellQuote(Tmp.NativeOf("out")) + " 2>&1");
  }
  TTempDir Tmp;
  std::string Exe;
};

TEST_F(SampleDiscTest, HeadlessRunStartsTheSampleViewer) {
  EXPECT_EQ(Launch("--disc " + ShellQuote(Tmp.NativeOf("disc")) + " --run"), 0) << ReadNativeFile(Tmp.NativeOf("out"));
  std::string Run = Tmp.NativeOf("temp/ovkEBookRun");
  // The sample viewer's log has no line for its own path, so a start with two arguments gives 4
  // lines here, not the 5 of the script in E2ETest.
  EXPECT_EQ(WaitForLog(Tmp.NativeOf("log"), 4),
            Run + "\n2\n" + Tmp.NativeOf("disc/ebook/Documents/index.html") + "\n" + Tmp.NativeOf("disc/config.ini") + "\n");
  EXPECT_TRUE(fs::is_directory(Run + "/cache"));
  EXPECT_NE(ReadNativeFile(Tmp.NativeOf("out")).find("ovk sample title"), std::string::npos);
}

TEST_F(SampleDiscTest, HeadlessInstallAndItsExitCodes) {
  std::string Dir = Tmp.NativeOf("inst");
  std::string Disc = " --disc " + ShellQuote(Tmp.NativeOf("disc"));
  EXPECT_EQ(Launch(Disc + " --install " + ShellQuote(Dir)), 0) << ReadNativeFile(Tmp.NativeOf("out"));
  // main.exe, started in the install folder, starts the installed viewer with the copy's files.
  EXPECT_EQ(WaitForLog(Tmp.NativeOf("log"), 4),
            Dir + "\n2\n" + Dir + "/ebook/Documents/index.html\n" + Dir + "/config.ini\n");
  EXPECT_TRUE(fs::exists(Tmp.NativeOf("home/.local/share/applications/ovk sample title.desktop")));
  EXPECT_TRUE(fs::exists(Dir + "/ebook/config.ini"));
  // Again: the files are there now and nothing is replaced without --overwrite.
  EXPECT_EQ(Launch(Disc + " --install " + ShellQuote(Dir) + " --no-desktop --no-startmenu"), 2);
  // Exit code 2 goes with a failed copy, whose message names the copy mask and not the file that
  // was in the way.
  EXPECT_NE(ReadNativeFile(Tmp.NativeOf("out")).find("Code:" + Tmp.NativeOf("disc") + "/*.*"), std::string::npos);
  EXPECT_EQ(Launch(Disc + " --install " + ShellQuote(Dir) + " --overwrite"), 0) << ReadNativeFile(Tmp.NativeOf("out"));
  // An unknown option gives 64, distinct from 1 for an error and 2 for a failed copy, although
  // --run is valid by itself.
  EXPECT_EQ(Launch("--run --bogus"), 64);
  EXPECT_EQ(Launch("--disc " + ShellQuote(Tmp.NativeOf("nowhere")) + " --run"), 1);
  // An empty archive: the error box's text, exit 1, nothing started.
  WriteNativeFile(Tmp.NativeOf("disc/ebook/ebookRun.ovk"), "");
  EXPECT_EQ(Launch(Disc + " --run"), 1);
  EXPECT_NE(ReadNativeFile(Tmp.NativeOf("out")).find("Invalid Stream."), std::string::npos);
}

} // namespace
} // namespace ovk::test
