// The launcher's shell routines on Windows (under Wine): CreateShortcut
// writes a shell link file that reads back with its target, working folder,
// arguments and description; link names follow the extension rule and stay
// ordinary files in their folder; ShellCopy goes through the shell's copy
// engine with the source pattern as given; the registry's folder values
// when missing or of the wrong type; the drive check of a network path; the
// executable's manifest and icon; the install folder's checks; a rooted
// program path started through ShellExecuteW. No window is needed.
#include "platform/win32/win32_api.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/shell_ops.h"
#include "launcher/win32/win32_platform.h"
#include "platform/codepages.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/win32/shell_win32.h"
#include "tests/platform/win32/win32_test_support.h"
#include "tests/support/temp_dir.h"

namespace ovk::test {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path &aFile, const std::string &aText) {
  fs::create_directories(aFile.parent_path());
  std::ofstream(aFile, std::ios::binary) << aText;
}

std::string Slurp(const fs::path &aFile) {
  std::ifstream In(aFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

TEST(Win32ShellLinkTest, LinkNames) {
  const struct {
    const char *Title;
    const char *File;
  } Cases[] = {
      {"학습지도서", "학습지도서.lnk"},
      {"Grammar 2.5", "Grammar 2.lnk"},        // the last extension is replaced
      {"Title.lnk", "Title.lnk"},              // one ".lnk"
      {"Ends in a dot.", "Ends in a dot.lnk"}, // the dot goes
      {"Grammar: 2/3", "Grammar_ 2_3.lnk"},    // no stream, no other folder
      {"a*b?c\"d<e>f|g", "a_b_c_d_e_f_g.lnk"},
      {"con", "con_.lnk"},
      {"LPT1.v2", "LPT1_.lnk"},
      {"Com3 .x.y", "Com3 _.x.lnk"},
      {"COM0", "COM0.lnk"}, // not a device
      {"Console", "Console.lnk"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Title);
    EXPECT_EQ(ShellLinkFileName(C.Title), C.File);
  }
}

TEST(Win32ShellLinkTest, ShortcutReadsBack) {
  TTempDir Tmp;
  TWin32LauncherPlatform Platform;
  const std::string Folder = Tmp.PathOf("Programs");
  ASSERT_EQ(CreateDir(Folder), 0);
  const std::string Target = "C:\\ebook\\예제 교재\\main.exe";
  CreateShortcut(Platform, Target, "예제 교재 2.5", slFolder, Folder, "예제교재");
  std::optional<win32::TShellLinkData> Link = win32::LoadShellLink(Folder + "\\예제 교재 2.lnk");
  ASSERT_TRUE(Link);
  EXPECT_EQ(Link->Path, Target);
  EXPECT_EQ(Link->Arguments, "");
  EXPECT_EQ(Link->WorkingDirectory, "C:\\ebook\\예제 교재\\");
  EXPECT_EQ(Link->Description, "예제교재");
  // Only the link: no desktop entry beside it.
  EXPECT_EQ(ListDirectory(Folder).size(), 1u);
}

TEST(Win32ShellLinkTest, TitlesWindowsForbidsStayInTheFolder) {
  TTempDir Tmp;
  TWin32LauncherPlatform Platform;
  const std::string Folder = Tmp.PathOf("Desk");
  ASSERT_EQ(CreateDir(Folder), 0);
  CreateShortcut(Platform, "C:\\x\\main.exe", "Grammar: 2/3?", slFolder, Folder, "d");
  CreateShortcut(Platform, "C:\\x\\main.exe", "nul", slFolder, Folder, "d");
  std::vector<std::string> Names;
  for (const TDirEntry &E : ListDirectory(Folder))
    Names.push_back(E.Name);
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"Grammar_ 2_3_.lnk", "nul_.lnk"}));
  ASSERT_TRUE(win32::LoadShellLink(Folder + "\\Grammar_ 2_3_.lnk"));
  EXPECT_EQ(win32::LoadShellLink(Folder + "\\nul_.lnk")->Path, "C:\\x\\main.exe");
}

TEST(Win32ShellLinkTest, MissingFolderOrEmptyFolderWritesNothing) {
  TTempDir Tmp;
  TWin32LauncherPlatform Platform;
  // A folder that does not exist: the link is silently missing.
  EXPECT_NO_THROW(CreateShortcut(Platform, "C:\\x\\main.exe", "T", slFolder, Tmp.PathOf("none"), "d"));
  EXPECT_FALSE(PathExists(Tmp.PathOf("none")));
  // No folder at all: nothing is written, nothing raised.
  EXPECT_NO_THROW(CreateShortcut(Platform, "C:\\x\\main.exe", "T", slFolder, "", "d"));
  EXPECT_TRUE(ListDirectory(Tmp.Path()).empty());
}

