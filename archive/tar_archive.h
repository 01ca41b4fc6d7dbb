// The tar, gzip and bzip2 kinds of archive object, as far as the unzipper
// component needs them: each can be created over a file or a stream, bound
// and loaded. Loading checks that the data are of the kind (the same test as
// archive type detection) and lists no items; extracting, testing and writing
// raise EAbTarBadOp ("Unsupported Operation").
#pragma once

#include <memory>
#include <string>

#include "archive/archive.h"

namespace ovk {

class TAbTarArchive : public TAbArchive {
public:
  TAbTarArchive(const std::string &FileName, uint16_t Mode);
  TAbTarArchive(TStream &aStream, const std::string &aArchiveName);

  std::unique_ptr<TAbArchiveItem> CreateItem(const std::string &FileName) override;

protected:
  void ExtractItemToFile(TAbArchiveItem &Item, const std::string &UseName) override;
  void ExtractItemToStream(int Index, TStream &aStream) override;
  // An empty stream is an empty archive; otherwise the first header must
  // pass the tar probe, else Status becomes asInvalid and EAbTarInvalid.
  void ReadArchive() override;
  void WriteArchive() override;
  void TestItem(int Index) override;
};

} // namespace ovk
