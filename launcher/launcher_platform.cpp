/*
 * Forwards the launcher's questions and actions to the functions of the platform layer. The class
 * keeps no state, so an override can replace one operation without upsetting the others. Results
 * and error codes are handed back as they come. The exceptions are the program name, which has a
 * fallback, the install root, which is put together here, and the two system shell methods, which
 * do nothing by default.
 */
#include "launcher/launcher_platform.h"

#include "platform/ini.h"

namespace ovk {

std::string TLauncherPlatform::CurrentDir() { return GetCurrentDir(); }

std::string TLauncherPlatform::ExecutableName() {
  std::string Name = GetExecutableName();
  // An empty name from the system is replaced, so callers can put the result into titles and
  // messages without checking it.
  return Name.empty() ? std::string("ovk-launcher") : Name;
}

std::string TLauncherPlatform::ReadIniString(const std::string &aFileName, const std::string &aSection,
                                             const std::string &aKey, const std::string &aDefault) {
  // The ovk:: prefix is needed: without it the name would find this method first, and the call
  // would recurse without end. The same holds for the other methods named like the function they
  // call.
  return ovk::ReadIniString(aFileName, aSection, aKey, aDefault);
}

std::string TLauncherPlatform::VolumeRoot(const std::string &aPath) { return GetVolumeRoot(aPath); }
TDriveType TLauncherPlatform::DriveType(const std::string &aRoot) { return GetVolumeDriveType(aRoot); }
int64_t TLauncherPlatform::VolumeSize(const std::string &aRoot) { return GetVolumeTotalSize(aRoot); }

std::string TLauncherPlatform::DefaultInstallRoot() {
  std::string Home = GetUserHomeFolder();
  // An empty home gets no separator, so the result is then relative to the current folder instead
  // of starting at a root.
  if (!Home.empty() && Home.back() != PathDelim) Home += PathDelim;
  return Home + "ebook" + PathDelim;
}

bool TLauncherPlatform::FileExists(const std::string &aPath) { return ovk::FileExists(aPath); }
bool TLauncherPlatform::DirectoryExists(const std::string &aPath) { return ovk::DirectoryExists(aPath); }
bool TLauncherPlatform::PathExists(const std::string &aPath) { return ovk::PathExists(aPath); }
bool TLauncherPlatform::IsSymbolicLink(const std::string &aPath) { return ovk::IsSymbolicLink(aPath); }
int TLauncherPlatform::ListDirectory(const std::string &aPath, std::vector<TDirEntry> &aEntries) {
  return ovk::ListDirectory(aPath, aEntries);
}
int TLauncherPlatform::CreateDir(const std::string &aPath) { return ovk::CreateDir(aPath); }
int TLauncherPlatform::CopyFile(const std::string &aSource, const std::string &aDest) {
  return CopyFileTo(aSource, aDest);
}

int TLauncherPlatform::WriteTextFile(const std::string &aPath, const std::string &aText, uint32_t aUnixMode) {
  return WriteWholeFile(aPath, aText, aUnixMode);
}

std::string TLauncherPlatform::ExpandFileName(const std::string &aPath) { return ovk::ExpandFileName(aPath); }

std::string TLauncherPlatform::TempFolder() { return GetUserTempFolder(); }
void TLauncherPlatform::ClearRunFolder(const std::string &aPath) { ovk::ClearRunFolder(aPath); }
bool TLauncherPlatform::CreateRunFolder(const std::string &aPath) { return ovk::CreateRunFolder(aPath); }

bool TLauncherPlatform::ShellOpen(const std::string &aFile, const std::string &aParameters,
                                  const std::string &aDirectory, TShowWindow aShow) {
  return ovk::ShellOpen(aFile, aParameters, aDirectory, aShow);
}
std::string TLauncherPlatform::DesktopFolder() { return GetUserDesktopFolder(); }
std::string TLauncherPlatform::ProgramsFolder() { return GetUserApplicationsFolder(); }

// aResult stays untouched here, so it means something only after an override has answered true.
bool TLauncherPlatform::SystemShellCopy(const std::string &, const std::string &, int &) { return false; }
bool TLauncherPlatform::SystemShellLink(const std::string &, const std::string &, const std::string &,
                                        const std::string &) {
  return false;
}

} // namespace ovk
