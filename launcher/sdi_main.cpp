/*
 * Drives the launcher window, which either unpacks an archive into a temporary folder and runs it
 * from there, or copies the disc folder to a chosen place and runs the installed program.
 * FormCreate has to run first: it fills the program-wide AppDir, AppTitle, AppExe and AppTarget
 * that the later handlers read. Both flows use one unzipper, set up once in the constructor and
 * given its archive and base directory anew by each flow. Handlers let exceptions out, and
 * Dispatch turns them into a message box.
 */
#include "launcher/sdi_main.h"

#include <vector>

#include "archive/exceptions.h"
#include "launcher/error_box.h"
#include "launcher/form_layout.h"
#include "launcher/settings.h"
#include "launcher/shell_ops.h"
#include "platform/files.h"

namespace ovk {

const char *const InstallFailedText = "설치하지 못했습니다. 다시 시도하세요.\r\nCode:";
const char *const BrowseFolderPrompt = "설치폴더 선택";

namespace {

using C = TControl;

// Texts of the four window states.
const char *const DvdLabel = "본 DVD는 컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다.";
const char *const CdLabel = "본 CD는 컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다.";
const char *const PlainLabel = "컴퓨터 사양에 따라서 로딩 속도에 차이가 있을 수 있습니다.";
const char *const DvdButton = "DVD에서 바로 실행";
const char *const CdButton = "CD에서 바로 실행";
const char *const RemovableButton = "바로 실행";
const char *const FixedButton = "실     행";

std::string WithTrailingBackslash(const std::string &aPath) {
  return (!aPath.empty() && aPath.back() == '\\') ? aPath : aPath + "\\";
}

// Compares byte by byte and folds only a to z, so the bytes of a multi-byte character have to be
// identical. The length test first keeps B[I] in range.
bool SameNameNoCase(const std::string &A, const std::string &B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I) {
    char X = A[I], Y = B[I];
    if (X >= 'a' && X <= 'z') X = static_cast<char>(X - 'a' + 'A');
    if (Y >= 'a' && Y <= 'z') Y = static_cast<char>(Y - 'a' + 'A');
    if (X != Y) return false;
  }
  return true;
}

} // namespace

// The root is joined without a separator, so it has to bring its own. A target "a\b" becomes "a_b"
// and ".." becomes "__"; an empty target yields the root itself.
std::string DefaultInstallFolder(const std::string &aInstallRoot, const std::string &aTarget) {
  std::string Name = aTarget;
  for (char &Ch : Name)
    if (Ch == '\\' || Ch == '/' || static_cast<unsigned char>(Ch) < 0x20) Ch = '_';
  if (Name == "." || Name == "..") Name = std::string(Name.size(), '_');
  return aInstallRoot + Name;
}

TSDIAppForm::TSDIAppForm(ILauncherView &aView, TLauncherPlatform &aPlatform, const TUnzipperFactory &aUnzipperFactory,
                         const std::string &aArchivePassword)
    : FView(aView), FPlatform(aPlatform), FAbUnZipper1(aUnzipperFactory()) {
  // The window's unzipper: the meters of Panel2, folders created and kept,
  // the archive password; no event assigned.
  FAbUnZipper1->SetArchiveProgressMeter(&FView.Meter(C::AbMeter2));
  FAbUnZipper1->SetItemProgressMeter(&FView.Meter(C::AbMeter1));
  FAbUnZipper1->SetExtractOptions(true, true);
  FAbUnZipper1->SetPassword(aArchivePassword);
}

TSDIAppForm::TSDIAppForm(ILauncherView &aView, TLauncherPlatform &aPlatform)
    : TSDIAppForm(aView, aPlatform, CreateAbUnZipper, ArchivePassword()) {}

TSDIAppForm::~TSDIAppForm() = default;

std::string TSDIAppForm::Title() const { return ProgramTitle(FPlatform.ExecutableName()); }

THandlerOutcome TSDIAppForm::Dispatch(void (TSDIAppForm::*aHandler)()) {
  if (FBusy) return THandlerOutcome::hoBusy;
  std::exception_ptr Error;
  FBusy = true;
  try {
    (this->*aHandler)();
  } catch (...) {
    Error = std::current_exception();
  }
  FBusy = false;
  if (!Error) return THandlerOutcome::hoDone;
  // Stored before the box is shown, so LastErrorText has the text even if the view throws.
  FLastErrorText = ErrorBoxText(Error);
  // The box is modal and processes events: a click there is not a re-entry.
  FBusy = true;
  try {
    FView.ShowMessageBox(FLastErrorText, Title(), TMessageBoxKind::mbError);
  } catch (...) {
    // A view that cannot show the box has nobody to tell.
  }
  FBusy = false;
  return THandlerOutcome::hoFailed;
}

