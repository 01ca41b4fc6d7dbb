// The headless mode on C++ streams: the programs whose output is the C
// library's standard output and error (the Linux launcher, the console-only
// build), and tests that read the output from string streams.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/headless.h"

namespace ovk {

// A headless output over a C++ stream.
class TStreamHeadlessOutput final : public THeadlessOutput {
public:
  explicit TStreamHeadlessOutput(std::ostream &aStream, bool aTerminal = false)
      : FStream(aStream), FTerminal(aTerminal) {}
  void Write(std::string_view aText) override;
  void Flush() override;
  bool IsTerminal() const override { return FTerminal; }

private:
  std::ostream &FStream;
  bool FTerminal;
};

// Runs the headless mode on aOut and aErr with the system's platform, the
// engine's unzipper and the archive password. aOut counts as a terminal when
// it is std::cout and standard output is one.
int RunHeadless(const std::vector<std::string> &aArgs, std::ostream &aOut, std::ostream &aErr);

} // namespace ovk
