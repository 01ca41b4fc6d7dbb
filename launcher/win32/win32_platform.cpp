#include "launcher/win32/win32_platform.h"

#include "launcher/shell_ops.h"
#include "platform/win32/shell_win32.h"

namespace ovk {

namespace {

char UpperAscii(char C) {
  return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C;
}

// Is the part of a name before its first dot (trailing blanks left out) a
// device name that Windows reserves, whatever follows it?
bool IsReservedDeviceName(const std::string &aBase) {
  std::string Name;
  for (char C : aBase)
    Name += UpperAscii(C);
  while (!Name.empty() && Name.back() == ' ')
    Name.pop_back();
  if (Name == "CON" || Name == "PRN" || Name == "AUX" || Name == "NUL") return true;
  return Name.size() == 4 && (Name.starts_with("COM") || Name.starts_with("LPT")) && Name[3] >= '1' &&
         Name[3] <= '9';
}

} // namespace

std::string TWin32LauncherPlatform::DefaultInstallRoot() {
  return "C:\\ebook\\";
}

bool TWin32LauncherPlatform::SystemShellCopy(const std::string &aSource, const std::string &aDest,
                                             int &aResult) {
  if (!FShellCopyEngine) return false;
  aResult = win32::ShellFileCopy(aSource, aDest);
  return true;
}

bool TWin32LauncherPlatform::SystemShellLink(const std::string &aFolder, const std::string &aLinkName,
                                             const std::string &aTarget, const std::string &aDescription) {
  // The path by plain concatenation, as the launcher builds paths.
  const std::string LinkPath = aFolder + "\\" + ShellLinkFileName(aLinkName);
  const size_t Sep = aTarget.find_last_of("\\:");
  win32::TShellLinkData Link;
  Link.Path = aTarget;
  Link.WorkingDirectory = Sep == std::string::npos ? std::string() : aTarget.substr(0, Sep + 1);
  Link.Description = aDescription;
  // The result of Save is not examined: a link that cannot be saved (into a
  // folder that does not exist) is silently missing.
  win32::SaveShellLink(LinkPath, Link);
  return true;
}

std::string ShellLinkFileName(const std::string &aLinkName) {
  std::string Name = LinkFileName(aLinkName, ".lnk");
  for (char &C : Name) {
    const auto U = static_cast<unsigned char>(C);
    if (U < 0x20 || C == '\\' || C == '/' || C == ':' || C == '*' || C == '?' || C == '"' || C == '<' ||
        C == '>' || C == '|')
      C = '_';
  }
  const std::string Base = Name.substr(0, Name.find('.'));
  if (IsReservedDeviceName(Base)) Name = Base + "_" + Name.substr(Base.size());
  return Name;
}

std::string FolderBrowserRoot(const std::string &aRoot) {
  if (aRoot.empty() || aRoot == "/" || aRoot == "\\") return "C:\\";
  return aRoot;
}

} // namespace ovk
