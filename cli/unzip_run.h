// The run behind RunUnzip (see unzip_command.h), shared by the files that
// implement it: unzip_command.cpp (opening, the events, the modes),
// unzip_items.cpp (each item's routines, reports and links) and
// unzip_side_by_side.cpp (items decoded on workers, reported in order).
// Not for use outside cli/.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "archive/unzipper.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/zip_archive.h"
#include "cli/item_state.h"
#include "cli/listing.h"
#include "cli/run_result.h"
#include "cli/terminal.h"
#include "cli/text.h"
#include "cli/unzip_command.h"

namespace ovk {

// Set from the interrupt handler, read by every worker: a lock-free atomic
// is safe in both places.
inline std::atomic<int> GStopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);

inline const char *const ProgramName = "ovk-unzip";

// Masks as the engine takes several: joined with ';'.
std::string JoinMasks(const std::vector<std::string> &aMasks);

// The lines and results of one item, kept until every item before it is
// out, so that items finished side by side are reported in the archive's
// order. Done: nothing more is added.
struct TSlot {
  std::vector<std::function<void()>> Ops;
  int Oks = 0; // items that passed, counted (not listed by name: no JSON)
  bool HasJob = false;
  std::atomic<bool> Done{false};
};

// One item to decode on a worker: to the file Output (extraction) or into a
// discarding sink (test).
struct TJob {
  TItemState State;
  TAbZipItem *Item = nullptr;
  std::unique_ptr<TAbArchiveItem> Held; // Item, when it was made for the run (see TUnzipRun::FHeld)
  TSlot *Slot = nullptr;
  std::atomic<int> Percent{0}; // of the item decoded
};

// Output names (see PathOfQueuedJob), looked up by any part of a name
// without making a string of it.
struct TNameKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view aKey) const { return std::hash<std::string_view>()(aKey); }
};
using TNameKeys = std::unordered_set<std::string, TNameKeyHash, std::equal_to<>>;

// Jobs on the workers, while the run gathers the next ones. A worker takes
// a run of jobs at a time (see TUnzipRun::PlanRuns): the heavy ones first,
// the rest in the archive's order.
struct TBatch {
  std::vector<std::unique_ptr<TJob>> Jobs; // in the archive's order
  std::vector<TJob *> Order;               // run after run, in the order taken
  std::vector<size_t> RunEnds;             // in Order
  TNameKeys Outputs;                       // of its jobs
  std::atomic<size_t> Next{0};             // the next run to take
  std::vector<std::thread> Workers;
};

class TUnzipRun {
public:
  TUnzipRun(const TUnzipOptions &aOptions, TUnzipConsole &aConsole)
      : O(aOptions), C(aConsole), FUnzipper(nullptr), FReplace(aOptions.Overwrite, aConsole.Terminal),
        FPasswords(aConsole.Terminal, aOptions.Archive) {
    // Only the JSON document lists every item (and every warning).
    FResult.SetKeepItems(aOptions.Json);
  }
  ~TUnzipRun() {
    // A batch still on the workers when the run ends early.
    if (FRunning)
      for (std::thread &W : FRunning->Workers) W.join();
  }

  int Run();

private:
  // ---- steps (unzip_command.cpp) ----
  bool SetCharsets();
  bool Open();
  void ListenToEvents();
  void ReportArchiveTrouble();
  void ShowArchiveHeader();
  int List();
  int Extract();
  int TestOrPipe();
  // Raises the failure of a record that could not be read again.
  void TestDirectory();
  int Finish(const char *aJsonMode);

  // ---- the items, in the archive's order ----
  // Every item: made one at a time from the directory kept as read (see
  // TAbZipArchive::SetItemsOnDemand; the item lives for the call only), or
  // the list's.
  void ForEachItem(const std::function<void(TAbZipItem &)> &aVisit);

  // ---- selection ----
  bool Selected(const TAbArchiveItem &aItem) const;
  void CheckMasks();
  void ReportUnnamedItems();

  // ---- the items (unzip_items.cpp) ----
  void WrapItemRoutines();
  void MakeLink(TObject &aSender, TAbZipItem &aItem, const std::string &aNewName,
                const TAbArchiveItemExtractToStreamEvent &aToStream);
  void CheckLocalName(TAbArchiveItem *aItem);
  void CheckLocalName(const TAbZipItem &aItem);
  void OnItemFailure(TAbArchiveItem *Item, TAbErrorClass ErrorClass, int32_t ErrorCode);
  void BeginItem(TAbArchiveItem *aItem);
  void FinishPendingItem();
  void ReportOk(const std::string &aOutput);
  void ReportFailure(TFailureKind aKind, const std::string &aMessage, bool aFileKept);
  std::string ShownOutput(const std::string &aUseName) const;
  std::string ItemName() const { return S().Name(); }
  // The item's name for a message, control characters escaped; an item
  // without a name is said to be one.
  std::string ShownItemName() const {
    return ItemName().empty() ? std::string("(an item without a name)") : PrintableName(ItemName());
  }

