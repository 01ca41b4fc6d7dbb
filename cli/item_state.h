// What an ovk-unzip run knows of one item while it is processed, and the
// order of its life: Begin when the engine confirms the item; Reach when an
// item routine is entered (with the output name the routine was given);
// Remember the exception a routine raised (the failure event that follows
// carries only a class and a code); then one end: Ok, Fail, Skip (each with
// its report, made by the run), or Drop when nothing more can be said.
// Finish ends an item that had none of these.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "archive/archive_item.h"
#include "cli/run_result.h"

namespace ovk {

class TItemState {
public:
  void Begin(TAbArchiveItem *aItem) {
    *this = TItemState();
    FItem = aItem;
    FEnd = ieOpen;
  }
  // The state a worker starts from for aItem: this one's, the item open.
  TItemState ForJob(TAbArchiveItem *aItem) const {
    TItemState Job = *this;
    Job.FItem = aItem;
    Job.FEnd = ieOpen;
    return Job;
  }

  void Reach() { FReached = true; }
  void Reach(const std::string &aOutput) {
    FReached = true;
    FOutput = aOutput;
  }
  void Remember(const std::exception &E) {
    FError = true;
    FErrorText = E.what();
    FErrorKind = ClassifyItemFailure(E);
  }
  void StartLink() { FMakingLink = true; }
  void LinkMade(std::string aTarget) { FLinkTarget = std::move(aTarget); }

  // ---- the ends ----
  void Ok() { FEnd = ieOk; }
  void Fail() { FEnd = ieFailed; }
  void Skip() { FEnd = ieSkipped; }
  void Drop() { FEnd = ieDropped; }
  // Ends an open item without a report. True when it should be reported
  // as skipped: it reached no routine and is no folder (the extraction
  // loop passed it over while building its output name).
  bool Finish() {
    if (!Open()) return false;
    FEnd = ieDropped;
    return !FReached && !FItem->IsDirectory();
  }

  TAbArchiveItem *Item() const { return FItem; }
  std::string Name() const { return FItem ? FItem->FileName() : std::string(); }
  // An item begun and not yet ended.
  bool Open() const { return FItem && FEnd == ieOpen; }
  bool Ended() const { return FEnd != ieOpen; }
  bool Reached() const { return FReached; }
  bool HasError() const { return FError; }
  const std::string &ErrorText() const { return FErrorText; }
  TFailureKind ErrorKind() const { return FErrorKind; }
  const std::string &Output() const { return FOutput; }
  bool MakingLink() const { return FMakingLink; }
  const std::string &LinkTarget() const { return FLinkTarget; }

private:
  enum TItemEnd : uint8_t { ieOpen, ieOk, ieFailed, ieSkipped, ieDropped };

  TAbArchiveItem *FItem = nullptr;
  TItemEnd FEnd = ieDropped; // no item: nothing open
  bool FReached = false;     // an item routine was entered
  bool FError = false;       // an exception of the routine was kept
  std::string FErrorText;
  TFailureKind FErrorKind = fkDamaged;
  std::string FOutput;       // the output name given to the routine
  bool FMakingLink = false;  // a link being made (no file to keep)
  std::string FLinkTarget;   // its target, once made
};

} // namespace ovk
