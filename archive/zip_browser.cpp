// TAbCustomZipBrowser: which archive object a file or stream gets, and how
// it is bound.
#include "archive/zip_browser.h"

#include "archive/bzip2_archive.h"
#include "archive/exceptions.h"
#include "archive/gzip_archive.h"
#include "archive/tar_archive.h"
#include "archive/type_detection.h"
#include "platform/files.h"

namespace ovk {

namespace {

// Read-only, and every other program may read, write or delete meanwhile.
constexpr uint16_t ArchiveOpenMode = fmOpenRead | fmShareDenyNone;

// The archive object of one class over the named file, or over a stream
// the caller keeps owning (with an empty archive name).
template <typename TArchive> std::unique_ptr<TArchive> MakeArchive(const std::string *aFileName, TStream *aStream) {
  if (aFileName) return std::make_unique<TArchive>(*aFileName, ArchiveOpenMode);
  return std::make_unique<TArchive>(*aStream, std::string());
}

} // namespace

TAbCustomZipBrowser::TAbCustomZipBrowser(TComponent *AOwner) : TAbBaseBrowser(AOwner) {}

TAbZipArchive *TAbCustomZipBrowser::OpenZipArchive() const {
  return dynamic_cast<TAbZipArchive *>(FArchive.get());
}

std::unique_ptr<TAbArchive> TAbCustomZipBrowser::CreateArchive(TAbArchiveType aKind, const std::string *aFileName,
                                                              TStream *aStream) const {
  switch (aKind) {
  case atZip:
  case atSpannedZip:
  case atSelfExtZip:
    return MakeArchive<TAbZipArchive>(aFileName, aStream);
  case atTar:
    return MakeArchive<TAbTarArchive>(aFileName, aStream);
  case atGzip:
  case atGzippedTar: {
    auto Gzip = MakeArchive<TAbGzipArchive>(aFileName, aStream);
    Gzip->SetTarAutoHandle(FTarAutoHandle);
    Gzip->SetIsGzippedTar(aKind == atGzippedTar);
    return Gzip;
  }
  case atBzip2:
  case atBzippedTar: {
    auto Bzip2 = MakeArchive<TAbBzip2Archive>(aFileName, aStream);
    Bzip2->SetTarAutoHandle(FTarAutoHandle);
    Bzip2->SetIsBzippedTar(aKind == atBzippedTar);
    return Bzip2;
  }
  case atUnknown:
  case atCab:
    break;
  }
  throw EAbUnhandledType();
}

// Opening by name:
//   1. (TAbCustomUnZipper: the file must exist and not be empty.)
//   2. FFileName := the name; nothing more while the form is being designed.
//   3. The open archive is saved (errors ignored) and freed.
//   4. An empty name, or one that names no file, ends here (step 8).
//   5. The kind: FArchiveType when ForceType is set, else detected.
//   6. The archive object of the kind over the file, opened read-only with
//      every sharing allowed; ZIP kinds get the whole binding chain, the tar,
//      gzip and bzip2 kinds only the base browser's step. Any other kind
//      (unknown, cabinet) raises EAbUnhandledType.
//   7. Load; then FArchiveType := the kind.
//   8. FireChange.
// A failure in steps 5 to 7 propagates without OnChange and leaves
// ArchiveType as it was. A failed Load leaves the archive object attached in
// the status its loader gave it; a failed binding frees it.
void TAbCustomZipBrowser::SetFileName(const std::string &aFileName) {
  FFileName = aFileName;
  if (HasState(csDesigning)) return;
  FreeArchive();

  if (!aFileName.empty() && FileExists(aFileName)) {
    const TAbArchiveType Kind = FForceType ? FArchiveType : DetectArchiveType(aFileName);
    FArchive = CreateArchive(Kind, &aFileName, nullptr);
    try {
      if (OpenZipArchive())
        BindArchive();
      else
        TAbBaseBrowser::BindArchive();
    } catch (...) {
      FArchive.reset();
      throw;
    }
    FArchive->Load();
    FArchiveType = Kind;
  }
  FireChange();
}

TStream *TAbCustomZipBrowser::Stream() const { return FArchive ? &FArchive->Stream() : nullptr; }

void TAbCustomZipBrowser::SetStream(TStream *aStream) {
  FFileName.clear();
  FreeArchive();
  if (aStream) {
    const TAbArchiveType Kind = FForceType ? FArchiveType : DetectStreamArchiveType(*aStream);
    FArchive = CreateArchive(Kind, nullptr, aStream);
    try {
      BindArchive();
    } catch (...) {
      FArchive.reset();
      throw;
    }
    FArchive->Load();
    FArchiveType = Kind;
  }
  FireChange();
}

void TAbCustomZipBrowser::BindArchive() {
  TAbBaseBrowser::BindArchive();
  if (TAbZipArchive *Zip = OpenZipArchive()) {
    Zip->SetPassword(FPassword);
    Zip->SetItemsOnDemand(FItemsOnDemand);
    Zip->SetOnRequestLastDisk(FOnRequestLastDisk);
    Zip->SetOnRequestNthDisk(FOnRequestNthDisk);
  }
}

TAbZipItem *TAbCustomZipBrowser::GetItem(int Index) const {
  if (!FArchive) throw EAbNoArchive();
  return dynamic_cast<TAbZipItem *>(FArchive->Items(Index));
}

TAbRawString TAbCustomZipBrowser::ZipfileComment() const {
  if (TAbZipArchive *Zip = OpenZipArchive()) return Zip->ZipfileComment();
  return {};
}

void TAbCustomZipBrowser::SetPassword(const TAbRawString &Value) {
  FPassword = Value;
  if (TAbZipArchive *Zip = OpenZipArchive()) Zip->SetPassword(Value);
}

bool TAbCustomZipBrowser::TarAutoHandle() const {
  if (auto *Gzip = dynamic_cast<TAbGzipArchive *>(FArchive.get())) return Gzip->TarAutoHandle();
  if (auto *Bzip2 = dynamic_cast<TAbBzip2Archive *>(FArchive.get())) return Bzip2->TarAutoHandle();
  return false;
}

void TAbCustomZipBrowser::SetTarAutoHandle(bool Value) {
  FTarAutoHandle = Value;
  bool Reload = false;
  if (auto *Gzip = dynamic_cast<TAbGzipArchive *>(FArchive.get()); Gzip && Gzip->TarAutoHandle() != Value) {
    Gzip->SetTarAutoHandle(Value);
    Reload = true;
  } else if (auto *Bzip2 = dynamic_cast<TAbBzip2Archive *>(FArchive.get());
             Bzip2 && Bzip2->TarAutoHandle() != Value) {
    Bzip2->SetTarAutoHandle(Value);
    Reload = true;
  }
  if (!Reload) return;
  BindArchive();
  FArchive->Load();
  FireChange();
}

void TAbCustomZipBrowser::SetOnRequestLastDisk(TAbRequestDiskEvent Value) {
  FOnRequestLastDisk = std::move(Value);
  if (TAbZipArchive *Zip = OpenZipArchive()) Zip->SetOnRequestLastDisk(FOnRequestLastDisk);
}

void TAbCustomZipBrowser::SetOnRequestNthDisk(TAbRequestNthDiskEvent Value) {
  FOnRequestNthDisk = std::move(Value);
  if (TAbZipArchive *Zip = OpenZipArchive()) Zip->SetOnRequestNthDisk(FOnRequestNthDisk);
}

} // namespace ovk
