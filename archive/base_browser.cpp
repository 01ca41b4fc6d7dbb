// TAbBaseBrowser: settings, meters and events around one archive object.
#include "archive/base_browser.h"

#include "archive/exceptions.h"

namespace ovk {

// Construction leaves FArchive empty. Until a derived class creates an archive there and calls
// BindArchive, the setters below only store their values, and BindArchive passes the stored
// settings on.
TAbBaseBrowser::TAbBaseBrowser(TComponent *AOwner) : TAbBaseComponent(AOwner) {
  // Base settings: no log, no spanning, kind unknown and detected on opening
  // (the member initialisers say the same; kept here as the one place that
  // lists them).
  FLogFile.clear();
  FLogging = false;
  FSpanningThreshold = 0;
  FArchiveType = atUnknown;
  FForceType = false;
}

// Save is not called on this path, unlike in FreeArchive.
TAbBaseBrowser::~TAbBaseBrowser() {
  // The archive's events point back at this component: free it while the
  // component is still whole.
  FArchive.reset();
}

// Closing goes through the virtual SetFileName, so the derived class does the work. The test is on
// the stored name, not on FArchive: with an empty name the setter is not called at all.
void TAbBaseBrowser::CloseArchive() {
  if (!FFileName.empty()) SetFileName(std::string());
}

int TAbBaseBrowser::Count() const { return FArchive ? FArchive->Count() : 0; }

TAbArchiveStatus TAbBaseBrowser::Status() const { return FArchive ? FArchive->Status() : asInvalid; }

int TAbBaseBrowser::FindItem(const TAbArchiveItem &aItem) const {
  return FArchive ? FArchive->FindItem(aItem) : -1;
}

int TAbBaseBrowser::FindFile(const std::string &aFileName) const {
  return FArchive ? FArchive->FindFile(aFileName) : -1;
}

void TAbBaseBrowser::TagItems(const std::string &FileMask) {
  if (!FArchive) throw EAbNoArchive();
  FArchive->TagItems(FileMask);
}

void TAbBaseBrowser::UnTagItems(const std::string &FileMask) {
  if (!FArchive) throw EAbNoArchive();
  FArchive->UnTagItems(FileMask);
}

void TAbBaseBrowser::ClearTags() {
  if (!FArchive) throw EAbNoArchive();
  FArchive->ClearTags();
}

// The busy test comes before the store, so a refused change leaves the old kind in place. An open
// archive is not touched by the new value.
void TAbBaseBrowser::SetArchiveType(TAbArchiveType Value) {
  if (FArchive && FArchive->Status() == asBusy) throw EAbArchiveBusy();
  FArchiveType = Value;
}

void TAbBaseBrowser::SetMeter(IAbProgressMeter *&aMeter, TComponent *&aComponent, IAbProgressMeter *Value) {
  if (aMeter == Value) return;
  // aComponent refers to one of the two member pointers, so the old value must be read before it
  // is overwritten below. The later test then sees the new state of both members. Example: one
  // component serves as both meters; clearing the item meter leaves FArchiveMeterComponent equal
  // to Old, so the link stays, and clearing the archive meter afterwards removes it.
  TComponent *Old = aComponent;
  aMeter = Value;
  // A meter that is also a component tells us when it goes away.
  aComponent = dynamic_cast<TComponent *>(Value);
  // The link is shared by both meter references: drop it only when neither
  // uses that component any longer.
  if (Old && Old != FItemMeterComponent && Old != FArchiveMeterComponent) RemoveFreeNotification(Old);
  if (aComponent) FreeNotification(aComponent);
}

void TAbBaseBrowser::SetArchiveProgressMeter(IAbProgressMeter *Value) {
  SetMeter(FArchiveProgressMeter, FArchiveMeterComponent, Value);
}

void TAbBaseBrowser::SetItemProgressMeter(IAbProgressMeter *Value) {
  SetMeter(FItemProgressMeter, FItemMeterComponent, Value);
}

void TAbBaseBrowser::Notification(TComponent &AComponent, TOperation Operation) {
  TAbBaseComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Compared as components: by now the meter's own part may be gone already.
  if (&AComponent == FItemMeterComponent) {
    FItemMeterComponent = nullptr;
    FItemProgressMeter = nullptr;
  }
  // Tested separately, not as an else: one component may serve as both meters, and then both pairs
  // of pointers must be cleared.
  if (&AComponent == FArchiveMeterComponent) {
    FArchiveMeterComponent = nullptr;
    FArchiveProgressMeter = nullptr;
  }
}

void TAbBaseBrowser::SetBaseDirectory(const std::string &Value) {
  if (FArchive) {
    FArchive->SetBaseDirectory(Value);
    // Assigned last because BindArchive passes FBaseDirectory itself as Value, so this line may
    // change what Value refers to.
    FBaseDirectory = FArchive->BaseDirectory();
  } else {
    FBaseDirectory = Value;
  }
}

// The name also switches logging: a non-empty one turns it on, an empty one turns it off,
// overriding an earlier SetLogging. To keep a name with logging off, call SetLogging(false)
// afterwards. At design time only the name is stored and FLogging stays as it was.
void TAbBaseBrowser::SetLogFile(const std::string &Value) {
  FLogFile = Value;
  if (HasState(csDesigning)) return;
  if (FArchive) FArchive->SetLogFile(Value);
  SetLogging(!Value.empty());
}

void TAbBaseBrowser::SetLogging(bool Value) {
  FLogging = Value;
  if (HasState(csDesigning)) return;
  if (FArchive) FArchive->SetLogging(Value);
}

void TAbBaseBrowser::SetTempDirectory(const std::string &Value) {
  FTempDirectory = Value;
  if (FArchive) FArchive->SetTempDirectory(Value);
}

void TAbBaseBrowser::SetOnRequestImage(TAbRequestImageEvent Value) {
  FOnRequestImage = std::move(Value);
  // Value has been moved from, so the archive is given the member. This event is handed over
  // directly and must be passed again on a change; the other events are read from their members
  // when they fire.
  if (FArchive) FArchive->SetOnRequestImage(FOnRequestImage);
}

void TAbBaseBrowser::ZeroMeters() {
  if (FArchiveProgressMeter) FArchiveProgressMeter->Reset();
  if (FItemProgressMeter) FItemProgressMeter->Reset();
}

void TAbBaseBrowser::HandleItemProgress(TObject &, TAbArchiveItem *Item, uint8_t Progress, bool &Abort) {
  Abort = false;
  if (FItemProgressMeter) FItemProgressMeter->DoProgress(Progress);
  if (FOnArchiveItemProgress) FOnArchiveItemProgress(*this, Item, Progress, Abort);
}

void TAbBaseBrowser::HandleArchiveProgress(TObject &, uint8_t Progress, bool &Abort) {
  Abort = false;
  if (FArchiveProgressMeter) FArchiveProgressMeter->DoProgress(Progress);
  if (FOnArchiveProgress) FOnArchiveProgress(*this, Progress, Abort);
}

void TAbBaseBrowser::FireChange() {
  if (FOnChange) FOnChange(*this);
}

void TAbBaseBrowser::HandleItemConfirm(TObject &, TAbArchiveItem *Item, TAbProcessType ProcessType,
                                       bool &Confirm) {
  Confirm = true;
  // The meter goes back to its start before the handler is asked, so this happens even for an item
  // the handler then declines.
  if (FItemProgressMeter) FItemProgressMeter->Reset();
  if (FOnConfirmProcessItem) FOnConfirmProcessItem(*this, Item, ProcessType, Confirm);
}

void TAbBaseBrowser::HandleLoad(TObject &) {
  if (FOnLoad) FOnLoad(*this);
}

void TAbBaseBrowser::HandleItemFailure(TObject &, TAbArchiveItem *Item, TAbProcessType ProcessType,
                                       TAbErrorClass ErrorClass, int32_t ErrorCode) {
  if (FOnProcessItemFailure) FOnProcessItemFailure(*this, Item, ProcessType, ErrorClass, ErrorCode);
}

// The meters are reset even when there is no archive. The settings go in before the events, so if
// SetBaseDirectory throws for a missing folder, the handlers below are not attached.
void TAbBaseBrowser::BindArchive() {
  ZeroMeters();
  if (!FArchive) return;
  FArchive->SetSpanningThreshold(FSpanningThreshold);
  FArchive->SetLogFile(FLogFile);
  FArchive->SetLogging(FLogging);
  FArchive->SetTempDirectory(FTempDirectory);
  // Through the setter, so that the archive applies its rules to the value.
  SetBaseDirectory(FBaseDirectory);
  // The lambdas capture this, so the archive must not outlive the component. They call the virtual
  // Handle methods, so overrides in derived classes take effect.
  FArchive->SetOnArchiveProgress(
      [this](TObject &Sender, uint8_t Progress, bool &Abort) { HandleArchiveProgress(Sender, Progress, Abort); });
  FArchive->SetOnArchiveItemProgress([this](TObject &Sender, TAbArchiveItem *Item, uint8_t Progress, bool &Abort) {
    HandleItemProgress(Sender, Item, Progress, Abort);
  });
  FArchive->SetOnConfirmProcessItem(
      [this](TObject &Sender, TAbArchiveItem *Item, TAbProcessType ProcessType, bool &Confirm) {
        HandleItemConfirm(Sender, Item, ProcessType, Confirm);
      });
  FArchive->SetOnLoad([this](TObject &Sender) { HandleLoad(Sender); });
  FArchive->SetOnProcessItemFailure([this](TObject &Sender, TAbArchiveItem *Item, TAbProcessType ProcessType,
                                           TAbErrorClass ErrorClass, int32_t ErrorCode) {
    HandleItemFailure(Sender, Item, ProcessType, ErrorClass, ErrorCode);
  });
  FArchive->SetOnRequestImage(FOnRequestImage);
}

void TAbBaseBrowser::Loaded() {
  TAbBaseComponent::Loaded();
  FireChange();
}

// FArchive stays set while Save runs, so a handler called during saving can still use Count or
// Status. FFileName and FArchiveType are left unchanged; updating them is up to the caller.
void TAbBaseBrowser::FreeArchive() {
  if (!FArchive) return;
  try {
    FArchive->Save();
  } catch (...) {
    // Closing goes on whatever saving did.
  }
  FArchive.reset();
}

} // namespace ovk

