// A window without pixels: every control's state held in memory, starting
// from the design (form_layout.h). The headless mode runs the flows on it,
// and tests use it as the fake view, reading back every text, position and
// call.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "launcher/form_layout.h"
#include "launcher/view.h"

namespace ovk {

class TLauncherModelView;

// A meter that keeps its value and tells its view of every change.
class TModelMeter final : public IAbProgressMeter {
public:
  TModelMeter(TLauncherModelView &aView, TControl aId) : FView(aView), FId(aId) {}
  void DoProgress(uint8_t Progress) override;
  void Reset() override;
  uint8_t Value() const { return FValue; }
  // Every value shown, in order (resets as 0).
  const std::vector<uint8_t> &History() const { return FHistory; }
  int ResetCount() const { return FResets; }

private:
  TLauncherModelView &FView;
  TControl FId;
  uint8_t FValue = 0;
  int FResets = 0;
  std::vector<uint8_t> FHistory;
};

struct TShownMessage {
  std::string Text;
  std::string Caption;
  TMessageBoxKind Kind;
};

class TLauncherModelView : public ILauncherView {
public:
  TLauncherModelView();

  std::string Text(TControl aControl) const override { return State(aControl).Text; }
  void SetText(TControl aControl, const std::string &aText) override { State(aControl).Text = aText; }
  TBounds Bounds(TControl aControl) const override { return State(aControl).Bounds; }
  void SetBounds(TControl aControl, const TBounds &aBounds) override { State(aControl).Bounds = aBounds; }
  bool Visible(TControl aControl) const override { return State(aControl).Visible; }
  void SetVisible(TControl aControl, bool aVisible) override { State(aControl).Visible = aVisible; }
  bool Checked(TControl aControl) const override { return State(aControl).Checked; }
  void SetChecked(TControl aControl, bool aChecked) override { State(aControl).Checked = aChecked; }
  IAbProgressMeter &Meter(TControl aControl) override;

  void ShowMessageBox(const std::string &aText, const std::string &aCaption, TMessageBoxKind aKind) override;
  std::optional<std::string> BrowseForFolder(const std::string &aPrompt, const std::string &aRoot) override;
  TReplaceAnswer AskReplace(const std::string &aNativeFile) override;
  void ProcessMessages() override;
  void Terminate() override { ++FTerminateCount; }

  // Is the control shown on screen: itself and its parent visible?
  bool Showing(TControl aControl) const;

  // ---- what tests and the headless mode steer and read ----
  TModelMeter &ModelMeter(TControl aControl);
  std::vector<TShownMessage> Messages;
  std::vector<std::string> BrowsePrompts; // prompt of each folder browser shown
  std::vector<std::string> BrowseRoots;
  std::optional<std::string> FolderAnswer; // what the folder browser returns
  std::vector<std::string> ReplaceQuestions;
  TReplaceAnswer ReplaceAnswer = TReplaceAnswer::raNo;
  int ProcessMessagesCount = 0;
  // Run on each ProcessMessages (a test's "click in the middle of a flow").
  std::function<void()> OnProcessMessages;
  int TerminateCount() const { return FTerminateCount; }

  // Called after a meter shows a new value (before events are processed).
  virtual void MeterChanged(TControl aMeter, uint8_t aValue) {}

private:
  struct TControlState {
    std::string Text;
    TBounds Bounds;
    bool Visible = true;
    bool Checked = false;
  };
  TControlState &State(TControl aControl) { return FStates[static_cast<size_t>(aControl)]; }
  const TControlState &State(TControl aControl) const { return FStates[static_cast<size_t>(aControl)]; }

  std::array<TControlState, ControlCount> FStates;
  TModelMeter FMeter1{*this, TControl::AbMeter1};
  TModelMeter FMeter2{*this, TControl::AbMeter2};
  int FTerminateCount = 0;
};

} // namespace ovk
