#include "archive/archive.h"

#include <ctime>

#include "archive/utilities.h"
#include "platform/codepages.h"
#include "platform/files.h"

namespace ovk {

// ---- output paths ----

namespace {

// A component that Windows would read as "." or ".." (it drops trailing dots
// and spaces), or that is nothing but dots.
bool IsDotsOnlyComponent(std::string_view aComponent) {
  if (aComponent.empty()) return false;
  for (char C : aComponent)
    if (C != '.' && C != ' ') return false;
  return true;
}

// A component that names the folder itself or its parent on this system.
bool IsFolderReference(std::string_view aComponent, bool aWindowsNames) {
  return aWindowsNames ? IsDotsOnlyComponent(aComponent) : aComponent == "." || aComponent == "..";
}

// The guarantee MakeStoredOutputName gives: relative, and every component an
// ordinary name.
bool IsContainedRelativePath(std::string_view aName, bool aWindowsNames) {
  if (aName.empty() || aName.front() == '\\') return false;
  if ((aWindowsNames && aName.find(':') != std::string_view::npos) || aName.find('\0') != std::string_view::npos ||
      aName.find('/') != std::string_view::npos || aName.find("\\\\") != std::string_view::npos)
    return false;
  size_t Start = 0;
  for (;;) {
    size_t End = aName.find('\\', Start);
    std::string_view Part = aName.substr(Start, End == std::string_view::npos ? std::string_view::npos : End - Start);
    if (IsFolderReference(Part, aWindowsNames)) return false;
    if (End == std::string_view::npos) return true;
    Start = End + 1;
  }
}

// The folder part of an output path: up to its last backslash, or on
// Windows also its last colon (a drive).
std::string OutputFolderOf(const std::string &aPath) {
  if (SystemNamesAreWindows()) return ExtractFilePath(aPath);
  const size_t Sep = aPath.rfind('\\');
  return Sep == std::string::npos ? std::string() : aPath.substr(0, Sep + 1);
}

} // namespace

std::optional<std::string> MakeStoredOutputName(std::string_view aStoredName, bool aIsDirectory, bool aRestorePath) {
  // On Windows a colon names a drive or a data stream, and a name of only
  // dots and blanks is "." or ".."; elsewhere both are ordinary names.
  const bool WindowsNames = SystemNamesAreWindows();
  std::string Name(aStoredName);
  SlashesToBackslashes(Name);
  if (aIsDirectory && !Name.empty() && Name.back() == '\\') Name.pop_back();
  if (!aRestorePath) {
    const size_t Sep = WindowsNames ? std::string::npos : Name.rfind('\\');
    Name = WindowsNames ? ExtractFileName(Name) : Name.substr(Sep == std::string::npos ? 0 : Sep + 1);
  }

  if (Name.find('\0') != std::string::npos) return std::nullopt;
  if (Name.find("\\\\") != std::string::npos) return std::nullopt;            // network path
  if (WindowsNames && Name.find(':') != std::string::npos) return std::nullopt; // drive or stream
  if (!Name.empty() && Name.front() == '\\') return std::nullopt;                // rooted
  // "." parts are dropped; a part that names a parent skips the item.
  std::string Out;
  size_t Start = 0;
  for (;;) {
    const size_t End = Name.find('\\', Start);
    std::string_view Part(Name.data() + Start, (End == std::string::npos ? Name.size() : End) - Start);
    if (Part != ".") {
      if (IsFolderReference(Part, WindowsNames)) return std::nullopt;
      if (Part.empty()) {
        Out += '\\'; // only the last part can be empty: a trailing separator
      } else {
        if (!Out.empty()) Out += '\\';
        Out.append(Part);
      }
    }
    if (End == std::string::npos) break;
    Start = End + 1;
  }
  if (Out.empty() || Out.front() == '\\') return std::nullopt;
  // A directory's name may still end in one backslash (it was stored with
  // two); the rest are ordinary names.
  OVK_ASSERT(IsContainedRelativePath(Out.back() == '\\' ? std::string_view(Out).substr(0, Out.size() - 1)
                                                         : std::string_view(Out),
                                     WindowsNames),
             "MakeStoredOutputName: the output name leaves the base folder");
  return Out;
}

const char *LogActionWord(TAbProcessType aProcessType) {
  switch (aProcessType) {
  case ptAdd: return " added ";
  case ptDelete: return " deleted ";
  case ptExtract: return " extracted ";
  case ptFreshen: return " freshened ";
  case ptMove: return " moved ";
  case ptReplace: return " replaced ";
  case ptFoundUnhandled: return "Unhandled Entity";
  }
  return "";
}

// ---- construction ----

namespace {

// The folder of the running program's own file (system form, no trailing
// backslash), or "" when it cannot be found.
std::string ProgramFolder() {
  const std::string Exe = GetExecutableFileName();
  const size_t Sep = Exe.find_last_of('\\');
  if (Sep == std::string::npos) return {};
  // A drive root keeps its backslash ("C:\").
  std::string Folder = Exe.substr(0, Sep > 0 && Exe[Sep - 1] == ':' ? Sep + 1 : Sep);
  if (Folder.empty()) Folder = "\\"; // a program in the root of a POSIX file system
  return DirectoryExists(Folder) ? Folder : std::string();
}

} // namespace

TAbArchive::TAbArchive(const std::string &FileName, uint16_t Mode) {
  FOwnedStream = std::make_unique<TFileStream>(FileName, Mode);
  FStream = FOwnedStream.get();
  FArchiveName = FileName;
  InitArchive();
  FMode = Mode;
}

TAbArchive::TAbArchive(TStream &aStream, const std::string &aArchiveName) : FStream(&aStream) {
  FArchiveName = aArchiveName;
  InitArchive();
}

void TAbArchive::InitArchive() {
  FIsDirty = false;
  FAutoSave = false;
  FItemList = std::make_unique<TAbArchiveList>(true);
  FStoreOptions = {};
  FExtractOptions = {};
  FStatus = asIdle;
  FOnProgress = [this](uint8_t Progress, bool &Abort) { ReportProgress(Progress, Abort); };
  SetBaseDirectory(ProgramFolder());
}

TAbArchive::~TAbArchive() {
  // The list (and its items) first, then the stream, then the log.
  FItemList.reset();
  FOwnedStream.reset();
  FLogStream.reset();
}

void TAbArchive::ReplaceStream(std::unique_ptr<TStream> aStream) {
  FOwnedStream = std::move(aStream);
  FStream = FOwnedStream.get();
}

std::unique_ptr<TStream> TAbArchive::DetachStream() {
  FStream = nullptr;
  return std::move(FOwnedStream);
}

TStream &TAbArchive::Stream() {
  OVK_ASSERT(FStream != nullptr, "TAbArchive: no archive stream");
  return *FStream;
}

// ---- state ----

void TAbArchive::Load() {
  try {
    ReadArchive();
    FStatus = asIdle;
  } catch (...) {
    NotifyLoaded();
    throw;
  }
  NotifyLoaded();
}

void TAbArchive::Save() {
  if (FStatus == asInvalid) return;
  if (!FIsDirty && Count() > 0) return;
  bool Confirm = true;
  AskSave(Confirm);
  if (!Confirm) return;
  WriteArchive();
  FIsDirty = false;
  NotifySaved();
}

void TAbArchive::SetBaseDirectory(const std::string &Value) {
  std::string Dir = Value;
  if (Dir.size() > 1 && Dir.back() == '\\' && Dir[Dir.size() - 2] != ':') Dir.pop_back();
  if (!Dir.empty() && !DirectoryExists(Dir)) throw EAbNoSuchDirectory();
  FBaseDirectory = std::move(Dir);
}

int TAbArchive::Count() const { return FItemList ? FItemList->Count() : 0; }

int64_t TAbArchive::SpanningThreshold() const { return FSpanningThreshold; }

void TAbArchive::SetSpanningThreshold(int64_t Value) { FSpanningThreshold = Value; }

bool TAbArchive::SupportsEmptyFolders() const { return false; }

void TAbArchive::EnsureValid() const {
  if (FStatus == asInvalid) throw EAbNoArchive();
}

void TAbArchive::SavePendingChanges(TAbArchiveItem &Item) {
  if (Item.Action() != aaNone) Save();
}

// ---- items ----

int TAbArchive::FindFile(const std::string &aFileName) const { return FItemList->Find(aFileName); }

int TAbArchive::FindItem(const TAbArchiveItem &aItem) const { return FindFile(aItem.FileName()); }

TAbArchiveItem *TAbArchive::Items(int Index) const { return FItemList->Items(Index); }

void TAbArchive::TagItems(const std::string &FileMask) {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->MatchesStoredNameEx(FileMask)) Items(i)->SetTagged(true);
}

