/*
 * Parses and writes the ZIP records around an archive's data: local headers, directory records,
 * the end record with its zip64 companion, and data descriptors. Header fields pass through one
 * visitor list per header type, used for loading and saving alike, so both directions keep the
 * same order and widths. An item wraps a directory record: loading fills the record first, then
 * derives the decoded name and the 64-bit values from its raw fields. The item's setters change
 * the item's value and the record's field together, because saving takes the header values from
 * the record. Values too wide for a record field are held there as the zip64 escape.
 */
#include "archive/zip/zip_item.h"

#include <algorithm>
#include <cstring>

#include "archive/exceptions.h"
#include "archive/utilities.h"
#include "archive/zip/zip_names.h"

namespace ovk {

// ---- TAbZipFileHeader ----

double TAbZipFileHeader::CompressionRatio() const {
  // An empty file has no meaningful ratio, and the division below needs a divisor other than zero.
  if (FUncompressedSize == 0) return 0.0;
  double Compressed = static_cast<double>(FCompressedSize);
  // The 12-byte encryption header counts in the compressed size but is not file data. An encrypted
  // file of 1000 bytes with a compressed size of 512 gives 500 and so 50 percent; data that grew
  // gives a negative ratio.
  if (IsEncrypted()) Compressed -= 12.0;
  return (1.0 - Compressed / static_cast<double>(FUncompressedSize)) * 100.0;
}

TAbZipDeflationOption TAbZipFileHeader::DeflationOption() const {
  // The method has to be tested before the bits: DictionarySize and ShannonFanoTreeCount read the
  // same two flag bits with another meaning for imploded data.
  if (FCompressionMethod != AbMethodDeflated) return doInvalid;
  switch (FGeneralPurposeBitFlag & (AbDeflateOption1Flag | AbDeflateOption2Flag)) {
  case 0: return doNormal;
  case AbDeflateOption1Flag: return doMaximum;
  case AbDeflateOption2Flag: return doFast;
  default: return doSuperFast;
  }
}

TAbZipDictionarySize TAbZipFileHeader::DictionarySize() const {
  if (FCompressionMethod != AbMethodImploded) return dsInvalid;
  return (FGeneralPurposeBitFlag & AbDeflateOption1Flag) ? ds8K : ds4K;
}

uint8_t TAbZipFileHeader::ShannonFanoTreeCount() const {
  if (FCompressionMethod != AbMethodImploded) return 0;
  return (FGeneralPurposeBitFlag & AbDeflateOption2Flag) ? 3 : 2;
}

bool TAbZipFileHeader::HasDataDescriptor() const {
  return FCompressionMethod == AbMethodDeflated && (FGeneralPurposeBitFlag & AbHasDataDescriptorFlag) != 0;
}

void TAbZipFileHeader::SetIsUTF8(bool Value) {
  if (Value) FGeneralPurposeBitFlag |= AbLanguageEncodingFlag;
  else FGeneralPurposeBitFlag &= static_cast<uint16_t>(~AbLanguageEncodingFlag);
}

// Loops because one Read may deliver less than it was asked for. Zero or a negative result ends
// the loop without an error, so a count below aCount is the caller's only sign of a short stream.
size_t TAbZipFileHeader::ReadWhatArrives(TStream &aStream, void *aBuffer, size_t aCount) {
  auto *P = static_cast<uint8_t *>(aBuffer);
  size_t Done = 0;
  while (Done < aCount) {
    int64_t N = aStream.Read(P + Done, static_cast<int64_t>(aCount - Done));
    if (N <= 0) break;
    Done += static_cast<size_t>(N);
  }
  return Done;
}

void TAbZipFileHeader::ReadRawText(TStream &aStream, TAbRawString &aText, size_t aLength) {
  // Growing fills with zeros, so on a fresh header the part of a text that the stream does not
  // deliver is zero. Bytes the string already held stay until they are read over.
  aText.Bytes().resize(aLength, '\0');
  if (aLength > 0) ReadWhatArrives(aStream, aText.Bytes().data(), aLength);
}

// Called after the whole record has been read, since IsValid looks at the signature that LoadFixed
// took from the stream.
void TAbZipFileHeader::CheckSignature() const {
  if (!IsValid()) throw EAbZipInvalid();
}

// ---- the fixed fields of the two headers ----
//
// Each header lists its fixed fields once, after the signature and in record
// order (VisitFixed); loading lays the current values out, reads over them
// and takes the fields back, saving lays them out, both through these two.

namespace {

// The overload chosen by a member's type decides how many bytes the field takes: two for uint16_t,
// four for the others. Changing the type of a visited member therefore changes the record's
// layout.
struct TFieldWriter {
  TAbByteWriter &W;
  void operator()(uint16_t aValue) const { W.WriteU16(aValue); }
  void operator()(uint32_t aValue) const { W.WriteU32(aValue); }
  void operator()(int32_t aValue) const { W.WriteU32(static_cast<uint32_t>(aValue)); }
};

// Parameters are non-const references, so the visited member must have exactly one of these types;
// nothing is narrowed on the way in.
struct TFieldReader {
  TAbByteCursor &C;
  void operator()(uint16_t &aValue) const { aValue = C.ReadU16(); }
  void operator()(uint32_t &aValue) const { aValue = C.ReadU32(); }
  void operator()(int32_t &aValue) const { aValue = static_cast<int32_t>(C.ReadU32()); }
};

} // namespace

// The run of fields both headers have in common, 22 bytes in all. TSelf is const when saving and
// plain when loading, which lets one list serve both visitors. The order of the calls is the order
// in the file.
template <typename TSelf, typename TVisit> void TAbZipFileHeader::VisitShared(TSelf &aSelf, TVisit &&aVisit) {
  aVisit(aSelf.FVersionNeededToExtract);
  aVisit(aSelf.FGeneralPurposeBitFlag);
  aVisit(aSelf.FCompressionMethod);
  aVisit(aSelf.FLastModFileTime);
  aVisit(aSelf.FLastModFileDate);
  aVisit(aSelf.FCRC32);
  aVisit(aSelf.FCompressedSize);
  aVisit(aSelf.FUncompressedSize);
}

// Length covers the signature and all fields that VisitFixed lists; the two must be changed
// together. aLengths comes in with the header's current text lengths and leaves with the record's,
// which the caller then uses to read the texts.
template <typename THeader, size_t Length> void TAbZipFileHeader::LoadFixed(THeader &aHeader, TStream &aStream,
                                                                           TAbZipTextLengths &aLengths) {
  uint8_t Fixed[Length];
  const size_t Arrived = ReadWhatArrives(aStream, Fixed, sizeof Fixed);
  if (Arrived < sizeof Fixed) {
    // What the stream did not deliver keeps the current values: lay them
    // out under the bytes that came.
    uint8_t Current[Length];
    // If 20 of a local header's 30 bytes arrive, the low half of the compressed size is new, its
    // high half is the current one, and the uncompressed size and both text lengths keep their
    // current values.
    TAbByteWriter W(Current, sizeof Current);
    W.WriteU32(aHeader.FSignature);
    THeader::VisitFixed(aHeader, aLengths, TFieldWriter{W});
    std::memcpy(Fixed + Arrived, Current + Arrived, sizeof Fixed - Arrived);
  }
  TAbByteCursor C(Fixed, sizeof Fixed);
  aHeader.FSignature = C.ReadU32();
  THeader::VisitFixed(aHeader, aLengths, TFieldReader{C});
}

// Writes the type's valid signature, not the one last loaded. aLengths is a copy because
// VisitFixed takes a modifiable reference, though the writer only reads it.
template <typename THeader, size_t Length>
void TAbZipFileHeader::SaveFixed(const THeader &aHeader, TStream &aStream, TAbZipTextLengths aLengths) {
  uint8_t Fixed[Length];
  TAbByteWriter W(Fixed, sizeof Fixed);
  W.WriteU32(aHeader.FValidSignature);
  THeader::VisitFixed(aHeader, aLengths, TFieldWriter{W});
  aStream.WriteBuffer(Fixed, sizeof Fixed);
}

void TAbZipFileHeader::WriteText(TStream &aStream, const TAbRawString &aText) {
  aStream.WriteBuffer(aText.data(), static_cast<int64_t>(aText.size()));
}

// The comment length is 0 here because a local header has no comment; the directory header's own
// version fills it in.
TAbZipTextLengths TAbZipFileHeader::TextLengths() const {
  return {static_cast<uint16_t>(FFileName.size()), static_cast<uint16_t>(FExtraField.Buffer().size()), 0};
}

// ---- TAbZipLocalFileHeader ----

template <typename TSelf, typename TVisit>
void TAbZipLocalFileHeader::VisitFixed(TSelf &aSelf, TAbZipTextLengths &aLengths, TVisit &&aVisit) {
  // With the signature this comes to 4 + 22 + 4 = 30 bytes, which AbLocalFileHeaderLen has to
  // match.
  VisitShared(aSelf, aVisit);
  aVisit(aLengths.Name);
  aVisit(aLengths.Extra);
}

void TAbZipLocalFileHeader::LoadFromStream(TStream &aStream) {
  TAbZipTextLengths Lengths = TextLengths();
  LoadFixed<TAbZipLocalFileHeader, AbLocalFileHeaderLen>(*this, aStream, Lengths);
  ReadRawText(aStream, FFileName, Lengths.Name);
  FExtraField.LoadFromStream(aStream, Lengths.Extra);
  // Checked last, so with a wrong signature the stream has already moved past the lengths the bad
  // record claimed, and the header holds that record's values when the exception leaves.
  CheckSignature();
}

void TAbZipLocalFileHeader::SaveToStream(TStream &aStream) const {
  SaveFixed<TAbZipLocalFileHeader, AbLocalFileHeaderLen>(*this, aStream, TextLengths());
  WriteText(aStream, FFileName);
  const auto &Extra = FExtraField.Buffer();
  aStream.WriteBuffer(Extra.data(), static_cast<int64_t>(Extra.size()));
}

// ---- TAbZipDirectoryFileHeader ----

template <typename TSelf, typename TVisit>
void TAbZipDirectoryFileHeader::VisitFixed(TSelf &aSelf, TAbZipTextLengths &aLengths, TVisit &&aVisit) {
  // The record differs from the local header by this field in front and by those after the extra
  // length. In total 4 + 2 + 22 + 6 + 12 = 46 bytes, to be matched by AbDirectoryFileHeaderLen.
  aVisit(aSelf.FVersionMadeBy);
  VisitShared(aSelf, aVisit);
  aVisit(aLengths.Name);
  aVisit(aLengths.Extra);
  aVisit(aLengths.Comment);
  aVisit(aSelf.FDiskNumberStart);
  aVisit(aSelf.FInternalFileAttributes);
  aVisit(aSelf.FExternalFileAttributes);
  aVisit(aSelf.FRelativeOffset);
}

TAbZipTextLengths TAbZipDirectoryFileHeader::TextLengths() const {
  TAbZipTextLengths Lengths = TAbZipFileHeader::TextLengths();
  Lengths.Comment = static_cast<uint16_t>(FFileComment.size());
  return Lengths;
}

void TAbZipDirectoryFileHeader::LoadFromStream(TStream &aStream) {
  TAbZipTextLengths Lengths = TextLengths();
  LoadFixed<TAbZipDirectoryFileHeader, AbDirectoryFileHeaderLen>(*this, aStream, Lengths);
  // Name, extra block and comment follow the fixed part without separators, so they must be read
  // in this order and to exactly these lengths for the next record to start at the right place.
  ReadRawText(aStream, FFileName, Lengths.Name);
  FExtraField.LoadFromStream(aStream, Lengths.Extra);
  ReadRawText(aStream, FFileComment, Lengths.Comment);
  CheckSignature();
}

void TAbZipDirectoryFileHeader::SaveToStream(TStream &aStream) const {
  SaveFixed<TAbZipDirectoryFileHeader, AbDirectoryFileHeaderLen>(*this, aStream, TextLengths());
  WriteText(aStream, FFileName);
  const auto &Extra = FExtraField.Buffer();
  aStream.WriteBuffer(Extra.data(), static_cast<int64_t>(Extra.size()));
  WriteText(aStream, FFileComment);
}

// ---- TAbZipDirectoryFileFooter ----

void TAbZipDirectoryFileFooter::LoadFromStream(TStream &aStream) {
  // Unlike the item headers, the end record does not fall back on current values for bytes that
  // are absent. The signature is tested before any member is set, so a wrong one leaves the footer
  // as it was.
  uint8_t Fixed[AbDirectoryFileFooterLen];
  aStream.ReadBuffer(Fixed, sizeof Fixed);
  TAbByteCursor C(Fixed, sizeof Fixed);
  if (C.ReadU32() != AbDirectoryFileFooterSignature) throw EAbZipInvalid();
  FDiskNumber = C.ReadU16();
  FStartDiskNumber = C.ReadU16();
  FEntriesOnDisk = C.ReadU16();
  FTotalEntries = C.ReadU16();
  FDirectorySize = C.ReadU32();
  FDirectoryOffset = C.ReadU32();
  uint16_t CommentLength = C.ReadU16();
  std::string Comment(CommentLength, '\0');
  if (CommentLength > 0) aStream.ReadBuffer(Comment.data(), CommentLength);
  FZipfileComment = TAbRawString(std::move(Comment));
}

// Call after LoadFromStream, whose values decide what is taken from here. A classic entry count of
// 0xFFFF with 70000 in this record becomes 70000, while a classic count of 12 stays 12 whatever
// this record says.
void TAbZipDirectoryFileFooter::LoadZip64FromStream(TStream &aStream) {
  uint8_t Fixed[AbZip64DirectoryFileFooterLen];
  aStream.ReadBuffer(Fixed, sizeof Fixed);
  TAbByteCursor C(Fixed, sizeof Fixed);
  if (C.ReadU32() != AbZip64DirectoryFileFooterSignature) throw EAbZipInvalid();
  C.Skip(8 + 2 + 2); // size of the rest, version made by, version needed
  uint32_t DiskNumber = C.ReadU32();
  uint32_t StartDiskNumber = C.ReadU32();
  uint64_t EntriesOnDisk = C.ReadU64();
  uint64_t TotalEntries = C.ReadU64();
  uint64_t DirectorySize = C.ReadU64();
  uint64_t DirectoryOffset = C.ReadU64();
  // Only fields that still hold the classic escape value are replaced.
  if (FDiskNumber == AbZip64Escape16) FDiskNumber = DiskNumber;
  if (FStartDiskNumber == AbZip64Escape16) FStartDiskNumber = StartDiskNumber;
  if (FEntriesOnDisk == AbZip64Escape16) FEntriesOnDisk = EntriesOnDisk;
  if (FTotalEntries == AbZip64Escape16) FTotalEntries = TotalEntries;
  if (FDirectorySize == AbZip64Escape32) FDirectorySize = DirectorySize;
  if (FDirectoryOffset == AbZip64Escape32) FDirectoryOffset = DirectoryOffset;
  // Kept in any case, also when the classic fields held real values and were not replaced.
  FZip64DirectorySize = DirectorySize;
  FZip64DirectoryOffset = DirectoryOffset;
}

// A value equal to the escape needs zip64 too, since a reader would take it for the marker: 65534
// entries fit the classic record, 65535 do not.
bool TAbZipDirectoryFileFooter::IsZip64() const {
  return FDiskNumber >= AbZip64Escape16 || FStartDiskNumber >= AbZip64Escape16 ||
         FEntriesOnDisk >= AbZip64Escape16 || FTotalEntries >= AbZip64Escape16 ||
         FDirectorySize >= AbZip64Escape32 || FDirectoryOffset >= AbZip64Escape32;
}

// aZip64TailOffset is the offset at which the zip64 record written here begins; it goes into the
// locator and is not used when no zip64 record is needed.
void TAbZipDirectoryFileFooter::SaveToStream(TStream &aStream, int64_t aZip64TailOffset) const {
  if (IsZip64()) {
    // zip64 end-of-central-directory record, then its locator.
    uint8_t Record[AbZip64DirectoryFileFooterLen];
    TAbByteWriter R(Record, sizeof Record);
    R.WriteU32(AbZip64DirectoryFileFooterSignature);
    // The size leaves out the signature (4 bytes) and this field itself (8): a record of 56 bytes
    // states 44.
    R.WriteU64(AbZip64DirectoryFileFooterLen - 12); // size of the rest of the record
    R.WriteU16(45);                                  // version made by: 4.5
    R.WriteU16(45);                                  // version needed: 4.5
    R.WriteU32(FDiskNumber);
    R.WriteU32(FStartDiskNumber);
    R.WriteU64(FEntriesOnDisk);
    R.WriteU64(FTotalEntries);
    R.WriteU64(FDirectorySize);
    R.WriteU64(FDirectoryOffset);
    aStream.WriteBuffer(Record, sizeof Record);

    uint8_t Locator[AbZip64DirectoryFileFooterLocatorLen];
    TAbByteWriter L(Locator, sizeof Locator);
    L.WriteU32(AbZip64DirectoryFileFooterLocatorSignature);
    L.WriteU32(FDiskNumber);
    L.WriteU64(static_cast<uint64_t>(aZip64TailOffset));
    // The locator wants the number of disks, while FDiskNumber counts from zero: a single-disk
    // archive has 0 and writes 1.
    L.WriteU32(FDiskNumber + 1);
    aStream.WriteBuffer(Locator, sizeof Locator);
  }
  uint8_t Fixed[AbDirectoryFileFooterLen];
  TAbByteWriter W(Fixed, sizeof Fixed);
  W.WriteU32(AbDirectoryFileFooterSignature);
  // Clamping turns a value that is too large into the escape, which sends a reader to the zip64
  // record: 70000 entries are written as 65535 here and in full above. IsZip64 uses the same
  // limits, so a clamped value has its full form in the record before.
  W.WriteU16(static_cast<uint16_t>(std::min<uint64_t>(FDiskNumber, AbZip64Escape16)));
  W.WriteU16(static_cast<uint16_t>(std::min<uint64_t>(FStartDiskNumber, AbZip64Escape16)));
  W.WriteU16(static_cast<uint16_t>(std::min<uint64_t>(FEntriesOnDisk, AbZip64Escape16)));
  W.WriteU16(static_cast<uint16_t>(std::min<uint64_t>(FTotalEntries, AbZip64Escape16)));
  W.WriteU32(static_cast<uint32_t>(std::min<uint64_t>(FDirectorySize, AbZip64Escape32)));
  W.WriteU32(static_cast<uint32_t>(std::min<uint64_t>(FDirectoryOffset, AbZip64Escape32)));
  W.WriteU16(static_cast<uint16_t>(FZipfileComment.size()));
  aStream.WriteBuffer(Fixed, sizeof Fixed);
  aStream.WriteBuffer(FZipfileComment.data(), static_cast<int64_t>(FZipfileComment.size()));
}

// ---- TAbZipDataDescriptor ----

void TAbZipDataDescriptor::SaveToStream(TStream &aStream) const {
  // Room for the longer form: 4 + 4 + 8 + 8 bytes. The shorter one takes 16, which is why only
  // W.Position() bytes are written.
  uint8_t Buf[24];
  TAbByteWriter W(Buf, sizeof Buf);
  W.WriteU32(AbDataDescriptorSignature);
  W.WriteU32(FCRC32);
  // Both sizes change width together. With 100 bytes compressed and 5000000000 uncompressed, the
  // 100 is written in eight bytes as well.
  if (FCompressedSize >= AbZip64Escape32 || FUncompressedSize >= AbZip64Escape32) {
    W.WriteU64(static_cast<uint64_t>(FCompressedSize));
    W.WriteU64(static_cast<uint64_t>(FUncompressedSize));
  } else {
    W.WriteU32(static_cast<uint32_t>(FCompressedSize));
    W.WriteU32(static_cast<uint32_t>(FUncompressedSize));
  }
  aStream.WriteBuffer(Buf, static_cast<int64_t>(W.Position()));
}

// ---- TAbZipItem ----

TAbZipItem::TAbZipItem() = default;

TAbZipItem::~TAbZipItem() = default;

void TAbZipItem::LoadFromStream(TStream &aStream) { LoadFromStream(aStream, GetCodePages()); }

void TAbZipItem::LoadFromStream(TStream &aStream, TCodePages aPages) {
  TAbZipDirectoryFileHeader &Info = FItemInfo;
  Info.LoadFromStream(aStream);

  // The name: UTF-8 flag or content, 0x7075, 0x554E, else a code page.
  TAbZipNameSource Source;
  // Source only refers to bytes owned by Info, so Info must not change before the name is decoded.
  Source.RawName = Info.FileName().View();
  Source.UTF8Flag = Info.IsUTF8();
  Source.HostSystem = Info.HostSystem();
  const uint8_t *Data = nullptr;
  uint16_t DataSize = 0;
  if (Info.ExtraField().Get(AbInfoZipUnicodePathID, Data, DataSize))
    Source.UnicodePathField = std::string_view(reinterpret_cast<const char *>(Data), DataSize);
  if (Info.ExtraField().Get(AbXceedUnicodePathID, Data, DataSize))
    Source.WideNameField = std::string_view(reinterpret_cast<const char *>(Data), DataSize);
  DecodeZipFileNameInto(Source, aPages, FFileName);

  // These are the plain 32-bit and 16-bit values; they stand unless the zip64 sub-field below
  // replaces them. An escape value without such a sub-field is kept as an ordinary number.
  FUncompressedSize = Info.UncompressedSize();
  FCompressedSize = Info.CompressedSize();
  FRelativeOffset = Info.RelativeOffset();
  FDiskNumberStart = Info.DiskNumberStart();

  // zip64: the values whose record field holds the escape value, in order.
  if (Info.ExtraField().Get(AbZip64ExtraFieldID, Data, DataSize)) {
    TAbByteCursor C(Data, DataSize);
    // Raised before the read, so a sub-field too short for the escapes in the record fails instead
    // of yielding a made-up value. The item is then partly filled.
    auto Need = [&C](size_t aBytes) {
      if (C.Remaining() < aBytes) throw EReadError();
    };
    // The tests go by the record's fields, which keep the escape, and the cursor moves only for
    // values present. With escapes in the uncompressed size and the offset but a compressed size
    // of 100, bytes 0 to 7 are the uncompressed size and bytes 8 to 15 the offset.
    if (Info.UncompressedSize() == AbZip64Escape32) {
      Need(8);
      FUncompressedSize = static_cast<int64_t>(C.ReadU64());
    }
    if (Info.CompressedSize() == AbZip64Escape32) {
      Need(8);
      FCompressedSize = static_cast<int64_t>(C.ReadU64());
    }
    if (Info.RelativeOffset() == AbZip64Escape32) {
      Need(8);
      FRelativeOffset = static_cast<int64_t>(C.ReadU64());
    }
    if (Info.DiskNumberStart() == AbZip64Escape16) {
      Need(4);
      FDiskNumberStart = C.ReadU32();
    }
  }

  FLastModFileTime = Info.LastModFileTime();
  FLastModFileDate = Info.LastModFileDate();
  FDiskFileName.assign(FFileName);
  SlashesToBackslashes(FDiskFileName);
  // An item may be loaded again over an earlier record, so the action and tag of the former one
  // must not remain.
  FAction = aaNone;
  FTagged = false;
}

// Builds the local header afresh from the directory record, so the two agree on sizes, CRC, flags
// and name. The extra block is the exception: it comes from FLFHExtraField, which LoadFromStream
// does not fill.
void TAbZipItem::SaveLFHToStream(TStream &aStream) const {
  TAbZipLocalFileHeader Header;
  Header.SetVersionNeededToExtract(FItemInfo.VersionNeededToExtract());
  Header.SetGeneralPurposeBitFlag(FItemInfo.GeneralPurposeBitFlag());
  Header.SetCompressionMethod(FItemInfo.CompressionMethod());
  Header.SetLastModFileTime(FItemInfo.LastModFileTime());
  Header.SetLastModFileDate(FItemInfo.LastModFileDate());
  Header.SetCRC32(FItemInfo.CRC32());
  Header.SetCompressedSize(FItemInfo.CompressedSize());
  Header.SetUncompressedSize(FItemInfo.UncompressedSize());
  Header.SetFileName(FItemInfo.FileName());
  Header.ExtraField().Assign(FLFHExtraField);
  Header.SaveToStream(aStream);
}

void TAbZipItem::SaveCDHToStream(TStream &aStream) const { FItemInfo.SaveToStream(aStream); }

// CRC, attributes and the encryption flag are answered from the record, so LoadFromStream has no
// need to copy them into the item's own fields. The record holds the CRC signed; the cast keeps
// its bits.
uint32_t TAbZipItem::CRC32() const { return static_cast<uint32_t>(FItemInfo.CRC32()); }

uint32_t TAbZipItem::ExternalFileAttributes() const { return FItemInfo.ExternalFileAttributes(); }

bool TAbZipItem::IsDirectory() const {
  // Either sign is enough: the attribute bit, or a name ending in a slash of either kind. The test
  // for an empty name must come before back().
  if (FItemInfo.ExternalFileAttributes() & faDirectory) return true;
  const std::string &Name = FileName();
  return !Name.empty() && (Name.back() == '/' || Name.back() == '\\');
}

bool TAbZipItem::IsUnixSymbolicLink() const {
  // The file type is compared under its mask because other types share bits with it. Mode 0120777
  // (attributes 0xA1FF0000) is a link; 0100644 masks to 0100000 and is not.
  constexpr uint32_t FileTypeMask = 0170000, SymbolicLinkType = 0120000;
  return FItemInfo.HostSystem() == AbHostUnix &&
         ((FItemInfo.ExternalFileAttributes() >> 16) & FileTypeMask) == SymbolicLinkType;
}

bool TAbZipItem::IsEncrypted() const { return FItemInfo.IsEncrypted(); }

uint16_t TAbZipItem::LastModFileDate() const { return FItemInfo.LastModFileDate(); }

uint16_t TAbZipItem::LastModFileTime() const { return FItemInfo.LastModFileTime(); }

uint32_t TAbZipItem::NativeFileAttributes() const {
  uint32_t Attr = FItemInfo.ExternalFileAttributes();
  // The high half is a Unix mode when the item was made on Unix, or when it
  // is set at all.
  if (FItemInfo.HostSystem() == AbHostUnix || Attr > 0x1FFFF) return UnixModeToAttributes(Attr >> 16);
  // Reached for other hosts with values up to 0x1FFFF: 0x20 gives 0x20, and so does 0x10020, whose
  // high half of 1 is not taken for a mode.
  return Attr & 0xFF;
}

// The full value goes to the base class, the record gets what fits. 4294967294 is stored as it is;
// 4294967295, anything above and negative values become the escape. The extra block is not touched
// here, so the wide value is not put into the record by this call.
void TAbZipItem::SetCompressedSize(int64_t Value) {
  TAbArchiveItem::SetCompressedSize(Value);
  FItemInfo.SetCompressedSize(Value >= AbZip64Escape32 || Value < 0 ? AbZip64Escape32
                                                                      : static_cast<uint32_t>(Value));
}

void TAbZipItem::SetCRC32(uint32_t Value) {
  TAbArchiveItem::SetCRC32(Value);
  FItemInfo.SetCRC32(static_cast<int32_t>(Value));
}

void TAbZipItem::SetExternalFileAttributes(uint32_t Value) {
  TAbArchiveItem::SetExternalFileAttributes(Value);
  FItemInfo.SetExternalFileAttributes(Value);
}

void TAbZipItem::SetFileName(const std::string &Value) {
  TAbArchiveItem::SetFileName(Value);
  // Written as UTF-8, flagged when it is not plain 7-bit text.
  FItemInfo.SetFileName(TAbRawString(Value));
  // The flag is set or cleared each time, so a plain ASCII name also removes the flag a former
  // name left behind.
  FItemInfo.SetIsUTF8(std::any_of(Value.begin(), Value.end(), [](char c) { return (c & 0x80) != 0; }));
}

void TAbZipItem::SetIsEncrypted(bool Value) {
  TAbArchiveItem::SetIsEncrypted(Value);
  // Only the encryption bit may change: the same word carries the UTF-8, data descriptor and
  // compression option bits.
  uint16_t Flags = FItemInfo.GeneralPurposeBitFlag();
  if (Value) Flags |= AbFileIsEncryptedFlag;
  else Flags &= static_cast<uint16_t>(~AbFileIsEncryptedFlag);
  FItemInfo.SetGeneralPurposeBitFlag(Flags);
}

void TAbZipItem::SetLastModFileDate(uint16_t Value) {
  TAbArchiveItem::SetLastModFileDate(Value);
  FItemInfo.SetLastModFileDate(Value);
}

void TAbZipItem::SetLastModFileTime(uint16_t Value) {
  TAbArchiveItem::SetLastModFileTime(Value);
  FItemInfo.SetLastModFileTime(Value);
}

void TAbZipItem::SetUncompressedSize(int64_t Value) {
  TAbArchiveItem::SetUncompressedSize(Value);
  FItemInfo.SetUncompressedSize(Value >= AbZip64Escape32 || Value < 0 ? AbZip64Escape32
                                                                        : static_cast<uint32_t>(Value));
}

// The item keeps all 32 bits; the record has 16, so disk 70000 is stored there as 0xFFFF, the
// value LoadFromStream recognizes as an escape.
void TAbZipItem::SetDiskNumberStart(uint32_t Value) {
  FDiskNumberStart = Value;
  FItemInfo.SetDiskNumberStart(static_cast<uint16_t>(std::min<uint32_t>(Value, AbZip64Escape16)));
}

// Follows the same rule as the sizes: an offset of 5000000000 stays whole in FRelativeOffset and
// is the escape in the record.
void TAbZipItem::SetRelativeOffset(int64_t Value) {
  FRelativeOffset = Value;
  FItemInfo.SetRelativeOffset(Value >= AbZip64Escape32 || Value < 0 ? AbZip64Escape32
                                                                     : static_cast<uint32_t>(Value));
}

} // namespace ovk
