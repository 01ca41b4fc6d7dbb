// Volume roots, drive kinds and sizes on POSIX.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/posix/volumes_posix.h"
#include "platform/volumes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace ovk::test {
namespace {

// Feeds a made-up Linux mount table through the parser, then uses the parsed entries to look up
// the mount for a path and to tell drive kinds. The first three tests share this text and depend
// on its line order, because they address entries by index. The last test leaves it aside and asks
// the running system about a real temporary folder. Paths handed to the volume queries use
// backslashes, while mount points keep forward slashes.
const char *const MountInfo =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "40 28 11:0 / /media/cdrom ro,relatime - iso9660 /dev/sr0 ro\n"
    "41 28 8:17 / /media/usb\\040stick rw shared:5 master:2 - vfat /dev/sdb1 rw\n"
    "42 28 8:1 / /media/disk rw - ext4 /dev/sda1 rw\n"
    "43 28 0:50 / /net/share rw - nfs4 server:/export rw\n"
    "44 28 0:51 / /media/cd rw - udf /dev/sr1 ro\n"
    "45 40 0:52 / /media/cdrom rw - tmpfs tmpfs rw\n"
    "garbage line\n"
    "46 28 x:1 / /bad rw - ext4 /dev/x rw\n";

TEST(Volumes, ParsesTheMountTable) {
  auto Mounts = posix::ParseMountInfo(MountInfo);
  // Ten lines go in and eight come out: "garbage line" and the entry with the non-numeric device
  // "x:1" are dropped without shifting the others.
  ASSERT_EQ(Mounts.size(), 8u);
  // The table writes a space in a mount point as the octal escape \040, which the parser has to
  // decode.
  EXPECT_EQ(Mounts[3].MountPoint, "/media/usb stick");
  EXPECT_EQ(Mounts[3].FsType, "vfat");
  EXPECT_EQ(Mounts[3].Major, 8u);
  EXPECT_EQ(Mounts[3].Minor, 17u);
  EXPECT_EQ(Mounts[5].Source, "server:/export");
}

TEST(Volumes, FindsTheMountHoldingAPath) {
  auto Mounts = posix::ParseMountInfo(MountInfo);
  // "/media/cdrom2" must fall back to "/": a mount matches whole path components, so sharing the
  // leading text "/media/cdrom" is not enough.
  struct {
    const char *Path, *Mount;
  } Cases[] = {
      {"/", "/"},
      {"/home/a", "/"},
      {"/media/cdrom/ebook", "/media/cdrom"},
      {"/media/cdrom2", "/"},
      {"/media/cd", "/media/cd"},
      {"/media/usb stick/x", "/media/usb stick"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Path);
    const posix::TMountEntry *M = posix::FindMountFor(Mounts, Case.Path);
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(M->MountPoint, Case.Mount);
  }
  // A later mount on the same point hides the earlier one.
  EXPECT_EQ(posix::FindMountFor(Mounts, "/media/cdrom/x")->FsType, "tmpfs");
}

TEST(Volumes, DriveKindFromFileSystemAndSysfs) {
  TTempDir Sys;
  // sysfs: 8:17 is partition sdb1 of removable disk sdb; 8:1 is sda1 of fixed sda.
  fs::create_directories(Sys.NativeOf("devices/usb/block/sdb/sdb1"));
  fs::create_directories(Sys.NativeOf("devices/pci/block/sda/sda1"));
  fs::create_directories(Sys.NativeOf("dev/block"));
  // The removable flag lies in the disk's folder, one level above the partition, so a lookup that
  // starts at sdb1 has to climb to sdb.
  WriteNativeFile(Sys.NativeOf("devices/usb/block/sdb/removable"), "1\n");
  WriteNativeFile(Sys.NativeOf("devices/pci/block/sda/removable"), "0\n");
  // The link target is relative to dev/block, so two steps up lead back to the top of the fake
  // tree.
  fs::create_directory_symlink("../../devices/usb/block/sdb/sdb1", Sys.NativeOf("dev/block/8:17"));
  fs::create_directory_symlink("../../devices/pci/block/sda/sda1", Sys.NativeOf("dev/block/8:1"));
  auto Mounts = posix::ParseMountInfo(MountInfo);
  // Index counts parsed entries. Entry 1 has device 254:0, which the fake tree lacks, and still
  // counts as fixed.
  struct {
    size_t Index;
    TDriveType Kind;
  } Cases[] = {{1, dtFixed}, {2, dtCdRom}, {3, dtRemovable}, {4, dtFixed}, {5, dtRemote}, {6, dtCdRom}, {7, dtRamDisk}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Mounts[Case.Index].MountPoint);
    EXPECT_EQ(posix::DriveTypeOfMount(Mounts[Case.Index], Sys.Native()), Case.Kind);
  }
}

TEST(Volumes, RealQueries) {
  TTempDir Tmp;
  std::string Root = GetVolumeRoot(Tmp.Path());
  ASSERT_FALSE(Root.empty());
  // rfind from position 0 is a prefix test: the volume root must begin the folder's path. For the
  // root volume the prefix is empty and matches.
  EXPECT_EQ(Tmp.Path().rfind(Root == "\\" ? "" : Root, 0), 0u);
  EXPECT_NE(GetVolumeDriveType(Root), dtNoRootDir);
  EXPECT_GT(GetVolumeTotalSize(Root), 0);
  EXPECT_EQ(GetVolumeRoot("\\no\\such\\folder"), "");
  EXPECT_EQ(GetVolumeDriveType(""), dtNoRootDir);
  EXPECT_EQ(GetVolumeDriveType(Tmp.Path() + "\\..\\no-such"), dtNoRootDir);
  // A size of -1 marks failure, so it can't be confused with a real size.
  EXPECT_EQ(GetVolumeTotalSize("\\no\\such\\folder"), -1);
  EXPECT_EQ(GetVolumeTotalSize(""), -1);
  // A folder that is not a mount point is no volume root.
  if (Root != Tmp.Path()) {
    EXPECT_EQ(GetVolumeDriveType(Tmp.Path()), dtNoRootDir);
  }
}

} // namespace
} // namespace ovk::test
