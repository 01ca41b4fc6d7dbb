/*
 * Keeps the controls' state in memory and records what a flow asks of its window. Dialogs do not
 * wait: each question is logged and answered at once from the preset FolderAnswer or
 * ReplaceAnswer, so those must be set before the flow runs. Meter changes come back to the view,
 * which then processes events.
 */
#include "launcher/model_view.h"

#include "platform/exceptions.h"

namespace ovk {

void TModelMeter::DoProgress(uint8_t Progress) {
  // A repeated value is not recorded: after a reset, the calls 0, 5, 5, 9 add only 5 and 9 to the
  // history.
  if (Progress == FValue) return;
  FValue = Progress;
  FHistory.push_back(Progress);
  FView.MeterChanged(FId, Progress);
  FView.ProcessMessages();
}

void TModelMeter::Reset() {
  ++FResets;
  FValue = 0;
  FHistory.push_back(0);
  FView.MeterChanged(FId, 0);
}

TLauncherModelView::TLauncherModelView() {
  for (const TControlDesign &D : FormDesign()) {
    TControlState &S = State(D.Id);
    S.Text = std::string(D.Text);
    S.Bounds = D.Bounds;
    S.Visible = D.Visible;
    S.Checked = D.Checked;
  }
}

TModelMeter &TLauncherModelView::ModelMeter(TControl aControl) {
  OVK_ASSERT(aControl == TControl::AbMeter1 || aControl == TControl::AbMeter2, "not a meter");
  return aControl == TControl::AbMeter1 ? FMeter1 : FMeter2;
}

IAbProgressMeter &TLauncherModelView::Meter(TControl aControl) { return ModelMeter(aControl); }

void TLauncherModelView::ShowMessageBox(const std::string &aText, const std::string &aCaption,
                                        TMessageBoxKind aKind) {
  Messages.push_back({aText, aCaption, aKind});
}

std::optional<std::string> TLauncherModelView::BrowseForFolder(const std::string &aPrompt, const std::string &aRoot) {
  BrowsePrompts.push_back(aPrompt);
  BrowseRoots.push_back(aRoot);
  return FolderAnswer;
}

TReplaceAnswer TLauncherModelView::AskReplace(const std::string &aNativeFile) {
  ReplaceQuestions.push_back(aNativeFile);
  return ReplaceAnswer;
}

void TLauncherModelView::ProcessMessages() {
  ++ProcessMessagesCount;
  if (OnProcessMessages) OnProcessMessages();
}

bool TLauncherModelView::Showing(TControl aControl) const {
  if (!Visible(aControl)) return false;
  TControl Parent = DesignOf(aControl).Parent;
  // Looks one level up only. A control that is its own parent, or lies directly on the form, needs
  // just its own flag.
  return Parent == aControl || Parent == TControl::Form || Visible(Parent);
}

} // namespace ovk
