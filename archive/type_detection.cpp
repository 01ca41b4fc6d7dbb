// Archive type detection by extension and by content.
#include "archive/type_detection.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "archive/exceptions.h"
#include "archive/inflate/inflate.h"
#include "archive/utilities.h"
#include "archive/zip/bzip2_method.h"
#include "archive/zip/zip_archive.h"
#include "platform/byte_order.h"
#include "platform/cabinet.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace ovk {

namespace {

// ---- signatures the probes look for ----
constexpr uint32_t ZipEndOfCentralDirSignature = 0x06054B50; // "PK\5\6"
constexpr uint32_t ZipSpannedArchiveMarker = 0x08074B50;    // "PK\7\8", first bytes of a spanned set
constexpr uint32_t ElfExecutableMark = 0x464C457F;          // 7F "ELF"
constexpr uint16_t WindowsExecutableMark = 0x5A4D;          // "MZ"
constexpr int64_t ZipEndOfCentralDirSize = 22;              // + comment
constexpr size_t ZipEndDiskNumberOffset = 4;                // 16-bit number of this disk

constexpr uint8_t GzipId1 = 0x1F;
constexpr uint8_t GzipId2 = 0x8B;
constexpr uint8_t GzipMethodDeflate = 8;
constexpr size_t GzipFixedHeaderSize = 10; // ID1 ID2 CM FLG MTIME(4) XFL OS
constexpr uint8_t GzipFlagHeaderCrc = 0x02; // FHCRC: 2-byte CRC-16 of the header
constexpr uint8_t GzipFlagExtra = 0x04;     // FEXTRA: XLEN (2 bytes) + XLEN bytes
constexpr uint8_t GzipFlagName = 0x08;      // FNAME: zero-ended
constexpr uint8_t GzipFlagComment = 0x10;   // FCOMMENT: zero-ended
// The gzip probe inflates only the start of the data: decoding stops once
// this many bytes have come out, enough for the first tar header.
constexpr int64_t GzipProbePartSize = 512;
constexpr int64_t GzipProbeBufferSize = 1024; // zero-filled before inflating

constexpr size_t Bzip2HeadSize = 10;       // "BZh" level "1AY&SY" (the first block's magic)
constexpr int64_t Bzip2ProbeSize = 1024;   // decompressed bytes handed to the tar probe

constexpr int64_t TarBlockSize = 512;
constexpr size_t TarSizeOffset = 124;      // 12 bytes, octal
constexpr size_t TarSizeLength = 12;
constexpr size_t TarChecksumOffset = 148;  // 8 bytes, octal
constexpr size_t TarChecksumLength = 8;
constexpr size_t TarTypeFlagOffset = 156;

// Puts a stream back where a probe found it, on every way out. A failing
// seek here is swallowed: the probe's own answer or error is what counts.
class TPositionKeeper {
public:
  explicit TPositionKeeper(TStream &aStream) : FStream(aStream), FPosition(aStream.Position()) {}
  ~TPositionKeeper() {
    try {
      FStream.Seek(FPosition, soBeginning);
    } catch (...) {
    }
  }
  TPositionKeeper(const TPositionKeeper &) = delete;
  TPositionKeeper &operator=(const TPositionKeeper &) = delete;

private:
  TStream &FStream;
  int64_t FPosition;
};

// Runs one probe body with the rules every probe shares: the position is
// restored, and data that end too early (the stream's read error) mean
// "not this kind". Every other failure propagates.
template <typename Body> TAbArchiveType RunProbe(TStream &Stream, Body &&aBody) {
  TPositionKeeper Keeper(Stream);
  try {
    return aBody();
  } catch (const EReadError &) {
    return atUnknown;
  }
}

// Reads up to Count bytes from the start; missing bytes stay zero.
template <size_t N> std::array<uint8_t, N> ReadHead(TStream &Stream) {
  std::array<uint8_t, N> Head{};
  Stream.Seek(0, soBeginning);
  Stream.Read(Head.data(), static_cast<int64_t>(N));
  return Head;
}

bool IsKnownTarTypeFlag(uint8_t Flag) {
  switch (Flag) {
  case 0: case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
  case 'D': case 'M': case 'S': case 'V':
    return true;
  default:
    return false;
  }
}

// Flags of headers that describe the next entry (GNU long names 'K' and 'L',
// POSIX extended headers 'x' and 'g', Solaris 'X'); their data follow them.
bool IsTarExtensionTypeFlag(uint8_t Flag) {
  return Flag == 'K' || Flag == 'L' || Flag == 'X' || Flag == 'g' || Flag == 'x';
}

// Skips a zero-ended field of a gzip header: up to and including the zero
// byte, or to the end of the stream when there is none.
void SkipZeroEndedField(TStream &Stream) {
  uint8_t Chunk[256];
  for (;;) {
    const int64_t Got = Stream.Read(Chunk, sizeof Chunk);
    if (Got <= 0) return;
    const auto *Zero = static_cast<const uint8_t *>(std::memchr(Chunk, 0, static_cast<size_t>(Got)));
    if (Zero) {
      Stream.Seek((Zero - Chunk) + 1 - Got, soCurrent);
      return;
    }
  }
}

} // namespace

