// The launcher's six program-wide settings.
//
// AppDir is the current folder at start-up in the system's backslash form
// (it ends with a backslash only at a root); AppTitle, AppExe and AppTarget
// come from config.ini; RunDir is the run folder of the run-from-disc flow;
// CopyMask is the source pattern of the last shell copy.
#pragma once

#include <string>

namespace ovk {

extern std::string AppDir;
extern std::string AppTitle;
extern std::string AppExe;
extern std::string AppTarget;
extern std::string RunDir;
extern std::string CopyMask;

// Empties all six (each start of a window does; tests call it between cases).
void ResetLauncherSettings();

// The defaults of the config.ini keys.
extern const char *const DefaultAppTitle;  // "학습지도서" (teaching guide)
extern const char *const DefaultAppExe;    // "main.exe"
extern const char *const DefaultAppTarget; // "학습지도서"

} // namespace ovk
