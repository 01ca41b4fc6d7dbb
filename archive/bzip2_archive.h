// TAbBzip2Archive: a bzip2 file, possibly of a tar archive. See
// tar_archive.h for what these archive objects do and do not do.
#pragma once

#include <string>

#include "archive/tar_archive.h"
#include "platform/exceptions.h"

namespace ovk {

// The bzip2 library refused the data: "error %d" with the library's
// (negative) result code, such as -4 (BZ_DATA_ERROR) for damaged data.
class EBZDecompressionError : public Exception {
public:
  explicit EBZDecompressionError(int aLibraryResult) : Exception("error " + std::to_string(aLibraryResult)) {}
};

class TAbBzip2Archive : public TAbTarArchive {
public:
  using TAbTarArchive::TAbTarArchive;

  // Whether an owner wants a bzipped tar handled as the tar inside it.
  bool TarAutoHandle() const { return FTarAutoHandle; }
  void SetTarAutoHandle(bool Value) { FTarAutoHandle = Value; }
  // Whether the content is a tar archive (as detection found it).
  bool IsBzippedTar() const { return FIsBzippedTar; }
  void SetIsBzippedTar(bool Value) { FIsBzippedTar = Value; }

protected:
  // The data must begin with a bzip2 stream head ("BZh" and a level digit);
  // otherwise Status becomes asInvalid and EAbException "Invalid Bzip2".
  void ReadArchive() override;

private:
  bool FTarAutoHandle = false;
  bool FIsBzippedTar = false;
};

} // namespace ovk
