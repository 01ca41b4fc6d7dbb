// TAbZipArchive: the ZIP kind of TAbArchive.
//
// Loading finds the end-of-central-directory record (the footer) by a
// backward search, merges the zip64 records when the footer says so, switches
// to a multi-part stream when the archive spans several parts, and reads every
// central-directory record into a TAbZipItem. The archive also holds what
// item extraction needs: the password, the number of password attempts, the
// password event and the extraction routines an owner installs (the archive
// itself does not decode items).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/archive.h"
#include "archive/zip/zip_directory.h"
#include "archive/zip/zip_item.h"
#include "archive/zip/zip_records.h"

namespace ovk {

using TAbNeedPasswordEvent = std::function<void(TObject &Sender, TAbRawString &NewPassword)>;

// The stream position of the end-of-central-directory record, with the stream
// positioned there, or -1 (the stream's position is then undefined, except
// when the search reached the start of the stream: then it is restored).
//
// Fast path: a record with an empty comment in the last 22 bytes. Otherwise a
// backward search in windows that start at 512 bytes and double up to 64 KiB,
// consecutive windows overlapping by 22 bytes; only the topmost signature of
// each window is examined, and it is taken when its comment length fits in
// the bytes reckoned to follow it. The search does not stop at the 64 KiB a
// comment can occupy: it goes on to the start of the stream.
//
// When aFixedPart is given, the record's 22 fixed bytes, already read by the
// search, are copied there, so that a caller needs no second read of them.
int64_t FindDirectoryFileFooter(TStream &aStream, uint8_t *aFixedPart = nullptr);

class TAbZipArchive : public TAbArchive {
public:
  TAbZipArchive(const std::string &FileName, uint16_t Mode);
  TAbZipArchive(TStream &aStream, const std::string &ArchiveName);
  ~TAbZipArchive() override;

  std::unique_ptr<TAbArchiveItem> CreateItem(const std::string &FileName) override;
  bool SupportsEmptyFolders() const override { return true; }
  std::string NormalizeStoredName(const std::string &Value) override;

  // The image request of the multi-part stream: forwards to OnRequestImage
  // with this archive as Sender, when assigned.
  void DoRequestImage(TObject &Sender, int32_t ImageNumber, std::string &ImageName, bool &Abort);
  // Each sets Abort to false, then asks its event or, when that is not
  // assigned, the default prompt (AskForDisk).
  virtual void AskForLastDisk(bool &Abort);
  virtual void AskForNthDisk(TObject &Sender, uint8_t DiskNumber, bool &Abort);
  virtual void AskForBlankDisk(TObject &Sender, bool &Abort);

