// One run of ovk-unzip over the engine (see unzip_command.h).
#include "cli/unzip_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "archive/exceptions.h"
#include "archive/type_detection.h"
#include "archive/unzipper.h"
#include "archive/utilities.h"
#include "archive/zip/bit_bucket_stream.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/span_read_stream.h"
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

// Set from the interrupt handler, read by every worker: a lock-free atomic
// is safe in both places.
std::atomic<int> GStopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);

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

// What the run knows of one item while it is processed.
struct TItemState {
  TAbArchiveItem *Item = nullptr;
  bool Closed = true;     // reported (or deliberately passed over)
  bool Reached = false;   // an item routine was entered
  bool Error = false;     // an exception of the routine was kept
  std::string ErrorText;
  TFailureKind ErrorKind = fkDamaged;
  std::string Output;     // the output name given to the routine
  bool MakingLink = false; // a link being made (no file to keep)
  std::string LinkTarget;  // its target, once made
};

// The lines and results of one item, kept until every item before it is
// out, so that items finished side by side are reported in the archive's
// order. Done: nothing more is added.
struct TSlot {
  std::vector<std::function<void()>> Ops;
  bool HasJob = false;
  std::atomic<bool> Done{false};
};

// One item to decode on a worker: to the file Output (extraction) or into a
// discarding sink (test).
struct TJob {
  TItemState State;
  TAbZipItem *Item = nullptr;
  TSlot *Slot = nullptr;
  std::atomic<int> Percent{0}; // of the item decoded
};

// An output name as a key of the queued outputs: letters folded (a false
// match only makes the run wait), no trailing separator.
std::string NameKey(std::string aName) {
  for (char &Ch : aName)
    if (Ch >= 'A' && Ch <= 'Z') Ch = static_cast<char>(Ch - 'A' + 'a');
  while (!aName.empty() && aName.back() == '\\') aName.pop_back();
  return aName;
}

// Where the calling thread's lines and results go: its item's slot while
// items are reported in order, else straight out.
thread_local TSlot *tSlot = nullptr;
// The item state of a worker thread (none: the run's own).
thread_local TItemState *tItemState = nullptr;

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
  std::string ItemName() const { return S().Item ? S().Item->FileName() : std::string(); }
  // The item's name for a message, control characters escaped; an item
  // without a name is said to be one.
  std::string ShownItemName() const {
    return ItemName().empty() ? std::string("(an item without a name)") : PrintableName(ItemName());
  }

  // ---- items side by side ----
  TItemState &S() { return tItemState ? *tItemState : FMain; }
  const TItemState &S() const { return tItemState ? *tItemState : FMain; }
  // Runs aOp now, or keeps it in the calling thread's slot.
  void Emit(std::function<void()> aOp);
  void Record(std::function<void(TRunResult &)> aOp) {
    Emit([this, Op = std::move(aOp)] { Op(FResult); });
  }
  void OnItemFailure(TAbArchiveItem *Item, TAbErrorClass ErrorClass, int32_t ErrorCode);
  bool StartSideBySide(bool aTest);
  void EndSideBySide();
  void OpenSlot();
  void CloseSlot();
  void FlushSlots();
  void QueueJob(TAbZipItem &aItem);
  void RunJobs();
  void Work(const std::vector<TJob *> &aOrder, std::atomic<size_t> &aNext);
  void RunJob(TJob &aJob, std::unique_ptr<TStream> &aFile);
  void ShowBatchProgress(const std::vector<TJob *> &aOrder, const TJob *&aShown);
  bool PathOfQueuedJob(const TAbArchiveItem &aItem) const;
  bool MayAsk() const { return C.Terminal && C.Terminal->CanAsk(); }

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

  // The item in hand of the run's own thread: set by the confirmation
  // event, closed by the next one or by the end of the loop. A worker has
  // its job's (see S).
  TItemState FMain;
  bool FWritingFiles = false; // extraction to files (a CRC failure keeps the file)

  // ---- items side by side ----
  unsigned FThreads = 1;       // workers for a batch
  bool FParallel = false;      // extraction or test in batches of jobs
  std::deque<TSlot> FSlots;    // one per item in the archive's order
  size_t FFlushed = 0;         // slots whose output is out
  std::vector<std::unique_ptr<TJob>> FJobs; // the batch being gathered
  std::mutex FLock;            // guards FChanged: the last job of a batch is done
  std::condition_variable FWake;
  bool FChanged = false;
  std::atomic<size_t> FFinished{0}; // jobs of the batch done
  std::mutex FAskLock;         // one password request at a time
  std::unordered_set<std::string> FQueued; // the outputs of the batch's jobs (NameKey)
  int64_t FAllBytes = 0;       // of the items selected, for the progress line
  int64_t FBytesBefore = 0;    // of the batches done
};

