// One run of ovk-unzip over the engine (see unzip_command.h): opening the
// archive, the engine's events, and the modes (list, extract, test, pipe).
// The items' own steps are in unzip_items.cpp, the workers' in
// unzip_side_by_side.cpp.
#include "cli/unzip_command.h"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/exceptions.h"
#include "archive/utilities.h"
#include "archive/zip/bit_bucket_stream.h"
#include "archive/zip/span_read_stream.h"
#include "cli/json_output.h"
#include "cli/listing.h"
#include "cli/open_failure.h"
#include "cli/output_streams.h"
#include "cli/unzip_run.h"
#include "platform/codepages.h"
#include "platform/files.h"

namespace ovk {

namespace {

bool NativeIsDirectory(const std::string &aNative) { return DirectoryExists(NativeToPath(aNative)); }

// Anything there, a link by what it points to.
bool NativeExists(const std::string &aNative) { return GetFileData(NativeToPath(aNative)).has_value(); }

} // namespace

std::string JoinMasks(const std::vector<std::string> &aMasks) {
  std::string R;
  for (const std::string &M : aMasks) {
    if (!R.empty()) R += ';';
    R += M;
  }
  return R;
}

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

  ListenToEvents();
  // Listing, testing and extracting take the items one at a time from the
  // directory as read, which costs a fraction of the memory of every item
  // at once; -p goes through the list.
  FUnzipper.SetItemsOnDemand(O.Mode != umPipe);
  try {
    FUnzipper.SetFileName(Path);
  } catch (const std::exception &E) {
    const TOpenFailure Failure = DescribeOpenFailure(E, Native, Path, GStopRequested != 0);
    Fatal(Failure.Code, Failure.Text);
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
  // With -o nothing is asked: a file is replaced without a look at its name.
  FZip->SetLooksBeforeReplacing(O.Overwrite != omAlways);
  return true;
}

// The engine's events: each item begun, questions (replacing, passwords,
// disks), failures and progress.
void TUnzipRun::ListenToEvents() {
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
      S().Skip();
      break;
    case rdKeepNoAnswer:
      Confirm = false;
      Record([N = ItemName(), Shown = ShownOutput(Name)](TRunResult &R) {
        R.AddSkipped(N, Shown, "exists; not replaced (no terminal to ask: use -o or -n)", true);
      });
      Complain(PrintableName(ShownOutput(Name)) + ": exists; not replaced (no terminal to ask: use -o or -n)");
      S().Skip();
      break;
    }
  });
  FUnzipper.SetOnNeedPassword([this](TObject &, TAbRawString &NewPassword) {
    if (C.Progress) C.Progress->Clear();
    FPasswords.Ask(S().Item(), PrintableName(ItemName()), NewPassword.Bytes());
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
    const uint64_t Claimed = Missing + FZip->ItemCount();
    const std::string Text = "the directory holds " + std::to_string(FZip->ItemCount()) + " of the " +
                             std::to_string(Claimed) + " entries the end record claims; " +
                             std::to_string(Missing) + " missing";
    FResult.AddWarning(uxBadArchive, Text);
    Complain("error: " + O.Archive + ": " + Text);
  }
}

// After an item's routine: a local header that names the item otherwise
// than the directory (whose name was used) is said, as unzip does.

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

void TUnzipRun::ForEachItem(const std::function<void(TAbZipItem &)> &aVisit) {
  if (const TAbZipDirectory *Directory = FZip->Directory()) {
    TAbZipItem Item;
    TAbZipDirectory::TReader Reader(*Directory);
    for (size_t i = 0; i < Directory->Count(); ++i) {
      Reader.LoadItem(i, Item);
      aVisit(Item);
    }
    return;
  }
  for (int i = 0; i < FZip->Count(); ++i) aVisit(*FZip->Items(i));
}

void TUnzipRun::CheckMasks() {
  if (O.Masks.empty()) return;
  std::vector<bool> Found(O.Masks.size(), false);
  size_t Left = O.Masks.size();
  ForEachItem([&](TAbZipItem &aItem) {
    for (size_t m = 0; m < O.Masks.size() && Left > 0; ++m) {
      if (Found[m] || !aItem.MatchesStoredNameEx(O.Masks[m])) continue;
      Found[m] = true;
      --Left;
    }
  });
  for (size_t m = 0; m < O.Masks.size(); ++m) {
    if (Found[m]) continue;
    FResult.AddUnmatchedMask(O.Masks[m]);
    Complain("caution: filename not matched: " + O.Masks[m]);
  }
}