  // ---- items side by side (unzip_side_by_side.cpp) ----
  TItemState &S() { return tItemState ? *tItemState : FMain; }
  const TItemState &S() const { return tItemState ? *tItemState : FMain; }
  // Where the calling thread's lines and results go: its item's slot while
  // items are reported in order, else straight out.
  static inline thread_local TSlot *tSlot = nullptr;
  // The item state of a worker thread (none: the run's own).
  static inline thread_local TItemState *tItemState = nullptr;
  // Runs aOp now, or keeps it in the calling thread's slot.
  void Emit(std::function<void()> aOp);
  void Record(std::function<void(TRunResult &)> aOp) {
    Emit([this, Op = std::move(aOp)] { Op(FResult); });
  }
  bool StartSideBySide();
  void EndSideBySide();
  void OpenSlot();
  void CloseSlot();
  void FlushSlots();
  void QueueJob(TAbZipItem &aItem);
  void RunJobs(); // every job gathered or running done, its lines out
  void StartBatch();
  void WaitBatch();
  void Work(TBatch &aBatch);
  void RunJob(TJob &aJob, std::unique_ptr<TBufferedReadStream> &aFile, TOutputFolders &aFolders);
  unsigned SpareThreads(size_t aWorkers) const;
  TAbZipItemReader ItemReader(std::atomic<int> *aPercent);
  void DecodeItem(TAbZipItem &aItem, TAbZipItemReader &aReader, std::unique_ptr<TBufferedReadStream> &aFile);
  // How items are cut into runs of consecutive ones, and the order the
  // workers take the runs in.
  struct TRunPlan {
    std::vector<size_t> Starts;  // of each run, and the item count after the last
    std::vector<uint32_t> Order; // of the runs
  };
  TRunPlan PlanRuns(size_t aCount, const std::function<int64_t(size_t)> &aWeight, size_t aMaxLength) const;
  TRunPlan PlanTestRuns(const TAbZipDirectory &aDirectory) const;
  void TestChunks(const TAbZipDirectory &aDirectory, const TRunPlan &aPlan,
                  const std::vector<TSlot *> &aSlots, std::atomic<size_t> &aNext,
                  std::atomic<int64_t> &aBytes);
  void ShowBatchProgress(const std::vector<TJob *> &aOrder, const TJob *&aShown);
  bool PathOfQueuedJob(const TAbArchiveItem &aItem) const;
  bool MayAsk() const { return C.Terminal && C.Terminal->CanAsk(); }
  // The most items a worker tests, or jobs it takes, in one run (see
  // PlanRuns).
  static constexpr size_t MaxTestRunLength = 256;
  static constexpr size_t MaxJobRunLength = 256;
  // A job's weight in a run besides its bytes: what making its file costs.
  static constexpr int64_t JobWeight = 16 * 1024;
  // Jobs of an extraction gathered before the workers take them: a batch
  // waits for its slowest item, and each job costs its state until done.
  static constexpr size_t BatchLength = 4096;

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

  // The item in hand of the run's own thread: begun by the confirmation
  // event, ended by the next one or by the end of the loop. A worker has
  // its job's (see S).
  TItemState FMain;
  // That item when it was made from the directory for the run: kept from
  // its confirmation until the next item's (its state refers to it), or
  // handed to its job.
  std::unique_ptr<TAbArchiveItem> FHeld;
  bool FWritingFiles = false; // extraction to files (a CRC failure keeps the file)

  // ---- items side by side ----
  unsigned FThreads = 1;       // workers for a batch
  unsigned FSpareThreads = 1;  // threads one item may decode on (SpareThreads)
  bool FParallel = false;      // extraction or test in batches of jobs
  std::deque<TSlot> FSlots;    // one per item in the archive's order whose lines are not out yet
  TSlot *FOpenSlot = nullptr;  // the slot of the item in the run's hand (its lines may still grow)
  std::vector<std::unique_ptr<TJob>> FJobs; // the batch being gathered
  std::unique_ptr<TBatch> FRunning;         // the batch on the workers
  std::mutex FLock;            // guards FChanged: the last job of a batch is done
  std::condition_variable FWake;
  bool FChanged = false;
  std::atomic<size_t> FFinished{0}; // jobs of the batch done
  // A record of the directory that could not be read again while testing
  // side by side (the archive changed or became unreadable): the run stops.
  std::atomic<bool> FRecordsFailed{false};
  std::exception_ptr FRecordsFailure; // guarded by FLock
  std::mutex FAskLock;         // one password request at a time
  TNameKeys FQueued;           // the outputs of the gathered jobs (NameKey)
  int64_t FAllBytes = 0;       // of the items selected, for the progress line
  int64_t FBytesBefore = 0;    // of the batches done
};

} // namespace ovk
