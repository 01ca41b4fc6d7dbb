// The OK/Cancel question on Windows: the installed handler, else a
// task-modal message box without an owner window.
#include "platform/ask_ok_cancel.h"
#include "platform/win32/win32_api.h"

namespace ovk {

namespace {

TAskOkCancelHandler &Handler() {
  static TAskOkCancelHandler H;
  return H;
}

} // namespace

void SetAskOkCancelHandler(TAskOkCancelHandler aHandler) { Handler() = std::move(aHandler); }

bool AskOkCancel(const std::string &Caption, const std::string &Text) {
  if (Handler()) return Handler()(Caption, Text);
  return ::MessageBoxW(nullptr, win32::Widen(Text).c_str(), win32::Widen(Caption).c_str(),
                       MB_OKCANCEL | MB_TASKMODAL) == IDOK;
}

} // namespace ovk
