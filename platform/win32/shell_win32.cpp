// Shell services on Windows: ShellExecuteW, the shell's copy engine
// (SHFileOperationW), shell links (IShellLinkW, IPersistFile), the user's
// folders from the registry's "Shell Folders" key and the run folder under
// TEMP.
#include "platform/win32/shell_win32.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/shell.h"
#include "platform/win32/win32_api.h"

#include <objbase.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>

namespace ovk {

namespace win32 {

namespace {

HWND &OwnerWindow() {
  static HWND Window = nullptr;
  return Window;
}

// Initialises COM (single-threaded apartment) for the calling thread for
// the lifetime of the object, unless it already was.
class TComScope {
public:
  TComScope() : FResult(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~TComScope() {
    if (SUCCEEDED(FResult)) ::CoUninitialize();
  }
  TComScope(const TComScope &) = delete;
  TComScope &operator=(const TComScope &) = delete;

private:
  HRESULT FResult;
};

// Releases a COM interface when it goes out of scope.
template <class T> class TComPtr {
public:
  TComPtr() = default;
  ~TComPtr() {
    if (FPtr) FPtr->Release();
  }
  TComPtr(const TComPtr &) = delete;
  TComPtr &operator=(const TComPtr &) = delete;
  T **Receive() { return &FPtr; }
  T *operator->() const { return FPtr; }
  T *Get() const { return FPtr; }

private:
  T *FPtr = nullptr;
};

std::string HResultMessage(HRESULT aResult) {
  return SysErrorMessage(static_cast<int>(aResult));
}

// A list for SHFILEOPSTRUCTW: the path and two terminating nulls.
std::wstring DoubleNullList(const std::string &aPath) {
  std::wstring List = Widen(aPath);
  List.push_back(L'\0');
  List.push_back(L'\0');
  return List;
}

// A REG_SZ (or REG_EXPAND_SZ) value of an open key; empty when the value is
// missing. A value of another type raises an error, as a string read of the
// registry does.
std::string ReadRegistryString(HKEY aKey, const wchar_t *aValue) {
  DWORD Type = 0, Bytes = 0;
  LSTATUS Status = ::RegQueryValueExW(aKey, aValue, nullptr, &Type, nullptr, &Bytes);
  if (Status == ERROR_FILE_NOT_FOUND) return {};
  if (Status != ERROR_SUCCESS && Status != ERROR_MORE_DATA) return {};
  if (Type != REG_SZ && Type != REG_EXPAND_SZ)
    throw Exception("Invalid data type for '" + Narrow(aValue) + "'");
  std::wstring Buffer(Bytes / sizeof(wchar_t) + 1, L'\0');
  Bytes = static_cast<DWORD>(Buffer.size() * sizeof(wchar_t));
  Status = ::RegQueryValueExW(aKey, aValue, nullptr, &Type, reinterpret_cast<BYTE *>(Buffer.data()), &Bytes);
  if (Status != ERROR_SUCCESS) return {};
  Buffer.resize(std::min<size_t>(Buffer.size(), Bytes / sizeof(wchar_t)));
  while (!Buffer.empty() && Buffer.back() == L'\0') Buffer.pop_back();
  return Narrow(Buffer);
}

class TRegKey {
public:
  TRegKey() = default;
  ~TRegKey() {
    if (FKey) ::RegCloseKey(FKey);
  }
  TRegKey(const TRegKey &) = delete;
  TRegKey &operator=(const TRegKey &) = delete;
  HKEY *Receive() { return &FKey; }
  HKEY Get() const { return FKey; }

private:
  HKEY FKey = nullptr;
};

} // namespace

void SetShellOwnerWindow(void *aWindow) { OwnerWindow() = static_cast<HWND>(aWindow); }
void *ShellOwnerWindow() { return OwnerWindow(); }

int ShellFileCopy(const std::string &aSource, const std::string &aDest) {
  const std::wstring From = DoubleNullList(aSource);
  const std::wstring To = DoubleNullList(aDest);
  SHFILEOPSTRUCTW Op;
  ::ZeroMemory(&Op, sizeof Op);
  Op.hwnd = OwnerWindow();
  Op.wFunc = FO_COPY;
  Op.pFrom = From.c_str();
  Op.pTo = To.c_str();
  Op.fFlags = 0;
  return ::SHFileOperationW(&Op);
}

int32_t SaveShellLink(const std::string &aLinkPath, const TShellLinkData &aData) {
  TComScope Com;
  TComPtr<IShellLinkW> Link;
  HRESULT R = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void **>(Link.Receive()));
  if (FAILED(R)) throw EOleSysError(static_cast<int32_t>(R), HResultMessage(R));
  TComPtr<IPersistFile> File;
  R = Link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(File.Receive()));
  if (FAILED(R)) throw EOleSysError(static_cast<int32_t>(R), HResultMessage(R));
  Link->SetPath(Widen(aData.Path).c_str());
  Link->SetArguments(Widen(aData.Arguments).c_str());
  Link->SetDescription(Widen(aData.Description).c_str());
  Link->SetWorkingDirectory(Widen(aData.WorkingDirectory).c_str());
  return static_cast<int32_t>(File->Save(Widen(aLinkPath).c_str(), FALSE));
}

std::optional<TShellLinkData> LoadShellLink(const std::string &aLinkPath) {
  TComScope Com;
  TComPtr<IShellLinkW> Link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(Link.Receive()))))
    return std::nullopt;
  TComPtr<IPersistFile> File;
  if (FAILED(Link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(File.Receive())))) return std::nullopt;
  if (FAILED(File->Load(Widen(aLinkPath).c_str(), STGM_READ))) return std::nullopt;
  // INFOTIPSIZE (1024) is the longest description the shell keeps.
  wchar_t Buffer[INFOTIPSIZE + 1];
  TShellLinkData Data;
  auto Text = [&](HRESULT aResult) {
    Buffer[INFOTIPSIZE] = L'\0';
    return SUCCEEDED(aResult) ? Narrow(static_cast<const wchar_t *>(Buffer)) : std::string();
  };
  Buffer[0] = L'\0';
  Data.Path = Text(Link->GetPath(Buffer, INFOTIPSIZE, nullptr, SLGP_RAWPATH));
  Buffer[0] = L'\0';
  Data.Arguments = Text(Link->GetArguments(Buffer, INFOTIPSIZE));
  Buffer[0] = L'\0';
  Data.WorkingDirectory = Text(Link->GetWorkingDirectory(Buffer, INFOTIPSIZE));
  Buffer[0] = L'\0';
  Data.Description = Text(Link->GetDescription(Buffer, INFOTIPSIZE));
  return Data;
}

} // namespace win32

