// TAbZipQuickTest: testing the plain items of a loaded directory without
// making item objects.
//
// Most items of a large archive are small, stored or deflated, and good.
// Testing one in full makes its item from the record (names decoded, the
// extra block copied), a local-header object, a window stream over the
// archive and an output wrapper: several times the work of reading the
// bytes and checking their CRC-32. The quick test reads the record's fields
// where they lie, the local header and the data from a block of the archive
// it reads ahead, and checks them in place. It only ever says "good" or
// "not sure": an item it is not sure of is tested in full, which finds and
// names what is wrong. So it never has to report anything, and it says
// "good" only where the full test would pass the item without a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/zip/zip_directory.h"

namespace ovk {

class TAbZipQuickTest {
public:
  // Items whose local header and data take more than this are left to the
  // full test (their own work outweighs what making an item costs).
  static constexpr size_t MaxItemBytes = 64 * 1024;

  // aDirectory's source is read with positioned reads; one tester per thread.
  explicit TAbZipQuickTest(const TAbZipDirectory &aDirectory);

  // Whether item aIndex, its record read through aRecords, passes what
  // testing it in full does (the item routines decoding it into a sink
  // with no password, then comparing its local name): true when it is
  // stored, deflated or deflate64, not encrypted, of a version that can be
  // extracted, with sizes and offset in range, a local header in the file
  // that names it as the directory does, data in place and whole, and a
  // CRC-32 that matches; aUncompressed is then its size. False when any of
  // that is not so, or not known here. Raises what aRecords raises for a
  // record that is not what loading read.
  bool Passes(TAbZipDirectory::TReader &aRecords, size_t aIndex, int64_t &aUncompressed);

private:
  // aSize bytes of the archive at aOffset, from the block read ahead (read
  // again from aOffset when it does not hold them); null when the file does
  // not hold them all.
  const uint8_t *Bytes(int64_t aOffset, size_t aSize);
  bool Inflates(const uint8_t *aData, int64_t aCompressed, int64_t aUncompressed, bool aDeflate64, uint32_t aCRC);

  const TAbZipDirectory &FDirectory;
  std::vector<uint8_t> FBlock;
  int64_t FBlockFrom = 0; // the archive offset of FBlock[0]
  size_t FBlockHeld = 0;  // bytes of FBlock that came from the archive
};

} // namespace ovk
