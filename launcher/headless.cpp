/*
 * Runs the launcher's install or run flow from a command line, by calling the same form handlers
 * that the window's buttons call, on a view that prints instead of drawing. The arguments are
 * first read into a request, then the disc folder is entered, and only then are the view and the
 * form built. FormCreate is dispatched before any button handler. The view turns message boxes,
 * replace questions and meter steps into console lines, and the form's state after the flow
 * decides the exit code.
 */
#include "launcher/headless.h"

#include <optional>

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
    // Nobody can be asked during the run, so the answer to every replace question is fixed here,
    // before the form exists.
    ReplaceAnswer = aOverwrite ? TReplaceAnswer::raYesToAll : TReplaceAnswer::raNo;
  }

  void ShowMessageBox(const std::string &aText, const std::string &aCaption, TMessageBoxKind aKind) override {
    TLauncherModelView::ShowMessageBox(aText, aCaption, aKind);
    // On a terminal the meter line may still lack its newline; without this the message would be
    // glued to it.
    EndProgressLine();
    // Carriage returns are dropped, so a CR LF break in the text is written as a plain LF.
    std::string Text;
    for (char C : aText)
      if (C != '\r') Text += C;
    Line(FErr, aCaption + ": " + Text);
  }

  TReplaceAnswer AskReplace(const std::string &aNativeFile) override {
    TReplaceAnswer A = TLauncherModelView::AskReplace(aNativeFile);
    // Only a refusal is reported, with the option that would have allowed the replacement.
    if (A == TReplaceAnswer::raNo) {
      EndProgressLine();
      Line(FErr, "not replaced (use --overwrite): " + aNativeFile);
    }
    return A;
  }

  void MeterChanged(TControl aMeter, uint8_t aValue) override {
    // Steps of the other meter, AbMeter1, are not shown.
    if (aMeter != TControl::AbMeter2) return;
    if (FTerminal) {
      // The leading carriage return makes each step overwrite the last one. No newline follows, so
      // FLineOpen records that the line must be closed before other text.
      FOut.Write("\r" + Text(TControl::Label4) + " " + std::to_string(aValue) + "%");
      FOut.Flush();
      // Elsewhere each step is a line of its own, and a meter at 0 prints nothing.
      FLineOpen = true;
    } else if (aValue != 0) {
      Line(FOut, "extracting: " + std::to_string(aValue) + "%");
    }
  }

  // May be called at any time: with no line open it writes nothing, so a second call adds no blank
  // line.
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
  // Adds no newline, unlike Line: the caller's text must end with one, as the usage text does.
  aErr.Write(aText);
  aErr.Flush();
}

} // namespace

std::string HeadlessUsageText(const std::string &aProgram) {
  // The exit codes listed at the end repeat the enum in headless.h by hand, so the two must be
  // changed together.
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
  // One of these words in any position is enough. "--disc DIR" alone therefore counts as headless
  // and is then refused by ReadHeadlessRequest with HeadlessUsage, while "--overwrite" alone does
  // not count.
  for (const std::string &A : aArgs)
    if (A == "--run" || A == "--install" || A == "--help" || A == "-h" || A == "--disc") return true;
  return false;
}

