// Volumes on Windows: a volume root is the drive root of the path's first
// character ("D:\"), as the launcher's drive check takes it; the kind is
// GetDriveTypeW's and the sizes come from GetDiskFreeSpaceExW.
#include "platform/volumes.h"
#include "platform/win32/win32_api.h"

namespace ovk {

std::string GetVolumeRoot(const std::string &aPath) {
  if (aPath.empty()) return {};
  // The first character followed by ":\" whatever it is: a network path
  // ("\\server\share") gives "\:\", which no query accepts.
  std::string Root(1, aPath[0]);
  if (static_cast<unsigned char>(Root[0]) >= 0x80) return {}; // not a drive letter
  return Root + ":\\";
}

TDriveType GetVolumeDriveType(const std::string &aRoot) {
  if (aRoot.empty()) return dtNoRootDir;
  return static_cast<TDriveType>(::GetDriveTypeW(win32::Widen(aRoot).c_str()));
}

int64_t GetVolumeTotalSize(const std::string &aPath) {
  if (aPath.empty()) return -1;
  ULARGE_INTEGER Total;
  if (!::GetDiskFreeSpaceExW(win32::Widen(aPath).c_str(), nullptr, &Total, nullptr)) return -1;
  return static_cast<int64_t>(Total.QuadPart);
}

int64_t GetVolumeFreeSpace(const std::string &aPath) {
  if (aPath.empty()) return -1;
  ULARGE_INTEGER Available;
  if (!::GetDiskFreeSpaceExW(win32::Widen(aPath).c_str(), &Available, nullptr, nullptr)) return -1;
  return Available.QuadPart > static_cast<ULONGLONG>(INT64_MAX) ? INT64_MAX
                                                                 : static_cast<int64_t>(Available.QuadPart);
}

} // namespace ovk
