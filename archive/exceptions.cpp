/*
 * Supplies the texts of the archive exceptions, builds those whose message needs more than a plain
 * lookup, and sorts caught exceptions into error classes. A constructor looks its text up by code,
 * fills in its values and hands the finished message and the same code to its base class. The
 * inflate and deflate errors bypass the table and carry no code. On the catching side,
 * ClassifyException works from the object's type and code, so message texts are not parsed.
 */
#include "archive/exceptions.h"

#include <cstdio>

namespace ovk {

namespace {

struct TMessage {
  int32_t Code;
  const char *Text;
};

// The engine's message table, in code order.
constexpr TMessage Messages[] = {
    {AbZipVersionNeeded, "Cannot extract file - newer version required"},
    {AbUnknownCompressionMethod, "Cannot extract file - unsupported compression method"},
    {AbNoExtractionMethod, "Cannot extract file - no extraction support provided"},
    {AbInvalidPassword, "Cannot extract file - invalid password"},
    {AbNoInsertionMethod, "Cannot insert file - no insertion support provided"},
    {AbInvalidFactor, "Invalid Reduce Factor"},
    {AbUserAbort, "Process aborted by user"},
    {AbArchiveBusy, "Archive is busy - cannot process new requests"},
    {AbBadSpanStream, "Spanned archives must be opened as file streams"},
    {AbNoOverwriteSpanStream, "Cannot update an existing spanned disk set"},
    {AbNoSuchDirectory, "Directory does not exist"},
    {AbBadStream, "Invalid Stream"},
    {AbZipBadCRC, "Failed CRC Check"},
    {AbFileNotFound, "File not found"},
    {AbInvalidLFH, "Invalid Local File Header entry"},
    {AbNoArchive, "Archive does not exist - Filename is blank"},
    {AbErrZipInvalid, "Invalid file - not a PKZip file"},
    {AbReadError, "Error reading archive"},
    {AbUnhandledFileType, "Unhandled Archive Type"},
    {AbSpanningNotSupported, "Spanning not supported by this Archive type"},
    {AbZipOverlappedItems, "Invalid archive - overlapping items (possible zip bomb)"},
    {AbZipItemTooLong, "Item data longer than its declared size"},
    {AbZipItemOutOfPlace, "Item data overlap another item or the directory"},
    {AbZipItemSizeInvalid, "Item size or offset out of range"},
    {AbZipAesAuthentication, "AES authentication code mismatch - the item's data are damaged"},
    {AbZipAesTruncated, "AES-encrypted item is truncated"},
    {AbBBSReadTooManyBytes, "BBS: request to read too many bytes [%d]"},
    {AbBBSSeekOutsideBuffer, "BBS: New position is outside the buffer"},
    {AbBBSInvalidOrigin, "BBS: Invalid Origin value"},
    {AbNoCabinetDll, "Cannot load cabinet.dll"},
    {AbVMSInvalidOrigin, "VMS: invalid origin %d, should be 0, 1, 2"},
    {AbVMSErrorOpenSwap, "VMS: Cannot open swap file %s"},
    {AbVMSSeekFail, "VMS: Failed to seek in swap file %s"},
    {AbVMSReadFail, "VMS: Failed to read %d bytes from swap file %s"},
    {AbVMSWriteFail, "VMS: Failed to write %d bytes to swap file %s"},
    {AbGzipBadCRC, "Bad CRC"},
    {AbGzipBadFileSize, "Bad File Size"},
    {AbTarInvalid, "Invalid Tar"},
    {AbTarBadFileName, "File name too long"},
    {AbTarBadLinkName, "Symbolic link path too long"},
    {AbTarBadOp, "Unsupported Operation"},
};

// Fills the placeholders of a table text in order: each "%d" or "%s" takes the
// next argument, given here already as text.
std::string FillPlaceholders(const std::string &aFormat, std::initializer_list<std::string> aArgs) {
  // With "VMS: Failed to read %d bytes from swap file %s" and the arguments "512" and "a.tmp" the
  // result is "VMS: Failed to read 512 bytes from swap file a.tmp". Inserted text is not scanned
  // again, so a "%s" inside a file name stays as it is.
  std::string Result;
  auto Arg = aArgs.begin();
  for (size_t I = 0; I < aFormat.size(); ++I) {
    // The length test comes before the look at the next character, so a "%" at the very end is
    // copied as plain text. So is a placeholder left over once the arguments run out; surplus
    // arguments are ignored.
    if (aFormat[I] == '%' && I + 1 < aFormat.size() && (aFormat[I + 1] == 'd' || aFormat[I + 1] == 's') &&
        Arg != aArgs.end()) {
      Result += *Arg++;
      ++I;
    } else {
      Result += aFormat[I];
    }
  }
  return Result;
}

} // namespace

const char *const AbLogCreateErrorS = "Error creating Log File";
const char *const AbGzipInvalidS = "Invalid Gzip";
const char *const AbPathNotFoundS = "Path not found";

// Searches the table from the top. Placeholders come back unfilled, so a caller with values must
// pass the text through FillPlaceholders. AbDuplicateName (7) has no row and gives an empty
// string.
std::string AbStrRes(int32_t aCode) {
  for (const TMessage &M : Messages)
    if (M.Code == aCode) return M.Text;
  return {};
}

// FInnerException stays null here; only the route through CreateInner can set it.
EAbBadStream::EAbBadStream() : EAbException(AbStrRes(AbBadStream), AbBadStream) {}

EAbBadStream::EAbBadStream(std::string aMessage, std::exception_ptr aInner)
    : EAbException(std::move(aMessage), AbBadStream), FInnerException(std::move(aInner)) {}

// The inner text is reached by rethrowing the pointer and catching it again. An inner "disk full"
// gives "Invalid Stream", CR LF, "disk full". Nothing follows the CR LF for an object not derived
// from std::exception, or for a null pointer, which must not be given to rethrow_exception.
EAbBadStream EAbBadStream::CreateInner(std::exception_ptr aInnerException) {
  std::string Inner;
  if (aInnerException) {
    try {
      std::rethrow_exception(aInnerException);
    } catch (const std::exception &E) {
      Inner = E.what();
    } catch (...) {
    }
  }
  return EAbBadStream(AbStrRes(AbBadStream) + "\r\n" + Inner, aInnerException);
}

// Value 5 gives "VMS: invalid origin 5, should be 0, 1, 2".
EAbVMSInvalidOrigin::EAbVMSInvalidOrigin(int32_t Value)
    : EAbZipException(FillPlaceholders(AbStrRes(AbVMSInvalidOrigin), {std::to_string(Value)}),
                      AbVMSInvalidOrigin) {}

EAbVMSErrorOpenSwap::EAbVMSErrorOpenSwap(const std::string &Value)
    : EAbZipException(FillPlaceholders(AbStrRes(AbVMSErrorOpenSwap), {Value}), AbVMSErrorOpenSwap) {}

EAbVMSSeekFail::EAbVMSSeekFail(const std::string &Value)
    : EAbZipException(FillPlaceholders(AbStrRes(AbVMSSeekFail), {Value}), AbVMSSeekFail) {}

// Arguments are matched by position, not by type, so they must follow the table text: the count
// first, then the file name.
EAbVMSReadFail::EAbVMSReadFail(int32_t Count, const std::string &Value)
    : EAbZipException(FillPlaceholders(AbStrRes(AbVMSReadFail), {std::to_string(Count), Value}),
                      AbVMSReadFail) {}

EAbVMSWriteFail::EAbVMSWriteFail(int32_t Count, const std::string &Value)
    : EAbZipException(FillPlaceholders(AbStrRes(AbVMSWriteFail), {std::to_string(Count), Value}),
                      AbVMSWriteFail) {}

EAbBBSReadTooManyBytes::EAbBBSReadTooManyBytes(int32_t Count)
    : EAbZipException(FillPlaceholders(AbStrRes(AbBBSReadTooManyBytes), {std::to_string(Count)}),
                      AbBBSReadTooManyBytes) {}

EAbInflateError::EAbInflateError(const std::string &aMsg)
    : Exception("Morvane inflate error, possibly a corrupted compressed stream. (Internal cause: " + aMsg +
                ")") {}

// The empty TRaw tag selects the private constructor, which takes the text as it is; the public
// one would wrap it in the "Internal cause" sentence.
EAbInflateError EAbInflateError::CreateUnknown(const std::string &aMsg, const std::string &aErrorMsg) {
  return EAbInflateError(TRaw{}, aMsg + ": " + aErrorMsg);
}

EAbDeflateError::EAbDeflateError(const std::string &aMsg)
    : Exception("Morvane deflate error. (Internal cause: " + aMsg + ")") {}

EAbDeflateError EAbDeflateError::CreateUnknown(const std::string &aMsg, const std::string &aErrorMsg) {
  return EAbDeflateError(TRaw{}, aMsg + ": " + aErrorMsg);
}

// The first matching type wins, and derived classes match too: EAbNoCabinetDll gives ecMorvane
// with code 50. EAbInflateError does not derive from EAbException and ends as ecOther. Only the
// first two branches set a code.
void ClassifyException(const std::exception &E, TAbErrorClass &ErrorClass, int32_t &ErrorCode) {
  ErrorClass = ecOther;
  ErrorCode = 0;
  if (auto *Ab = dynamic_cast<const EAbException *>(&E)) {
    ErrorClass = ecMorvane;
    ErrorCode = Ab->ErrorCode;
  } else if (auto *Io = dynamic_cast<const EInOutError *>(&E)) {
    ErrorClass = ecInOutError;
    ErrorCode = Io->ErrorCode;
  } else if (dynamic_cast<const EFilerError *>(&E)) {
    ErrorClass = ecFilerError;
  } else if (dynamic_cast<const EFOpenError *>(&E)) {
    ErrorClass = ecFileOpenError;
  } else if (dynamic_cast<const EFCreateError *>(&E)) {
    ErrorClass = ecFileCreateError;
  }
}

// The outputs are set first, so they already hold ecOther and 0 when the pointer is null or the
// thrown object is not a std::exception.
void ClassifyException(std::exception_ptr E, TAbErrorClass &ErrorClass, int32_t &ErrorCode) {
  ErrorClass = ecOther;
  ErrorCode = 0;
  if (!E) return;
  try {
    std::rethrow_exception(E);
  } catch (const std::exception &Ex) {
    ClassifyException(Ex, ErrorClass, ErrorCode);
  } catch (...) {
  }
}

} // namespace ovk
