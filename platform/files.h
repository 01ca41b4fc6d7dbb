// Files, folders, attributes, times, environment and the path translation.
//
// Every path handed to these routines is in the system's form: backslash
// separators. On POSIX, NativeToPath and PathToNative are the only
// translators: "/home/a/b" is "\home\a\b" inside the program.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace ovk {

// ---- path translation ----
// Native path (slashes on POSIX) -> system form (backslashes).
std::string NativeToPath(const std::string &aNative);
// System form -> native path for the operating system.
std::string PathToNative(const std::string &aPath);
// The path separator of the system's form.
constexpr char PathDelim = '\\';

// ---- Windows attribute bits ----
constexpr uint32_t faReadOnly = 0x01;
constexpr uint32_t faHidden = 0x02;
constexpr uint32_t faSysFile = 0x04;
constexpr uint32_t faVolumeID = 0x08;
constexpr uint32_t faDirectory = 0x10;
constexpr uint32_t faArchive = 0x20;
constexpr uint32_t faNormal = 0x80;
constexpr uint32_t faInvalid = 0xFFFFFFFFu;

// ---- queries ----
bool FileExists(const std::string &aPath);      // a file (not a folder)
bool DirectoryExists(const std::string &aPath); // a folder
bool PathExists(const std::string &aPath);      // anything, links not followed

struct TFileData {
  uint32_t Attributes = faInvalid; // Windows attribute bits
  uint32_t UnixMode = 0;           // st_mode on POSIX, 0 where unknown
  int64_t Size = -1;
  int64_t LastWriteUnix = 0;       // seconds since 1970-01-01 UTC
  bool IsSymlink = false;
};
// Attribute data without opening the file (follows links). Empty when absent.
std::optional<TFileData> GetFileData(const std::string &aPath);

// ---- changes; each returns 0 on success or the operating system's code ----
int CreateDir(const std::string &aPath);
int RemoveDir(const std::string &aPath);
int DeleteFile(const std::string &aPath);
int RenameFile(const std::string &aOld, const std::string &aNew);
// Sets Windows attributes (read-only clears write permission).
int SetFileAttributesEx(const std::string &aPath, uint32_t aAttributes);
// Sets permission bits (never setuid/setgid/sticky).
int SetFileUnixMode(const std::string &aPath, uint32_t aMode);
// Sets the last-write time (seconds since 1970-01-01 UTC); fails for a folder.
int SetFileLastWriteUnix(const std::string &aPath, int64_t aUnixSeconds);

// Names in a folder ("." and ".." left out), in the order the system gives.
struct TDirEntry {
  std::string Name;
  bool IsDirectory = false;
  bool IsSymlink = false;
};
std::vector<TDirEntry> ListDirectory(const std::string &aPath);

// Removes a folder tree without following links. Returns 0 or the OS code.
int RemoveTree(const std::string &aPath);

// ---- process and environment ----
std::string GetCurrentDir();
bool SetCurrentDir(const std::string &aPath);
// Empty optional when the variable is unset.
std::optional<std::string> GetEnvironmentVariable(const std::string &aName);
std::string ExpandFileName(const std::string &aPath); // full path, system form

} // namespace ovk