void TSDIAppForm::Terminate() {
  FTerminateRequested = true;
  FView.Terminate();
}

// Walks the path one component at a time once the exact form is not found. With AppDir "D:\disc",
// "ebook\ebookRun.ovk" can resolve to "D:\disc\EBOOK\EBOOKRUN.OVK".
std::string TSDIAppForm::DiscPath(const std::string &aRelative) {
  std::string Exact = AppDir + "\\" + aRelative;
  if (FPlatform.PathExists(Exact)) return Exact;
  std::string Current = AppDir;
  size_t Pos = 0;
  while (Pos <= aRelative.size()) {
    size_t End = aRelative.find('\\', Pos);
    if (End == std::string::npos) End = aRelative.size();
    std::string Part = aRelative.substr(Pos, End - Pos);
    // Steps past the separator; after the last component Pos is size + 1, which ends the loop. A
    // trailing backslash gives one empty part, which is skipped.
    Pos = End + 1;
    if (Part.empty()) continue;
    std::string Folder = WithTrailingBackslash(Current);
    // An exact spelling wins over a case-insensitive one, and the folder is listed only when it is
    // missing.
    if (FPlatform.PathExists(Folder + Part)) {
      Current = Folder + Part;
      continue;
    }
    std::vector<TDirEntry> Entries;
    if (FPlatform.ListDirectory(Folder, Entries) != 0) return Exact;
    const TDirEntry *Found = nullptr;
    for (const TDirEntry &E : Entries)
      if (SameNameNoCase(E.Name, Part)) {
        Found = &E;
        break;
      }
    if (!Found) return Exact;
    Current = Folder + Found->Name;
  }
  return Current;
}

void TSDIAppForm::FormCreate() {
  FView.SetVisible(C::Panel1, false);
  FView.SetVisible(C::Panel2, false);
  // AppDir has to be set before the first DiscPath call, which builds on it.
  AppDir = FPlatform.CurrentDir();

  std::string Config = DiscPath("config.ini");
  AppTitle = FPlatform.ReadIniString(Config, "Settings", "title", DefaultAppTitle);
  AppExe = FPlatform.ReadIniString(Config, "Settings", "exe", DefaultAppExe);
  AppTarget = FPlatform.ReadIniString(Config, "Settings", "target", DefaultAppTarget);

  FView.SetText(C::Form, AppTitle);
  // The box holds the native form of the path; btnCopyStartClick converts it back with
  // NativeToPath.
  FView.SetText(C::txtPath, PathToNative(DefaultInstallFolder(FPlatform.DefaultInstallRoot(), AppTarget)));

  // The size is asked first, whatever the kind.
  std::string Root = FPlatform.VolumeRoot(AppDir);
  int64_t DiscSize = FPlatform.VolumeSize(Root);
  TDriveType Kind = FPlatform.DriveType(Root);
  ApplyDriveState(Kind, DiscSize);
}

// The threshold is strict: a CD-ROM drive reporting 950000000 bytes gets the CD texts, one byte
// more the DVD texts. For the other drive types the size plays no part.
void TSDIAppForm::ApplyDriveState(TDriveType aKind, int64_t aDiscSize) {
  if (aKind == dtCdRom && aDiscSize > DvdSizeThreshold) {
    FView.SetText(C::Label1, DvdLabel);
    FView.SetText(C::Button2, DvdButton);
  } else if (aKind == dtCdRom) {
    FView.SetText(C::Label1, CdLabel);
    FView.SetText(C::Button2, CdButton);
  } else if (aKind == dtRemovable) {
    FView.SetText(C::Label1, PlainLabel);
    FView.SetText(C::Button2, RemovableButton);
  } else {
    // Already on this computer: only running is offered, on one wide button.
    FView.SetText(C::Label1, PlainLabel);
    FView.SetText(C::Button2, FixedButton);
    FView.SetVisible(C::Button1, false);
    TBounds B = FView.Bounds(C::Button2);
    // Width is computed while Left still has its old value, which keeps the right edge in place:
    // Left 100 and Width 80 become Left 8 and Width 172, both ending at 180.
    B.Width = B.Width + B.Left - 8;
    B.Left = 8;
    FView.SetBounds(C::Button2, B);
  }
}

