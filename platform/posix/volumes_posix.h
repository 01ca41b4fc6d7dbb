// POSIX details of the volume queries, open to tests: the mount table of
// /proc/self/mountinfo and the sysfs look-up of removable disks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/volumes.h"

namespace ovk::posix {

// One line of /proc/self/mountinfo:
//   36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue
//   id par maj:min root mount-point options [optional fields...] - fstype source super-options
// Mount points escape blank, tab, newline and backslash as \ooo (octal).
struct TMountEntry {
  std::string MountPoint; // native, unescaped
  std::string FsType;
  std::string Source;
  unsigned Major = 0;
  unsigned Minor = 0;
};

// Lines that do not have the shape above are left out.
std::vector<TMountEntry> ParseMountInfo(std::string_view aText);

// The mount that holds a native absolute path with its links resolved: the
// longest mount point that is the path or one of its parents; of equal ones
// the last (a later mount hides an earlier one). Null when none matches.
const TMountEntry *FindMountFor(const std::vector<TMountEntry> &aMounts, const std::string &aNative);

// The drive kind of a mount. aSysRoot is the sysfs folder ("/sys"), changed
// by tests: <sys>/dev/block/<major>:<minor> leads to the block device, whose
// "removable" file (or its parent disk's, for a partition) says "1" for a
// removable disk.
TDriveType DriveTypeOfMount(const TMountEntry &aMount, const std::string &aSysRoot);

} // namespace ovk::posix
