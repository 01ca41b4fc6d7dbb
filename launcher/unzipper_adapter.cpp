// AbUnZipper1 over the archive engine's unzipper component: every member the
// launcher's flows use is forwarded to a TAbUnZipper unchanged.
#include <memory>

#include "archive/unzipper.h"
#include "launcher/unzipper.h"

namespace ovk {

namespace {

class TAbUnZipperAdapter final : public ILauncherUnzipper {
public:
  void SetArchiveProgressMeter(IAbProgressMeter *aMeter) override { FUnZipper.SetArchiveProgressMeter(aMeter); }
  void SetItemProgressMeter(IAbProgressMeter *aMeter) override { FUnZipper.SetItemProgressMeter(aMeter); }
  void SetExtractOptions(bool aCreateDirs, bool aRestorePath) override {
    TAbExtractOptions Options;
    if (aCreateDirs) Options.Include(eoCreateDirs);
    if (aRestorePath) Options.Include(eoRestorePath);
    FUnZipper.SetExtractOptions(Options);
  }
  // The password is 8-bit text: its bytes as they are.
  void SetPassword(const std::string &aPassword) override { FUnZipper.SetPassword(TAbRawString(aPassword)); }
  void SetFileName(const std::string &aFileName) override { FUnZipper.SetFileName(aFileName); }
  std::string FileName() const override { return FUnZipper.FileName(); }
  void SetBaseDirectory(const std::string &aDirectory) override { FUnZipper.SetBaseDirectory(aDirectory); }
  std::string BaseDirectory() const override { return FUnZipper.BaseDirectory(); }
  void ExtractFiles(const std::string &aFileMask) override { FUnZipper.ExtractFiles(aFileMask); }
  void CloseArchive() override { FUnZipper.CloseArchive(); }

private:
  // Not owned by a form: the adapter owns it.
  TAbUnZipper FUnZipper{nullptr};
};

} // namespace

std::unique_ptr<ILauncherUnzipper> CreateAbUnZipper() { return std::make_unique<TAbUnZipperAdapter>(); }

bool AbUnZipperExtracts() { return true; }

} // namespace ovk
