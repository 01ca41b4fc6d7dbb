// The launcher's platform on Windows: the platform layer's answers, with the
// default install folder under C:\ebook\ as the launcher has it.
#pragma once

#include "launcher/launcher_platform.h"

namespace ovk {

class TWin32LauncherPlatform : public TLauncherPlatform {
public:
  // "C:\ebook\": txtPath starts as this followed by AppTarget.
  std::string DefaultInstallRoot() override;
};

// The top of the folder browser's tree for the root the launcher's logic
// names: its "/" (the root of the file system) is C:\ on Windows; any other
// root is taken as given.
std::string FolderBrowserRoot(const std::string &aRoot);

} // namespace ovk
