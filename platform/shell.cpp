// The portable half of the shell services: command-line splitting.
#include "platform/shell.h"

#include <utility>

namespace ovk {

std::vector<std::string> SplitCommandLine(std::string_view aCommandLine) {
  std::vector<std::string> Args;
  std::string Current;
  bool InArg = false;    // a character of the current argument was seen
  size_t Backslashes = 0; // backslashes just before the current character
  int Quotes = 0;         // 0 outside quotes, 1 inside; 2 only while counting a run
  size_t I = 0;
  while (I < aCommandLine.size()) {
    char C = aCommandLine[I];
    if ((C == ' ' || C == '\t') && Quotes == 0) {
      if (InArg) Args.push_back(std::move(Current));
      Current.clear();
      InArg = false;
      Backslashes = 0;
      ++I;
      continue;
    }
    InArg = true;
    if (C == '\\') {
      Current += '\\';
      ++Backslashes;
      ++I;
      continue;
    }
    if (C != '"') {
      Current += C;
      Backslashes = 0;
      ++I;
      continue;
    }
    // A quotation mark: the backslashes before it are halved.
    if (Backslashes % 2 == 0) {
      Current.resize(Current.size() - Backslashes / 2);
      ++Quotes;
    } else {
      Current.resize(Current.size() - Backslashes / 2 - 1);
      Current += '"';
    }
    Backslashes = 0;
    ++I;
    // A run of further marks: every third one counting the opening mark is literal.
    while (I < aCommandLine.size() && aCommandLine[I] == '"') {
      if (++Quotes == 3) {
        Current += '"';
        Quotes = 0;
      }
      ++I;
    }
    if (Quotes == 2) Quotes = 0;
  }
  if (InArg) Args.push_back(std::move(Current));
  return Args;
}

} // namespace ovk
