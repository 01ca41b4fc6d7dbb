// The first two classes of the unzipper component's chain.
//
// TAbBaseComponent ties the engine's components to the platform's component
// base (ownership by a form, property loading, removal notifications) and
// carries the Version text. TAbBaseBrowser holds the open archive object, the
// settings it passes into every archive it binds, the two progress meters and
// the events; opening by name is left to the derived classes.
//
// Every event this component raises has the component itself as Sender,
// never the archive object. A meter call is skipped when the meter is absent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "archive/archive_type.h"
#include "archive/progress_meter.h"
#include "platform/component.h"

namespace ovk {

class TAbBaseComponent : public TComponent {
public:
  explicit TAbBaseComponent(TComponent *AOwner) : TComponent(AOwner) {}
  // The engine's version; not stored with a form, and writing it does nothing.
  std::string Version() const { return "5.0"; }
  void SetVersion(const std::string &) {}
};

class TAbBaseBrowser : public TAbBaseComponent {
public:
  explicit TAbBaseBrowser(TComponent *AOwner);
  // Frees the archive object (if any), then the base.
  ~TAbBaseBrowser() override;

  // ---- operations ----
  void OpenArchive(const std::string &aFileName) { SetFileName(aFileName); }
  // Sets FileName to empty when it is not empty already.
  void CloseArchive();
  // Number of items of the open archive; 0 without one.
  int Count() const;
  // The archive's status; asInvalid without an archive.
  TAbArchiveStatus Status() const;
  // The archive's; -1 without an archive.
  int FindItem(const TAbArchiveItem &aItem) const;
  int FindFile(const std::string &aFileName) const;
  // The archive's; EAbNoArchive without one.
  void TagItems(const std::string &FileMask);
  void UnTagItems(const std::string &FileMask);
  void ClearTags();

  // ---- properties ----
  // Kind of the last archive opened (atUnknown until one was).
  TAbArchiveType ArchiveType() const { return FArchiveType; }
  // Stores the kind that opening uses when ForceType is set. While the open
  // archive is busy the change is refused with EAbArchiveBusy.
  void SetArchiveType(TAbArchiveType Value);
  bool ForceType() const { return FForceType; }
  void SetForceType(bool Value) { FForceType = Value; }

  IAbProgressMeter *ArchiveProgressMeter() const { return FArchiveProgressMeter; }
  // Stores the reference; a meter that is also a TComponent is dropped
  // when it is destroyed (removal notification).
  void SetArchiveProgressMeter(IAbProgressMeter *Value);
  IAbProgressMeter *ItemProgressMeter() const { return FItemProgressMeter; }
  void SetItemProgressMeter(IAbProgressMeter *Value);

  const std::string &BaseDirectory() const { return FBaseDirectory; }
  // With an archive open the archive's rules apply first (a trailing
  // backslash dropped, EAbNoSuchDirectory for a missing folder, which leaves
  // this value unchanged too) and the archive's result is kept; without one
  // the value is stored as given.
  void SetBaseDirectory(const std::string &Value);
  const std::string &FileName() const { return FFileName; }
  // Opens the named archive, or closes the open one for an empty name.
  virtual void SetFileName(const std::string &aFileName) = 0;
  const std::string &LogFile() const { return FLogFile; }
  void SetLogFile(const std::string &Value);
  bool Logging() const { return FLogging; }
  void SetLogging(bool Value);
  const std::string &TempDirectory() const { return FTempDirectory; }
  void SetTempDirectory(const std::string &Value);
  int32_t SpanningThreshold() const { return FSpanningThreshold; }

