// The items of a run: the item routines wrapped to keep what they raise,
// links, and each item's begin, report and end (see unzip_run.h).
#include <cstdio>

#include "archive/exceptions.h"
#include "archive/utilities.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/zip_methods.h"
#include "archive/zip/zip_names.h"
#include "cli/link_targets.h"
#include "cli/unzip_run.h"
#include "platform/files.h"

namespace ovk {

// ---- the item routines ----

void TUnzipRun::CheckLocalName(TAbArchiveItem *aItem) {
  if (const auto *Zip = dynamic_cast<const TAbZipItem *>(aItem)) CheckLocalName(*Zip);
}

void TUnzipRun::CheckLocalName(const TAbZipItem &aItem) {
  if (!aItem.LocalFileName()) return;
  const std::string Local = DecodeZipComment(aItem.LocalFileName()->View(), aItem.IsUTF8());
  const std::string Text = PrintableName(aItem.FileName()) + ": warning: its local header names it " +
                           PrintableName(Local) + "; the directory's name is used";
  Record([Text](TRunResult &R) { R.AddWarning(uxWarning, Text); });
  if (O.Quiet < 2) Complain(Text);
}

// The engine's report of an item that failed (raised out of its routine or
// while its output path was made, or a CRC mismatch reported without one).
void TUnzipRun::OnItemFailure(TAbArchiveItem *Item, TAbErrorClass ErrorClass, int32_t ErrorCode) {
  if (Item && Item != S().Item()) BeginItem(Item);
  // A failure while the item's output path was made (a folder that cannot
  // be made, a link or a file in the way) raises outside the item routines:
  // the engine reports it from its handler, so the exception being handled
  // is that failure.
  if (!S().HasError()) {
    if (const std::exception_ptr Current = std::current_exception()) {
      try {
        std::rethrow_exception(Current);
      } catch (const std::exception &E) {
        S().Remember(E);
      } catch (...) {
      }
    }
  }
  if (S().HasError()) {
    // A time that is no date fails the item after its file was written and
    // closed: the file stays.
    ReportFailure(S().ErrorKind(), S().ErrorText(), FWritingFiles && S().ErrorKind() == fkBadTime);
  } else {
    // Reported without an exception: the CRC check, which then lets the
    // routine finish, so an extracted file stays.
    std::string Text = AbStrRes(ErrorCode);
    if (Text.empty()) Text = "error " + std::to_string(ErrorCode);
    ReportFailure(ClassifyItemFailure(ErrorClass, ErrorCode), Text,
                  FWritingFiles && !S().MakingLink() && ErrorCode == AbZipBadCRC);
  }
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
        S().Reach(NewName);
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
          S().Remember(E);
          throw;
        }
        CheckLocalName(Item);
        if (!S().Ended()) ReportOk(NewName);
      });
  FZip->SetExtractToStreamHelper([this, ToStream](TObject &Sender, TAbArchiveItem *Item, TStream &Out) {
    S().Reach();
    try {
      if (!ToStream) throw EAbZipNoExtraction();
      ToStream(Sender, Item, Out);
    } catch (const std::exception &E) {
      S().Remember(E);
      throw;
    }
    CheckLocalName(Item);
  });
  TAbArchiveItemTestEvent Test = FZip->TestHelper();
  FZip->SetTestHelper([this, Test](TObject &Sender, TAbArchiveItem *Item) {
    S().Reach();
    try {
      if (!Test) throw EAbZipNoExtraction();
      Test(Sender, Item);
    } catch (const std::exception &E) {
      S().Remember(E);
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
  S().StartLink();
  std::string Why;
  std::string Target;
  if (aItem.UncompressedSize() > MaxLinkTargetLength) {
    Why = "its target is longer than " + std::to_string(MaxLinkTargetLength) + " bytes";
  } else {
    TLinkTargetStream Data(MaxLinkTargetLength);
    aToStream(aSender, &aItem, Data);
    if (S().Ended()) return; // failed its CRC check (reported through the event)
    Target = Data.Text();
    Why = LinkTargetProblem(Target, LinkFolderBelow(FBaseDir, aNewName));
  }
  if (!Why.empty()) {
    S().Skip();
    const std::string Shown = ShownOutput(aNewName);
    Record([N = ItemName(), Shown, Why](TRunResult &R) { R.AddSkipped(N, Shown, "link not made: " + Why, true); });
    Complain(PrintableName(ItemName()) + ": link not made: " + Why);
    return;
  }
  if (const int Error = MakeSymbolicLink(aNewName, Target); Error != 0)
    throw EInOutError::FromOsError(Error, PathToNative(aNewName));
  S().LinkMade(Target); // reported as made by the caller
}

// ---- each item's begin and end ----

// The engine confirmed aItem: the item before it is finished, and side by
// side the item gets its slot.
void TUnzipRun::BeginItem(TAbArchiveItem *aItem) {
  FinishPendingItem();
  S().Begin(aItem);
  if (std::unique_ptr<TAbArchiveItem> Made = FZip ? FZip->TakeItem(aItem) : nullptr) FHeld = std::move(Made);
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
  if (!S().Finish()) return;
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
  S().Ok();
  const bool Shows = FTextOut && O.Quiet == 0 && !O.Json;
  // The name shown is made only where it is said.
  const std::string Shown = aOutput.empty() || !(Shows || O.Json) ? std::string() : ShownOutput(aOutput);
  if (O.Json) Record([N = ItemName(), Shown](TRunResult &R) { R.AddOk(N, Shown); });
  else if (tSlot) ++tSlot->Oks; // only counted: the order does not matter
  else FResult.AddOk(std::string(), std::string());
  if (!Shows) return;
  if (O.Mode == umTest) {
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "%-22s", PrintableName(ItemName()).c_str());
    Line(C.Out, std::string("    testing: ") + Buf + "   OK");
    return;
  }
  if (S().MakingLink()) {
    Line(C.Out, "    linking: " + PrintableName(Shown) + " -> " + PrintableName(S().LinkTarget()));
    return;
  }
  const auto *Zip = dynamic_cast<const TAbZipItem *>(S().Item());
  const char *Verb = " extracting: ";
  if (S().Item() && S().Item()->IsDirectory()) Verb = "   creating: ";
  else if (Zip && AbIsDeflateMethod(Zip->CompressionMethod())) Verb = "  inflating: ";
  Line(C.Out, Verb + PrintableName(Shown) + (S().Item() && S().Item()->IsDirectory() ? "/" : ""));
}

void TUnzipRun::ReportFailure(TFailureKind aKind, const std::string &aMessage, bool aFileKept) {
  S().Fail();
  std::string Message = aMessage;
  if (aKind == fkPassword && FZip->Password().empty()) Message += " (no password given: use -P, or run on a terminal)";
  const std::string Shown = S().Output().empty() ? std::string() : ShownOutput(S().Output());
  Record([N = ItemName(), Shown, aKind, Message, aFileKept](TRunResult &R) {
    R.AddFailure(N, Shown, aKind, Message, aFileKept);
  });
  Complain(ShownItemName() + ": " + Message + (aFileKept ? " (file kept: " + PrintableName(Shown) + ")" : ""));
}

} // namespace ovk
