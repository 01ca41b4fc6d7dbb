// A stand-in for the viewer (ebook.exe) and the installed program (main.exe)
// in the end-to-end tests: appends what it was started with to the log file
// named by the environment variable OVK_STUB_LOG, in UTF-8, and ends.
//
//   exe=<its own path>
//   cmdline=<the whole command line>
//   cwd=<the working folder>
//   show=<wShowWindow of the start-up info, -1 when none was given>
//   ---
// With OVK_STUB_WAIT_MS set it then stays running that long (a viewer still
// open while the launcher runs again).
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::string Utf8(const std::wstring &aText) {
  if (aText.empty()) return {};
  const int Size = ::WideCharToMultiByte(CP_UTF8, 0, aText.data(), static_cast<int>(aText.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string Result(static_cast<size_t>(Size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, aText.data(), static_cast<int>(aText.size()), Result.data(), Size,
                        nullptr, nullptr);
  return Result;
}

std::wstring Environment(const wchar_t *aName) {
  wchar_t Buffer[32768];
  const DWORD Got = ::GetEnvironmentVariableW(aName, Buffer, 32768);
  return Got > 0 && Got < 32768 ? std::wstring(Buffer, Got) : std::wstring();
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring Log = Environment(L"OVK_STUB_LOG");
  if (Log.empty()) return 0;
  wchar_t Module[32768];
  const DWORD ModuleLength = ::GetModuleFileNameW(nullptr, Module, 32768);
  wchar_t Folder[32768];
  const DWORD FolderLength = ::GetCurrentDirectoryW(32768, Folder);
  STARTUPINFOW Start;
  ::GetStartupInfoW(&Start);
  const int Show = (Start.dwFlags & STARTF_USESHOWWINDOW) ? Start.wShowWindow : -1;

  std::string Record = "exe=" + Utf8(std::wstring(Module, ModuleLength)) + "\n";
  Record += "cmdline=" + Utf8(::GetCommandLineW()) + "\n";
  Record += "cwd=" + Utf8(std::wstring(Folder, FolderLength)) + "\n";
  Record += "show=" + std::to_string(Show) + "\n---\n";

  HANDLE File = ::CreateFileW(Log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) return 1;
  DWORD Written = 0;
  ::WriteFile(File, Record.data(), static_cast<DWORD>(Record.size()), &Written, nullptr);
  ::CloseHandle(File);
  if (const std::wstring Wait = Environment(L"OVK_STUB_WAIT_MS"); !Wait.empty())
    ::Sleep(std::wcstoul(Wait.c_str(), nullptr, 10));
  return 0;
}
