// The per-user temporary folder and the run folder on POSIX.
//
// A shared temporary folder (/tmp) lets every user create names in it. The
// launcher empties and refills its run folder on every run, so it must make
// sure nobody else can have planted the folder, a link in its place or files
// in it: the parent is per user (TEMP, XDG_RUNTIME_DIR or /tmp/ovk-<uid>
// checked with lstat), clearing never follows a link, and the run folder is
// checked after it was created.
#include "platform/shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"

namespace ovk {

namespace {

// Is the native path a real folder (not a link) owned by this user? Its mode
// is then narrowed to 0700.
bool IsOwnPrivateFolder(const std::string &aNative) {
  struct stat S;
  if (lstat(aNative.c_str(), &S) != 0) return false;
  if (!S_ISDIR(S.st_mode) || S.st_uid != geteuid()) return false;
  if ((S.st_mode & 07777) != 0700 && chmod(aNative.c_str(), 0700) != 0) return false;
  return true;
}

} // namespace

std::string GetUserTempFolder() {
  const char *Temp = std::getenv("TEMP");
  if (Temp && *Temp) return NativeToPath(Temp);
  const char *Runtime = std::getenv("XDG_RUNTIME_DIR");
  if (Runtime && *Runtime) {
    struct stat S;
    if (stat(Runtime, &S) == 0 && S_ISDIR(S.st_mode)) return NativeToPath(Runtime);
  }
  std::string Own = "/tmp/ovk-" + std::to_string(geteuid());
  if (mkdir(Own.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return IsOwnPrivateFolder(Own) ? NativeToPath(Own) : std::string();
}

void ClearRunFolder(const std::string &aPath) {
  std::string Native = PathToNative(aPath);
  struct stat S;
  if (lstat(Native.c_str(), &S) != 0) return;
  if (S_ISDIR(S.st_mode))
    RemoveTree(aPath);
  else
    unlink(Native.c_str());
}

bool CreateRunFolder(const std::string &aPath) {
  std::string Native = PathToNative(aPath);
  if (mkdir(Native.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsOwnPrivateFolder(Native);
}

} // namespace ovk
