// The shell on Windows: ShellExecuteW, SHFileOperationW, shell links, the
// registry's user folders, the run folder under TEMP, drive kinds and sizes,
// the OK/Cancel question and the cabinet library's test.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/ask_ok_cancel.h"
#include "platform/cabinet.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/volumes.h"
#include "platform/win32/shell_win32.h"
#include "tests/platform/win32/win32_test_support.h"
#include "tests/support/temp_dir.h"

namespace ovk::test {
namespace {

bool WaitForFile(const std::string &aPath) {
  for (int I = 0; I < 1000; ++I) {
    if (FileExists(aPath)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Win32Shell, ShellOpenStartsAProgramInItsFolder) {
  TTempDir T;
  const std::string Out = T.PathOf("started.txt");
  // cmd.exe writes its working folder into the file.
  EXPECT_TRUE(ShellOpen("C:\\windows\\system32\\cmd.exe", "/c cd > \"" + Out + "\"", T.Path(), swShow));
  ASSERT_TRUE(WaitForFile(Out));
  std::string Text;
  for (int I = 0; I < 100 && Text.find('\n') == std::string::npos; ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Text = ReadNativeFile(T.NativeOf("started.txt"));
  }
  EXPECT_EQ(Text.substr(0, Text.find_first_of("\r\n")), T.Path());
  // Nothing to start: false, and no box to click away.
  EXPECT_FALSE(ShellOpen(T.PathOf("missing.exe"), "", "", swShowMaximized));
  EXPECT_FALSE(ShellOpen("", "", "", swShow));
}

TEST(Win32Shell, ExecutableAndUserFolders) {
  EXPECT_EQ(GetExecutableName(), "test_platform.exe");
  EXPECT_FALSE(GetUserHomeFolder().empty());
  // The registry's "Shell Folders" values, as the shell keeps them.
  const std::string Desktop = GetUserDesktopFolder();
  const std::string Programs = GetUserApplicationsFolder();
  EXPECT_TRUE(DirectoryExists(Desktop)) << Desktop;
  ASSERT_GT(Programs.size(), 9u);
  EXPECT_EQ(Programs.substr(Programs.size() - 9), "\\Programs") << Programs;
}

TEST(Win32Shell, TempFolderComesFromTempThenTmp) {
  {
    TScopedWinEnv Temp("TEMP", "C:\\임시");
    EXPECT_EQ(GetUserTempFolder(), "C:\\임시");
  }
  {
    TScopedWinEnv Temp("TEMP", std::nullopt);
    TScopedWinEnv Tmp("TMP", "C:\\tmp2");
    EXPECT_EQ(GetUserTempFolder(), "C:\\tmp2");
    TScopedWinEnv NoTmp("TMP", std::nullopt);
    EXPECT_EQ(GetUserTempFolder(), ""); // the caller reports it
  }
  EXPECT_FALSE(GetUserTempFolder().empty());
}

TEST(Win32Shell, RunFolderIsClearedAndMadeAgain) {
  TTempDir T;
  const std::string Run = T.PathOf("ovkEBookRun");
  // A file of that name goes.
  WriteNativeFile(T.NativeOf("ovkEBookRun"), "in the way");
  ClearRunFolder(Run);
  EXPECT_FALSE(PathExists(Run));
  // A folder goes with everything in it, read-only files too.
  ASSERT_TRUE(CreateRunFolder(Run));
  EXPECT_TRUE(CreateRunFolder(Run)); // already there: fine
  ASSERT_EQ(CreateDir(Run + "\\ebook"), 0);
  WriteNativeFile(T.NativeOf("ovkEBookRun/ebook/ebook.exe"), "MZ");
  ASSERT_EQ(SetFileAttributesEx(Run + "\\ebook\\ebook.exe", faReadOnly), 0);
  ClearRunFolder(Run);
  EXPECT_FALSE(PathExists(Run));
  ClearRunFolder(Run); // nothing there: nothing happens
  // A file where the folder should be cannot become the run folder.
  WriteNativeFile(T.NativeOf("ovkEBookRun"), "x");
  EXPECT_FALSE(CreateRunFolder(Run));
  EXPECT_FALSE(CreateRunFolder(T.PathOf("no\\parent\\ovkEBookRun")));
}

TEST(Win32Shell, CopyAndWriteWholeFiles) {
  TTempDir T;
  WriteNativeFile(T.NativeOf("src.txt"), "disc content");
  ASSERT_EQ(SetFileAttributesEx(T.PathOf("src.txt"), faReadOnly), 0);
  ASSERT_EQ(CopyFileTo(T.PathOf("src.txt"), T.PathOf("dest.txt")), 0);
  EXPECT_EQ(ReadNativeFile(T.NativeOf("dest.txt")), "disc content");
  EXPECT_EQ(GetFileData(T.PathOf("dest.txt"))->Attributes & faReadOnly, 0u); // the copy can be changed
  WriteNativeFile(T.NativeOf("src2.txt"), "newer");
  EXPECT_EQ(CopyFileTo(T.PathOf("src2.txt"), T.PathOf("dest.txt")), 0); // replaces
  EXPECT_EQ(ReadNativeFile(T.NativeOf("dest.txt")), "newer");
  EXPECT_NE(CopyFileTo(T.PathOf("missing"), T.PathOf("x.txt")), 0);
  EXPECT_EQ(WriteWholeFile(T.PathOf("dest.txt"), "whole", 0644), 0);
  EXPECT_EQ(ReadNativeFile(T.NativeOf("dest.txt")), "whole");
  EXPECT_NE(WriteWholeFile(T.PathOf("missing\\x.txt"), "whole", 0644), 0);
  EXPECT_EQ(ListDirectory(T.Path()).size(), 3u); // no temporary file left behind
}

TEST(Win32ShellCopy, CopiesADiscFolderWithItsSubFolders) {
  TTempDir T;
  ASSERT_EQ(CreateDir(T.PathOf("disc")), 0);
  ASSERT_EQ(CreateDir(T.PathOf("disc\\ebook")), 0);
  ASSERT_EQ(CreateDir(T.PathOf("disc\\ebook\\Documents")), 0);
  WriteNativeFile(T.NativeOf("disc/config.ini"), "[Settings]\r\n");
  WriteNativeFile(T.NativeOf("disc/ebook/ebookRun.ovk"), "PK");
  WriteNativeFile(T.NativeOf("disc/ebook/Documents/index.html"), "<html>");
  ASSERT_EQ(CreateDir(T.PathOf("install")), 0);
  EXPECT_EQ(win32::ShellFileCopy(T.PathOf("disc\\*.*"), T.PathOf("install")), 0);
  EXPECT_EQ(ReadNativeFile(T.NativeOf("install/config.ini")), "[Settings]\r\n");
  EXPECT_EQ(ReadNativeFile(T.NativeOf("install/ebook/ebookRun.ovk")), "PK");
  EXPECT_EQ(ReadNativeFile(T.NativeOf("install/ebook/Documents/index.html")), "<html>");
  // Only the INI files of the top folder.
  EXPECT_EQ(win32::ShellFileCopy(T.PathOf("disc\\*.ini"), T.PathOf("install\\ebook")), 0);
  EXPECT_EQ(ReadNativeFile(T.NativeOf("install/ebook/config.ini")), "[Settings]\r\n");
  EXPECT_FALSE(PathExists(T.PathOf("install\\ebook\\ebook")));
  // A missing source fails (the exact code is the shell's).
  EXPECT_NE(win32::ShellFileCopy(T.PathOf("disc\\missing.txt"), T.PathOf("install")), 0);
}

TEST(Win32ShellLink, SavedLinkReadsBack) {
  TTempDir T;
  const std::string Link = T.PathOf("영어문법.lnk");
  const win32::TShellLinkData Data{"C:\\ebook\\영어문법\\main.exe", "", "C:\\ebook\\영어문법\\", "학습지도서"};
  EXPECT_EQ(win32::SaveShellLink(Link, Data), 0);
  ASSERT_TRUE(FileExists(Link));
  const std::optional<win32::TShellLinkData> Back = win32::LoadShellLink(Link);
  ASSERT_TRUE(Back.has_value());
  EXPECT_EQ(Back->Path, Data.Path);
  EXPECT_EQ(Back->Arguments, "");
  EXPECT_EQ(Back->WorkingDirectory, Data.WorkingDirectory);
  EXPECT_EQ(Back->Description, Data.Description);
  // A folder that does not exist: Save fails and no file appears.
  const std::string Nowhere = T.PathOf("missing\\x.lnk");
  EXPECT_LT(win32::SaveShellLink(Nowhere, Data), 0);
  EXPECT_FALSE(PathExists(Nowhere));
  EXPECT_FALSE(win32::LoadShellLink(Nowhere).has_value());
}

TEST(Win32Volumes, RootIsTheFirstCharacterAndAColonBackslash) {
  const struct {
    const char *Path, *Root;
  } Cases[] = {
      {"C:\\ebook\\Title", "C:\\"},
      {"d:\\", "d:\\"},
      {"\\\\server\\share\\disc", "\\:\\"}, // no drive: no query accepts it
      {"", ""},
      {"한\\x", ""},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Path);
    EXPECT_EQ(GetVolumeRoot(C.Path), C.Root);
  }
}

TEST(Win32Volumes, DriveKindsAndSizes) {
  EXPECT_EQ(GetVolumeDriveType("C:\\"), dtFixed);
  EXPECT_EQ(GetVolumeDriveType("c:\\"), dtFixed); // a lower-case letter names the same drive
  EXPECT_EQ(GetVolumeDriveType("Q:\\"), dtNoRootDir);
  EXPECT_EQ(GetVolumeDriveType("\\:\\"), dtNoRootDir);
  EXPECT_EQ(GetVolumeDriveType(""), dtNoRootDir);
  const int64_t Total = GetVolumeTotalSize("C:\\");
  EXPECT_GT(Total, 0);
  EXPECT_EQ(GetVolumeTotalSize("c:\\"), Total);
  const int64_t Free = GetVolumeFreeSpace("C:\\windows");
  EXPECT_GT(Free, 0);
  EXPECT_LE(Free, Total);
  for (const char *Missing : {"Q:\\", "\\:\\", ""}) {
    SCOPED_TRACE(Missing);
    EXPECT_EQ(GetVolumeTotalSize(Missing), -1);
    EXPECT_EQ(GetVolumeFreeSpace(Missing), -1);
  }
}

TEST(Win32Volumes, DiscDrivesOfTheTestPrefix) {
  // scripts/wine-run maps D: as a CD-ROM drive and E: as a floppy drive.
  if (!RunningUnderWine() || GetVolumeDriveType("D:\\") == dtNoRootDir)
    GTEST_SKIP() << "no test drives D: and E:";
  EXPECT_EQ(GetVolumeDriveType("D:\\"), dtCdRom);
  EXPECT_EQ(GetVolumeDriveType("d:\\"), dtCdRom);
  EXPECT_EQ(GetVolumeDriveType("E:\\"), dtRemovable);
  EXPECT_GT(GetVolumeTotalSize("D:\\"), 0);
}

TEST(Win32AskOkCancel, TheInstalledHandlerAnswers) {
  std::string Seen;
  SetAskOkCancelHandler([&](const std::string &Caption, const std::string &Text) {
    Seen = Caption + "|" + Text;
    return Text.find("last") != std::string::npos;
  });
  EXPECT_TRUE(AskOkCancel("Insert floppy", "Insert the last disk in the spanned disk set"));
  EXPECT_EQ(Seen, "Insert floppy|Insert the last disk in the spanned disk set");
  EXPECT_FALSE(AskOkCancel("Insert floppy", "Insert disk number 2 of the spanned disk set"));
  SetAskOkCancelHandler(nullptr);
}

// A one-file cabinet, built field by field (CFHEADER, CFFOLDER, CFFILE,
// CFDATA; stored, no compression).
std::string SmallCabinet() {
  std::string C;
  auto U8 = [&](uint32_t V) { C += static_cast<char>(V & 0xFF); };
  auto U16 = [&](uint32_t V) { U8(V); U8(V >> 8); };
  auto U32 = [&](uint32_t V) { U16(V & 0xFFFF); U16(V >> 16); };
  const std::string Name = "a.txt", Data = "hello";
  const uint32_t HeaderSize = 36, FolderSize = 8, FileSize = 16 + static_cast<uint32_t>(Name.size()) + 1;
  const uint32_t DataOffset = HeaderSize + FolderSize + FileSize;
  const uint32_t Total = DataOffset + 8 + static_cast<uint32_t>(Data.size());
  C += "MSCF";
  U32(0); U32(Total); U32(0); U32(HeaderSize + FolderSize); U32(0);
  U8(3); U8(1);            // version 1.3
  U16(1); U16(1); U16(0); // one folder, one file, no flags
  U16(0x1234); U16(0);    // set id, cabinet number
  U32(DataOffset); U16(1); U16(0); // CFFOLDER: first CFDATA, one block, stored
  U32(static_cast<uint32_t>(Data.size())); U32(0); U16(0); U16(0x5A21); U16(0x6000); U16(0x20);
  C += Name;
  C += '\0';
  U32(0); U16(static_cast<uint32_t>(Data.size())); U16(static_cast<uint32_t>(Data.size())); // CFDATA, no checksum
  C += Data;
  return C;
}

TEST(Win32Cabinet, TheSystemLibraryTellsCabinetsFromTheCurrentPosition) {
  const std::string Cab = SmallCabinet();
  {
    TReadOnlyMemoryStream S(Cab.data(), static_cast<int64_t>(Cab.size()));
    EXPECT_EQ(TestCabinet(S), ctrCabinet);
  }
  {
    const std::string Prefixed = "garbage" + Cab;
    TReadOnlyMemoryStream S(Prefixed.data(), static_cast<int64_t>(Prefixed.size()));
    S.SetPosition(7);
    EXPECT_EQ(TestCabinet(S), ctrCabinet);
  }
  for (const std::string &Not : {std::string("MSCF"), std::string("PK\x03\x04 not a cabinet at all, not at all"),
                                 std::string(), "MSCX" + Cab.substr(4)}) {
    SCOPED_TRACE(Not.substr(0, 4));
    TReadOnlyMemoryStream S(Not.data(), static_cast<int64_t>(Not.size()));
    EXPECT_EQ(TestCabinet(S), ctrNotCabinet);
  }
}

} // namespace
} // namespace ovk::test
