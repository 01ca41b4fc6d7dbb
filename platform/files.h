// Files, folders, attributes, times, environment and the path translation.
//
// Every path handed to these routines is in the system's form: backslash
// separators. On POSIX, NativeToPath and PathToNative are the only
// translators: "/home/a/b" is "\home\a\b" inside the program.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovk {

class TFileStream;

// ---- path translation ----
// Native path (slashes on POSIX) -> system form (backslashes).
std::string NativeToPath(const std::string &aNative);
// System form -> native path for the operating system.
std::string PathToNative(const std::string &aPath);
// The path separator of the system's form.
constexpr char PathDelim = '\\';
// Does the system give file names Windows' meanings: a colon names a drive
// or a data stream, and trailing dots and blanks are dropped (so a name of
// only dots and blanks means the folder itself or its parent)? Elsewhere a
// colon and names such as "..." are ordinary.
bool SystemNamesAreWindows();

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
// Like Windows' MoveFile: never replaces an existing aNew (EEXIST).
int RenameFile(const std::string &aOld, const std::string &aNew);
// The three setters change what is at the path itself and never follow a
// link there (on POSIX a link fails with ELOOP); TFileStream has the same
// for an open file.
// Sets Windows attributes (read-only clears write permission). A folder
// always keeps owner rwx, so its read-only bit is ignored.
int SetFileAttributesEx(const std::string &aPath, uint32_t aAttributes);
// Sets permission bits (never setuid/setgid/sticky). A folder always keeps
// owner rwx.
int SetFileUnixMode(const std::string &aPath, uint32_t aMode);
// Sets the last-write time (seconds since 1970-01-01 UTC); fails for a folder.
int SetFileLastWriteUnix(const std::string &aPath, int64_t aUnixSeconds);

// ---- writing without following links ----
// Is the path itself a symbolic link (POSIX) or a reparse point such as a
// link or a junction (Windows)?
bool IsSymbolicLink(const std::string &aPath);
// Makes the folder aBase\aRelative and every missing folder on the way,
// never through a link: aBase must be an existing folder (the caller chose
// it, so it may be reached through links); below it each part that exists
// must be a real folder. A link (or reparse point) there is refused even
// when it leads to a folder, a file there is refused, and so are names the
// system cannot hold (checked before anything is made). aRelative is in the
// system's form without "." or ".." parts. Returns 0, or the system's code
// with aFailedPath naming the part that failed (the whole path when it is
// too long).
int ForceFoldersBelow(const std::string &aBase, const std::string &aRelative, std::string &aFailedPath);
// The folders one writer (an extraction run, a worker thread of one) has
// walked below a base folder as ForceFoldersBelow walks them, kept open,
// so that files are made, looked at and removed relative to the folder
// itself: a folder swapped for a link after it was walked is never
// followed, and a part of a path walked before is not walked again. Only
// the folders used last are kept (each holds a descriptor); a path not kept
// is walked again from the base. Not for several threads at once. On
// Windows nothing is held open: the folders walked are remembered by name
// and the files go by their path, as the path routines do.
class TOutputFolders {
public:
  TOutputFolders() = default;
  ~TOutputFolders() { Clear(); }
  TOutputFolders(const TOutputFolders &) = delete;
  TOutputFolders &operator=(const TOutputFolders &) = delete;

  // As ForceFoldersBelow, starting at the deepest folder of the path this
  // object holds; the folders of the path are kept.
  int Force(const std::string &aBase, const std::string &aRelative, std::string &aFailedPath);
  // Is aFolder (a full path in the system's form, as Force made it from
  // aBase and aRelative) held?
  bool Holds(const std::string &aFolder);
  // The rest take a full file path; its folder is used when held, else the
  // path (as the path routines do).
  // Is something other than a real folder at aPath: a file, a link of any
  // kind (also one to a folder), anything else?
  bool NonFolderAt(const std::string &aPath);
  // Makes or empties the file aPath for writing by fmCreate's rules
  // (EFCreateError when it cannot).
  std::unique_ptr<TFileStream> Create(const std::string &aPath);
  // Removes the file aPath: 0 or the system's code.
  int Delete(const std::string &aPath);
  // Lets every folder go.
  void Clear();

private:
  struct TEntry {
    std::string Path; // full, system form, no trailing separator
    intptr_t Handle;  // open on POSIX; -1 on Windows
    uint64_t Used;    // when last used (for letting the oldest go)
  };
  TEntry *Find(std::string_view aFolder);
  intptr_t FolderOf(const std::string &aPath, size_t &aNameStart);
  void Keep(std::string aPath, intptr_t aHandle);
  static void Release(intptr_t aHandle); // closes a held folder (nothing on Windows)
  std::vector<TEntry> FEntries;
  uint64_t FClock = 0;
};

// Symbolic links: whether this system makes them for extracted items
// (POSIX) or not (Windows), and making one. A file or link already at
// aPath is replaced, a folder is not. 0 or the system's code.
bool SymbolicLinksSupported();
int MakeSymbolicLink(const std::string &aPath, const std::string &aTarget);
// Is a code from creating or writing a file one of the storage refusing
// the data (no space, quota, read-only or failing medium, file too large,
// no permission), rather than a name or path the system cannot take?
bool IsStorageWriteError(int aCode);

// Names in a folder ("." and ".." left out), in the order the system gives.
// Links are not followed: a link to a folder has IsSymlink and not IsDirectory.
struct TDirEntry {
  std::string Name;
  bool IsDirectory = false;
  bool IsSymlink = false;
};
std::vector<TDirEntry> ListDirectory(const std::string &aPath); // empty on failure
// The same, telling failure apart from an empty folder: 0 or the OS code.
int ListDirectory(const std::string &aPath, std::vector<TDirEntry> &aEntries);

// Removes a folder tree without following links: a link inside the tree (or
// aPath itself being a link) is unlinked, never entered. A file is simply
// deleted. Removes as much as it can; returns 0 or the first OS code.
int RemoveTree(const std::string &aPath);

// ---- process and environment ----
// The running program's own file as a full path in system form (from
// /proc/self/exe on POSIX, GetModuleFileNameW on Windows); empty when unknown.
std::string GetExecutableFileName();
std::string GetCurrentDir();
bool SetCurrentDir(const std::string &aPath);
// Empty optional when the variable is unset.
std::optional<std::string> GetEnvironmentVariable(const std::string &aName);
// Full path in system form: a path not starting with a backslash is taken
// relative to the current folder; "." and ".." are resolved by text alone
// (links are not looked at); repeated separators collapse; a trailing
// separator is kept.
std::string ExpandFileName(const std::string &aPath);

} // namespace ovk
