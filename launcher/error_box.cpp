#include "launcher/error_box.h"

#include "archive/exceptions.h"

namespace ovk {

std::string InnermostMessage(std::exception_ptr aException) {
  // Nesting is bounded: a cycle of inner exceptions cannot hang the box.
  for (int Depth = 0; Depth < 64 && aException; ++Depth) {
    try {
      std::rethrow_exception(aException);
    } catch (const EAbBadStream &E) {
      if (!E.InnerException()) return E.what();
      aException = E.InnerException();
    } catch (const std::exception &E) {
      auto *Nested = dynamic_cast<const std::nested_exception *>(&E);
      if (!Nested || !Nested->nested_ptr()) return E.what();
      aException = Nested->nested_ptr();
    } catch (...) {
      return "Unknown exception";
    }
  }
  return {};
}

std::string WithFinalPeriod(const std::string &aMessage) {
  if (aMessage.empty()) return aMessage;
  // The last character: the start of the last UTF-8 sequence.
  size_t Start = aMessage.size() - 1;
  while (Start > 0 && (static_cast<unsigned char>(aMessage[Start]) & 0xC0) == 0x80) --Start;
  auto Lead = static_cast<unsigned char>(aMessage[Start]);
  // Any character beyond ASCII sorts above "."; so does every ASCII one past it.
  bool Above = Lead >= 0x80 || Lead > '.';
  return Above ? aMessage + "." : aMessage;
}

std::string ErrorBoxText(std::exception_ptr aException) { return WithFinalPeriod(InnermostMessage(aException)); }

std::string ProgramTitle(const std::string &aExecutableName) {
  std::string Name = aExecutableName.substr(aExecutableName.find_last_of("/\\") + 1);
  Name = Name.substr(0, Name.find('.'));
  for (size_t I = 1; I < Name.size(); ++I)
    if (Name[I] >= 'A' && Name[I] <= 'Z') Name[I] = static_cast<char>(Name[I] - 'A' + 'a');
  return Name;
}

} // namespace ovk
