// Files, folders, attributes and times over POSIX calls.
//
// Paths arrive in the system's backslash form and are turned native (slashes)
// right before each call; nothing else about them is changed.
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <climits>
#include <unistd.h>

#include "platform/posix/modes_posix.h"

namespace ovk {

namespace {

int ErrnoOf(int aResult) { return aResult == 0 ? 0 : errno; }

} // namespace

// ---- path translation ----

bool SystemNamesAreWindows() { return false; }

std::string NativeToPath(const std::string &aNative) {
  std::string Result = aNative;
  for (char &C : Result)
    if (C == '/') C = '\\';
  return Result;
}

std::string PathToNative(const std::string &aPath) {
  std::string Result = aPath;
  for (char &C : Result)
    if (C == '\\') C = '/';
  return Result;
}

// ---- queries ----

bool FileExists(const std::string &aPath) {
  struct stat St;
  return ::stat(PathToNative(aPath).c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

bool DirectoryExists(const std::string &aPath) {
  struct stat St;
  return ::stat(PathToNative(aPath).c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool PathExists(const std::string &aPath) {
  struct stat St;
  return ::lstat(PathToNative(aPath).c_str(), &St) == 0;
}

std::optional<TFileData> GetFileData(const std::string &aPath) {
  std::string Native = PathToNative(aPath);
  struct stat St;
  if (::stat(Native.c_str(), &St) != 0) return std::nullopt;
  TFileData Result;
  // Windows view of the mode: folders, plain files (which Windows marks for
  // archiving) and everything else (devices, pipes, sockets) as system items.
  if (S_ISDIR(St.st_mode)) Result.Attributes = faDirectory;
  else if (S_ISREG(St.st_mode)) Result.Attributes = faArchive;
  else Result.Attributes = faSysFile;
  if ((St.st_mode & S_IWUSR) == 0) Result.Attributes |= faReadOnly;
  Result.UnixMode = static_cast<uint32_t>(St.st_mode);
  Result.Size = S_ISDIR(St.st_mode) ? 0 : static_cast<int64_t>(St.st_size);
  Result.LastWriteUnix = static_cast<int64_t>(St.st_mtim.tv_sec);
  struct stat LSt;
  Result.IsSymlink = ::lstat(Native.c_str(), &LSt) == 0 && S_ISLNK(LSt.st_mode);
  return Result;
}

// ---- changes ----

int CreateDir(const std::string &aPath) { return ErrnoOf(::mkdir(PathToNative(aPath).c_str(), 0777)); }

int RemoveDir(const std::string &aPath) { return ErrnoOf(::rmdir(PathToNative(aPath).c_str())); }

int DeleteFile(const std::string &aPath) { return ErrnoOf(::unlink(PathToNative(aPath).c_str())); }

int RenameFile(const std::string &aOld, const std::string &aNew) {
  std::string OldNative = PathToNative(aOld), NewNative = PathToNative(aNew);
  // renameat2 refuses an existing target atomically; file systems without it
  // get a check first (a race there can at worst replace, as plain rename).
  if (::renameat2(AT_FDCWD, OldNative.c_str(), AT_FDCWD, NewNative.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int Err = errno;
  if (Err != EINVAL && Err != ENOSYS && Err != ENOTSUP) return Err;
  struct stat St;
  if (::lstat(NewNative.c_str(), &St) == 0) return EEXIST;
  return ErrnoOf(::rename(OldNative.c_str(), NewNative.c_str()));
}

namespace {

// Changes the mode of what is at the path itself, never of what a link there
// leads to (a link fails with ELOOP).
int ChangeModeNoFollow(const std::string &aNative, mode_t (*aModeFor)(mode_t, uint32_t), uint32_t aValue) {
  struct stat St;
  if (::lstat(aNative.c_str(), &St) != 0) return errno;
  if (S_ISLNK(St.st_mode)) return ELOOP;
  const mode_t Mode = aModeFor(St.st_mode, aValue);
  if (::fchmodat(AT_FDCWD, aNative.c_str(), Mode, AT_SYMLINK_NOFOLLOW) == 0) return 0;
  // A C library that cannot change a mode without following (no /proc):
  // the path was no link a moment ago.
  if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  return ErrnoOf(::chmod(aNative.c_str(), Mode));
}

} // namespace

int SetFileAttributesEx(const std::string &aPath, uint32_t aAttributes) {
  return ChangeModeNoFollow(PathToNative(aPath), ModeForAttributes, aAttributes);
}

int SetFileUnixMode(const std::string &aPath, uint32_t aMode) {
  return ChangeModeNoFollow(PathToNative(aPath), ModeForUnixMode, aMode);
}

int SetFileLastWriteUnix(const std::string &aPath, int64_t aUnixSeconds) {
  std::string Native = PathToNative(aPath);
  struct stat St;
  if (::lstat(Native.c_str(), &St) != 0) return errno;
  if (S_ISDIR(St.st_mode)) return EISDIR;
  if (S_ISLNK(St.st_mode)) return ELOOP;
  struct timespec Times[2];
  Times[0].tv_sec = 0;
  Times[0].tv_nsec = UTIME_OMIT; // last access stays
  Times[1].tv_sec = static_cast<time_t>(aUnixSeconds);
  Times[1].tv_nsec = 0;
  return ErrnoOf(::utimensat(AT_FDCWD, Native.c_str(), Times, AT_SYMLINK_NOFOLLOW));
}

// ---- writing without following links ----

bool IsSymbolicLink(const std::string &aPath) {
  struct stat St;
  return ::lstat(PathToNative(aPath).c_str(), &St) == 0 && S_ISLNK(St.st_mode);
}

int ForceFoldersBelow(const std::string &aBase, const std::string &aRelative, std::string &aFailedPath) {
  TOutputFolders Folders; // closed again at once
  return Folders.Force(aBase, aRelative, aFailedPath);
}

bool SymbolicLinksSupported() { return true; }

int MakeSymbolicLink(const std::string &aPath, const std::string &aTarget) {
  const std::string Native = PathToNative(aPath);
  if (aTarget.empty() || aTarget.find('\0') != std::string::npos) return EINVAL;
  struct stat St;
  if (::lstat(Native.c_str(), &St) == 0) {
    if (S_ISDIR(St.st_mode)) return EISDIR;
    if (::unlink(Native.c_str()) != 0) return errno;
  }
  return ErrnoOf(::symlink(aTarget.c_str(), Native.c_str()));
}

bool IsStorageWriteError(int aCode) {
  switch (aCode) {
  case ENOSPC:
  case EDQUOT:
  case EROFS:
  case EFBIG:
  case EIO:
  case EACCES:
  case EPERM: return true;
  default: return false;
  }
}

// ---- folders ----

namespace {

// Reads the names of an open folder (consumes and closes Dir). Kinds come
// from d_type, or from fstatat without following links where the file
// system leaves d_type unknown.
int ReadEntries(DIR *Dir, std::vector<TDirEntry> &aEntries) {
  int Fd = ::dirfd(Dir);
  int Result = 0;
  for (;;) {
    errno = 0;
    struct dirent *E = ::readdir(Dir);
    if (!E) {
      Result = errno;
      break;
    }
    std::string_view Name = E->d_name;
    if (Name == "." || Name == "..") continue;
    TDirEntry Entry;
    Entry.Name = std::string(Name);
    unsigned char Type = E->d_type;
    if (Type == DT_UNKNOWN) {
      struct stat St;
      if (::fstatat(Fd, E->d_name, &St, AT_SYMLINK_NOFOLLOW) == 0)
        Type = S_ISDIR(St.st_mode) ? DT_DIR : S_ISLNK(St.st_mode) ? DT_LNK : DT_REG;
    }
    Entry.IsDirectory = Type == DT_DIR;
    Entry.IsSymlink = Type == DT_LNK;
    aEntries.push_back(std::move(Entry));
  }
  ::closedir(Dir);
  return Result;
}

// Opens a folder entry of DirFd for clearing; never follows a link.
int OpenSubFolder(int DirFd, const char *Name) {
  return ::openat(DirFd, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Empties the folder open as DirFd (which this takes over and closes),
// descending without ever following a link. Removes what it can and returns
// the first error. Each level holds one descriptor while it descends.
int ClearFolder(int DirFd) {
  DIR *Dir = ::fdopendir(DirFd);
  if (!Dir) {
    int Err = errno;
    ::close(DirFd);
    return Err;
  }
  // The listing owns DirFd; a duplicate serves the *at calls after it closes.
  int Fd = ::fcntl(::dirfd(Dir), F_DUPFD_CLOEXEC, 0);
  if (Fd < 0) {
    int Err = errno;
    ::closedir(Dir);
    return Err;
  }
  std::vector<TDirEntry> Entries;
  int Result = ReadEntries(Dir, Entries);

  // Removing an entry needs write and search permission on this folder (the
  // entry's own permissions do not matter); a folder of ours that lacks them
  // gets owner rwx once, and the failed step is retried.
  bool MadeWritable = false;
  auto Unlink = [&](const char *Name, int Flags) {
    if (::unlinkat(Fd, Name, Flags) == 0) return 0;
    int Err = errno;
    if ((Err == EACCES || Err == EPERM) && !MadeWritable) {
      MadeWritable = true;
      struct stat St;
      if (::fstat(Fd, &St) == 0 && ::fchmod(Fd, (St.st_mode & PermissionBits) | OwnerRwx) == 0)
        return ::unlinkat(Fd, Name, Flags) == 0 ? 0 : errno;
    }
    return Err;
  };

  for (const TDirEntry &E : Entries) {
    const char *Name = E.Name.c_str();
    int Err = 0;
    if (E.IsDirectory) {
      int Sub = OpenSubFolder(Fd, Name);
      if (Sub < 0 && errno == EACCES) {
        // A sub-folder without owner read permission: grant it (not through
        // a link: the change fails if the entry became one) and retry.
        struct stat St;
        if (::fstatat(Fd, Name, &St, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(St.st_mode) &&
            ::fchmodat(Fd, Name, (St.st_mode & PermissionBits) | OwnerRwx, AT_SYMLINK_NOFOLLOW) == 0)
          Sub = OpenSubFolder(Fd, Name);
        else errno = EACCES;
      }
      if (Sub >= 0) {
        Err = ClearFolder(Sub);
        int RmErr = Unlink(Name, AT_REMOVEDIR);
        if (Err == 0) Err = RmErr;
      } else if (errno == ELOOP || errno == ENOTDIR) {
        // Swapped for a link or a file since the listing: remove that instead.
        Err = Unlink(Name, 0);
      } else Err = errno;
    } else Err = Unlink(Name, 0);
    if (Err != 0 && Result == 0) Result = Err;
  }
  ::close(Fd);
  return Result;
}

} // namespace

int ListDirectory(const std::string &aPath, std::vector<TDirEntry> &aEntries) {
  aEntries.clear();
  DIR *Dir = ::opendir(PathToNative(aPath).c_str());
  if (!Dir) return errno;
  return ReadEntries(Dir, aEntries);
}

std::vector<TDirEntry> ListDirectory(const std::string &aPath) {
  std::vector<TDirEntry> Entries;
  ListDirectory(aPath, Entries);
  return Entries;
}

int RemoveTree(const std::string &aPath) {
  std::string Native = PathToNative(aPath);
  // Without trailing separators, so that a link given as the root is seen
  // as a link (the system would resolve "link/").
  while (Native.size() > 1 && Native.back() == '/') Native.pop_back();
  if (Native == "/") return EPERM; // never the whole file system
  struct stat St;
  if (::lstat(Native.c_str(), &St) != 0) return errno;
  if (!S_ISDIR(St.st_mode)) return ErrnoOf(::unlink(Native.c_str()));
  int Fd = OpenSubFolder(AT_FDCWD, Native.c_str());
  if (Fd < 0) {
    if (errno != EACCES ||
        ::fchmodat(AT_FDCWD, Native.c_str(), (St.st_mode & PermissionBits) | OwnerRwx, AT_SYMLINK_NOFOLLOW) != 0)
      return errno;
    Fd = OpenSubFolder(AT_FDCWD, Native.c_str());
    if (Fd < 0) return errno;
  }
  int Result = ClearFolder(Fd);
  if (::rmdir(Native.c_str()) != 0 && Result == 0) Result = errno;
  return Result;
}

// ---- process and environment ----

std::string GetCurrentDir() {
  std::string Buf(256, '\0');
  for (;;) {
    if (::getcwd(Buf.data(), Buf.size())) {
      Buf.resize(std::char_traits<char>::length(Buf.c_str()));
      return NativeToPath(Buf);
    }
    if (errno != ERANGE || Buf.size() > (1u << 20)) return {};
    Buf.resize(Buf.size() * 2);
  }
}

bool SetCurrentDir(const std::string &aPath) { return ::chdir(PathToNative(aPath).c_str()) == 0; }

std::optional<std::string> GetEnvironmentVariable(const std::string &aName) {
  const char *Value = std::getenv(aName.c_str());
  if (!Value) return std::nullopt;
  return std::string(Value);
}

std::string ExpandFileName(const std::string &aPath) {
  if (aPath.empty()) return {};
  auto IsDelim = [](char C) { return C == '\\' || C == '/'; };
  std::string Full = IsDelim(aPath.front()) ? aPath : GetCurrentDir() + PathDelim + aPath;
  bool TrailingDelim = IsDelim(aPath.back());
  std::vector<std::string> Parts;
  size_t I = 0;
  while (I < Full.size()) {
    while (I < Full.size() && IsDelim(Full[I])) ++I;
    size_t Start = I;
    while (I < Full.size() && !IsDelim(Full[I])) ++I;
    std::string Part = Full.substr(Start, I - Start);
    if (Part.empty() || Part == ".") continue;
    if (Part == "..") {
      if (!Parts.empty()) Parts.pop_back(); // ".." at the root stays there
      continue;
    }
    Parts.push_back(std::move(Part));
  }
  std::string Result;
  for (const std::string &Part : Parts) Result += PathDelim + Part;
  if (Result.empty() || TrailingDelim) Result += PathDelim;
  return Result;
}

} // namespace ovk