// ---------------------------------------------------------------------------

void TUnzipRun::Line(std::ostream &aStream, const std::string &aText) {
  if (tSlot) {
    tSlot->Ops.push_back([this, &aStream, aText] { Line(aStream, aText); });
    return;
  }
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
    // A question comes after the lines of every item before this one.
    if (FParallel && O.Overwrite == omAsk && MayAsk()) RunJobs();
    if (C.Progress) C.Progress->Clear(); // a question starts on a clean line
    std::string NewNative;
    switch (FReplace.Decide(PrintableName(ShownOutput(Name)), NewNative)) {
    case rdReplace:
      if (!NewNative.empty()) Name = ExpandFileName(NativeToPath(NewNative));
      Confirm = true;
      break;
    case rdKeep:
      Confirm = false;
      Record([N = ItemName(), Shown = ShownOutput(Name)](TRunResult &R) {
        R.AddSkipped(N, Shown, "exists; not replaced", false);
      });
      S().Closed = true;
      break;
    case rdKeepNoAnswer:
      Confirm = false;
      Record([N = ItemName(), Shown = ShownOutput(Name)](TRunResult &R) {
        R.AddSkipped(N, Shown, "exists; not replaced (no terminal to ask: use -o or -n)", true);
      });
      Complain(PrintableName(ShownOutput(Name)) + ": exists; not replaced (no terminal to ask: use -o or -n)");
      S().Closed = true;
      break;
    }
  });
  FUnzipper.SetOnNeedPassword([this](TObject &, TAbRawString &NewPassword) {
    if (C.Progress) C.Progress->Clear();
    FPasswords.Ask(S().Item, PrintableName(ItemName()), NewPassword.Bytes());
  });
  FUnzipper.SetOnProcessItemFailure(
      [this](TObject &, TAbArchiveItem *Item, TAbProcessType, TAbErrorClass ErrorClass, int32_t ErrorCode) {
        OnItemFailure(Item, ErrorClass, ErrorCode);
      });
  FUnzipper.SetOnArchiveItemProgress([this](TObject &, TAbArchiveItem *, uint8_t Progress, bool &Abort) {
    if (C.Progress) C.Progress->SetItemPercent(Progress);
    if (GStopRequested) Abort = true;
  });
  FUnzipper.SetOnArchiveProgress([this](TObject &, uint8_t Progress, bool &Abort) {
    // Side by side the line counts the bytes decoded (see RunJobs).
    if (C.Progress && !FParallel) C.Progress->SetArchivePercent(Progress);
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
  Record([Text](TRunResult &R) { R.AddWarning(uxWarning, Text); });
  if (O.Quiet < 2) Complain(Text);
}

// The engine's report of an item that failed (raised out of its routine or
// while its output path was made, or a CRC mismatch reported without one).
void TUnzipRun::OnItemFailure(TAbArchiveItem *Item, TAbErrorClass ErrorClass, int32_t ErrorCode) {
  if (Item && Item != S().Item) BeginItem(Item);
  // A failure while the item's output path was made (a folder that cannot
  // be made, a link or a file in the way) raises outside the item routines:
  // the engine reports it from its handler, so the exception being handled
  // is that failure.
  if (!S().Error) {
    if (const std::exception_ptr Current = std::current_exception()) {
      try {
        std::rethrow_exception(Current);
      } catch (const std::exception &E) {
        RememberError(E);
      } catch (...) {
      }
    }
  }
  if (S().Error) {
    // A time that is no date fails the item after its file was written and
    // closed: the file stays.
    ReportFailure(S().ErrorKind, S().ErrorText, FWritingFiles && S().ErrorKind == fkBadTime);
  } else {
    // Reported without an exception: the CRC check, which then lets the
    // routine finish, so an extracted file stays.
    std::string Text = AbStrRes(ErrorCode);
    if (Text.empty()) Text = "error " + std::to_string(ErrorCode);
    ReportFailure(ClassifyItemFailure(ErrorClass, ErrorCode), Text,
                  FWritingFiles && !S().MakingLink && ErrorCode == AbZipBadCRC);
  }
}

void TUnzipRun::RememberError(const std::exception &E) {
  S().Error = true;
  S().ErrorText = E.what();
  S().ErrorKind = ClassifyItemFailure(E);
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
        S().Reached = true;
        S().Output = NewName;
        auto *Zip = dynamic_cast<TAbZipItem *>(Item);
        if (FParallel && Zip && !Zip->IsDirectory()) {
          // A file is decoded on a worker; a link is made here (it is
          // small); an encrypted item whose password may be asked for is
          // extracted here once the items before it are out, so that the
          // question comes in its place.
          const bool Link = Zip->IsUnixSymbolicLink() && SymbolicLinksSupported() && ToStream;
          const bool MayBeAsked = Zip->IsEncrypted() && MayAsk();
          if (!Link && !MayBeAsked) {
            QueueJob(*Zip);
            return;
          }
          if (MayBeAsked) RunJobs();
        }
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
        if (!S().Closed) ReportOk(NewName);
      });
  FZip->SetExtractToStreamHelper([this, ToStream](TObject &Sender, TAbArchiveItem *Item, TStream &Out) {
    S().Reached = true;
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
    S().Reached = true;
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
  S().MakingLink = true;
  std::string Why;
  std::string Target;
  if (aItem.UncompressedSize() > MaxLinkTargetLength) {
    Why = "its target is longer than " + std::to_string(MaxLinkTargetLength) + " bytes";
  } else {
    TLinkTargetStream Data(MaxLinkTargetLength);
    aToStream(aSender, &aItem, Data);
    if (S().Closed) return; // failed its CRC check (reported through the event)
    Target = Data.Text();
    Why = LinkTargetProblem(Target, LinkFolderBelow(aNewName));
  }
  if (!Why.empty()) {
    S().Closed = true;
    const std::string Shown = ShownOutput(aNewName);
    Record([N = ItemName(), Shown, Why](TRunResult &R) { R.AddSkipped(N, Shown, "link not made: " + Why, true); });
    Complain(PrintableName(ItemName()) + ": link not made: " + Why);
    return;
  }
  if (const int Error = MakeSymbolicLink(aNewName, Target); Error != 0)
    throw EInOutError::FromOsError(Error, PathToNative(aNewName));
  S().LinkTarget = Target; // reported as made by the caller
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
  S().Item = aItem;
  S().Closed = false;
  S().Reached = false;
  S().MakingLink = false;
  S().LinkTarget.clear();
  S().Error = false;
  S().ErrorText.clear();
  S().Output.clear();
  if (FParallel) {
    CloseSlot();
    // An item whose output, or a folder on its way, is the output of a
    // queued job waits for it: with one thread that file would be there.
    if (aItem && !FQueued.empty() && PathOfQueuedJob(*aItem)) RunJobs();
    OpenSlot();
  } else if (C.Progress && aItem) {
    C.Progress->StartItem(aItem->FileName());
  }
}

// An item that was confirmed but reached no routine and was neither refused
// nor reported: the extraction loop skipped it while building its output
// name. A folder entry under -j is skipped on purpose; anything else had a
// name that would lead outside the output folder (or no usable name).
void TUnzipRun::FinishPendingItem() {
  if (!S().Item || S().Closed) return;
  S().Closed = true;
  if (S().Reached) return;
  if (S().Item->IsDirectory()) return;
  const std::string Why = "skipped: its name is unsafe (it would lead outside the output folder) or empty";
  Record([N = ItemName(), Why](TRunResult &R) { R.AddSkipped(N, "", Why, true); });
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
  S().Closed = true;
  const std::string Shown = aOutput.empty() ? std::string() : ShownOutput(aOutput);
  Record([N = ItemName(), Shown](TRunResult &R) { R.AddOk(N, Shown); });
  if (!FTextOut || O.Quiet > 0 || O.Json) return;
  if (O.Mode == umTest) {
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "%-22s", PrintableName(ItemName()).c_str());
    Line(C.Out, std::string("    testing: ") + Buf + "   OK");
    return;
  }
  if (S().MakingLink) {
    Line(C.Out, "    linking: " + PrintableName(Shown) + " -> " + PrintableName(S().LinkTarget));
    return;
  }
  const auto *Zip = dynamic_cast<const TAbZipItem *>(S().Item);
  const char *Verb = " extracting: ";
  if (S().Item && S().Item->IsDirectory()) Verb = "   creating: ";
  else if (Zip && (Zip->CompressionMethod() == 8 || Zip->CompressionMethod() == 9)) Verb = "  inflating: ";
  Line(C.Out, Verb + PrintableName(Shown) + (S().Item && S().Item->IsDirectory() ? "/" : ""));
}