namespace {

const std::string HeadlessProgram = "ovk-launcher";

// What the command line asks for.
struct THeadlessRequest {
  bool Run = false, Install = false, NoDesktop = false, NoStartmenu = false, Overwrite = false;
  std::string InstallDir, Disc;
};

// Reads the command line into aRequest. An exit code when the run ends here:
// the usage asked for, or a line that is not a whole request.
std::optional<int> ReadHeadlessRequest(const std::vector<std::string> &aArgs, THeadlessRequest &aRequest,
                                       THeadlessOutput &aOut, THeadlessOutput &aErr) {
  const std::string &Program = HeadlessProgram;
  for (size_t I = 0; I < aArgs.size(); ++I) {
    const std::string &A = aArgs[I];
    if (A == "--help" || A == "-h") {
      aOut.Write(HeadlessUsageText(Program));
      aOut.Flush();
      return HeadlessOk;
    } else if (A == "--run") {
      // The options that take a folder also test that a word follows. A final "--install" fails
      // that test, falls through to the last branch and is reported as incomplete.
      aRequest.Run = true;
    } else if (A == "--install" && I + 1 < aArgs.size()) {
      aRequest.Install = true;
      aRequest.InstallDir = aArgs[++I];
    } else if (A == "--disc" && I + 1 < aArgs.size()) {
      aRequest.Disc = aArgs[++I];
    } else if (A == "--no-desktop") {
      aRequest.NoDesktop = true;
    } else if (A == "--no-startmenu") {
      aRequest.NoStartmenu = true;
    } else if (A == "--overwrite") {
      aRequest.Overwrite = true;
    } else {
      Fail(aErr, Program + ": unknown or incomplete option: " + A + "\n" + HeadlessUsageText(Program));
      return HeadlessUsage;
    }
  }
  // The flags are equal when both or neither were given, so one test refuses both cases.
  if (aRequest.Run == aRequest.Install) {
    Fail(aErr, Program + ": give either --run or --install DIR\n" + HeadlessUsageText(Program));
    return HeadlessUsage;
  }
  if (aRequest.Install && aRequest.InstallDir.empty()) {
    Fail(aErr, Program + ": --install needs a folder\n");
    return HeadlessUsage;
  }
  // Empty means go on. A plain 0 could not say that, as it is HeadlessOk, the code that ends a
  // --help run.
  return std::nullopt;
}

// Changes into the disc folder when one is named; the install folder stays
// the one the user meant, from where the command was given. False (with the
// message written) when the disc folder cannot be entered.
bool EnterDisc(THeadlessRequest &aRequest, THeadlessOutput &aErr) {
  if (aRequest.Disc.empty()) return true;
  // This must come before the change of folder, or a relative install folder would be taken from
  // the disc. Given in /home/u, "--install out --disc /cd" means /home/u/out, not /cd/out.
  if (aRequest.Install && aRequest.InstallDir[0] != '/')
    aRequest.InstallDir = PathToNative(ExpandFileName(NativeToPath(aRequest.InstallDir)));
  if (!SetCurrentDir(NativeToPath(aRequest.Disc))) {
    Fail(aErr, HeadlessProgram + ": cannot change into the disc folder " + aRequest.Disc + "\n");
    return false;
  }
  return true;
}

// The flow asked for, as the window's buttons would run it: its outcome and
// the program it was to start.
struct TFlowResult {
  THandlerOutcome Outcome;
  // In native form, worked out from the request for the messages; it does not show that the
  // program was started.
  std::string Started;
};

TFlowResult RunFlow(const THeadlessRequest &aRequest, TSDIAppForm &aForm, THeadlessView &aView,
                    THeadlessOutput &aOut) {
  TFlowResult R;
  if (aRequest.Run) {
    aOut.Write(aView.Text(TControl::Label4) + "\n");
    aOut.Flush();
    R.Outcome = aForm.Dispatch(&TSDIAppForm::Button2Click);
    R.Started = PathToNative(RunDir + "\\ebook.exe");
  } else {
    aForm.Dispatch(&TSDIAppForm::Button1Click);
    // The fields are filled after the first click and before the second, as a user would do it, so
    // whatever Button1Click puts into them is overwritten by the request.
    aView.SetText(TControl::txtPath, aRequest.InstallDir);
    aView.SetChecked(TControl::chkDesktop, !aRequest.NoDesktop);
    aView.SetChecked(TControl::chkStartmenu, !aRequest.NoStartmenu);
    aOut.Write(aView.Text(TControl::btnCopyStart) + ": " + aRequest.InstallDir + "\n");
    aOut.Flush();
    R.Outcome = aForm.Dispatch(&TSDIAppForm::btnCopyStartClick);
    R.Started = PathToNative(NativeToPath(aRequest.InstallDir) + "\\" + AppExe);
  }
  // Closes the meter line for both flows, so that the final message starts on a fresh line.
  aView.EndProgressLine();
  return R;
}

} // namespace

int RunHeadless(const std::vector<std::string> &aArgs, THeadlessOutput &aOut, THeadlessOutput &aErr,
                TLauncherPlatform &aPlatform, const TUnzipperFactory &aUnzipperFactory,
                const std::string &aArchivePassword) {
  THeadlessRequest Request;
  if (const std::optional<int> Exit = ReadHeadlessRequest(aArgs, Request, aOut, aErr)) return *Exit;
  if (!EnterDisc(Request, aErr)) return HeadlessError;

  ResetLauncherSettings();
  // Declared before the form that works on it, and so destroyed after it.
  THeadlessView View(aOut, aErr, Request.Overwrite);
  TSDIAppForm Form(View, aPlatform, aUnzipperFactory, aArchivePassword);
  if (Form.Dispatch(&TSDIAppForm::FormCreate) != THandlerOutcome::hoDone) return HeadlessError;
  aOut.Write(View.Text(TControl::Form) + "\n" + View.Text(TControl::Label1) + "\n");
  aOut.Flush();

  const TFlowResult Flow = RunFlow(Request, Form, View, aOut);
  // The order of the tests sets which code wins: an error that ended the flow comes first, then a
  // failed copy, and only a flow that passed both is asked whether the program started.
  if (Flow.Outcome != THandlerOutcome::hoDone) return HeadlessError;
  if (Form.InstallFailed()) return HeadlessInstallFailed;
  if (!Form.ProgramStarted()) {
    Fail(aErr, HeadlessProgram + ": the program could not be started: " + Flow.Started + "\n");
    return HeadlessNotStarted;
  }
  aOut.Write("started: " + Flow.Started + "\n");
  aOut.Flush();
  return HeadlessOk;
}

} // namespace ovk
