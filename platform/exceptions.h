// Run-time exception types of the platform layer.
//
// Every exception of the system derives from ovk::Exception (a message text).
// The archive engine's family (EAbException and friends) extends it; so do the
// kinds the file and stream layer raises, which pass through the engine
// unchanged and are classified by ClassifyException.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace ovk {

class Exception : public std::exception {
public:
  explicit Exception(std::string aMessage) : FMessage(std::move(aMessage)) {}
  const char *what() const noexcept override { return FMessage.c_str(); }
  const std::string &Message() const noexcept { return FMessage; }

protected:
  void SetMessage(std::string aMessage) { FMessage = std::move(aMessage); }

private:
  std::string FMessage;
};

// Input/output error carrying the operating system's error code (errno on
// POSIX, GetLastError on Windows).
class EInOutError : public Exception {
public:
  EInOutError(int aErrorCode, std::string aMessage)
      : Exception(std::move(aMessage)), ErrorCode(aErrorCode) {}
  // Message built from the code ("<system text> (error N)").
  static EInOutError FromOsError(int aErrorCode, const std::string &aWhat = {});
  int ErrorCode;
};

class EStreamError : public Exception {
  using Exception::Exception;
};

// A stream delivered or accepted fewer bytes than asked (ReadBuffer/WriteBuffer).
class EFilerError : public EStreamError {
  using EStreamError::EStreamError;
};
class EReadError : public EFilerError {
public:
  EReadError() : EFilerError("Stream read error") {}
  explicit EReadError(std::string aMessage) : EFilerError(std::move(aMessage)) {}
};
class EWriteError : public EFilerError {
public:
  EWriteError() : EFilerError("Stream write error") {}
  explicit EWriteError(std::string aMessage) : EFilerError(std::move(aMessage)) {}
};

class EFileStreamError : public EStreamError {
  using EStreamError::EStreamError;
};
// "Cannot open file "NAME". <reason>"
class EFOpenError : public EFileStreamError {
public:
  EFOpenError(const std::string &aFileName, const std::string &aReason)
      : EFileStreamError("Cannot open file \"" + aFileName + "\". " + aReason) {}
};
// "Cannot create file "NAME". <reason>"; ErrorCode is the operating
// system's code (0 where there is none).
class EFCreateError : public EFileStreamError {
public:
  EFCreateError(const std::string &aFileName, const std::string &aReason, int aErrorCode = 0)
      : EFileStreamError("Cannot create file \"" + aFileName + "\". " + aReason), ErrorCode(aErrorCode) {}
  int ErrorCode;
};

// "List index out of bounds (%d)"
class EListError : public Exception {
public:
  explicit EListError(int64_t aIndex)
      : Exception("List index out of bounds (" + std::to_string(aIndex) + ")") {}
};

class EConvertError : public Exception {
  using Exception::Exception;
};

class EInvalidCast : public Exception {
public:
  EInvalidCast() : Exception("Invalid class typecast") {}
};

// Misuse of a class by the program itself. Thrown in every build.
class EAssertionFailed : public Exception {
public:
  EAssertionFailed(const std::string &aMessage, const char *aFile, int aLine)
      : Exception(aMessage + " (" + aFile + ", line " + std::to_string(aLine) + ")") {}
};

// Text of an errno / GetLastError code.
std::string SysErrorMessage(int aErrorCode);
// The operating system's last error code (errno on POSIX).
int GetLastOSError();

} // namespace ovk

// Assertion that throws EAssertionFailed in every build.
#define OVK_ASSERT(cond, msg)                                                  \
  do {                                                                         \
    if (!(cond)) throw ::ovk::EAssertionFailed((msg), __FILE__, __LINE__);     \
  } while (0)