void TAbArchive::UnTagItems(const std::string &FileMask) {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->MatchesStoredNameEx(FileMask)) Items(i)->SetTagged(false);
}

void TAbArchive::ClearTags() {
  for (int i = 0; i < Count(); ++i) Items(i)->SetTagged(false);
}

// ---- extraction ----

void TAbArchive::ExtractFiles(const std::string &FileMask) { ExtractFilesEx(FileMask, std::string()); }

void TAbArchive::ExtractFilesEx(const std::string &FileMask, const std::string &ExclusionMask) {
  ExtractSelected(
      [&](TAbArchiveItem &Item) {
        return Item.MatchesStoredNameEx(FileMask) && !Item.MatchesStoredNameEx(ExclusionMask);
      },
      true);
}

void TAbArchive::ExtractTaggedItems() {
  ExtractSelected([](TAbArchiveItem &Item) { return Item.Tagged(); }, false);
}

void TAbArchive::ExtractSelected(const TItemFilter &aSelected, bool aSkipDirectoriesWithoutCreateDirs) {
  EnsureValid();
  const std::unique_ptr<TItemMaker> Maker = OnDemandItems();
  const int64_t N = Maker ? static_cast<int64_t>(Maker->Count()) : Count();
  if (N == 0) return; // not even a progress event
  // Folders walked in this run are not walked again; nothing of them is
  // kept for a later run, which may find the tree changed.
  struct TRunGuard {
    TAbArchive &A;
    explicit TRunGuard(TAbArchive &aA) : A(aA) {
      A.FOutputFolders.Clear();
      A.FInExtractRun = true;
    }
    ~TRunGuard() {
      A.FInExtractRun = false;
      A.FOutputFolders.Clear();
      if (A.FMadeItem) A.FCurrentItem = nullptr;
      A.FMadeItem = nullptr;
    }
  } Guard(*this);
  // The made item lives until the next one is made (or the run ends), so
  // that the run's last progress event still finds it.
  std::unique_ptr<TAbArchiveItem> Made;
  if (Maker) FMadeItem = &Made;
  for (int64_t i = 0; i < N; ++i) {
    if (Maker) {
      FCurrentItem = nullptr; // the one before goes now (unless taken)
      Made = Maker->Make(static_cast<size_t>(i));
    }
    TAbArchiveItem &Item = Maker ? *Made : *Items(static_cast<int>(i));
    if (aSelected(Item)) {
      // Without eoCreateDirs the mask loop passes directory entries over.
      if (!aSkipDirectoriesWithoutCreateDirs || FExtractOptions.Contains(eoCreateDirs) || !Item.IsDirectory())
        ExtractItem(Item, std::string());
    }
    bool Abort = false;
    NotifyArchiveProgress(PercentOf(i + 1, N), Abort);
    if (Abort) throw EAbUserAbort();
  }
  bool Abort = false;
  NotifyArchiveProgress(100, Abort); // the answer is not consulted
}

