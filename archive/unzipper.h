// The unzipper component: TAbCustomUnZipper adds the extraction operations
// and settings to the browser chain; TAbUnZipper is the class an owner (the
// launcher window) holds.
//
// Setting FileName opens an archive: the kind is recognised by content, the
// archive object is created, bound (settings, events, password and, for ZIP
// archives, the three item-extraction routines) and loaded. ExtractFiles and
// its siblings hand over to the archive. The item meter restarts at 0 for
// every item and follows its decoding; the archive meter shows the share of
// items done and ends at 100.
#pragma once

#include <cstdint>
#include <string>

#include "archive/zip_browser.h"

namespace ovk {

class TAbCustomUnZipper : public TAbCustomZipBrowser {
public:
  // ExtractOptions [eoCreateDirs], PasswordRetries 3.
  explicit TAbCustomUnZipper(TComponent *AOwner);

  // The file must exist (else EAbFileNotFound) and hold at least one byte
  // (else EAbBadStream) before anything changes; then the browser's opening.
  void SetFileName(const std::string &aFileName) override;

  // ---- extraction: EAbNoArchive without an archive, else the archive's ----
  void ExtractFiles(const std::string &FileMask);
  void ExtractFilesEx(const std::string &FileMask, const std::string &ExclusionMask);
  void ExtractAt(int Index, const std::string &NewName);
  void ExtractToStream(const std::string &aFileName, TStream &ToStream);
  void ExtractToStreamAt(int Index, TStream &ToStream);
  void ExtractTaggedItems();
  void TestTaggedItems();
  void TestAt(int Index);

  // ---- properties ----
  TAbExtractOptions ExtractOptions() const { return FExtractOptions; }
  // Stores; an open archive gets the same value.
  void SetExtractOptions(TAbExtractOptions Value);
  uint8_t PasswordRetries() const { return FPasswordRetries; }
  // Stores; an open ZIP archive gets the same value.
  void SetPasswordRetries(uint8_t Value);

  const TAbConfirmOverwriteEvent &OnConfirmOverwrite() const { return FOnConfirmOverwrite; }
  void SetOnConfirmOverwrite(TAbConfirmOverwriteEvent Value) { FOnConfirmOverwrite = std::move(Value); }
  // Called with this component as Sender; its answer becomes Password.
  const TAbNeedPasswordEvent &OnNeedPassword() const { return FOnNeedPassword; }
  void SetOnNeedPassword(TAbNeedPasswordEvent Value) { FOnNeedPassword = std::move(Value); }

  // Confirm := true; then OnConfirmOverwrite.
  virtual void HandleOverwriteConfirm(std::string &Name, bool &Confirm);
  // With OnNeedPassword assigned: ask it, then Password := its answer.
  virtual void HandlePasswordRequest(TObject &Sender, TAbRawString &NewPassword);

protected:
  void BindArchive() override;

  TAbExtractOptions FExtractOptions;
  TAbConfirmOverwriteEvent FOnConfirmOverwrite;
  TAbNeedPasswordEvent FOnNeedPassword;
  uint8_t FPasswordRetries = 0;

private:
  TAbArchive &OpenArchiveOrRaise();
};

// The component as an owner places it: every property above, nothing added.
class TAbUnZipper : public TAbCustomUnZipper {
public:
  using TAbCustomUnZipper::TAbCustomUnZipper;
};

} // namespace ovk