void TUnzipRun::ReportFailure(TFailureKind aKind, const std::string &aMessage, bool aFileKept) {
  S().Closed = true;
  std::string Message = aMessage;
  if (aKind == fkPassword && FZip->Password().empty()) Message += " (no password given: use -P, or run on a terminal)";
  const std::string Shown = S().Output.empty() ? std::string() : ShownOutput(S().Output);
  Record([N = ItemName(), Shown, aKind, Message, aFileKept](TRunResult &R) {
    R.AddFailure(N, Shown, aKind, Message, aFileKept);
  });
  Complain(ShownItemName() + ": " + Message + (aFileKept ? " (file kept: " + PrintableName(Shown) + ")" : ""));
}

// ---- items side by side ----
//
// Extraction runs the engine's loop as with one thread: it confirms each
// item, makes its folders, asks about replacing, makes folder items and
// links, and reports what it skips. A file item's routine only queues a
// job. The jobs run on workers, the biggest first, each worker reading the
// archive file at offsets through a buffer of its own; whenever a question is about to be asked and
// at the end of the loop, the run waits for the jobs gathered so far.
// Everything an item reports goes to its slot, and the slots are let out in
// the archive's order: the lines, results and exit code are those of one
// thread. Testing queues every selected item.

bool TUnzipRun::StartSideBySide(bool aTest) {
  FParallel = false;
  if (FThreads < 2 || dynamic_cast<TAbSpanReadStream *>(&FZip->Stream())) return false;
  const TAbArchiveList &List = FZip->ItemList();
  FAllBytes = 0;
  bool Encrypted = false;
  for (int i = 0; i < List.Count(); ++i) {
    const auto *Item = dynamic_cast<const TAbZipItem *>(List.Items(i));
    if (!Item || !Selected(*Item)) continue;
    Encrypted = Encrypted || Item->IsEncrypted();
    if (Item->UncompressedSize() > 0)
      FAllBytes = Item->UncompressedSize() > INT64_MAX - FAllBytes ? INT64_MAX : FAllBytes + Item->UncompressedSize();
  }
  // Testing has no place to wait for a password question in: one that may
  // come keeps the items in one thread.
  if (aTest && Encrypted && MayAsk()) return false;
  FParallel = true;
  return true;
}

