// Standard output and error for the headless mode of a GUI program.
//
// ovk-launcher.exe is a GUI program: Windows gives it no console of its own.
// While a TConsoleStreams lives, std::cout and std::cerr write to the
// standard handles the program was started with when they are real (a pipe
// or a file: the bytes go as they are, UTF-8), else to the console of the
// process that started it (cmd.exe, PowerShell), which the program then
// attaches to. On a console the text is written as UTF-16, so Korean texts
// show whatever the console's code page is. Without either, the output is
// dropped.
#pragma once

#include <memory>
#include <streambuf>

namespace ovk {

class TConsoleStreams {
public:
  TConsoleStreams();
  ~TConsoleStreams();
  TConsoleStreams(const TConsoleStreams &) = delete;
  TConsoleStreams &operator=(const TConsoleStreams &) = delete;

private:
  std::unique_ptr<std::streambuf> FOut, FErr;
  std::streambuf *FOldOut = nullptr;
  std::streambuf *FOldErr = nullptr;
};

} // namespace ovk
