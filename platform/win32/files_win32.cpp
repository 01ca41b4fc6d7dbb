// Files, folders, attributes and times over the Win32 API.
//
// Paths in the system's form are Windows paths already: the translation to
// and from native paths is the identity. Every call uses the W form with
// the path converted from UTF-8. A reparse point (a symbolic link or a
// junction) inside a tree is never entered by the listing and removal
// routines.
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/win32/win32_api.h"

namespace ovk {

namespace {

int ResultOf(BOOL aOk) { return aOk ? 0 : win32::LastErrorCode(); }

DWORD AttributesOf(const std::string &aPath) { return ::GetFileAttributesW(win32::Widen(aPath).c_str()); }

// The attribute bits a program may set (SetFileAttributesW ignores or
// refuses the others).
constexpr DWORD SettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                                     FILE_ATTRIBUTE_TEMPORARY;

std::wstring JoinWide(const std::wstring &aFolder, const std::wstring &aName) {
  if (aFolder.empty()) return aName;
  if (aFolder.back() == L'\\' || aFolder.back() == L'/' || aFolder.back() == L':') return aFolder + aName;
  return aFolder + L'\\' + aName;
}

// Reads a folder's names with FindFirstFileW. 0, or the system's code.
int ReadEntries(const std::wstring &aFolder, std::vector<TDirEntry> &aEntries, std::vector<DWORD> *aAttributes) {
  WIN32_FIND_DATAW Data;
  HANDLE Find = ::FindFirstFileExW(JoinWide(aFolder, L"*").c_str(), FindExInfoBasic, &Data, FindExSearchNameMatch,
                                   nullptr, 0);
  if (Find == INVALID_HANDLE_VALUE) {
    const int Error = win32::LastErrorCode();
    // A drive root without any entry has no "." either.
    return Error == ERROR_FILE_NOT_FOUND ? 0 : Error;
  }
  int Result = 0;
  do {
    const std::wstring_view Name = Data.cFileName;
    if (Name == L"." || Name == L"..") continue;
    TDirEntry Entry;
    Entry.Name = win32::Narrow(Name);
    Entry.IsSymlink = win32::IsReparsePoint(Data.dwFileAttributes);
    Entry.IsDirectory = !Entry.IsSymlink && (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    aEntries.push_back(std::move(Entry));
    if (aAttributes) aAttributes->push_back(Data.dwFileAttributes);
  } while (::FindNextFileW(Find, &Data));
  if (::GetLastError() != ERROR_NO_MORE_FILES) Result = win32::LastErrorCode();
  ::FindClose(Find);
  return Result;
}

} // namespace

// Opened as the link and marked for deletion. (RemoveDirectoryW on a link
// would, under Wine, act on the folder it leads to.)
int win32::DeleteReparsePoint(const std::wstring &aPath) {
  HANDLE H = ::CreateFileW(aPath.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (H == INVALID_HANDLE_VALUE) return win32::LastErrorCode();
  // (Its one member is named after a macro of <windows.h>: set it by position.)
  FILE_DISPOSITION_INFO Disposition = {TRUE};
  const int Result =
      ::SetFileInformationByHandle(H, FileDispositionInfo, &Disposition, sizeof Disposition) ? 0 : win32::LastErrorCode();
  ::CloseHandle(H);
  return Result;
}

DWORD win32::SettableAttributesOf(uint32_t aAttributes) {
  DWORD Attributes = static_cast<DWORD>(aAttributes) & SettableAttributes;
  if (Attributes != FILE_ATTRIBUTE_NORMAL) Attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  if (Attributes == 0) Attributes = FILE_ATTRIBUTE_NORMAL;
  return Attributes;
}

namespace {

// Deletes one file, empty folder or link; a read-only file loses that
// attribute first.
int DeleteOne(const std::wstring &aPath, DWORD aAttributes) {
  if (win32::IsReparsePoint(aAttributes)) return win32::DeleteReparsePoint(aPath);
  const bool Folder = (aAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  auto Remove = [&] { return Folder ? ::RemoveDirectoryW(aPath.c_str()) : ::DeleteFileW(aPath.c_str()); };
  if (Remove()) return 0;
  int Error = win32::LastErrorCode();
  if (Error == ERROR_ACCESS_DENIED && (aAttributes & FILE_ATTRIBUTE_READONLY) &&
      ::SetFileAttributesW(aPath.c_str(), (aAttributes & SettableAttributes & ~FILE_ATTRIBUTE_READONLY) |
                                              FILE_ATTRIBUTE_NORMAL)) {
    if (Remove()) return 0;
    Error = win32::LastErrorCode();
  }
  return Error;
}

// Empties a folder without entering reparse points (a link to a folder is
// removed as a link). Removes what it can and returns the first error.
int ClearFolder(const std::wstring &aFolder) {
  std::vector<TDirEntry> Entries;
  std::vector<DWORD> Attributes;
  int Result = ReadEntries(aFolder, Entries, &Attributes);
  for (size_t I = 0; I < Entries.size(); ++I) {
    const std::wstring Path = JoinWide(aFolder, win32::Widen(Entries[I].Name));
    int Error = 0;
    if (Entries[I].IsDirectory) {
      Error = ClearFolder(Path);
      const int RmError = DeleteOne(Path, Attributes[I]);
      if (Error == 0) Error = RmError;
    } else {
      Error = DeleteOne(Path, Attributes[I]);
    }
    if (Error != 0 && Result == 0) Result = Error;
  }
  return Result;
}

} // namespace

// ---- path translation ----

bool SystemNamesAreWindows() { return true; }

std::string NativeToPath(const std::string &aNative) { return aNative; }
std::string PathToNative(const std::string &aPath) { return aPath; }

// ---- queries ----

bool FileExists(const std::string &aPath) {
  const DWORD A = AttributesOf(aPath);
  return A != INVALID_FILE_ATTRIBUTES && !(A & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string &aPath) {
  const DWORD A = AttributesOf(aPath);
  return A != INVALID_FILE_ATTRIBUTES && (A & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const std::string &aPath) { return AttributesOf(aPath) != INVALID_FILE_ATTRIBUTES; }

std::optional<TFileData> GetFileData(const std::string &aPath) {
  const std::wstring Name = win32::Widen(aPath);
  WIN32_FILE_ATTRIBUTE_DATA Data;
  if (!::GetFileAttributesExW(Name.c_str(), GetFileExInfoStandard, &Data)) return std::nullopt;
  TFileData Result;
  Result.IsSymlink = win32::IsReparsePoint(Data.dwFileAttributes);
  DWORD Attributes = Data.dwFileAttributes;
  FILETIME LastWrite = Data.ftLastWriteTime;
  uint64_t Size = (static_cast<uint64_t>(Data.nFileSizeHigh) << 32) | Data.nFileSizeLow;
  if (Result.IsSymlink) {
    // The data of what the link leads to.
    HANDLE H = ::CreateFileW(Name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (H == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION Info;
    const BOOL Ok = ::GetFileInformationByHandle(H, &Info);
    ::CloseHandle(H);
    if (!Ok) return std::nullopt;
    Attributes = Info.dwFileAttributes;
    LastWrite = Info.ftLastWriteTime;
    Size = (static_cast<uint64_t>(Info.nFileSizeHigh) << 32) | Info.nFileSizeLow;
  }
  Result.Attributes = Attributes;
  Result.Size = (Attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : static_cast<int64_t>(Size);
  Result.LastWriteUnix = win32::FileTimeToUnix(LastWrite);
  return Result;
}

// ---- changes ----

int CreateDir(const std::string &aPath) { return ResultOf(::CreateDirectoryW(win32::Widen(aPath).c_str(), nullptr)); }

int RemoveDir(const std::string &aPath) { return ResultOf(::RemoveDirectoryW(win32::Widen(aPath).c_str())); }

int DeleteFile(const std::string &aPath) { return ResultOf(::DeleteFileW(win32::Widen(aPath).c_str())); }

int RenameFile(const std::string &aOld, const std::string &aNew) {
  // MoveFileW never replaces an existing file.
  return ResultOf(::MoveFileW(win32::Widen(aOld).c_str(), win32::Widen(aNew).c_str()));
}

int SetFileAttributesEx(const std::string &aPath, uint32_t aAttributes) {
  // Acts on a reparse point itself, not on what it leads to.
  return ResultOf(::SetFileAttributesW(win32::Widen(aPath).c_str(), win32::SettableAttributesOf(aAttributes)));
}

int SetFileUnixMode(const std::string &aPath, uint32_t /*aMode*/) {
  // Windows keeps no permission bits: the read-only attribute, which the
  // engine sets from the same mode, is all there is. The file must exist.
  return AttributesOf(aPath) != INVALID_FILE_ATTRIBUTES ? 0 : win32::LastErrorCode();
}

int SetFileLastWriteUnix(const std::string &aPath, int64_t aUnixSeconds) {
  const std::wstring Name = win32::Widen(aPath);
  const DWORD A = ::GetFileAttributesW(Name.c_str());
  if (A == INVALID_FILE_ATTRIBUTES) return win32::LastErrorCode();
  if (A & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
  // The reparse point itself, when the name is one.
  HANDLE H = ::CreateFileW(Name.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (H == INVALID_HANDLE_VALUE) return win32::LastErrorCode();
  const FILETIME T = win32::UnixToFileTime(aUnixSeconds);
  const int Result = ResultOf(::SetFileTime(H, nullptr, nullptr, &T));
  ::CloseHandle(H);
  return Result;
}

// ---- writing without following links ----

bool IsSymbolicLink(const std::string &aPath) { return win32::IsReparsePoint(AttributesOf(aPath)); }

int ForceFoldersBelow(const std::string &aBase, const std::string &aRelative, std::string &aFailedPath) {
  aFailedPath.clear();
  std::vector<std::string> Parts;
  for (size_t I = 0; I < aRelative.size();) {
    size_t End = aRelative.find_first_of("\\/", I);
    if (End == std::string::npos) End = aRelative.size();
    if (End > I) Parts.push_back(aRelative.substr(I, End - I));
    I = End + 1;
  }
  std::string Walked = aBase;
  auto Fail = [&](int aCode) {
    aFailedPath = Walked;
    return aCode;
  };
  // The base itself may be a link or junction: the caller chose it.
  if (!aBase.empty()) {
    const DWORD A = AttributesOf(aBase);
    if (A == INVALID_FILE_ATTRIBUTES) return Fail(win32::LastErrorCode());
    if (!(A & FILE_ATTRIBUTE_DIRECTORY)) return Fail(ERROR_DIRECTORY);
  }
  for (const std::string &Part : Parts) {
    if (Part == "." || Part == "..") return Fail(ERROR_INVALID_NAME); // never above the base
    Walked = Walked.empty() ? Part
                            : Walked + (Walked.back() == '\\' || Walked.back() == ':' ? "" : "\\") + Part;
    const std::wstring Wide = win32::Widen(Walked);
    DWORD A = ::GetFileAttributesW(Wide.c_str());
    if (A == INVALID_FILE_ATTRIBUTES) {
      const int Error = win32::LastErrorCode();
      if (Error != ERROR_FILE_NOT_FOUND && Error != ERROR_PATH_NOT_FOUND) return Fail(Error);
      if (::CreateDirectoryW(Wide.c_str(), nullptr)) continue;
      const int CreateError = win32::LastErrorCode();
      if (CreateError != ERROR_ALREADY_EXISTS) return Fail(CreateError);
      A = ::GetFileAttributesW(Wide.c_str()); // made meanwhile: look again
    }
    if (win32::IsReparsePoint(A)) return Fail(ERROR_CANT_RESOLVE_FILENAME);
    if (A == INVALID_FILE_ATTRIBUTES) return Fail(win32::LastErrorCode());
    if (!(A & FILE_ATTRIBUTE_DIRECTORY)) return Fail(ERROR_DIRECTORY);
  }
  return 0;
}

// ---- folders of one writer ----
// Nothing is held open: a folder walked is remembered by name, and files go
// by their path.

void TOutputFolders::Release(intptr_t) {}

intptr_t TOutputFolders::FolderOf(const std::string &, size_t &) { return -1; }

int TOutputFolders::Force(const std::string &aBase, const std::string &aRelative, std::string &aFailedPath) {
  std::string Key = aBase;
  for (size_t I = 0; I < aRelative.size();) {
    size_t End = aRelative.find_first_of("\\/", I);
    if (End == std::string::npos) End = aRelative.size();
    if (End > I) {
      const bool Joined = Key.empty() || Key.back() == '\\' || Key.back() == ':';
      Key += (Joined ? "" : "\\") + aRelative.substr(I, End - I);
    }
    I = End + 1;
  }
  if (Find(Key)) {
    aFailedPath.clear();
    return 0;
  }
  const int Code = ForceFoldersBelow(aBase, aRelative, aFailedPath);
  if (Code == 0) Keep(std::move(Key), -1);
  return Code;
}

bool TOutputFolders::NonFolderAt(const std::string &aPath) {
  const DWORD A = AttributesOf(aPath);
  return A != INVALID_FILE_ATTRIBUTES && (!(A & FILE_ATTRIBUTE_DIRECTORY) || win32::IsReparsePoint(A));
}

std::unique_ptr<TFileStream> TOutputFolders::Create(const std::string &aPath) {
  return std::make_unique<TFileStream>(aPath, fmCreate);
}

int TOutputFolders::Delete(const std::string &aPath) { return DeleteFile(aPath); }

bool SymbolicLinksSupported() { return false; }

int MakeSymbolicLink(const std::string &, const std::string &) { return ERROR_NOT_SUPPORTED; }

bool IsStorageWriteError(int aCode) {
  // ERROR_DISK_QUOTA_EXCEEDED, which the cross headers lack.
  constexpr int DiskQuotaExceeded = 1295;
  switch (aCode) {
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
  case DiskQuotaExceeded:
  case ERROR_WRITE_PROTECT:
  case ERROR_FILE_TOO_LARGE:
  case ERROR_WRITE_FAULT:
  case ERROR_ACCESS_DENIED: return true;
  default: return false;
  }
}

// ---- folders ----

int ListDirectory(const std::string &aPath, std::vector<TDirEntry> &aEntries) {
  aEntries.clear();
  const std::wstring Folder = win32::Widen(aPath);
  // FindFirstFileW on "file\*" fails with "path not found"; say what it is.
  const DWORD A = ::GetFileAttributesW(Folder.c_str());
  if (A == INVALID_FILE_ATTRIBUTES) return win32::LastErrorCode();
  if (!(A & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  return ReadEntries(Folder, aEntries, nullptr);
}

std::vector<TDirEntry> ListDirectory(const std::string &aPath) {
  std::vector<TDirEntry> Entries;
  ListDirectory(aPath, Entries);
  return Entries;
}

int RemoveTree(const std::string &aPath) {
  std::wstring Path = win32::Widen(aPath);
  // Without a trailing separator, so that a link given as the root is seen
  // as a link; never a drive root.
  while (Path.size() > 1 && (Path.back() == L'\\' || Path.back() == L'/')) Path.pop_back();
  if (Path.empty() || Path.back() == L':' || Path == L"\\") return ERROR_ACCESS_DENIED;
  const DWORD A = ::GetFileAttributesW(Path.c_str());
  if (A == INVALID_FILE_ATTRIBUTES) return win32::LastErrorCode();
  if (!(A & FILE_ATTRIBUTE_DIRECTORY) || win32::IsReparsePoint(A)) return DeleteOne(Path, A);
  int Result = ClearFolder(Path);
  const int RmError = DeleteOne(Path, A);
  return Result != 0 ? Result : RmError;
}

// ---- process and environment ----

std::string GetCurrentDir() {
  const DWORD Need = ::GetCurrentDirectoryW(0, nullptr);
  if (Need == 0) return {};
  std::wstring Buffer(Need, L'\0');
  const DWORD Got = ::GetCurrentDirectoryW(Need, Buffer.data());
  if (Got == 0 || Got >= Need) return {};
  Buffer.resize(Got);
  return win32::Narrow(Buffer);
}

bool SetCurrentDir(const std::string &aPath) { return ::SetCurrentDirectoryW(win32::Widen(aPath).c_str()) != 0; }

std::optional<std::string> GetEnvironmentVariable(const std::string &aName) {
  const std::wstring Name = win32::Widen(aName);
  ::SetLastError(0);
  DWORD Need = ::GetEnvironmentVariableW(Name.c_str(), nullptr, 0);
  if (Need == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string(); // set, but empty
  }
  for (;;) {
    std::wstring Buffer(Need, L'\0');
    const DWORD Got = ::GetEnvironmentVariableW(Name.c_str(), Buffer.data(), Need);
    if (Got == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (Got < Need) {
      Buffer.resize(Got);
      return win32::Narrow(Buffer);
    }
    Need = Got; // it grew in between
  }
}

std::string ExpandFileName(const std::string &aPath) {
  if (aPath.empty()) return {};
  const std::wstring Name = win32::Widen(aPath);
  DWORD Need = ::GetFullPathNameW(Name.c_str(), 0, nullptr, nullptr);
  for (int Attempt = 0; Need != 0 && Attempt < 4; ++Attempt) {
    std::wstring Buffer(Need, L'\0');
    const DWORD Got = ::GetFullPathNameW(Name.c_str(), Need, Buffer.data(), nullptr);
    if (Got == 0) break;
    if (Got < Need) {
      Buffer.resize(Got);
      return win32::Narrow(Buffer);
    }
    Need = Got;
  }
  return aPath;
}

} // namespace ovk
