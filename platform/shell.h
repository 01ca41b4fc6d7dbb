// Shell services: starting programs and documents, copying one file, the
// user's folders and the run folder under the user's temporary folder. (The
// OK/Cancel question is in platform/ask_ok_cancel.h.)
//
// These are the small primitives the launcher's shell routines are written
// over; each mirrors one Windows call. Paths are in the system's backslash
// form unless a name says "native".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ovk {

// ---- command lines ----

// Splits a command line into arguments by the Windows rules for the arguments
// after the program name (CommandLineToArgvW, the C run-time's rules):
// - arguments are separated by blanks (space, tab) outside quotes;
// - a quotation mark toggles quoting and is dropped; inside quotes, a run of
//   quotation marks gives one literal mark for every third one (so "" inside
//   quotes is a literal mark that also ends the quoted part, and """ one that
//   keeps it);
// - 2n backslashes before a quotation mark give n backslashes and the mark
//   acts as above; 2n+1 backslashes give n backslashes and a literal mark;
//   backslashes not followed by a mark are literal.
std::vector<std::string> SplitCommandLine(std::string_view aCommandLine);

// ---- starting programs ----

// The show commands of ShellExecuteW that the launcher uses (a hint to the
// started program's first window; the POSIX start ignores it).
enum class TShowWindow : int { swShowMaximized = 3, swShow = 5 };
using enum TShowWindow;

// Opens aFile the way ShellExecuteW with the verb "open" does. On POSIX: a
// regular file with an execute bit is started directly (no shell), with
// aParameters split by SplitCommandLine (an argument that begins with a
// backslash is a path in the system's form and is turned native), in the
// working folder aDirectory (the current one when empty), in a session of its
// own so that it outlives the caller. Anything else that exists, and a
// program the system cannot run, goes to xdg-open. Returns whether a process
// was started; the started program's own success is not known.
bool ShellOpen(const std::string &aFile, const std::string &aParameters, const std::string &aDirectory,
               TShowWindow aShow);

// ---- files ----

// Copies one file: its bytes, its permission bits (never setuid, setgid,
// sticky) with owner write added (discs are read-only), and its modification
// time. An existing aDest is replaced (through a new file renamed over it, so
// a link at aDest is replaced, never followed, and a running program can be
// replaced). Returns 0 or the operating system's error code.
int CopyFileTo(const std::string &aSource, const std::string &aDest);

// Writes a small file in one piece: a new file with the permission bits
// aUnixMode is renamed over aPath, so a link planted at the name is replaced,
// never written through. Returns 0 or the operating system's error code.
int WriteWholeFile(const std::string &aPath, const std::string &aData, uint32_t aUnixMode);

// The running program's file name without its folder ("ovk-launcher").
std::string GetExecutableName();

// ---- the user's folders ----

// The user's home folder ($HOME, else the password database); empty if unknown.
std::string GetUserHomeFolder();
// The user's desktop by xdg-user-dir's rules: XDG_DESKTOP_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else from the
// environment, else ~/Desktop. The folder need not exist.
std::string GetUserDesktopFolder();
// The folder of the user's menu entries: $XDG_DATA_HOME/applications (default
// ~/.local/share/applications), created (mode 0700 for new parents) when
// missing. Empty when it cannot be found or made.
std::string GetUserApplicationsFolder();

// ---- the per-user temporary folder and the run folder ----

// The per-user folder that stands in for Windows' TEMP: TEMP when set (and not
// empty), else XDG_RUNTIME_DIR when it names a folder, else /tmp/ovk-<uid>,
// created with mode 0700 and accepted only when lstat shows a folder (not a
// link) owned by this user (its mode is then set to 0700). Empty when none
// is available.
std::string GetUserTempFolder();

// Clears the way for a run folder at aPath: a file or a link of that name is
// deleted (a link is never followed); a folder is removed with everything in
// it, links inside unlinked and never entered. Whatever cannot be removed
// stays; nothing is reported.
void ClearRunFolder(const std::string &aPath);

// Creates the run folder aPath (mode 0700) and checks what is there now: it
// must be a real folder (not a link) owned by this user, which then gets mode
// 0700. False when the folder is missing or fails the check, so that nobody
// else can plant or redirect the files put there.
bool CreateRunFolder(const std::string &aPath);

} // namespace ovk