void TUnzipRun::EndSideBySide() {
  if (!FParallel) return;
  CloseSlot();
  RunJobs();
}

void TUnzipRun::Emit(std::function<void()> aOp) {
  if (tSlot) tSlot->Ops.push_back(std::move(aOp));
  else aOp();
}

void TUnzipRun::OpenSlot() {
  FSlots.emplace_back();
  tSlot = &FSlots.back();
}

void TUnzipRun::CloseSlot() {
  if (!tSlot) return;
  if (!tSlot->HasJob) tSlot->Done.store(true, std::memory_order_release);
  tSlot = nullptr;
}

void TUnzipRun::QueueJob(TAbZipItem &aItem) {
  auto Job = std::make_unique<TJob>();
  Job->State = S();
  Job->State.Item = &aItem;
  Job->State.Closed = false;
  Job->Item = &aItem;
  Job->Slot = tSlot;
  tSlot->HasJob = true;
  FJobs.push_back(std::move(Job));
  if (FWritingFiles) FQueued.insert(NameKey(S().Output));
}

bool TUnzipRun::PathOfQueuedJob(const TAbArchiveItem &aItem) const {
  const std::optional<std::string> Stored =
      MakeStoredOutputName(aItem.FileName(), aItem.IsDirectory(), !O.JunkPaths);
  if (!Stored) return false;
  const std::string Key = NameKey(WithTrailingBackslash(FBaseDir) + *Stored);
  for (size_t End = Key.size(); End > FBaseDir.size();) {
    if (FQueued.count(Key.substr(0, End))) return true;
    const size_t Separator = Key.rfind('\\', End - 1);
    if (Separator == std::string::npos) break;
    End = Separator;
  }
  return false;
}

