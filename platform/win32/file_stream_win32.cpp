// TFileStream over Win32 file handles.
//
// Access and share modes map as the run-time library of the original
// system maps them: the low nibble picks read, write or both; the share
// nibble (fmShareCompat and fmShareExclusive alike) shares nothing,
// fmShareDenyWrite shares reading, fmShareDenyRead shares writing and
// fmShareDenyNone shares both. fmCreate creates or truncates; others may
// read the file while it is written (a log, an item being extracted), never
// write it.
#include <algorithm>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/win32/win32_api.h"

namespace ovk {

namespace {

HANDLE AsHandle(intptr_t aHandle) { return reinterpret_cast<HANDLE>(aHandle); }

DWORD ShareModeOf(uint16_t aMode) {
  switch (aMode & 0xF0) {
  case fmShareDenyWrite: return FILE_SHARE_READ;
  case fmShareDenyRead: return FILE_SHARE_WRITE;
  case fmShareDenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
  default: return 0; // fmShareCompat, fmShareExclusive
  }
}

// The most one ReadFile or WriteFile call moves.
constexpr int64_t MaxChunk = 1 << 30;

} // namespace

TFileStream::TFileStream(const std::string &FileName, uint16_t Mode) : FFileName(FileName) {
  const std::wstring Name = win32::Widen(FileName);
  HANDLE H;
  if (Mode == fmCreate) {
    // Never through a link: a reparse point at the name is deleted (what it
    // leads to stays) and the file made in its place; one that comes back
    // meanwhile is opened as itself, not followed.
    if (win32::IsReparsePoint(::GetFileAttributesW(Name.c_str()))) {
      if (const int Error = win32::DeleteReparsePoint(Name); Error != 0)
        throw EFCreateError(FileName, SysErrorMessage(Error), Error);
    }
    H = ::CreateFileW(Name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (H == INVALID_HANDLE_VALUE) {
      const int Error = win32::LastErrorCode();
      throw EFCreateError(FileName, SysErrorMessage(Error), Error);
    }
  } else {
    DWORD Access = GENERIC_READ;
    switch (Mode & 0x3) {
    case fmOpenWrite: Access = GENERIC_WRITE; break;
    case fmOpenReadWrite: Access = GENERIC_READ | GENERIC_WRITE; break;
    default: break;
    }
    H = ::CreateFileW(Name.c_str(), Access, ShareModeOf(Mode), nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    if (H == INVALID_HANDLE_VALUE) throw EFOpenError(FileName, SysErrorMessage(win32::LastErrorCode()));
  }
  FHandle = reinterpret_cast<intptr_t>(H);
}

TFileStream::~TFileStream() {
  if (AsHandle(FHandle) != INVALID_HANDLE_VALUE) ::CloseHandle(AsHandle(FHandle));
}

int64_t TFileStream::Read(void *Buffer, int64_t Count) {
  auto *P = static_cast<char *>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    DWORD Got = 0;
    const DWORD Want = static_cast<DWORD>(std::min(Count - Done, MaxChunk));
    if (!::ReadFile(AsHandle(FHandle), P + Done, Want, &Got, nullptr) || Got == 0) break;
    Done += Got;
  }
  return Done;
}

int64_t TFileStream::ReadAt(int64_t Offset, void *Buffer, int64_t Count) {
  if (Count <= 0 || Offset < 0) return 0;
  auto *P = static_cast<char *>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    // A read at its own offset, whatever the handle's file pointer says.
    OVERLAPPED At{};
    const uint64_t Where = static_cast<uint64_t>(Offset + Done);
    At.Offset = static_cast<DWORD>(Where);
    At.OffsetHigh = static_cast<DWORD>(Where >> 32);
    DWORD Got = 0;
    const DWORD Want = static_cast<DWORD>(std::min(Count - Done, MaxChunk));
    if (!::ReadFile(AsHandle(FHandle), P + Done, Want, &Got, &At) || Got == 0) break;
    Done += Got;
  }
  return Done;
}

int64_t TFileStream::Write(const void *Buffer, int64_t Count) {
  const auto *P = static_cast<const char *>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    DWORD Put = 0;
    const DWORD Want = static_cast<DWORD>(std::min(Count - Done, MaxChunk));
    if (!::WriteFile(AsHandle(FHandle), P + Done, Want, &Put, nullptr) || Put == 0) break;
    Done += Put;
  }
  return Done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const DWORD Method = Origin == soBeginning ? FILE_BEGIN : Origin == soCurrent ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER Distance, Result;
  Distance.QuadPart = Offset;
  if (!::SetFilePointerEx(AsHandle(FHandle), Distance, &Result, Method)) return -1;
  return Result.QuadPart;
}

int64_t TFileStream::Size() {
  LARGE_INTEGER S;
  if (!::GetFileSizeEx(AsHandle(FHandle), &S)) return TStream::Size();
  return S.QuadPart;
}

int TFileStream::SetLastWriteUnix(int64_t aUnixSeconds) {
  const FILETIME T = win32::UnixToFileTime(aUnixSeconds);
  return ::SetFileTime(AsHandle(FHandle), nullptr, nullptr, &T) ? 0 : win32::LastErrorCode();
}

int TFileStream::SetAttributes(uint32_t aAttributes) {
  FILE_BASIC_INFO Info{}; // times of 0 stay as they are
  Info.FileAttributes = win32::SettableAttributesOf(aAttributes);
  return ::SetFileInformationByHandle(AsHandle(FHandle), FileBasicInfo, &Info, sizeof Info) ? 0
                                                                                           : win32::LastErrorCode();
}

int TFileStream::SetUnixMode(uint32_t) {
  // No permission bits on Windows (the read-only attribute stands for them).
  return 0;
}

void TFileStream::SetSize(int64_t NewSize) {
  const int64_t Old = Position();
  LARGE_INTEGER At;
  At.QuadPart = NewSize;
  if (!::SetFilePointerEx(AsHandle(FHandle), At, nullptr, FILE_BEGIN) || !::SetEndOfFile(AsHandle(FHandle)))
    throw EInOutError::FromOsError(win32::LastErrorCode(), FFileName);
  Seek(std::min(Old, NewSize), soBeginning);
}

} // namespace ovk
