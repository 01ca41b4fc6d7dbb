// The terminal form of AskOkCancel on POSIX.
#pragma once

#include <string>

namespace ovk {

// Writes "Caption: Text [OK/Cancel] " to aOut and reads one line from aIn:
// an empty line or one starting with o, O, y or Y is OK; anything else, the
// end of input or a read error is Cancel. Answers Cancel without writing
// anything when aIn is not a terminal.
bool AskOkCancelOnTerminal(int aIn, int aOut, const std::string &Caption, const std::string &Text);

} // namespace ovk
