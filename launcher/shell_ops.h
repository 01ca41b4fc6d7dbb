// The launcher's four shell routines (RunProgram, ShellCopy, CreateShortcut,
// GetProgramsFolder) and the folder creation of the install flow, written
// once over the platform primitives of TLauncherPlatform.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "launcher/launcher_platform.h"
#include "launcher/view.h"

namespace ovk {

enum class ShortcutLocation : uint8_t { slDesktop, slFolder };
using enum ShortcutLocation;

// Opens Path with the command line Params (ShellExecuteW "open"). Dir is the
// part of Path before its last backslash. A relative Path (one that neither
// begins with a backslash nor has a colon as its second character; an empty
// one too) is taken under AppDir: file AppDir + "\" + Path, folder AppDir +
// "\" + Dir, shown normally, Params not passed. Otherwise: file Path,
// parameters Params, folder Dir, maximised. Returns whether a process was
// started (the flows do not look at it; the headless mode reports it).
bool RunProgram(TLauncherPlatform &aPlatform, const std::string &Path, const std::string &Params);

// Who answers the replace question of a shell copy.
using TReplaceQuestion = std::function<TReplaceAnswer(const std::string &aNativeFile)>;

// Copies like SHFileOperationW(FO_COPY) with flags 0. Source is a path or a
// folder followed by a wildcard pattern ("*", "?"; ASCII case ignored; "*.*"
// matches every name): each matching file is copied into Dest, each matching
// folder with all its content (merged into an existing one). Before an
// existing file is replaced, Owner is asked: Yes, Yes to all, No (the file
// is kept and the copy counts as failed) or Cancel (the copy stops). Dest is
// created when missing. The destination folder itself is never copied (a
// destination inside the source stays out of the copy). A link to a folder is not followed (it
// is left out); a link to a file is copied as the file. Returns 0 when every
// file was copied, else the first error code (ECANCELED for Cancel, EEXIST
// for a refused replacement). A platform with a copy engine of its own
// (TLauncherPlatform::SystemShellCopy) copies there instead.
int ShellCopy(TLauncherPlatform &aPlatform, const TReplaceQuestion &Owner, const std::string &Source,
              const std::string &Dest);

// Writes a shortcut to Target: a desktop entry (a .desktop file, mode 0755)
// named after LinkName with its last extension replaced by ".desktop" the
// way a .lnk name is made (path separators in the name become "_", so the
// file stays in its folder), in the desktop folder (slDesktop) or in Folder
// (slFolder). An empty folder writes nothing. The entry starts Target (made
// absolute against the current folder) with no arguments, in the folder part
// of Target, and carries LinkName as its name and Description as its comment.
// Nothing is reported when the file cannot be written. A platform with link
// files of its own (TLauncherPlatform::SystemShellLink) writes one of those.
void CreateShortcut(TLauncherPlatform &aPlatform, const std::string &Target, const std::string &LinkName,
                    ShortcutLocation Location, const std::string &Folder, const std::string &Description);

// The user's Programs folder (the menu entries' folder); empty when not found.
std::string GetProgramsFolder(TLauncherPlatform &aPlatform);

// ---- helpers, open to tests ----

// Creates a folder with every missing parent. Raises EInOutError for an
// empty path, a path with characters Windows does not allow in paths
// ("Invalid characters in path"), one of 260 UTF-16 units or more ("The
// specified path is too long"), and for a folder that cannot be made.
void ForceDirectories(TLauncherPlatform &aPlatform, const std::string &aPath);

// Windows-style wildcard match of one name (ASCII case ignored; "?" is one
// character; a pattern ending in ".*" also matches the name without any
// extension, so "*.*" matches every name).
bool MatchesWildcard(std::string_view aName, std::string_view aPattern);

// The link file name: the text from the last "." after the last backslash,
// slash or colon replaced by aExtension (appended when there is none), then the
// separators "\", "/" and control characters turned into "_".
std::string LinkFileName(const std::string &aLinkName, const std::string &aExtension);

// The text of the desktop entry CreateShortcut writes (native paths).
std::string DesktopEntryText(const std::string &aNativeTarget, const std::string &aNativeWorkingDir,
                             const std::string &aName, const std::string &aComment);

} // namespace ovk
