// TAbSpanReadStream over split files, and the terminal form of the disk
// prompt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "archive/exceptions.h"
#include "archive/zip/span_read_stream.h"
#include "platform/posix/ask_ok_cancel_posix.h"
#include "platform/exceptions.h"
#include "tests/support/temp_dir.h"

namespace ovk {
namespace {

using test::TTempDir;

// The number in a part's name is the image plus one, padded to two digits and growing when it
// needs more: image 0 gives z01, image 99 gives z100. In front of it stays the first character of
// the extension, in its own case and as a whole UTF-8 sequence. A dot in a folder name starts no
// extension, so dir.v2 is left alone.
TEST(SpanImageName, ReplacesTheExtension) {
  struct Case {
    const char *Archive;
    // Wide enough for the last case: 0xFFFFFFFF plus one must come out as 4294967296, not wrap to
    // 0.
    uint64_t Image;
    const char *Expected;
  } Cases[] = {
      {"Data.zip", 0, "Data.z01"},
      {"Data.zip", 1, "Data.z02"},
      {"Data.zip", 9, "Data.z10"},
      {"Data.zip", 99, "Data.z100"},
      {"Data", 0, "Data.01"},
      {"Data.", 0, "Data.01"},
      {"C:\\dir.v2\\Data", 4, "C:\\dir.v2\\Data.05"},
      {"\\media\\disk\\Data.ZIP", 0, "\\media\\disk\\Data.Z01"},
      {"x.\xED\x95\x9C\xEA\xB8\x80", 0, "x.\xED\x95\x9C" "01"},
      {"Data.zip", 0xFFFFFFFFu, "Data.z4294967296"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Archive);
    EXPECT_EQ(MakeSpanImageName(C.Archive, C.Image), C.Expected);
  }
}

// Each part holds its own letter and a known length (4, 4 and 2 bytes), so the bytes a read
// returns show which parts they came from.
class SplitParts : public testing::Test {
protected:
  void SetUp() override {
    test::WriteNativeFile(T.NativeOf("Data.z01"), "AAAA");
    test::WriteNativeFile(T.NativeOf("Data.z02"), "BBBB");
    test::WriteNativeFile(T.NativeOf("Data.zip"), "CC");
  }
  std::unique_ptr<TAbSpanReadStream> Open() {
    // The 2 is the zero-based number of the last part, Data.zip itself, whose open stream passes
    // into the ownership of the new object.
    return std::make_unique<TAbSpanReadStream>(
        T.PathOf("Data.zip"), 2, std::make_unique<TFileStream>(T.PathOf("Data.zip"), fmOpenRead));
  }
  TTempDir T;
};

TEST_F(SplitParts, ReadingRunsOnIntoTheNextPart) {
  auto S = Open();
  EXPECT_TRUE(S->IsSplit());
  EXPECT_EQ(S->LastImage(), 2u);
  // Skips two of the four A's, leaving 2 + 4 + 2 = 8 bytes, fewer than the 16 asked for below.
  S->SeekImage(0, 2);
  char Buf[16] = {};
  EXPECT_EQ(S->Read(Buf, 16), 8);
  EXPECT_EQ(std::string(Buf, 8), "AABBBBCC");
  EXPECT_EQ(S->CurrentImage(), 2u);
  // The position counts within the current part: 2 bytes of "CC" are read, not 8 of the whole set.
  EXPECT_EQ(S->Seek(0, soCurrent), 2);
  EXPECT_EQ(S->Read(Buf, 4), 0); // the last part is used up
  S->SeekImage(1, 3);
  EXPECT_EQ(S->Read(Buf, 2), 2);
  EXPECT_EQ(std::string(Buf, 2), "BC");
  S->SeekImage(2, 0); // the last part is the archive itself
  EXPECT_EQ(S->Read(Buf, 2), 2);
  EXPECT_EQ(std::string(Buf, 2), "CC");
}

TEST_F(SplitParts, OnlyTheCurrentPositionCanBeAskedForAndNothingWritten) {
  auto S = Open();
  try {
    S->Seek(0, soBeginning);
    FAIL();
  } catch (const EAbException &E) {
    EXPECT_STREQ(E.what(), "TAbSpanReadStream.Seek unsupported");
    EXPECT_EQ(E.ErrorCode, 0);
  }
  EXPECT_THROW(S->Seek(1, soCurrent), EAbException);
  EXPECT_THROW(S->Seek(0, soEnd), EAbException);
  try {
    S->Write("x", 1);
    FAIL();
  } catch (const EAbException &E) {
    EXPECT_STREQ(E.what(), "TAbSpanReadStream.Write unsupported");
  }
}

TEST_F(SplitParts, ImageRequestRenamesPartsOrAborts) {
  // With the file renamed, the second part can be opened only under the name the handler supplies.
  ASSERT_EQ(RenameFile(T.PathOf("Data.z02"), T.PathOf("second.part")), 0);
  auto S = Open();
  std::vector<int> Asked;
  // The handler gets one-based part numbers. A Name it leaves alone stands as proposed, and
  // setting Abort ends the request.
  S->SetOnRequestImage([&](TObject &Sender, int32_t Image, std::string &Name, bool &Abort) {
    EXPECT_EQ(&Sender, static_cast<TObject *>(S.get()));
    Asked.push_back(Image);
    if (Image == 2) Name = T.PathOf("second.part");
    if (Image == 9) Abort = true;
  });
  EXPECT_EQ(Asked, std::vector<int>{1}); // deciding split-or-disks asks for part 0
  S->SeekImage(0, 0);
  char Buf[10];
  EXPECT_EQ(S->Read(Buf, 10), 10);
  EXPECT_EQ(std::string(Buf, 10), "AAAABBBBCC");
  // The second 1 comes from SeekImage(0, 0) and the 2 from running on; the last part, the archive
  // itself, raises no request.
  EXPECT_EQ(Asked, (std::vector<int>{1, 1, 2}));
  EXPECT_THROW(S->SeekImage(8, 0), EAbUserAbort);
  // No part is open now: reads give nothing, the position is 0.
  EXPECT_EQ(S->Read(Buf, 1), 0);
  EXPECT_EQ(S->Seek(0, soCurrent), 0);
}

TEST_F(SplitParts, MissingPartIsTheFileOpenError) {
  auto S = Open();
  EXPECT_THROW(S->SeekImage(5, 0), EFOpenError);
}

// The terminal prompt, over a pseudo-terminal.
TEST(AskOkCancelOnTerminal, ReadsOneAnswerFromATerminalAndCancelsWithoutOne) {
  int Pipe[2];
  ASSERT_EQ(pipe(Pipe), 0);
  // A pipe is no terminal, so the answer must be Cancel without reading: the pipe is empty and its
  // write end open, so a read would block.
  EXPECT_FALSE(AskOkCancelOnTerminal(Pipe[0], Pipe[1], "Insert floppy", "text"));
  close(Pipe[0]);
  close(Pipe[1]);

  int Master = posix_openpt(O_RDWR | O_NOCTTY);
  if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) GTEST_SKIP() << "no pseudo-terminals here";
  int Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
  ASSERT_GE(Slave, 0);
  struct Case {
    const char *Typed;
    bool Expected;
  } Cases[] = {{"ok\n", true}, {"\n", true}, {"Y\n", true}, {"cancel\n", false}, {"n\n", false}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Typed);
    // The answer is typed before the prompt is shown, because the call below waits for it on this
    // same thread.
    ASSERT_EQ(write(Master, C.Typed, strlen(C.Typed)), static_cast<ssize_t>(strlen(C.Typed)));
    EXPECT_EQ(AskOkCancelOnTerminal(Slave, Slave, "Insert floppy", "Insert disk number 2"), C.Expected);
  }
  char Shown[512] = {};
  usleep(10000);
  ssize_t N = read(Master, Shown, sizeof Shown - 1);
  EXPECT_GT(N, 0);
  // Searches for a part only, since the output also holds the other prompts and the echo of what
  // was typed.
  EXPECT_NE(std::string(Shown).find("Insert floppy: Insert disk number 2 [OK/Cancel]"), std::string::npos);
  close(Slave);
  close(Master);
}

} // namespace
} // namespace ovk
