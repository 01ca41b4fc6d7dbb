// TQtLauncherWindow: the launcher window drawn with Qt Widgets. It builds the
// controls of the design (form_layout.h) at their positions and sizes, holds
// the window's logic (TSDIAppForm) and routes every click through its
// Dispatch, so no exception ever leaves a slot.
#pragma once

#include <QWidget>

#include <array>
#include <memory>

#include "launcher/launcher_platform.h"
#include "launcher/sdi_main.h"
#include "launcher/view.h"
#include "launcher/qt/meter.h"

namespace ovk {

struct TControlDesign;

class TQtLauncherWindow final : public QWidget, public ILauncherView {
public:
  TQtLauncherWindow(TLauncherPlatform &aPlatform, const TUnzipperFactory &aUnzipperFactory,
                    const std::string &aArchivePassword);
  ~TQtLauncherWindow() override;

  // Runs FormCreate (through Dispatch). Called once, before the window shows.
  void Create();
  TSDIAppForm &Form() { return *FForm; }
  QWidget *Control(TControl aControl) const { return FControls[static_cast<size_t>(aControl)]; }
  bool TerminateRequested() const { return FTerminateRequested; }
  // The font family chosen for the Korean texts.
  static QString HangulFontFamily();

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
  void BuildControls();
  // The widget of one control of the form design, of its kind and with its
  // own settings, inside its parent.
  QWidget *NewControlWidget(const TControlDesign &aDesign);
  // The buttons' clicks to the form's handlers, and the panel's tab order.
  void ConnectButtons();
  void Click(void (TSDIAppForm::*aHandler)());

  TLauncherPlatform &FPlatform;
  std::array<QWidget *, ControlCount> FControls{};
  std::array<bool, ControlCount> FVisible{};
  TQtMeter *FMeter1 = nullptr;
  TQtMeter *FMeter2 = nullptr;
  std::unique_ptr<TSDIAppForm> FForm;
  bool FTerminateRequested = false;
};

} // namespace ovk