std::unique_ptr<TAbArchiveItem> TAbArchive::TakeItem(const TAbArchiveItem *aItem) {
  if (!FMadeItem || !*FMadeItem || FMadeItem->get() != aItem) return nullptr;
  return std::move(*FMadeItem);
}

void TAbArchive::ReportItemFailure(TAbArchiveItem *Item, TAbProcessType ProcessType, const std::exception &E) {
  TAbErrorClass ErrorClass = ecOther;
  int32_t ErrorCode = 0;
  ClassifyException(E, ErrorClass, ErrorCode);
  NotifyItemFailure(Item, ProcessType, ErrorClass, ErrorCode);
}

void TAbArchive::ExtractAt(int Index, const std::string &NewName) {
  EnsureValid();
  ExtractItem(*Items(Index), NewName);
}

void TAbArchive::ExtractItem(TAbArchiveItem &Item, const std::string &NewName) {
  EnsureValid(); // (a user abort of the item before made the archive invalid)
  SavePendingChanges(Item);
  bool Confirm = true;
  AskProcessItem(&Item, ptExtract, Confirm); // writes the log line when confirmed
  if (!Confirm) return;
  FCurrentItem = &Item;
  // A failure while the output path is made (a folder that cannot be made,
  // a link or a file in the way, a name too long) is this item's, like one
  // while it is written: the run goes on with the next.
  try {
    std::string UseName;
    if (!ResolveOutputPath(Item, NewName, UseName)) return;
    // (A folder item's routine makes its folder through the run's
    // folders, where later items find it.)
    ExtractItemToFile(Item, UseName);
  } catch (const EAbNoSuchDirectory &) {
    throw; // without eoCreateDirs a missing folder ends the run
  } catch (const std::exception &E) {
    // (Whoever took the item keeps it: it is still there.)
    ReportItemFailure(&Item, ptExtract, E);
  }
}

