// A fresh folder under the system's temporary folder, removed with its
// content when the test ends.
#pragma once

#include <string>

namespace ovk::test {

class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir &) = delete;
  TTempDir &operator=(const TTempDir &) = delete;
  // Native path (slashes), no trailing separator.
  const std::string &Native() const { return FNative; }
  // The same folder in the system's backslash form.
  std::string Path() const;
  // Native path of a name inside the folder.
  std::string NativeOf(const std::string &aName) const { return FNative + "/" + aName; }
  // Backslash form of a name inside the folder.
  std::string PathOf(const std::string &aName) const;

private:
  std::string FNative;
};

// Runs a shell command (for test-time fixture makers such as zip and 7zz);
// returns its exit status.
int RunCommand(const std::string &aCommand);
// True when the tests run as Windows programs under Wine (scripts/test-windows
// sets OVK_UNDER_WINE=1). There is no POSIX shell there: tests that make
// their fixtures with zip, 7zz and other tools through RunCommand skip.
bool RunningUnderWine();
// Whole content of a native file ("" when missing).
std::string ReadNativeFile(const std::string &aNative);
void WriteNativeFile(const std::string &aNative, const std::string &aData);
// Single-quoted for /bin/sh.
std::string ShellQuote(const std::string &aText);
// Folder of the external fixtures (OVK_EXTERNAL_FIXTURES or the build's
// default); empty when absent.
std::string ExternalFixturesDir();

} // namespace ovk::test
