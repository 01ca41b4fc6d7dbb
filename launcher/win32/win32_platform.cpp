#include "launcher/win32/win32_platform.h"

namespace ovk {

std::string TWin32LauncherPlatform::DefaultInstallRoot() { return "C:\\ebook\\"; }

std::string FolderBrowserRoot(const std::string &aRoot) {
  if (aRoot.empty() || aRoot == "/" || aRoot == "\\") return "C:\\";
  return aRoot;
}

} // namespace ovk
