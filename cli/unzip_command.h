// One run of ovk-unzip over the engine: open the archive with the unzipper
// component, then list, test, pipe or extract through it.
//
// Nothing here decodes or places files itself: extraction is the archive's
// extraction loop with the ZIP item routines the unzipper installs; testing
// and -p go through the unzipper's ExtractToStream (and TestTaggedItems for
// --strict). The run only listens to the engine's events (confirm, replace,
// password, failure, progress, disks) and keeps the text of each exception
// the item routines raise, by wrapping the installed routines, since the
// failure event carries only a class and a code.
#pragma once

#include <iosfwd>

#include "cli/options.h"

namespace ovk {

class ITerminal;
class TProgressLine;

// Where a run's text goes and whom it may ask.
struct TUnzipConsole {
  std::ostream &Out;                 // listings, item lines (standard output)
  std::ostream &Err;                 // failures, summary (standard error)
  ITerminal *Terminal = nullptr;     // questions; none: nobody to ask
  TProgressLine *Progress = nullptr; // the progress line; none: no progress
  int PipeFd = 1;                    // the destination of -p
};

// Runs the command and returns its exit code (see run_result.h).
int RunUnzip(const TUnzipOptions &aOptions, TUnzipConsole &aConsole);

// Set by the interrupt handler that main installs; the run stops at the next
// progress report, and the engine removes the file of the item it was
// writing.
void RequestUnzipStop();

} // namespace ovk