// ---- starting programs ----

bool ShellOpen(const std::string &aFile, const std::string &aParameters, const std::string &aDirectory,
               TShowWindow aShow) {
  // Empty parameters and folder go as empty strings, not as null pointers.
  const std::wstring File = win32::Widen(aFile), Parameters = win32::Widen(aParameters),
                     Directory = win32::Widen(aDirectory);
  win32::TComScope Com; // the shell may hand the start to a COM extension
  HINSTANCE R = ::ShellExecuteW(win32::OwnerWindow(), L"open", File.c_str(), Parameters.c_str(), Directory.c_str(),
                                static_cast<int>(aShow));
  return reinterpret_cast<INT_PTR>(R) > 32;
}

// ---- files ----

int CopyFileTo(const std::string &aSource, const std::string &aDest) {
  const std::wstring Source = win32::Widen(aSource), Dest = win32::Widen(aDest);
  if (!::CopyFileW(Source.c_str(), Dest.c_str(), FALSE)) return win32::LastErrorCode();
  // Files from a disc come read-only; the copy can be changed.
  const DWORD A = ::GetFileAttributesW(Dest.c_str());
  if (A != INVALID_FILE_ATTRIBUTES && (A & FILE_ATTRIBUTE_READONLY))
    ::SetFileAttributesW(Dest.c_str(), (A & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) | FILE_ATTRIBUTE_ARCHIVE);
  return 0;
}

