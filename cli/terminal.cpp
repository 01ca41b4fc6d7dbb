// Terminal questions and the progress line of ovk-unzip (see terminal.h).
#include "cli/terminal.h"

#include <algorithm>
#include <cstring>

#include "platform/codepages.h"

namespace ovk {

namespace {

// Writes to the descriptor; a failure leaves the line as it is.
void WriteAll(int aFd, std::string_view aText) {
  WriteToFd(aFd, aText);
}

// The result is a copy, so it outlives the view it came from. A trailing '\r' goes as well, so an
// answer read with a CR LF line end still matches; an answer of blanks only comes back empty, a
// case each caller handles in its own way.
std::string Trimmed(std::string_view aText) {
  while (!aText.empty() && (aText.front() == ' ' || aText.front() == '\t')) aText.remove_prefix(1);
  while (!aText.empty() && (aText.back() == ' ' || aText.back() == '\t' || aText.back() == '\r'))
    aText.remove_suffix(1);
  return std::string(aText);
}

} // namespace

// ---- replacing ----

TReplaceAnswer ParseReplaceAnswer(std::string_view aAnswer) {
  const std::string A = Trimmed(aAnswer);
  // A bare Enter picks no default: Decide puts the question again.
  if (A.empty()) return raUnknown;
  switch (A[0]) {
  case 'y':
  case 'Y': return raYes;
  case 'n': return raNo;
  case 'N': return raNone;
  // A lower-case 'a' ends in raUnknown, so a slip of the finger cannot switch on replacement for
  // every later file.
  case 'A': return raAll;
  case 'r':
  case 'R': return raRename;
  default: return raUnknown;
  }
}

// FMode is both the starting option and the memory: "All" and "None" overwrite it, so later calls
// return from the first switch without asking. aNewName is written only once a non-empty name was
// typed.
TReplaceDecision TReplaceAsker::Decide(const std::string &aShownName, std::string &aNewName) {
  switch (FMode) {
  case omAlways: return rdReplace;
  case omNever: return rdKeep;
  case omAsk: break;
  }
  if (!FTerminal || !FTerminal->CanAsk()) return rdKeepNoAnswer;
  for (;;) {
    const auto Answer = FTerminal->Ask("replace " + aShownName + "? [y]es, [n]o, [A]ll, [N]one, [r]ename: ", true);
    if (!Answer) return rdKeepNoAnswer; // end of input: nobody to answer
    switch (ParseReplaceAnswer(*Answer)) {
    case raYes: return rdReplace;
    case raNo: return rdKeep;
    case raAll: FMode = omAlways; return rdReplace;
    case raNone: FMode = omNever; return rdKeep;
    case raRename: {
      const auto NewName = FTerminal->Ask("new name: ", true);
      if (!NewName) return rdKeepNoAnswer;
      const std::string Name = Trimmed(*NewName);
      // Inside the switch, continue acts on the for loop, so the replace question is put again,
      // not the name prompt.
      if (Name.empty()) continue; // back to the question
      aNewName = Name;
      return rdReplace;
    }
    case raUnknown: break; // ask again
    }
  }
}

// ---- passwords ----

void TPasswordAsker::Ask(const void *aItemKey, const std::string &aItemName, std::string &aPassword) {
  // Returning without touching aPassword leaves the caller's previous password in place, here and
  // on the other early exits.
  if (GaveUp(aItemKey)) return;
  if (!FTerminal || !FTerminal->CanAsk()) {
    FGaveUpItem = aItemKey;
    return;
  }
  // A second request in a row for the same key means the last password did not work. For item
  // b.txt in a.zip the first prompt is "[a.zip] b.txt password: ", the next one "password
  // incorrect--reenter: ".
  const std::string Prompt =
      FAskedItem == aItemKey ? "password incorrect--reenter: " : "[" + FArchive + "] " + aItemName + " password: ";
  FAskedItem = aItemKey;
  const auto Answer = FTerminal->Ask(Prompt, false);
  if (!Answer || Answer->empty()) {
    FGaveUpItem = aItemKey; // keep the previous password: the item fails, the run goes on
    return;
  }
  // Taken untrimmed, unlike the other answers, since blanks can belong to a password.
  aPassword = *Answer;
}

// ---- disks and parts ----

bool AskForDiskOnTerminal(ITerminal *aTerminal, const std::string &aText) {
  if (!aTerminal || !aTerminal->CanAsk()) return false;
  const auto Answer = aTerminal->Ask(aText + "; press Enter when ready, or type q to stop: ", true);
  if (!Answer) return false;
  const std::string A = Trimmed(*Answer);
  // Only a first letter of q stops, so "quit" stops too; any other text counts as ready.
  return A.empty() || (A[0] != 'q' && A[0] != 'Q');
}

std::optional<std::string> AskForPartOnTerminal(ITerminal *aTerminal, const std::string &aMissingNative) {
  if (!aTerminal || !aTerminal->CanAsk()) return std::nullopt;
  const auto Answer =
      aTerminal->Ask("part " + aMissingNative + " not found; type its path, or press Enter to stop: ", true);
  if (!Answer) return std::nullopt;
  std::string A = Trimmed(*Answer);
  if (A.empty()) return std::nullopt;
  return A;
}

// ---- progress ----

namespace {
constexpr auto ProgressDelay = std::chrono::milliseconds(1000);   // show only work longer than this
constexpr auto ProgressInterval = std::chrono::milliseconds(100); // redraw at most this often
constexpr int BarWidth = 20;

// The division rounds down: 45 gives 45 * 20 / 100 = 9 '#' and 11 '-', and 99 gives 19, so the bar
// is full only at 100. Without the clamp, a percentage above 100 would make the count of '-'
// negative and the cast to size_t huge.
std::string Bar(int aPercent) {
  const int P = std::clamp(aPercent, 0, 100);
  const int Filled = P * BarWidth / 100;
  return "[" + std::string(static_cast<size_t>(Filled), '#') + std::string(static_cast<size_t>(BarWidth - Filled), '-') +
         "]";
}

std::string Percent(int aPercent) {
  char Buf[8];
  std::snprintf(Buf, sizeof Buf, "%3d%%", std::clamp(aPercent, 0, 100));
  return Buf;
}

// The first aColumns code points of a UTF-8 text (a rough column count).
std::string FitColumns(std::string_view aText, size_t aColumns) {
  std::string Out;
  size_t Columns = 0;
  for (size_t i = 0; i < aText.size();) {
    const auto B = static_cast<unsigned char>(aText[i]);
    // The lead byte alone gives the length; a stray continuation byte counts as one column. substr
    // stops at the end of the text, so a sequence cut short there is not read past.
    const size_t Len = B < 0x80 ? 1 : B >= 0xF0 ? 4 : B >= 0xE0 ? 3 : B >= 0xC0 ? 2 : 1;
    if (Columns + 1 > aColumns) break;
    // A line feed or an escape in a stored name would move the cursor and break the one-line
    // display.
    if (B < 0x20 || B == 0x7F) Out += '?';
    else Out.append(aText.substr(i, Len));
    ++Columns;
    i += Len;
  }
  return Out;
}
} // namespace

TProgressLine::TProgressLine(int aFd, bool aEnabled)
    : FFd(aFd), FEnabled(aEnabled), FClock([] { return TClock::now(); }) {
  // The delay before the first drawing runs from construction, not from the first item.
  FStart = FClock();
  FLastDraw = FStart;
}

TProgressLine::~TProgressLine() { Clear(); }

std::string TProgressLine::Render(int aItemPercent, int aArchivePercent, std::string_view aName, int aWidth) {
  // Fixed parts: two bars of BarWidth + 2, two percentages of 4, blanks and
  // the word "all".
  const std::string Tail = "  " + Bar(aArchivePercent) + " " + Percent(aArchivePercent) + " all";
  const std::string Head = Bar(aItemPercent) + " " + Percent(aItemPercent) + " ";
  // With 80 columns: Head takes 28 and Tail 33, which leaves 80 - 1 - 61 = 18 for the name. The
  // last column stays free so that the line does not wrap, as '\r' returns only to the start of
  // the current row.
  const int Room = aWidth - 1 - static_cast<int>(Head.size() + Tail.size());
  if (Room < 4) {
    // Too narrow for everything: the archive meter alone.
    return FitColumns(Bar(aArchivePercent) + " " + Percent(aArchivePercent), static_cast<size_t>(std::max(aWidth - 1, 0)));
  }
  std::string Name = FitColumns(aName, static_cast<size_t>(Room));
  // Pad to a fixed width so that the archive meter does not move.
  size_t Shown = 0;
  // Continuation bytes are left out because size() counts bytes: a two-byte letter would otherwise
  // leave the padding one column short.
  for (unsigned char B : Name)
    if ((B & 0xC0) != 0x80) ++Shown;
  Name.append(static_cast<size_t>(Room) - std::min(Shown, static_cast<size_t>(Room)), ' ');
  return Head + Name + Tail;
}

void TProgressLine::StartItem(const std::string &aName) {
  FName = aName;
  FItemPercent = 0;
  Draw(false);
}

void TProgressLine::SetItemPercent(int aPercent) {
  FItemPercent = aPercent;
  Draw(false);
}

void TProgressLine::SetArchivePercent(int aPercent) {
  FArchivePercent = aPercent;
  Draw(false);
}

// An update that is not drawn is not lost: the setters have already stored the values, and the
// next call that passes these checks shows the latest ones.
void TProgressLine::Draw(bool aForce) {
  if (!FEnabled) return;
  const auto Now = FClock();
  if (Now - FStart < ProgressDelay) return;
  // FShown is part of this check and the next, so after Clear the line can come back at once, even
  // with unchanged percentages.
  if (!aForce && FShown && Now - FLastDraw < ProgressInterval) return;
  if (FShown && FDrawnItem == FItemPercent && FDrawnArchive == FArchivePercent) return;
  int Width = 80;
  // Asked at each drawing, so a resized window is followed; 80 stands in when the width is not
  // known.
  if (const int Columns = TerminalColumns(FFd); Columns > 0) Width = Columns;
  WriteAll(FFd, "\r" + Render(FItemPercent, FArchivePercent, FName, Width));
  FShown = true;
  FLastDraw = Now;
  FDrawnItem = FItemPercent;
  FDrawnArchive = FArchivePercent;
}

void TProgressLine::Clear() {
  if (!FShown) return;
  // The escape sequence erases from the cursor to the end of the row, hence the '\r' first.
  WriteAll(FFd, "\r\x1b[K");
  FShown = false;
  FDrawnItem = FDrawnArchive = -1;
}

} // namespace ovk