void TUnzipRun::FlushSlots() {
  while (FFlushed < FSlots.size() && FSlots[FFlushed].Done.load(std::memory_order_acquire)) {
    std::vector<std::function<void()>> Ops = std::move(FSlots[FFlushed].Ops);
    for (const auto &Op : Ops) Op();
    ++FFlushed;
  }
}

void TUnzipRun::RunJobs() {
  TSlot *const Current = tSlot;
  tSlot = nullptr; // the slots' lines go out from here
  if (!FJobs.empty()) {
    std::vector<TJob *> Order;
    Order.reserve(FJobs.size());
    for (const auto &Job : FJobs) Order.push_back(Job.get());
    std::stable_sort(Order.begin(), Order.end(), [](const TJob *A, const TJob *B) {
      return A->Item->UncompressedSize() > B->Item->UncompressedSize();
    });
    std::atomic<size_t> Next{0};
    FFinished.store(0);
    std::vector<std::thread> Workers;
    const size_t Count = std::min<size_t>(FThreads, Order.size());
    Workers.reserve(Count);
    for (size_t i = 0; i < Count; ++i) {
      try {
        Workers.emplace_back([this, &Order, &Next] { Work(Order, Next); });
      } catch (const std::system_error &) {
        break; // the ones started take every job
      }
    }
    if (Workers.empty()) Work(Order, Next);
    const TJob *Shown = nullptr;
    while (FFinished.load() < Order.size()) {
      {
        std::unique_lock<std::mutex> L(FLock);
        FWake.wait_for(L, std::chrono::milliseconds(100), [this] { return FChanged; });
        FChanged = false;
      }
      FlushSlots();
      ShowBatchProgress(Order, Shown);
    }
    for (std::thread &W : Workers) W.join();
    for (const TJob *Job : Order)
      if (Job->Item->UncompressedSize() > 0)
        FBytesBefore = Job->Item->UncompressedSize() > INT64_MAX - FBytesBefore
                           ? INT64_MAX
                           : FBytesBefore + Job->Item->UncompressedSize();
    FJobs.clear();
    FQueued.clear();
  }
  FlushSlots();
  tSlot = Current;
}

void TUnzipRun::Work(const std::vector<TJob *> &aOrder, std::atomic<size_t> &aNext) {
  std::unique_ptr<TStream> File;
  for (size_t i; (i = aNext.fetch_add(1)) < aOrder.size();) {
    TJob &Job = *aOrder[i];
    if (!GStopRequested) RunJob(Job, File);
    Job.Percent.store(100, std::memory_order_relaxed);
    Job.Slot->Done.store(true, std::memory_order_release);
    // The run lets the lines out every tenth of a second; it is woken for
    // the last job only.
    if (FFinished.fetch_add(1) + 1 == aOrder.size()) {
      std::lock_guard<std::mutex> L(FLock);
      FChanged = true;
      FWake.notify_one();
    }
  }
}

// One job on a worker: as the item routine and the failure event would on
// the run's own thread, with the worker's own reader over the archive.
void TUnzipRun::RunJob(TJob &aJob, std::unique_ptr<TStream> &aFile) {
  tItemState = &aJob.State;
  tSlot = aJob.Slot;
  TAbZipItem &Item = *aJob.Item;
  try {
    try {
      // Reads at offsets of the archive file, with a block of its own.
      if (!aFile) aFile = std::make_unique<TBufferedReadStream>(FZip->Stream());
      TAbZipItemReader Reader;
      Reader.Stream = aFile.get();
      Reader.Password = FZip->Password();
      Reader.PasswordRetries = FZip->PasswordRetries();
      // A large bzip2 item decodes its blocks on as many threads as the run has
      // workers (the biggest items start first, when the others are free).
      Reader.DecodeThreads = static_cast<int>(FThreads);
      // Only where nobody can be asked (see WrapItemRoutines): the asker
      // gives the password back as it was.
      Reader.OnNeedPassword = [this](TAbRawString &NewPassword) {
        std::lock_guard<std::mutex> L(FAskLock);
        FPasswords.Ask(S().Item, PrintableName(ItemName()), NewPassword.Bytes());
      };
      Reader.OnProgress = [&aJob](uint8_t Progress, bool &Abort) {
        aJob.Percent.store(Progress, std::memory_order_relaxed);
        if (GStopRequested) Abort = true;
      };
      Reader.OnBadCRC = [this](TAbZipItem &Failed) { OnItemFailure(&Failed, ecMorvane, AbZipBadCRC); };
      if (FWritingFiles) {
        ExtractZipItemToFileWith(FBaseDir, Item, S().Output, Reader);
      } else if (O.Strict) {
        CheckZipItemWith(Item, Reader);
      } else {
        TAbBitBucketStream Sink;
        ExtractZipItemToStreamWith(Item, Sink, Reader);
      }
      if (!O.Strict) CheckLocalName(&Item);
      if (!S().Closed) ReportOk(FWritingFiles ? S().Output : std::string());
    } catch (const std::exception &E) {
      RememberError(E);
      TAbErrorClass Class = ecOther;
      int32_t Code = 0;
      ClassifyException(E, Class, Code);
      OnItemFailure(&Item, Class, Code);
    }
  } catch (...) {
    S().Closed = true; // nothing more can be said (out of memory)
  }
  tSlot = nullptr;
  tItemState = nullptr;
}

