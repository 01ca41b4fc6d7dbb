// The platform as the launcher uses it: one virtual operation per system
// question or action, each defaulting to the real platform layer. Tests derive
// from it and replace what they want to observe or steer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/shell.h"
#include "platform/volumes.h"

namespace ovk {

class TLauncherPlatform {
public:
  virtual ~TLauncherPlatform() = default;

  // ---- start-up ----
  virtual std::string CurrentDir();
  // The running program's file name without folder ("ovk-launcher").
  virtual std::string ExecutableName();
  virtual std::string ReadIniString(const std::string &aFileName, const std::string &aSection,
                                    const std::string &aKey, const std::string &aDefault);
  virtual std::string VolumeRoot(const std::string &aPath);
  virtual TDriveType DriveType(const std::string &aRoot);
  virtual int64_t VolumeSize(const std::string &aRoot);
  // The folder under which the default install folder lies ("$HOME/ebook/"
  // stands in for "C:\ebook\"), system form with a trailing backslash.
  virtual std::string DefaultInstallRoot();

  // ---- files ----
  virtual bool FileExists(const std::string &aPath);
  virtual bool DirectoryExists(const std::string &aPath);
  virtual bool PathExists(const std::string &aPath);
  // The path itself is a symbolic link (a reparse point on Windows).
  virtual bool IsSymbolicLink(const std::string &aPath);
  virtual int ListDirectory(const std::string &aPath, std::vector<TDirEntry> &aEntries);
  virtual int CreateDir(const std::string &aPath);
  virtual int CopyFile(const std::string &aSource, const std::string &aDest);
  // Writes a small text file in one piece with the given permission bits.
  // Returns 0 or the operating system's code.
  virtual int WriteTextFile(const std::string &aPath, const std::string &aText, uint32_t aUnixMode);
  // Full path (system form) of a path taken relative to the current folder.
  virtual std::string ExpandFileName(const std::string &aPath);

  // ---- the run folder ----
  virtual std::string TempFolder();
  virtual void ClearRunFolder(const std::string &aPath);
  virtual bool CreateRunFolder(const std::string &aPath);

  // ---- shell ----
  virtual bool ShellOpen(const std::string &aFile, const std::string &aParameters, const std::string &aDirectory,
                         TShowWindow aShow);
  virtual std::string DesktopFolder();
  virtual std::string ProgramsFolder();

  // ---- the system's own shell, where the platform has one ----
  // ShellCopy and CreateShortcut (shell_ops.h) hand their work to these
  // first. A platform with a shell of its own (Windows: SHFileOperationW and
  // shell link files) does it there and answers true; the default answers
  // false, and the routines copy and write a desktop entry themselves.
  // The copy: aResult gets the shell's result (0 for success).
  virtual bool SystemShellCopy(const std::string &aSource, const std::string &aDest, int &aResult);
  // A link named after aLinkName in aFolder (not empty) that starts aTarget
  // in the folder part of aTarget, with no arguments and aDescription.
  virtual bool SystemShellLink(const std::string &aFolder, const std::string &aLinkName,
                               const std::string &aTarget, const std::string &aDescription);
};

} // namespace ovk
