// TAbArchiveItem: the kind-independent description of one archive entry.
//
// Sizes, CRC-32, attributes, DOS date and time, the encryption flag and the
// stored name are read and written through virtual operations so that each
// archive kind (TAbZipItem) can answer from its own records; the base class
// answers from its fields. LastModTimeAsDateTime reaches the DOS fields only
// through those operations, so a kind that overrides them gets the date-time
// conversion for free. Action, Tagged and DiskFileName are plain fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/utilities.h"
#include "platform/object.h"

namespace ovk {

// The change pending on an item; aaNone for an item as read from an archive.
enum class TAbArchiveAction : uint8_t {
  aaFailed,
  aaNone,
  aaAdd,
  aaDelete,
  aaFreshen,
  aaMove,
  aaReplace,
  aaStreamAdd
};
using enum TAbArchiveAction;

class TAbArchiveItem : public TObject {
public:
  // Sizes 0, names empty, Action aaNone, DOS date and time 0, the rest
  // zero or false.
  TAbArchiveItem() = default;
  ~TAbArchiveItem() override = default;
  TAbArchiveItem(const TAbArchiveItem &) = delete;
  TAbArchiveItem &operator=(const TAbArchiveItem &) = delete;

  // ---- virtual reads (slots 0 to 9) ----
  virtual int64_t CompressedSize() const { return FCompressedSize; }
  virtual uint32_t CRC32() const { return FCRC32; }
  virtual uint32_t ExternalFileAttributes() const { return FExternalFileAttributes; }
  // The stored name as decoded from the archive; a ZIP name keeps the
  // slashes with which it was stored.
  virtual std::string FileName() const { return FFileName; }
  virtual bool IsDirectory() const { return false; }
  virtual bool IsEncrypted() const { return FIsEncrypted; }
  virtual uint16_t LastModFileDate() const { return FLastModFileDate; }
  virtual uint16_t LastModFileTime() const { return FLastModFileTime; }
  // faDirectory when IsDirectory, else 0.
  virtual uint32_t NativeFileAttributes() const;
  virtual int64_t UncompressedSize() const { return FUncompressedSize; }

  // ---- virtual writes (slots 10 to 17) ----
  virtual void SetCompressedSize(int64_t Value) { FCompressedSize = Value; }
  virtual void SetCRC32(uint32_t Value) { FCRC32 = Value; }
  virtual void SetExternalFileAttributes(uint32_t Value) { FExternalFileAttributes = Value; }
  virtual void SetFileName(const std::string &Value) { FFileName = Value; }
  virtual void SetIsEncrypted(bool Value) { FIsEncrypted = Value; }
  virtual void SetLastModFileDate(uint16_t Value) { FLastModFileDate = Value; }
  virtual void SetLastModFileTime(uint16_t Value) { FLastModFileTime = Value; }
  virtual void SetUncompressedSize(int64_t Value) { FUncompressedSize = Value; }

  // ---- slots 18 and 19 ----
  // DecodeDosDateTime(LastModFileDate(), LastModFileTime()); raises
  // EConvertError for fields out of range.
  virtual TDateTime LastModTimeAsDateTime() const;
  // EncodeDosDateTime(Value), low half to SetLastModFileTime, high half to
  // SetLastModFileDate.
  virtual void SetLastModTimeAsDateTime(TDateTime Value);

  // ---- plain properties ----
  TAbArchiveAction Action() const { return FAction; }
  void SetAction(TAbArchiveAction Value) { FAction = Value; }
  bool Tagged() const { return FTagged; }
  void SetTagged(bool Value) { FTagged = Value; }
  const std::string &DiskFileName() const { return FDiskFileName; }
  void SetDiskFileName(const std::string &Value) { FDiskFileName = Value; }
  // The folder part of DiskFileName, up to and including its last backslash
  // or colon.
  std::string DiskPath() const { return ExtractFilePath(FDiskFileName); }

  // ---- matching ----
  // Does the stored name fit one mask? The mask loses its drive; the name's
  // slashes become backslashes and a directory loses one trailing backslash;
  // then FileNameFitsMask.
  bool MatchesStoredName(std::string_view FileMask) const;
  // Does it fit any of the masks separated by semicolons (each trimmed of
  // blanks and control characters)? An empty text fits nothing.
  bool MatchesStoredNameEx(std::string_view FileMask) const;
  // Does DiskFileName fit the mask (slashes as backslashes on both sides)?
  bool MatchesDiskName(std::string_view FileMask) const;

  // Next item in the same hash bucket of the owning list (not owned).
  TAbArchiveItem *NextItem = nullptr;

protected:
  TAbArchiveAction FAction = aaNone;
  int64_t FCompressedSize = 0;
  uint32_t FCRC32 = 0;
  // The item's name on disk: the file it is added from, or, for an item read
  // from a ZIP, the stored name with backslashes.
  std::string FDiskFileName;
  uint32_t FExternalFileAttributes = 0;
  std::string FFileName;
  bool FIsEncrypted = false;
  uint16_t FLastModFileTime = 0;
  uint16_t FLastModFileDate = 0;
  bool FTagged = false;
  int64_t FUncompressedSize = 0;
};

} // namespace ovk
