// TWin32LauncherWindow: the launcher window as native Win32 windows. It
// builds the controls of the design (form_layout.h) at their pixel positions
// and sizes with their fonts, holds the window's logic (TSDIAppForm) and
// routes every click through its Dispatch.
//
// Windows and classes, as the framework the launcher was made with has them:
// - "TApplication": the application's own window, zero-sized, captioned
//   with the program's title. It owns the launcher window, gives the program
//   its taskbar button (a tool window has none) and owns the shell's dialogs.
// - "TSDIAppForm": the launcher window. Client area 532 x 191, tool-window
//   border (small caption, close box only, not resizable), white, centred on
//   the screen when shown.
// - the controls: STATIC labels, BUTTON push buttons and check boxes, an
//   EDIT box, a progress bar, two "TPanel" containers (white, lowered outer
//   bevel) and two "TAbMeter" meters. Each control's id is ControlId(its
//   TControl), so another process can find it.
//
// A later control lies above an earlier one with the same parent, so a
// shown panel covers the choice. Tab and Shift+Tab move through the tab
// stops in the design's tab order (only those of the top panel while a panel
// is shown), Enter clicks the focused push button.
//
// No exception leaves a window procedure: clicks go through Dispatch, which
// catches everything and shows the default error box; anything else that
// throws in a window procedure is caught there and shown in the same box.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_platform.h"
#include "launcher/sdi_main.h"
#include "launcher/unzipper.h"
#include "launcher/view.h"
#include "launcher/win32/meter.h"
#include "launcher/win32/style.h"
#include "platform/win32/win32_api.h"

namespace ovk {

class TWin32LauncherWindow final : public ILauncherView {
public:
  static constexpr const wchar_t *ApplicationClassName = L"TApplication";
  static constexpr const wchar_t *FormClassName = L"TSDIAppForm";
  static constexpr const wchar_t *PanelClassName = L"TPanel";
  // The first control id; a control's id is this plus its TControl value.
  static constexpr int FirstControlId = 100;
  static int ControlId(TControl aControl) { return FirstControlId + static_cast<int>(aControl); }

  // aStyle: the visual style for the push buttons; null for the system's look.
  TWin32LauncherWindow(TLauncherPlatform &aPlatform, const TUnzipperFactory &aUnzipperFactory,
                       const std::string &aArchivePassword, const TVisualStyle *aStyle);
  ~TWin32LauncherWindow() override;
  TWin32LauncherWindow(const TWin32LauncherWindow &) = delete;
  TWin32LauncherWindow &operator=(const TWin32LauncherWindow &) = delete;

  // Creates the windows and controls and runs FormCreate (through Dispatch).
  // Called once, before Show.
  void Create();
  // Centres the window on the screen and shows it (with the application's
  // taskbar button).
  void Show();
  // Runs the message loop until the window is closed or a flow asks the
  // application to terminate. Returns the exit code.
  int Run();

  TSDIAppForm &Form() { return *FForm; }
  HWND Handle() const { return FHandle; }
  HWND ApplicationHandle() const { return FApplication; }
  HWND Control(TControl aControl) const { return FControls[Index(aControl)]; }
  TAbMeter &AbMeter(TControl aControl) { return aControl == TControl::AbMeter1 ? FMeter1 : FMeter2; }
  // The face the window's fonts use (empty when the mapper chose one).
  const std::wstring &FontFace() const { return FFontFace; }
  bool TerminateRequested() const { return FTerminateRequested; }
  // Has the message loop been told to end (the window closed, a flow ended)?
  bool Quitting() const { return FQuit; }

  // ---- ILauncherView ----
  std::string Text(TControl aControl) const override;
  void SetText(TControl aControl, const std::string &aText) override;
  TBounds Bounds(TControl aControl) const override;
  void SetBounds(TControl aControl, const TBounds &aBounds) override;
  bool Visible(TControl aControl) const override;
  void SetVisible(TControl aControl, bool aVisible) override;
  bool Checked(TControl aControl) const override;
  void SetChecked(TControl aControl, bool aChecked) override;
  IAbProgressMeter &Meter(TControl aControl) override;
  void ShowMessageBox(const std::string &aText, const std::string &aCaption, TMessageBoxKind aKind) override;
  std::optional<std::string> BrowseForFolder(const std::string &aPrompt, const std::string &aRoot) override;
  TReplaceAnswer AskReplace(const std::string &aNativeFile) override;
  void ProcessMessages() override;
  void Terminate() override;

private:
  static size_t Index(TControl aControl) { return static_cast<size_t>(aControl); }
  static void RegisterClasses(HINSTANCE aInstance);
  static LRESULT CALLBACK ApplicationProc(HWND aWindow, UINT aMessage, WPARAM aW, LPARAM aL);
  static LRESULT CALLBACK FormProc(HWND aWindow, UINT aMessage, WPARAM aW, LPARAM aL);
  static LRESULT CALLBACK PanelProc(HWND aWindow, UINT aMessage, WPARAM aW, LPARAM aL);

  LRESULT HandleFormMessage(UINT aMessage, WPARAM aW, LPARAM aL);
  LRESULT HandleApplicationMessage(UINT aMessage, WPARAM aW, LPARAM aL);
  void CreateControls();
  void Click(int aId);
  // The control of a window id, or Form when it is none of ours.
  TControl ControlOfId(int aId) const;
  // Keyboard: Tab, Shift+Tab, Enter. True when the message was used.
  bool PreTranslateMessage(const MSG &aMessage);
  std::vector<TControl> TabSequence() const;
  void FocusControl(TControl aControl);
  void FocusNextControl(bool aBackward);
  void FocusFirstControl();
  void RestoreFocus();
  bool IsTabStop(TControl aControl) const;
  LRESULT ControlColor(HDC aDc, HWND aControl);
  void DrawItem(const DRAWITEMSTRUCT &aItem);
  void Close();

  TLauncherPlatform &FPlatform;
  const TVisualStyle *FStyle;
  HWND FApplication = nullptr;
  HWND FHandle = nullptr;
  std::array<HWND, ControlCount> FControls{};
  std::array<TBounds, ControlCount> FBounds{};
  std::array<bool, ControlCount> FVisible{};
  std::wstring FFontFace;
  HFONT FWindowFont = nullptr;
  HFONT FBigFont = nullptr;
  HBRUSH FWhiteBrush = nullptr;
  HWND FFocused = nullptr; // the control that had the focus when the window was left
  TAbMeter FMeter1;
  TAbMeter FMeter2;
  // Declared after the meters: the form's unzipper holds them and goes first.
  std::unique_ptr<TSDIAppForm> FForm;
  bool FTerminateRequested = false;
  bool FQuit = false;
  int FExitCode = 0;
};

} // namespace ovk
