// TSDIAppForm: the launcher window's logic. Start-up (FormCreate: config.ini,
// the drive check and the window state), the run-from-disc flow
// (Button2Click), the install panel (Button1Click), the folder picker
// (btnPathClick) and the install flow (btnCopyStartClick).
//
// The handlers catch nothing, as the flows are written; the window calls
// them through Dispatch, which is the one place that catches: it shows every
// error in the default error box, and it ignores a click that arrives while
// another handler runs (the meters process pending events, so a click can
// come in the middle of a flow).
#pragma once

#include <memory>
#include <string>

#include "launcher/launcher_platform.h"
#include "launcher/unzipper.h"
#include "launcher/view.h"

namespace ovk {

// The archive password setting of this build (four digits and four
// punctuation marks, chosen at build time). Never printed or logged.
std::string ArchivePassword();

// Window texts.
extern const char *const InstallFailedText; // "설치하지 못했습니다. 다시 시도하세요.\r\nCode:"
extern const char *const BrowseFolderPrompt; // "설치폴더 선택"
// Discs larger than this (in bytes, signed 64-bit, strictly) are DVDs.
constexpr int64_t DvdSizeThreshold = 950000000;

enum class THandlerOutcome : uint8_t {
  hoDone,  // the handler returned
  hoBusy,  // another handler was running: nothing was done
  hoFailed // the handler raised; the error box was shown
};

class TSDIAppForm {
public:
  TSDIAppForm(ILauncherView &aView, TLauncherPlatform &aPlatform, const TUnzipperFactory &aUnzipperFactory,
              const std::string &aArchivePassword);
  TSDIAppForm(ILauncherView &aView, TLauncherPlatform &aPlatform);
  ~TSDIAppForm();
  TSDIAppForm(const TSDIAppForm &) = delete;
  TSDIAppForm &operator=(const TSDIAppForm &) = delete;

  // ---- the handlers (raise whatever the flow raises) ----
  void FormCreate();
  void FormDestroy() {}
  void Button1Click();
  void Button2Click();
  void btnPathClick();
  void btnCopyStartClick();

  // Runs one handler: nothing while another runs; any exception becomes the
  // default error box (ErrorBoxText, captioned with the program's title).
  THandlerOutcome Dispatch(void (TSDIAppForm::*aHandler)());

  ILauncherUnzipper &AbUnZipper1() { return *FAbUnZipper1; }
  bool Busy() const { return FBusy; }
  // The program's title: the caption of every message box.
  std::string Title() const;
  // What the last flow reached: the text of the last error box, whether the
  // install failure message was shown, whether a program was started and
  // whether the application was asked to terminate.
  const std::string &LastErrorText() const { return FLastErrorText; }
  bool InstallFailed() const { return FInstallFailed; }
  bool ProgramStarted() const { return FProgramStarted; }
  bool TerminateRequested() const { return FTerminateRequested; }

  // A file of the disc: AppDir + "\" + aRelative when that exists, else the
  // same path with each component found without regard to ASCII case (a plain
  // ISO 9660 mount shows lower-case names); the first form when neither is
  // found.
  std::string DiscPath(const std::string &aRelative);

private:
  void ApplyDriveState(TDriveType aKind, int64_t aDiscSize);
  void Terminate();

  ILauncherView &FView;
  TLauncherPlatform &FPlatform;
  std::unique_ptr<ILauncherUnzipper> FAbUnZipper1;
  bool FBusy = false;
  bool FInstallFailed = false;
  bool FProgramStarted = false;
  bool FTerminateRequested = false;
  std::string FLastErrorText;
};

// The default install folder shown in txtPath: the install root followed by
// the target as one folder name (separators and the names "." and ".." made
// harmless, so that the folder stays under the root).
std::string DefaultInstallFolder(const std::string &aInstallRoot, const std::string &aTarget);

} // namespace ovk
