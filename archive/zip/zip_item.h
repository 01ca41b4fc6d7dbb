// ZIP record objects and TAbZipItem, the ZIP kind of archive item.
//
// The two header layouts, field by field (little-endian):
//
//   local file header (30 + n + m)       central directory header (46 + n + m + k)
//    0 signature 0x04034B50               0 signature 0x02014B50
//    4 version needed                     4 version made by (high byte: host)
//    6 flags                              6 version needed
//    8 method                             8 flags
//   10 DOS time                          10 method
//   12 DOS date                          12 DOS time
//   14 CRC-32                            14 DOS date
//   18 compressed size                   16 CRC-32
//   22 uncompressed size                 20 compressed size   (FFFFFFFF: zip64)
//   26 name length n                     24 uncompressed size (FFFFFFFF: zip64)
//   28 extra length m                    28 name length n
//   30 name, then extra block            30 extra length m
//                                        32 comment length k
//                                        34 disk number start (FFFF: zip64)
//                                        36 internal attributes
//                                        38 external attributes
//                                        42 local header offset (FFFFFFFF: zip64)
//                                        46 name, extra block, comment
//
// The fixed fields, the name and the comment of a header are read without a
// completeness check: a header cut short keeps the previous values of the
// fields that did not arrive, and only the signature test decides. The extra
// block is read with the check (the stream's read error). Values read from an
// archive are untrusted: sizes and offsets are what the file claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive/archive_item.h"
#include "archive/extra_field.h"
#include "archive/zip/zip_records.h"
#include "platform/codepages.h"
#include "platform/object.h"
#include "platform/streams.h"

namespace ovk {

enum class TAbZipDeflationOption : uint8_t { doInvalid, doNormal, doMaximum, doFast, doSuperFast };
using enum TAbZipDeflationOption;
enum class TAbZipDictionarySize : uint8_t { dsInvalid, ds4K, ds8K };
using enum TAbZipDictionarySize;
enum class TAbZipSupportedMethod : uint8_t { smStored, smDeflated, smBestMethod };
using enum TAbZipSupportedMethod;

// The lengths of a header's name, extra block and comment, as its fixed
// fields hold them.
struct TAbZipTextLengths {
  uint16_t Name = 0, Extra = 0, Comment = 0;
};

// What the local and the directory header share.
class TAbZipFileHeader : public TObject {
public:
  explicit TAbZipFileHeader(uint32_t aValidSignature) : FValidSignature(aValidSignature) {}

  uint32_t Signature() const { return FSignature; }
  void SetSignature(uint32_t Value) { FSignature = Value; }
  uint16_t VersionNeededToExtract() const { return FVersionNeededToExtract; }
  void SetVersionNeededToExtract(uint16_t Value) { FVersionNeededToExtract = Value; }
  uint16_t GeneralPurposeBitFlag() const { return FGeneralPurposeBitFlag; }
  void SetGeneralPurposeBitFlag(uint16_t Value) { FGeneralPurposeBitFlag = Value; }
  uint16_t CompressionMethod() const { return FCompressionMethod; }
  void SetCompressionMethod(uint16_t Value) { FCompressionMethod = Value; }
  uint16_t LastModFileTime() const { return FLastModFileTime; }
  void SetLastModFileTime(uint16_t Value) { FLastModFileTime = Value; }
  uint16_t LastModFileDate() const { return FLastModFileDate; }
  void SetLastModFileDate(uint16_t Value) { FLastModFileDate = Value; }
  int32_t CRC32() const { return FCRC32; }
  void SetCRC32(int32_t Value) { FCRC32 = Value; }
  uint32_t CompressedSize() const { return FCompressedSize; }
  void SetCompressedSize(uint32_t Value) { FCompressedSize = Value; }
  uint32_t UncompressedSize() const { return FUncompressedSize; }
  void SetUncompressedSize(uint32_t Value) { FUncompressedSize = Value; }
  const TAbRawString &FileName() const { return FFileName; }
  void SetFileName(const TAbRawString &Value) { FFileName = Value; }
  TAbExtraField &ExtraField() { return FExtraField; }
  const TAbExtraField &ExtraField() const { return FExtraField; }

