/*
 * Turns errno values into message text and EInOutError objects; ENOENT with the context "a.txt"
 * gives "No such file or directory: a.txt".
 */
#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"

namespace ovk {

std::string SysErrorMessage(int aErrorCode) {
  char Buf[256];
  // GNU strerror_r returns the text (possibly not in Buf).
  const char *Text = strerror_r(aErrorCode, Buf, sizeof Buf);
  return Text ? std::string(Text) : std::string("System error ") + std::to_string(aErrorCode);
}

// Call this straight after the failure, since later calls may overwrite errno.
int GetLastOSError() { return errno; }

EInOutError EInOutError::FromOsError(int aErrorCode, const std::string &aWhat) {
  std::string Msg = SysErrorMessage(aErrorCode);
  if (!aWhat.empty()) Msg += ": " + aWhat;
  return EInOutError(aErrorCode, Msg);
}

} // namespace ovk