  // ---- properties ----
  TAbZipSupportedMethod CompressionMethodToUse() const { return FCompressionMethodToUse; }
  void SetCompressionMethodToUse(TAbZipSupportedMethod Value) { FCompressionMethodToUse = Value; }
  TAbZipDeflationOption DeflationOption() const { return FDeflationOption; }
  void SetDeflationOption(TAbZipDeflationOption Value) { FDeflationOption = Value; }
  const TAbZipDirectoryFileFooter &Info() const { return *FInfo; }
  bool IsExecutable() const { return FIsExecutable; }
  const TAbRawString &Password() const { return FPassword; }
  void SetPassword(const TAbRawString &Value) { FPassword = Value; }
  uint8_t PasswordRetries() const { return FPasswordRetries; }
  void SetPasswordRetries(uint8_t Value) { FPasswordRetries = Value; }
  uint32_t StubSize() const { return FStubSize; }
  // The bytes in front of the archive that its offsets do not count (a stub
  // or script glued in front without adjusting them, padding): every offset
  // read was shifted by this amount. 0 for an ordinary archive.
  int64_t ExtraBytes() const { return FExtraBytes; }
  // Entries the end record claims that the directory does not hold: loading
  // stopped at the first record that is not there (or cannot be read) and
  // kept the ones before it.
  uint64_t MissingEntries() const { return FMissingEntries; }
  const TAbRawString &ZipfileComment() const;
  // Also marks the archive dirty.
  void SetZipfileComment(const TAbRawString &Value);
  // The stream the items' headers and data are read through: a buffered
  // reader over the archive file (made at the first use after loading), or
  // the archive stream itself when it holds its bytes in memory or is a
  // multi-part set. One reader for this archive's own extraction and tests,
  // not to be shared by threads: a thread reads through its own
  // TBufferedReadStream over Stream().
  TStream &ItemReader();
  // Loading keeps the directory (see TAbZipDirectory) instead of making an
  // item per record: the item list stays empty and Directory() makes the
  // items one at a time, in a fraction of the memory. Not for a multi-part
  // set, which is loaded the ordinary way. Takes
  // effect at the next Load. LoadItems makes every item into the list,
  // after which the archive is one loaded the ordinary way.
  bool ItemsOnDemand() const { return FItemsOnDemand; }
  void SetItemsOnDemand(bool Value) { FItemsOnDemand = Value; }
  // The directory kept by a load with ItemsOnDemand; null otherwise, and
  // after LoadItems.
  const TAbZipDirectory *Directory() const { return FDirectory.get(); }
  void LoadItems();
  // The items loaded: the directory's records or the list's items.
  size_t ItemCount() const { return FDirectory ? FDirectory->Count() : static_cast<size_t>(Count()); }
  // The item at Index as a TAbZipItem; PutItem replaces it (the list frees
  // the old one).
  TAbZipItem *Items(int Index) const;
  void PutItem(int Index, std::unique_ptr<TAbZipItem> Value);

  const TAbArchiveItemExtractEvent &ExtractHelper() const { return FExtractHelper; }
  void SetExtractHelper(TAbArchiveItemExtractEvent Value) { FExtractHelper = std::move(Value); }
  const TAbArchiveItemExtractToStreamEvent &ExtractToStreamHelper() const { return FExtractToStreamHelper; }
  void SetExtractToStreamHelper(TAbArchiveItemExtractToStreamEvent Value) {
    FExtractToStreamHelper = std::move(Value);
  }
  const TAbArchiveItemTestEvent &TestHelper() const { return FTestHelper; }
  void SetTestHelper(TAbArchiveItemTestEvent Value) { FTestHelper = std::move(Value); }
  const TAbArchiveItemInsertEvent &InsertHelper() const { return FInsertHelper; }
  void SetInsertHelper(TAbArchiveItemInsertEvent Value) { FInsertHelper = std::move(Value); }
  const TAbArchiveItemInsertFromStreamEvent &InsertFromStreamHelper() const { return FInsertFromStreamHelper; }
  void SetInsertFromStreamHelper(TAbArchiveItemInsertFromStreamEvent Value) {
    FInsertFromStreamHelper = std::move(Value);
  }

  const TAbNeedPasswordEvent &OnNeedPassword() const { return FOnNeedPassword; }
  void SetOnNeedPassword(TAbNeedPasswordEvent Value) { FOnNeedPassword = std::move(Value); }
  const TAbRequestDiskEvent &OnRequestLastDisk() const { return FOnRequestLastDisk; }
  void SetOnRequestLastDisk(TAbRequestDiskEvent Value) { FOnRequestLastDisk = std::move(Value); }
  const TAbRequestNthDiskEvent &OnRequestNthDisk() const { return FOnRequestNthDisk; }
  void SetOnRequestNthDisk(TAbRequestNthDiskEvent Value) { FOnRequestNthDisk = std::move(Value); }
  const TAbRequestDiskEvent &OnRequestBlankDisk() const { return FOnRequestBlankDisk; }
  void SetOnRequestBlankDisk(TAbRequestDiskEvent Value) { FOnRequestBlankDisk = std::move(Value); }

protected:
  std::unique_ptr<TItemMaker> OnDemandItems() override;
  void ExtractItemToFile(TAbArchiveItem &Item, const std::string &UseName) override;
  void ExtractItemToStream(int Index, TStream &aStream) override;
  void ReadArchive() override;
  void WriteArchive() override;
  void TestItem(int Index) override;

