// ovk-unzip: extract, list or test ZIP archives with the archive engine.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output_streams.h"
#include "cli/run_result.h"
#include "cli/terminal.h"
#include "cli/unzip_command.h"
#include "platform/console.h"

namespace {

// The first interrupt asks the run to stop at the next progress report, so
// that the engine removes the file it was writing; a second one ends the
// program at once.
extern "C" void OnInterrupt(int aSignal) {
  ovk::RequestUnzipStop();
  std::signal(aSignal, SIG_DFL);
}

} // namespace

int main(int argc, char **argv) {
  std::ios::sync_with_stdio(false);
#ifndef _WIN32
  // The C library reads the local time zone from /etc/localtime when TZ is
  // not set, and then looks at that file again at every time conversion
  // (one per extracted file); naming the same file stops the re-checking.
  setenv("TZ", ":/etc/localtime", 0);
#endif
  const std::vector<std::string> Args = ovk::ProgramArguments(argc, argv);
  const ovk::TParseResult Parsed = ovk::ParseUnzipCommandLine(Args);
  if (!Parsed.Ok()) {
    std::cerr << "ovk-unzip: " << Parsed.Error << "\nTry 'ovk-unzip --help'.\n";
    return ovk::uxUsage;
  }
  const ovk::TUnzipOptions &Options = Parsed.Options;

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);

  ovk::TTtyTerminal Terminal;
  // A progress line only for long work, on a terminal, when nothing asked
  // for quiet or for machine-readable output.
  const bool Working = Options.Mode == ovk::umExtract || Options.Mode == ovk::umTest;
  const bool ShowProgress = Working && Options.Quiet == 0 && !Options.Json &&
                            ovk::IsTerminalFd(ovk::StdErrorFd) && ovk::IsTerminalFd(ovk::StdOutputFd);
  ovk::TProgressLine Progress(ovk::StdErrorFd, ShowProgress);

  // Listings and messages through the platform console (UTF-16 on a
  // Windows console); messages unbuffered, as on the standard error stream.
  ovk::TFdTextBuffer OutBuffer(ovk::StdOutputFd), ErrBuffer(ovk::StdErrorFd);
  std::ostream Out(&OutBuffer), Err(&ErrBuffer);
  Err.setf(std::ios::unitbuf);
  ovk::TUnzipConsole Console{Out, Err, &Terminal, &Progress, ovk::StdOutputFd};
  const int Code = ovk::RunUnzip(Options, Console);
  Out.flush();
  return Code;
}
