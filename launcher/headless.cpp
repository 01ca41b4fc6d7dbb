#include "launcher/headless.h"

#include <unistd.h>

#include <iostream>

#include "launcher/model_view.h"
#include "launcher/sdi_main.h"
#include "launcher/settings.h"
#include "platform/files.h"

namespace ovk {

namespace {

// The model view with a console: message boxes go to the error stream, the
// archive meter to the output (one updating line on a terminal, a line per
// change elsewhere).
class THeadlessView final : public TLauncherModelView {
public:
  THeadlessView(std::ostream &aOut, std::ostream &aErr, bool aOverwrite, bool aTerminal)
      : FOut(aOut), FErr(aErr), FTerminal(aTerminal) {
    ReplaceAnswer = aOverwrite ? TReplaceAnswer::raYesToAll : TReplaceAnswer::raNo;
  }

  void ShowMessageBox(const std::string &aText, const std::string &aCaption, TMessageBoxKind aKind) override {
    TLauncherModelView::ShowMessageBox(aText, aCaption, aKind);
    EndProgressLine();
    std::string Text;
    for (char C : aText)
      if (C != '\r') Text += C;
    FErr << aCaption << ": " << Text << std::endl;
  }

  TReplaceAnswer AskReplace(const std::string &aNativeFile) override {
    TReplaceAnswer A = TLauncherModelView::AskReplace(aNativeFile);
    if (A == TReplaceAnswer::raNo) {
      EndProgressLine();
      FErr << "not replaced (use --overwrite): " << aNativeFile << std::endl;
    }
    return A;
  }

  void MeterChanged(TControl aMeter, uint8_t aValue) override {
    if (aMeter != TControl::AbMeter2) return;
    if (FTerminal) {
      FOut << "\r" << Text(TControl::Label4) << " " << static_cast<int>(aValue) << "%" << std::flush;
      FLineOpen = true;
    } else if (aValue != 0) {
      FOut << "extracting: " << static_cast<int>(aValue) << "%\n";
    }
  }

  void EndProgressLine() {
    if (FLineOpen) FOut << "\n";
    FLineOpen = false;
  }

private:
  std::ostream &FOut;
  std::ostream &FErr;
  bool FTerminal;
  bool FLineOpen = false;
};

} // namespace

std::string HeadlessUsageText(const std::string &aProgram) {
  return "usage: " + aProgram + " [--disc DIR] --run\n"
         "       " + aProgram + " [--disc DIR] --install DIR [--no-desktop] [--no-startmenu] [--overwrite]\n"
         "       " + aProgram + "                (the window)\n"
         "\n"
         "  --run            unpack the viewer into the run folder and start it with the start page\n"
         "  --install DIR    copy the disc to DIR, unpack the viewer there, add shortcuts, start the program\n"
         "  --no-desktop     no desktop shortcut\n"
         "  --no-startmenu   no menu entry\n"
         "  --overwrite      replace files that already exist in DIR (otherwise the install fails on them)\n"
         "  --disc DIR       the disc's top folder (default: the current folder)\n"
         "\n"
         "exit codes: 0 the program was started, 1 an error ended the flow, 2 the install copy failed,\n"
         "            3 the program could not be started, 64 usage\n";
}

bool IsHeadlessCommandLine(const std::vector<std::string> &aArgs) {
  for (const std::string &A : aArgs)
    if (A == "--run" || A == "--install" || A == "--help" || A == "-h" || A == "--disc") return true;
  return false;
}

int RunHeadless(const std::vector<std::string> &aArgs, std::ostream &aOut, std::ostream &aErr,
                TLauncherPlatform &aPlatform, const TUnzipperFactory &aUnzipperFactory,
                const std::string &aArchivePassword) {
  bool Run = false, Install = false, NoDesktop = false, NoStartmenu = false, Overwrite = false;
  std::string InstallDir, Disc;
  const std::string Program = "ovk-launcher";
  for (size_t I = 0; I < aArgs.size(); ++I) {
    const std::string &A = aArgs[I];
    if (A == "--help" || A == "-h") {
      aOut << HeadlessUsageText(Program);
      return HeadlessOk;
    } else if (A == "--run") {
      Run = true;
    } else if (A == "--install" && I + 1 < aArgs.size()) {
      Install = true;
      InstallDir = aArgs[++I];
    } else if (A == "--disc" && I + 1 < aArgs.size()) {
      Disc = aArgs[++I];
    } else if (A == "--no-desktop") {
      NoDesktop = true;
    } else if (A == "--no-startmenu") {
      NoStartmenu = true;
    } else if (A == "--overwrite") {
      Overwrite = true;
    } else {
      aErr << Program << ": unknown or incomplete option: " << A << "\n" << HeadlessUsageText(Program);
      return HeadlessUsage;
    }
  }
  if (Run == Install) {
    aErr << Program << ": give either --run or --install DIR\n" << HeadlessUsageText(Program);
    return HeadlessUsage;
  }
  if (Install && InstallDir.empty()) {
    aErr << Program << ": --install needs a folder\n";
    return HeadlessUsage;
  }
  if (!Disc.empty()) {
    // The install folder as the user meant it: from where the command was given.
    if (Install && InstallDir[0] != '/') InstallDir = PathToNative(ExpandFileName(NativeToPath(InstallDir)));
    if (!SetCurrentDir(NativeToPath(Disc))) {
      aErr << Program << ": cannot change into the disc folder " << Disc << "\n";
      return HeadlessError;
    }
  }

  ResetLauncherSettings();
  THeadlessView View(aOut, aErr, Overwrite, isatty(STDOUT_FILENO) != 0 && &aOut == &std::cout);
  TSDIAppForm Form(View, aPlatform, aUnzipperFactory, aArchivePassword);
  if (Form.Dispatch(&TSDIAppForm::FormCreate) != THandlerOutcome::hoDone) return HeadlessError;
  aOut << View.Text(TControl::Form) << "\n" << View.Text(TControl::Label1) << "\n";

  THandlerOutcome Outcome;
  std::string Started;
  if (Run) {
    aOut << View.Text(TControl::Label4) << "\n";
    Outcome = Form.Dispatch(&TSDIAppForm::Button2Click);
    Started = PathToNative(RunDir + "\\ebook.exe");
  } else {
    Form.Dispatch(&TSDIAppForm::Button1Click);
    View.SetText(TControl::txtPath, InstallDir);
    View.SetChecked(TControl::chkDesktop, !NoDesktop);
    View.SetChecked(TControl::chkStartmenu, !NoStartmenu);
    aOut << View.Text(TControl::btnCopyStart) << ": " << InstallDir << "\n";
    Outcome = Form.Dispatch(&TSDIAppForm::btnCopyStartClick);
    Started = PathToNative(NativeToPath(InstallDir) + "\\" + AppExe);
  }
  View.EndProgressLine();
  if (Outcome != THandlerOutcome::hoDone) return HeadlessError;
  if (Form.InstallFailed()) return HeadlessInstallFailed;
  if (!Form.ProgramStarted()) {
    aErr << Program << ": the program could not be started: " << Started << "\n";
    return HeadlessNotStarted;
  }
  aOut << "started: " << Started << "\n";
  return HeadlessOk;
}

int RunHeadless(const std::vector<std::string> &aArgs, std::ostream &aOut, std::ostream &aErr) {
  TLauncherPlatform Platform;
  return RunHeadless(aArgs, aOut, aErr, Platform, CreateAbUnZipper, ArchivePassword());
}

} // namespace ovk
