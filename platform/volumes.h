// Volumes: which mounted volume holds a path, what kind of drive it is on and
// how big it is.
//
// On Windows a volume root is a drive root ("D:\"); on POSIX it is the mount
// point that holds the path, in the system's backslash form ("\media\cdrom").
// The drive kinds carry the numbers of Windows' GetDriveTypeW results.
#pragma once

#include <cstdint>
#include <string>

namespace ovk {

enum class TDriveType : uint32_t {
  dtUnknown = 0,   // DRIVE_UNKNOWN
  dtNoRootDir = 1, // DRIVE_NO_ROOT_DIR: no volume there
  dtRemovable = 2, // DRIVE_REMOVABLE: a USB stick, a card, a floppy
  dtFixed = 3,     // DRIVE_FIXED: a hard disk
  dtRemote = 4,    // DRIVE_REMOTE: a network share
  dtCdRom = 5,     // DRIVE_CDROM: an optical disc
  dtRamDisk = 6    // DRIVE_RAMDISK
};
using enum TDriveType;

// The root of the volume that holds aPath (system form). Empty when the path
// does not exist or its volume cannot be found.
std::string GetVolumeRoot(const std::string &aPath);

// The kind of drive of a volume root as GetVolumeRoot gives it. POSIX: an
// iso9660 or udf file system is a CD-ROM; a block device whose disk says
// removable (/sys/block/*/removable) is removable; a network file system is
// remote; anything else is fixed. A root that is no mount point (or an empty
// one) is dtNoRootDir.
TDriveType GetVolumeDriveType(const std::string &aRoot);

// The total size in bytes of the volume that holds aPath (statvfs on POSIX);
// -1 when the question fails.
int64_t GetVolumeTotalSize(const std::string &aPath);

// The free space in bytes that the caller may use on the volume that holds
// aPath (a folder): statvfs's blocks available to unprivileged users on
// POSIX, GetDiskFreeSpaceExW's bytes available to the caller on Windows; -1
// when the question fails.
int64_t GetVolumeFreeSpace(const std::string &aPath);

} // namespace ovk
