// The archive engine's exception family.
//
// EAbException carries an ErrorCode; each subclass has a fixed code and a
// fixed English message from the message table (exceptions.cpp). The inflate
// engine's exceptions derive from the general ovk::Exception instead and carry
// no code. ClassifyException turns any caught exception into an error class
// and code for the archive's item-failure event.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/exceptions.h"

namespace ovk {

// Codes of the family; code 7 (a duplicate name) has no class and is only
// reported through the item-failure event.
enum : int32_t {
  AbZipVersionNeeded = 1,
  AbUnknownCompressionMethod = 2,
  AbNoExtractionMethod = 3,
  AbInvalidPassword = 4,
  AbNoInsertionMethod = 5,
  AbInvalidFactor = 6,
  AbDuplicateName = 7,
  AbUserAbort = 9,
  AbArchiveBusy = 10,
  AbBadSpanStream = 11,
  AbNoOverwriteSpanStream = 12,
  AbNoSuchDirectory = 15,
  AbBadStream = 17,
  AbZipBadCRC = 19,
  AbFileNotFound = 21,
  AbInvalidLFH = 22,
  AbNoArchive = 23,
  AbErrZipInvalid = 24,
  AbReadError = 25,
  AbUnhandledFileType = 28,
  AbSpanningNotSupported = 29,
  // Safety checks on hostile archives (codes of this engine's own).
  AbZipOverlappedItems = 30,
  AbZipItemTooLong = 31,
  AbZipItemOutOfPlace = 32,
  AbZipItemSizeInvalid = 33,
  AbZipAesAuthentication = 34,
  AbZipAesTruncated = 35,
  AbBBSReadTooManyBytes = 40,
  AbBBSSeekOutsideBuffer = 41,
  AbBBSInvalidOrigin = 42,
  AbNoCabinetDll = 50,
  AbVMSInvalidOrigin = 101,
  AbVMSErrorOpenSwap = 102,
  AbVMSSeekFail = 103,
  AbVMSReadFail = 104,
  AbVMSWriteFail = 105,
  AbGzipBadCRC = 201,
  AbGzipBadFileSize = 202,
  AbTarInvalid = 220,
  AbTarBadFileName = 221,
  AbTarBadLinkName = 222,
  AbTarBadOp = 223,
};

// The message table text of a code ("" for a code without one).
std::string AbStrRes(int32_t aCode);
// Texts of the table that no single code owns.
extern const char *const AbLogCreateErrorS;  // "Error creating Log File"
extern const char *const AbGzipInvalidS;     // "Invalid Gzip"
extern const char *const AbPathNotFoundS;    // "Path not found"

class EAbException : public Exception {
public:
  // Raised directly with a message of the raiser's choosing: ErrorCode 0.
  explicit EAbException(std::string aMessage, int32_t aErrorCode = 0)
      : Exception(std::move(aMessage)), ErrorCode(aErrorCode) {}
  int32_t ErrorCode;
};

// A subclass with a fixed code whose message comes from the table.
#define OVK_AB_FIXED_EXCEPTION(Name, Base, Code)                               \
  class Name : public Base {                                                   \
  public:                                                                      \
    Name() : Base(AbStrRes(Code), Code) {}                                     \
                                                                               \
  protected:                                                                   \
    Name(std::string aMessage, int32_t aCode) : Base(std::move(aMessage), aCode) {} \
  };

// Intermediate classes: never raised themselves; they let a caller catch a
// whole archive kind.
#define OVK_AB_GROUP_EXCEPTION(Name)                                           \
  class Name : public EAbException {                                           \
  protected:                                                                   \
    Name(std::string aMessage, int32_t aCode) : EAbException(std::move(aMessage), aCode) {} \
  };

OVK_AB_FIXED_EXCEPTION(EAbArchiveBusy, EAbException, AbArchiveBusy)
OVK_AB_FIXED_EXCEPTION(EAbFileNotFound, EAbException, AbFileNotFound)
OVK_AB_FIXED_EXCEPTION(EAbNoArchive, EAbException, AbNoArchive)
OVK_AB_FIXED_EXCEPTION(EAbUserAbort, EAbException, AbUserAbort)
OVK_AB_FIXED_EXCEPTION(EAbNoSuchDirectory, EAbException, AbNoSuchDirectory)
OVK_AB_FIXED_EXCEPTION(EAbUnhandledType, EAbException, AbUnhandledFileType)
OVK_AB_FIXED_EXCEPTION(EAbSpanningNotSupported, EAbException, AbSpanningNotSupported)

// "Invalid Stream"; CreateInner appends CR LF and the inner exception's message
// and keeps the inner exception (not owned: a shared exception_ptr).
class EAbBadStream : public EAbException {
public:
  EAbBadStream();
  static EAbBadStream CreateInner(std::exception_ptr aInnerException);
  std::exception_ptr InnerException() const { return FInnerException; }

private:
  EAbBadStream(std::string aMessage, std::exception_ptr aInner);
  std::exception_ptr FInnerException;
};

OVK_AB_GROUP_EXCEPTION(EAbZipException)
OVK_AB_FIXED_EXCEPTION(EAbZipBadSpanStream, EAbZipException, AbBadSpanStream)
OVK_AB_FIXED_EXCEPTION(EAbZipBadCRC, EAbZipException, AbZipBadCRC)
OVK_AB_FIXED_EXCEPTION(EAbZipInvalid, EAbZipException, AbErrZipInvalid)
OVK_AB_FIXED_EXCEPTION(EAbZipInvalidFactor, EAbZipException, AbInvalidFactor)
OVK_AB_FIXED_EXCEPTION(EAbZipInvalidLFH, EAbZipException, AbInvalidLFH)
OVK_AB_FIXED_EXCEPTION(EAbZipInvalidMethod, EAbZipException, AbUnknownCompressionMethod)
OVK_AB_FIXED_EXCEPTION(EAbZipInvalidPassword, EAbZipException, AbInvalidPassword)
OVK_AB_FIXED_EXCEPTION(EAbZipNoExtraction, EAbZipException, AbNoExtractionMethod)
OVK_AB_FIXED_EXCEPTION(EAbZipNoInsertion, EAbZipException, AbNoInsertionMethod)
OVK_AB_FIXED_EXCEPTION(EAbZipSpanOverwrite, EAbZipException, AbNoOverwriteSpanStream)
OVK_AB_FIXED_EXCEPTION(EAbZipVersion, EAbZipException, AbZipVersionNeeded)
// An item whose method or encryption this engine does not decode, named in
// the message ("compression method 93 (Zstandard) is not supported", "AES
// encryption (WinZip) is not supported"); the code is the unknown method's.
class EAbZipUnsupported : public EAbZipInvalidMethod {
public:
  explicit EAbZipUnsupported(std::string aWhat)
      : EAbZipInvalidMethod(std::move(aWhat), AbUnknownCompressionMethod) {}
};
OVK_AB_FIXED_EXCEPTION(EAbReadError, EAbZipException, AbReadError)
// The archive's items overlap the way zip bombs are built (several directory
// records on one local header, an item's data holding the next local
// header): the whole archive is refused.
OVK_AB_FIXED_EXCEPTION(EAbZipOverlap, EAbZipException, AbZipOverlappedItems)
// An item decodes to more bytes than its directory record declares.
OVK_AB_FIXED_EXCEPTION(EAbZipItemTooLong, EAbZipException, AbZipItemTooLong)
// An item's local header and data do not fit where the directory puts them:
// they run into the next item or into the directory.
OVK_AB_FIXED_EXCEPTION(EAbZipItemOutOfPlace, EAbZipException, AbZipItemOutOfPlace)
// An item's size or offset no stream can honour (2^63 or more).
OVK_AB_FIXED_EXCEPTION(EAbZipItemSizeInvalid, EAbZipException, AbZipItemSizeInvalid)
// A WinZip AES item whose authentication code (HMAC-SHA1 over the encrypted
// data) does not match: the data were changed after encryption.
OVK_AB_FIXED_EXCEPTION(EAbZipAesAuthentication, EAbZipException, AbZipAesAuthentication)
// A WinZip AES item that ends before its salt, password check, data and
// authentication code are all there.
OVK_AB_FIXED_EXCEPTION(EAbZipAesTruncated, EAbZipException, AbZipAesTruncated)
OVK_AB_FIXED_EXCEPTION(EAbBBSSeekOutsideBuffer, EAbZipException, AbBBSSeekOutsideBuffer)
OVK_AB_FIXED_EXCEPTION(EAbBBSInvalidOrigin, EAbZipException, AbBBSInvalidOrigin)

class EAbVMSInvalidOrigin : public EAbZipException {
public:
  explicit EAbVMSInvalidOrigin(int32_t Value);
};
class EAbVMSErrorOpenSwap : public EAbZipException {
public:
  explicit EAbVMSErrorOpenSwap(const std::string &Value);
};
class EAbVMSSeekFail : public EAbZipException {
public:
  explicit EAbVMSSeekFail(const std::string &Value);
};
class EAbVMSReadFail : public EAbZipException {
public:
  EAbVMSReadFail(int32_t Count, const std::string &Value);
};
class EAbVMSWriteFail : public EAbZipException {
public:
  EAbVMSWriteFail(int32_t Count, const std::string &Value);
};
class EAbBBSReadTooManyBytes : public EAbZipException {
public:
  explicit EAbBBSReadTooManyBytes(int32_t Count);
};

OVK_AB_GROUP_EXCEPTION(EAbGzipException)
OVK_AB_FIXED_EXCEPTION(EAbGzipBadCRC, EAbGzipException, AbGzipBadCRC)
OVK_AB_FIXED_EXCEPTION(EAbGzipBadFileSize, EAbGzipException, AbGzipBadFileSize)
// The gzip reader's invalid-file error. Its constructor loads the code and
// message of EAbSpanningNotSupported (29); the table's "Invalid Gzip" text is
// not used by it.
OVK_AB_FIXED_EXCEPTION(EAbGzipInvalid, EAbGzipException, AbSpanningNotSupported)

OVK_AB_GROUP_EXCEPTION(EAbTarException)
OVK_AB_FIXED_EXCEPTION(EAbTarInvalid, EAbTarException, AbTarInvalid)
OVK_AB_FIXED_EXCEPTION(EAbTarBadFileName, EAbTarException, AbTarBadFileName)
OVK_AB_FIXED_EXCEPTION(EAbTarBadLinkName, EAbTarException, AbTarBadLinkName)
OVK_AB_FIXED_EXCEPTION(EAbTarBadOp, EAbTarException, AbTarBadOp)

OVK_AB_GROUP_EXCEPTION(EAbCabException)
OVK_AB_FIXED_EXCEPTION(EAbNoCabinetDll, EAbCabException, AbNoCabinetDll)

#undef OVK_AB_FIXED_EXCEPTION
#undef OVK_AB_GROUP_EXCEPTION

// ---- the inflate and deflate engines' family (no ErrorCode) ----

// "Morvane inflate error, possibly a corrupted compressed stream. (Internal cause: " + aMsg + ")"
class EAbInflateError : public Exception {
public:
  explicit EAbInflateError(const std::string &aMsg);
  // aMsg + ": " + aErrorMsg
  static EAbInflateError CreateUnknown(const std::string &aMsg, const std::string &aErrorMsg);

private:
  struct TRaw {};
  EAbInflateError(TRaw, std::string aText) : Exception(std::move(aText)) {}
};

// "Morvane deflate error. (Internal cause: " + aMsg + ")"
class EAbDeflateError : public Exception {
public:
  explicit EAbDeflateError(const std::string &aMsg);
  static EAbDeflateError CreateUnknown(const std::string &aMsg, const std::string &aErrorMsg);

private:
  struct TRaw {};
  EAbDeflateError(TRaw, std::string aText) : Exception(std::move(aText)) {}
};

// Raised inside the inflate engine with a diagnostic text ending in the
// raising routine's name; the entry routine converts it to EAbInflateError.
class EAbInternalInflateError : public Exception {
  using Exception::Exception;
};
class EAbInternalDeflateError : public Exception {
  using Exception::Exception;
};
// Stops a partial inflate early (empty message).
class EAbPartSizedInflate : public Exception {
public:
  EAbPartSizedInflate() : Exception("") {}
};
// A progress callback of the compression engines asked to stop.
class EAbAbortProgress : public Exception {
public:
  EAbAbortProgress() : Exception("Process aborted by user") {}
};

// ---- classification ----

enum class TAbErrorClass : uint8_t {
  ecMorvane,
  ecInOutError,
  ecFilerError,
  ecFileCreateError,
  ecFileOpenError,
  ecCabError,
  ecOther
};
using enum TAbErrorClass;

// Classifies a caught exception. An exception of a type outside the system's
// root (a std::bad_alloc, say) is ecOther with code 0.
void ClassifyException(const std::exception &E, TAbErrorClass &ErrorClass, int32_t &ErrorCode);
// The same for an exception_ptr (nullptr gives ecOther, 0).
void ClassifyException(std::exception_ptr E, TAbErrorClass &ErrorClass, int32_t &ErrorCode);

} // namespace ovk
