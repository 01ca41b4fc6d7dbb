// The Windows shell primitives that have no POSIX counterpart in
// platform/shell.h: the shell's own copy engine, shell link files and the
// owner window of the shell's dialogs. Declared without <windows.h>, so the
// Win32 window (launcher/win32/) and the tests under Wine can use them; the
// launcher's shell routines on Windows are written over them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/exceptions.h"

namespace ovk::win32 {

// A COM call that failed: the HRESULT and the system's text for it.
class EOleSysError : public Exception {
public:
  EOleSysError(int32_t aErrorCode, const std::string &aMessage) : Exception(aMessage), ErrorCode(aErrorCode) {}
  int32_t ErrorCode;
};

// The window that owns the shell's dialogs (progress, replace questions) and
// ShellExecuteW's error boxes: an HWND, null for none (the default).
void SetShellOwnerWindow(void *aWindow);
void *ShellOwnerWindow();

// One SHFileOperationW call: FO_COPY from aSource (a path or a wildcard
// pattern) to the folder aDest, flags 0, so the shell shows its progress
// window, asks before replacing files and copies matched folders with all
// their content. Both lists are passed with two terminating null
// characters. Returns the call's result unchanged: 0 for success, non-zero
// when the copy failed or the user cancelled it.
int ShellFileCopy(const std::string &aSource, const std::string &aDest);

// What a shell link file (.lnk) holds, as IShellLinkW reports it.
struct TShellLinkData {
  std::string Path;
  std::string Arguments;
  std::string WorkingDirectory;
  std::string Description;
};

// Writes the shell link aLinkPath (CLSID_ShellLink through IShellLinkW and
// IPersistFile::Save, not remembered as the current file) that starts
// aData.Path with aData.Arguments in aData.WorkingDirectory and carries
// aData.Description. COM is initialised for the calling thread when it was
// not. Raises EOleSysError when the shell link object cannot be created;
// returns the HRESULT of Save (the results of the setters are not examined).
int32_t SaveShellLink(const std::string &aLinkPath, const TShellLinkData &aData);

// Reads a shell link file back; empty when it cannot be loaded.
std::optional<TShellLinkData> LoadShellLink(const std::string &aLinkPath);

} // namespace ovk::win32