void TUnzipRun::ShowBatchProgress(const std::vector<TJob *> &aOrder, const TJob *&aShown) {
  if (!C.Progress || FAllBytes <= 0) return;
  double Done = static_cast<double>(FBytesBefore);
  const TJob *Busy = nullptr;
  for (const TJob *Job : aOrder) {
    const int Percent = Job->Percent.load(std::memory_order_relaxed);
    Done += static_cast<double>(std::max<int64_t>(Job->Item->UncompressedSize(), 0)) * Percent / 100.0;
    if (!Busy && Percent > 0 && Percent < 100) Busy = Job;
  }
  if (Busy && Busy != aShown) {
    C.Progress->StartItem(Busy->Item->FileName());
    aShown = Busy;
  }
  if (aShown) C.Progress->SetItemPercent(aShown->Percent.load(std::memory_order_relaxed));
  C.Progress->SetArchivePercent(static_cast<int>(std::min(100.0, Done * 100.0 / static_cast<double>(FAllBytes))));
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
  StartSideBySide(false);
  try {
    FUnzipper.ExtractFilesEx(Mask, JoinMasks(O.ExcludeMasks));
    FinishPendingItem();
    EndSideBySide();
    ReportUnnamedItems();
  } catch (const std::exception &E) {
    // Only failures outside one item end the loop (a stop, the archive made
    // invalid); a folder that cannot be made is the item's own failure.
    const bool Stopped = GStopRequested || dynamic_cast<const EAbUserAbort *>(&E) ||
                         dynamic_cast<const EAbNoArchive *>(&E);
    // (An item queued for a worker is the worker's to report.)
    if (S().Item && !S().Closed && !(tSlot && tSlot->HasJob)) {
      if (Stopped) {
        S().Closed = true;
      } else {
        S().Reached = true;
        ReportFailure(ClassifyItemFailure(E), E.what(), false);
      }
    }
    EndSideBySide();
    if (Stopped) Fatal(ExitInterrupted, "interrupted");
    else Fatal(ExitCodeForFatal(E), std::string("stopped: ") + E.what());
  }
  // Side by side a stop may come after the last item was handed out.
  if (FParallel && GStopRequested && !FResult.HasFatal()) Fatal(ExitInterrupted, "interrupted");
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
  if (!Pipe && StartSideBySide(true)) {
    for (int i = 0; i < Count && !GStopRequested; ++i) {
      auto *Item = dynamic_cast<TAbZipItem *>(Items.Items(i));
      if (!Item || !Selected(*Item)) continue;
      OpenSlot();
      QueueJob(*Item);
      tSlot = nullptr;
    }
    RunJobs();
    if (GStopRequested) Fatal(ExitInterrupted, "interrupted");
  }
  for (int i = 0; i < Count && !FParallel; ++i) {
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
      if (!S().Closed) ReportOk("");
      FinishPendingItem();
    } catch (const std::exception &E) {
      // TestTaggedItems lets the first failure through; so does anything
      // outside the item (EAbNoArchive after a stop).
      if (dynamic_cast<const EAbNoArchive *>(&E) || GStopRequested) {
        Fatal(ExitInterrupted, "interrupted");
        break;
      }
      if (S().Item == Item && !S().Closed) ReportFailure(ClassifyItemFailure(E), E.what(), false);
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
  FThreads = O.Threads > 0 ? static_cast<unsigned>(O.Threads) : std::max(1u, std::thread::hardware_concurrency());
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

void RequestUnzipStop() { GStopRequested.store(1); }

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
