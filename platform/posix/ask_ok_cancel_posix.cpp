/*
 * Puts an OK/Cancel question to the user and returns true for OK. An installed handler answers
 * first; without one the question goes to standard error and one line is read from standard input.
 * Input that is no terminal, a failed write or end of input all count as Cancel.
 */
#include "platform/posix/ask_ok_cancel_posix.h"

#include <cerrno>
#include <unistd.h>

#include "platform/ask_ok_cancel.h"

namespace ovk {

namespace {

// Built on first use, so a handler may be set even during static initialization.
TAskOkCancelHandler &Handler() {
  static TAskOkCancelHandler H;
  return H;
}

bool WriteAll(int aFd, const std::string &aText) {
  size_t Done = 0;
  while (Done < aText.size()) {
    ssize_t N = ::write(aFd, aText.data() + Done, aText.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    Done += static_cast<size_t>(N);
  }
  return true;
}

} // namespace

void SetAskOkCancelHandler(TAskOkCancelHandler aHandler) { Handler() = std::move(aHandler); }

bool AskOkCancel(const std::string &Caption, const std::string &Text) {
  if (Handler()) return Handler()(Caption, Text);
  return AskOkCancelOnTerminal(STDIN_FILENO, STDERR_FILENO, Caption, Text);
}

bool AskOkCancelOnTerminal(int aIn, int aOut, const std::string &Caption, const std::string &Text) {
  if (!::isatty(aIn)) return false;
  if (!WriteAll(aOut, Caption + ": " + Text + " [OK/Cancel] ")) return false;
  // One line, read byte by byte so that nothing after it is consumed.
  std::string Line;
  for (;;) {
    char C;
    ssize_t N = ::read(aIn, &C, 1);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false; // end of input: nobody answers
    if (C == '\n' || C == '\r') break;
    // Characters past 256 are dropped but still read, up to the line end.
    if (Line.size() < 256) Line += C;
  }
  size_t First = Line.find_first_not_of(" \t");
  if (First == std::string::npos) return true; // Enter: the default button
  char C = Line[First];
  // The first non-blank character decides: "  yes" gives true, "cancel" false.
  return C == 'o' || C == 'O' || C == 'y' || C == 'Y';
}

} // namespace ovk
