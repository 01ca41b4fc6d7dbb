// Items side by side: a run's items decoded on workers and reported in the
// archive's order (see unzip_run.h).
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "archive/exceptions.h"
#include "archive/utilities.h"
#include "archive/zip/bit_bucket_stream.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/quick_test.h"
#include "archive/zip/span_read_stream.h"
#include "cli/unzip_run.h"

namespace ovk {

namespace {

// An output name as a key of the queued outputs: letters folded (a false
// match only makes the run wait), no trailing separator.
std::string NameKey(std::string aName) {
  for (char &Ch : aName)
    if (Ch >= 'A' && Ch <= 'Z') Ch = static_cast<char>(Ch - 'A' + 'a');
  while (!aName.empty() && aName.back() == '\\') aName.pop_back();
  return aName;
}

// Where the reads of a run of jobs end: the furthest data limit of its
// items, or nowhere known.
int64_t ReadEndOf(const TJob *const *aJobs, size_t aCount) {
  int64_t End = 0;
  for (size_t i = 0; i < aCount; ++i) {
    const int64_t Limit = aJobs[i]->Item->DataLimit();
    if (Limit < 0) return INT64_MAX;
    End = std::max(End, Limit);
  }
  return End;
}

} // namespace

// Extraction runs the engine's loop as with one thread: it confirms each
// item, makes its folders, asks about replacing, makes folder items and
// links, and reports what it skips. A file item's routine only queues a
// job. The jobs run on workers in runs of consecutive ones (the heavy ones
// first; see PlanRuns), each worker reading the archive file at offsets
// through a buffer of its own, which a run of small items fills a block at
// a time, and making files in the folders it walked for the run's items
// before; whenever a question
// is about to be asked and at the end of the loop, the run waits for the
// jobs gathered so far. Every BatchLength jobs the gathered ones go to the
// workers while the loop goes on (one batch on the workers at a time).
// Everything an item reports goes to its slot, and the slots are let out in
// the archive's order: the lines, results and exit code are those of one
// thread. Testing goes through TestDirectory.

bool TUnzipRun::StartSideBySide() {
  FParallel = false;
  if (FThreads < 2 || dynamic_cast<TAbSpanReadStream *>(&FZip->Stream())) return false;
  // The bytes of the items selected, for the progress line only.
  FAllBytes = 0;
  if (C.Progress) {
    ForEachItem([this](TAbZipItem &aItem) {
      if (!Selected(aItem) || aItem.UncompressedSize() <= 0) return;
      const int64_t Size = aItem.UncompressedSize();
      FAllBytes = Size > INT64_MAX - FAllBytes ? INT64_MAX : FAllBytes + Size;
    });
  }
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
  FOpenSlot = tSlot;
}

void TUnzipRun::CloseSlot() {
  if (!tSlot) return;
  if (!tSlot->HasJob) tSlot->Done.store(true, std::memory_order_release);
  tSlot = nullptr;
  FOpenSlot = nullptr;
}

void TUnzipRun::QueueJob(TAbZipItem &aItem) {
  // A full batch goes to the workers once they are done with the one
  // before (whose lines then go out; this item's slot is not done, so its
  // lines wait): the jobs kept at once stay few whatever the archive holds,
  // and the workers decode while the run makes the next items' folders.
  if (FJobs.size() >= BatchLength) {
    WaitBatch();
    StartBatch();
  }
  auto Job = std::make_unique<TJob>();
  Job->State = S().ForJob(&aItem);
  Job->Item = &aItem;
  // An item made on demand goes with its job, and is dropped with it once
  // its batch is done.
  if (FHeld.get() == &aItem) Job->Held = std::move(FHeld);
  Job->Slot = tSlot;
  tSlot->HasJob = true;
  FJobs.push_back(std::move(Job));
  if (FWritingFiles) FQueued.insert(NameKey(S().Output()));
}

bool TUnzipRun::PathOfQueuedJob(const TAbArchiveItem &aItem) const {
  const std::optional<std::string> Stored =
      MakeStoredOutputName(aItem.FileName(), aItem.IsDirectory(), !O.JunkPaths);
  if (!Stored) return false;
  const std::string Key = NameKey(WithTrailingBackslash(FBaseDir) + *Stored);
  for (size_t End = Key.size(); End > FBaseDir.size();) {
    const std::string_view Part = std::string_view(Key).substr(0, End);
    if (FQueued.contains(Part) || (FRunning && FRunning->Outputs.contains(Part))) return true;
    const size_t Separator = Key.rfind('\\', End - 1);
    if (Separator == std::string::npos) break;
    End = Separator;
  }
  return false;
}

// A slot's lines go out once it is done and closed, and the slot goes
// with them: the slots kept are those of the items in hand.
void TUnzipRun::FlushSlots() {
  while (!FSlots.empty() && &FSlots.front() != FOpenSlot &&
         FSlots.front().Done.load(std::memory_order_acquire)) {
    TSlot &Slot = FSlots.front();
    for (const auto &Op : Slot.Ops) Op();
    for (int i = 0; i < Slot.Oks; ++i) FResult.AddOk(std::string(), std::string());
    FSlots.pop_front();
  }
}

void TUnzipRun::RunJobs() {
  WaitBatch();
  StartBatch();
  WaitBatch();
}

// The jobs gathered go to the workers, in runs (see PlanRuns) weighed by
// their bytes and the making of their files; the run goes on gathering the
// next batch meanwhile.
void TUnzipRun::StartBatch() {
  if (FJobs.empty()) return;
  FRunning = std::make_unique<TBatch>();
  TBatch &B = *FRunning;
  B.Jobs = std::move(FJobs);
  B.Outputs = std::move(FQueued);
  FJobs.clear();
  FQueued.clear();
  const auto Weight = [&B](size_t i) {
    const int64_t Bytes = std::max<int64_t>(B.Jobs[i]->Item->UncompressedSize(), 0);
    return std::min(Bytes, INT64_MAX - JobWeight) + JobWeight;
  };
  const TRunPlan Plan = PlanRuns(B.Jobs.size(), Weight, MaxJobRunLength);
  B.Order.reserve(B.Jobs.size());
  B.RunEnds.reserve(Plan.Order.size());
  for (const uint32_t Run : Plan.Order) {
    for (size_t i = Plan.Starts[Run]; i < Plan.Starts[Run + 1]; ++i) B.Order.push_back(B.Jobs[i].get());
    B.RunEnds.push_back(B.Order.size());
  }
  FFinished.store(0);
  const size_t Count = std::min<size_t>(FThreads, B.RunEnds.size());
  FSpareThreads = SpareThreads(Count);
  B.Workers.reserve(Count);
  for (size_t i = 0; i < Count; ++i) {
    try {
      B.Workers.emplace_back([this, &B] { Work(B); });
    } catch (const std::system_error &) {
      break; // the ones started take every job
    }
  }
  if (B.Workers.empty()) {
    TSlot *const Current = tSlot;
    tSlot = nullptr;
    Work(B);
    tSlot = Current;
  }
}

// Waits for the batch on the workers, letting the lines out in order as
// its items end.
void TUnzipRun::WaitBatch() {
  TSlot *const Current = tSlot;
  tSlot = nullptr; // the slots' lines go out from here
  if (FRunning) {
    TBatch &B = *FRunning;
    const TJob *Shown = nullptr;
    while (FFinished.load() < B.Order.size()) {
      {
        std::unique_lock<std::mutex> L(FLock);
        FWake.wait_for(L, std::chrono::milliseconds(100), [this] { return FChanged; });
        FChanged = false;
      }
      FlushSlots();
      ShowBatchProgress(B.Order, Shown);
    }
    for (std::thread &W : B.Workers) W.join();
    for (const TJob *Job : B.Order)
      if (Job->Item->UncompressedSize() > 0)
        FBytesBefore = Job->Item->UncompressedSize() > INT64_MAX - FBytesBefore
                           ? INT64_MAX
                           : FBytesBefore + Job->Item->UncompressedSize();
    FRunning.reset();
  }
  FlushSlots();
  tSlot = Current;
}

void TUnzipRun::Work(TBatch &aBatch) {
  // The worker's reader over the archive (see DecodeItem), its reads
  // bounded by each run's items.
  auto File = std::make_unique<TBufferedReadStream>(FZip->Stream());
  TOutputFolders Folders; // the worker's own, walked again without following links
  const std::vector<TJob *> &Order = aBatch.Order;
  for (size_t Run; (Run = aBatch.Next.fetch_add(1)) < aBatch.RunEnds.size();) {
    const size_t From = Run == 0 ? 0 : aBatch.RunEnds[Run - 1];
    const size_t To = aBatch.RunEnds[Run];
    File->SetReadEnd(ReadEndOf(&Order[From], To - From));
    for (size_t i = From; i < To; ++i) {
      TJob &Job = *Order[i];
      if (!GStopRequested) RunJob(Job, File, Folders);
      Job.Percent.store(100, std::memory_order_relaxed);
      Job.Slot->Done.store(true, std::memory_order_release);
      // The run lets the lines out every tenth of a second; it is woken for
      // the last job only.
      if (FFinished.fetch_add(1) + 1 == Order.size()) {
        std::lock_guard<std::mutex> L(FLock);
        FChanged = true;
        FWake.notify_one();
      }
    }
  }
}

// One job on a worker: as the item routine and the failure event would on
// the run's own thread, with the worker's own reader over the archive.
void TUnzipRun::RunJob(TJob &aJob, std::unique_ptr<TBufferedReadStream> &aFile, TOutputFolders &aFolders) {
  tItemState = &aJob.State;
  tSlot = aJob.Slot;
  TAbZipItemReader Reader = ItemReader(&aJob.Percent);
  Reader.Folders = &aFolders;
  DecodeItem(*aJob.Item, Reader, aFile);
  tSlot = nullptr;
  tItemState = nullptr;
}

// The threads an item may decode on when aWorkers work side by side: the
// one of its worker, and those no worker takes (all of them for an archive
// of one item). With as many workers as threads, more for one item would
// only add the memory of more decoders.
unsigned TUnzipRun::SpareThreads(size_t aWorkers) const {
  return aWorkers >= FThreads ? 1 : FThreads - static_cast<unsigned>(aWorkers) + 1;
}

// How a worker reads items: the run's password and retries, its events;
// aPercent follows the item's decoding. The archive reader is DecodeItem's
// to make.
TAbZipItemReader TUnzipRun::ItemReader(std::atomic<int> *aPercent) {
  TAbZipItemReader Reader;
  Reader.Password = FZip->Password();
  Reader.PasswordRetries = FZip->PasswordRetries();
  // A large bzip2 item decodes its blocks on the threads no other worker
  // takes (see SpareThreads).
  Reader.DecodeThreads = static_cast<int>(FSpareThreads);
  // Only where nobody can be asked (see WrapItemRoutines): the asker
  // gives the password back as it was.
  Reader.OnNeedPassword = [this](TAbRawString &NewPassword) {
    std::lock_guard<std::mutex> L(FAskLock);
    FPasswords.Ask(S().Item(), PrintableName(ItemName()), NewPassword.Bytes());
  };
  Reader.OnProgress = [aPercent](uint8_t Progress, bool &Abort) {
    if (aPercent) aPercent->store(Progress, std::memory_order_relaxed);
    if (GStopRequested) Abort = true;
  };
  Reader.OnBadCRC = [this](TAbZipItem &Failed) { OnItemFailure(&Failed, ecMorvane, AbZipBadCRC); };
  return Reader;
}

// Decodes the calling thread's item (S()) through aReader, over the archive
// with a reader of the thread's own (aFile, made at the first use): to the
// item's output when files are written, else a test (the engine's strict
// one with --strict); then its report.
void TUnzipRun::DecodeItem(TAbZipItem &aItem, TAbZipItemReader &aReader,
                           std::unique_ptr<TBufferedReadStream> &aFile) {
  try {
    try {
      // Reads at offsets of the archive file, with a block of its own.
      if (!aFile) aFile = std::make_unique<TBufferedReadStream>(FZip->Stream());
      aReader.Stream = aFile.get();
      if (FWritingFiles) {
        ExtractZipItemToFileWith(FBaseDir, aItem, S().Output(), aReader);
      } else if (O.Strict) {
        CheckZipItemWith(aItem, aReader);
      } else {
        // One sink per thread, emptied for each item.
        static thread_local TAbBitBucketStream Sink;
        Sink.Reset();
        ExtractZipItemToStreamWith(aItem, Sink, aReader);
      }
      if (!O.Strict) CheckLocalName(aItem);
      if (!S().Ended()) ReportOk(FWritingFiles ? S().Output() : std::string());
    } catch (const std::exception &E) {
      S().Remember(E);
      TAbErrorClass Class = ecOther;
      int32_t Code = 0;
      ClassifyException(E, Class, Code);
      OnItemFailure(&aItem, Class, Code);
    }
  } catch (...) {
    S().Drop(); // nothing more can be said (out of memory)
  }
}

// -t side by side over the directory kept for items on demand. The items
// are cut into runs of consecutive items (see PlanTestRuns); a worker takes
// a run, reads its records with a reader of its own, tests each item (the
// plain ones the quick way, the rest made into an item object of its own)
// and reports into the run's one slot, which the run's own thread lets out
// in the archive's order. Nothing per item is kept beyond its slot's lines
// (an item that passes is only counted), so a million items cost no more
// memory than a few.
void TUnzipRun::TestDirectory() {
  const TAbZipDirectory &Directory = *FZip->Directory();
  FParallel = true;
  FAllBytes = Directory.TotalUncompressed();
  const TRunPlan Plan = PlanTestRuns(Directory);
  const size_t Runs = Plan.Order.size();
  // The workers hold the runs' slots by address: the run's thread takes
  // the slots out of FSlots as their lines go.
  std::vector<TSlot *> Slots(Runs);
  for (size_t i = 0; i < Runs; ++i) Slots[i] = &FSlots.emplace_back();
  std::atomic<size_t> Next{0};
  std::atomic<int64_t> Bytes{0}; // of the items tested
  FFinished.store(0);
  std::vector<std::thread> Workers;
  const size_t Count = std::min<size_t>(FThreads, Runs);
  FSpareThreads = SpareThreads(Count);
  for (size_t i = 0; i < Count; ++i) {
    try {
      Workers.emplace_back([&] { TestChunks(Directory, Plan, Slots, Next, Bytes); });
    } catch (const std::system_error &) {
      break; // the ones started take every run
    }
  }
  if (Workers.empty()) TestChunks(Directory, Plan, Slots, Next, Bytes);
  while (FFinished.load() < Runs) {
    {
      std::unique_lock<std::mutex> L(FLock);
      FWake.wait_for(L, std::chrono::milliseconds(100), [this] { return FChanged; });
      FChanged = false;
    }
    FlushSlots();
    if (C.Progress && FAllBytes > 0)
      C.Progress->SetArchivePercent(
          static_cast<int>(std::min(100.0, static_cast<double>(Bytes.load()) * 100.0 / static_cast<double>(FAllBytes))));
  }
  for (std::thread &W : Workers) W.join();
  FlushSlots();
  if (FRecordsFailure) std::rethrow_exception(FRecordsFailure);
}

// Cuts aCount items of aWeight each (at least 0) into runs of consecutive
// ones and orders the runs. A run ends after aMaxLength items, or, with
// several workers, once its items weigh a share of all (1/32 of each
// worker's part), so that heavy items lie in runs of their own and the runs
// can be shared out evenly. Runs much heavier than the others go first,
// the heaviest first, so that no worker is left with one at the end while
// the others wait; the rest keep the archive's order, so that their lines
// go out as they come rather than wait in memory for the runs before them,
// and a worker reads and writes the items of a run one after another.
TUnzipRun::TRunPlan TUnzipRun::PlanRuns(size_t aCount, const std::function<int64_t(size_t)> &aWeight,
                                        size_t aMaxLength) const {
  const size_t Count = aCount;
  const auto Add = [](int64_t aSum, int64_t aRoom) { return std::min(aSum, INT64_MAX - aRoom) + aRoom; };
  int64_t Total = 0;
  if (FThreads > 1)
    for (size_t i = 0; i < Count; ++i) Total = Add(Total, aWeight(i));
  const int64_t Share = FThreads > 1 ? std::max<int64_t>(Total / (int64_t{FThreads} * 32), 1) : INT64_MAX;
  TRunPlan Plan;
  std::vector<int64_t> Weight;
  for (size_t i = 0; i < Count;) {
    Plan.Starts.push_back(i);
    int64_t W = 0;
    for (size_t n = 0; i < Count && n < aMaxLength && W < Share; ++n, ++i) W = Add(W, aWeight(i));
    Weight.push_back(W);
  }
  const size_t Runs = Plan.Starts.size();
  Plan.Starts.push_back(Count);
  Plan.Order.resize(Runs);
  for (size_t i = 0; i < Runs; ++i) Plan.Order[i] = static_cast<uint32_t>(i);
  if (FThreads < 2 || Runs < 2) return Plan;
  const int64_t Heavy = Total / static_cast<int64_t>(Runs) * 2; // twice the mean
  const auto Light = std::stable_partition(Plan.Order.begin(), Plan.Order.end(),
                                           [&](uint32_t Run) { return Weight[Run] > Heavy; });
  std::stable_sort(Plan.Order.begin(), Light, [&](uint32_t A, uint32_t B) { return Weight[A] > Weight[B]; });
  return Plan;
}

// The runs of a test, each item weighed by its room in the archive: the
// distance from where the one before it ends (its data limit, where the
// next begins) to its own limit. Items lie in the order of their records,
// as writers put them; in another order the rooms are wrong and only the
// sharing out suffers.
TUnzipRun::TRunPlan TUnzipRun::PlanTestRuns(const TAbZipDirectory &aDirectory) const {
  const auto Room = [&aDirectory](size_t aIndex) -> int64_t {
    const int64_t From = aIndex == 0 ? 0 : aDirectory.DataLimit(aIndex - 1);
    const int64_t To = aDirectory.DataLimit(aIndex);
    return From >= 0 && To > From ? To - From : 0;
  };
  return PlanRuns(aDirectory.Count(), Room, MaxTestRunLength);
}

void TUnzipRun::TestChunks(const TAbZipDirectory &aDirectory, const TRunPlan &aPlan,
                           const std::vector<TSlot *> &aSlots, std::atomic<size_t> &aNext,
                           std::atomic<int64_t> &aBytes) {
  TAbZipItem Item;
  TItemState State;
  std::unique_ptr<TBufferedReadStream> File;
  TAbZipDirectory::TReader Records(aDirectory);
  TAbZipItemReader Reader = ItemReader(nullptr); // one for all the worker's items
  // Where an item that passes says nothing of itself (no line, no name in
  // the JSON, every item selected), the plain ones are tested the quick
  // way; the rest, and any the quick test is not sure of, in full.
  std::optional<TAbZipQuickTest> Quick;
  if (!O.Strict && O.Masks.empty() && O.ExcludeMasks.empty() && !O.Json && (!FTextOut || O.Quiet > 0))
    Quick.emplace(aDirectory);
  const size_t Runs = aSlots.size();
  for (size_t Taken; (Taken = aNext.fetch_add(1)) < Runs;) {
    const size_t Run = aPlan.Order[Taken];
    TSlot &Slot = *aSlots[Run];
    tSlot = &Slot;
    tItemState = &State;
    const size_t End = aPlan.Starts[Run + 1];
    int64_t Bytes = 0; // counted for the progress line once per run: the workers share it
    for (size_t i = aPlan.Starts[Run]; i < End && !GStopRequested && !FRecordsFailed.load(std::memory_order_relaxed);
         ++i) {
      try {
        int64_t Size;
        if (Quick && Quick->Passes(Records, i, Size)) {
          ++Slot.Oks;
          if (Size > 0) Bytes += std::min(Size, INT64_MAX - Bytes);
          continue;
        }
        Records.LoadItem(i, Item);
      } catch (...) {
        std::lock_guard<std::mutex> L(FLock);
        if (!FRecordsFailure) FRecordsFailure = std::current_exception();
        FRecordsFailed.store(true);
        break;
      }
      if (!Selected(Item)) continue;
      State.Begin(&Item);
      Reader.Password = FZip->Password(); // as for every item
      DecodeItem(Item, Reader, File);
      if (Item.UncompressedSize() > 0) Bytes += std::min(Item.UncompressedSize(), INT64_MAX - Bytes);
    }
    aBytes.fetch_add(Bytes, std::memory_order_relaxed);
    tSlot = nullptr;
    tItemState = nullptr;
    Slot.Done.store(true, std::memory_order_release);
    // The run lets the lines out every tenth of a second; it is woken for
    // the last run only.
    if (FFinished.fetch_add(1) + 1 == Runs) {
      std::lock_guard<std::mutex> L(FLock);
      FChanged = true;
      FWake.notify_one();
    }
  }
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

} // namespace ovk
