/*
 * Buffers UTF-8 text for one output handle and sends it in batches. Write appends to the pending
 * text, and Send passes the bytes unchanged to a file or pipe, or converts them to UTF-16 for a
 * console. The constructor decides between the two once, by whether GetConsoleMode succeeds on the
 * handle.
 */
#include "launcher/win32/console.h"

namespace ovk {

namespace {

bool IsUsableHandle(HANDLE aHandle) {
  return aHandle && aHandle != INVALID_HANDLE_VALUE && ::GetFileType(aHandle) != FILE_TYPE_UNKNOWN;
}

HANDLE OpenConsoleOutput() {
  return ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

} // namespace

THandleOutput::THandleOutput(HANDLE aHandle) : FHandle(aHandle) {
  DWORD Mode = 0;
  FConsole = IsUsableHandle(aHandle) && ::GetConsoleMode(aHandle, &Mode);
}

THandleOutput::~THandleOutput() {
  // Nothing can follow any more, so an incomplete last sequence goes out too.
  Send(true);
}

void THandleOutput::Write(std::string_view aText) {
  FPending.append(aText);
  if (FPending.size() >= 4096) Send(false);
}

void THandleOutput::Send(bool aAll) {
  if (FPending.empty()) return;
  if (!IsUsableHandle(FHandle)) {
    FPending.clear();
    return;
  }
  if (!FConsole) {
    DWORD Written = 0;
    ::WriteFile(FHandle, FPending.data(), static_cast<DWORD>(FPending.size()), &Written, nullptr);
    FPending.clear();
    return;
  }
  size_t End = FPending.size();
  if (!aAll) {
    // Leave a last sequence that is not complete yet for the next flush.
    size_t Start = End - 1;
    // Steps back over at most three continuation bytes to find the last lead byte. With 41 EA B0
    // pending, Start stops at 1; EA needs 3 bytes but only 2 are there, so End becomes 1 and EA B0
    // stay pending.
    while (Start > 0 && End - Start < 4 && (static_cast<unsigned char>(FPending[Start]) & 0xC0) == 0x80)
      --Start;
    const auto Lead = static_cast<unsigned char>(FPending[Start]);
    const size_t Need = Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : Lead >= 0xC0 ? 2 : 1;
    if (End - Start < Need) End = Start;
  }
  const std::wstring Text = win32::Widen(std::string_view(FPending).substr(0, End));
  DWORD Written = 0;
  ::WriteConsoleW(FHandle, Text.data(), static_cast<DWORD>(Text.size()), &Written, nullptr);
  FPending.erase(0, End);
}

// The standard handle, or the parent's console when the handle is not real
// (attached once, for both outputs).
HANDLE TConsoleOutputs::Handle(DWORD aWhich) {
  HANDLE H = ::GetStdHandle(aWhich);
  if (IsUsableHandle(H)) return H;
  // AttachConsole fails once the process has a console, so the first result is kept for the second
  // output.
  static const bool Attached = ::AttachConsole(ATTACH_PARENT_PROCESS) != 0;
  return Attached ? OpenConsoleOutput() : INVALID_HANDLE_VALUE;
}

TConsoleOutputs::TConsoleOutputs() : FOut(Handle(STD_OUTPUT_HANDLE)), FErr(Handle(STD_ERROR_HANDLE)) {}

} // namespace ovk
