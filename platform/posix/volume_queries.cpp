// Free space of a volume (POSIX): statvfs of the folder, blocks available to
// an unprivileged caller times the fragment size.
#include <sys/statvfs.h>

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace ovk {

int64_t GetVolumeFreeSpace(const std::string &aPath) {
  struct statvfs info {};
  if (::statvfs(PathToNative(aPath).c_str(), &info) != 0) return -1;
  const unsigned __int128 bytes = static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize;
  return bytes > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

} // namespace ovk
