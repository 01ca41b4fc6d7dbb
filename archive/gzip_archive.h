// TAbGzipArchive: a gzip file, possibly of a tar archive. See tar_archive.h
// for what these archive objects do and do not do.
#pragma once

#include "archive/tar_archive.h"

namespace ovk {

class TAbGzipArchive : public TAbTarArchive {
public:
  using TAbTarArchive::TAbTarArchive;

  // Whether an owner wants a gzipped tar handled as the tar inside it.
  bool TarAutoHandle() const { return FTarAutoHandle; }
  void SetTarAutoHandle(bool Value) { FTarAutoHandle = Value; }
  // Whether the content is a tar archive (as detection found it).
  bool IsGzippedTar() const { return FIsGzippedTar; }
  void SetIsGzippedTar(bool Value) { FIsGzippedTar = Value; }

protected:
  // The data must begin with the gzip identification (1F 8B, method 8);
  // otherwise Status becomes asInvalid and EAbGzipInvalid is raised.
  void ReadArchive() override;

private:
  bool FTarAutoHandle = false;
  bool FIsGzippedTar = false;
};

} // namespace ovk
