/*
 * Holds the strings that the window's flows and RunProgram share, plus the config.ini fallbacks; a
 * reset empties the strings and does not put the fallbacks back.
 */
#include "launcher/settings.h"

namespace ovk {

std::string AppDir;
std::string AppTitle;
std::string AppExe;
std::string AppTarget;
std::string RunDir;
std::string CopyMask;

const char *const DefaultAppTitle = "학습지도서";
const char *const DefaultAppExe = "main.exe";
const char *const DefaultAppTarget = "학습지도서";

void ResetLauncherSettings() {
  AppDir.clear();
  AppTitle.clear();
  AppExe.clear();
  AppTarget.clear();
  RunDir.clear();
  CopyMask.clear();
}

} // namespace ovk
