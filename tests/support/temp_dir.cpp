#include "tests/support/temp_dir.h"

#include "platform/codepages.h"

#if __has_include(<process.h>)
#include <windows.h> // CreateProcessW
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;

namespace ovk::test {

namespace {

std::string RandomName(const char *aPrefix) {
  static std::mt19937_64 Random{std::random_device{}()};
  char Name[48];
  std::snprintf(Name, sizeof Name, "%s%012llx", aPrefix, static_cast<unsigned long long>(Random() & 0xFFFFFFFFFFFFull));
  return Name;
}

std::string ToBackslashes(std::string S) {
  for (char &C : S)
    if (C == '/') C = '\\';
  return S;
}

// Under Wine the Windows drive Z: is the host's root folder. The test
// folders live in the host's /tmp, so that the host's tools (zip, 7zz, ...)
// reach them under the same name: "/tmp/x" on the host is "Z:\tmp\x" for
// the Windows program.
constexpr const char *WineHostDrive = "Z:";

std::string ToProgramPath(const std::string &aNative) {
  if (RunningUnderWine() && !aNative.empty() && aNative[0] == '/') return WineHostDrive + ToBackslashes(aNative);
  return aNative;
}

// A path object from UTF-8 text (a plain string would be taken in the ANSI
// code page on Windows).
fs::path Utf8Path(const std::string &aUtf8) { return fs::path(std::u8string(aUtf8.begin(), aUtf8.end())); }

} // namespace

TTempDir::TTempDir() {
  // A new folder with a random name: create_directory says false when the
  // name is taken, so the folder is always a fresh one of ours.
  const bool Wine = RunningUnderWine();
  const fs::path Temp = Wine ? fs::path(std::string(WineHostDrive) + "\\tmp") : fs::temp_directory_path();
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    const std::string Name = RandomName("ovk-test-");
    const fs::path Dir = Temp / Name;
    std::error_code Ec;
    if (fs::create_directory(Dir, Ec)) {
      fs::permissions(Dir, fs::perms::owner_all, fs::perm_options::replace, Ec); // private, as mkdtemp makes it
      if (Wine) {
        FNative = "/tmp/" + Name;
      } else {
        const std::u8string Utf8 = Dir.u8string();
        FNative.assign(Utf8.begin(), Utf8.end());
      }
      return;
    }
    if (Ec) throw std::runtime_error("cannot create a folder in " + Temp.string() + ": " + Ec.message());
  }
  throw std::runtime_error("no free temporary folder name in " + Temp.string());
}

TTempDir::~TTempDir() {
  // Under Wine the host removes the folder: it may hold names that Windows
  // cannot show (a colon, a name made in another code page), which the
  // Windows side can neither list properly nor delete.
  if (RunningUnderWine() && !FNative.empty() && FNative[0] == '/' && 
      RunCommand("chmod -R u+rwX " + ShellQuote(FNative) + " 2>/dev/null; rm -rf " + ShellQuote(FNative)) == 0)
    return;
  std::error_code Ec;
  // Make read-only folders removable again.
  const fs::path Root = Utf8Path(ToProgramPath(FNative));
  for (auto It = fs::recursive_directory_iterator(Root, fs::directory_options::skip_permission_denied, Ec);
       !Ec && It != fs::recursive_directory_iterator(); It.increment(Ec)) {
    if (It->is_directory(Ec) && !It->is_symlink(Ec))
      fs::permissions(It->path(), fs::perms::owner_all, fs::perm_options::add, Ec);
  }
  fs::remove_all(Root, Ec);
}

std::string TTempDir::Path() const { return ToBackslashes(ToProgramPath(FNative)); }
std::string TTempDir::PathOf(const std::string &aName) const { return ToBackslashes(ToProgramPath(NativeOf(aName))); }

