// TFileStream on Win32 handles: transfers, sizes, share modes, errors.
#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tests/support/temp_dir.h"

namespace ovk::test {
namespace {

// The calls share one stream and so one position, and each expectation depends on where the call
// before it left off. The file ends as "hello" plus three zero bytes, which the native read and
// the later reopening both start from.
TEST(Win32FileStream, WritesReadsSeeksAndResizes) {
  TTempDir T;
  const std::string Name = T.PathOf("data.bin");
  {
    TFileStream S(Name, fmCreate);
    S.WriteBuffer("hello world", 11);
    EXPECT_EQ(S.Size(), 11);
    // Counted back from the end, 11 - 5 = 6, the offset of the "w" in "world".
    EXPECT_EQ(S.Seek(-5, soEnd), 6);
    char Buf[8] = {};
    EXPECT_EQ(S.Read(Buf, 8), 5); // short at the end
    EXPECT_EQ(std::string(Buf, 5), "world");
    EXPECT_EQ(S.Read(Buf, 8), 0);
    S.SetSize(5);
    EXPECT_EQ(S.Size(), 5);
    EXPECT_EQ(S.Position(), 5); // moved back to the new end
    S.SetSize(8);               // grows with zeros
    EXPECT_EQ(S.Position(), 5);
    EXPECT_EQ(S.Seek(3, soCurrent), 8);
  }
  // The explicit length of 8 keeps the zero bytes; built from the literal alone, the string would
  // stop after "hello".
  EXPECT_EQ(ReadNativeFile(T.NativeOf("data.bin")), std::string("hello\0\0\0", 8));
  {
    TFileStream S(Name, fmOpenRead);
    char Buf[4];
    // Write reports the refusal through its count and does not throw.
    EXPECT_EQ(S.Write("x", 1), 0); // opened for reading only
    EXPECT_THROW(S.ReadBuffer(Buf, 9), EReadError);
  }
  {
    TFileStream S(Name, fmCreate); // truncates
    EXPECT_EQ(S.Size(), 0);
  }
}

TEST(Win32FileStream, ShareModesDecideWhoElseMayOpen) {
  TTempDir T;
  const std::string Name = T.PathOf("shared.bin");
  // The file must exist beforehand, because the first cases open it without creating it.
  WriteNativeFile(T.NativeOf("shared.bin"), "abc");
  const struct {
    const char *What;
    // Each value joins an access mode with a share mode. Windows checks both ways: the second
    // open's access against the first's sharing, and the first's access against the second's
    // sharing.
    uint16_t First, Second;
    bool SecondOpens;
  } Cases[] = {
      {"deny write lets readers in", fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {"deny write keeps writers out", fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, false},
      {"deny none lets writers in", fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
      {"exclusive keeps everyone out", fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
      {"compatibility mode shares nothing", fmOpenRead, fmOpenRead | fmShareDenyNone, false},
      {"a writer keeps deny-write openers out", fmOpenWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
      {"a new file may be read while written", fmCreate, fmOpenRead | fmShareDenyNone, true},
      {"a new file is written by one only", fmCreate, fmOpenReadWrite | fmShareDenyNone, false},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    // First stays open to the end of the loop body, so its share mode is in force during the
    // second open and is released before the next case.
    TFileStream First(Name, C.First);
    if (C.SecondOpens) {
      EXPECT_NO_THROW(TFileStream(Name, C.Second));
    } else {
      EXPECT_THROW(TFileStream(Name, C.Second), EFOpenError);
    }
  }
}

TEST(Win32FileStream, FailuresNameTheFile) {
  TTempDir T;
  const std::string Missing = T.PathOf("missing.bin");
  try {
    TFileStream S(Missing, fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError &E) {
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the message begins with this text.
    EXPECT_EQ(E.Message().rfind("Cannot open file \"" + Missing + "\". ", 0), 0u) << E.Message();
    EXPECT_GT(E.Message().size(), ("Cannot open file \"" + Missing + "\". ").size()); // the system's reason
  }
  const std::string InMissingFolder = T.PathOf("no\\such\\folder.bin");
  try {
    // Creating a file does not create the folders above it.
    TFileStream S(InMissingFolder, fmCreate);
    FAIL() << "created a file in a missing folder";
  } catch (const EFCreateError &E) {
    EXPECT_EQ(E.Message().rfind("Cannot create file \"" + InMissingFolder + "\". ", 0), 0u) << E.Message();
  }
  // A folder is no file to open.
  EXPECT_THROW(TFileStream(T.Path(), fmOpenRead), EFOpenError);
}

} // namespace
} // namespace ovk::test
