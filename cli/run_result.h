// The outcome of one ovk-unzip run: what happened to each item, and the exit
// code that follows from it.
//
// Exit codes follow Info-ZIP unzip's, so that scripts written for unzip keep
// working:
//    0  every selected item was extracted (listed, tested) without trouble
//    1  some items were skipped or failed for a reason that is not damage
//       (unsupported method, refused replacement without a terminal, a
//       stored time that is no date, ...)
//    2  damaged archive or item data (bad CRC, corrupt data, bad headers),
//       or an item whose path cannot be made (a file or a link in the way,
//       a name too long for the system)
//    3  the directory holds fewer entries than the end record claims (the
//       ones there are processed)
//    9  the archive was not found or is not a ZIP archive
//   10  the command line was wrong
//   11  a mask matched no item
//   12  the archive was refused: its items overlap (a zip bomb)
//   50  the storage refused the output (disk full, quota, read-only file
//       system, file too large, no permission)
//   81  items were skipped for a method or encryption this engine does not
//       decode, and nothing worse than a warning happened otherwise
//   82  nothing was extracted and every failure was a wrong or missing
//       password
// Several troubles in one run give the highest of their codes, as unzip
// does.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "archive/exceptions.h"

namespace ovk {

enum TUnzipExit : int {
  uxOk = 0,
  uxWarning = 1,
  uxDamaged = 2,
  uxBadArchive = 3,
  uxNotFound = 9,
  uxUsage = 10,
  uxNoMatch = 11,
  uxRefused = 12,
  uxWriteFailed = 50,
  uxUnsupported = 81,
  uxBadPassword = 82,
};

// Why an item failed, as far as the exit code cares.
enum class TFailureKind : uint8_t {
  fkPassword,    // wrong or missing password
  fkDamaged,     // the item's data or headers are damaged
  fkUnsupported, // a method or version this engine does not decode
  fkWrite,       // the storage refused the output (full, quota, read-only, permission)
  fkPath,        // the output path cannot be made: a file or link in the way, a name too long
  fkAborted,     // the user stopped it
  fkBadTime,     // written whole, but its stored time is no date (file kept)
};
using enum TFailureKind;

// The kind of an exception raised while one item was processed.
TFailureKind ClassifyItemFailure(const std::exception &E);
// The kind of a failure known only by the item-failure event's class and
// code (the CRC check reports through the event without raising).
TFailureKind ClassifyItemFailure(TAbErrorClass aErrorClass, int32_t aErrorCode);
// The exit code of a failure that ends the whole run (opening the archive,
// creating a folder).
int ExitCodeForFatal(const std::exception &E);

enum class TItemStatus : uint8_t {
  isOk,      // extracted, tested or written out
  isFailed,  // the engine reported a failure
  isSkipped, // not attempted: an existing file kept, an unsafe name, ...
};
using enum TItemStatus;

struct TItemResult {
  std::string Name;     // stored name (UTF-8)
  std::string Output;   // native output path, when there is one
  TItemStatus Status = isOk;
  TFailureKind Kind = fkDamaged; // for isFailed
  std::string Message;  // the engine's message, or why it was skipped
  bool FileKept = false; // a failed item whose file stays (bad CRC)
  bool Warn = false;    // a skip that counts as a warning (exit code 1)
};

class TRunResult {
public:
  void AddOk(std::string aName, std::string aOutput);
  void AddFailure(std::string aName, std::string aOutput, TFailureKind aKind, std::string aMessage, bool aFileKept);
  // aWarn: the skip makes the exit code at least 1 (a replacement that could
  // not be asked for); a skip the user chose (-n, "no") does not.
  void AddSkipped(std::string aName, std::string aOutput, std::string aReason, bool aWarn);
  void AddUnmatchedMask(std::string aMask) { FUnmatchedMasks.push_back(std::move(aMask)); }
  // A failure that ended the run before its end (its exit code).
  void SetFatal(int aExitCode, std::string aMessage);
  // Trouble with the archive as a whole that did not stop the run (data in
  // front of it, missing directory entries, a local header naming an item
  // otherwise): its message and the exit code it brings at least.
  void AddWarning(int aExitCode, std::string aMessage);
  // The warnings' messages (none kept after SetKeepItems(false)).
  const std::vector<std::string> &Warnings() const { return FWarnings; }

  // The items recorded: every one, or none after SetKeepItems(false).
  const std::vector<TItemResult> &Items() const { return FItems; }
  // Whether each item and warning is recorded (the default) or only
  // counted: a run that reports no item list keeps nothing per item,
  // however many items fail. The counts and the exit code are the same.
  void SetKeepItems(bool aKeep) { FKeepItems = aKeep; }
  // Every item added, recorded or counted.
  int ItemCount() const { return CountWith(isOk) + CountWith(isFailed) + CountWith(isSkipped); }
  const std::vector<std::string> &UnmatchedMasks() const { return FUnmatchedMasks; }
  bool HasFatal() const { return FFatalCode != uxOk; }
  const std::string &FatalMessage() const { return FFatalMessage; }
  int CountWith(TItemStatus aStatus) const { return FCounts[static_cast<int>(aStatus)]; }

  // The exit code of the run (see the table at the top).
  int ExitCode() const;

private:
  void Count(const TItemResult &aItem);

  std::vector<TItemResult> FItems;
  bool FKeepItems = true;
  // Of every item added, kept or not: the counts by status, and what the
  // exit code takes from them.
  int FCounts[3] = {};
  int FItemCode = uxOk; // the highest code of a failure or a skip
  bool FAnyUnsupported = false;
  bool FAllFailuresPassword = true;
  std::vector<std::string> FUnmatchedMasks;
  int FFatalCode = uxOk;
  std::string FFatalMessage;
  std::vector<std::string> FWarnings;
  int FWarningCode = uxOk;
};

} // namespace ovk
