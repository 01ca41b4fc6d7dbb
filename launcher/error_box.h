// The default error box: the text it shows for an exception, and the
// program's title that captions every message box.
#pragma once

#include <exception>
#include <string>

namespace ovk {

// The message of the innermost exception: an exception that carries an inner
// one (EAbBadStream's InnerException, std::nested_exception) gives way to it.
std::string InnermostMessage(std::exception_ptr aException);

// The message with "." appended when its last character sorts above "."
// (an empty message stays empty).
std::string WithFinalPeriod(const std::string &aMessage);

// The error box text: WithFinalPeriod(InnermostMessage(...)).
std::string ErrorBoxText(std::exception_ptr aException);

// The program's title: the executable's file name up to its first dot, every
// letter after the first turned to lower case ("SDIAPP.EXE" -> "Sdiapp").
std::string ProgramTitle(const std::string &aExecutableName);

} // namespace ovk
