// TAbCustomZipBrowser: opening an archive by file name or on a stream, and
// the ZIP archive's password and disk requests.
#pragma once

#include <memory>
#include <string>

#include "archive/base_browser.h"
#include "archive/zip/zip_archive.h"

namespace ovk {

class TAbCustomZipBrowser : public TAbBaseBrowser {
public:
  explicit TAbCustomZipBrowser(TComponent *AOwner);

  // Opening by name (see the .cpp for the steps): an empty name closes the
  // open archive. The name is stored first, so it stays even when opening
  // fails afterwards.
  void SetFileName(const std::string &aFileName) override;
  // The open archive's stream; null without an archive.
  TStream *Stream() const;
  // Opens an archive on a stream the caller keeps owning (FileName becomes
  // empty); null closes the open archive.
  void SetStream(TStream *aStream);
  // The archive object (of any kind); null without one.
  TAbArchive *ZipArchive() const { return FArchive.get(); }
  // The ZIP archive's comment (8-bit); empty for other kinds or none.
  TAbRawString ZipfileComment() const;
  // Does nothing: the component does not write archives.
  virtual void SetZipfileComment(const TAbRawString &) {}

  const TAbRawString &Password() const { return FPassword; }
  // Stores; an open ZIP archive gets it too.
  void SetPassword(const TAbRawString &Value);
  // A ZIP archive opened from now on keeps its directory as read and makes
  // items on demand (TAbZipArchive::SetItemsOnDemand); its item list stays
  // empty until LoadItems.
  bool ItemsOnDemand() const { return FItemsOnDemand; }
  void SetItemsOnDemand(bool Value) { FItemsOnDemand = Value; }
  // The open gzip or bzip2 archive's setting; false for other kinds or none.
  bool TarAutoHandle() const;
  // Stores; an open gzip or bzip2 archive with another value takes the new
  // one and is bound and loaded again (then OnChange).
  void SetTarAutoHandle(bool Value);

  const TAbRequestDiskEvent &OnRequestLastDisk() const { return FOnRequestLastDisk; }
  void SetOnRequestLastDisk(TAbRequestDiskEvent Value);
  const TAbRequestNthDiskEvent &OnRequestNthDisk() const { return FOnRequestNthDisk; }
  void SetOnRequestNthDisk(TAbRequestNthDiskEvent Value);
  // Writing side: stored, never passed on by this component.
  const TAbRequestDiskEvent &OnRequestBlankDisk() const { return FOnRequestBlankDisk; }
  void SetOnRequestBlankDisk(TAbRequestDiskEvent Value) { FOnRequestBlankDisk = std::move(Value); }

protected:
  void BindArchive() override;
  // Item Index of the open archive as a ZIP item (null for an item of
  // another kind); EAbNoArchive without an archive.
  virtual TAbZipItem *GetItem(int Index) const;
  TAbZipItem *Items(int Index) const { return GetItem(Index); }
  // The open archive as a ZIP archive, or null.
  TAbZipArchive *OpenZipArchive() const;
  // The archive object for a kind over a file (aFileName) or a stream;
  // EAbUnhandledType for the kinds without one (unknown, cabinet).
  std::unique_ptr<TAbArchive> CreateArchive(TAbArchiveType aKind, const std::string *aFileName,
                                            TStream *aStream) const;

  TAbRawString FPassword;
  TAbRequestDiskEvent FOnRequestLastDisk;
  TAbRequestNthDiskEvent FOnRequestNthDisk;
  TAbRequestDiskEvent FOnRequestBlankDisk;
  bool FTarAutoHandle = false;
  bool FItemsOnDemand = false;
};

} // namespace ovk
