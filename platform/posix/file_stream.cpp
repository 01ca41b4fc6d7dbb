// TFileStream over POSIX file descriptors.
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/posix/create_posix.h"
#include "platform/posix/modes_posix.h"
#include "platform/streams.h"

namespace ovk {

int CreateNoFollowAt(int aFolder, const char *aName) {
  int Flags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  // Nothing at the name (the usual case of an extraction): made new in one
  // call, which follows no link either.
  const int Fd = ::openat(aFolder, aName, Flags | O_EXCL, 0666);
  // Only a taken name goes on to the slower path; any other failure returns with its errno intact.
  if (Fd >= 0 || errno != EEXIST) return Fd;
  struct stat St;
  // A link count above 1 means another name shares the data, which O_TRUNC would empty as well, so
  // only this name is unlinked. A folder skips the unlink and makes the open below fail.
  if (::fstatat(aFolder, aName, &St, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(St.st_mode) &&
      (!S_ISREG(St.st_mode) || St.st_nlink > 1)) {
    if (::unlinkat(aFolder, aName, 0) != 0) return -1;
    // A name that came back since is not ours to truncate.
    Flags |= O_EXCL;
  }
  // Without O_EXCL a plain file with a single name is truncated in place and keeps its mode and
  // owner. If a link has taken the name meanwhile, O_NOFOLLOW makes this fail with ELOOP.
  return ::openat(aFolder, aName, Flags, 0666);
}

TFileStream::TFileStream(const std::string &FileName, uint16_t Mode) : FFileName(FileName) {
  std::string Native = PathToNative(FileName);
  if (Mode == fmCreate) {
    int Fd = CreateNoFollowAt(AT_FDCWD, Native.c_str());
    if (Fd < 0) {
      // Saved first, because building the message and the exception may change errno.
      const int Err = errno;
      throw EFCreateError(FileName, SysErrorMessage(Err), Err);
    }
    FHandle = Fd;
    FCreated = true;
    return;
  }
  int Flags = O_CLOEXEC;
  // The two low bits choose the access; other mode bits have no effect here. fmCreate had to be
  // compared as a whole value before this masking.
  switch (Mode & 0x3) {
  case fmOpenWrite: Flags |= O_WRONLY; break;
  case fmOpenReadWrite: Flags |= O_RDWR; break;
  default: Flags |= O_RDONLY; break;
  }
  int Fd = ::open(Native.c_str(), Flags);
  if (Fd < 0) throw EFOpenError(FileName, SysErrorMessage(errno));
  struct stat St;
  // POSIX lets a folder be opened for reading, so it is turned away here. The descriptor is closed
  // by hand because a constructor that throws gets no destructor call.
  if (::fstat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) {
    ::close(Fd);
    throw EFOpenError(FileName, SysErrorMessage(EISDIR));
  }
  FHandle = Fd;
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(static_cast<int>(FHandle));
}

int64_t TFileStream::Read(void *Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  auto *P = static_cast<char *>(Buffer);
  int64_t Done = 0;
  // One read may deliver less than asked, so the loop goes on until Count bytes, end of file or an
  // error. Bytes read before an error still count, and FPosition moves by exactly that number to
  // stay equal to the descriptor's offset.
  while (Done < Count) {
    ssize_t N = ::read(static_cast<int>(FHandle), P + Done, static_cast<size_t>(Count - Done));
    if (N < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (N == 0) break;
    Done += N;
  }
  FPosition += Done;
  return Done;
}

int64_t TFileStream::Write(const void *Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const auto *P = static_cast<const char *>(Buffer);
  int64_t Done = 0;
  // Partial writes are continued from where they stopped; a result below Count tells the caller
  // that not everything was written.
  while (Done < Count) {
    ssize_t N = ::write(static_cast<int>(FHandle), P + Done, static_cast<size_t>(Count - Done));
    if (N < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (N == 0) break;
    Done += N;
  }
  FPosition += Done;
  return Done;
}

int64_t TFileStream::ReadAt(int64_t Offset, void *Buffer, int64_t Count) {
  if (Count <= 0 || Offset < 0) return 0;
  auto *P = static_cast<char *>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    // pread takes its own offset and leaves the descriptor's alone, so FPosition must not change
    // here.
    ssize_t N = ::pread(static_cast<int>(FHandle), P + Done, static_cast<size_t>(Count - Done),
                        static_cast<off_t>(Offset + Done));
    if (N < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (N == 0) break;
    Done += N;
  }
  return Done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Where the file stands is known: only a move asks the system.
  if (Offset == 0 && Origin == soCurrent) return FPosition;
  int Whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t R = ::lseek(static_cast<int>(FHandle), static_cast<off_t>(Offset), Whence);
  // A failed seek returns -1 and leaves both the offset and FPosition as they were.
  if (R >= 0) FPosition = static_cast<int64_t>(R);
  return static_cast<int64_t>(R);
}

int64_t TFileStream::Size() {
  struct stat St;
  if (::fstat(static_cast<int>(FHandle), &St) != 0) return TStream::Size();
  return static_cast<int64_t>(St.st_size);
}

int TFileStream::SetLastWriteUnix(int64_t aUnixSeconds) {
  struct timespec Times[2];
  Times[0].tv_sec = 0;
  Times[0].tv_nsec = UTIME_OMIT; // last access stays
  Times[1].tv_sec = static_cast<time_t>(aUnixSeconds);
  Times[1].tv_nsec = 0;
  return ::futimens(static_cast<int>(FHandle), Times) == 0 ? 0 : errno;
}

int TFileStream::SetAttributes(uint32_t aAttributes) {
  struct stat St;
  if (::fstat(static_cast<int>(FHandle), &St) != 0) return errno;
  return ::fchmod(static_cast<int>(FHandle), ModeForAttributes(St.st_mode, aAttributes)) == 0 ? 0 : errno;
}

int TFileStream::SetUnixMode(uint32_t aMode) {
  struct stat St;
  // For a created file only the type bits are filled in, which saves the fstat; ModeForUnixMode
  // then sees no permission bits of the existing file.
  St.st_mode = S_IFREG; // what fmCreate opened; anything else is asked
  if (!FCreated && ::fstat(static_cast<int>(FHandle), &St) != 0) return errno;
  return ::fchmod(static_cast<int>(FHandle), ModeForUnixMode(St.st_mode, aMode)) == 0 ? 0 : errno;
}

void TFileStream::SetSize(int64_t NewSize) {
  if (::ftruncate(static_cast<int>(FHandle), static_cast<off_t>(NewSize)) != 0)
    throw EInOutError::FromOsError(errno, FFileName);
  // ftruncate does not move the offset. At position 100, a cut to 40 seeks back to 40, so the next
  // write leaves no gap of zeros; growing to 200 leaves the position at 100.
  if (Position() > NewSize) Seek(NewSize, soBeginning);
}

} // namespace ovk
