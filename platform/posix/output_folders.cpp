// TOutputFolders over POSIX descriptors: every folder below the base is
// opened with O_NOFOLLOW from the one above it, and kept open, so that a
// file is made with openat relative to its folder and never goes through
// a link put on its path after the walk.
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/posix/create_posix.h"
#include "platform/streams.h"

namespace ovk {

namespace {

#ifdef O_PATH
constexpr int WalkFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int WalkFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

} // namespace

void TOutputFolders::Release(intptr_t aHandle) { ::close(static_cast<int>(aHandle)); }

int TOutputFolders::Force(const std::string &aBase, const std::string &aRelative, std::string &aFailedPath) {
  aFailedPath.clear();
  std::string BaseKey = aBase;
  if (BaseKey.size() > 1 && BaseKey.back() == '\\') BaseKey.pop_back();
  const std::string Base = aBase.empty() ? std::string(".") : PathToNative(aBase);
  std::vector<std::string> Parts;
  for (size_t I = 0; I < aRelative.size();) {
    size_t End = aRelative.find_first_of("\\/", I);
    if (End == std::string::npos) End = aRelative.size();
    if (End > I) Parts.push_back(aRelative.substr(I, End - I));
    I = End + 1;
  }
  std::string Walked = Base;
  auto Fail = [&](int aCode) {
    aFailedPath = NativeToPath(Walked);
    return aCode;
  };
  // Names the system cannot hold fail before anything is made.
  std::string Whole = Base;
  for (const std::string &Part : Parts) {
    if (Part == "." || Part == "..") return Fail(EINVAL); // never above the base
    Whole += "/" + Part;
    if (Part.size() > NAME_MAX) {
      Walked = Whole;
      return Fail(ENAMETOOLONG);
    }
  }
  if (Whole.size() >= PATH_MAX) {
    Walked = Whole;
    return Fail(ENAMETOOLONG);
  }
  // The keys of the folders on the way: the base, then each part below it.
  std::vector<std::string> Keys;
  Keys.reserve(Parts.size() + 1);
  Keys.push_back(BaseKey);
  for (const std::string &Part : Parts) {
    const std::string &Above = Keys.back();
    Keys.push_back(Above.empty() ? Part : Above.back() == '\\' ? Above + Part : Above + '\\' + Part);
  }
  // The deepest folder held: the walk goes on from there.
  const auto Walk = [&]() -> int {
    size_t From = Keys.size();
    int Fd = -1;
    while (From > 0) {
      if (TEntry *E = Find(Keys[From - 1])) {
        Fd = static_cast<int>(E->Handle);
        break;
      }
      --From;
    }
    if (From == Keys.size()) return 0; // walked before
    if (Fd < 0) {
      // The base itself may be reached through links: the caller chose it.
      Fd = ::open(Base.c_str(), (WalkFlags & ~O_NOFOLLOW));
      if (Fd < 0) return Fail(errno);
      Keep(Keys[0], Fd);
      From = 1;
    }
    for (size_t i = 0; i + 1 < From; ++i)
      Walked += "/" + Parts[i];
    for (size_t i = From - 1; i < Parts.size(); ++i) {
      const std::string &Part = Parts[i];
      Walked += "/" + Part;
      int Sub = ::openat(Fd, Part.c_str(), WalkFlags);
      if (Sub < 0 && errno == ENOENT) {
        if (::mkdirat(Fd, Part.c_str(), 0777) != 0 && errno != EEXIST) return Fail(errno);
        Sub = ::openat(Fd, Part.c_str(), WalkFlags);
      }
      if (Sub < 0) {
        int Err = errno;
        struct stat St;
        if (::fstatat(Fd, Part.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0)
          Err = S_ISLNK(St.st_mode) ? ELOOP : !S_ISDIR(St.st_mode) ? ENOTDIR : Err;
        return Fail(Err);
      }
      Keep(Keys[i + 1], Sub);
      Fd = Sub;
    }
    return 0;
  };
  const int Code = Walk();
  if ((Code != EMFILE && Code != ENFILE) || FEntries.empty()) return Code;
  // Out of descriptors (many writers at once): the folders held are let
  // go and the path walked again from the base.
  Clear();
  Walked = Base;
  aFailedPath.clear();
  return Walk();
}

// The held folder of a full file path (its descriptor, and where the name
// starts), or -1.
intptr_t TOutputFolders::FolderOf(const std::string &aPath, size_t &aNameStart) {
  const size_t Sep = aPath.rfind('\\');
  if (Sep == std::string::npos || Sep + 1 >= aPath.size()) return -1;
  const TEntry *E = Find(std::string_view(aPath).substr(0, Sep));
  if (!E) return -1;
  aNameStart = Sep + 1;
  return E->Handle;
}

bool TOutputFolders::NonFolderAt(const std::string &aPath) {
  size_t NameStart = 0;
  const intptr_t Folder = FolderOf(aPath, NameStart);
  if (Folder < 0) return PathExists(aPath) && (!DirectoryExists(aPath) || IsSymbolicLink(aPath));
  struct stat St;
  return ::fstatat(static_cast<int>(Folder), aPath.c_str() + NameStart, &St, AT_SYMLINK_NOFOLLOW) == 0 &&
         !S_ISDIR(St.st_mode);
}

std::unique_ptr<TFileStream> TOutputFolders::Create(const std::string &aPath) {
  size_t NameStart = 0;
  const intptr_t Folder = FolderOf(aPath, NameStart);
  if (Folder < 0) return std::make_unique<TFileStream>(aPath, fmCreate);
  int Fd = CreateNoFollowAt(static_cast<int>(Folder), aPath.c_str() + NameStart);
  if (Fd < 0 && (errno == EMFILE || errno == ENFILE) && FEntries.size() > 1) {
    // Out of descriptors: every other folder held is let go.
    for (const TEntry &E : FEntries)
      if (E.Handle != Folder) ::close(static_cast<int>(E.Handle));
    std::erase_if(FEntries, [&](const TEntry &E) { return E.Handle != Folder; });
    Fd = CreateNoFollowAt(static_cast<int>(Folder), aPath.c_str() + NameStart);
  }
  if (Fd < 0) {
    const int Err = errno;
    throw EFCreateError(aPath, SysErrorMessage(Err), Err);
  }
  return std::make_unique<TFileStream>(aPath, TFileStream::TCreatedHandle{Fd});
}

int TOutputFolders::Delete(const std::string &aPath) {
  size_t NameStart = 0;
  const intptr_t Folder = FolderOf(aPath, NameStart);
  if (Folder < 0) return DeleteFile(aPath);
  return ::unlinkat(static_cast<int>(Folder), aPath.c_str() + NameStart, 0) == 0 ? 0 : errno;
}

} // namespace ovk
