/*
 * Adapts C++ streams to the headless output interface and starts the headless run on them.
 */
#include "launcher/headless_stream.h"

#include <iostream>

#include "launcher/sdi_main.h"
#include "platform/console.h"

namespace ovk {

void TStreamHeadlessOutput::Write(std::string_view aText) {
  // The length is passed explicitly because a string view need not end in a null character.
  FStream.write(aText.data(), static_cast<std::streamsize>(aText.size()));
}

void TStreamHeadlessOutput::Flush() {
  FStream.flush();
}

int RunHeadless(const std::vector<std::string> &aArgs, std::ostream &aOut, std::ostream &aErr) {
  TStreamHeadlessOutput Out(aOut, &aOut == &std::cout && IsTerminalFd(StdOutputFd));
  TStreamHeadlessOutput Err(aErr);
  TLauncherPlatform Platform;
  return RunHeadless(aArgs, Out, Err, Platform, CreateAbUnZipper, ArchivePassword());
}

} // namespace ovk
