// Text conversion at the Win32 API boundary and small shared helpers.
#include "platform/codepages.h"
#include "platform/win32/win32_api.h"

namespace ovk::win32 {

namespace {
// Seconds between 1601-01-01 and 1970-01-01, and FILETIME units per second.
constexpr int64_t FileTimeEpochOffset = 11644473600LL;
constexpr int64_t FileTimeUnitsPerSecond = 10000000LL;
} // namespace

std::wstring Widen(std::string_view aUtf8) {
  std::u16string U = Utf8ToUtf16(aUtf8);
  return std::wstring(U.begin(), U.end());
}

std::string Narrow(std::wstring_view aUtf16) {
  std::u16string U(aUtf16.begin(), aUtf16.end());
  return Utf16ToUtf8(U);
}

std::string Narrow(const wchar_t *aUtf16) { return aUtf16 ? Narrow(std::wstring_view(aUtf16)) : std::string(); }

int LastErrorCode() {
  DWORD Code = ::GetLastError();
  return Code != 0 ? static_cast<int>(Code) : static_cast<int>(ERROR_GEN_FAILURE);
}

int64_t FileTimeToUnix(const FILETIME &aTime) {
  // FILETIME values are below 2^63: the division rounds down like time_t.
  const uint64_t Units = (static_cast<uint64_t>(aTime.dwHighDateTime) << 32) | aTime.dwLowDateTime;
  return static_cast<int64_t>(Units / FileTimeUnitsPerSecond) - FileTimeEpochOffset;
}

FILETIME UnixToFileTime(int64_t aUnixSeconds) {
  const uint64_t Units = static_cast<uint64_t>((aUnixSeconds + FileTimeEpochOffset) * FileTimeUnitsPerSecond);
  FILETIME T;
  T.dwLowDateTime = static_cast<DWORD>(Units);
  T.dwHighDateTime = static_cast<DWORD>(Units >> 32);
  return T;
}

} // namespace ovk::win32