void TAbArchive::Extract(TAbArchiveItem &aItem, const std::string &NewName) {
  EnsureValid();
  int Index = FindItem(aItem);
  if (Index == -1) return;
  ExtractAt(Index, NewName);
}

void TAbArchive::ExtractToStream(const std::string &aFileName, TStream &aStream) {
  EnsureValid();
  int Index = FindFile(aFileName);
  if (Index == -1) return;
  ExtractToStreamAt(Index, aStream);
}

void TAbArchive::ExtractToStreamAt(int Index, TStream &aStream) {
  EnsureValid();
  TAbArchiveItem &Item = *Items(Index);
  SavePendingChanges(Item);
  bool Confirm = true;
  AskProcessItem(&Item, ptExtract, Confirm);
  if (!Confirm) return;
  FCurrentItem = &Item;
  try {
    ExtractItemToStream(Index, aStream);
  } catch (const std::exception &E) {
    ReportItemFailure(&Item, ptExtract, E);
  }
}

void TAbArchive::TestTaggedItems() {
  EnsureValid();
  if (Count() == 0) return;
  const int N = Count();
  for (int i = 0; i < N; ++i) {
    TAbArchiveItem &Item = *Items(i);
    if (Item.Tagged()) {
      FCurrentItem = &Item;
      TestItem(i); // no failure conversion: the first failure ends the run
    }
    bool Abort = false;
    NotifyArchiveProgress(PercentOf(i + 1, Count()), Abort);
    if (Abort) throw EAbUserAbort();
  }
  bool Abort = false;
  NotifyArchiveProgress(100, Abort);
}

void TAbArchive::TestAt(int Index) {
  EnsureValid();
  TAbArchiveItem &Item = *Items(Index);
  FCurrentItem = &Item;
  TestItem(Index);
}

bool TAbArchive::ResolveOutputPath(TAbArchiveItem &Item, const std::string &NewName, std::string &UseName) {
  const bool IsDirectory = Item.IsDirectory();
  // 1. Directory entries only make folders with both options.
  if (IsDirectory && !(FExtractOptions.Contains(eoCreateDirs) && FExtractOptions.Contains(eoRestorePath)))
    return false;

  // 2. The caller's name as given, or the stored name kept inside the base
  // folder.
  if (!NewName.empty()) {
    UseName = NewName;
  } else {
    std::optional<std::string> Stored =
        MakeStoredOutputName(Item.FileName(), IsDirectory, FExtractOptions.Contains(eoRestorePath));
    if (!Stored) return false;
    UseName = std::move(*Stored);
  }

  // 3. Under the base folder (an empty base: the current folder). A name the
  // caller gave that is already rooted (a POSIX absolute path in the system's
  // form starts with a backslash) stays as it is; a stored name never is.
  const bool Rooted = !UseName.empty() && UseName.front() == '\\';
  if (NewName.empty() || (ClassifyPath(UseName) != pkAbsolute && !Rooted))
    UseName = WithTrailingBackslash(FBaseDirectory) + UseName;

  // 4. The folder that will hold the output (a directory item's parent),
  // made or checked below the base folder without going through a link.
  std::string Folder = OutputFolderOf(UseName);
  if (!Folder.empty() && Folder.back() == '\\') Folder.pop_back();
  if (!Folder.empty() && !(FInExtractRun && FOutputFolders.Holds(Folder))) {
    if (!FExtractOptions.Contains(eoCreateDirs) && !DirectoryExists(Folder)) throw EAbNoSuchDirectory();
    // Folders walked in this run stay open without a link on the way: the
    // walk goes on from the nearest of them.
    ForceOutputFolder(FBaseDirectory, Folder, FInExtractRun ? &FOutputFolders : nullptr);
  }

  // 5. Ask before replacing a file (or whatever else is there that is not a
  // folder: a link is replaced, never followed); the handler may also
  // rename the target. Looked at in its folder as walked; not looked at
  // when the owner replaces everything.
  if (!IsDirectory && FLooksBeforeReplacing &&
      (FInExtractRun ? FOutputFolders.NonFolderAt(UseName)
                     : PathExists(UseName) && (!DirectoryExists(UseName) || IsSymbolicLink(UseName)))) {
    bool Confirm = true;
    AskOverwrite(UseName, Confirm);
    return Confirm;
  }
  return true;
}