// Items without a name fit no mask, so the extraction loop passes them
// over; each is reported as skipped.
void TUnzipRun::ReportUnnamedItems() {
  if (!O.Masks.empty()) return;
  size_t Number = 0;
  ForEachItem([&](TAbZipItem &aItem) {
    ++Number;
    if (!aItem.FileName().empty() || !Selected(aItem)) return;
    const std::string Why = "item " + std::to_string(Number) + " skipped: it has no name";
    FResult.AddSkipped("", "", Why, true);
    Complain(Why);
  });
}


// ---- modes ----

int TUnzipRun::List() {
  // The text goes out as it is made; only the JSON document needs every
  // entry at once.
  const bool Text = !O.Json && O.Quiet < 2;
  std::vector<TListEntry> Entries;
  TListingWriter Writer(O.Mode == umVerbose);
  std::string Out;
  if (Text) {
    ShowArchiveHeader();
    Out = Writer.Header();
  }
  int64_t Listed = 0;
  ForEachItem([&](TAbZipItem &aItem) {
    if (!Selected(aItem)) return;
    ++Listed;
    if (O.Json) {
      Entries.push_back(MakeListEntry(aItem));
    } else if (Text) {
      Writer.AppendRow(Out, MakeListEntry(aItem));
      if (Out.size() >= 64 * 1024) {
        C.Out << Out;
        Out.clear();
      }
    }
  });
  if (O.Json) C.Out << ListingToJson(O.Archive, DecodeZipComment(FZip->ZipfileComment().View(), false), Entries);
  else if (Text) C.Out << Out << Writer.Footer();
  C.Out.flush();
  // As unzip: a listing fails only when nothing at all was listed for the
  // masks given.
  if (!O.Masks.empty() && Listed == 0) return uxNoMatch;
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
  if (FZip->ItemCount() == 0) {
    FResult.SetFatal(uxWarning, "the archive has no items");
    if (O.Quiet < 2) Complain("warning: " + O.Archive + " has no items");
    return Finish("extract");
  }
  CheckMasks();
  const std::string Mask = O.Masks.empty() ? std::string("*.*") : JoinMasks(O.Masks);
  StartSideBySide();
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
    if (S().Open() && !(tSlot && tSlot->HasJob)) {
      if (Stopped) {
        S().Drop();
      } else {
        S().Reach();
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
  if (FZip->ItemCount() == 0) {
    FResult.SetFatal(uxWarning, "the archive has no items");
    if (O.Quiet < 2) Complain("warning: " + O.Archive + " has no items");
    return Finish(Pipe ? "pipe" : "test");
  }
  CheckMasks();
  std::unique_ptr<TPipeOutputStream> PipeOut;
  if (Pipe) PipeOut = std::make_unique<TPipeOutputStream>(C.PipeFd);

  // The items are made from the directory on the workers (one with
  // --threads 1). A spanned set (loaded into the list), or a password that
  // may be asked for (which testing has no place to wait for), and -p take
  // them in order from the list.
  const TAbZipDirectory *Directory = FZip->Directory();
  if (!Pipe && Directory && !dynamic_cast<TAbSpanReadStream *>(&FZip->Stream()) &&
      !(Directory->AnyEncrypted() && MayAsk())) {
    try {
      TestDirectory();
    } catch (const std::exception &E) {
      Fatal(ExitCodeForFatal(E), std::string("stopped: ") + E.what());
      return Finish("test");
    }
    if (GStopRequested) Fatal(ExitInterrupted, "interrupted");
  } else {
    FZip->LoadItems();
  }
  TAbArchiveList &Items = FZip->ItemList();
  const int Count = Items.Count();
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
      if (!S().Ended()) ReportOk("");
      FinishPendingItem();
    } catch (const std::exception &E) {
      // TestTaggedItems lets the first failure through; so does anything
      // outside the item (EAbNoArchive after a stop).
      if (dynamic_cast<const EAbNoArchive *>(&E) || GStopRequested) {
        Fatal(ExitInterrupted, "interrupted");
        break;
      }
      if (S().Item() == Item && !S().Ended()) ReportFailure(ClassifyItemFailure(E), E.what(), false);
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
