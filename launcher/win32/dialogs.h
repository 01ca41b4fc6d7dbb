// The launcher's dialogs on Windows: the simple message box, the default
// error box, the shell's folder browser and the replace question.
//
// Every text is UTF-8 and goes to the W calls as UTF-16; a line break in a
// message is CR LF, as Windows message boxes take it.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "launcher/view.h"
#include "platform/win32/win32_api.h"

namespace ovk {

// A modal message box with one OK button: MB_ICONERROR for the error box,
// no icon for a plain message.
void ShowLauncherMessageBox(HWND aOwner, const std::string &aText, const std::string &aCaption,
                            TMessageBoxKind aKind);

// The shell's folder browser (SHBrowseForFolderW) in the new dialog style
// (resizable, with a button for making a new folder, no edit box), only
// file-system folders selectable, the tree rooted at aRoot, nothing
// preselected, owned by aOwner, with aPrompt above the tree, centred over
// aCentreOn when given (the owner may be a window without size). The chosen
// folder's full path, or nothing when the user cancels (or chose something
// that has no file-system path). Needs COM in a single-threaded apartment.
std::optional<std::string> BrowseForFolderDialog(HWND aOwner, const std::string &aPrompt,
                                                 const std::string &aRoot, HWND aCentreOn = nullptr);

// "Replace the existing file?" with Yes, No and Cancel.
TReplaceAnswer AskReplaceDialog(HWND aOwner, const std::string &aCaption, const std::string &aNativeFile);

// ---- the default error box for errors that reach a window procedure or a
// callback ----

// The window that owns the error box (the launcher window once it exists)
// and its caption (the program's title).
void SetErrorBoxOwner(HWND aOwner, const std::string &aCaption);

// Shows the default error box for aError: the innermost message with the
// final "." rule, the error icon, one OK button, the program's title. Never
// throws. A second error raised while the box is up (a window that fails to
// paint under it) is not shown again.
void ShowUncaughtError(std::exception_ptr aError) noexcept;

} // namespace ovk
