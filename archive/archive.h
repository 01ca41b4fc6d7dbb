// TAbArchive: the kind-independent archive object and its extraction loop.
//
// The archive holds its stream, its item list and the options that steer
// extraction, and raises events through which an owner confirms, watches and
// reports every step. The extraction operations pick items by mask or by tag,
// turn each stored name into an output path under BaseDirectory (a stored name
// never leads outside it), create folders, ask before overwriting, hand the
// item to the kind's extractor through a virtual operation, and turn any
// failure of one item into an item-failure event so that the other items are
// still processed. Archive kinds (TAbZipArchive) derive from it and implement
// the abstract operations.
//
// Events are std::function values held privately, with OnX()/SetOnX()
// accessors; they are raised only through the virtual operations (NotifyX,
// AskX) so that a derived class can intercept them. An unassigned event is not
// called. Confirmation flags start true and abort flags false before a
// handler sees them.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "archive/archive_item.h"
#include "archive/archive_list.h"
#include "archive/exceptions.h"
#include "platform/files.h"
#include "platform/object.h"
#include "platform/streams.h"

namespace ovk {

// A small set over an enumeration whose values are below 32.
template <typename E> class TAbSet {
public:
  constexpr TAbSet() = default;
  constexpr TAbSet(std::initializer_list<E> aValues) {
    for (E V : aValues) Include(V);
  }
  constexpr bool Contains(E V) const { return (FBits >> static_cast<unsigned>(V)) & 1u; }
  constexpr TAbSet &Include(E V) {
    FBits |= 1u << static_cast<unsigned>(V);
    return *this;
  }
  constexpr TAbSet &Exclude(E V) {
    FBits &= ~(1u << static_cast<unsigned>(V));
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint32_t Bits() const { return FBits; }
  friend constexpr TAbSet operator+(TAbSet A, TAbSet B) { return FromBits(A.FBits | B.FBits); }
  friend constexpr TAbSet operator-(TAbSet A, TAbSet B) { return FromBits(A.FBits & ~B.FBits); }
  friend constexpr bool operator==(TAbSet A, TAbSet B) = default;

private:
  static constexpr TAbSet FromBits(uint32_t aBits) {
    TAbSet S;
    S.FBits = aBits;
    return S;
  }
  uint32_t FBits = 0;
};

// asIdle: loaded and usable. asInvalid: unusable until opened again (set by a
// kind's loader on failure and by the item extractor after a user abort).
// Nothing sets asBusy.
enum class TAbArchiveStatus : uint8_t { asInvalid, asIdle, asBusy };
using enum TAbArchiveStatus;

// eoCreateDirs: create missing folders and extract directory entries;
// eoRestorePath: keep the stored folder part of each name.
enum class TAbExtractOption : uint8_t { eoCreateDirs, eoRestorePath };
using enum TAbExtractOption;
using TAbExtractOptions = TAbSet<TAbExtractOption>;

// Options of archive writing.
enum class TAbStoreOption : uint8_t { soStripDrive, soStripPath, soRemoveDots, soRecurse, soFreshen, soReplace };
using enum TAbStoreOption;
using TAbStoreOptions = TAbSet<TAbStoreOption>;

enum class TAbProcessType : uint8_t { ptAdd, ptDelete, ptExtract, ptFreshen, ptMove, ptReplace, ptFoundUnhandled };
using enum TAbProcessType;

// ---- event types (the listener receives the arguments in this order) ----
using TAbArchiveEvent = std::function<void(TObject &Sender)>;
using TAbArchiveConfirmEvent = std::function<void(TObject &Sender, bool &Confirm)>;
using TAbArchiveProgressEvent = std::function<void(TObject &Sender, uint8_t Progress, bool &Abort)>;
using TAbArchiveItemConfirmEvent =
    std::function<void(TObject &Sender, TAbArchiveItem *Item, TAbProcessType ProcessType, bool &Confirm)>;
using TAbConfirmOverwriteEvent = std::function<void(std::string &Name, bool &Confirm)>;
using TAbArchiveItemFailureEvent = std::function<void(TObject &Sender, TAbArchiveItem *Item, TAbProcessType ProcessType,
                                                      TAbErrorClass ErrorClass, int32_t ErrorCode)>;
using TAbArchiveItemProgressEvent =
    std::function<void(TObject &Sender, TAbArchiveItem *Item, uint8_t Progress, bool &Abort)>;
using TAbProgressEvent = std::function<void(uint8_t Progress, bool &Abort)>;
using TAbRequestImageEvent =
    std::function<void(TObject &Sender, int32_t ImageNumber, std::string &ImageName, bool &Abort)>;
// The shapes of the extraction routines a kind's archive holds.
using TAbArchiveItemExtractEvent =
    std::function<void(TObject &Sender, TAbArchiveItem *Item, const std::string &NewName)>;
using TAbArchiveItemExtractToStreamEvent =
    std::function<void(TObject &Sender, TAbArchiveItem *Item, TStream &OutStream)>;
using TAbArchiveItemTestEvent = std::function<void(TObject &Sender, TAbArchiveItem *Item)>;
// Writing and spanning.
using TAbArchiveItemInsertEvent = std::function<void(TObject &Sender, TAbArchiveItem *Item, TStream &OutStream)>;
using TAbArchiveItemInsertFromStreamEvent =
    std::function<void(TObject &Sender, TAbArchiveItem *Item, TStream &OutStream, TStream &InStream)>;
using TAbRequestDiskEvent = std::function<void(TObject &Sender, bool &Abort)>;
using TAbRequestNthDiskEvent = std::function<void(TObject &Sender, uint8_t DiskNumber, bool &Abort)>;

// ---- output paths ----

// The output name, relative to the base folder, of an item with the stored
// name aStoredName (decoded text, slashes or backslashes), or nothing when the
// item must be skipped because the name could lead elsewhere.
//
// Slashes become backslashes; a directory item loses one trailing backslash;
// without aRestorePath only the name part (after the last backslash or colon)
// is kept. The name is then refused when it:
//   - is empty;
//   - holds U+0000;
//   - holds a colon (a drive, or an NTFS stream) or a double backslash (a
//     network path), i.e. ClassifyPath answers pkAbsolute;
//   - starts with a backslash (rooted: it would name the base folder's drive
//     root on Windows);
//   - has a component made only of dots and spaces ("..", ".", "...", ". ."),
//     which Windows reads as "." or "..".
// Windows rules on every host: a backslash is a separator everywhere. What
// comes back is a relative path whose components are all ordinary names, so
// appending it to any folder stays inside that folder.
std::optional<std::string> MakeStoredOutputName(std::string_view aStoredName, bool aIsDirectory, bool aRestorePath);

// The action word of a log line.
const char *LogActionWord(TAbProcessType aProcessType);

class TAbArchive : public TObject {
public:
  // Opens FileName as a file stream with the open/share Mode (the platform's
  // file-open error propagates); the archive owns that stream.
  TAbArchive(const std::string &FileName, uint16_t Mode);
  // Works on a stream the caller keeps owning.
  TAbArchive(TStream &aStream, const std::string &aArchiveName);
  ~TAbArchive() override;
  TAbArchive(const TAbArchive &) = delete;
  TAbArchive &operator=(const TAbArchive &) = delete;

  // ---- state ----
  // Runs ReadArchive; Status becomes asIdle on success. NotifyLoaded runs in
  // every case, then a failure propagates.
  virtual void Load();
  // Writes pending modifications (see the .cpp for when it does nothing).
  virtual void Save();

  const std::string &ArchiveName() const { return FArchiveName; }
  bool AutoSave() const { return FAutoSave; }
  void SetAutoSave(bool Value) { FAutoSave = Value; }
  const std::string &BaseDirectory() const { return FBaseDirectory; }
  // Drops a trailing backslash (not from "C:\" nor from a one-character
  // value); an empty value is accepted, any other must name an existing
  // folder, else EAbNoSuchDirectory and the old value stays.
  void SetBaseDirectory(const std::string &Value);
  // The output folders walked below BaseDirectory in the current extraction
  // run (ExtractSelected), kept open for the item routines to make their
  // files in; null outside a run.
  TOutputFolders *OutputFolders() { return FInExtractRun ? &FOutputFolders : nullptr; }
  int Count() const;
  bool DOSMode() const { return FDOSMode; }
  void SetDOSMode(bool Value) { FDOSMode = Value; }
  TAbExtractOptions ExtractOptions() const { return FExtractOptions; }
  void SetExtractOptions(TAbExtractOptions Value) { FExtractOptions = Value; }
  // Whether an extraction looks for something already at a file item's
  // output name, and asks AskOverwrite, before replacing it (the default).
  // An owner that replaces everything anyway spares the look.
  bool LooksBeforeReplacing() const { return FLooksBeforeReplacing; }
  void SetLooksBeforeReplacing(bool Value) { FLooksBeforeReplacing = Value; }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool Value) { FIsDirty = Value; }
  TAbArchiveList &ItemList() { return *FItemList; }
  const TAbArchiveList &ItemList() const { return *FItemList; }
  const std::string &LogFile() const { return FLogFile; }
  void SetLogFile(const std::string &Value) { FLogFile = Value; }
  bool Logging() const { return FLogging; }
  // Switching on (re)creates LogFile and writes its first line; failure
  // raises EAbException "Error creating Log File". Switching off closes it.
  void SetLogging(bool Value);
  uint16_t Mode() const { return FMode; }
  bool Spanned() const { return FSpanned; }
  virtual int64_t SpanningThreshold() const;
  virtual void SetSpanningThreshold(int64_t Value);
  TAbArchiveStatus Status() const { return FStatus; }
  // The item extractor makes the archive invalid after a user abort.
  void SetStatus(TAbArchiveStatus Value) { FStatus = Value; }
  TAbStoreOptions StoreOptions() const { return FStoreOptions; }
  void SetStoreOptions(TAbStoreOptions Value) { FStoreOptions = Value; }
  virtual bool SupportsEmptyFolders() const;
  const std::string &TempDirectory() const { return FTempDir; }
  void SetTempDirectory(const std::string &Value) { FTempDir = Value; }
  uint16_t ImageNumber() const { return FImageNumber; }
  void SetImageNumber(uint16_t Value) { FImageNumber = Value; }
  TAbArchiveItem *CurrentItem() const { return FCurrentItem; }
  // The archive data (replaced while a kind loads a spanned archive).
  TStream &Stream();

  // ---- items ----
  // Index of the item named aFileName (the list's Find), -1 if absent.
  int FindFile(const std::string &aFileName) const;
  // FindFile of the item's name: among items of one name, the last added.
  int FindItem(const TAbArchiveItem &aItem) const;
  TAbArchiveItem *Items(int Index) const;
  void TagItems(const std::string &FileMask);
  void UnTagItems(const std::string &FileMask);
  void ClearTags();

  // ---- extraction ----
  void ExtractFiles(const std::string &FileMask);
  void ExtractFilesEx(const std::string &FileMask, const std::string &ExclusionMask);
  void ExtractTaggedItems();
  // One item; an empty NewName builds the name from the stored name.
  void ExtractAt(int Index, const std::string &NewName);
  // From an event of an extraction run over items made on demand (see
  // OnDemandItems; the confirmation, an item routine): aItem, the item being
  // extracted, given over to the caller, who keeps it at least until the
  // run's step with it is over, and may keep it longer (to finish it
  // elsewhere); the run makes the next item anew. Null for an item of the
  // list (the list keeps it), one taken already, and outside such a run.
  std::unique_ptr<TAbArchiveItem> TakeItem(const TAbArchiveItem *aItem);
  void Extract(TAbArchiveItem &aItem, const std::string &NewName);
  // The item named aFileName (FindFile: among items of one name, the last
  // added); nothing when there is none.
  void ExtractToStream(const std::string &aFileName, TStream &aStream);
  // The item at Index, whatever its name: confirmation, then the kind's
  // routine; a failure goes to the item-failure event.
  void ExtractToStreamAt(int Index, TStream &aStream);
  void TestTaggedItems();
  // The kind's test of the item at Index; a failure propagates, as in
  // TestTaggedItems.
  void TestAt(int Index);

  // ---- modification (marks items; writing is the kind's WriteArchive) ----
  virtual void Add(std::unique_ptr<TAbArchiveItem> aItem);
  void AddFiles(const std::string &FileMask, uint32_t SearchAttr);
  void AddFilesEx(const std::string &FileMask, const std::string &ExclusionMask, uint32_t SearchAttr);
  void AddFromStream(const std::string &NewName, TStream &aStream);
  void Delete(TAbArchiveItem &aItem);
  void DeleteAt(int Index);
  void DeleteFiles(const std::string &FileMask);
  void DeleteFilesEx(const std::string &FileMask, const std::string &ExclusionMask);
  void DeleteTaggedItems();
  void Freshen(TAbArchiveItem &aItem);
  void FreshenFiles(const std::string &FileMask);
  void FreshenFilesEx(const std::string &FileMask, const std::string &ExclusionMask);
  void FreshenTaggedItems();
  virtual void Move(TAbArchiveItem &aItem, const std::string &NewStoredPath);
  void Replace(TAbArchiveItem &aItem);

  // Progress callbacks of the compression engines (not on the extraction
  // path): ReportProgress, and EAbAbortProgress when it answers Abort.
  virtual void DoDeflateProgress(int aPercentDone);
  virtual void DoInflateProgress(int aPercentDone);
  // Spanning media request of a kind without spanning: EAbSpanningNotSupported.
  virtual void DoSpanningMediaRequest(TObject &Sender, int32_t ImageNumber, std::string &ImageName, bool &Abort);

  // ---- events ----
  const TAbProgressEvent &OnProgress() const { return FOnProgress; }
  void SetOnProgress(TAbProgressEvent Value) { FOnProgress = std::move(Value); }
  const TAbArchiveItemFailureEvent &OnProcessItemFailure() const { return FOnProcessItemFailure; }
  void SetOnProcessItemFailure(TAbArchiveItemFailureEvent Value) { FOnProcessItemFailure = std::move(Value); }
  const TAbArchiveProgressEvent &OnArchiveProgress() const { return FOnArchiveProgress; }
  void SetOnArchiveProgress(TAbArchiveProgressEvent Value) { FOnArchiveProgress = std::move(Value); }
  const TAbArchiveProgressEvent &OnArchiveSaveProgress() const { return FOnArchiveSaveProgress; }
  void SetOnArchiveSaveProgress(TAbArchiveProgressEvent Value) { FOnArchiveSaveProgress = std::move(Value); }
  const TAbArchiveItemProgressEvent &OnArchiveItemProgress() const { return FOnArchiveItemProgress; }
  void SetOnArchiveItemProgress(TAbArchiveItemProgressEvent Value) { FOnArchiveItemProgress = std::move(Value); }
  const TAbArchiveItemConfirmEvent &OnConfirmProcessItem() const { return FOnConfirmProcessItem; }
  void SetOnConfirmProcessItem(TAbArchiveItemConfirmEvent Value) { FOnConfirmProcessItem = std::move(Value); }
  const TAbConfirmOverwriteEvent &OnConfirmOverwrite() const { return FOnConfirmOverwrite; }
  void SetOnConfirmOverwrite(TAbConfirmOverwriteEvent Value) { FOnConfirmOverwrite = std::move(Value); }
  const TAbArchiveConfirmEvent &OnConfirmSave() const { return FOnConfirmSave; }
  void SetOnConfirmSave(TAbArchiveConfirmEvent Value) { FOnConfirmSave = std::move(Value); }
  const TAbArchiveEvent &OnLoad() const { return FOnLoad; }
  void SetOnLoad(TAbArchiveEvent Value) { FOnLoad = std::move(Value); }
  const TAbRequestImageEvent &OnRequestImage() const { return FOnRequestImage; }
  void SetOnRequestImage(TAbRequestImageEvent Value) { FOnRequestImage = std::move(Value); }
  const TAbArchiveEvent &OnSave() const { return FOnSave; }
  void SetOnSave(TAbArchiveEvent Value) { FOnSave = std::move(Value); }

  // ---- virtual operations (public so that an owner and the kind's item
  // extractor can raise them; a derived class may intercept each) ----
  virtual std::unique_ptr<TAbArchiveItem> CreateItem(const std::string &FileName) = 0;
  virtual void NotifyItemFailure(TAbArchiveItem *Item, TAbProcessType ProcessType, TAbErrorClass ErrorClass,
                                 int32_t ErrorCode);
  virtual void NotifySaveProgress(uint8_t Progress, bool &Abort);
  virtual void NotifyArchiveProgress(uint8_t Progress, bool &Abort);
  virtual void NotifyItemProgress(TAbArchiveItem *Item, uint8_t Progress, bool &Abort);
  virtual void AskOverwrite(std::string &Name, bool &Confirm);
  virtual void AskProcessItem(TAbArchiveItem *Item, TAbProcessType ProcessType, bool &Confirm);
  virtual void AskSave(bool &Confirm);
  virtual void NotifyLoaded();
  // The item progress of the current item: NotifyItemProgress(CurrentItem).
  // OnProgress is bound to this at creation.
  virtual void ReportProgress(uint8_t Progress, bool &Abort);
  virtual void NotifySaved();
  // Turns a disk path into a stored name (writing).
  virtual std::string NormalizeStoredName(const std::string &Value);

protected:
  // The items of an extraction run made one at a time, in order, for a kind
  // that keeps them out of the list (a ZIP archive whose directory is kept
  // for items on demand): a made item lives for its step of the run (or as
  // long as whoever took it keeps it, see TakeItem).
  class TItemMaker {
  public:
    virtual ~TItemMaker() = default;
    virtual size_t Count() const = 0;
    // Item aIndex made anew; the errors of reading it propagate.
    virtual std::unique_ptr<TAbArchiveItem> Make(size_t aIndex) = 0;
  };
  // None: the run goes through the list.
  virtual std::unique_ptr<TItemMaker> OnDemandItems() { return nullptr; }
  virtual void ExtractItemToFile(TAbArchiveItem &Item, const std::string &UseName) = 0;
  virtual void ExtractItemToStream(int Index, TStream &aStream) = 0;
  virtual void ReadArchive() = 0;
  virtual void WriteArchive() = 0;
  virtual void TestItem(int Index) = 0;

  // EAbNoArchive when Status is asInvalid.
  void EnsureValid() const;
  // Runs Save first when the item has a pending change.
  void SavePendingChanges(TAbArchiveItem &Item);
  // The output name of one item (see the .cpp); false: skip the item.
  // EAbNoSuchDirectory and folder-creation errors propagate.
  bool ResolveOutputPath(TAbArchiveItem &Item, const std::string &NewName, std::string &UseName);
  // One log line: the text, the action word, the local date and time, CR LF,
  // as UTF-16LE. Nothing when no log is open.
  void WriteLogLine(const std::string &aText, TAbProcessType aProcessType);
  void WriteLogLine(const std::string &aText, const char *aWord);

  void SetSpanned(bool Value) { FSpanned = Value; }
  bool OwnsStream() const { return FOwnedStream != nullptr; }
  // Replaces the archive data by a stream the archive owns (the old one, if
  // owned, is freed first).
  void ReplaceStream(std::unique_ptr<TStream> aStream);
  // Gives the owned stream away (to be closed, or wrapped by a multi-part
  // stream); Stream() is unusable until ReplaceStream.
  std::unique_ptr<TStream> DetachStream();

  // Marks aItem with an action after confirmation; see the .cpp.
  bool MarkItem(TAbArchiveItem &aItem, TAbProcessType aProcessType, TAbArchiveAction aAction);

private:
  void InitArchive();
  using TItemFilter = std::function<bool(TAbArchiveItem &)>;
  void ExtractSelected(const TItemFilter &aSelected, bool aSkipDirectoriesWithoutCreateDirs);
  // ExtractAt for an item of the list or one made on demand.
  void ExtractItem(TAbArchiveItem &Item, const std::string &NewName);
  void ReportItemFailure(TAbArchiveItem *Item, TAbProcessType ProcessType, const std::exception &E);
  void CloseLog();

  TStream *FStream = nullptr;
  std::unique_ptr<TStream> FOwnedStream; // set when the archive opened the file itself
  TAbArchiveStatus FStatus = asIdle;
  std::string FArchiveName;
  bool FAutoSave = false;
  std::string FBaseDirectory;
  // The output folders made or checked below the base folder since the
  // current extraction run began (ExtractSelected), so that a folder is not
  // walked again and files are made relative to it; empty and unused
  // outside a run.
  TOutputFolders FOutputFolders;
  bool FInExtractRun = false;
  bool FLooksBeforeReplacing = true;
  TAbArchiveItem *FCurrentItem = nullptr;
  // The item made for the current step of a run over items made on demand
  // (null when taken, see TakeItem); null outside such a run.
  std::unique_ptr<TAbArchiveItem> *FMadeItem = nullptr;
  bool FDOSMode = false;
  TAbExtractOptions FExtractOptions;
  uint16_t FImageNumber = 0;
  TStream *FInStream = nullptr;
  bool FIsDirty = false;
  int64_t FSpanningThreshold = 0;
  std::unique_ptr<TAbArchiveList> FItemList;
  std::string FLogFile;
  bool FLogging = false;
  std::unique_ptr<TFileStream> FLogStream;
  uint16_t FMode = 0;
  bool FSpanned = false;
  TAbStoreOptions FStoreOptions;
  std::string FTempDir;

  TAbArchiveItemFailureEvent FOnProcessItemFailure;
  TAbProgressEvent FOnProgress;
  TAbArchiveProgressEvent FOnArchiveProgress;
  TAbArchiveProgressEvent FOnArchiveSaveProgress;
  TAbArchiveItemProgressEvent FOnArchiveItemProgress;
  TAbArchiveItemConfirmEvent FOnConfirmProcessItem;
  TAbConfirmOverwriteEvent FOnConfirmOverwrite;
  TAbArchiveConfirmEvent FOnConfirmSave;
  TAbArchiveEvent FOnLoad;
  TAbRequestImageEvent FOnRequestImage;
  TAbArchiveEvent FOnSave;
};

} // namespace ovk
