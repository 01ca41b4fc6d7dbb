// AbUnZipper1 over the archive engine.
//
// TEMPORARY: the engine's unzipper component (TAbUnZipper) is not in the tree
// yet. Until it is, this adapter does what the component does before loading
// an archive (the file checks, with the same errors) and refuses to extract. When archive/unzipper.h lands, TAbUnZipperAdapter
// holds a TAbUnZipper and forwards every member to it (see the notes at each
// member), and AbUnZipperExtracts() answers true.
#include <memory>

#include "archive/exceptions.h"
#include "launcher/unzipper.h"
#include "platform/files.h"

namespace ovk {

namespace {

class TAbUnZipperAdapter final : public ILauncherUnzipper {
public:
  // -> Unzipper.SetArchiveProgressMeter(aMeter)
  void SetArchiveProgressMeter(IAbProgressMeter *aMeter) override { FArchiveMeter = aMeter; }
  // -> Unzipper.SetItemProgressMeter(aMeter)
  void SetItemProgressMeter(IAbProgressMeter *aMeter) override { FItemMeter = aMeter; }
  // -> Unzipper.SetExtractOptions({eoCreateDirs?, eoRestorePath?})
  void SetExtractOptions(bool aCreateDirs, bool aRestorePath) override {
    FCreateDirs = aCreateDirs;
    FRestorePath = aRestorePath;
  }
  // -> Unzipper.SetPassword(<8-bit string of aPassword>)
  void SetPassword(const std::string &aPassword) override { FPassword = aPassword; }

  // -> Unzipper.SetFileName(aFileName)
  void SetFileName(const std::string &aFileName) override {
    if (!aFileName.empty()) {
      std::optional<TFileData> Data = GetFileData(aFileName);
      if (!Data || (Data->Attributes & faDirectory)) throw EAbFileNotFound();
      if (Data->Size <= 0) throw EAbBadStream();
    }
    FFileName = aFileName;
    FOpen = !aFileName.empty();
  }
  // -> Unzipper.FileName()
  std::string FileName() const override { return FFileName; }

  // -> Unzipper.SetBaseDirectory(aDirectory)
  void SetBaseDirectory(const std::string &aDirectory) override {
    if (!FOpen) {
      FBaseDirectory = aDirectory;
      return;
    }
    std::string Dir = aDirectory;
    if (Dir.size() > 1 && Dir.back() == '\\' && Dir[Dir.size() - 2] != ':') Dir.pop_back();
    if (!DirectoryExists(Dir)) throw EAbNoSuchDirectory();
    FBaseDirectory = Dir;
  }
  // -> Unzipper.BaseDirectory()
  std::string BaseDirectory() const override { return FBaseDirectory; }

  // -> Unzipper.ExtractFiles(aFileMask)
  void ExtractFiles(const std::string & /*aFileMask*/) override {
    if (!FOpen) throw EAbNoArchive();
    throw EAbException("The archive engine's unzipper is not part of this build");
  }
  // -> Unzipper.CloseArchive()
  void CloseArchive() override {
    FFileName.clear();
    FOpen = false;
  }

private:
  IAbProgressMeter *FArchiveMeter = nullptr;
  IAbProgressMeter *FItemMeter = nullptr;
  bool FCreateDirs = true;
  bool FRestorePath = false;
  std::string FPassword;
  std::string FFileName;
  std::string FBaseDirectory;
  bool FOpen = false;
};

} // namespace

std::unique_ptr<ILauncherUnzipper> CreateAbUnZipper() { return std::make_unique<TAbUnZipperAdapter>(); }

bool AbUnZipperExtracts() { return false; }

} // namespace ovk
