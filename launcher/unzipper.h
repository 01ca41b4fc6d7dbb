// The window's unzipper AbUnZipper1 as the launcher's flows use it: the
// members of TAbUnZipper the flows touch, behind a small interface so that
// the flows can run against the real component (unzipper_adapter.cpp) or a
// stand-in in tests.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "archive/progress_meter.h"

namespace ovk {

class ILauncherUnzipper {
public:
  virtual ~ILauncherUnzipper() = default;

  // Meters are held, never owned.
  virtual void SetArchiveProgressMeter(IAbProgressMeter *aMeter) = 0;
  virtual void SetItemProgressMeter(IAbProgressMeter *aMeter) = 0;
  // ExtractOptions: the two options the launcher sets ([eoCreateDirs, eoRestorePath]).
  virtual void SetExtractOptions(bool aCreateDirs, bool aRestorePath) = 0;
  // The archive password: 8-bit text.
  virtual void SetPassword(const std::string &aPassword) = 0;
  // Opens (or, with an empty name, closes) the archive: EAbFileNotFound,
  // EAbBadStream, EAbUnhandledType or the loader's error.
  virtual void SetFileName(const std::string &aFileName) = 0;
  virtual std::string FileName() const = 0;
  // With an archive open: EAbNoSuchDirectory for a missing folder.
  virtual void SetBaseDirectory(const std::string &aDirectory) = 0;
  virtual std::string BaseDirectory() const = 0;
  // EAbNoArchive without an archive; per-item failures are skipped.
  virtual void ExtractFiles(const std::string &aFileMask) = 0;
  virtual void CloseArchive() = 0;
};

using TUnzipperFactory = std::function<std::unique_ptr<ILauncherUnzipper>()>;

// A new unzipper over the archive engine's TAbUnZipper (unzipper_adapter.cpp).
std::unique_ptr<ILauncherUnzipper> CreateAbUnZipper();
// Can CreateAbUnZipper's unzipper extract in this build?
bool AbUnZipperExtracts();

} // namespace ovk