#if __has_include(<process.h>)
namespace {

// One argument of a Windows command line (the rules CommandLineToArgvW
// reads back): in quotes, a quotation mark escaped by a backslash and the
// backslashes before a quotation mark (or the closing one) doubled.
std::string QuoteWindowsArgument(const std::string &aArg) {
  std::string R = "\"";
  size_t Backslashes = 0;
  for (char C : aArg) {
    if (C == '\\') {
      ++Backslashes;
      continue;
    }
    R.append(C == '"' ? Backslashes * 2 + 1 : Backslashes, '\\');
    Backslashes = 0;
    R += C;
  }
  R.append(Backslashes * 2, '\\');
  return R + "\"";
}

// Runs a command with the host's /bin/sh from a Windows program under Wine,
// which starts a host program when asked to start one (Z:\bin\sh). Wine
// gives no exit code for it and does not wait, so the shell writes the
// command's status into a file that is awaited here.
int RunHostCommand(const std::string &aCommand) {
  const std::string Status = "/tmp/" + RandomName("ovk-wine-status-");
  const char *HostPath = std::getenv("OVK_HOST_PATH");
  const std::string Script = "PATH=" + ShellQuote(HostPath && *HostPath ? HostPath : "/usr/local/bin:/usr/bin:/bin") +
                             "; export PATH; ( " + aCommand + " ); echo $? > " + ShellQuote(Status + ".new") +
                             " && mv " + ShellQuote(Status + ".new") + " " + ShellQuote(Status);
  // In UTF-16: a narrow command line would be read in the ANSI code page.
  const std::u16string CommandLine = u"sh -c " + Utf8ToUtf16(QuoteWindowsArgument(Script));
  std::wstring Line(CommandLine.begin(), CommandLine.end());
  STARTUPINFOW Startup = {};
  Startup.cb = sizeof Startup;
  PROCESS_INFORMATION Process = {};
  if (!::CreateProcessW(L"Z:\\bin\\sh", Line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup,
                        &Process))
    return -1;
  // A host program is no Windows process: Wine's record of it holds no real
  // handles (a null process handle and a small bogus thread handle), so
  // nothing is closed. (The C library's _wspawnl closes that thread handle;
  // in a test program that had used the shell and the registry, this at
  // times closed the registry's handle of HKEY_CURRENT_USER, and every later
  // registry call failed with ERROR_INVALID_HANDLE.)
  const std::string StatusFile = ToProgramPath(Status);
  // Fixture makers finish in seconds; ten minutes is a hung tool.
  for (int Waited = 0; Waited < 600 * 200; ++Waited) {
    std::ifstream In(StatusFile);
    int Code = -1;
    if (In >> Code) {
      In.close();
      std::remove(StatusFile.c_str());
      return Code;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

} // namespace
#endif

int RunCommand(const std::string &aCommand) {
#if __has_include(<process.h>)
  if (RunningUnderWine()) return RunHostCommand(aCommand);
#endif
  int Rc = std::system(aCommand.c_str());
  if (Rc == -1) return -1;
#if defined(WIFEXITED)
  return WIFEXITED(Rc) ? WEXITSTATUS(Rc) : 128 + WTERMSIG(Rc);
#else
  return Rc; // the C library gives the exit code itself
#endif
}

bool RunningUnderWine() {
  const char *E = std::getenv("OVK_UNDER_WINE");
  return E && std::string_view(E) == "1";
}

std::string ReadNativeFile(const std::string &aNative) {
  std::ifstream In(Utf8Path(ToProgramPath(aNative)), std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

void WriteNativeFile(const std::string &aNative, const std::string &aData) {
  std::ofstream Out(Utf8Path(ToProgramPath(aNative)), std::ios::binary | std::ios::trunc);
  Out.write(aData.data(), static_cast<std::streamsize>(aData.size()));
  if (!Out) throw std::runtime_error("cannot write " + aNative);
}

std::string ShellQuote(const std::string &aText) {
  std::string R = "'";
  for (char C : aText) {
    if (C == '\'') R += "'\\''";
    else R += C;
  }
  return R + "'";
}

std::string ExternalFixturesDir() {
  const char *E = std::getenv("OVK_EXTERNAL_FIXTURES");
  if (!E || !*E) E = std::getenv("OVK_EXTERNAL_FIXTURES_DEFAULT");
  if (!E || !*E) return {};
  std::error_code Ec;
  return fs::is_directory(E, Ec) ? std::string(E) : std::string();
}

} // namespace ovk::test
