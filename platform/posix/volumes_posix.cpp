// Volumes on POSIX: the mount table, sysfs and statvfs.
#include "platform/posix/volumes_posix.h"

#include <sys/statvfs.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/files.h"

namespace ovk {
namespace posix {

namespace {

// Undoes the \ooo escapes of a mountinfo field.
std::string UnescapeMountField(std::string_view aField) {
  std::string Result;
  Result.reserve(aField.size());
  for (size_t I = 0; I < aField.size(); ++I) {
    // The first digit stops at 3 so that the value fits one byte: \377 is 3*64 + 7*8 + 7 = 255.
    // \040 gives 0*64 + 4*8 + 0 = 32, a blank. A backslash without three such digits after it is
    // copied as it stands.
    if (aField[I] == '\\' && I + 3 < aField.size() &&
        aField[I + 1] >= '0' && aField[I + 1] <= '3' && aField[I + 2] >= '0' && aField[I + 2] <= '7' &&
        aField[I + 3] >= '0' && aField[I + 3] <= '7') {
      Result += static_cast<char>((aField[I + 1] - '0') * 64 + (aField[I + 2] - '0') * 8 + (aField[I + 3] - '0'));
      // Skips the three digits; the loop's own step passes the backslash. Decoded characters are
      // not scanned again, so \134040 yields a backslash and then 040, not a blank.
      I += 3;
    } else {
      Result += aField[I];
    }
  }
  return Result;
}

// The fields are views into aLine, so its text must outlive them. A run of blanks makes no empty
// field.
std::vector<std::string_view> SplitFields(std::string_view aLine) {
  std::vector<std::string_view> Fields;
  size_t I = 0;
  while (I < aLine.size()) {
    while (I < aLine.size() && aLine[I] == ' ') ++I;
    size_t Start = I;
    while (I < aLine.size() && aLine[I] != ' ') ++I;
    if (I > Start) Fields.push_back(aLine.substr(Start, I - Start));
  }
  return Fields;
}

// The outputs are written only once both halves have parsed, so a false return leaves them
// untouched.
bool ParseDevice(std::string_view aField, unsigned &aMajor, unsigned &aMinor) {
  size_t Colon = aField.find(':');
  if (Colon == std::string_view::npos || Colon == 0 || Colon + 1 >= aField.size()) return false;
  unsigned long Values[2] = {0, 0};
  std::string_view Parts[2] = {aField.substr(0, Colon), aField.substr(Colon + 1)};
  for (int P = 0; P < 2; ++P) {
    // Nine digits reach 999999999 at most, which fits a 32-bit unsigned, so the sum below cannot
    // overflow.
    if (Parts[P].size() > 9) return false;
    for (char C : Parts[P]) {
      if (C < '0' || C > '9') return false;
      Values[P] = Values[P] * 10 + static_cast<unsigned>(C - '0');
    }
  }
  aMajor = static_cast<unsigned>(Values[0]);
  aMinor = static_cast<unsigned>(Values[1]);
  return true;
}

// A match must end at a name boundary: /mnt1 holds /mnt1/a but not /mnt10. The root is handled
// apart because its slash is already the last character of the prefix.
bool IsUnder(const std::string &aNative, const std::string &aMountPoint) {
  if (aMountPoint == "/") return !aNative.empty() && aNative[0] == '/';
  if (aNative.compare(0, aMountPoint.size(), aMountPoint) != 0) return false;
  return aNative.size() == aMountPoint.size() || aNative[aMountPoint.size()] == '/';
}

// A file that cannot be opened gives the same empty string as an empty first line;
// DriveTypeOfMount relies on this to try the parent folder.
std::string ReadFirstLine(const std::string &aNative) {
  std::ifstream In(aNative);
  std::string Line;
  std::getline(In, Line);
  return Line;
}

// The path with its links resolved; empty when it does not exist.
std::string RealNative(const std::string &aNative) {
  char Buffer[PATH_MAX];
  if (!realpath(aNative.c_str(), Buffer)) return {};
  return Buffer;
}

std::vector<TMountEntry> ReadMountTable() {
  std::ifstream In("/proc/self/mountinfo");
  std::stringstream S;
  S << In.rdbuf();
  return ParseMountInfo(S.str());
}

} // namespace

std::vector<TMountEntry> ParseMountInfo(std::string_view aText) {
  std::vector<TMountEntry> Result;
  size_t Pos = 0;
  while (Pos < aText.size()) {
    size_t End = aText.find('\n', Pos);
    if (End == std::string_view::npos) End = aText.size();
    std::vector<std::string_view> F = SplitFields(aText.substr(Pos, End - Pos));
    // Moved on before the checks below, so that a skipped line cannot be read again without end.
    Pos = End + 1;
    // id, parent, maj:min, root, mount point, options, optional..., "-", type, source.
    if (F.size() < 9) continue;
    // The number of optional fields varies, so type and source are found from the dash. With one
    // such field (master:1) the dash is F[7], the type F[8] and the source F[9]; with none it is
    // F[6], hence at least nine fields.
    size_t Dash = 6;
    while (Dash < F.size() && F[Dash] != "-") ++Dash;
    if (Dash + 2 >= F.size()) continue;
    TMountEntry E;
    if (!ParseDevice(F[2], E.Major, E.Minor)) continue;
    // Unescaped only after the split, so a blank in a folder name does not break the field in two.
    E.MountPoint = UnescapeMountField(F[4]);
    if (E.MountPoint.empty() || E.MountPoint[0] != '/') continue;
    E.FsType = UnescapeMountField(F[Dash + 1]);
    E.Source = UnescapeMountField(F[Dash + 2]);
    Result.push_back(std::move(E));
  }
  return Result;
}

const TMountEntry *FindMountFor(const std::vector<TMountEntry> &aMounts, const std::string &aNative) {
  const TMountEntry *Best = nullptr;
  for (const TMountEntry &M : aMounts) {
    if (!IsUnder(aNative, M.MountPoint)) continue;
    // Two matching mount points of equal length are the same path, so >= lets the later line win.
    // The result points into aMounts and is valid only while that vector is unchanged.
    if (!Best || M.MountPoint.size() >= Best->MountPoint.size()) Best = &M;
  }
  return Best;
}

TDriveType DriveTypeOfMount(const TMountEntry &aMount, const std::string &aSysRoot) {
  static const char *const OpticalTypes[] = {"iso9660", "udf"};
  static const char *const RemoteTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs",
                                            "ceph", "9p", "fuse.sshfs", "fuse.glusterfs", "davfs"};
  static const char *const RamTypes[] = {"tmpfs", "ramfs"};
  // The file system type decides before the device is asked: a udf disc in a removable drive is
  // dtCdRom, not dtRemovable.
  for (const char *T : OpticalTypes)
    if (aMount.FsType == T) return dtCdRom;
  for (const char *T : RemoteTypes)
    if (aMount.FsType == T) return dtRemote;
  for (const char *T : RamTypes)
    if (aMount.FsType == T) return dtRamDisk;
  // Major 0 marks a file system without a block device of its own, so there is nothing to look up
  // in sysfs.
  if (aMount.Major != 0) {
    std::string Device = RealNative(aSysRoot + "/dev/block/" + std::to_string(aMount.Major) + ":" +
                                    std::to_string(aMount.Minor));
    if (!Device.empty()) {
      // A partition has no "removable" of its own; its disk is the parent folder.
      std::string Flag = ReadFirstLine(Device + "/removable");
      if (Flag.empty()) Flag = ReadFirstLine(Device + "/../removable");
      if (Flag == "1") return dtRemovable;
    }
  }
  return dtFixed;
}

} // namespace posix

