// TAbBzip2Archive: recognised and loaded; its content is not read.
#include "archive/bzip2_archive.h"

#include <cstdint>
#include <cstring>

#include "archive/exceptions.h"

namespace ovk {

void TAbBzip2Archive::ReadArchive() {
  TStream &S = Stream();
  if (S.Size() == 0) return;
  uint8_t Head[4] = {};
  S.SetPosition(0);
  if (S.Read(Head, 4) != 4 || std::memcmp(Head, "BZh", 3) != 0 || Head[3] < '1' || Head[3] > '9') {
    SetStatus(asInvalid);
    throw EAbException("Invalid Bzip2");
  }
}

} // namespace ovk
