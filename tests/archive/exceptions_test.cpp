/*
 * Pins down what the archive exception classes report to callers: numeric codes, exact message
 * texts and how a caught exception is sorted into an error class. The classes without constructor
 * arguments go through one template helper, while those that build their text from arguments are
 * constructed and compared one at a time. Two further parts cover wrapping an inner exception and
 * the inflate and deflate texts. The classification test passes exceptions as std::exception_ptr,
 * so archive, stream and standard library types can share one table. The tests share no state and
 * can run in any order.
 */
#include "archive/exceptions.h"

#include <gtest/gtest.h>

using namespace ovk;

namespace {

// Builds E with its default constructor, so a class fits here only if its code and text need no
// argument. Both checks are EXPECT, so a wrong code does not hide a wrong text, and the remaining
// rows still run.
template <class E> void ExpectFixed(int32_t aCode, const char *aMessage) {
  E Ex;
  EXPECT_EQ(Ex.ErrorCode, aCode);
  EXPECT_STREQ(Ex.what(), aMessage);
}

} // namespace

// Codes and texts are compared literally. Rewording a message or renumbering a code in the header
// must be matched here.
TEST(AbExceptions, FixedCodesAndMessages) {
  ExpectFixed<EAbArchiveBusy>(10, "Archive is busy - cannot process new requests");
  ExpectFixed<EAbBadStream>(17, "Invalid Stream");
  ExpectFixed<EAbFileNotFound>(21, "File not found");
  ExpectFixed<EAbNoArchive>(23, "Archive does not exist - Filename is blank");
  ExpectFixed<EAbUserAbort>(9, "Process aborted by user");
  ExpectFixed<EAbNoSuchDirectory>(15, "Directory does not exist");
  ExpectFixed<EAbUnhandledType>(28, "Unhandled Archive Type");
  ExpectFixed<EAbSpanningNotSupported>(29, "Spanning not supported by this Archive type");
  ExpectFixed<EAbZipBadSpanStream>(11, "Spanned archives must be opened as file streams");
  ExpectFixed<EAbZipBadCRC>(19, "Failed CRC Check");
  ExpectFixed<EAbZipInvalid>(24, "Invalid file - not a PKZip file");
  ExpectFixed<EAbZipInvalidFactor>(6, "Invalid Reduce Factor");
  ExpectFixed<EAbZipInvalidLFH>(22, "Invalid Local File Header entry");
  ExpectFixed<EAbZipInvalidMethod>(2, "Cannot extract file - unsupported compression method");
  ExpectFixed<EAbZipInvalidPassword>(4, "Cannot extract file - invalid password");
  ExpectFixed<EAbZipNoExtraction>(3, "Cannot extract file - no extraction support provided");
  ExpectFixed<EAbZipNoInsertion>(5, "Cannot insert file - no insertion support provided");
  ExpectFixed<EAbZipSpanOverwrite>(12, "Cannot update an existing spanned disk set");
  ExpectFixed<EAbZipVersion>(1, "Cannot extract file - newer version required");
  ExpectFixed<EAbReadError>(25, "Error reading archive");
  ExpectFixed<EAbZipOverlap>(30, "Invalid archive - overlapping items (possible zip bomb)");
  ExpectFixed<EAbZipItemTooLong>(31, "Item data longer than its declared size");
  ExpectFixed<EAbZipItemOutOfPlace>(32, "Item data overlap another item or the directory");
  ExpectFixed<EAbZipItemSizeInvalid>(33, "Item size or offset out of range");
  ExpectFixed<EAbZipAesAuthentication>(34, "AES authentication code mismatch - the item's data are damaged");
  ExpectFixed<EAbZipAesTruncated>(35, "AES-encrypted item is truncated");
  ExpectFixed<EAbBBSSeekOutsideBuffer>(41, "BBS: New position is outside the buffer");
  ExpectFixed<EAbBBSInvalidOrigin>(42, "BBS: Invalid Origin value");
  ExpectFixed<EAbGzipBadCRC>(201, "Bad CRC");
  ExpectFixed<EAbGzipBadFileSize>(202, "Bad File Size");
  ExpectFixed<EAbGzipInvalid>(29, "Spanning not supported by this Archive type");
  ExpectFixed<EAbTarInvalid>(220, "Invalid Tar");
  ExpectFixed<EAbTarBadFileName>(221, "File name too long");
  ExpectFixed<EAbTarBadLinkName>(222, "Symbolic link path too long");
  ExpectFixed<EAbTarBadOp>(223, "Unsupported Operation");
  ExpectFixed<EAbNoCabinetDll>(50, "Cannot load cabinet.dll");
}

