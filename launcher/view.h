// The launcher window as its logic sees it: named controls with a text, a
// position and size, visibility and a checked state, two progress meters,
// and the few application services the flows use (message box, folder
// picker, replace question, processing pending events, terminating).
//
// The Qt window implements it with widgets, the headless mode and the tests
// with plain state (model_view.h). The design layout every implementation
// starts from is in form_layout.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/progress_meter.h"

namespace ovk {

// The window's controls by their form names; Form is the window itself (its
// text is the caption).
enum class TControl : uint8_t {
  Form,
  Label1,
  Button1,
  Button2,
  Panel1,
  Label3,
  ProgressBar1,
  chkDesktop,
  txtPath,
  btnPath,
  chkStartmenu,
  btnCopyStart,
  Panel2,
  Label4,
  AbMeter1,
  AbMeter2,
};
constexpr int ControlCount = static_cast<int>(TControl::AbMeter2) + 1;

// Pixels at 96 dots per inch, relative to the parent control.
struct TBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TBounds &) const = default;
};

enum class TMessageBoxKind : uint8_t {
  mbOk,   // plain message, one OK button
  mbError // error icon, one OK button (the default error box)
};

// The answer to "replace the existing file?" during a shell copy.
enum class TReplaceAnswer : uint8_t { raYes, raYesToAll, raNo, raCancel };

class ILauncherView {
public:
  virtual ~ILauncherView() = default;

  virtual std::string Text(TControl aControl) const = 0;
  virtual void SetText(TControl aControl, const std::string &aText) = 0;
  virtual TBounds Bounds(TControl aControl) const = 0;
  virtual void SetBounds(TControl aControl, const TBounds &aBounds) = 0;
  virtual bool Visible(TControl aControl) const = 0;
  virtual void SetVisible(TControl aControl, bool aVisible) = 0;
  virtual bool Checked(TControl aControl) const = 0;
  virtual void SetChecked(TControl aControl, bool aChecked) = 0;
  // AbMeter1 or AbMeter2. A change repaints the meter and processes pending
  // events; the same value again does nothing; Reset shows 0.
  virtual IAbProgressMeter &Meter(TControl aControl) = 0;

  // A modal message box with one OK button, titled aCaption.
  virtual void ShowMessageBox(const std::string &aText, const std::string &aCaption, TMessageBoxKind aKind) = 0;
  // The folder browser: a native path, or nothing when the user cancels.
  // aRoot (native) is the top of the tree; nothing is preselected.
  virtual std::optional<std::string> BrowseForFolder(const std::string &aPrompt, const std::string &aRoot) = 0;
  // Asked by the shell copy before it replaces aNativeFile.
  virtual TReplaceAnswer AskReplace(const std::string &aNativeFile) = 0;
  // Lets the window handle pending events (repaint, clicks, closing).
  virtual void ProcessMessages() = 0;
  // Asks the application to end once the running handler has returned.
  virtual void Terminate() = 0;
};

// Moving helpers over Bounds/SetBounds.
inline void SetControlPosition(ILauncherView &aView, TControl aControl, int aLeft, int aTop) {
  TBounds B = aView.Bounds(aControl);
  B.Left = aLeft;
  B.Top = aTop;
  aView.SetBounds(aControl, B);
}

} // namespace ovk