std::string GetVolumeRoot(const std::string &aPath) {
  if (aPath.empty()) return {};
  // Mount points are compared as text, so links must be resolved first or the path could match the
  // wrong mount.
  std::string Real = posix::RealNative(PathToNative(aPath));
  if (Real.empty()) return {};
  std::vector<posix::TMountEntry> Mounts = posix::ReadMountTable();
  const posix::TMountEntry *M = posix::FindMountFor(Mounts, Real);
  return M ? NativeToPath(M->MountPoint) : std::string();
}

TDriveType GetVolumeDriveType(const std::string &aRoot) {
  if (aRoot.empty()) return dtNoRootDir;
  std::string Real = posix::RealNative(PathToNative(aRoot));
  if (Real.empty()) return dtNoRootDir;
  std::vector<posix::TMountEntry> Mounts = posix::ReadMountTable();
  const posix::TMountEntry *M = posix::FindMountFor(Mounts, Real);
  // Only the mount point itself counts as a root: with a mount at /mnt/usb, /mnt/usb/photos gives
  // dtNoRootDir.
  if (!M || M->MountPoint != Real) return dtNoRootDir;
  return posix::DriveTypeOfMount(*M, "/sys");
}

int64_t GetVolumeTotalSize(const std::string &aPath) {
  if (aPath.empty()) return -1;
  struct statvfs S;
  if (statvfs(PathToNative(aPath).c_str(), &S) != 0) return -1;
  // f_blocks counts units of f_frsize, not f_bsize: 1000 blocks of 4096 are 4096000 bytes. Failure
  // is -1 because 0 is a real total for file systems such as proc.
  return static_cast<int64_t>(S.f_blocks) * static_cast<int64_t>(S.f_frsize);
}

} // namespace ovk