int WriteWholeFile(const std::string &aPath, const std::string &aData, uint32_t /*aUnixMode*/) {
  // A new file beside the target, moved over it in one step.
  const std::wstring Path = win32::Widen(aPath);
  const std::wstring Temp = Path + L".ovknew-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE H = ::CreateFileW(Temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H == INVALID_HANDLE_VALUE) return win32::LastErrorCode();
  int Error = 0;
  for (size_t Done = 0; Done < aData.size() && !Error;) {
    DWORD Put = 0;
    const DWORD Want = static_cast<DWORD>(std::min<size_t>(aData.size() - Done, 1u << 30));
    if (!::WriteFile(H, aData.data() + Done, Want, &Put, nullptr) || Put == 0) Error = win32::LastErrorCode();
    Done += Put;
  }
  if (!::CloseHandle(H) && !Error) Error = win32::LastErrorCode();
  if (!Error && !::MoveFileExW(Temp.c_str(), Path.c_str(), MOVEFILE_REPLACE_EXISTING)) Error = win32::LastErrorCode();
  if (Error) ::DeleteFileW(Temp.c_str());
  return Error;
}

std::string GetExecutableFileName() {
  std::wstring Buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD Got = ::GetModuleFileNameW(nullptr, Buffer.data(), static_cast<DWORD>(Buffer.size()));
    if (Got == 0) return {};
    if (Got < Buffer.size()) {
      Buffer.resize(Got);
      return win32::Narrow(Buffer);
    }
    if (Buffer.size() >= 32768) return {};
    Buffer.resize(Buffer.size() * 2);
  }
}

std::string GetExecutableName() {
  const std::string Path = GetExecutableFileName();
  return Path.substr(Path.find_last_of("\\/:") + 1);
}

// ---- the user's folders ----

std::string GetUserHomeFolder() {
  if (std::optional<std::string> Profile = GetEnvironmentVariable("USERPROFILE"); Profile && !Profile->empty())
    return *Profile;
  wchar_t Buffer[MAX_PATH];
  if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, Buffer)))
    return win32::Narrow(static_cast<const wchar_t *>(Buffer));
  return {};
}

std::string GetUserDesktopFolder() {
  // HKEY_CURRENT_USER\Software\MicroSoft\Windows\CurrentVersion\Explorer,
  // opened with full access and created when missing, then its sub-key
  // "Shell Folders", value "Desktop".
  win32::TRegKey Explorer;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\MicroSoft\\Windows\\CurrentVersion\\Explorer", 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, Explorer.Receive(),
                        nullptr) != ERROR_SUCCESS)
    return {};
  win32::TRegKey Folders;
  if (::RegOpenKeyExW(Explorer.Get(), L"Shell Folders", 0, KEY_READ, Folders.Receive()) != ERROR_SUCCESS) return {};
  return win32::ReadRegistryString(Folders.Get(), L"Desktop");
}

std::string GetUserApplicationsFolder() {
  // The Programs folder: value "Programs" of the key HKEY_CURRENT_USER
  // \Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders,
  // which is opened, never created.
  win32::TRegKey Folders;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_READ, Folders.Receive()) != ERROR_SUCCESS)
    return {};
  return win32::ReadRegistryString(Folders.Get(), L"Programs");
}

// ---- the per-user temporary folder and the run folder ----

std::string GetUserTempFolder() {
  // TEMP is per user on Windows. Unset or empty: TMP, which Windows sets
  // alongside; else nothing (the caller reports it).
  for (const char *Name : {"TEMP", "TMP"})
    if (std::optional<std::string> Value = GetEnvironmentVariable(Name); Value && !Value->empty()) return *Value;
  return {};
}

void ClearRunFolder(const std::string &aPath) {
  const std::wstring Path = win32::Widen(aPath);
  const DWORD A = ::GetFileAttributesW(Path.c_str());
  if (A == INVALID_FILE_ATTRIBUTES) return;
  // A file (or a link) of that name goes; a folder goes with everything in
  // it, links inside removed and never entered. What cannot be removed (a
  // file a running viewer holds open) stays.
  RemoveTree(aPath);
}

bool CreateRunFolder(const std::string &aPath) {
  const std::wstring Path = win32::Widen(aPath);
  if (!::CreateDirectoryW(Path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
  const DWORD A = ::GetFileAttributesW(Path.c_str());
  // A real folder, not a link or a junction planted in its place.
  return A != INVALID_FILE_ATTRIBUTES && (A & FILE_ATTRIBUTE_DIRECTORY) && !win32::IsReparsePoint(A);
}

} // namespace ovk