// ---- events through virtual operations ----

void TAbArchive::NotifyItemFailure(TAbArchiveItem *Item, TAbProcessType ProcessType, TAbErrorClass ErrorClass,
                                   int32_t ErrorCode) {
  if (FOnProcessItemFailure) FOnProcessItemFailure(*this, Item, ProcessType, ErrorClass, ErrorCode);
}

void TAbArchive::NotifySaveProgress(uint8_t Progress, bool &Abort) {
  Abort = false;
  if (FOnArchiveSaveProgress) FOnArchiveSaveProgress(*this, Progress, Abort);
}

void TAbArchive::NotifyArchiveProgress(uint8_t Progress, bool &Abort) {
  Abort = false;
  if (FOnArchiveProgress) FOnArchiveProgress(*this, Progress, Abort);
}

void TAbArchive::NotifyItemProgress(TAbArchiveItem *Item, uint8_t Progress, bool &Abort) {
  Abort = false;
  if (FOnArchiveItemProgress) FOnArchiveItemProgress(*this, Item, Progress, Abort);
}

void TAbArchive::AskOverwrite(std::string &Name, bool &Confirm) {
  Confirm = true;
  if (FOnConfirmOverwrite) FOnConfirmOverwrite(Name, Confirm);
}

void TAbArchive::AskProcessItem(TAbArchiveItem *Item, TAbProcessType ProcessType, bool &Confirm) {
  Confirm = true;
  if (FOnConfirmProcessItem) FOnConfirmProcessItem(*this, Item, ProcessType, Confirm);
  if (Confirm && FLogging && Item) WriteLogLine(Item->FileName(), ProcessType);
}

void TAbArchive::AskSave(bool &Confirm) {
  Confirm = true;
  if (FOnConfirmSave) FOnConfirmSave(*this, Confirm);
}

void TAbArchive::NotifyLoaded() {
  if (FOnLoad) FOnLoad(*this);
}

void TAbArchive::ReportProgress(uint8_t Progress, bool &Abort) {
  Abort = false;
  NotifyItemProgress(FCurrentItem, Progress, Abort);
}

void TAbArchive::NotifySaved() {
  if (FOnSave) FOnSave(*this);
}

void TAbArchive::DoDeflateProgress(int aPercentDone) {
  bool Abort = false;
  ReportProgress(static_cast<uint8_t>(aPercentDone), Abort);
  if (Abort) throw EAbAbortProgress();
}

void TAbArchive::DoInflateProgress(int aPercentDone) {
  bool Abort = false;
  ReportProgress(static_cast<uint8_t>(aPercentDone), Abort);
  if (Abort) throw EAbAbortProgress();
}

void TAbArchive::DoSpanningMediaRequest(TObject &, int32_t, std::string &, bool &) {
  throw EAbSpanningNotSupported();
}

// ---- logging ----

void TAbArchive::CloseLog() { FLogStream.reset(); }

void TAbArchive::SetLogging(bool Value) {
  CloseLog();
  FLogging = Value;
  if (!FLogging || FLogFile.empty()) return;
  try {
    FLogStream = std::make_unique<TFileStream>(FLogFile, fmCreate);
    WriteLogLine(FArchiveName, " logging ");
  } catch (const std::exception &) {
    FLogStream.reset();
    throw EAbException(AbLogCreateErrorS);
  }
}

void TAbArchive::WriteLogLine(const std::string &aText, TAbProcessType aProcessType) {
  WriteLogLine(aText, LogActionWord(aProcessType));
}

