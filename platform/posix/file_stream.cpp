// TFileStream over POSIX file descriptors.
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace ovk {

TFileStream::TFileStream(const std::string &FileName, uint16_t Mode) : FFileName(FileName) {
  std::string Native = PathToNative(FileName);
  if (Mode == fmCreate) {
    int Fd = ::open(Native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (Fd < 0) throw EFCreateError(FileName, SysErrorMessage(errno));
    FHandle = Fd;
    return;
  }
  int Flags = O_CLOEXEC;
  switch (Mode & 0x3) {
  case fmOpenWrite: Flags |= O_WRONLY; break;
  case fmOpenReadWrite: Flags |= O_RDWR; break;
  default: Flags |= O_RDONLY; break;
  }
  int Fd = ::open(Native.c_str(), Flags);
  if (Fd < 0) throw EFOpenError(FileName, SysErrorMessage(errno));
  struct stat St;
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
  while (Done < Count) {
    ssize_t N = ::read(static_cast<int>(FHandle), P + Done, static_cast<size_t>(Count - Done));
    if (N < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (N == 0) break;
    Done += N;
  }
  return Done;
}

int64_t TFileStream::Write(const void *Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const auto *P = static_cast<const char *>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    ssize_t N = ::write(static_cast<int>(FHandle), P + Done, static_cast<size_t>(Count - Done));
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
  int Whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t R = ::lseek(static_cast<int>(FHandle), static_cast<off_t>(Offset), Whence);
  return static_cast<int64_t>(R);
}

int64_t TFileStream::Size() {
  struct stat St;
  if (::fstat(static_cast<int>(FHandle), &St) != 0) return TStream::Size();
  return static_cast<int64_t>(St.st_size);
}

void TFileStream::SetSize(int64_t NewSize) {
  if (::ftruncate(static_cast<int>(FHandle), static_cast<off_t>(NewSize)) != 0)
    throw EInOutError::FromOsError(errno, FFileName);
  if (Position() > NewSize) Seek(NewSize, soBeginning);
}

} // namespace ovk
