// The questions ovk-unzip puts to the person at the terminal, and the
// progress line it draws there.
//
// Questions are asked only when standard input is a terminal; without one
// every question has its safe answer (never replace a file, no password, no
// further disk), so that a script or a pipe never hangs and never loses data.
// The terminal is reached through ITerminal so that the decisions can be
// tested with scripted answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "platform/console.h"

namespace ovk {

class ITerminal {
public:
  virtual ~ITerminal() = default;
  // Can a question be asked at all?
  virtual bool CanAsk() const = 0;
  // Shows aPrompt and reads one line (without its line end); with aEcho
  // false the typed characters are not shown (passwords). Nothing at the
  // end of input or on a read error.
  virtual std::optional<std::string> Ask(const std::string &aPrompt, bool aEcho) = 0;
};

// The user's terminal (/dev/tty; the console on Windows), used when
// standard input is a terminal. Echo is turned off for a hidden answer and
// restored afterwards, also when the program is interrupted while it waits.
class TTtyTerminal : public ITerminal {
public:
  bool CanAsk() const override { return FTerminal.IsOpen(); }
  std::optional<std::string> Ask(const std::string &aPrompt, bool aEcho) override {
    return FTerminal.Ask(aPrompt, aEcho);
  }

private:
  TUserTerminal FTerminal;
};

// ---- replacing existing files ----

enum class TReplaceAnswer : uint8_t { raYes, raNo, raAll, raNone, raRename, raUnknown };
using enum TReplaceAnswer;

// One answer to "replace NAME? [y]es, [n]o, [A]ll, [N]one, [r]ename:". As in
// unzip, "A" and "N" must be capitals (they apply to every later file); "y",
// "n" and "r" may be either case except that "N" means None. Blanks around
// the answer are ignored; only the first letter counts.
TReplaceAnswer ParseReplaceAnswer(std::string_view aAnswer);

enum class TReplaceDecision : uint8_t {
  rdReplace,      // write over the file (perhaps under a new name)
  rdKeep,         // keep the existing file: the user said so, or -n
  rdKeepNoAnswer, // keep it because nobody could be asked (a warning)
};
using enum TReplaceDecision;

// Decides, file by file, whether an existing file is replaced, following -o
// and -n, else asking the terminal and remembering "All" and "None".
class TReplaceAsker {
public:
  TReplaceAsker(TOverwriteMode aMode, ITerminal *aTerminal) : FMode(aMode), FTerminal(aTerminal) {}
  // aShownName: the file as the user knows it; aNewName receives a new
  // native name when the user chose rename (else it is left alone).
  TReplaceDecision Decide(const std::string &aShownName, std::string &aNewName);

private:
  TOverwriteMode FMode;
  ITerminal *FTerminal;
};

// ---- passwords ----

// Answers the engine's password requests. The engine asks again after a
// wrong password (up to its retry count) and asks first when no password is
// set. An empty answer (or the end of input, or no terminal) gives the
// previous password back and stops the asking for that item, so the item
// fails with the password error and the run goes on; an empty new password
// would instead stop the whole archive.
class TPasswordAsker {
public:
  TPasswordAsker(ITerminal *aTerminal, std::string aArchiveShownName)
      : FTerminal(aTerminal), FArchive(std::move(aArchiveShownName)) {}
  // aItemKey tells items apart (the item's address); aItemName is shown.
  void Ask(const void *aItemKey, const std::string &aItemName, std::string &aPassword);
  // Was the asking given up for this item?
  bool GaveUp(const void *aItemKey) const { return FGaveUpItem == aItemKey && aItemKey != nullptr; }

private:
  ITerminal *FTerminal;
  std::string FArchive;
  const void *FGaveUpItem = nullptr;
  const void *FAskedItem = nullptr;
};

// ---- disks and parts of a spanned set ----

// "Insert disk N ..." on the terminal: true to go on, false to stop (also
// without a terminal).
bool AskForDiskOnTerminal(ITerminal *aTerminal, const std::string &aText);
// A missing part of a split set: asks for its path. Returns the native path
// typed, or nothing to stop.
std::optional<std::string> AskForPartOnTerminal(ITerminal *aTerminal, const std::string &aMissingNative);

// ---- the progress line ----

// Two meters on one line, like the launcher's item and archive meters:
//   [#########-----------]  45% b.txt  [####----------------]  20% all
// The line is drawn on a terminal only, not before about a second of work
// has passed (short runs show nothing), at most ten times a second, and is
// wiped before any other output.
class TProgressLine {
public:
  using TClock = std::chrono::steady_clock;
  // aFd: where to draw (standard error); aEnabled false draws nothing ever.
  TProgressLine(int aFd, bool aEnabled);
  ~TProgressLine();
  TProgressLine(const TProgressLine &) = delete;
  TProgressLine &operator=(const TProgressLine &) = delete;

  void StartItem(const std::string &aName);
  void SetItemPercent(int aPercent);
  void SetArchivePercent(int aPercent);
  // Wipes the line if it is shown (before other output).
  void Clear();

  // The text of the line for a terminal aWidth columns wide (no line end).
  static std::string Render(int aItemPercent, int aArchivePercent, std::string_view aName, int aWidth);
  // For tests: a clock to use instead of the steady clock.
  void SetClock(std::function<TClock::time_point()> aClock) { FClock = std::move(aClock); }

private:
  void Draw(bool aForce);
  int FFd;
  bool FEnabled;
  bool FShown = false;
  std::function<TClock::time_point()> FClock;
  TClock::time_point FStart;
  TClock::time_point FLastDraw;
  std::string FName;
  int FItemPercent = 0;
  int FArchivePercent = 0;
  int FDrawnItem = -1, FDrawnArchive = -1;
};

} // namespace ovk