void TAbArchive::WriteLogLine(const std::string &aText, const char *aWord) {
  if (!FLogStream) return;
  // The local date, then the time unless it is exactly midnight.
  std::time_t Now = std::time(nullptr);
  std::tm Local{};
  if (std::tm *T = std::localtime(&Now)) Local = *T;
  char Stamp[32];
  const bool Midnight = Local.tm_hour == 0 && Local.tm_min == 0 && Local.tm_sec == 0;
  std::strftime(Stamp, sizeof Stamp, Midnight ? "%Y-%m-%d" : "%Y-%m-%d %H:%M:%S", &Local);

  std::u16string Line = Utf8ToUtf16(aText + aWord + Stamp + "\r\n");
  std::string Bytes;
  Bytes.reserve(Line.size() * 2);
  for (char16_t Unit : Line) {
    Bytes += static_cast<char>(Unit & 0xFF);
    Bytes += static_cast<char>(Unit >> 8);
  }
  FLogStream->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

// ---- modification ----

bool TAbArchive::MarkItem(TAbArchiveItem &aItem, TAbProcessType aProcessType, TAbArchiveAction aAction) {
  bool Confirm = true;
  AskProcessItem(&aItem, aProcessType, Confirm);
  if (!Confirm) return false;
  aItem.SetAction(aAction);
  FIsDirty = true;
  if (FAutoSave) Save();
  return true;
}

void TAbArchive::Add(std::unique_ptr<TAbArchiveItem> aItem) {
  EnsureValid();
  OVK_ASSERT(aItem != nullptr, "TAbArchive.Add: no item");
  if (FItemList->IsActiveDupe(aItem->FileName())) {
    if (FStoreOptions.Contains(soFreshen)) Freshen(*aItem);
    else if (FStoreOptions.Contains(soReplace)) Replace(*aItem);
    else NotifyItemFailure(aItem.get(), ptAdd, ecMorvane, AbDuplicateName);
    return; // the new item is freed
  }
  bool Confirm = true;
  AskProcessItem(aItem.get(), ptAdd, Confirm);
  if (!Confirm) return;
  aItem->SetAction(aaAdd);
  FItemList->Add(std::move(aItem));
  FIsDirty = true;
  if (FAutoSave) Save();
}

void TAbArchive::AddFiles(const std::string &FileMask, uint32_t SearchAttr) {
  AddFilesEx(FileMask, std::string(), SearchAttr);
}

void TAbArchive::AddFilesEx(const std::string &FileMask, const std::string &ExclusionMask, uint32_t SearchAttr) {
  EnsureValid();
  std::string Mask = FileMask;
  SlashesToBackslashes(Mask);
  if (ClassifyPath(Mask) != pkAbsolute && !(Mask.size() > 0 && Mask.front() == '\\'))
    Mask = WithTrailingBackslash(FBaseDirectory) + Mask;
  std::vector<std::string> Found;
  AbFindFiles(Mask, FStoreOptions.Contains(soRecurse), Found);
  const std::string Self = ExpandFileName(FArchiveName);
  for (const std::string &Name : Found) {
    const bool IsFolder = !Name.empty() && Name.back() == '\\';
    if (IsFolder && !(SupportsEmptyFolders() && (SearchAttr & faDirectory))) continue;
    if (!IsFolder && ExpandFileName(Name) == Self) continue; // never the archive itself
    if (!ExclusionMask.empty()) {
      std::string Excl = ExclusionMask;
      SlashesToBackslashes(Excl);
      if (FileNameFitsMask(IsFolder ? Name.substr(0, Name.size() - 1) : Name, Excl)) continue;
    }
    Add(CreateItem(Name));
  }
}

void TAbArchive::AddFromStream(const std::string &NewName, TStream &aStream) {
  EnsureValid();
  std::unique_ptr<TAbArchiveItem> Item = CreateItem(NewName);
  if (FItemList->IsActiveDupe(Item->FileName())) {
    NotifyItemFailure(Item.get(), ptAdd, ecMorvane, AbDuplicateName);
    return;
  }
  bool Confirm = true;
  AskProcessItem(Item.get(), ptAdd, Confirm);
  if (!Confirm) return;
  Item->SetAction(aaStreamAdd);
  FItemList->Add(std::move(Item));
  FIsDirty = true;
  FInStream = &aStream;
  try {
    Save();
  } catch (...) {
    FInStream = nullptr;
    throw;
  }
  FInStream = nullptr;
}

void TAbArchive::Delete(TAbArchiveItem &aItem) {
  EnsureValid();
  int Index = FindItem(aItem);
  if (Index != -1) DeleteAt(Index);
}

void TAbArchive::DeleteAt(int Index) {
  EnsureValid();
  MarkItem(*Items(Index), ptDelete, aaDelete);
}

void TAbArchive::DeleteFiles(const std::string &FileMask) { DeleteFilesEx(FileMask, std::string()); }

void TAbArchive::DeleteFilesEx(const std::string &FileMask, const std::string &ExclusionMask) {
  EnsureValid();
  for (int i = Count() - 1; i >= 0; --i) {
    TAbArchiveItem &Item = *Items(i);
    if (Item.MatchesStoredNameEx(FileMask) && !Item.MatchesStoredNameEx(ExclusionMask)) DeleteAt(i);
  }
}

void TAbArchive::DeleteTaggedItems() {
  EnsureValid();
  for (int i = Count() - 1; i >= 0; --i)
    if (Items(i)->Tagged()) DeleteAt(i);
}

void TAbArchive::Freshen(TAbArchiveItem &aItem) {
  EnsureValid();
  int Index = FindItem(aItem);
  if (Index == -1) return;
  TAbArchiveItem &Item = *Items(Index);
  // The disk file the item came from (a relative name lies under the base).
  std::string DiskName = aItem.DiskFileName().empty() ? Item.DiskFileName() : aItem.DiskFileName();
  if (ClassifyPath(DiskName) != pkAbsolute && !(DiskName.size() > 0 && DiskName.front() == '\\'))
    DiskName = WithTrailingBackslash(FBaseDirectory) + DiskName;
  TAbFileInfo Info;
  if (!GetFileInfo(DiskName, Info)) return;
  const uint32_t DosDateTime = EncodeDosDateTime(Info.ModTime);
  const bool Differs = static_cast<uint16_t>(DosDateTime >> 16) != Item.LastModFileDate() ||
                       static_cast<uint16_t>(DosDateTime & 0xFFFF) != Item.LastModFileTime() ||
                       Info.Size != Item.UncompressedSize();
  if (Differs) MarkItem(Item, ptFreshen, aaFreshen);
}

void TAbArchive::FreshenFiles(const std::string &FileMask) { FreshenFilesEx(FileMask, std::string()); }

void TAbArchive::FreshenFilesEx(const std::string &FileMask, const std::string &ExclusionMask) {
  EnsureValid();
  for (int i = 0; i < Count(); ++i) {
    TAbArchiveItem &Item = *Items(i);
    if (Item.MatchesStoredNameEx(FileMask) && !Item.MatchesStoredNameEx(ExclusionMask)) Freshen(Item);
  }
}

void TAbArchive::FreshenTaggedItems() {
  EnsureValid();
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Tagged()) Freshen(*Items(i));
}

