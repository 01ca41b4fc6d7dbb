// Standard output and error for the headless mode of a GUI program.
//
// ovk-launcher.exe is a GUI program: Windows gives it no console of its own.
// TConsoleOutputs writes to the standard handles the program was started
// with when they are real (a pipe or a file: the bytes go as they are,
// UTF-8), else to the console of the process that started it (cmd.exe,
// PowerShell), which the program then attaches to. On a console the text is
// written as UTF-16, so Korean texts show whatever the console's code page
// is, and the archive meter updates one line in place. Without either, the
// output is dropped. (No C++ streams: the program links no stream library.)
#pragma once

#include <string>
#include <string_view>

#include "launcher/headless.h"
#include "platform/win32/win32_api.h"

namespace ovk {

// One output over one Windows handle. Text is collected and written at each
// flush, when 4096 bytes are pending, and at the end.
class THandleOutput final : public THeadlessOutput {
public:
  explicit THandleOutput(HANDLE aHandle);
  ~THandleOutput() override;
  THandleOutput(const THandleOutput &) = delete;
  THandleOutput &operator=(const THandleOutput &) = delete;

  void Write(std::string_view aText) override;
  void Flush() override { Send(false); }
  bool IsTerminal() const override { return FConsole; }

private:
  // Writes what is pending; on a console an incomplete UTF-8 sequence at the
  // end waits for its rest unless aAll.
  void Send(bool aAll);

  HANDLE FHandle;
  bool FConsole = false;
  std::string FPending;
};

// The program's standard output and error (see above).
class TConsoleOutputs {
public:
  TConsoleOutputs();
  TConsoleOutputs(const TConsoleOutputs &) = delete;
  TConsoleOutputs &operator=(const TConsoleOutputs &) = delete;

  THandleOutput &Out() { return FOut; }
  THandleOutput &Err() { return FErr; }

private:
  static HANDLE Handle(DWORD aWhich);
  THandleOutput FOut;
  THandleOutput FErr;
};

} // namespace ovk
