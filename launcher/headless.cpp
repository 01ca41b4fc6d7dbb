#include "launcher/headless.h"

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
  THeadlessView(THeadlessOutput &aOut, THeadlessOutput &aErr, bool aOverwrite)
      : FOut(aOut), FErr(aErr), FTerminal(aOut.IsTerminal()) {
    ReplaceAnswer = aOverwrite ? TReplaceAnswer::raYesToAll : TReplaceAnswer::raNo;
  }

  void ShowMessageBox(const std::string &aText, const std::string &aCaption, TMessageBoxKind aKind) override {
    TLauncherModelView::ShowMessageBox(aText, aCaption, aKind);
    EndProgressLine();
    std::string Text;
    for (char C : aText)
      if (C != '\r') Text += C;
    Line(FErr, aCaption + ": " + Text);
  }

  TReplaceAnswer AskReplace(const std::string &aNativeFile) override {
    TReplaceAnswer A = TLauncherModelView::AskReplace(aNativeFile);
    if (A == TReplaceAnswer::raNo) {
      EndProgressLine();
      Line(FErr, "not replaced (use --overwrite): " + aNativeFile);
    }
    return A;
  }

  void MeterChanged(TControl aMeter, uint8_t aValue) override {
    if (aMeter != TControl::AbMeter2) return;
    if (FTerminal) {
      FOut.Write("\r" + Text(TControl::Label4) + " " + std::to_string(aValue) + "%");
      FOut.Flush();
      FLineOpen = true;
    } else if (aValue != 0) {
      Line(FOut, "extracting: " + std::to_string(aValue) + "%");
    }
  }

  void EndProgressLine() {
    if (FLineOpen) Line(FOut, "");
    FLineOpen = false;
  }

  // A whole line, flushed.
  static void Line(THeadlessOutput &aOutput, const std::string &aText) {
    aOutput.Write(aText + "\n");
    aOutput.Flush();
  }

private:
  THeadlessOutput &FOut;
  THeadlessOutput &FErr;
  bool FTerminal;
  bool FLineOpen = false;
};

// Writes a message to the error output.
void Fail(THeadlessOutput &aErr, const std::string &aText) {
  aErr.Write(aText);
  aErr.Flush();
}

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

int RunHeadless(const std::vector<std::string> &aArgs, THeadlessOutput &aOut, THeadlessOutput &aErr,
                TLauncherPlatform &aPlatform, const TUnzipperFactory &aUnzipperFactory,
                const std::string &aArchivePassword) {
  bool Run = false, Install = false, NoDesktop = false, NoStartmenu = false, Overwrite = false;
  std::string InstallDir, Disc;
  const std::string Program = "ovk-launcher";
  for (size_t I = 0; I < aArgs.size(); ++I) {
    const std::string &A = aArgs[I];
    if (A == "--help" || A == "-h") {
      aOut.Write(HeadlessUsageText(Program));
      aOut.Flush();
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
      Fail(aErr, Program + ": unknown or incomplete option: " + A + "\n" + HeadlessUsageText(Program));
      return HeadlessUsage;
    }
  }
  if (Run == Install) {
    Fail(aErr, Program + ": give either --run or --install DIR\n" + HeadlessUsageText(Program));
    return HeadlessUsage;
  }
  if (Install && InstallDir.empty()) {
    Fail(aErr, Program + ": --install needs a folder\n");
    return HeadlessUsage;
  }
  if (!Disc.empty()) {
    // The install folder as the user meant it: from where the command was given.
    if (Install && InstallDir[0] != '/') InstallDir = PathToNative(ExpandFileName(NativeToPath(InstallDir)));
    if (!SetCurrentDir(NativeToPath(Disc))) {
      Fail(aErr, Program + ": cannot change into the disc folder " + Disc + "\n");
      return HeadlessError;
    }
  }

  ResetLauncherSettings();
  THeadlessView View(aOut, aErr, Overwrite);
  TSDIAppForm Form(View, aPlatform, aUnzipperFactory, aArchivePassword);
  if (Form.Dispatch(&TSDIAppForm::FormCreate) != THandlerOutcome::hoDone) return HeadlessError;
  aOut.Write(View.Text(TControl::Form) + "\n" + View.Text(TControl::Label1) + "\n");
  aOut.Flush();

  THandlerOutcome Outcome;
  std::string Started;
  if (Run) {
    aOut.Write(View.Text(TControl::Label4) + "\n");
    aOut.Flush();
    Outcome = Form.Dispatch(&TSDIAppForm::Button2Click);
    Started = PathToNative(RunDir + "\\ebook.exe");
  } else {
    Form.Dispatch(&TSDIAppForm::Button1Click);
    View.SetText(TControl::txtPath, InstallDir);
    View.SetChecked(TControl::chkDesktop, !NoDesktop);
    View.SetChecked(TControl::chkStartmenu, !NoStartmenu);
    aOut.Write(View.Text(TControl::btnCopyStart) + ": " + InstallDir + "\n");
    aOut.Flush();
    Outcome = Form.Dispatch(&TSDIAppForm::btnCopyStartClick);
    Started = PathToNative(NativeToPath(InstallDir) + "\\" + AppExe);
  }
  View.EndProgressLine();
  if (Outcome != THandlerOutcome::hoDone) return HeadlessError;
  if (Form.InstallFailed()) return HeadlessInstallFailed;
  if (!Form.ProgramStarted()) {
    Fail(aErr, Program + ": the program could not be started: " + Started + "\n");
    return HeadlessNotStarted;
  }
  aOut.Write("started: " + Started + "\n");
  aOut.Flush();
  return HeadlessOk;
}

} // namespace ovk
