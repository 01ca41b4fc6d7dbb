// System error texts from FormatMessageW.
#include "platform/exceptions.h"
#include "platform/win32/win32_api.h"

namespace ovk {

std::string SysErrorMessage(int aErrorCode) {
  wchar_t *Buffer = nullptr;
  const DWORD Length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                        nullptr, static_cast<DWORD>(aErrorCode), 0,
                                        reinterpret_cast<wchar_t *>(&Buffer), 0, nullptr);
  std::wstring Text = Length && Buffer ? std::wstring(Buffer, Length) : std::wstring();
  if (Buffer) ::LocalFree(Buffer);
  // The system's texts end with a period and blanks or a line break; the
  // callers add their own punctuation.
  while (!Text.empty() && (Text.back() <= L' ' || Text.back() == L'.')) Text.pop_back();
  if (Text.empty()) return "System error " + std::to_string(aErrorCode);
  return win32::Narrow(Text);
}

int GetLastOSError() { return static_cast<int>(::GetLastError()); }

EInOutError EInOutError::FromOsError(int aErrorCode, const std::string &aWhat) {
  std::string Msg = SysErrorMessage(aErrorCode);
  if (!aWhat.empty()) Msg += ": " + aWhat;
  return EInOutError(aErrorCode, Msg);
}

} // namespace ovk
