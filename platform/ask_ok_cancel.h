// A yes/no question to the user with the buttons OK and Cancel.
//
// A program with a window installs a handler that shows a dialog. Without
// one, the question goes to the controlling terminal when standard input is
// one, and is answered Cancel when there is nobody to ask (a test, a service,
// a pipe).
#pragma once

#include <functional>
#include <string>

namespace ovk {

using TAskOkCancelHandler = std::function<bool(const std::string &Caption, const std::string &Text)>;

// Installs (or, with an empty function, removes) the process-wide handler.
void SetAskOkCancelHandler(TAskOkCancelHandler aHandler);
// True for OK, false for Cancel.
bool AskOkCancel(const std::string &Caption, const std::string &Text);

} // namespace ovk