TEST(Win32ShellLinkTest, DesktopShortcutGoesToTheRegistryDesktop) {
  TWin32LauncherPlatform Platform;
  const std::string Desktop = Platform.DesktopFolder();
  if (Desktop.empty()) GTEST_SKIP() << "no Desktop value under Shell Folders here";
  const std::string Name = "ovk desktop link test";
  const std::string Link = Desktop + "\\" + Name + ".lnk";
  DeleteFile(Link);
  CreateShortcut(Platform, "C:\\x\\main.exe", Name, slDesktop, "", "d");
  EXPECT_TRUE(FileExists(Link)) << Link;
  DeleteFile(Link);
}

// Sets a value of HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer
// \Shell Folders for the life of the object (nothing: deleted), and puts
// back what was there.
class TShellFolderValue {
public:
  TShellFolderValue(const wchar_t *aName, std::optional<DWORD> aDword) : FName(aName) {
    ::RegCreateKeyExW(HKEY_CURRENT_USER, Key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &FKey, nullptr);
    DWORD Size = sizeof FOld;
    FHad = ::RegQueryValueExW(FKey, aName, nullptr, &FOldType, FOld, &Size) == ERROR_SUCCESS;
    FOldSize = Size;
    if (aDword) {
      ::RegSetValueExW(FKey, aName, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&*aDword), sizeof(DWORD));
    } else {
      ::RegDeleteValueW(FKey, aName);
    }
  }
  ~TShellFolderValue() {
    if (FHad)
      ::RegSetValueExW(FKey, FName, 0, FOldType, FOld, FOldSize);
    else
      ::RegDeleteValueW(FKey, FName);
    ::RegCloseKey(FKey);
  }
  TShellFolderValue(const TShellFolderValue &) = delete;
  TShellFolderValue &operator=(const TShellFolderValue &) = delete;

private:
  static constexpr const wchar_t *Key =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  const wchar_t *FName;
  HKEY FKey = nullptr;
  bool FHad = false;
  DWORD FOldType = 0;
  DWORD FOldSize = 0;
  BYTE FOld[4096] = {};
};

TEST(Win32ShellLinkTest, MissingRegistryFoldersMakeNoLinkAndNoError) {
  TTempDir Tmp;
  TWin32LauncherPlatform Platform;
  {
    TShellFolderValue Desktop(L"Desktop", std::nullopt);
    EXPECT_EQ(Platform.DesktopFolder(), "");
    EXPECT_NO_THROW(CreateShortcut(Platform, "C:\\x\\main.exe", "Missing desktop", slDesktop, "", "d"));
  }
  {
    TShellFolderValue Programs(L"Programs", std::nullopt);
    EXPECT_EQ(GetProgramsFolder(Platform), "");
  }
  // Back again.
  EXPECT_NE(Platform.DesktopFolder(), "");
  EXPECT_NE(GetProgramsFolder(Platform), "");
}

TEST(Win32ShellLinkTest, RegistryFolderOfAnotherTypeIsAnError) {
  TWin32LauncherPlatform Platform;
  {
    TShellFolderValue Desktop(L"Desktop", 1u);
    try {
      CreateShortcut(Platform, "C:\\x\\main.exe", "T", slDesktop, "", "d");
      ADD_FAILURE() << "no error";
    } catch (const std::exception &E) {
      EXPECT_STREQ(E.what(), "Invalid data type for 'Desktop'");
    }
  }
  {
    TShellFolderValue Programs(L"Programs", 1u);
    EXPECT_THROW(GetProgramsFolder(Platform), std::exception);
  }
}

TEST(Win32VolumeTest, NetworkPathIsNeitherCdRomNorRemovable) {
  // A launcher started from a network share: both drive questions fail.
  TLauncherPlatform Platform;
  for (const char *Dir : {"\\\\server\\share\\disc", "\\\\?\\UNC\\server\\share"}) {
    SCOPED_TRACE(Dir);
    const std::string Root = Platform.VolumeRoot(Dir);
    EXPECT_EQ(Platform.VolumeSize(Root), -1);
    const TDriveType Kind = Platform.DriveType(Root);
    EXPECT_NE(Kind, dtCdRom);
    EXPECT_NE(Kind, dtRemovable);
  }
  // A drive letter in lower case is the same drive.
  EXPECT_EQ(Platform.DriveType(Platform.VolumeRoot("c:\\")), Platform.DriveType(Platform.VolumeRoot("C:\\")));
  EXPECT_EQ(Platform.DriveType(Platform.VolumeRoot("c:\\")), dtFixed);
}