// ---- tar ----

int64_t ReadTarOctal(const uint8_t *Field, size_t Length) {
  size_t i = 0;
  while (i < Length && Field[i] == ' ') ++i;
  int64_t Value = 0;
  for (; i < Length && Field[i] >= '0' && Field[i] <= '7'; ++i) Value = Value * 8 + (Field[i] - '0');
  return Value; // at most 12 digits: below 8^12, no overflow
}

bool TarHeaderChecksumMatches(const uint8_t *Block) {
  const int64_t Stored = ReadTarOctal(Block + TarChecksumOffset, TarChecksumLength);
  int64_t Sum = 0;
  for (size_t i = 0; i < static_cast<size_t>(TarBlockSize); ++i)
    Sum += (i >= TarChecksumOffset && i < TarChecksumOffset + TarChecksumLength) ? ' ' : Block[i];
  return Stored == Sum;
}

TAbArchiveType ProbeTar(TStream &Stream) {
  return RunProbe(Stream, [&] {
    uint8_t Block[TarBlockSize];
    for (;;) {
      Stream.ReadBuffer(Block, TarBlockSize);
      // Every header on the way must carry a right checksum; one that does
      // not decides the answer whatever follows.
      if (!TarHeaderChecksumMatches(Block)) return atUnknown;
      const uint8_t Flag = Block[TarTypeFlagOffset];
      if (!IsTarExtensionTypeFlag(Flag)) return IsKnownTarTypeFlag(Flag) ? atTar : atUnknown;
      // Untrusted size: only moves the position; a size beyond the data
      // makes the next header read fail.
      const int64_t Size = ReadTarOctal(Block + TarSizeOffset, TarSizeLength);
      const int64_t Blocks = (Size + TarBlockSize - 1) / TarBlockSize;
      Stream.Seek(Blocks * TarBlockSize, soCurrent);
    }
  });
}

// ---- ZIP ----

TAbArchiveType ProbeZip(TStream &Stream) {
  return RunProbe(Stream, [&] {
    const auto Head = ReadHead<4>(Stream);
    if (LoadLE32(Head.data()) == ZipSpannedArchiveMarker) return atSpannedZip;
    // The search hands back the record's fixed part it has read already.
    uint8_t Record[ZipEndOfCentralDirSize];
    if (FindDirectoryFileFooter(Stream, Record) < 0) return atUnknown;
    if (LoadLE32(Record) != ZipEndOfCentralDirSignature) return atUnknown;
    return LoadLE16(Record + ZipEndDiskNumberOffset) == 0 ? atZip : atSpannedZip;
  });
}

TAbArchiveType ProbeSelfExtractingZip(TStream &Stream) {
  return RunProbe(Stream, [&] {
    const auto Head = ReadHead<4>(Stream);
    const bool IsExecutable =
        LoadLE32(Head.data()) == ElfExecutableMark || LoadLE16(Head.data()) == WindowsExecutableMark;
    // The ZIP probe runs for every stream, executable or not.
    const TAbArchiveType Zip = ProbeZip(Stream);
    return IsExecutable && Zip == atZip ? atSelfExtZip : atUnknown;
  });
}

// ---- gzip ----

TAbArchiveType ProbeGzip(TStream &Stream) {
  return RunProbe(Stream, [&] {
    const auto Head = ReadHead<GzipFixedHeaderSize>(Stream);
    if (Head[0] != GzipId1 || Head[1] != GzipId2 || Head[2] != GzipMethodDeflate) return atUnknown;
    // Optional fields (RFC 1952, in this order), then the deflate data.
    const uint8_t Flags = Head[3];
    if (Flags & GzipFlagExtra) {
      uint8_t Len[2];
      Stream.ReadBuffer(Len, 2);
      const int64_t ExtraLength = LoadLE16(Len);
      if (Stream.Size() - Stream.Position() < ExtraLength) throw EReadError();
      Stream.Seek(ExtraLength, soCurrent);
    }
    if (Flags & GzipFlagName) SkipZeroEndedField(Stream);
    if (Flags & GzipFlagComment) SkipZeroEndedField(Stream);
    if (Flags & GzipFlagHeaderCrc) {
      uint8_t HeaderCrc[2];
      Stream.ReadBuffer(HeaderCrc, 2);
    }

    TMemoryStream Out;
    Out.SetSize(GzipProbeBufferSize);
    Out.SetPosition(0);
    TAbDeflateHelper Helper;
    Helper.SetPartialSize(GzipProbePartSize);
    Inflate(&Stream, &Out, &Helper);
    Out.SetPosition(0);
    return ProbeTar(Out) == atTar ? atGzippedTar : atGzip;
  });
}

