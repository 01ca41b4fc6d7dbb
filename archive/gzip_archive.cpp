// TAbGzipArchive: recognised and loaded; its content is not read.
#include "archive/gzip_archive.h"

#include <cstdint>

#include "archive/exceptions.h"

namespace ovk {

void TAbGzipArchive::ReadArchive() {
  TStream &S = Stream();
  if (S.Size() == 0) return;
  // ID1, ID2 and the compression method (8, deflate) of RFC 1952.
  uint8_t Head[3] = {};
  S.SetPosition(0);
  if (S.Read(Head, 3) != 3 || Head[0] != 0x1F || Head[1] != 0x8B || Head[2] != 8) {
    SetStatus(asInvalid);
    throw EAbGzipInvalid();
  }
}

} // namespace ovk