  // The default prompt: caption "Insert floppy", the text, OK and Cancel
  // through the platform's AskOkCancel (a dialog where the program installed
  // one, else the terminal when there is one, else Cancel); Abort is true for
  // Cancel.
  virtual void AskForDisk(const std::string &Text, bool &Abort);

private:
  void InitZipArchive();
  // The zip64 end-of-central-directory locator: the first one at or below
  // aFrom, searched byte by byte backwards; EAbZipInvalid past the start.
  struct TZip64Locator {
    int64_t Position = 0; // of the locator itself
    uint32_t RecordDisk = 0;
    uint64_t RecordOffset = 0;
    uint32_t TotalDisks = 0;
  };
  TZip64Locator FindZip64Locator(int64_t aFrom);
  // Positions the stream at the first directory record of a one-part
  // archive whose directory ends at aDirectoryEnd; returns the shift of
  // every offset (see ExtraBytes).
  int64_t LocateDirectory(int64_t aDirectoryEnd, bool aZip64);
  // The backward search for the first directory record when neither the
  // stated offset nor the stated size leads to one; -1 when none is found.
  int64_t FindDirectoryStart(int64_t aDirectoryEnd, int64_t aStatedOffset);
  // The end-of-central-directory record: found (asking for the last disk of
  // a spanned set when the first is in the drive) and read; returns its
  // position. Notes whether the file starts as a program.
  int64_t FindFooter();
  // Merges the zip64 records, switches to a multi-part stream for a spanned
  // set, and positions the stream at the first directory record.
  void PositionAtDirectory(int64_t aFooterPosition);
  // Reads the directory records at the stream's position: into items, or
  // into the directory (ItemsOnDemand, unless the archive is a multi-part
  // set). Then every item gets
  // its data limit, and the archive is refused with EAbZipOverlap when one
  // item's local header lies inside another's header or data (see
  // TAbZipExtentChain). O(n) in the item count when the records come in
  // the order of their data, else O(n log n).
  void ReadDirectory();
  // Reads the next directory record through aReader: into aDirectory (items
  // on demand; it reads the archive stream itself) or into a new item of
  // the list. Returns what loading acts on, the offset shifted (see
  // ShiftZipItemOffset); the record's errors propagate with nothing kept.
  TAbZipRecordFacts ReadNextRecord(TAbZipDirectory *aDirectory, TStream &aReader, TCodePages aPages,
                                   std::vector<uint8_t> &aRecord);
  // The extent of item aIndex as loading placed it (offset shifted), read
  // again through a reader of the directory or from the list; none for an
  // offset out of range.
  std::optional<TAbZipItemExtent> ExtentOf(TAbZipDirectory::TReader *aDirectory, size_t aIndex) const;

  TAbZipSupportedMethod FCompressionMethodToUse = smBestMethod;
  TAbZipDeflationOption FDeflationOption = doNormal;
  std::unique_ptr<TAbZipDirectoryFileFooter> FInfo;
  bool FIsExecutable = false;
  TAbRawString FPassword;
  uint8_t FPasswordRetries = 3;
  uint32_t FStubSize = 0xFFFFFFFFu;
  int64_t FExtraBytes = 0;
  uint64_t FMissingEntries = 0;
  std::unique_ptr<TBufferedReadStream> FItemReader; // over Stream(), see ItemReader
  bool FItemsOnDemand = false;
  std::unique_ptr<TAbZipDirectory> FDirectory; // the records, when ItemsOnDemand
  TAbArchiveItemExtractEvent FExtractHelper;
  TAbArchiveItemExtractToStreamEvent FExtractToStreamHelper;
  TAbArchiveItemTestEvent FTestHelper;
  TAbArchiveItemInsertEvent FInsertHelper;
  TAbArchiveItemInsertFromStreamEvent FInsertFromStreamHelper;
  TAbNeedPasswordEvent FOnNeedPassword;
  TAbRequestDiskEvent FOnRequestLastDisk;
  TAbRequestNthDiskEvent FOnRequestNthDisk;
  TAbRequestDiskEvent FOnRequestBlankDisk;
};

} // namespace ovk
