// FindDirectoryFileFooter: the fast path, the windowed backward search and
// what it does with false signatures.
#include <gtest/gtest.h>

#include "archive/zip/zip_archive.h"
#include "platform/streams.h"
#include "tests/support/zip_builder.h"

namespace ovk {
namespace {

using test::TZipBuilder;

int64_t Find(const std::string &Bytes, int64_t StartPosition = 0, int64_t *After = nullptr) {
  TReadOnlyMemoryStream S(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  S.Seek(StartPosition, soBeginning);
  int64_t R = FindDirectoryFileFooter(S);
  if (After) *After = S.Position();
  return R;
}

const std::string FooterSig = "PK\x05\x06";

TEST(FindDirectoryFileFooter, FindsTheRecordAndLeavesTheStreamThere) {
  struct Case {
    const char *Why;
    std::string Comment, Suffix;
  } Cases[] = {
      {"no comment: fast path", "", ""},
      {"short comment", "hello", ""},
      {"comment of 65535 bytes", std::string(65535, 'c'), ""},
      {"trailing bytes after the record", "", std::string(14, 't')},
      {"70 000 bytes of junk after the record: the search passes 64 KiB", "", std::string(70000, 'j')},
      {"a megabyte of junk after the record", "", std::string(1 << 20, 'j')},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Why);
    TZipBuilder B;
    B.Add("a.txt", "data");
    B.Comment = C.Comment;
    B.Suffix = C.Suffix;
    std::string Zip = B.Build();
    int64_t After = -1;
    EXPECT_EQ(Find(Zip, 0, &After), static_cast<int64_t>(B.FooterOffset));
    EXPECT_EQ(After, static_cast<int64_t>(B.FooterOffset));
    // The fixed part handed back is the record's, whichever path found it.
    TReadOnlyMemoryStream S(Zip.data(), static_cast<int64_t>(Zip.size()));
    uint8_t Fixed[22] = {};
    ASSERT_EQ(FindDirectoryFileFooter(S, Fixed), static_cast<int64_t>(B.FooterOffset));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Fixed), 22), Zip.substr(B.FooterOffset, 22));
  }
}

TEST(FindDirectoryFileFooter, NotFoundRestoresThePositionAfterReachingTheStart) {
  std::string Garbage(100000, 'x');
  int64_t After = -1;
  EXPECT_EQ(Find(Garbage, 1234, &After), -1);
  EXPECT_EQ(After, 1234);
  EXPECT_EQ(Find(std::string(30, 'y')), -1);
}

TEST(FindDirectoryFileFooter, TooShortForARecord) {
  EXPECT_EQ(Find(""), -1);
  EXPECT_EQ(Find("PK\x05\x06"), -1);
  EXPECT_EQ(Find(std::string(21, '\0')), -1);
  // Exactly a record, no comment.
  EXPECT_EQ(Find(FooterSig + std::string(18, '\0')), 0);
}

TEST(FindDirectoryFileFooter, TakesTheTopmostHitWhoseCommentFits) {
  // A footer signature inside the comment whose comment length fits the
  // bytes after it is taken instead of the real record.
  TZipBuilder B;
  B.Add("a");
  std::string Fake = FooterSig + std::string(16, '\0') + TZipBuilder::LE16(4);
  B.Comment = "xx" + Fake + "tail";
  std::string Zip = B.Build();
  EXPECT_EQ(Find(Zip), static_cast<int64_t>(B.FooterOffset + 22 + 2));
}

TEST(FindDirectoryFileFooter, FalseHitWithAnOversizedCommentEndsItsWindow) {
  // A false record claims more comment than the file has. Only the topmost
  // hit of a window is examined, so the real record below it is found only
  // when it lies in a later (lower) window than the false one.
  const std::string Fake = FooterSig + std::string(16, '\0') + TZipBuilder::LE16(60000);
  {
    SCOPED_TRACE("false hit in the comment, real record in the same window: not found");
    TZipBuilder B;
    B.Add("a");
    B.Comment = std::string(100, 'c') + Fake + std::string(50, 'c');
    EXPECT_EQ(Find(B.Build()), -1);
  }
  {
    SCOPED_TRACE("false hit 70 000 bytes above the real record: found from a lower window");
    TZipBuilder B;
    B.Add("a");
    B.Suffix = std::string(70000, 'j') + Fake + std::string(1000, 'j');
    const std::string Zip = B.Build();
    EXPECT_EQ(Find(Zip), static_cast<int64_t>(B.FooterOffset));
  }
}

TEST(FindDirectoryFileFooter, RecordCutByAWindowEdgeIsFoundThanksToTheOverlap) {
  // Put the record at every offset around the first window edges.
  for (int Junk = 480; Junk <= 540; ++Junk) {
    SCOPED_TRACE(Junk);
    TZipBuilder B;
    B.Add("a");
    B.Suffix = std::string(static_cast<size_t>(Junk), 'j');
    std::string Zip = B.Build();
    EXPECT_EQ(Find(Zip), static_cast<int64_t>(B.FooterOffset));
  }
}

} // namespace
} // namespace ovk