  // ---- events ----
  const TAbArchiveProgressEvent &OnArchiveProgress() const { return FOnArchiveProgress; }
  void SetOnArchiveProgress(TAbArchiveProgressEvent Value) { FOnArchiveProgress = std::move(Value); }
  const TAbArchiveItemProgressEvent &OnArchiveItemProgress() const { return FOnArchiveItemProgress; }
  void SetOnArchiveItemProgress(TAbArchiveItemProgressEvent Value) { FOnArchiveItemProgress = std::move(Value); }
  // A notification with the component as Sender.
  const TAbArchiveEvent &OnChange() const { return FOnChange; }
  void SetOnChange(TAbArchiveEvent Value) { FOnChange = std::move(Value); }
  const TAbArchiveItemConfirmEvent &OnConfirmProcessItem() const { return FOnConfirmProcessItem; }
  void SetOnConfirmProcessItem(TAbArchiveItemConfirmEvent Value) { FOnConfirmProcessItem = std::move(Value); }
  const TAbArchiveEvent &OnLoad() const { return FOnLoad; }
  void SetOnLoad(TAbArchiveEvent Value) { FOnLoad = std::move(Value); }
  const TAbArchiveItemFailureEvent &OnProcessItemFailure() const { return FOnProcessItemFailure; }
  void SetOnProcessItemFailure(TAbArchiveItemFailureEvent Value) { FOnProcessItemFailure = std::move(Value); }
  const TAbRequestImageEvent &OnRequestImage() const { return FOnRequestImage; }
  // Stores the event and gives it to an open archive too.
  virtual void SetOnRequestImage(TAbRequestImageEvent Value);

  // ---- the operations derived classes and the archive's events reach ----
  // Reset on the archive meter, then on the item meter.
  virtual void ZeroMeters();
  // Abort := false; DoProgress on the item meter; then OnArchiveItemProgress.
  virtual void HandleItemProgress(TObject &Sender, TAbArchiveItem *Item, uint8_t Progress, bool &Abort);
  // Abort := false; DoProgress on the archive meter; then OnArchiveProgress.
  virtual void HandleArchiveProgress(TObject &Sender, uint8_t Progress, bool &Abort);
  // OnChange, if assigned.
  virtual void FireChange();
  // Confirm := true; Reset on the item meter; then OnConfirmProcessItem.
  virtual void HandleItemConfirm(TObject &Sender, TAbArchiveItem *Item, TAbProcessType ProcessType, bool &Confirm);
  // OnLoad, if assigned.
  virtual void HandleLoad(TObject &Sender);
  // OnProcessItemFailure, if assigned.
  virtual void HandleItemFailure(TObject &Sender, TAbArchiveItem *Item, TAbProcessType ProcessType,
                                 TAbErrorClass ErrorClass, int32_t ErrorCode);

protected:
  // Passes the settings and events into the archive just created. The
  // derived classes add their own steps after this one.
  virtual void BindArchive();
  // The form has finished loading property values: FireChange.
  void Loaded() override;
  // Drops a meter reference when the meter component goes away.
  void Notification(TComponent &AComponent, TOperation Operation) override;

  // The open archive: asks it to save (errors are ignored; an archive that
  // was only read writes nothing) and frees it.
  void FreeArchive();

  std::unique_ptr<TAbArchive> FArchive; // the open archive object, or none
  int32_t FSpanningThreshold = 0;       // passed on binding; always 0 here
  IAbProgressMeter *FItemProgressMeter = nullptr;
  IAbProgressMeter *FArchiveProgressMeter = nullptr;
  std::string FBaseDirectory;
  std::string FFileName;
  std::string FLogFile;
  bool FLogging = false;
  TAbArchiveProgressEvent FOnArchiveProgress;
  TAbArchiveItemProgressEvent FOnArchiveItemProgress;
  TAbArchiveEvent FOnChange;
  TAbArchiveItemConfirmEvent FOnConfirmProcessItem;
  TAbArchiveEvent FOnLoad;
  TAbArchiveItemFailureEvent FOnProcessItemFailure;
  TAbRequestImageEvent FOnRequestImage;
  std::string FTempDirectory;
  TAbArchiveType FArchiveType = atUnknown;
  bool FForceType = false;

private:
  // Stores one meter reference and keeps the removal-notification links in
  // step: aComponent is the meter seen as a component, or null.
  void SetMeter(IAbProgressMeter *&aMeter, TComponent *&aComponent, IAbProgressMeter *Value);
  TComponent *FItemMeterComponent = nullptr;    // FItemProgressMeter as a component
  TComponent *FArchiveMeterComponent = nullptr; // FArchiveProgressMeter as a component
};

} // namespace ovk
