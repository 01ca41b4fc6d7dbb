// TAbCustomUnZipper: extraction settings and operations over the open archive.
#include "archive/unzipper.h"

#include "archive/exceptions.h"
#include "archive/utilities.h"
#include "archive/zip/item_extraction.h"
#include "platform/files.h"

namespace ovk {

TAbCustomUnZipper::TAbCustomUnZipper(TComponent *AOwner) : TAbCustomZipBrowser(AOwner) {
  // Both setters store their value in this object, and BindArchive copies it into every archive
  // bound later. The retry count needs this call, as its field starts at 0.
  SetExtractOptions(TAbExtractOptions{eoCreateDirs});
  SetPasswordRetries(3);
}

void TAbCustomUnZipper::SetFileName(const std::string &aFileName) {
  // An empty name skips both checks and goes straight to the browser's setter.
  if (!aFileName.empty()) {
    if (!FileExists(aFileName)) throw EAbFileNotFound();
    // GetFileSize gives 0 for a folder and -1 when the file data cannot be read, so the test
    // rejects these as well as an empty file.
    if (GetFileSize(aFileName) <= 0) throw EAbBadStream();
  }
  TAbCustomZipBrowser::SetFileName(aFileName);
}

TAbArchive &TAbCustomUnZipper::OpenArchiveOrRaise() {
  if (!FArchive) throw EAbNoArchive();
  return *FArchive;
}

void TAbCustomUnZipper::ExtractFiles(const std::string &FileMask) { OpenArchiveOrRaise().ExtractFiles(FileMask); }

void TAbCustomUnZipper::ExtractFilesEx(const std::string &FileMask, const std::string &ExclusionMask) {
  OpenArchiveOrRaise().ExtractFilesEx(FileMask, ExclusionMask);
}

void TAbCustomUnZipper::ExtractAt(int Index, const std::string &NewName) {
  OpenArchiveOrRaise().ExtractAt(Index, NewName);
}

void TAbCustomUnZipper::ExtractToStream(const std::string &aFileName, TStream &ToStream) {
  OpenArchiveOrRaise().ExtractToStream(aFileName, ToStream);
}

void TAbCustomUnZipper::ExtractToStreamAt(int Index, TStream &ToStream) {
  OpenArchiveOrRaise().ExtractToStreamAt(Index, ToStream);
}

void TAbCustomUnZipper::ExtractTaggedItems() { OpenArchiveOrRaise().ExtractTaggedItems(); }

void TAbCustomUnZipper::TestTaggedItems() { OpenArchiveOrRaise().TestTaggedItems(); }

void TAbCustomUnZipper::TestAt(int Index) { OpenArchiveOrRaise().TestAt(Index); }

void TAbCustomUnZipper::SetExtractOptions(TAbExtractOptions Value) {
  FExtractOptions = Value;
  if (FArchive) FArchive->SetExtractOptions(Value);
}

void TAbCustomUnZipper::SetPasswordRetries(uint8_t Value) {
  FPasswordRetries = Value;
  // Without an open ZIP archive the value just waits in FPasswordRetries until BindArchive uses
  // it.
  if (TAbZipArchive *Zip = OpenZipArchive()) Zip->SetPasswordRetries(Value);
}

void TAbCustomUnZipper::HandleOverwriteConfirm(std::string &Name, bool &Confirm) {
  // Set before the event, so with no handler the answer is yes; a handler can refuse or change
  // Name through the references.
  Confirm = true;
  if (FOnConfirmOverwrite) FOnConfirmOverwrite(Name, Confirm);
}

void TAbCustomUnZipper::HandlePasswordRequest(TObject &, TAbRawString &NewPassword) {
  // With no handler, both NewPassword and the stored password stay as they were.
  if (!FOnNeedPassword) return;
  FOnNeedPassword(*this, NewPassword);
  // Runs whatever the handler did: a NewPassword it left untouched is stored too.
  SetPassword(NewPassword);
}

void TAbCustomUnZipper::BindArchive() {
  TAbCustomZipBrowser::BindArchive();
  if (!FArchive) return;
  FArchive->SetExtractOptions(FExtractOptions);
  // The lambda holds a bare this, so the component must outlive any call the archive makes.
  // FOnConfirmOverwrite is read at call time, so a handler assigned after opening still takes
  // effect.
  FArchive->SetOnConfirmOverwrite([this](std::string &Name, bool &Confirm) { HandleOverwriteConfirm(Name, Confirm); });
  // Other archive kinds get only the options and the overwrite callback above.
  if (TAbZipArchive *Zip = OpenZipArchive()) {
    Zip->SetPasswordRetries(FPasswordRetries);
    Zip->SetOnNeedPassword(
        [this](TObject &Sender, TAbRawString &NewPassword) { HandlePasswordRequest(Sender, NewPassword); });
    // The item-extraction routines, reached through adapters that pass the
    // archive (as Sender), the item and the name or stream on unchanged.
    Zip->SetExtractHelper([](TObject &Sender, TAbArchiveItem *Item, const std::string &NewName) {
      ExtractZipItemToFile(Sender, Item, NewName);
    });
    Zip->SetExtractToStreamHelper([](TObject &Sender, TAbArchiveItem *Item, TStream &OutStream) {
      ExtractZipItemToStream(Sender, Item, OutStream);
    });
    Zip->SetTestHelper([](TObject &Sender, TAbArchiveItem *Item) { CheckZipItem(Sender, Item); });
  }
}

} // namespace ovk
