// TAbTarArchive: recognised and loaded; its content is not read.
#include "archive/tar_archive.h"

#include "archive/exceptions.h"
#include "archive/type_detection.h"

namespace ovk {

TAbTarArchive::TAbTarArchive(const std::string &FileName, uint16_t Mode) : TAbArchive(FileName, Mode) {}

TAbTarArchive::TAbTarArchive(TStream &aStream, const std::string &aArchiveName)
    : TAbArchive(aStream, aArchiveName) {}

std::unique_ptr<TAbArchiveItem> TAbTarArchive::CreateItem(const std::string &) { throw EAbTarBadOp(); }
void TAbTarArchive::ExtractItemToFile(TAbArchiveItem &, const std::string &) { throw EAbTarBadOp(); }
void TAbTarArchive::ExtractItemToStream(int, TStream &) { throw EAbTarBadOp(); }
void TAbTarArchive::TestItem(int) { throw EAbTarBadOp(); }
void TAbTarArchive::WriteArchive() { throw EAbTarBadOp(); }

void TAbTarArchive::ReadArchive() {
  TStream &S = Stream();
  // Without this return, an empty stream would fail the probe's first 512-byte read and be
  // rejected.
  if (S.Size() == 0) return;
  // ProbeTar reads from the current position, so rewind first.
  S.SetPosition(0);
  // A stream of 1 to 511 bytes fails too: the probe turns its short read into atUnknown.
  if (ProbeTar(S) != atTar) {
    // Must come before the throw, which would skip it.
    SetStatus(asInvalid);
    throw EAbTarInvalid();
  }
}

} // namespace ovk
