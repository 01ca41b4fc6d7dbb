// The text console of a command-line program: its standard descriptors
// (0 input, 1 output, 2 error) and the terminal the user answers questions
// on. POSIX: the descriptors and /dev/tty with termios. Windows: the C
// library's descriptors over their handles, and the console (CONIN$ and
// CONOUT$), where text is written and read as UTF-16 so that every name
// shows whatever the console's code page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovk {

// The program's arguments without its name, in UTF-8 (on Windows from the
// wide command line: the narrow argv holds the ANSI code page's bytes).
std::vector<std::string> ProgramArguments(int argc, char **argv);

constexpr int StdInputFd = 0;
constexpr int StdOutputFd = 1;
constexpr int StdErrorFd = 2;

// Is the descriptor a terminal (on Windows: a console)?
bool IsTerminalFd(int aFd);
// Writes all of aText (UTF-8, or any bytes to a file or pipe) to the
// descriptor, past its C library buffer. 0, or the system's error code
// (SysErrorMessage tells it).
int WriteToFd(int aFd, std::string_view aText);
// The width in columns of the terminal behind the descriptor; 0 when it is
// no terminal or the width is unknown.
int TerminalColumns(int aFd);

// The user's terminal for questions, open when standard input is one. Only
// one question is open at a time.
class TUserTerminal {
public:
  TUserTerminal();
  ~TUserTerminal();
  TUserTerminal(const TUserTerminal &) = delete;
  TUserTerminal &operator=(const TUserTerminal &) = delete;

  bool IsOpen() const;
  // Shows aPrompt and reads one line (without its line end). With aEcho
  // false the typed characters are not shown; echo comes back afterwards,
  // also when the program is interrupted while it waits. Nothing at the end
  // of input or on a read error.
  std::optional<std::string> Ask(const std::string &aPrompt, bool aEcho);

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

} // namespace ovk
