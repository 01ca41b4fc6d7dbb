// TSDIAppForm with a model view, a fake platform and a fake unzipper:
// start-up states, the run-from-disc flow, the install panel and the error box.
#include <gtest/gtest.h>

#include "archive/exceptions.h"
#include "launcher/error_box.h"
#include "launcher/form_layout.h"
#include "launcher/sdi_main.h"
#include "tests/launcher/launcher_fakes.h"

namespace ovk::test {
namespace {

using C = TControl;

// Runs the launcher form against a recording view, a scripted platform and a fake unzipper, so its
// handlers can be checked without a real window, drive or archive. FormCreate comes before the
// clicks: it reads the drive and config.ini and fills global settings that later steps use.
// Button2Click then prepares the run folder, unpacks into it, opens the viewer and ends the
// program, while Button1Click opens the install panel. Dispatch wraps a handler, turns an
// exception into hoFailed with an error box, and answers hoBusy while another handler runs. The
// last tests cover the error box's text helpers.
class FormTest : public ::testing::Test {
protected:
  // Settings such as AppDir and RunDir are globals, so without the reset values from an earlier
  // test would leak into this one.
  void SetUp() override { ResetLauncherSettings(); }
  // Built on first use, so that a test can set up Platform and Log beforehand; later calls return
  // the same form.
  TSDIAppForm &Form() {
    if (!FForm) FForm = std::make_unique<TSDIAppForm>(View, Platform, FakeUnzipperFactory(Log), "1234!@#$");
    return *FForm;
  }
  TLauncherModelView View;
  TFakePlatform Platform;
  std::shared_ptr<TFakeUnzipper::TLog> Log = std::make_shared<TFakeUnzipper::TLog>();
  // Declared last and so destroyed first, while the view and platform it works on still exist.
  std::unique_ptr<TSDIAppForm> FForm;
};

struct TDriveCase {
  const char *Name;
  TDriveType Kind;
  int64_t Size;
  const char *Label1;
  const char *Button2;
  bool Button1Visible;
  TBounds Button2Bounds;
};

// For dtCdRom the size picks the wording: up to and including 950000000 bytes the texts say CD,
// above it DVD, and an unreadable size of -1 falls on the CD side. Optical and removable drives
// offer two buttons side by side, from 8 to 265 and from 267 to 524. For the other kinds Button1
// is hidden and Button2 takes the whole width, 8 + 516 = 524.
const TDriveCase DriveCases[] = {
    {"cd exactly at the threshold", dtCdRom, 950000000,
     "본 CD는 컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다.", "CD에서 바로 실행", true, {267, 132, 257, 40}},
    {"dvd one byte above", dtCdRom, 950000001,
     "본 DVD는 컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다.", "DVD에서 바로 실행", true, {267, 132, 257, 40}},
    {"cd whose size cannot be read", dtCdRom, -1,
     "본 CD는 컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다.", "CD에서 바로 실행", true, {267, 132, 257, 40}},
    {"removable, large", dtRemovable, 64000000000,
     "컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다.", "바로 실행", true, {267, 132, 257, 40}},
    {"fixed", dtFixed, 500000000000,
     "컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다.", "실     행", false, {8, 132, 516, 40}},
    {"network share", dtRemote, 1, "컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다.", "실     행", false,
     {8, 132, 516, 40}},
    {"no volume found", dtNoRootDir, -1, "컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다.", "실     행",
     false, {8, 132, 516, 40}},
};

TEST_F(FormTest, FormCreateWordsTheWindowForTheDrive) {
  for (const TDriveCase &Case : DriveCases) {
    SCOPED_TRACE(Case.Name);
    TLauncherModelView CaseView;
    TFakePlatform CasePlatform;
    CasePlatform.DriveTypeValue = Case.Kind;
    CasePlatform.VolumeSizeValue = Case.Size;
    TSDIAppForm CaseForm(CaseView, CasePlatform, FakeUnzipperFactory(Log), "1234!@#$");
    CaseForm.FormCreate();
    EXPECT_EQ(CaseView.Text(C::Label1), Case.Label1);
    EXPECT_EQ(CaseView.Text(C::Button2), Case.Button2);
    EXPECT_EQ(CaseView.Visible(C::Button1), Case.Button1Visible);
    EXPECT_EQ(CaseView.Bounds(C::Button2), Case.Button2Bounds);
    EXPECT_EQ(CaseView.Bounds(C::Button1), (TBounds{8, 132, 257, 40}));
    EXPECT_FALSE(CaseView.Visible(C::Panel1));
    EXPECT_FALSE(CaseView.Visible(C::Panel2));
    // The size is asked first, on the volume root of AppDir.
    EXPECT_EQ(CasePlatform.Queries,
              (std::vector<std::string>{"root:\\media\\cdrom", "size:\\media\\cdrom", "type:\\media\\cdrom"}));
  }
}

// A missing key takes its default, but a key that is present and empty is kept, so an empty target
// leaves the path ending at the ebook folder. AppTarget stays as read, while the install path
// makes one folder name of it: each separator becomes an underscore, and a target of two dots
// becomes two underscores, which keeps these targets below the ebook folder.
TEST_F(FormTest, FormCreateReadsConfigWithDefaults) {
  struct TCase {
    const char *Name;
    std::map<std::string, std::string> Ini;
    const char *Title, *Exe, *Target, *TxtPath;
  } Cases[] = {
      {"no file or keys", {}, "학습지도서", "main.exe", "학습지도서", "/home/reader/ebook/학습지도서"},
      {"only title", {{"title", "Grammar 2.5"}}, "Grammar 2.5", "main.exe", "학습지도서",
       "/home/reader/ebook/학습지도서"},
      {"empty target kept", {{"target", ""}}, "학습지도서", "main.exe", "", "/home/reader/ebook/"},
      {"all three", {{"title", "T"}, {"exe", "bin\\run.exe"}, {"target", "Tgt"}}, "T", "bin\\run.exe", "Tgt",
       "/home/reader/ebook/Tgt"},
      {"target with separators stays one folder", {{"target", "../../etc/x\\y"}}, "학습지도서", "main.exe",
       "../../etc/x\\y", "/home/reader/ebook/.._.._etc_x_y"},
      {"target of dots", {{"target", ".."}}, "학습지도서", "main.exe", "..", "/home/reader/ebook/__"},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The globals still hold the previous case's values, which could hide a default that
    // FormCreate failed to set.
    ResetLauncherSettings();
    TLauncherModelView CaseView;
    TFakePlatform CasePlatform;
    CasePlatform.Ini = Case.Ini;
    TSDIAppForm CaseForm(CaseView, CasePlatform, FakeUnzipperFactory(Log), "1234!@#$");
    CaseForm.FormCreate();
    EXPECT_EQ(AppDir, "\\media\\cdrom");
    EXPECT_EQ(AppTitle, Case.Title);
    EXPECT_EQ(AppExe, Case.Exe);
    EXPECT_EQ(AppTarget, Case.Target);
    EXPECT_EQ(CaseView.Text(C::Form), Case.Title);
    EXPECT_EQ(CaseView.Text(C::txtPath), Case.TxtPath);
    EXPECT_EQ(CasePlatform.IniFilesRead.front(), "\\media\\cdrom\\config.ini");
  }
}

TEST_F(FormTest, DesignTextsNeverShowAfterStartUp) {
  Form().FormCreate();
  EXPECT_NE(View.Text(C::Form), DesignOf(C::Form).Text);
  EXPECT_NE(View.Text(C::txtPath), DesignOf(C::txtPath).Text);
  EXPECT_NE(View.Text(C::Label1), DesignOf(C::Label1).Text);
}

// The file name is joined with its own backslash and nothing is collapsed, so a current folder
// that is itself one backslash gives a path starting with two.
TEST_F(FormTest, AtARootTheConfigPathHoldsTwoBackslashes) {
  Platform.CurrentDirValue = "\\";
  Form().FormCreate();
  EXPECT_EQ(Platform.IniFilesRead.front(), "\\\\config.ini");
}

TEST_F(FormTest, Button1ShowsTheInstallPanelOverTheChoice) {
  Form().FormCreate();
  Form().Button1Click();
  // The panel runs from 8 to 524 across and from 8 to 183 down, so it covers both buttons, which
  // end at 132 + 40 = 172.
  EXPECT_EQ(View.Bounds(C::Panel1), (TBounds{8, 8, 516, 175}));
  EXPECT_TRUE(View.Showing(C::Panel1));
  EXPECT_TRUE(View.Showing(C::txtPath));
  EXPECT_TRUE(View.Checked(C::chkDesktop));
  EXPECT_TRUE(View.Checked(C::chkStartmenu));
  EXPECT_FALSE(View.Showing(C::ProgressBar1));
  EXPECT_FALSE(View.Visible(C::Panel2));
}

// Only the constructor runs here, so the meters, options and password have to be set on the
// unzipper before FormCreate. AbMeter2 follows the whole archive and AbMeter1 the current item.
TEST_F(FormTest, TheWindowsUnzipperHasTheLauncherSettings) {
  Form();
  EXPECT_EQ(Log->ArchiveMeter, &View.Meter(C::AbMeter2));
  EXPECT_EQ(Log->ItemMeter, &View.Meter(C::AbMeter1));
  EXPECT_TRUE(Log->CreateDirs);
  EXPECT_TRUE(Log->RestorePath);
  EXPECT_EQ(Log->Password, "1234!@#$");
}

// Checks the shape of the setting, four digits and then four punctuation characters, and not its
// value. The size is asserted first because the loops index up to 7.
TEST_F(FormTest, ArchivePasswordSettingHasItsForm) {
  std::string P = ArchivePassword();
  ASSERT_EQ(P.size(), 8u);
  for (int I = 0; I < 4; ++I) EXPECT_TRUE(isdigit(static_cast<unsigned char>(P[I]))) << I;
  for (int I = 4; I < 8; ++I) EXPECT_TRUE(ispunct(static_cast<unsigned char>(P[I]))) << I;
}

TEST_F(FormTest, Button2UnpacksIntoTheRunFolderAndStartsTheViewer) {
  Form().FormCreate();
  // The hook runs inside ExtractFiles, so it sees the window in mid-flow. It also moves the
  // archive meter, which the checks on History and ProcessMessagesCount below depend on.
  Log->OnExtract = [&](TFakeUnzipper::TLog &L) {
    // The preparing panel is up while the archive is extracted.
    EXPECT_TRUE(View.Showing(C::Panel2));
    EXPECT_TRUE(View.Showing(C::AbMeter1));
    L.ArchiveMeter->DoProgress(50);
    L.ArchiveMeter->DoProgress(100);
  };
  Form().Button2Click();
  EXPECT_EQ(View.Bounds(C::Panel2), (TBounds{8, 8, 516, 175}));
  EXPECT_EQ(RunDir, "\\tmp\\ovk-1000\\ovkEBookRun");
  // The clear has to come before the create, so that a run does not start with files left by an
  // earlier one.
  EXPECT_EQ(Platform.RunFolderCalls, (std::vector<std::string>{"clear:\\tmp\\ovk-1000\\ovkEBookRun",
                                                                "create:\\tmp\\ovk-1000\\ovkEBookRun"}));
  EXPECT_EQ(Log->Calls, (std::vector<std::string>{"FileName:\\media\\cdrom\\ebook\\ebookRun.ovk",
                                                   "BaseDirectory:\\tmp\\ovk-1000\\ovkEBookRun", "ExtractFiles:*.*"}));
  ASSERT_EQ(Platform.ShellOpens.size(), 1u);
  const TShellOpenCall &Open = Platform.ShellOpens[0];
  EXPECT_EQ(Open.File, "\\tmp\\ovk-1000\\ovkEBookRun\\ebook.exe");
  // Both paths still point to the disc; only the viewer itself runs from the run folder. The
  // quotes keep a path with blanks together as one argument.
  EXPECT_EQ(Open.Parameters, "\"\\media\\cdrom\\ebook\\Documents\\index.html\" \"\\media\\cdrom\\config.ini\"");
  EXPECT_EQ(Open.Directory, "\\tmp\\ovk-1000\\ovkEBookRun");
  EXPECT_EQ(Open.Show, swShowMaximized);
  EXPECT_EQ(View.TerminateCount(), 1);
  EXPECT_EQ(View.ModelMeter(C::AbMeter2).History(), (std::vector<uint8_t>{50, 100}));
  EXPECT_GE(View.ProcessMessagesCount, 2); // each meter change lets events through
}

TEST_F(FormTest, Button2AtADriveRootPassesDoubledBackslashes) {
  Platform.CurrentDirValue = "\\";
  Form().FormCreate();
  Form().Button2Click();
  ASSERT_EQ(Platform.ShellOpens.size(), 1u);
  EXPECT_EQ(Platform.ShellOpens[0].Parameters, "\"\\\\ebook\\Documents\\index.html\" \"\\\\config.ini\"");
  EXPECT_EQ(Log->Calls.front(), "FileName:\\\\ebook\\ebookRun.ovk");
}

// The two counts show where the flow stopped. Without a temporary folder nothing is touched; a
// refused run folder shows up after both the clear and the create call; a bad archive stops at the
// first unzipper call, FileName; and an extraction error comes after all three. In none of the
// cases may the flow reach the viewer or end the program.
TEST_F(FormTest, Button2FailuresShowTheErrorBoxAndStartNothing) {
  struct TCase {
    const char *Name;
    std::function<void(TFakePlatform &, TFakeUnzipper::TLog &)> Arrange;
    const char *Text;
    size_t RunFolderCalls;
    size_t UnzipperCalls;
  } Cases[] = {
      {"no per-user temporary folder", [](TFakePlatform &P, TFakeUnzipper::TLog &) { P.TempFolderValue = ""; },
       "Directory does not exist.", 0, 0},
      {"run folder not safe", [](TFakePlatform &P, TFakeUnzipper::TLog &) { P.CreateRunFolderResult = false; },
       "Directory does not exist.", 2, 0},
      {"archive missing",
       [](TFakePlatform &, TFakeUnzipper::TLog &L) { L.OnSetFileName = [](const std::string &) { throw EAbFileNotFound(); }; },
       "File not found.", 2, 1},
      {"archive empty",
       [](TFakePlatform &, TFakeUnzipper::TLog &L) { L.OnSetFileName = [](const std::string &) { throw EAbBadStream(); }; },
       "Invalid Stream.", 2, 1},
      {"not an archive",
       [](TFakePlatform &, TFakeUnzipper::TLog &L) {
         L.OnSetFileName = [](const std::string &) { throw EAbUnhandledType(); };
       },
       "Unhandled Archive Type.", 2, 1},
      {"folder creation fails while extracting",
       [](TFakePlatform &, TFakeUnzipper::TLog &L) {
         L.OnExtract = [](TFakeUnzipper::TLog &) { throw EInOutError(13, "Permission denied"); };
       },
       "Permission denied.", 2, 3},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TLauncherModelView CaseView;
    TFakePlatform CasePlatform;
    auto CaseLog = std::make_shared<TFakeUnzipper::TLog>();
    Case.Arrange(CasePlatform, *CaseLog);
    TSDIAppForm CaseForm(CaseView, CasePlatform, FakeUnzipperFactory(CaseLog), "1234!@#$");
    ASSERT_EQ(CaseForm.Dispatch(&TSDIAppForm::FormCreate), THandlerOutcome::hoDone);
    EXPECT_EQ(CaseForm.Dispatch(&TSDIAppForm::Button2Click), THandlerOutcome::hoFailed);
    ASSERT_EQ(CaseView.Messages.size(), 1u);
    EXPECT_EQ(CaseView.Messages[0].Text, Case.Text);
    EXPECT_EQ(CaseView.Messages[0].Caption, "Sdiapp");
    EXPECT_EQ(CaseView.Messages[0].Kind, TMessageBoxKind::mbError);
    EXPECT_EQ(CasePlatform.RunFolderCalls.size(), Case.RunFolderCalls);
    EXPECT_EQ(CaseLog->Calls.size(), Case.UnzipperCalls);
    EXPECT_TRUE(CasePlatform.ShellOpens.empty());
    EXPECT_EQ(CaseView.TerminateCount(), 0);
    EXPECT_TRUE(CaseView.Showing(C::Panel2)); // the window stays as the flow left it
    // The busy mark must be cleared on failure too, or the window would refuse later clicks.
    EXPECT_FALSE(CaseForm.Busy());
  }
}

// A failed start does not fail the flow: it still ends as hoDone, shows no message and terminates.
// ProgramStarted tells the difference, and the headless mode has a separate exit code for it.
TEST_F(FormTest, AViewerThatCannotStartIsNotReported) {
  Platform.ShellOpenResult = false;
  Form().FormCreate();
  EXPECT_EQ(Form().Dispatch(&TSDIAppForm::Button2Click), THandlerOutcome::hoDone);
  EXPECT_TRUE(View.Messages.empty());
  EXPECT_EQ(View.TerminateCount(), 1);
  EXPECT_FALSE(Form().ProgramStarted());
}

// A meter change lets pending events through, and here they try to start three handlers from
// inside the running one. One DoProgress call gives one round of events, hence exactly three
// hoBusy answers.
TEST_F(FormTest, ClicksDuringAFlowDoNothing) {
  Form().FormCreate();
  std::vector<THandlerOutcome> Reentries;
  View.OnProcessMessages = [&] {
    Reentries.push_back(Form().Dispatch(&TSDIAppForm::Button2Click));
    Reentries.push_back(Form().Dispatch(&TSDIAppForm::Button1Click));
    Reentries.push_back(Form().Dispatch(&TSDIAppForm::btnCopyStartClick));
  };
  Log->OnExtract = [](TFakeUnzipper::TLog &L) { L.ArchiveMeter->DoProgress(100); };
  EXPECT_EQ(Form().Dispatch(&TSDIAppForm::Button2Click), THandlerOutcome::hoDone);
  EXPECT_EQ(Reentries, (std::vector<THandlerOutcome>(3, THandlerOutcome::hoBusy)));
  EXPECT_FALSE(View.Visible(C::Panel1));
  EXPECT_EQ(Log->Calls.size(), 3u);
  EXPECT_EQ(Platform.ShellOpens.size(), 1u);
  EXPECT_FALSE(Form().Busy());
  // The hook captures the local Reentries by reference while View outlives the test body, so it is
  // removed before the end.
  View.OnProcessMessages = nullptr;
  EXPECT_EQ(Form().Dispatch(&TSDIAppForm::Button1Click), THandlerOutcome::hoDone);
}

TEST_F(FormTest, FolderPickerSetsThePathOrLeavesIt) {
  Form().FormCreate();
  std::string Before = View.Text(C::txtPath);
  Form().btnPathClick();
  EXPECT_EQ(View.Text(C::txtPath), Before); // cancelled
  View.FolderAnswer = "/srv/books";
  Form().btnPathClick();
  EXPECT_EQ(View.Text(C::txtPath), "/srv/books"); // no title folder appended
  EXPECT_EQ(View.BrowsePrompts, (std::vector<std::string>{"설치폴더 선택", "설치폴더 선택"}));
}

// The cases fit one rule: a period is added when the last character's code is above that of '.',
// which is 46. So '/' (47) and ':' (58) gain one, while '!' (33), ')' (41), '-' (45) and a tab (9)
// do not. Hangul lies above as well, and empty text stays empty.
TEST(ErrorBox, FinalPeriodRule) {
  struct {
    const char *In, *Out;
  } Cases[] = {
      {"File not found", "File not found."}, {"Done.", "Done."},  {"Stop!", "Stop!"},  {"(x)", "(x)"},
      {"a-", "a-"},                          {"a/", "a/."},       {"Code:", "Code:."}, {"", ""},
      {"설치하지 못했습니다", "설치하지 못했습니다."},          {"tab\t", "tab\t"},   {"z", "z."},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.In);
    EXPECT_EQ(WithFinalPeriod(Case.In), Case.Out);
  }
}

// The text comes from the deepest cause, whether it was attached with CreateInner or with
// std::throw_with_nested. A thrown value that is no exception object, such as the integer 42, gets
// a fixed text.
TEST(ErrorBox, ShowsTheInnermostMessage) {
  std::exception_ptr Inner = std::make_exception_ptr(EAbZipBadCRC());
  std::exception_ptr Outer = std::make_exception_ptr(EAbBadStream::CreateInner(Inner));
  EXPECT_EQ(ErrorBoxText(Outer), WithFinalPeriod(EAbZipBadCRC().Message()));
  std::exception_ptr Nested;
  try {
    try {
      throw EAbFileNotFound();
    } catch (...) {
      std::throw_with_nested(EAbException("outer"));
    }
  } catch (...) {
    Nested = std::current_exception();
  }
  EXPECT_EQ(ErrorBoxText(Nested), "File not found.");
  EXPECT_EQ(ErrorBoxText(std::make_exception_ptr(42)), "Unknown exception.");
}

// The folder is dropped, the name is cut at its first dot, the first character is kept as it is
// and the rest become lower case. SDIAPP.EXE thus gives Sdiapp, the caption expected in the
// failure test above, and ovk-launcher keeps its small o.
TEST(ErrorBox, ProgramTitleFromTheExecutableName) {
  struct {
    const char *In, *Out;
  } Cases[] = {{"SDIAPP.EXE", "Sdiapp"}, {"ovk-launcher", "ovk-launcher"}, {"My.App.exe", "My"},
               {"/usr/bin/OVK-Launcher", "Ovk-launcher"}, {"Setup", "Setup"}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.In);
    EXPECT_EQ(ProgramTitle(Case.In), Case.Out);
  }
}

} // namespace
} // namespace ovk::test
