// Helpers of the Windows platform tests (run under Wine by
// scripts/test-windows): the process environment through the C library, so
// that the tests need no <windows.h>.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/codepages.h"
#include "platform/files.h"

namespace ovk::test {

// Sets (or, with nullopt, removes) an environment variable for the life of
// the object; the old state comes back afterwards. The C library's _wputenv_s
// changes the process environment the Win32 API reads. (It cannot set an
// empty value: an empty value removes the variable.)
class TScopedWinEnv {
public:
  TScopedWinEnv(const std::string &aName, const std::optional<std::string> &aValue)
      : FName(aName), FSaved(GetEnvironmentVariable(aName)) {
    Set(aValue);
  }
  ~TScopedWinEnv() { Set(FSaved); }
  TScopedWinEnv(const TScopedWinEnv &) = delete;
  TScopedWinEnv &operator=(const TScopedWinEnv &) = delete;

private:
  void Set(const std::optional<std::string> &aValue) {
    const std::u16string Name = Utf8ToUtf16(FName);
    const std::u16string Value = aValue ? Utf8ToUtf16(*aValue) : std::u16string();
    _wputenv_s(reinterpret_cast<const wchar_t *>(Name.c_str()), reinterpret_cast<const wchar_t *>(Value.c_str()));
  }
  std::string FName;
  std::optional<std::string> FSaved;
};

// Restores the current folder when a test changed it.
class TCurrentDirGuard {
public:
  TCurrentDirGuard() : FSaved(GetCurrentDir()) {}
  ~TCurrentDirGuard() { SetCurrentDir(FSaved); }
  TCurrentDirGuard(const TCurrentDirGuard &) = delete;
  TCurrentDirGuard &operator=(const TCurrentDirGuard &) = delete;

private:
  std::string FSaved;
};

// Windows error codes the tests expect from the system (winerror.h).
constexpr int WinErrorFileNotFound = 2;
constexpr int WinErrorPathNotFound = 3;
constexpr int WinErrorAccessDenied = 5;
constexpr int WinErrorAlreadyExists = 183;
constexpr int WinErrorDirectory = 267; // "The directory name is invalid"

} // namespace ovk::test
