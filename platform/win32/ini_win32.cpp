// Reading an INI file on Windows: the system's private-profile reader
// (GetPrivateProfileStringW), with the caller's buffer size.
//
// The system reader takes a file without a byte-order mark as text in the
// ANSI code page. A file of valid UTF-8 without a mark (not plain ASCII) is
// therefore read by the portable reader of platform/ini.cpp, which follows
// the same rules and decodes it as UTF-8: a title written in UTF-8 comes out
// as written instead of as mojibake.
#include <algorithm>

#include "platform/codepages.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/win32/win32_api.h"

namespace ovk {

namespace {

// An INI file is looked at this far for its encoding; the system reader has
// limits of its own.
constexpr DWORD MaxIniFileBytes = 64u << 20;

// The file's bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring &aName) {
  HANDLE H = ::CreateFileW(aName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H == INVALID_HANDLE_VALUE) return {};
  std::string Bytes;
  char Chunk[65536];
  DWORD Got = 0;
  while (Bytes.size() < MaxIniFileBytes && ::ReadFile(H, Chunk, sizeof Chunk, &Got, nullptr) && Got > 0)
    Bytes.append(Chunk, Got);
  ::CloseHandle(H);
  return Bytes;
}

bool HasByteOrderMark(std::string_view aBytes) {
  return aBytes.substr(0, 2) == "\xFF\xFE" || aBytes.substr(0, 2) == "\xFE\xFF" ||
         aBytes.substr(0, 3) == "\xEF\xBB\xBF";
}

bool IsAsciiText(std::string_view aBytes) {
  for (char C : aBytes)
    if (static_cast<unsigned char>(C) >= 0x80) return false;
  return true;
}

} // namespace

std::string ReadIniString(const std::string &aFileName, std::string_view aSection, std::string_view aKey,
                          std::string_view aDefault, size_t aBufferSize) {
  if (aBufferSize == 0) return {};
  // The system reader looks for a bare name in the Windows folder; ours
  // takes names relative to the current folder, as everywhere else.
  const std::wstring File = win32::Widen(ExpandFileName(aFileName));
  const std::string Bytes = ReadFileBytes(File);
  if (!HasByteOrderMark(Bytes) && !IsAsciiText(Bytes) && IsValidUtf8(Bytes))
    return ReadIniStringFromText(Bytes, aSection, aKey, aDefault, aBufferSize);

  const DWORD Size = static_cast<DWORD>(std::min<size_t>(aBufferSize, 1u << 24));
  std::wstring Buffer(Size, L'\0');
  const DWORD Got = ::GetPrivateProfileStringW(win32::Widen(aSection).c_str(), win32::Widen(aKey).c_str(),
                                               win32::Widen(aDefault).c_str(), Buffer.data(), Size, File.c_str());
  Buffer.resize(std::min<DWORD>(Got, Size - 1));
  // A value cut in the middle of a surrogate pair loses the half.
  if (Buffer.size() == Size - 1 && !Buffer.empty() && Buffer.back() >= 0xD800 && Buffer.back() <= 0xDBFF)
    Buffer.pop_back();
  return win32::Narrow(Buffer);
}

} // namespace ovk
