// One run of ovk-unzip over the engine (see unzip_command.h).
#include "cli/unzip_command.h"

#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "archive/type_detection.h"
#include "archive/unzipper.h"
#include "archive/utilities.h"
#include "archive/zip/bit_bucket_stream.h"
#include "archive/zip/zip_archive.h"
#include "cli/json_output.h"
#include "cli/listing.h"
#include "cli/output_streams.h"
#include "cli/run_result.h"
#include "cli/terminal.h"
#include "cli/text.h"
#include "platform/codepages.h"
#include "platform/files.h"

namespace ovk {

namespace {

volatile std::sig_atomic_t GStopRequested = 0;

const char *const ProgramName = "ovk-unzip";

// Code of a user interrupt, as unzip has it.
constexpr int ExitInterrupted = 80;

bool NativeIsDirectory(const std::string &aNative) {
  struct stat St;
  return ::stat(aNative.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool NativeExists(const std::string &aNative) {
  struct stat St;
  return ::stat(aNative.c_str(), &St) == 0;
}

std::string JoinMasks(const std::vector<std::string> &aMasks) {
  std::string R;
  for (const std::string &M : aMasks) {
    if (!R.empty()) R += ';';
    R += M;
  }
  return R;
}

const char *KindDescription(TAbArchiveType aType) {
  switch (aType) {
  case atTar: return "a tar archive";
  case atGzip:
  case atGzippedTar: return "a gzip file";
  case atBzip2:
  case atBzippedTar: return "a bzip2 file";
  case atCab: return "a cabinet file";
  default: return "not a ZIP archive";
  }
}

bool IsZipKind(TAbArchiveType aType) { return aType == atZip || aType == atSpannedZip || aType == atSelfExtZip; }

// Does the file hold an end-of-central-directory record? Tells a damaged
// ZIP archive (exit 2) from something that is not one (exit 9).
bool HasZipFooter(const std::string &aPath) {
  try {
    TFileStream S(aPath, fmOpenRead | fmShareDenyNone);
    return FindDirectoryFileFooter(S) >= 0;
  } catch (const std::exception &) {
    return false;
  }
}

// The longest link target made (a path the system can take).
constexpr int64_t MaxLinkTargetLength = 4095;

// Receives a link item's target, refusing more than it may hold.
class TLinkTargetStream : public TMemoryStream {
public:
  explicit TLinkTargetStream(int64_t aLimit) : FLimit(aLimit) {}
  int64_t Write(const void *Buffer, int64_t Count) override {
    if (Count > FLimit - Size()) throw EAbException("Link target longer than " + std::to_string(FLimit) + " bytes");
    return TMemoryStream::Write(Buffer, Count);
  }
  // Every byte goes through Write, where the limit is kept.
  uint8_t *WriteRoom(int64_t, int64_t &Room) override {
    Room = 0;
    return nullptr;
  }
  std::string Text() { return std::string(reinterpret_cast<const char *>(Memory()), static_cast<size_t>(Size())); }

private:
  int64_t FLimit;
};

// Why a link with this target, in the folder aFolder below the output
// folder, is not made: "" when its target is relative and, resolved by its
// text alone from that folder ("/" and "\\" both separate), never leaves the
// output folder.
std::string LinkTargetProblem(const std::string &aTarget, const std::optional<std::vector<std::string>> &aFolder) {
  if (!aFolder) return "its place is outside the output folder";
  if (aTarget.empty()) return "its target is empty";
  if (aTarget.find('\0') != std::string::npos) return "its target holds a NUL character";
  const std::string Shown = PrintableName(aTarget);
  if (aTarget.front() == '/' || aTarget.front() == '\\') return "its target " + Shown + " is absolute";
  size_t Depth = aFolder->size();
  for (size_t I = 0; I <= aTarget.size();) {
    size_t End = aTarget.find_first_of("/\\", I);
    if (End == std::string::npos) End = aTarget.size();
    const std::string_view Part(aTarget.data() + I, End - I);
    if (Part == "..") {
      if (Depth == 0) return "its target " + Shown + " leads outside the output folder";
      --Depth;
    } else if (!Part.empty() && Part != ".") {
      ++Depth;
    }
    I = End + 1;
  }
  return {};
}

class TUnzipRun {
public:
  TUnzipRun(const TUnzipOptions &aOptions, TUnzipConsole &aConsole)
      : O(aOptions), C(aConsole), FUnzipper(nullptr), FReplace(aOptions.Overwrite, aConsole.Terminal),
        FPasswords(aConsole.Terminal, aOptions.Archive) {
    // Only the JSON document lists every item.
    FResult.SetKeepOkItems(aOptions.Json);
  }

  int Run();

private:
  // ---- steps ----
  bool SetCharsets();
  bool Open();
  void ReportArchiveTrouble();
  void CheckLocalName(TAbArchiveItem *aItem);
  void WrapItemRoutines();
  void RememberError(const std::exception &E);
  void MakeLink(TObject &aSender, TAbZipItem &aItem, const std::string &aNewName,
                const TAbArchiveItemExtractToStreamEvent &aToStream);
  void ShowArchiveHeader();
  int List();
  int Extract();
  int TestOrPipe();
  int Finish(const char *aJsonMode);

  // ---- selection ----
  bool Selected(const TAbArchiveItem &aItem) const;
  void CheckMasks();
  void ReportUnnamedItems();

  // ---- item bookkeeping ----
  void BeginItem(TAbArchiveItem *aItem);
  void FinishPendingItem();
  void ReportOk(const std::string &aOutput);
  void ReportFailure(TFailureKind aKind, const std::string &aMessage, bool aFileKept);
  std::string ShownOutput(const std::string &aUseName) const;
  std::optional<std::vector<std::string>> LinkFolderBelow(const std::string &aNewName) const;
  std::string ItemName() const { return FItem ? FItem->FileName() : std::string(); }
  // The item's name for a message, control characters escaped; an item
  // without a name is said to be one.
  std::string ShownItemName() const {
    return ItemName().empty() ? std::string("(an item without a name)") : PrintableName(ItemName());
  }

  // ---- text ----
  void Line(std::ostream &aStream, const std::string &aText);
  void Complain(const std::string &aText) { Line(C.Err, std::string(ProgramName) + ": " + aText); }
  void Fatal(int aCode, const std::string &aText);

  const TUnzipOptions &O;
  TUnzipConsole &C;
  TAbUnZipper FUnzipper;
  TAbZipArchive *FZip = nullptr;
  TRunResult FResult;
  TReplaceAsker FReplace;
  TPasswordAsker FPasswords;
  std::string FBaseDir;   // absolute, engine form
  std::string FShownBase; // -d as typed, for messages
  bool FTextOut = true;   // item lines on standard output

  // The item in hand: set by the confirmation event, closed by the next one
  // or by the end of the loop.
  TAbArchiveItem *FItem = nullptr;
  bool FItemClosed = true;
  bool FItemReachedRoutine = false;
  bool FItemError = false;
  std::string FItemErrorText;
  TFailureKind FItemErrorKind = fkDamaged;
  std::string FItemOutput;
  bool FWritingFiles = false; // extraction to files (a CRC failure keeps the file)
  bool FMakingLink = false;   // the item in hand is a link being made (no file to keep)
  std::string FLinkTarget;    // its target, once made
};

// ---------------------------------------------------------------------------

void TUnzipRun::Line(std::ostream &aStream, const std::string &aText) {
  if (C.Progress) C.Progress->Clear();
  aStream << aText << '\n';
  if (&aStream == &C.Err) aStream.flush();
}

void TUnzipRun::Fatal(int aCode, const std::string &aText) {
  FResult.SetFatal(aCode, aText);
  Complain(aText);
}

bool TUnzipRun::SetCharsets() {
  TCodePages Pages = GetCodePages();
  auto Pick = [this](const std::optional<std::string> &aName, uint32_t &aPage) {
    if (!aName) return true;
    const auto Page = CodePageFromName(*aName);
    if (!Page || !IsCodePageSupported(*Page)) {
      Fatal(uxUsage, "unknown character set " + *aName);
      return false;
    }
    aPage = *Page;
    return true;
  };
  if (!Pick(O.OemCharset, Pages.Oem) || !Pick(O.AnsiCharset, Pages.Ansi)) return false;
  SetCodePages(Pages);
  return true;
}

bool TUnzipRun::Open() {
  std::string Native = O.Archive;
  // unzip's habit: "ovk-unzip data" finds data.zip.
  if (!NativeExists(Native) && NativeExists(Native + ".zip")) Native += ".zip";
  if (NativeIsDirectory(Native)) {
    Fatal(uxNotFound, "cannot open " + Native + ": it is a folder, not an archive");
    return false;
  }
  const std::string Path = NativeToPath(Native);

  FUnzipper.SetExtractOptions(O.JunkPaths ? TAbExtractOptions{eoCreateDirs}
                                          : TAbExtractOptions{eoCreateDirs, eoRestorePath});
  if (O.Password) FUnzipper.SetPassword(TAbRawString(*O.Password));

  // ---- events ----
  FUnzipper.SetOnConfirmProcessItem([this](TObject &, TAbArchiveItem *Item, TAbProcessType, bool &Confirm) {
    BeginItem(Item);
    Confirm = true;
  });
  FUnzipper.SetOnConfirmOverwrite([this](std::string &Name, bool &Confirm) {
    if (C.Progress) C.Progress->Clear(); // a question starts on a clean line
    std::string NewNative;
    switch (FReplace.Decide(PrintableName(ShownOutput(Name)), NewNative)) {
    case rdReplace:
      if (!NewNative.empty()) Name = ExpandFileName(NativeToPath(NewNative));
      Confirm = true;
      break;
    case rdKeep:
      Confirm = false;
      FResult.AddSkipped(ItemName(), ShownOutput(Name), "exists; not replaced", false);
      FItemClosed = true;
      break;
    case rdKeepNoAnswer:
      Confirm = false;
      FResult.AddSkipped(ItemName(), ShownOutput(Name), "exists; not replaced (no terminal to ask: use -o or -n)",
                         true);
      Complain(PrintableName(ShownOutput(Name)) + ": exists; not replaced (no terminal to ask: use -o or -n)");
      FItemClosed = true;
      break;
    }
  });
  FUnzipper.SetOnNeedPassword([this](TObject &, TAbRawString &NewPassword) {
    if (C.Progress) C.Progress->Clear();
    FPasswords.Ask(FItem, PrintableName(ItemName()), NewPassword.Bytes());
  });
  FUnzipper.SetOnProcessItemFailure(
      [this](TObject &, TAbArchiveItem *Item, TAbProcessType, TAbErrorClass ErrorClass, int32_t ErrorCode) {
        if (Item && Item != FItem) BeginItem(Item);
        // A failure while the item's output path was made (a folder that
        // cannot be made, a link or a file in the way) raises outside the
        // item routines: the engine reports it from its handler, so the
        // exception being handled is that failure.
        if (!FItemError) {
          if (const std::exception_ptr Current = std::current_exception()) {
            try {
              std::rethrow_exception(Current);
            } catch (const std::exception &E) {
              RememberError(E);
            } catch (...) {
            }
          }
        }
        if (FItemError) {
          // A time that is no date fails the item after its file was
          // written and closed: the file stays.
          ReportFailure(FItemErrorKind, FItemErrorText, FWritingFiles && FItemErrorKind == fkBadTime);
        } else {
          // Reported without an exception: the CRC check, which then lets
          // the routine finish, so an extracted file stays.
          std::string Text = AbStrRes(ErrorCode);
          if (Text.empty()) Text = "error " + std::to_string(ErrorCode);
          ReportFailure(ClassifyItemFailure(ErrorClass, ErrorCode), Text,
                        FWritingFiles && !FMakingLink && ErrorCode == AbZipBadCRC);
        }
      });
  FUnzipper.SetOnArchiveItemProgress([this](TObject &, TAbArchiveItem *, uint8_t Progress, bool &Abort) {
    if (C.Progress) C.Progress->SetItemPercent(Progress);
    if (GStopRequested) Abort = true;
  });
  FUnzipper.SetOnArchiveProgress([this](TObject &, uint8_t Progress, bool &Abort) {
    if (C.Progress) C.Progress->SetArchivePercent(Progress);
    if (GStopRequested) Abort = true;
  });
  // Disks of a spanned set and parts of a split one.
  FUnzipper.SetOnRequestLastDisk([this](TObject &, bool &Abort) {
    if (C.Progress) C.Progress->Clear();
    Abort = !AskForDiskOnTerminal(C.Terminal, "Insert the last disk of the spanned disk set");
  });
  FUnzipper.SetOnRequestNthDisk([this](TObject &, uint8_t DiskNumber, bool &Abort) {
    if (C.Progress) C.Progress->Clear();
    Abort = !AskForDiskOnTerminal(C.Terminal,
                                  "Insert disk number " + std::to_string(DiskNumber) + " of the spanned disk set");
  });
  FUnzipper.SetOnRequestImage([this](TObject &, int32_t, std::string &ImageName, bool &Abort) {
    if (FileExists(ImageName)) return;
    if (C.Progress) C.Progress->Clear();
    if (const auto Typed = AskForPartOnTerminal(C.Terminal, DisplayPath(ImageName))) {
      ImageName = ExpandFileName(NativeToPath(*Typed));
    } else if (C.Terminal && C.Terminal->CanAsk()) {
      Abort = true; // the user chose to stop
    }
    // Without a terminal the name stays: opening it fails with the
    // platform's message, which names the missing part.
  });

  try {
    FUnzipper.SetFileName(Path);
  } catch (const EAbFileNotFound &) {
    Fatal(uxNotFound, "cannot find or open " + Native);
    return false;
  } catch (const EAbBadStream &) {
    Fatal(uxNotFound, Native + " is empty, not a ZIP archive");
    return false;
  } catch (const EAbUnhandledType &) {
    TAbArchiveType Kind = atUnknown;
    try {
      Kind = DetectArchiveType(Path);
    } catch (const std::exception &) {
    }
    Fatal(uxNotFound, Native + " is " + (Kind == atCab ? "a cabinet file, not a ZIP archive" : "not a ZIP archive"));
    return false;
  } catch (const EFOpenError &E) {
    Fatal(uxNotFound, "cannot find or open " + Native + ": " + E.what());
    return false;
  } catch (const EAbUserAbort &) {
    if (GStopRequested) Fatal(ExitInterrupted, "interrupted");
    else Fatal(uxWarning, Native + ": stopped: no disk given");
    return false;
  } catch (const EAbZipOverlap &E) {
    Fatal(uxRefused, Native + ": refused: " + E.what());
    return false;
  } catch (const EAbZipInvalid &E) {
    if (HasZipFooter(Path)) Fatal(uxDamaged, Native + ": damaged archive: " + E.what());
    else Fatal(uxNotFound, Native + " is not a ZIP archive (no end-of-central-directory record)");
    return false;
  } catch (const std::exception &E) {
    Fatal(uxDamaged, Native + ": damaged archive: " + E.what());
    return false;
  }
  if (!IsZipKind(FUnzipper.ArchiveType())) {
    Fatal(uxNotFound, Native + " is " + KindDescription(FUnzipper.ArchiveType()) + ", not a ZIP archive");
    return false;
  }
  FZip = dynamic_cast<TAbZipArchive *>(FUnzipper.ZipArchive());
  if (!FZip) {
    Fatal(uxNotFound, Native + " is not a ZIP archive");
    return false;
  }
  WrapItemRoutines();
  return true;
}

// What loading recovered from, said once before any item: data in front of
// the archive that its offsets do not count, and entries the end record
// claims that the directory does not hold.
void TUnzipRun::ReportArchiveTrouble() {
  if (const int64_t Extra = FZip->ExtraBytes(); Extra > 0) {
    const std::string Text = std::to_string(Extra) + " extra bytes at beginning or within zipfile";
    FResult.AddWarning(uxWarning, Text);
    if (O.Quiet < 2) Complain("warning: " + O.Archive + ": " + Text + " (attempting to process anyway)");
  }
  if (const uint64_t Missing = FZip->MissingEntries(); Missing > 0) {
    const uint64_t Claimed = Missing + static_cast<uint64_t>(FZip->Count());
    const std::string Text = "the directory holds " + std::to_string(FZip->Count()) + " of the " +
                             std::to_string(Claimed) + " entries the end record claims; " +
                             std::to_string(Missing) + " missing";
    FResult.AddWarning(uxBadArchive, Text);
    Complain("error: " + O.Archive + ": " + Text);
  }
}

// After an item's routine: a local header that names the item otherwise
// than the directory (whose name was used) is said, as unzip does.
void TUnzipRun::CheckLocalName(TAbArchiveItem *aItem) {
  const auto *Zip = dynamic_cast<const TAbZipItem *>(aItem);
  if (!Zip || !Zip->LocalFileName()) return;
  const std::string Local = DecodeZipComment(Zip->LocalFileName()->View(), Zip->IsUTF8());
  const std::string Text = PrintableName(Zip->FileName()) + ": warning: its local header names it " +
                           PrintableName(Local) + "; the directory's name is used";
  FResult.AddWarning(uxWarning, Text);
  if (O.Quiet < 2) Complain(Text);
}

void TUnzipRun::RememberError(const std::exception &E) {
  FItemError = true;
  FItemErrorText = E.what();
  FItemErrorKind = ClassifyItemFailure(E);
}

// Keeps the text of what the installed item routines raise (the failure
// event that follows carries only class and code), and notes which items
// reached a routine at all. On a system with symbolic links, a link item
// becomes a link here (see MakeLink) instead of the engine's plain file.
void TUnzipRun::WrapItemRoutines() {
  TAbArchiveItemExtractEvent ToFile = FZip->ExtractHelper();
  TAbArchiveItemExtractToStreamEvent ToStream = FZip->ExtractToStreamHelper();
  FZip->SetExtractHelper(
      [this, ToFile, ToStream](TObject &Sender, TAbArchiveItem *Item, const std::string &NewName) {
        FItemReachedRoutine = true;
        FItemOutput = NewName;
        auto *Zip = dynamic_cast<TAbZipItem *>(Item);
        try {
          if (Zip && Zip->IsUnixSymbolicLink() && SymbolicLinksSupported() && ToStream) {
            MakeLink(Sender, *Zip, NewName, ToStream);
          } else {
            if (!ToFile) throw EAbZipNoExtraction();
            ToFile(Sender, Item, NewName);
          }
        } catch (const std::exception &E) {
          RememberError(E);
          throw;
        }
        CheckLocalName(Item);
        if (!FItemClosed) ReportOk(NewName);
      });
  FZip->SetExtractToStreamHelper([this, ToStream](TObject &Sender, TAbArchiveItem *Item, TStream &Out) {
    FItemReachedRoutine = true;
    try {
      if (!ToStream) throw EAbZipNoExtraction();
      ToStream(Sender, Item, Out);
    } catch (const std::exception &E) {
      RememberError(E);
      throw;
    }
    CheckLocalName(Item);
  });
  TAbArchiveItemTestEvent Test = FZip->TestHelper();
  FZip->SetTestHelper([this, Test](TObject &Sender, TAbArchiveItem *Item) {
    FItemReachedRoutine = true;
    try {
      if (!Test) throw EAbZipNoExtraction();
      Test(Sender, Item);
    } catch (const std::exception &E) {
      RememberError(E);
      throw;
    }
  });
}

// A Unix link item, as unzip users expect from software archives: made as a
// symbolic link when its target is relative and stays inside the output
// folder, resolved by its text alone from the link's own folder; skipped
// with a message otherwise. Nothing is written through a link: the engine
// never follows one on the way to an item or at an item's name.
void TUnzipRun::MakeLink(TObject &aSender, TAbZipItem &aItem, const std::string &aNewName,
                         const TAbArchiveItemExtractToStreamEvent &aToStream) {
  FMakingLink = true;
  std::string Why;
  std::string Target;
  if (aItem.UncompressedSize() > MaxLinkTargetLength) {
    Why = "its target is longer than " + std::to_string(MaxLinkTargetLength) + " bytes";
  } else {
    TLinkTargetStream Data(MaxLinkTargetLength);
    aToStream(aSender, &aItem, Data);
    if (FItemClosed) return; // failed its CRC check (reported through the event)
    Target = Data.Text();
    Why = LinkTargetProblem(Target, LinkFolderBelow(aNewName));
  }
  if (!Why.empty()) {
    FItemClosed = true;
    const std::string Shown = ShownOutput(aNewName);
    FResult.AddSkipped(ItemName(), Shown, "link not made: " + Why, true);
    Complain(PrintableName(ItemName()) + ": link not made: " + Why);
    return;
  }
  if (const int Error = MakeSymbolicLink(aNewName, Target); Error != 0)
    throw EInOutError::FromOsError(Error, PathToNative(aNewName));
  FLinkTarget = Target; // reported as made by the caller
}

// The folders of an output name below the output folder (empty for one
// directly in it); none when the name is not below it.
std::optional<std::vector<std::string>> TUnzipRun::LinkFolderBelow(const std::string &aNewName) const {
  const std::string Prefix = WithTrailingBackslash(FBaseDir);
  if (aNewName.compare(0, Prefix.size(), Prefix) != 0) return std::nullopt;
  std::vector<std::string> Parts;
  const std::string Rest = aNewName.substr(Prefix.size());
  for (size_t I = 0; I < Rest.size();) {
    size_t End = Rest.find('\\', I);
    if (End == std::string::npos) break; // the link's own name
    if (End > I) Parts.push_back(Rest.substr(I, End - I));
    I = End + 1;
  }
  return Parts;
}

void TUnzipRun::ShowArchiveHeader() {
  if (O.Quiet > 0 || O.Json || O.Mode == umPipe) return;
  Line(C.Out, "Archive:  " + O.Archive);
  const std::string Comment = DecodeZipComment(FZip->ZipfileComment().View(), false);
  if (!Comment.empty()) {
    std::string Shown;
    for (char Ch : Comment)
      if (Ch != '\r') Shown += Ch;
    while (!Shown.empty() && Shown.back() == '\n') Shown.pop_back();
    Line(C.Out, Shown);
  }
}

bool TUnzipRun::Selected(const TAbArchiveItem &aItem) const {
  // Without masks every item is selected, also one that fits no mask (an
  // empty name): it is then reported rather than passed over in silence.
  const bool In = O.Masks.empty() || aItem.MatchesStoredNameEx(JoinMasks(O.Masks));
  return In && (O.ExcludeMasks.empty() || !aItem.MatchesStoredNameEx(JoinMasks(O.ExcludeMasks)));
}

void TUnzipRun::CheckMasks() {
  const TAbArchiveList &List = FZip->ItemList();
  for (const std::string &Mask : O.Masks) {
    bool Found = false;
    for (int i = 0; i < List.Count() && !Found; ++i) Found = List.Items(i)->MatchesStoredNameEx(Mask);
    if (!Found) {
      FResult.AddUnmatchedMask(Mask);
      Complain("caution: filename not matched: " + Mask);
    }
  }
}

// ---- item bookkeeping ----

// Items without a name fit no mask, so the extraction loop passes them
// over; each is reported as skipped.
void TUnzipRun::ReportUnnamedItems() {
  if (!O.Masks.empty()) return;
  const TAbArchiveList &List = FZip->ItemList();
  for (int i = 0; i < List.Count(); ++i) {
    const TAbArchiveItem *Item = List.Items(i);
    if (!Item->FileName().empty() || !Selected(*Item)) continue;
    const std::string Why = "item " + std::to_string(i + 1) + " skipped: it has no name";
    FResult.AddSkipped("", "", Why, true);
    Complain(Why);
  }
}

void TUnzipRun::BeginItem(TAbArchiveItem *aItem) {
  FinishPendingItem();
  FItem = aItem;
  FItemClosed = false;
  FItemReachedRoutine = false;
  FMakingLink = false;
  FLinkTarget.clear();
  FItemError = false;
  FItemErrorText.clear();
  FItemOutput.clear();
  if (C.Progress && aItem) C.Progress->StartItem(aItem->FileName());
}

// An item that was confirmed but reached no routine and was neither refused
// nor reported: the extraction loop skipped it while building its output
// name. A folder entry under -j is skipped on purpose; anything else had a
// name that would lead outside the output folder (or no usable name).
void TUnzipRun::FinishPendingItem() {
  if (!FItem || FItemClosed) return;
  FItemClosed = true;
  if (FItemReachedRoutine) return;
  if (FItem->IsDirectory()) return;
  const std::string Why = "skipped: its name is unsafe (it would lead outside the output folder) or empty";
  FResult.AddSkipped(ItemName(), "", Why, true);
  Complain(ShownItemName() + ": " + Why);
}

std::string TUnzipRun::ShownOutput(const std::string &aUseName) const {
  const std::string Prefix = WithTrailingBackslash(FBaseDir);
  if (!FBaseDir.empty() && aUseName.size() > Prefix.size() && aUseName.compare(0, Prefix.size(), Prefix) == 0) {
    const std::string Rest = PathToNative(aUseName.substr(Prefix.size()));
    return FShownBase.empty() ? Rest : FShownBase + "/" + Rest;
  }
  return DisplayPath(aUseName);
}

void TUnzipRun::ReportOk(const std::string &aOutput) {
  FItemClosed = true;
  const std::string Shown = aOutput.empty() ? std::string() : ShownOutput(aOutput);
  FResult.AddOk(ItemName(), Shown);
  if (!FTextOut || O.Quiet > 0 || O.Json) return;
  if (O.Mode == umTest) {
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "%-22s", PrintableName(ItemName()).c_str());
    Line(C.Out, std::string("    testing: ") + Buf + "   OK");
    return;
  }
  if (FMakingLink) {
    Line(C.Out, "    linking: " + PrintableName(Shown) + " -> " + PrintableName(FLinkTarget));
    return;
  }
  const auto *Zip = dynamic_cast<const TAbZipItem *>(FItem);
  const char *Verb = " extracting: ";
  if (FItem && FItem->IsDirectory()) Verb = "   creating: ";
  else if (Zip && (Zip->CompressionMethod() == 8 || Zip->CompressionMethod() == 9)) Verb = "  inflating: ";
  Line(C.Out, Verb + PrintableName(Shown) + (FItem && FItem->IsDirectory() ? "/" : ""));
}

void TUnzipRun::ReportFailure(TFailureKind aKind, const std::string &aMessage, bool aFileKept) {
  FItemClosed = true;
  std::string Message = aMessage;
  if (aKind == fkPassword && FZip->Password().empty()) Message += " (no password given: use -P, or run on a terminal)";
  const std::string Shown = FItemOutput.empty() ? std::string() : ShownOutput(FItemOutput);
  FResult.AddFailure(ItemName(), Shown, aKind, Message, aFileKept);
  Complain(ShownItemName() + ": " + Message + (aFileKept ? " (file kept: " + PrintableName(Shown) + ")" : ""));
}

// ---- modes ----

int TUnzipRun::List() {
  std::vector<TListEntry> Entries;
  const TAbArchiveList &Items = FZip->ItemList();
  for (int i = 0; i < Items.Count(); ++i) {
    const auto *Item = dynamic_cast<const TAbZipItem *>(Items.Items(i));
    if (!Item) continue;
    if (!O.Masks.empty() || !O.ExcludeMasks.empty()) {
      if (!Selected(*Item)) continue;
    }
    Entries.push_back(MakeListEntry(*Item));
  }
  if (O.Json) {
    C.Out << ListingToJson(O.Archive, DecodeZipComment(FZip->ZipfileComment().View(), false), Entries);
  } else {
    if (O.Quiet < 2) {
      ShowArchiveHeader();
      C.Out << (O.Mode == umVerbose ? FormatVerboseListing(Entries) : FormatShortListing(Entries));
    }
  }
  C.Out.flush();
  // As unzip: a listing fails only when nothing at all was listed for the
  // masks given.
  if (!O.Masks.empty() && Entries.empty()) return uxNoMatch;
  return FResult.ExitCode();
}

int TUnzipRun::Extract() {
  FWritingFiles = true;
  // The output folder: created when missing, like unzip -d. The engine
  // works with an absolute base, so that it creates nested folders from a
  // known root; messages show the folder as the user typed it.
  FShownBase = O.Directory.value_or("");
  while (FShownBase.size() > 1 && FShownBase.back() == '/') FShownBase.pop_back();
  FBaseDir = ExpandFileName(NativeToPath(O.Directory.value_or(".")));
  try {
    ForceDirectoryPath(FBaseDir);
    FUnzipper.SetBaseDirectory(FBaseDir);
  } catch (const std::exception &E) {
    Fatal(uxWriteFailed, "cannot create folder " + O.Directory.value_or(".") + ": " + E.what());
    return Finish("extract");
  }
  ShowArchiveHeader();
  if (FZip->Count() == 0) {
    FResult.SetFatal(uxWarning, "the archive has no items");
    if (O.Quiet < 2) Complain("warning: " + O.Archive + " has no items");
    return Finish("extract");
  }
  CheckMasks();
  const std::string Mask = O.Masks.empty() ? std::string("*.*") : JoinMasks(O.Masks);
  try {
    FUnzipper.ExtractFilesEx(Mask, JoinMasks(O.ExcludeMasks));
    FinishPendingItem();
    ReportUnnamedItems();
  } catch (const std::exception &E) {
    // Only failures outside one item end the loop (a stop, the archive made
    // invalid); a folder that cannot be made is the item's own failure.
    const bool Stopped = GStopRequested || dynamic_cast<const EAbUserAbort *>(&E) ||
                         dynamic_cast<const EAbNoArchive *>(&E);
    if (FItem && !FItemClosed) {
      if (Stopped) {
        FItemClosed = true;
      } else {
        FItemReachedRoutine = true;
        ReportFailure(ClassifyItemFailure(E), E.what(), false);
      }
    }
    if (Stopped) Fatal(ExitInterrupted, "interrupted");
    else Fatal(ExitCodeForFatal(E), std::string("stopped: ") + E.what());
  }
  return Finish("extract");
}

int TUnzipRun::TestOrPipe() {
  const bool Pipe = O.Mode == umPipe;
  FTextOut = !Pipe;
  ShowArchiveHeader();
  if (FZip->Count() == 0) {
    FResult.SetFatal(uxWarning, "the archive has no items");
    if (O.Quiet < 2) Complain("warning: " + O.Archive + " has no items");
    return Finish(Pipe ? "pipe" : "test");
  }
  CheckMasks();
  std::unique_ptr<TPipeOutputStream> PipeOut;
  if (Pipe) PipeOut = std::make_unique<TPipeOutputStream>(C.PipeFd);

  TAbArchiveList &Items = FZip->ItemList();
  const int Count = Items.Count();
  for (int i = 0; i < Count; ++i) {
    TAbArchiveItem *Item = Items.Items(i);
    if (!Selected(*Item)) continue;
    if (Pipe && Item->IsDirectory()) continue;
    if (GStopRequested) {
      Fatal(ExitInterrupted, "interrupted");
      break;
    }
    try {
      if (O.Strict) {
        // The item test of the engine: local header against the directory,
        // then a full decode into its discarding stream.
        BeginItem(Item);
        FUnzipper.TestAt(i);
      } else if (Pipe) {
        PipeOut->StartItem();
        FUnzipper.ExtractToStreamAt(i, *PipeOut);
      } else {
        TAbBitBucketStream Sink;
        FUnzipper.ExtractToStreamAt(i, Sink);
      }
      if (!FItemClosed) ReportOk("");
      FinishPendingItem();
    } catch (const std::exception &E) {
      // TestTaggedItems lets the first failure through; so does anything
      // outside the item (EAbNoArchive after a stop).
      if (dynamic_cast<const EAbNoArchive *>(&E) || GStopRequested) {
        Fatal(ExitInterrupted, "interrupted");
        break;
      }
      if (FItem == Item && !FItemClosed) ReportFailure(ClassifyItemFailure(E), E.what(), false);
    }
    if (Pipe) {
      try {
        PipeOut->Flush();
      } catch (const std::exception &E) {
        Fatal(uxWriteFailed, std::string("cannot write to standard output: ") + E.what());
        break;
      }
    }
  }
  if (!Pipe && !O.Json && !FResult.HasFatal()) {
    // Missing directory entries are errors too.
    const bool Clean = FResult.CountWith(isFailed) == 0 && FResult.ExitCode() < uxDamaged;
    if (Clean && O.Quiet < 2)
      Line(C.Out, "No errors detected in compressed data of " + O.Archive + ".");
    else if (!Clean && O.Quiet < 2)
      Line(C.Out, "At least one error was detected in " + O.Archive + ".");
  }
  return Finish(Pipe ? "pipe" : "test");
}

// Summary line and JSON document; returns the exit code.
int TUnzipRun::Finish(const char *aJsonMode) {
  if (C.Progress) C.Progress->Clear();
  const int Failed = FResult.CountWith(isFailed);
  const int Skipped = FResult.CountWith(isSkipped);
  const int Total = FResult.ItemCount();
  if ((Failed > 0 || Skipped > 0) && O.Quiet < 2) {
    std::string S = std::to_string(Failed) + " of " + std::to_string(Total) + (Total == 1 ? " item" : " items") +
                    " failed";
    if (Skipped > 0) S += ", " + std::to_string(Skipped) + " skipped";
    Complain(S);
  }
  const int Code = FResult.ExitCode();
  if (O.Json) {
    C.Out << ResultToJson(O.Archive, aJsonMode, FResult);
    C.Out.flush();
  }
  return Code;
}

int TUnzipRun::Run() {
  if (!SetCharsets()) return O.Json ? Finish("open") : FResult.ExitCode();
  if (!Open()) return O.Json ? Finish("open") : FResult.ExitCode();
  ReportArchiveTrouble();
  switch (O.Mode) {
  case umList:
  case umVerbose: return List();
  case umTest:
  case umPipe: return TestOrPipe();
  default: return Extract();
  }
}

} // namespace

void RequestUnzipStop() { GStopRequested = 1; }

int RunUnzip(const TUnzipOptions &aOptions, TUnzipConsole &aConsole) {
  switch (aOptions.Mode) {
  case umHelp: aConsole.Out << UnzipUsageText(); return uxOk;
  case umVersion: aConsole.Out << UnzipVersionText(); return uxOk;
  default: break;
  }
  TUnzipRun Run(aOptions, aConsole);
  return Run.Run();
}

} // namespace ovk
