// TAbArchiveType: the kinds of archive the engine tells apart.
//
// One byte; the ordinals are part of the interface (0 is "not recognised").
#pragma once

#include <cstdint>

namespace ovk {

enum class TAbArchiveType : uint8_t {
  atUnknown,    // not recognised
  atZip,        // a ZIP archive in one file
  atSpannedZip, // one part of a ZIP archive spread over several files or disks
  atSelfExtZip, // a ZIP archive behind a Windows or ELF executable
  atTar,        // a tar archive
  atGzip,       // a gzip file
  atGzippedTar, // a gzip file whose content is a tar archive
  atCab,        // a cabinet file
  atBzip2,      // a bzip2 file
  atBzippedTar  // a bzip2 file whose content is a tar archive
};
using enum TAbArchiveType;

} // namespace ovk