TEST(AbExceptions, ArgumentForms) {
  EXPECT_STREQ(EAbVMSInvalidOrigin(7).what(), "VMS: invalid origin 7, should be 0, 1, 2");
  EXPECT_STREQ(EAbVMSErrorOpenSwap("s.tmp").what(), "VMS: Cannot open swap file s.tmp");
  EXPECT_STREQ(EAbVMSSeekFail("s.tmp").what(), "VMS: Failed to seek in swap file s.tmp");
  // The swap file name holds "%d" on purpose. It has to come out unchanged, which shows that the
  // finished text is not run through a formatter a second time.
  EAbVMSReadFail R(512, "swap %d.tmp");
  EXPECT_STREQ(R.what(), "VMS: Failed to read 512 bytes from swap file swap %d.tmp");
  EXPECT_EQ(R.ErrorCode, 104);
  // The byte count is printed as a signed number, so -3 stays "-3" and does not turn into a huge
  // unsigned value.
  EXPECT_STREQ(EAbVMSWriteFail(-3, "w").what(), "VMS: Failed to write -3 bytes to swap file w");
  EXPECT_STREQ(EAbBBSReadTooManyBytes(70000).what(), "BBS: request to read too many bytes [70000]");
}

TEST(AbExceptions, BadStreamCreateInnerKeepsInnerException) {
  auto Inner = std::make_exception_ptr(EReadError());
  EAbBadStream E = EAbBadStream::CreateInner(Inner);
  EXPECT_EQ(E.ErrorCode, 17);
  EXPECT_EQ(std::string(E.what()), "Invalid Stream\r\nStream read error");
  // Comparing two exception_ptr values asks whether they refer to the same exception object, so an
  // equal copy would not pass.
  EXPECT_EQ(E.InnerException(), Inner);
  // Without CreateInner there is no inner exception, and callers can test for that with nullptr.
  EXPECT_EQ(EAbBadStream().InnerException(), nullptr);
}

TEST(AbExceptions, InflateFamilyTexts) {
  EXPECT_STREQ(EAbInflateError("x [DecodeData]").what(),
               "Morvane inflate error, possibly a corrupted compressed stream. (Internal cause: x [DecodeData])");
  // CreateUnknown joins its two arguments with a colon and leaves out the "Morvane inflate error"
  // frame that the ordinary constructor puts around its cause.
  EXPECT_STREQ(EAbInflateError::CreateUnknown("a", "b").what(), "a: b");
  EXPECT_STREQ(EAbDeflateError("m").what(), "Morvane deflate error. (Internal cause: m)");
  EXPECT_STREQ(EAbDeflateError::CreateUnknown("a", "b").what(), "a: b");
  EXPECT_STREQ(EAbAbortProgress().what(), "Process aborted by user");
  EXPECT_STREQ(EAbPartSizedInflate().what(), "");
}

TEST(AbExceptions, ClassifyException) {
  // Code is nonzero just for the archive exceptions that carry one and for EInOutError, which
  // passes on its own 5. EAbInflateError lands in ecOther despite its prefix.
  struct Case {
    std::exception_ptr E;
    TAbErrorClass Class;
    int32_t Code;
  } Cases[] = {
      {std::make_exception_ptr(EAbZipBadCRC()), ecMorvane, 19},
      {std::make_exception_ptr(EAbUserAbort()), ecMorvane, 9},
      {std::make_exception_ptr(EAbException("Path not found")), ecMorvane, 0},
      {std::make_exception_ptr(EInOutError(5, "Access denied")), ecInOutError, 5},
      {std::make_exception_ptr(EReadError()), ecFilerError, 0},
      {std::make_exception_ptr(EWriteError()), ecFilerError, 0},
      {std::make_exception_ptr(EFOpenError("a", "b")), ecFileOpenError, 0},
      {std::make_exception_ptr(EFCreateError("a", "b")), ecFileCreateError, 0},
      {std::make_exception_ptr(EAbInflateError("x")), ecOther, 0},
      {std::make_exception_ptr(EConvertError("Invalid argument to date encode")), ecOther, 0},
      {std::make_exception_ptr(EListError(3)), ecOther, 0},
      {std::make_exception_ptr(std::bad_alloc()), ecOther, 0},
  };
  for (const auto &C : Cases) {
    // Both outputs start at values that no row expects, so a branch of ClassifyException that
    // forgets to set one of them fails.
    TAbErrorClass Class = ecCabError;
    int32_t Code = -1;
    ClassifyException(C.E, Class, Code);
    EXPECT_EQ(Class, C.Class);
    EXPECT_EQ(Code, C.Code);
  }
}

// Each throw is caught through its group's base class. Were the inheritance broken, the exception
// would leave the test body and gtest would report a failure.
TEST(AbExceptions, GroupsCatchTheirKind) {
  try {
    throw EAbZipInvalidLFH();
  } catch (const EAbZipException &E) {
    EXPECT_EQ(E.ErrorCode, 22);
  }
  try {
    throw EAbTarInvalid();
  } catch (const EAbTarException &E) {
    EXPECT_EQ(E.ErrorCode, 220);
  }
}