  // (1 - c / uncompressed) * 100 from the 32-bit sizes, c being the compressed
  // size less the 12-byte encryption header of an encrypted item; 0 for an
  // empty item.
  double CompressionRatio() const;
  TAbZipDeflationOption DeflationOption() const;
  TAbZipDictionarySize DictionarySize() const;
  bool HasDataDescriptor() const;
  bool IsValid() const { return FSignature == FValidSignature; }
  bool IsEncrypted() const { return (FGeneralPurposeBitFlag & AbFileIsEncryptedFlag) != 0; }
  uint8_t ShannonFanoTreeCount() const;
  bool IsUTF8() const { return (FGeneralPurposeBitFlag & AbLanguageEncodingFlag) != 0; }
  void SetIsUTF8(bool Value);

protected:
  // Reads Count bytes into aBuffer as far as the stream delivers them and
  // says how many came; the bytes that do not arrive keep what aBuffer held.
  static size_t ReadWhatArrives(TStream &aStream, void *aBuffer, size_t aCount);
  // Resizes aText to aLength (new bytes zero) and reads into it what arrives.
  static void ReadRawText(TStream &aStream, TAbRawString &aText, size_t aLength);
  // Raises EAbZipInvalid unless the signature read is the valid one.
  void CheckSignature() const;
  static void WriteText(TStream &aStream, const TAbRawString &aText);
  // The lengths of the name and the extra block held now (no comment).
  TAbZipTextLengths TextLengths() const;

  // The fixed fields both headers have, in record order, given to aVisit
  // (a field of aSelf, which may be const).
  template <typename TSelf, typename TVisit> static void VisitShared(TSelf &aSelf, TVisit &&aVisit);
  // The fixed part of a header (THeader::VisitFixed lists its fields after
  // the signature): read over the current values (what does not arrive keeps
  // them), with the lengths read into aLengths; or written, with the valid
  // signature and aLengths.
  template <typename THeader, size_t Length>
  static void LoadFixed(THeader &aHeader, TStream &aStream, TAbZipTextLengths &aLengths);
  template <typename THeader, size_t Length>
  static void SaveFixed(const THeader &aHeader, TStream &aStream, TAbZipTextLengths aLengths);

  uint32_t FValidSignature;
  uint32_t FSignature = 0;
  uint16_t FVersionNeededToExtract = 0;
  uint16_t FGeneralPurposeBitFlag = 0;
  uint16_t FCompressionMethod = 0;
  uint16_t FLastModFileTime = 0;
  uint16_t FLastModFileDate = 0;
  int32_t FCRC32 = 0;
  uint32_t FCompressedSize = 0;
  uint32_t FUncompressedSize = 0;
  TAbRawString FFileName;
  TAbExtraField FExtraField;
};

class TAbZipLocalFileHeader : public TAbZipFileHeader {
public:
  TAbZipLocalFileHeader() : TAbZipFileHeader(AbLocalFileHeaderSignature) {}
  // Reads one header at the stream's position and leaves the stream at the
  // first byte of the item's data. EAbZipInvalid on a wrong signature.
  void LoadFromStream(TStream &aStream);
  void SaveToStream(TStream &aStream) const;

private:
  friend class TAbZipFileHeader;
  // Its fixed fields after the signature, in record order.
  template <typename TSelf, typename TVisit>
  static void VisitFixed(TSelf &aSelf, TAbZipTextLengths &aLengths, TVisit &&aVisit);
};

class TAbZipDirectoryFileHeader : public TAbZipFileHeader {
public:
  TAbZipDirectoryFileHeader() : TAbZipFileHeader(AbDirectoryFileHeaderSignature) {}
  // Reads one record at the stream's position and leaves the stream at the
  // next one. EAbZipInvalid on a wrong signature.
  void LoadFromStream(TStream &aStream);
  void SaveToStream(TStream &aStream) const;

  uint16_t VersionMadeBy() const { return FVersionMadeBy; }
  void SetVersionMadeBy(uint16_t Value) { FVersionMadeBy = Value; }
  uint8_t HostSystem() const { return static_cast<uint8_t>(FVersionMadeBy >> 8); }
  uint16_t DiskNumberStart() const { return FDiskNumberStart; }
  void SetDiskNumberStart(uint16_t Value) { FDiskNumberStart = Value; }
  uint16_t InternalFileAttributes() const { return FInternalFileAttributes; }
  void SetInternalFileAttributes(uint16_t Value) { FInternalFileAttributes = Value; }
  uint32_t ExternalFileAttributes() const { return FExternalFileAttributes; }
  void SetExternalFileAttributes(uint32_t Value) { FExternalFileAttributes = Value; }
  uint32_t RelativeOffset() const { return FRelativeOffset; }
  void SetRelativeOffset(uint32_t Value) { FRelativeOffset = Value; }
  const TAbRawString &FileComment() const { return FFileComment; }
  void SetFileComment(const TAbRawString &Value) { FFileComment = Value; }

private:
  friend class TAbZipFileHeader;
  // Its fixed fields after the signature, in record order.
  template <typename TSelf, typename TVisit>
  static void VisitFixed(TSelf &aSelf, TAbZipTextLengths &aLengths, TVisit &&aVisit);
  TAbZipTextLengths TextLengths() const;

