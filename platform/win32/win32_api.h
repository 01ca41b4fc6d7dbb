// <windows.h> and the shell headers for the Win32 units of the platform
// layer, and the text conversions at the API boundary. Not for use outside
// platform/win32/ (and the Win32 window later).
//
// <windows.h> maps names such as DeleteFile and GetEnvironmentVariable to
// their A/W forms by macro; the platform layer has functions of those names,
// so the macros are removed here and the API is always called by its W name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <windows.h>

#undef DeleteFile
#undef GetEnvironmentVariable
#undef CopyFile
#undef CreateDirectory
#undef RemoveDirectory
#undef GetCurrentDirectory
#undef SetCurrentDirectory
#undef SetFileAttributes
#undef GetFileAttributes

namespace ovk::win32 {

// UTF-8 -> UTF-16 for a W call (invalid UTF-8 becomes U+FFFD).
std::wstring Widen(std::string_view aUtf8);
// UTF-16 from a W call -> UTF-8 (a lone surrogate becomes U+FFFD).
std::string Narrow(std::wstring_view aUtf16);
// The UTF-8 form of a null-terminated wide buffer (null: empty).
std::string Narrow(const wchar_t *aUtf16);

// The API's last error code as a platform return value: never 0 for a call
// that failed (ERROR_GEN_FAILURE when the API left no code).
int LastErrorCode();

// Is the attribute set of a reparse point (a symbolic link, a junction)?
inline bool IsReparsePoint(DWORD aAttributes) {
  return aAttributes != INVALID_FILE_ATTRIBUTES && (aAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Deletes a reparse point (a symbolic link, a junction) itself, never what
// it leads to. 0 or the system's code.
int DeleteReparsePoint(const std::wstring &aPath);

// The attribute set SetFileAttributesW takes for the platform's Windows
// attribute bits.
DWORD SettableAttributesOf(uint32_t aAttributes);

// FILETIME (100 ns since 1601-01-01 UTC) <-> seconds since 1970-01-01 UTC.
int64_t FileTimeToUnix(const FILETIME &aTime);
FILETIME UnixToFileTime(int64_t aUnixSeconds);

} // namespace ovk::win32
