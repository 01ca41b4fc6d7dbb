// The headless mode in-process: options, console output and exit codes over
// the same flows (fake platform and unzipper).
#include <sstream>

#include <gtest/gtest.h>

#include "launcher/headless_stream.h"
#include "tests/launcher/launcher_fakes.h"
#include "tests/support/temp_dir.h"

namespace ovk::test {
namespace {

// Runs the launcher without a window: RunLauncher passes an argument list to RunHeadless with the
// fake platform and unzipper and returns the exit code with the text of both outputs. The window's
// flows run underneath, so the tests check how their texts, meter changes and failures become
// console lines and exit codes. The install test also works on real files, in a temporary folder.
struct THeadlessRun {
  int Code;
  std::string Out, Err;
};

// Only the normal output gets the terminal flag, which switches progress between separate lines
// and one line that is rewritten.
THeadlessRun RunLauncher(const std::vector<std::string> &aArgs, TFakePlatform &aPlatform,
                 const std::shared_ptr<TFakeUnzipper::TLog> &aLog, bool aTerminal = false) {
  std::ostringstream Out, Err;
  TStreamHeadlessOutput OutText(Out, aTerminal), ErrText(Err);
  int Code = RunHeadless(aArgs, OutText, ErrText, aPlatform, FakeUnzipperFactory(aLog), "1234!@#$");
  return {Code, Out.str(), Err.str()};
}

// An incomplete, contradictory or unknown command line stops with the usage text on the error
// output, whereas --help prints to the normal output and succeeds.
TEST(Headless, UsageErrors) {
  TFakePlatform Platform;
  auto Log = std::make_shared<TFakeUnzipper::TLog>();
  for (const std::vector<std::string> &Args : std::vector<std::vector<std::string>>{
           {}, {"--install"}, {"--run", "--install", "x"}, {"--run", "--bogus"}, {"--disc"}}) {
    SCOPED_TRACE(::testing::PrintToString(Args));
    THeadlessRun R = RunLauncher(Args, Platform, Log);
    EXPECT_EQ(R.Code, HeadlessUsage);
    EXPECT_NE(R.Err.find("usage:"), std::string::npos);
  }
  THeadlessRun Help = RunLauncher({"--help"}, Platform, Log);
  EXPECT_EQ(Help.Code, HeadlessOk);
  EXPECT_NE(Help.Out.find("--install DIR"), std::string::npos);
  EXPECT_TRUE(Log->Calls.empty());
  EXPECT_TRUE(IsHeadlessCommandLine({"--run"}));
  // An empty command line does not select this mode, although RunHeadless answers an empty list
  // with a usage error.
  EXPECT_FALSE(IsHeadlessCommandLine({}));
}

TEST(Headless, RunPrintsTheWindowsTextsAndProgress) {
  TFakePlatform Platform;
  Platform.Ini = {{"title", "Sample"}};
  auto Log = std::make_shared<TFakeUnzipper::TLog>();
  Log->OnExtract = [](TFakeUnzipper::TLog &L) {
    L.ArchiveMeter->DoProgress(50);
    L.ArchiveMeter->DoProgress(100);
  };
  THeadlessRun R = RunLauncher({"--run"}, Platform, Log);
  EXPECT_EQ(R.Code, HeadlessOk) << R.Err;
  // The title, drive text and panel text come from the form; the viewer's path is printed with
  // forward slashes, although the platform is given backslashes.
  EXPECT_EQ(R.Out, "Sample\n본 CD는 컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다.\n실행 준비 중입니다.\n"
                   "extracting: 50%\nextracting: 100%\nstarted: /tmp/ovk-1000/ovkEBookRun/ebook.exe\n");
  ASSERT_EQ(Platform.ShellOpens.size(), 1u);
}

TEST(Headless, OnATerminalTheMeterUpdatesOneLine) {
  TFakePlatform Platform;
  auto Log = std::make_shared<TFakeUnzipper::TLog>();
  Log->OnExtract = [](TFakeUnzipper::TLog &L) {
    L.ArchiveMeter->DoProgress(50);
    L.ArchiveMeter->DoProgress(100);
  };
  THeadlessRun R = RunLauncher({"--run"}, Platform, Log, true);
  EXPECT_EQ(R.Code, HeadlessOk) << R.Err;
  // Each step begins with a carriage return and has no line feed, so it overwrites the one before;
  // the line feed comes only ahead of the next message.
  EXPECT_NE(R.Out.find("\r실행 준비 중입니다. 50%\r실행 준비 중입니다. 100%\nstarted: "), std::string::npos)
      << R.Out;
  EXPECT_EQ(R.Out.find("extracting:"), std::string::npos);
}

TEST(Headless, ExitCodesFollowTheFlow) {
  {
    TFakePlatform Platform;
    Platform.TempFolderValue = "";
    auto Log = std::make_shared<TFakeUnzipper::TLog>();
    THeadlessRun R = RunLauncher({"--run"}, Platform, Log);
    EXPECT_EQ(R.Code, HeadlessError);
    EXPECT_EQ(R.Err, "Sdiapp: Directory does not exist.\n");
  }
  {
    TFakePlatform Platform;
    Platform.ShellOpenResult = false;
    auto Log = std::make_shared<TFakeUnzipper::TLog>();
    THeadlessRun R = RunLauncher({"--run"}, Platform, Log);
    // The flow itself ends normally here, so the code has to come from whether the viewer started.
    EXPECT_EQ(R.Code, HeadlessNotStarted);
    EXPECT_NE(R.Err.find("could not be started: /tmp/ovk-1000/ovkEBookRun/ebook.exe"), std::string::npos);
  }
}

TEST(Headless, InstallOptionsReachTheInstallPanel) {
  TTempDir Tmp;
  WriteNativeFile(Tmp.NativeOf("main.exe"), "x");
  WriteNativeFile(Tmp.NativeOf("config.ini"), "[Settings]\n");
  TFakePlatform Platform;
  Platform.CurrentDirValue = Tmp.Path();
  // The later runs leave out --no-desktop, so the desktop folder has to lie inside the temporary
  // one.
  Platform.DesktopFolderValue = Tmp.PathOf("desk");
  auto Log = std::make_shared<TFakeUnzipper::TLog>();
  std::string Dir = Tmp.NativeOf("inst");
  THeadlessRun R = RunLauncher({"--install", Dir, "--no-desktop", "--no-startmenu"}, Platform, Log);
  EXPECT_EQ(R.Code, HeadlessOk) << R.Err;
  EXPECT_EQ(ReadNativeFile(Dir + "/main.exe"), "x");
  // The archive goes into an ebook folder below the chosen one, and the unzipper gets that path in
  // backslash form with a closing backslash.
  EXPECT_EQ(Log->Calls[1], "BaseDirectory:" + Tmp.PathOf("inst") + "\\ebook\\");
  // Without --overwrite an existing file fails the install (exit 2) after the
  // message; with it the files are replaced.
  R = RunLauncher({"--install", Dir}, Platform, Log);
  EXPECT_EQ(R.Code, HeadlessInstallFailed);
  EXPECT_NE(R.Err.find("not replaced (use --overwrite): " + Dir + "/main.exe"), std::string::npos);
  EXPECT_NE(R.Err.find("설치하지 못했습니다. 다시 시도하세요.\nCode:" + Tmp.Native() + "/*.*"), std::string::npos);
  R = RunLauncher({"--install", Dir, "--overwrite"}, Platform, Log);
  EXPECT_EQ(R.Code, HeadlessOk) << R.Err;
}

} // namespace
} // namespace ovk::test
