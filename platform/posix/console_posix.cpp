// The console on POSIX: descriptors, and /dev/tty with termios for questions.
#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ovk {

namespace {

// The terminal settings to put back when a signal arrives while echo is off.
// Only one question is open at a time (one thread), so one slot is enough.
volatile sig_atomic_t GEchoRestoreFd = -1;
struct termios GEchoRestoreState;

extern "C" void RestoreEchoAndReraise(int aSignal) {
  if (GEchoRestoreFd >= 0) tcsetattr(GEchoRestoreFd, TCSAFLUSH, &GEchoRestoreState);
  ::signal(aSignal, SIG_DFL);
  ::raise(aSignal);
}

} // namespace

std::vector<std::string> ProgramArguments(int argc, char **argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool IsTerminalFd(int aFd) {
  return ::isatty(aFd) != 0;
}

int WriteToFd(int aFd, std::string_view aText) {
  while (!aText.empty()) {
    const ssize_t N = ::write(aFd, aText.data(), aText.size());
    if (N < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    aText.remove_prefix(static_cast<size_t>(N));
  }
  return 0;
}

int TerminalColumns(int aFd) {
  struct winsize Ws;
  if (::ioctl(aFd, TIOCGWINSZ, &Ws) == 0) return Ws.ws_col;
  return 0;
}

struct TUserTerminal::TState {
  int Fd = -1;
};

TUserTerminal::TUserTerminal() : FState(std::make_unique<TState>()) {
  if (::isatty(STDIN_FILENO)) FState->Fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
}

TUserTerminal::~TUserTerminal() {
  if (FState->Fd >= 0) ::close(FState->Fd);
}

bool TUserTerminal::IsOpen() const {
  return FState->Fd >= 0;
}

std::optional<std::string> TUserTerminal::Ask(const std::string &aPrompt, bool aEcho) {
  const int Fd = FState->Fd;
  if (Fd < 0) return std::nullopt;

  // Echo goes off before the prompt is shown, so that an answer typed as
  // soon as the prompt appears is never thrown away with the type-ahead.
  struct termios Saved;
  bool EchoOff = false;
  struct sigaction Old[3];
  const int Signals[3] = {SIGINT, SIGTERM, SIGHUP};
  if (!aEcho && tcgetattr(Fd, &Saved) == 0) {
    GEchoRestoreState = Saved;
    GEchoRestoreFd = Fd;
    struct sigaction Act;
    std::memset(&Act, 0, sizeof Act);
    Act.sa_handler = RestoreEchoAndReraise;
    sigemptyset(&Act.sa_mask);
    for (int i = 0; i < 3; ++i)
      sigaction(Signals[i], &Act, &Old[i]);
    struct termios Quiet = Saved;
    Quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    Quiet.c_lflag |= ECHONL;
    EchoOff = tcsetattr(Fd, TCSAFLUSH, &Quiet) == 0;
    if (!EchoOff) {
      GEchoRestoreFd = -1;
      for (int i = 0; i < 3; ++i)
        sigaction(Signals[i], &Old[i], nullptr);
    }
  }

  if (WriteToFd(Fd, aPrompt) != 0) {
    if (EchoOff) {
      tcsetattr(Fd, TCSAFLUSH, &Saved);
      GEchoRestoreFd = -1;
      for (int i = 0; i < 3; ++i)
        sigaction(Signals[i], &Old[i], nullptr);
    }
    return std::nullopt;
  }

  std::string Line;
  bool Got = false;
  for (;;) {
    char C;
    const ssize_t N = ::read(Fd, &C, 1);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Got = true;
    if (C == '\n') break;
    Line += C;
  }

  if (EchoOff) {
    tcsetattr(Fd, TCSANOW, &Saved);
    GEchoRestoreFd = -1;
    for (int i = 0; i < 3; ++i)
      sigaction(Signals[i], &Old[i], nullptr);
  }
  if (!Got) {
    WriteToFd(Fd, "\n");
    return std::nullopt;
  }
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  return Line;
}

} // namespace ovk
