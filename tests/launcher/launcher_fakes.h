// Fakes for the launcher's tests: a platform whose system questions and
// shell actions are steered and recorded (files stay real, in a temporary
// folder), and an unzipper that records what the flows ask of it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_platform.h"
#include "launcher/model_view.h"
#include "launcher/settings.h"
#include "launcher/unzipper.h"

namespace ovk::test {

struct TShellOpenCall {
  std::string File;
  std::string Parameters;
  std::string Directory;
  TShowWindow Show;
};

class TFakePlatform : public TLauncherPlatform {
public:
  std::string CurrentDirValue = "\\media\\cdrom";
  std::string ExecutableNameValue = "SDIAPP.EXE";
  // config.ini values by "key" (any file name); a missing key gives the default.
  std::map<std::string, std::string> Ini;
  std::vector<std::string> IniFilesRead;
  std::string VolumeRootValue = "\\media\\cdrom";
  TDriveType DriveTypeValue = dtCdRom;
  int64_t VolumeSizeValue = 700000000;
  std::vector<std::string> Queries; // "root:<path>", "size:<root>", "type:<root>" in order
  std::string DefaultInstallRootValue = "\\home\\reader\\ebook\\";
  std::string TempFolderValue = "\\tmp\\ovk-1000";
  std::vector<std::string> RunFolderCalls; // "clear:<path>", "create:<path>"
  bool CreateRunFolderResult = true;
  std::vector<TShellOpenCall> ShellOpens;
  bool ShellOpenResult = true;
  std::string DesktopFolderValue;
  std::string ProgramsFolderValue;
  // When set, CopyFile of a source whose name ends with this fails with EACCES.
  std::string FailCopyOfSuffix;
  // When set, creating a folder whose path ends with this fails with EACCES.
  std::string FailCreateDirOfSuffix;
  // Paths the fake says exist on top of the real ones.
  std::function<bool(const std::string &)> ExtraPathExists;

  std::string CurrentDir() override { return CurrentDirValue; }
  std::string ExecutableName() override { return ExecutableNameValue; }
  std::string ReadIniString(const std::string &aFileName, const std::string &aSection, const std::string &aKey,
                            const std::string &aDefault) override {
    IniFilesRead.push_back(aFileName);
    auto It = Ini.find(aKey);
    return It == Ini.end() ? aDefault : It->second;
  }
  std::string VolumeRoot(const std::string &aPath) override {
    Queries.push_back("root:" + aPath);
    return VolumeRootValue;
  }
  TDriveType DriveType(const std::string &aRoot) override {
    Queries.push_back("type:" + aRoot);
    return DriveTypeValue;
  }
  int64_t VolumeSize(const std::string &aRoot) override {
    Queries.push_back("size:" + aRoot);
    return VolumeSizeValue;
  }
  std::string DefaultInstallRoot() override { return DefaultInstallRootValue; }
  bool PathExists(const std::string &aPath) override {
    return (ExtraPathExists && ExtraPathExists(aPath)) || TLauncherPlatform::PathExists(aPath);
  }
  std::string TempFolder() override { return TempFolderValue; }
  void ClearRunFolder(const std::string &aPath) override { RunFolderCalls.push_back("clear:" + aPath); }
  bool CreateRunFolder(const std::string &aPath) override {
    RunFolderCalls.push_back("create:" + aPath);
    return CreateRunFolderResult;
  }
  bool ShellOpen(const std::string &aFile, const std::string &aParameters, const std::string &aDirectory,
                 TShowWindow aShow) override {
    ShellOpens.push_back({aFile, aParameters, aDirectory, aShow});
    return ShellOpenResult;
  }
  std::string DesktopFolder() override { return DesktopFolderValue; }
  std::string ProgramsFolder() override { return ProgramsFolderValue; }
  int CreateDir(const std::string &aPath) override {
    if (!FailCreateDirOfSuffix.empty() && aPath.ends_with(FailCreateDirOfSuffix)) return 13; // EACCES
    return TLauncherPlatform::CreateDir(aPath);
  }
  int CopyFile(const std::string &aSource, const std::string &aDest) override {
    if (!FailCopyOfSuffix.empty() && aSource.size() >= FailCopyOfSuffix.size() &&
        aSource.compare(aSource.size() - FailCopyOfSuffix.size(), FailCopyOfSuffix.size(), FailCopyOfSuffix) == 0)
      return 13; // EACCES
    return TLauncherPlatform::CopyFile(aSource, aDest);
  }
};

// Records every call; SetFileName and SetBaseDirectory can be made to raise,
// ExtractFiles can run a step (write files, drive the meters).
class TFakeUnzipper : public ILauncherUnzipper {
public:
  struct TLog {
    std::vector<std::string> Calls;
    IAbProgressMeter *ArchiveMeter = nullptr;
    IAbProgressMeter *ItemMeter = nullptr;
    bool CreateDirs = false;
    bool RestorePath = false;
    std::string Password;
    std::function<void(const std::string &)> OnSetFileName;
    std::function<void(const std::string &)> OnSetBaseDirectory;
    std::function<void(TLog &)> OnExtract;
    std::string BaseDirectory;
  };
  explicit TFakeUnzipper(std::shared_ptr<TLog> aLog) : FLog(std::move(aLog)) {}

  void SetArchiveProgressMeter(IAbProgressMeter *aMeter) override { FLog->ArchiveMeter = aMeter; }
  void SetItemProgressMeter(IAbProgressMeter *aMeter) override { FLog->ItemMeter = aMeter; }
  void SetExtractOptions(bool aCreateDirs, bool aRestorePath) override {
    FLog->CreateDirs = aCreateDirs;
    FLog->RestorePath = aRestorePath;
  }
  void SetPassword(const std::string &aPassword) override { FLog->Password = aPassword; }
  void SetFileName(const std::string &aFileName) override {
    FLog->Calls.push_back("FileName:" + aFileName);
    if (FLog->OnSetFileName) FLog->OnSetFileName(aFileName);
    FFileName = aFileName;
  }
  std::string FileName() const override { return FFileName; }
  void SetBaseDirectory(const std::string &aDirectory) override {
    FLog->Calls.push_back("BaseDirectory:" + aDirectory);
    if (FLog->OnSetBaseDirectory) FLog->OnSetBaseDirectory(aDirectory);
    FLog->BaseDirectory = aDirectory;
  }
  std::string BaseDirectory() const override { return FLog->BaseDirectory; }
  void ExtractFiles(const std::string &aFileMask) override {
    FLog->Calls.push_back("ExtractFiles:" + aFileMask);
    if (FLog->OnExtract) FLog->OnExtract(*FLog);
  }
  void CloseArchive() override { FLog->Calls.push_back("CloseArchive"); }

private:
  std::shared_ptr<TLog> FLog;
  std::string FFileName;
};

inline TUnzipperFactory FakeUnzipperFactory(const std::shared_ptr<TFakeUnzipper::TLog> &aLog) {
  return [aLog] { return std::make_unique<TFakeUnzipper>(aLog); };
}

} // namespace ovk::test
