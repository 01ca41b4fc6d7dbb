// The -p adapter: writes in order, a position from 0 per item, no going back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "archive/exceptions.h"
#include "cli/output_streams.h"

namespace ovk {
namespace {

std::string Drain(int aFd) {
  std::string Out;
  char Buf[65536];
  for (ssize_t N; (N = read(aFd, Buf, sizeof Buf)) > 0;) Out.append(Buf, static_cast<size_t>(N));
  return Out;
}

TEST(UnzipPipeStream, PositionStartsAtZeroPerItemAndOnlyTheEndIsReachable) {
  // A file stands in for the pipe, so that a large write cannot block.
  char Name[] = "/tmp/ovk-pipe-test-XXXXXX";
  const int Fd = mkstemp(Name);
  ASSERT_GE(Fd, 0);
  unlink(Name);
  {
    TPipeOutputStream S(Fd);
    EXPECT_EQ(S.Seek(0, soBeginning), 0); // the window stream's first seek
    S.WriteBuffer("abc", 3);
    EXPECT_EQ(S.Position(), 3);
    EXPECT_EQ(S.Seek(3, soBeginning), 3);
    EXPECT_EQ(S.Seek(0, soEnd), 3);
    EXPECT_THROW(S.Seek(0, soBeginning), EAbException);
    EXPECT_THROW(S.Seek(4, soBeginning), EAbException);
    EXPECT_THROW(S.Seek(-1, soCurrent), EAbException);
    char C;
    EXPECT_THROW(S.Read(&C, 1), EAbException);
    S.StartItem();
    EXPECT_EQ(S.Seek(0, soBeginning), 0);
    const std::string Big(200000, 'x'); // bypasses the buffer, after what it holds
    S.WriteBuffer("d", 1);
    S.WriteBuffer(Big.data(), static_cast<int64_t>(Big.size()));
    S.Flush();
    ASSERT_EQ(lseek(Fd, 0, SEEK_SET), 0);
    EXPECT_EQ(Drain(Fd), "abcd" + Big);
  }
  close(Fd);
}

TEST(UnzipPipeStream, AClosedPipeIsAWriteError) {
  int Fds[2];
  ASSERT_EQ(pipe(Fds), 0);
  close(Fds[0]);
  auto Old = signal(SIGPIPE, SIG_IGN);
  {
    TPipeOutputStream S(Fds[1]);
    S.WriteBuffer("abc", 3);
    EXPECT_THROW(S.Flush(), EWriteError);
  }
  signal(SIGPIPE, Old);
  close(Fds[1]);
}

TEST(UnzipTextBuffer, NeverCutsAUtf8SequenceAtTheEnd) {
  const struct {
    std::string Text;
    size_t Complete;
  } Cases[] = {
      {"", 0},
      {"abc", 3},
      {"ab\xC3", 2},                 // the lead byte of a two-byte sequence
      {"ab\xC3\xA9", 4},             // complete
      {"a\xE2\x82", 1},              // two of three bytes
      {"a\xE2\x82\xAC", 4},
      {"\xF0\x9F\x98", 0},           // three of four
      {"\xF0\x9F\x98\x80", 4},
      {"a\x80\x80\x80\x80", 5},     // continuation bytes without a lead: no UTF-8, not held back
      {"a\xFF", 2},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(CompleteUtf8Prefix(C.Text), C.Complete);
  }
}

TEST(UnzipTextBuffer, WritesEveryByteInOrderThroughASmallBuffer) {
  char Name[] = "/tmp/ovk-text-test-XXXXXX";
  const int Fd = mkstemp(Name);
  ASSERT_GE(Fd, 0);
  unlink(Name);
  std::string Text;
  for (int i = 0; i < 300; ++i) Text += "caf\xC3\xA9 \xED\x95\x9C\xEA\xB8\x80 \xF0\x9F\x98\x80 line " + std::to_string(i) + "\n";
  {
    TFdTextBuffer Buffer(Fd, 7); // smaller than some sequences plus their neighbours
    std::ostream Out(&Buffer);
    for (size_t At = 0; At < Text.size(); At += 5) Out << Text.substr(At, 5);
    Out.flush();
    Out << "tail";
  } // the rest is written when the buffer goes
  lseek(Fd, 0, SEEK_SET);
  EXPECT_EQ(Drain(Fd), Text + "tail");
  close(Fd);
}

} // namespace
} // namespace ovk