  uint16_t FVersionMadeBy = 0;
  uint16_t FDiskNumberStart = 0;
  uint16_t FInternalFileAttributes = 0;
  uint32_t FExternalFileAttributes = 0;
  uint32_t FRelativeOffset = 0;
  TAbRawString FFileComment;
};

// The end-of-central-directory data, widened to hold zip64 values.
class TAbZipDirectoryFileFooter : public TObject {
public:
  // Reads the record (comment included) at the stream's position.
  // EAbZipInvalid on a wrong signature; a short record or comment is the
  // stream's read error.
  void LoadFromStream(TStream &aStream);
  // Reads a zip64 end-of-central-directory record at the stream's position
  // and takes its values for the fields that still hold escape values.
  void LoadZip64FromStream(TStream &aStream);
  void SaveToStream(TStream &aStream, int64_t aZip64TailOffset) const;

  uint32_t DiskNumber() const { return FDiskNumber; }
  void SetDiskNumber(uint32_t Value) { FDiskNumber = Value; }
  uint32_t StartDiskNumber() const { return FStartDiskNumber; }
  void SetStartDiskNumber(uint32_t Value) { FStartDiskNumber = Value; }
  uint64_t EntriesOnDisk() const { return FEntriesOnDisk; }
  void SetEntriesOnDisk(uint64_t Value) { FEntriesOnDisk = Value; }
  uint64_t TotalEntries() const { return FTotalEntries; }
  void SetTotalEntries(uint64_t Value) { FTotalEntries = Value; }
  uint64_t DirectorySize() const { return FDirectorySize; }
  void SetDirectorySize(uint64_t Value) { FDirectorySize = Value; }
  uint64_t DirectoryOffset() const { return FDirectoryOffset; }
  void SetDirectoryOffset(uint64_t Value) { FDirectoryOffset = Value; }
  // The zip64 record's own directory size and offset, as LoadZip64FromStream
  // read them (the fields above keep classic values that are not escaped).
  uint64_t Zip64DirectorySize() const { return FZip64DirectorySize; }
  uint64_t Zip64DirectoryOffset() const { return FZip64DirectoryOffset; }
  const TAbRawString &ZipfileComment() const { return FZipfileComment; }
  void SetZipfileComment(const TAbRawString &Value) { FZipfileComment = Value; }
  // Any field at or above its classic escape value.
  bool IsZip64() const;

private:
  uint32_t FDiskNumber = 0;
  uint32_t FStartDiskNumber = 0;
  uint64_t FEntriesOnDisk = 0;
  uint64_t FTotalEntries = 0;
  uint64_t FDirectorySize = 0;
  uint64_t FDirectoryOffset = 0;
  uint64_t FZip64DirectorySize = 0, FZip64DirectoryOffset = 0;
  TAbRawString FZipfileComment;
};

// Written after an item's data when sizes are known only at the end (writing
// only).
class TAbZipDataDescriptor : public TObject {
public:
  void SaveToStream(TStream &aStream) const;
  uint32_t CRC32() const { return FCRC32; }
  void SetCRC32(uint32_t Value) { FCRC32 = Value; }
  int64_t CompressedSize() const { return FCompressedSize; }
  void SetCompressedSize(int64_t Value) { FCompressedSize = Value; }
  int64_t UncompressedSize() const { return FUncompressedSize; }
  void SetUncompressedSize(int64_t Value) { FUncompressedSize = Value; }

private:
  uint32_t FCRC32 = 0;
  int64_t FCompressedSize = 0;
  int64_t FUncompressedSize = 0;
};

// One entry of a ZIP archive: an archive item carrying its central-directory
// record, with the sizes, the local header offset and the disk number widened
// by the zip64 sub-field.
class TAbZipItem : public TAbArchiveItem {
public:
  TAbZipItem();
  ~TAbZipItem() override;

  // Reads one central-directory record at the stream's position (the stream
  // is left at the next record) and fills the whole item, the name decoded
  // with the process's code pages.
  void LoadFromStream(TStream &aStream);
  void LoadFromStream(TStream &aStream, TCodePages aPages);
  void SaveLFHToStream(TStream &aStream) const;
  void SaveCDHToStream(TStream &aStream) const;

  // Made on Unix as a symbolic link (the link type in the file-type bits of
  // the external attributes' high half): its data is the link's target.
  // Extraction writes it as a plain file; a caller that makes links itself
  // (ovk-unzip on POSIX) asks this.
  bool IsUnixSymbolicLink() const;

