// Cabinet test without a system cabinet library: a check of the header.
//
// A cabinet begins with CFHEADER (all numbers little-endian):
//   0  signature    "MSCF"
//   4  reserved1    u32, 0
//   8  cbCabinet    u32, size of the whole cabinet in bytes
//  12  reserved2    u32, 0
//  16  coffFiles    u32, offset of the first CFFILE entry
//  20  reserved3    u32, 0
//  24  versionMinor u8 (3), versionMajor u8 (1)
//  26  cFolders     u16, number of CFFOLDER entries
//  28  cFiles       u16, number of CFFILE entries
//  30  flags        u16: 1 previous cabinet, 2 next cabinet, 4 reserve present
//  32  setID        u16
//  34  iCabinet     u16
//  36  (flag 4) cbCFHeader u16, cbCFFolder u8, cbCFData u8, then cbCFHeader
//      bytes of per-cabinet reserve; (flags 1, 2) names of the neighbouring
//      cabinets and disks; then cFolders CFFOLDER entries of 8 + cbCFFolder
//      bytes; the CFFILE entries (16 bytes + a zero-ended name each) start at
//      coffFiles.
// The data is taken for a cabinet when the signature and version match, the
// reserved fields are zero, and the sizes fit together: the cabinet lies
// within the stream, the folder entries fit before coffFiles and the file
// entries fit between coffFiles and the end of the cabinet.
#include <cstdint>

#include "platform/byte_order.h"
#include "platform/cabinet.h"

namespace ovk {

namespace {

constexpr int64_t CabHeaderSize = 36;     // fixed part of CFHEADER
constexpr int64_t CabReserveInfoSize = 4; // cbCFHeader, cbCFFolder, cbCFData
constexpr int64_t CabFolderSize = 8;      // CFFOLDER, + cbCFFolder reserve
constexpr int64_t CabFileMinSize = 17;    // CFFILE 16 bytes + at least the name's zero
constexpr uint16_t CabFlagReservePresent = 0x0004;
constexpr uint8_t CabVersionMajor = 1;

} // namespace

TCabinetTestResult TestCabinet(TStream &aStream) {
  const int64_t Start = aStream.Position();
  const int64_t Available = aStream.Size() - Start;
  uint8_t Head[CabHeaderSize + CabReserveInfoSize] = {};
  if (Available < CabHeaderSize || aStream.Read(Head, CabHeaderSize) != CabHeaderSize)
    return ctrNotCabinet;

  if (Head[0] != 'M' || Head[1] != 'S' || Head[2] != 'C' || Head[3] != 'F') return ctrNotCabinet;
  if (LoadLE32(Head + 4) != 0 || LoadLE32(Head + 12) != 0 || LoadLE32(Head + 20) != 0)
    return ctrNotCabinet;
  if (Head[25] != CabVersionMajor) return ctrNotCabinet;

  // Untrusted sizes: compared in 64 bits, never used to allocate or seek.
  const int64_t CabinetSize = LoadLE32(Head + 8);
  const int64_t FilesOffset = LoadLE32(Head + 16);
  const int64_t Folders = LoadLE16(Head + 26);
  const int64_t Files = LoadLE16(Head + 28);
  const uint16_t Flags = LoadLE16(Head + 30);
  if (CabinetSize < CabHeaderSize || CabinetSize > Available) return ctrNotCabinet;

  int64_t HeaderEnd = CabHeaderSize;
  int64_t FolderReserve = 0;
  if (Flags & CabFlagReservePresent) {
    if (aStream.Read(Head + CabHeaderSize, CabReserveInfoSize) != CabReserveInfoSize)
      return ctrNotCabinet;
    HeaderEnd += CabReserveInfoSize + LoadLE16(Head + CabHeaderSize);
    FolderReserve = Head[CabHeaderSize + 2];
  }
  const int64_t FoldersEnd = HeaderEnd + Folders * (CabFolderSize + FolderReserve);
  if (FilesOffset < FoldersEnd || FilesOffset > CabinetSize) return ctrNotCabinet;
  if (Files * CabFileMinSize > CabinetSize - FilesOffset) return ctrNotCabinet;
  return ctrCabinet;
}

} // namespace ovk