// The executable's resources, read without running it.
class TExecutableResources {
public:
  TExecutableResources() {
    const std::wstring Exe = win32::Widen(std::string(OVK_BINARY_DIR) + "/launcher/win32/ovk-launcher.exe");
    FModule =
        ::LoadLibraryExW(Exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  }
  ~TExecutableResources() {
    if (FModule) ::FreeLibrary(FModule);
  }
  TExecutableResources(const TExecutableResources &) = delete;
  TExecutableResources &operator=(const TExecutableResources &) = delete;
  HMODULE Module() const { return FModule; }
  std::string Data(LPCWSTR aName, LPCWSTR aType) const {
    HRSRC R = ::FindResourceW(FModule, aName, aType);
    if (!R) return {};
    HGLOBAL G = ::LoadResource(FModule, R);
    return std::string(static_cast<const char *>(::LockResource(G)), ::SizeofResource(FModule, R));
  }

private:
  HMODULE FModule = nullptr;
};

TEST(Win32ExecutableTest, ManifestAsksForCommonControls6AsInvoker) {
  TExecutableResources Exe;
  if (!Exe.Module()) GTEST_SKIP() << "ovk-launcher.exe is not built";
  const std::string Manifest = Exe.Data(MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_FALSE(Manifest.empty());
  EXPECT_NE(Manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
  EXPECT_NE(Manifest.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos);
  EXPECT_NE(Manifest.find("level=\"asInvoker\""), std::string::npos);
}

TEST(Win32ExecutableTest, SixImageIconFrom16To256) {
  TExecutableResources Exe;
  if (!Exe.Module()) GTEST_SKIP() << "ovk-launcher.exe is not built";
  const std::string Group = Exe.Data(L"MAINICON", RT_GROUP_ICON);
  // GRPICONDIR: reserved, type 1, count; then 14-byte entries whose first
  // byte is the width (0 for 256).
  ASSERT_GE(Group.size(), 6u);
  const int Count = static_cast<unsigned char>(Group[4]) | static_cast<unsigned char>(Group[5]) << 8;
  ASSERT_EQ(Count, 6);
  ASSERT_EQ(Group.size(), 6u + 14u * 6u);
  std::vector<int> Sizes;
  for (int I = 0; I < Count; ++I) {
    const int W = static_cast<unsigned char>(Group[6 + 14 * I]);
    Sizes.push_back(W == 0 ? 256 : W);
  }
  EXPECT_EQ(Sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

TEST(Win32ShellCopyTest, CopiesAPatternWithItsFolders) {
  TTempDir Tmp;
  const fs::path Disc = fs::path(Tmp.Native()) / "disc";
  Touch(Disc / "config.ini", "[Settings]\r\n");
  Touch(Disc / "main.exe", "MZ");
  Touch(Disc / "ebook" / "Documents" / "index.html", "<html/>");
  Touch(Disc / "ebook" / "ebookRun.ovk", "PK");
  TWin32LauncherPlatform Platform;
  TReplaceQuestion NoQuestion;
  const std::string Dest = Tmp.PathOf("installed");
  ASSERT_EQ(CreateDir(Dest), 0);
  // The disc folder's content, as the install flow names it.
  EXPECT_EQ(ShellCopy(Platform, NoQuestion, Tmp.PathOf("disc") + "\\*.*", Dest), 0);
  const fs::path Out = fs::path(Tmp.Native()) / "installed";
  EXPECT_EQ(Slurp(Out / "config.ini"), "[Settings]\r\n");
  EXPECT_EQ(Slurp(Out / "main.exe"), "MZ");
  EXPECT_EQ(Slurp(Out / "ebook" / "Documents" / "index.html"), "<html/>");
  EXPECT_EQ(Slurp(Out / "ebook" / "ebookRun.ovk"), "PK");
  // The second copy: only the top folder's INI files.
  ASSERT_EQ(CreateDir(Dest + "\\ebook2"), 0);
  EXPECT_EQ(ShellCopy(Platform, NoQuestion, Tmp.PathOf("disc") + "\\*.ini", Dest + "\\ebook2\\"), 0);
  std::vector<std::string> Names;
  for (const TDirEntry &E : ListDirectory(Dest + "\\ebook2"))
    Names.push_back(E.Name);
  EXPECT_EQ(Names, std::vector<std::string>{"config.ini"});
  // A single source that does not exist fails (the exact code is the
  // shell's; Wine's differs from Windows').
  EXPECT_NE(ShellCopy(Platform, NoQuestion, Tmp.PathOf("disc") + "\\nothing.txt", Dest), 0);
}

TEST(Win32ShellCopyTest, HeadlessCopyAsksTheViewInstead) {
  TTempDir Tmp;
  Touch(fs::path(Tmp.Native()) / "disc" / "a.txt", "new");
  Touch(fs::path(Tmp.Native()) / "dest" / "a.txt", "old");
  TWin32LauncherPlatform Platform(false);
  std::vector<std::string> Asked;
  TReplaceQuestion Ask = [&](const std::string &aFile) {
    Asked.push_back(aFile);
    return TReplaceAnswer::raNo;
  };
  EXPECT_NE(ShellCopy(Platform, Ask, Tmp.PathOf("disc") + "\\*.*", Tmp.PathOf("dest")), 0);
  EXPECT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Slurp(fs::path(Tmp.Native()) / "dest" / "a.txt"), "old");
}

// The message of the error ForceDirectories raises for aPath; empty when it
// raises none.
std::string ForceDirectoriesError(TLauncherPlatform &aPlatform, const std::string &aPath) {
  try {
    ForceDirectories(aPlatform, aPath);
  } catch (const EInOutError &E) {
    return E.what();
  }
  return {};
}

TEST(Win32InstallFolderTest, ChecksComeBeforeAnyFolderIsMade) {
  TTempDir Tmp;
  TWin32LauncherPlatform Platform;
  // Lengths count UTF-16 units, as Windows paths do: Hangul folders of far
  // more than 260 bytes of UTF-8 but under 248 units are made.
  std::string Hangul40;
  for (int I = 0; I < 40; ++I)
    Hangul40 += "한";
  std::string Deep = Tmp.Path();
  while (Utf8ToUtf16(Deep).size() + 41 <= 240)
    Deep += "\\" + Hangul40;
  ASSERT_GT(Deep.size(), 260u);
  EXPECT_EQ(ForceDirectoriesError(Platform, Deep), "");
  EXPECT_TRUE(DirectoryExists(Deep));
  // 260 units: refused before anything is made.
  const std::string Base = Tmp.PathOf("new") + "\\";
  const std::string Long = Base + std::string(260 - Utf8ToUtf16(Base).size(), 'x');
  ASSERT_EQ(Utf8ToUtf16(Long).size(), 260u);
  EXPECT_EQ(ForceDirectoriesError(Platform, Long), "The specified path is too long");
  // Characters Windows forbids in names.
  for (const char *Name : {"a<b", "a>b", "a|b", "a\"b", "a*b", "a?b", "a\tb"}) {
    SCOPED_TRACE(Name);
    EXPECT_EQ(ForceDirectoriesError(Platform, Base + Name), "Invalid characters in path");
  }
  EXPECT_EQ(ForceDirectoriesError(Platform, "  "), "The path is empty");
  EXPECT_FALSE(PathExists(Tmp.PathOf("new")));
  // A drive that does not exist: the folder that could not be made is named.
  EXPECT_EQ(ForceDirectoriesError(Platform, "Q:\\Title").rfind("Cannot create the folder \"Q:", 0), 0u);
}

TEST(Win32RunProgramTest, ARootedPathStartsOnTheCurrentDrive) {
  // A path that begins with a backslash is absolute: it is started with its
  // parameters, in the folder before its last backslash (cmd.exe writes the
  // folder it was started in).
  TTempDir Tmp;
  TCurrentDirGuard Guard;
  ASSERT_TRUE(SetCurrentDir("C:\\"));
  TWin32LauncherPlatform Platform;
  const std::string Out = Tmp.PathOf("cwd.txt");
  RunProgram(Platform, "\\windows\\system32\\cmd.exe", "/c cd > \"" + Out + "\"");
  std::string Text;
  for (int I = 0; I < 1000 && Text.find('\n') == std::string::npos; ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (FileExists(Out)) Text = ReadNativeFile(Tmp.NativeOf("cwd.txt"));
  }
  EXPECT_EQ(Text.substr(0, Text.find_first_of("\r\n")), "C:\\windows\\system32");
}

} // namespace
} // namespace ovk::test