  // ---- overrides of the archive item's accessors ----
  uint32_t CRC32() const override;
  uint32_t ExternalFileAttributes() const override;
  bool IsDirectory() const override;
  bool IsEncrypted() const override;
  uint16_t LastModFileDate() const override;
  uint16_t LastModFileTime() const override;
  uint32_t NativeFileAttributes() const override;
  void SetCompressedSize(int64_t Value) override;
  void SetCRC32(uint32_t Value) override;
  void SetExternalFileAttributes(uint32_t Value) override;
  void SetFileName(const std::string &Value) override;
  void SetIsEncrypted(bool Value) override;
  void SetLastModFileDate(uint16_t Value) override;
  void SetLastModFileTime(uint16_t Value) override;
  void SetUncompressedSize(int64_t Value) override;

  // ---- ZIP properties ----
  const TAbZipDirectoryFileHeader &ItemInfo() const { return FItemInfo; }
  TAbZipDirectoryFileHeader &ItemInfo() { return FItemInfo; }
  double CompressionRatio() const { return FItemInfo.CompressionRatio(); }
  uint16_t CompressionMethod() const { return FItemInfo.CompressionMethod(); }
  void SetCompressionMethod(uint16_t Value) { FItemInfo.SetCompressionMethod(Value); }
  TAbZipDeflationOption DeflationOption() const { return FItemInfo.DeflationOption(); }
  TAbZipDictionarySize DictionarySize() const { return FItemInfo.DictionarySize(); }
  uint32_t DiskNumberStart() const { return FDiskNumberStart; }
  void SetDiskNumberStart(uint32_t Value);
  TAbExtraField &ExtraField() { return FItemInfo.ExtraField(); }
  const TAbExtraField &ExtraField() const { return FItemInfo.ExtraField(); }
  const TAbRawString &FileComment() const { return FItemInfo.FileComment(); }
  void SetFileComment(const TAbRawString &Value) { FItemInfo.SetFileComment(Value); }
  uint16_t GeneralPurposeBitFlag() const { return FItemInfo.GeneralPurposeBitFlag(); }
  void SetGeneralPurposeBitFlag(uint16_t Value) { FItemInfo.SetGeneralPurposeBitFlag(Value); }
  bool HasDataDescriptor() const { return FItemInfo.HasDataDescriptor(); }
  uint16_t InternalFileAttributes() const { return FItemInfo.InternalFileAttributes(); }
  void SetInternalFileAttributes(uint16_t Value) { FItemInfo.SetInternalFileAttributes(Value); }
  TAbExtraField &LFHExtraField() { return FLFHExtraField; }
  const TAbExtraField &LFHExtraField() const { return FLFHExtraField; }
  const TAbRawString &RawFileName() const { return FItemInfo.FileName(); }
  // The name in the item's local header when it differs from the
  // directory's (which is the one used), as the last extraction or test
  // found it; null when they agree or the header was not read.
  const TAbRawString *LocalFileName() const { return FLocalFileName.get(); }
  void SetLocalFileName(const std::optional<TAbRawString> &Value) {
    FLocalFileName = Value ? std::make_unique<TAbRawString>(*Value) : nullptr;
  }
  // Offset of the local header within its disk; untrusted (may be negative
  // when a zip64 value does not fit 63 bits).
  int64_t RelativeOffset() const { return FRelativeOffset; }
  void SetRelativeOffset(int64_t Value);
  // Where, on the item's disk, the next item's local header or the directory
  // begins: the item's local header and data must end there. -1 when nothing
  // follows on that disk (the item may run on into the next part). Set by
  // the archive's loader.
  int64_t DataLimit() const { return FDataLimit; }
  void SetDataLimit(int64_t Value) { FDataLimit = Value; }
  uint8_t ShannonFanoTreeCount() const { return FItemInfo.ShannonFanoTreeCount(); }
  uint16_t VersionMadeBy() const { return FItemInfo.VersionMadeBy(); }
  void SetVersionMadeBy(uint16_t Value) { FItemInfo.SetVersionMadeBy(Value); }
  uint16_t VersionNeededToExtract() const { return FItemInfo.VersionNeededToExtract(); }
  void SetVersionNeededToExtract(uint16_t Value) { FItemInfo.SetVersionNeededToExtract(Value); }
  bool IsUTF8() const { return FItemInfo.IsUTF8(); }
  void SetIsUTF8(bool Value) { FItemInfo.SetIsUTF8(Value); }

private:
  TAbZipDirectoryFileHeader FItemInfo; // the record, owned
  uint32_t FDiskNumberStart = 0;
  TAbExtraField FLFHExtraField;
  int64_t FRelativeOffset = 0;
  std::unique_ptr<TAbRawString> FLocalFileName;
  int64_t FDataLimit = -1;
};

} // namespace ovk
