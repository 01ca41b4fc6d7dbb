// The launcher without a window: the same flows on a model view, with
// progress and messages on the console.
//
//   ovk-launcher --run [--disc DIR]
//   ovk-launcher --install DIR [--no-desktop] [--no-startmenu] [--overwrite] [--disc DIR]
//
// --disc DIR uses DIR as the disc instead of the current folder (the
// launcher changes into it first); a relative --install DIR is then taken
// from the folder the command was given in. Without --overwrite, the install
// copy replaces no existing file (a refused replacement fails the install).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher_platform.h"
#include "launcher/unzipper.h"

namespace ovk {

// Exit codes of the headless mode.
enum : int {
  HeadlessOk = 0,             // the flow reached the program and started it
  HeadlessError = 1,          // an error ended the flow (the window's error box)
  HeadlessInstallFailed = 2,  // the install copy failed (the install failure message)
  HeadlessNotStarted = 3,     // everything ran, but the program could not be started
  HeadlessUsage = 64          // the command line was not understood
};

// Is this command line one for the headless mode (--run, --install, --help)?
bool IsHeadlessCommandLine(const std::vector<std::string> &aArgs);

// One of the headless mode's two outputs (standard output, standard error):
// UTF-8 text, flushed after each message and each step of the meter. Kept
// apart from C++ streams so that a program can bring its own (the Windows
// launcher writes to its handles or console, and links no stream library).
class THeadlessOutput {
public:
  virtual ~THeadlessOutput() = default;
  virtual void Write(std::string_view aText) = 0;
  virtual void Flush() {}
  // A terminal: the archive meter updates one line in place.
  virtual bool IsTerminal() const { return false; }
};

// Runs the headless mode; aArgs without the program name. Returns the exit
// code. (launcher/headless_stream.h runs it on std::cout and std::cerr.)
int RunHeadless(const std::vector<std::string> &aArgs, THeadlessOutput &aOut, THeadlessOutput &aErr,
                TLauncherPlatform &aPlatform, const TUnzipperFactory &aUnzipperFactory,
                const std::string &aArchivePassword);

// The usage text.
std::string HeadlessUsageText(const std::string &aProgram);

} // namespace ovk
