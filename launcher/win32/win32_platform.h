// The launcher's platform on Windows: the platform layer's answers, with the
// default install folder under C:\ebook\, the shell's own copy engine and
// shell link files (.lnk) for the shell routines of the install flow.
#pragma once

#include "launcher/launcher_platform.h"

namespace ovk {

class TWin32LauncherPlatform : public TLauncherPlatform {
public:
  // aShellCopyEngine: copy with SHFileOperationW (the window: the shell shows
  // its progress window and asks before replacing a file). Without it the
  // copy is made file by file and the replace question goes to the view (the
  // headless mode, where no dialog may appear and --overwrite decides).
  explicit TWin32LauncherPlatform(bool aShellCopyEngine = true) : FShellCopyEngine(aShellCopyEngine) {}

  // "C:\ebook\": txtPath starts as this followed by AppTarget.
  std::string DefaultInstallRoot() override;
  // FO_COPY from aSource (a path or a pattern) into the folder aDest, flags
  // 0, owned by the shell's owner window; aResult is the call's result.
  bool SystemShellCopy(const std::string &aSource, const std::string &aDest, int &aResult) override;
  // Writes aFolder + "\" + ShellLinkFileName(aLinkName) through the shell
  // link object: target aTarget, no arguments, working folder the part of
  // aTarget up to and including its last backslash or colon, description
  // aDescription. Raises EOleSysError when the shell link object cannot be
  // created; a link that cannot be saved is silently missing.
  bool SystemShellLink(const std::string &aFolder, const std::string &aLinkName, const std::string &aTarget,
                       const std::string &aDescription) override;

private:
  bool FShellCopyEngine;
};

// The file name of a shell link named aLinkName: its extension replaced by
// ".lnk" (LinkFileName's rule), then every character Windows does not allow
// in a file name (control characters, \ / : * ? " < > |) turned into "_" and
// a reserved device name before the first dot (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, any case) followed by "_", so that the link is an ordinary file in
// its folder. A title such as "Grammar: 2/3" would otherwise name a stream of
// a file "Grammar" or a file in another folder, and "Con" a device.
std::string ShellLinkFileName(const std::string &aLinkName);

// The top of the folder browser's tree for the root the launcher's logic
// names: its "/" (the root of the file system) is C:\ on Windows; any other
// root is taken as given.
std::string FolderBrowserRoot(const std::string &aRoot);

} // namespace ovk