void TAbArchive::Move(TAbArchiveItem &aItem, const std::string &NewStoredPath) {
  EnsureValid();
  const std::string NewName = NormalizeStoredName(NewStoredPath);
  for (int i = 0; i < Count(); ++i) {
    TAbArchiveItem *Other = Items(i);
    if (Other != &aItem && Other->Action() != aaDelete && TAbArchiveList::SameName(Other->FileName(), NewName)) {
      NotifyItemFailure(&aItem, ptMove, ecMorvane, AbDuplicateName);
      return;
    }
  }
  bool Confirm = true;
  AskProcessItem(&aItem, ptMove, Confirm);
  if (!Confirm) return;
  aItem.SetAction(aaMove);
  const std::string OldName = aItem.FileName();
  aItem.SetFileName(NewName);
  FItemList->RehashItem(&aItem, OldName);
  FIsDirty = true;
  if (FAutoSave) Save();
}

void TAbArchive::Replace(TAbArchiveItem &aItem) {
  EnsureValid();
  int Index = FindItem(aItem);
  if (Index == -1) return;
  MarkItem(*Items(Index), ptReplace, aaReplace);
}

std::string TAbArchive::NormalizeStoredName(const std::string &Value) {
  std::string Name = Value;
  SlashesToBackslashes(Name);
  if (FDOSMode) {
    // Short (8.3) names exist only on Windows volumes; elsewhere a path is its
    // own short form.
    if (ClassifyPath(Name) != pkAbsolute && !(Name.size() > 0 && Name.front() == '\\'))
      Name = WithTrailingBackslash(FBaseDirectory) + Name;
  }
  if (FStoreOptions.Contains(soStripDrive)) Name = AbRemoveDrive(Name);
  if (!Name.empty() && Name.front() == '\\') Name.erase(0, 1);
  if (FStoreOptions.Contains(soStripPath)) Name = ExtractFileName(Name);
  if (FStoreOptions.Contains(soRemoveDots)) Name = AbStripDotDotPrefix(Name);
  return Name;
}

} // namespace ovk