void TSDIAppForm::Button1Click() {
  SetControlPosition(FView, C::Panel1, PanelShownLeft, PanelShownTop);
  FView.SetVisible(C::Panel1, true);
}

void TSDIAppForm::Button2Click() {
  SetControlPosition(FView, C::Panel2, PanelShownLeft, PanelShownTop);
  FView.SetVisible(C::Panel2, true);

  // Without a safe per-user temporary folder there is no place to unpack to:
  // nothing is cleared or created anywhere else.
  std::string Temp = FPlatform.TempFolder();
  if (Temp.empty()) throw EAbNoSuchDirectory();
  RunDir = Temp + "\\ovkEBookRun";
  // Clearing comes before creating, so that files of an earlier run do not mix with the new ones.
  FPlatform.ClearRunFolder(RunDir);
  if (!FPlatform.CreateRunFolder(RunDir)) throw EAbNoSuchDirectory();

  // The archive is opened before the base directory is set, because the check for a missing folder
  // applies with an archive open.
  FAbUnZipper1->SetFileName(DiscPath("ebook\\ebookRun.ovk"));
  FAbUnZipper1->SetBaseDirectory(RunDir);
  FAbUnZipper1->ExtractFiles("*.*");

  // Each path has its own quotes, so a space inside it does not split the argument.
  std::string CommandLine =
      "\"" + DiscPath("ebook\\Documents\\index.html") + "\" \"" + DiscPath("config.ini") + "\"";
  // The launcher closes whatever the result is; FProgramStarted only records it.
  FProgramStarted = RunProgram(FPlatform, RunDir + "\\ebook.exe", CommandLine);
  Terminate();
}

void TSDIAppForm::btnPathClick() {
  std::optional<std::string> Folder = FView.BrowseForFolder(BrowseFolderPrompt, "/");
  // A picker closed without a choice leaves the text as it was.
  if (Folder) FView.SetText(C::txtPath, *Folder);
}

void TSDIAppForm::btnCopyStartClick() {
  // Cleared here because the window stays open after a failed copy and the user can try again.
  FInstallFailed = false;
  std::string InstallDir = NativeToPath(FView.Text(C::txtPath));
  ForceDirectories(FPlatform, InstallDir);
  // The subfolder has to exist before it becomes the unzipper's base directory below.
  ForceDirectories(FPlatform, InstallDir + "\\ebook\\");

  TReplaceQuestion Ask = [this](const std::string &aFile) { return FView.AskReplace(aFile); };
  // The disc folder's content, also when the disc is not at a root.
  std::string Source = WithTrailingBackslash(AppDir);
  CopyMask = Source + "*.*";
  // The result is kept and looked at only after the archive is unpacked. A failed or refused copy
  // therefore still unpacks, but then ends without shortcuts, program start or closing.
  int CopyResult = ShellCopy(FPlatform, Ask, CopyMask, InstallDir);
  FView.ProcessMessages();

  FAbUnZipper1->SetFileName(DiscPath("ebook\\ebookRun.ovk"));
  FAbUnZipper1->SetBaseDirectory(InstallDir + "\\ebook\\");
  FAbUnZipper1->ExtractFiles("*.*");
  FView.ProcessMessages();

  if (CopyResult != 0) {
    FInstallFailed = true;
    // What follows "Code:" is the source pattern in native form, so CopyMask must not change
    // before this point.
    FView.ShowMessageBox(InstallFailedText + PathToNative(CopyMask), Title(), TMessageBoxKind::mbOk);
    return;
  }
  std::string Target = InstallDir + "\\" + AppExe;
  if (FView.Checked(C::chkDesktop)) CreateShortcut(FPlatform, Target, AppTitle, slDesktop, "", AppTarget);
  if (FView.Checked(C::chkStartmenu))
    CreateShortcut(FPlatform, Target, AppTitle, slFolder, GetProgramsFolder(FPlatform), AppTarget);
  // Puts the .ini files lying directly in the disc folder beside the unpacked files as well. The
  // result is not looked at, so having none does not stop the flow.
  CopyMask = Source + "*.ini";
  ShellCopy(FPlatform, Ask, CopyMask, InstallDir + "\\ebook\\");
  FView.ProcessMessages();
  FProgramStarted = RunProgram(FPlatform, Target, "");
  Terminate();
}

} // namespace ovk
