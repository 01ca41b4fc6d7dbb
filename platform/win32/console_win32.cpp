// The console on Windows: the C library's descriptors over their handles,
// and the console input and output (CONIN$, CONOUT$) for questions. Text
// goes to a console as UTF-16 (WriteConsoleW) and comes from it as UTF-16
// (ReadConsoleW); files and pipes get the bytes as they are.
#include "platform/console.h"

#include <io.h>

#include <algorithm>

#include "platform/win32/win32_api.h"

#include <shellapi.h>

namespace ovk {

namespace {

HANDLE FdHandle(int aFd) {
  const intptr_t H = ::_get_osfhandle(aFd);
  return H == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(H);
}

bool IsConsole(HANDLE aHandle) {
  DWORD Mode = 0;
  return aHandle && aHandle != INVALID_HANDLE_VALUE && ::GetConsoleMode(aHandle, &Mode);
}

int WriteToHandle(HANDLE aHandle, std::string_view aText) {
  if (!aHandle || aHandle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  if (IsConsole(aHandle)) {
    // Escape sequences (the progress line's "erase to the end") are read as
    // such where the console can (Windows 10 on); elsewhere the call fails.
    constexpr DWORD VirtualTerminalProcessing = 0x0004;
    DWORD Mode = 0;
    if (::GetConsoleMode(aHandle, &Mode) && !(Mode & VirtualTerminalProcessing))
      ::SetConsoleMode(aHandle, Mode | VirtualTerminalProcessing);
    const std::wstring Text = win32::Widen(aText);
    DWORD Written = 0;
    return ::WriteConsoleW(aHandle, Text.data(), static_cast<DWORD>(Text.size()), &Written, nullptr)
               ? 0
               : win32::LastErrorCode();
  }
  while (!aText.empty()) {
    DWORD Written = 0;
    const DWORD Count = static_cast<DWORD>(std::min<size_t>(aText.size(), 1u << 30));
    if (!::WriteFile(aHandle, aText.data(), Count, &Written, nullptr)) return win32::LastErrorCode();
    aText.remove_prefix(Written);
  }
  return 0;
}

// The console input's mode to put back when the program is interrupted
// while echo is off (the console keeps its mode after the program ends).
HANDLE GEchoRestoreHandle = nullptr;
DWORD GEchoRestoreMode = 0;

BOOL WINAPI RestoreEchoOnControl(DWORD) {
  if (HANDLE H = GEchoRestoreHandle) ::SetConsoleMode(H, GEchoRestoreMode);
  return FALSE; // the next handler (the default one ends the program)
}

} // namespace

std::vector<std::string> ProgramArguments(int, char **) {
  std::vector<std::string> Args;
  int Count = 0;
  LPWSTR *List = ::CommandLineToArgvW(::GetCommandLineW(), &Count);
  if (!List) return Args;
  for (int I = 1; I < Count; ++I)
    Args.push_back(win32::Narrow(List[I]));
  ::LocalFree(List);
  return Args;
}

bool IsTerminalFd(int aFd) {
  return IsConsole(FdHandle(aFd));
}

int WriteToFd(int aFd, std::string_view aText) {
  return WriteToHandle(FdHandle(aFd), aText);
}

int TerminalColumns(int aFd) {
  CONSOLE_SCREEN_BUFFER_INFO Info;
  if (!::GetConsoleScreenBufferInfo(FdHandle(aFd), &Info)) return 0;
  return Info.srWindow.Right - Info.srWindow.Left + 1;
}

struct TUserTerminal::TState {
  HANDLE In = INVALID_HANDLE_VALUE;
  HANDLE Out = INVALID_HANDLE_VALUE;
};

TUserTerminal::TUserTerminal() : FState(std::make_unique<TState>()) {
  if (!IsTerminalFd(StdInputFd)) return;
  auto Open = [](const wchar_t *aName) {
    return ::CreateFileW(aName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  };
  FState->In = Open(L"CONIN$");
  FState->Out = Open(L"CONOUT$");
}

TUserTerminal::~TUserTerminal() {
  if (FState->In != INVALID_HANDLE_VALUE) ::CloseHandle(FState->In);
  if (FState->Out != INVALID_HANDLE_VALUE) ::CloseHandle(FState->Out);
}

bool TUserTerminal::IsOpen() const {
  return FState->In != INVALID_HANDLE_VALUE && FState->Out != INVALID_HANDLE_VALUE;
}

std::optional<std::string> TUserTerminal::Ask(const std::string &aPrompt, bool aEcho) {
  if (!IsOpen()) return std::nullopt;
  const HANDLE In = FState->In;
  // Echo goes off before the prompt is shown (see the POSIX half).
  DWORD Saved = 0;
  bool EchoOff = false;
  if (!aEcho && ::GetConsoleMode(In, &Saved)) {
    GEchoRestoreMode = Saved;
    GEchoRestoreHandle = In;
    ::SetConsoleCtrlHandler(RestoreEchoOnControl, TRUE);
    EchoOff = ::SetConsoleMode(In, Saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  auto RestoreEcho = [&] {
    if (!EchoOff) return;
    ::SetConsoleMode(In, Saved);
    GEchoRestoreHandle = nullptr;
    ::SetConsoleCtrlHandler(RestoreEchoOnControl, FALSE);
    WriteToHandle(FState->Out, "\n"); // the line end the user typed, unseen
  };
  if (WriteToHandle(FState->Out, aPrompt) != 0) {
    RestoreEcho();
    return std::nullopt;
  }
  std::wstring Line;
  bool Got = false;
  for (;;) {
    wchar_t C;
    DWORD Read = 0;
    if (!::ReadConsoleW(In, &C, 1, &Read, nullptr) || Read == 0) break;
    Got = true;
    if (C == L'\n') break;
    Line += C;
  }
  RestoreEcho();
  if (!Got) {
    WriteToHandle(FState->Out, "\n");
    return std::nullopt;
  }
  if (!Line.empty() && Line.back() == L'\r') Line.pop_back();
  return win32::Narrow(Line);
}

} // namespace ovk