// ---- bzip2 ----

TAbArchiveType ProbeBzip2(TStream &Stream) {
  return RunProbe(Stream, [&] {
    uint8_t Head[Bzip2HeadSize];
    Stream.Seek(0, soBeginning);
    if (Stream.Read(Head, Bzip2HeadSize) != static_cast<int64_t>(Bzip2HeadSize)) return atUnknown;
    if (std::memcmp(Head, "BZh", 3) != 0 || Head[3] < '1' || Head[3] > '9' ||
        std::memcmp(Head + 4, "1AY&SY", 6) != 0)
      return atUnknown;
    // Exactly the first Bzip2ProbeSize decompressed bytes: fewer are the
    // stream's read error, so a bzip2 file of less content is not taken.
    Stream.Seek(0, soBeginning);
    uint8_t Data[Bzip2ProbeSize];
    TBZDecompressionStream Decompressor(Stream);
    Decompressor.ReadBuffer(Data, Bzip2ProbeSize);
    TReadOnlyMemoryStream Decompressed(Data, Bzip2ProbeSize);
    return ProbeTar(Decompressed) == atTar ? atBzippedTar : atBzip2;
  });
}

// ---- cabinet ----

TAbArchiveType ProbeCab(TStream &Stream) {
  return RunProbe(Stream, [&] {
    switch (TestCabinet(Stream)) {
    case ctrCabinet: return atCab;
    case ctrNoCabinetLibrary: throw EAbNoCabinetDll();
    case ctrNotCabinet: break;
    }
    return atUnknown;
  });
}

// ---- detection ----

TAbArchiveType ArchiveTypeFromExtension(const std::string &FileName) {
  const size_t Dot = FileName.find_last_of('.');
  const size_t Sep = FileName.find_last_of("\\:");
  if (Dot == std::string::npos || (Sep != std::string::npos && Sep > Dot)) return atUnknown;
  std::string Ext = FileName.substr(Dot);
  for (char &c : Ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static constexpr std::pair<const char *, TAbArchiveType> Map[] = {
      {".ZIP", atZip}, {".JAR", atZip},          {".EXE", atSelfExtZip}, {".TAR", atTar},
      {".GZ", atGzip}, {".TGZ", atGzippedTar},   {".CAB", atCab},        {".BZ2", atBzip2},
      {".TBZ", atBzippedTar}};
  for (const auto &[Name, Type] : Map)
    if (Ext == Name) return Type;
  return atUnknown;
}

TAbArchiveType DetectStreamArchiveType(TStream &Stream) {
  using TProbe = TAbArchiveType (*)(TStream &);
  static constexpr TProbe Probes[] = {ProbeSelfExtractingZip, ProbeZip,   ProbeTar,
                                      ProbeGzip,              ProbeBzip2, ProbeCab};
  for (TProbe Probe : Probes) {
    const TAbArchiveType Type = Probe(Stream);
    if (Type != atUnknown) return Type;
  }
  return atUnknown;
}

TAbArchiveType DetectArchiveType(const std::string &FileName) {
  const TAbArchiveType ByName = ArchiveTypeFromExtension(FileName);
  // A missing or empty file is taken at its name's word.
  if (!FileExists(FileName) || GetFileSize(FileName) <= 0) return ByName;

  // The content confirms the extension's kind (no other probe is tried), or
  // decides alone when the extension says nothing.
  TFileStream Stream(FileName, fmOpenRead | fmShareDenyNone);
  switch (ByName) {
  case atUnknown: return DetectStreamArchiveType(Stream);
  case atZip: return ProbeZip(Stream);
  case atSelfExtZip: return ProbeSelfExtractingZip(Stream);
  case atTar: return ProbeTar(Stream);
  case atGzip:
  case atGzippedTar: return ProbeGzip(Stream);
  case atCab: return ProbeCab(Stream);
  case atBzip2:
  case atBzippedTar: return ProbeBzip2(Stream);
  case atSpannedZip: break; // no extension names it
  }
  return atUnknown;
}

} // namespace ovk
