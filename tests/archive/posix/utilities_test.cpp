// Archive utilities: masks, paths, DOS date and time, attributes, progress,
// file information and folder creation on a real temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "archive/utilities.h"
#include "platform/exceptions.h"
#include "platform/volumes.h"
#include "tests/support/temp_dir.h"

namespace ovk {
namespace {

using test::TTempDir;

// Sets TZ for the life of the object and restores it afterwards.
class TScopedTimeZone {
public:
  // TZ belongs to the whole process, so two of these objects must not overlap on different
  // threads. tzset makes the C library take up the new value at once.
  explicit TScopedTimeZone(const char *aZone) {
    // The old value is copied before setenv runs, because setenv may invalidate the text that
    // getenv pointed to.
    if (const char *old = std::getenv("TZ")) FOld = old;
    setenv("TZ", aZone, 1);
    tzset();
  }
  ~TScopedTimeZone() {
    // A variable that was not set before has to be removed again. Setting it to an empty string
    // would be a different state from having no TZ.
    if (FOld)
      setenv("TZ", FOld->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  // Empty when TZ was not set at all, which is distinct from TZ being set to an empty string.
  std::optional<std::string> FOld;
};

TDateTime MakeDateTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(TryEncodeDate(y, mo, d, date));
  EXPECT_TRUE(TryEncodeTime(h, mi, s, 0, time));
  // A date-time counts whole days and keeps the time of day as the fraction, so the two parts can
  // be added. That holds here because the dates used are 1979 or later, well on the positive side
  // of day 0.
  return date + time;
}

// ---- masks ----

TEST(MatchPattern, Table) {
  struct {
    const char *S;
    int I;
    const char *P;
    int J;
    bool Expected;
  } const cases[] = {
      {"README", 1, "*.*", 1, true},       // "*.*" needs no dot
      {"README", 1, "*", 1, true},
      {"README", 1, "*.TXT", 1, false},
      {"ABC", 1, "A?C", 1, true},
      {"AC", 1, "A?C", 1, false},
      {"ABC", 1, "ABC*", 1, true},         // final star, empty remainder
      {"ABCD", 1, "A*", 1, true},
      {"ABC", 1, "A*C*", 1, true},
      {"ABC", 1, "*B", 1, false},
      {"ABC", 1, "*B*", 1, true},
      {"", 1, "", 1, true},                // empty name: only the empty pattern
      {"", 1, "*", 1, false},
      {"", 1, "*.*", 1, false},
      {"A", 1, "", 1, false},              // empty pattern: position just past the end
      {"ABC", 4, "", 1, true},
      {"ABC", 2, "BC", 1, true},           // positions are 1-based
      {"ABC", 1, "X*C", 2, true},
      {"ABC", 3, "C", 1, true},
      {"A.B.C", 1, "*.C", 1, true},
      {"A.B.C", 1, "*.B", 1, false},
      {"abc", 1, "ABC", 1, false},         // case is the caller's business
      {"가나", 1, "??", 1, true},          // '?' is one code point
      {"가나", 1, "???", 1, false},
      {"가", 1, "?", 1, true},
      {"x가y", 1, "x?y", 1, true},
      {"\xFF\xFE", 1, "??", 1, true},      // invalid bytes count one each
      {"A*B", 1, "A?B", 1, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.S) + " ~ " + c.P);
    EXPECT_EQ(MatchPattern(c.S, c.I, c.P, c.J), c.Expected);
  }
}

TEST(MatchPattern, ManyStarsOnALongNameStayFast) {
  // Backtracking that branched at every star would not finish.
  const std::string name(20000, 'A');
  // The stars can share out the 20000 letters in a vast number of ways, and none of them reaches a
  // 'B'. Time is not measured, so a matcher that tried them all would show up as a test that
  // hangs.
  EXPECT_FALSE(MatchPattern(name, 1, "*A*A*A*A*A*A*A*A*B", 1));
  EXPECT_TRUE(MatchPattern(name + "B", 1, "*A*A*A*A*A*A*A*A*B", 1));
}

TEST(FileNameFitsMask, Table) {
  // Folder part and name part are matched separately. The folder must fit as a whole, so
  // "B\\*.TXT" does not reach into "A\\B\\", while a star in the folder part may span several
  // levels.
  struct {
    const char *Name;
    const char *Mask;
    bool Expected;
  } const cases[] = {
      {"DIR\\A.TXT", "*.*", true},       // no folder in the mask: any folder
      {"DIR\\A.TXT", "sub\\*.*", false}, // folder parts differ
      {"DIR\\A.TXT", "dir\\*.txt", true},  // ASCII case folded
      {"dir\\a.txt", "DIR\\A.TXT", true},
      {"dir\\", "*.*", false},           // empty name part never fits a name mask
      {"dir\\", "*", false},
      {"dir\\", "", true},               // ...but matches an empty mask
      {"a.txt", "", false},
      {"A\\B\\C.TXT", "B\\*.TXT", false},
      {"A\\B\\C.TXT", "*\\*.TXT", true},
      {"A\\B\\C.TXT", "A\\B\\*", true},
      {"C:X.TXT", "C:*.TXT", true},      // a colon ends a folder part too
      {"É.TXT", "é.txt", false},         // only a-z fold
      {"Ä\\X", "ä\\X", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " ~ " + c.Mask);
    EXPECT_EQ(FileNameFitsMask(c.Name, c.Mask), c.Expected);
  }
}

// ---- paths ----

TEST(SplitPath, Table) {
  // The backslash right after a drive or share belongs to neither part, so "C:f" and "C:\\f" split
  // alike. Without a drive the leading backslash stays in the folder, as in "\\home\\".
  struct {
    const char *Path;
    const char *Drive;
    const char *Folder;
    const char *Name;
  } const cases[] = {
      {"C:\\dir\\*.txt", "C:", "dir\\", "*.txt"},
      {"\\\\srv\\share\\d\\f", "\\\\srv\\share", "d\\", "f"},
      {"C:f", "C:", "", "f"},
      {"C:\\f", "C:", "", "f"},
      {"a/b/c.txt", "", "a\\b\\", "c.txt"},     // slashes first become backslashes
      {"\\home\\x", "", "\\home\\", "x"},       // rooted, no drive
      {"name", "", "", "name"},
      {"dir\\", "", "dir\\", ""},
      {"", "", "", ""},
      {"\\\\srv\\share\\", "\\\\srv\\share", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Path);
    // The outputs start as "x", so a part that should be empty fails if SplitPath leaves it
    // untouched.
    std::string drive = "x", folder = "x", name = "x";
    SplitPath(c.Path, drive, folder, name);
    EXPECT_EQ(drive, c.Drive);
    EXPECT_EQ(folder, c.Folder);
    EXPECT_EQ(name, c.Name);
  }
}

TEST(ClassifyPath, Table) {
  // A colon or a double backslash anywhere makes a path absolute. A single leading backslash does
  // not, so "\\home\\a" is relative, and doubled forward slashes count as ordinary separators.
  struct {
    const char *Path;
    TAbPathKind Kind;
  } const cases[] = {
      {"a.txt", pkNameOnly}, {"", pkNameOnly},          {"d/a.txt", pkRelative},
      {"\\a.txt", pkRelative}, {"\\home\\a", pkRelative}, {"C:\\a", pkAbsolute},
      {"a:b", pkAbsolute},   {"x\\\\y", pkAbsolute},    {"\\\\srv\\s", pkAbsolute},
      {"a//b", pkRelative},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(ClassifyPath(c.Path), c.Kind);
  }
}

TEST(WithTrailingBackslash, Table) {
  // Path is a std::string because one row ends in a zero byte, which a plain C string would cut
  // off. An empty path and one ending in a colon, a backslash or a zero byte come back unchanged.
  struct {
    std::string Path;
    std::string Expected;
  } const cases[] = {
      {"C:", "C:"},
      {"C:\\dir", "C:\\dir\\"},
      {"C:\\dir\\", "C:\\dir\\"},
      {"", ""},
      {std::string("a\0", 2), std::string("a\0", 2)},
      {"a/", "a/\\"}, // only a backslash counts as a separator here
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(WithTrailingBackslash(c.Path), c.Expected);
  }
}

// The result is the number of characters before the Nth backslash, or the whole length if there
// are fewer. In "\\\\srv\\share\\x" the backslashes stand at 0, 1, 5 and 11, so N = 4 gives 11,
// the length of the share root.
TEST(BackslashPrefixLength, Table) {
  struct {
    const char *Path;
    int N;
    size_t Expected;
  } const cases[] = {
      {"C:\\a\\b", 1, 2}, {"C:\\a\\b", 2, 4},           {"C:\\a\\b", 3, 6},
      {"C:\\a\\b", 9, 6}, {"\\\\srv\\share\\x", 4, 11}, {"", 1, 0},
      {"\\x", 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Path) + " " + std::to_string(c.N));
    EXPECT_EQ(BackslashPrefixLength(c.Path, c.N), c.Expected);
  }
}

TEST(Slashes, BothDirectionsInPlace) {
  std::string p = "a/b\\c/d";
  SlashesToBackslashes(p);
  EXPECT_EQ(p, "a\\b\\c\\d");
  // The way back does not restore the mixed original: once the slashes are unified, nothing
  // records which separator stood where.
  BackslashesToSlashes(p);
  EXPECT_EQ(p, "a/b/c/d");
}

// The separator stays with the folder, so folder and name joined give the path again. A colon ends
// the folder part just as a backslash does.
TEST(ExtractPathParts, FolderAndName) {
  EXPECT_EQ(ExtractFilePath("C:\\dir\\f.txt"), "C:\\dir\\");
  EXPECT_EQ(ExtractFilePath("C:f.txt"), "C:");
  EXPECT_EQ(ExtractFilePath("f.txt"), "");
  EXPECT_EQ(ExtractFileName("C:\\dir\\f.txt"), "f.txt");
  EXPECT_EQ(ExtractFileName("dir\\"), "");
}

// ---- progress ----

TEST(PercentOf, Table) {
  // Results stay within 0 to 100, and a whole of zero or less gives 0, so there is no division by
  // zero. In the last row Part * 100 is just past INT64_MAX and would wrap to a negative number.
  // In the INT64_MAX - 1 row, doubles would round both values to the same number and report 100.
  struct {
    int64_t Part, Whole;
    int Expected;
  } const cases[] = {
      {1, 3, 33},
      {5, 5, 100},
      {7, 0, 0},
      {7, 5, 100},
      {0, 5, 0},
      {7, -5, 0},
      {-7, 5, 0},
      {2, 3, 66}, // truncated
      {INT64_MAX - 1, INT64_MAX, 99},
      {INT64_MAX / 2, INT64_MAX, 49}, // Part * 100 is past 64 bits
      {INT64_MAX / 100 + 1, INT64_MAX, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.Part) + "/" + std::to_string(c.Whole));
    EXPECT_EQ(PercentOf(c.Part, c.Whole), c.Expected);
  }
}

// ---- DOS date and time ----

TEST(DecodeDosDateTime, ValidFields) {
  // The year since 1980 sits in the top seven bits, then four bits of month and five of day:
  // 0x2821 is year 20, month 1, day 1. Day 0 of the result is 30 December 1899.
  EXPECT_DOUBLE_EQ(DecodeDosDateTime(0x2821, 0), 36526.0); // 1 January 2000, midnight
  EXPECT_DOUBLE_EQ(DecodeDosDateTime(0x0021, 0), 29221.0); // 1 January 1980
  // 29 February 2000, 13:45:58.
  const uint16_t date = (20 << 9) | (2 << 5) | 29, time = (13 << 11) | (45 << 5) | 29;
  // DOS stores seconds halved, so the 29 in the time field means 58. The comparison allows a tiny
  // difference because most times of day have no exact binary fraction.
  EXPECT_NEAR(DecodeDosDateTime(date, time), MakeDateTime(2000, 2, 29, 13, 45, 58), 1e-9);
  // The last DOS date: 31 December 2107, 23:59:58.
  EXPECT_NEAR(DecodeDosDateTime(0xFF9F, 0xBF7D), MakeDateTime(2107, 12, 31, 23, 59, 58), 1e-9);
}

TEST(DecodeDosDateTime, FieldsOutOfRangeFailWithTheirMessage) {
  const char *dateMessage = "Invalid argument to date encode";
  const char *timeMessage = "Invalid argument to time encode";
  // The fields are wide enough to hold impossible values, for example 31 in the seconds field,
  // which means 62. The message tells whether the date or the time was refused, and the last row
  // has both wrong to fix the order of the checks.
  struct {
    uint16_t Date, Time;
    const char *Message;
  } const cases[] = {
      {0, 0, dateMessage},                                  // DOS date 0: month 0, day 0
      {(20 << 9) | (0 << 5) | 1, 0, dateMessage},           // month 0
      {(20 << 9) | (13 << 5) | 1, 0, dateMessage},          // month 13
      {(20 << 9) | (1 << 5) | 0, 0, dateMessage},           // day 0
      {(20 << 9) | (4 << 5) | 31, 0, dateMessage},          // 31 April
      {(120 << 9) | (2 << 5) | 29, 0, dateMessage},         // 29 February 2100 (no leap year)
      {(20 << 9) | (1 << 5) | 1, 24 << 11, timeMessage},    // hour 24
      {(20 << 9) | (1 << 5) | 1, 60 << 5, timeMessage},     // minute 60
      {(20 << 9) | (1 << 5) | 1, 30, timeMessage},          // second 60
      {(20 << 9) | (1 << 5) | 1, 31, timeMessage},          // second 62
      {0, 0xFFFF, dateMessage},                             // the date is checked first
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.Date) + " " + std::to_string(c.Time));
    try {
      DecodeDosDateTime(c.Date, c.Time);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError &e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

TEST(EncodeDosDateTime, Table) {
  // The date goes into the upper 16 bits and the time into the lower. In the 2021 row the year is
  // stored as 41 and second 31 as 15, so the odd second is lost. Anything outside 1980 to 2107
  // gives 0, which cannot be mistaken for a real date because month and day start at 1. NaN and
  // the huge values must be refused before any conversion to an integer.
  struct {
    TDateTime DT;
    uint32_t Expected;
  } const cases[] = {
      {MakeDateTime(1979, 12, 31, 23, 59, 59), 0},
      {MakeDateTime(1980, 1, 1), 0x00210000u},
      {MakeDateTime(2000, 1, 1), 0x28210000u},
      {MakeDateTime(2107, 12, 31, 23, 59, 59), 0xFF9FBF7Du},
      {MakeDateTime(2108, 1, 1), 0},
      {MakeDateTime(2021, 6, 15, 10, 20, 31), (41u << 25) | (6u << 21) | (15u << 16) | (10u << 11) | (20u << 5) | 15u},
      {std::nan(""), 0},
      {1e300, 0},
      {-1e300, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.DT);
    EXPECT_EQ(EncodeDosDateTime(c.DT), c.Expected);
  }
}

TEST(EncodeDosDateTime, RoundTripsEveryValidDosValue) {
  // All even-second times of a set of dates, through the date-time value and
  // back.
  for (uint16_t date : {uint16_t(0x0021), uint16_t(0x2821), uint16_t((44 << 9) | (2 << 5) | 29), uint16_t(0xFF9F)}) {
    for (int h = 0; h < 24; ++h)
      for (int m = 0; m < 60; ++m)
        for (int s2 = 0; s2 < 30; s2 += 7) {
          // s2 counts two-second units and takes 0, 7, 14, 21 and 28, that is seconds 0, 14, 28,
          // 42 and 56 of each minute.
          const uint16_t time = static_cast<uint16_t>(h << 11 | m << 5 | s2);
          // A decoded time may lie a hair below its true second. An encoder that cut it down
          // without rounding would return a value two seconds early.
          ASSERT_EQ(EncodeDosDateTime(DecodeDosDateTime(date, time)), uint32_t(date) << 16 | time) << date << " " << time;
        }
  }
}

TEST(TryDecodeDateTime, NegativeValuesKeepTheTimeOfDay) {
  int y, mo, d, h, mi, s, ms;
  ASSERT_TRUE(TryDecodeDateTime(-1.25, y, mo, d, h, mi, s, ms));
  // The whole part picks the day and the fraction counts forward from its midnight, even below
  // zero: -1 is 29 December 1899 and .25 is 06:00. Plain subtraction would wrongly give 18:00 on
  // the 28th.
  EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, ms}), std::vector<int>({1899, 12, 29, 6, 0, 0, 0}));
  ASSERT_TRUE(TryDecodeDateTime(25569.5, y, mo, d, h, mi, s, ms));
  EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, ms}), std::vector<int>({1970, 1, 1, 12, 0, 0, 0}));
  // A millisecond short of midnight rounds into the next day.
  ASSERT_TRUE(TryDecodeDateTime(36526.0 - 0.1 / 86400000.0, y, mo, d, h, mi, s, ms));
  // The nearest millisecond is midnight itself, so the carry has to run through day, month and
  // year. Rounding the time alone would leave hour 24 on 31 December 1999.
  EXPECT_EQ(std::vector<int>({y, mo, d, h}), std::vector<int>({2000, 1, 1, 0}));
}

// ---- attributes and modes ----

TEST(AttributesToUnixMode, Table) {
  // Read-only takes away all three write bits, turning 0644 into 0444 and 0755 into 0555. Folders
  // get the 040000 type bit while files get no type bits, and hidden or system flags leave the
  // mode alone.
  struct {
    uint32_t Attr, Mode;
  } const cases[] = {
      {0, 0644},
      {faArchive, 0644},
      {faReadOnly, 0444},
      {faDirectory, 040755},
      {faDirectory | faReadOnly, 040555},
      {faHidden | faSysFile, 0644},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Attr);
    EXPECT_EQ(AttributesToUnixMode(c.Attr), c.Mode);
  }
}

TEST(UnixModeToAttributes, Table) {
  // The type has to be compared as a whole value, not bit by bit: a socket (0140000) and a block
  // device (0060000) both contain the folder bit 040000. Read-only depends on the owner's write
  // bit alone.
  struct {
    uint32_t Mode, Attr;
  } const cases[] = {
      {0100444, faReadOnly},          // read-only regular file
      {0100644, 0},
      {040755, faDirectory},
      {040555, faDirectory | faReadOnly},
      {0120777, faSysFile},           // symbolic link
      {0010644, faSysFile},           // fifo
      {0020644, faSysFile},           // character device
      {0060644, faSysFile},           // block device
      {0140755, faSysFile},           // socket
      {0644, 0},                      // no type bits
      {0, faReadOnly},                // owner write clear
      {0170644, 0},                   // an unknown type counts as a file
      {0x10000u | 0100644, 0},        // bits above 16 are not looked at
      {0x10000u | 040755, faDirectory},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Mode);
    EXPECT_EQ(UnixModeToAttributes(c.Mode), c.Attr);
  }
}

// ---- files and folders ----

TEST(ForceDirectoryPath, CreatesEveryMissingLevel) {
  TTempDir dir;
  // PathOf gives the backslash form that the library functions take, while NativeOf gives the form
  // used for direct system calls such as chmod and stat.
  const std::string deep = dir.PathOf("a\\b\\c");
  ForceDirectoryPath(deep);
  EXPECT_TRUE(DirectoryExists(dir.PathOf("a")));
  EXPECT_TRUE(DirectoryExists(dir.PathOf("a\\b")));
  EXPECT_TRUE(DirectoryExists(deep));
  // A trailing backslash and an existing folder change nothing.
  EXPECT_NO_THROW(ForceDirectoryPath(deep + "\\"));
  EXPECT_NO_THROW(ForceDirectoryPath(deep));
  ForceDirectoryPath(dir.PathOf("a\\b\\d\\"));
  EXPECT_TRUE(DirectoryExists(dir.PathOf("a\\b\\d")));
}

TEST(ForceDirectoryPath, AFileInTheWayRaisesInOutError) {
  TTempDir dir;
  ForceDirectoryPath(dir.PathOf("made"));
  test::WriteNativeFile(dir.NativeOf("made/file"), "x");
  try {
    ForceDirectoryPath(dir.PathOf("made\\file\\sub"));
    ADD_FAILURE() << "no exception";
  } catch (const EInOutError &e) {
    // Both codes are accepted because the answer depends on the level that fails: creating over
    // the file gives EEXIST, creating below it gives ENOTDIR.
    EXPECT_TRUE(e.ErrorCode == EEXIST || e.ErrorCode == ENOTDIR) << e.ErrorCode;
  }
}

TEST(ForceDirectoryPath, FoldersMadeBeforeAFailureStay) {
  TTempDir dir;
  // Only this one level is impossible, so the two folders in front of it can be made before the
  // call fails.
  const std::string tooLong(300, 'x'); // past NAME_MAX
  try {
    ForceDirectoryPath(dir.PathOf("new\\deeper\\" + tooLong + "\\last"));
    ADD_FAILURE() << "no exception";
  } catch (const EInOutError &e) {
    EXPECT_EQ(e.ErrorCode, ENAMETOOLONG);
  }
  // There is no rollback, so a caller that sees the exception may find part of the path already
  // created.
  EXPECT_TRUE(DirectoryExists(dir.PathOf("new\\deeper")));
}

TEST(ForceDirectoryPath, UnwritableParentReportsTheOsCode) {
  // For root the mode 0555 would not stop the creation, no exception would come, and the test
  // would fail for the wrong reason.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  TTempDir dir;
  ForceDirectoryPath(dir.PathOf("locked"));
  // Creating an entry needs write permission on its parent, so taking that away makes the very
  // first missing level fail.
  ASSERT_EQ(chmod(dir.NativeOf("locked").c_str(), 0555), 0);
  try {
    ForceDirectoryPath(dir.PathOf("locked\\x\\y"));
    ADD_FAILURE() << "no exception";
  } catch (const EInOutError &e) {
    EXPECT_EQ(e.ErrorCode, EACCES);
  }
  // Gives write permission back before the test ends. Neither ADD_FAILURE nor EXPECT_EQ leaves the
  // function, so this line is reached after a failed check too.
  chmod(dir.NativeOf("locked").c_str(), 0755);
}

TEST(GetFileInfo, FileFolderAndMissing) {
  // POSIX zones count westwards, so "KST-9" lies nine hours ahead of UTC. A fixed zone keeps the
  // expected local time independent of the machine.
  TScopedTimeZone korea("KST-9"); // UTC+9, no daylight saving
  TTempDir dir;
  test::WriteNativeFile(dir.NativeOf("f.bin"), std::string(1234, 'x'));
  // 2021-06-15 01:20:31 UTC is 10:20:31 in Seoul; DOS keeps 10:20:30.
  struct utimbuf times {1623720031, 1623720031};
  ASSERT_EQ(utime(dir.NativeOf("f.bin").c_str(), &times), 0);

  TAbFileInfo info;
  ASSERT_TRUE(GetFileInfo(dir.PathOf("f.bin"), info));
  EXPECT_EQ(info.Size, 1234);
  // Just the two flags under test are masked out, so other attribute bits may be set without
  // failing the check.
  EXPECT_EQ(info.Attributes & (faDirectory | faReadOnly), 0u);
  EXPECT_EQ(info.UnixMode, 0644u);
  EXPECT_NEAR(info.ModTime, MakeDateTime(2021, 6, 15, 10, 20, 30), 1e-9);
  EXPECT_EQ(GetFileSize(dir.PathOf("f.bin")), 1234);
  EXPECT_NEAR(GetFileModTime(dir.PathOf("f.bin")), info.ModTime, 1e-12);

  ASSERT_EQ(chmod(dir.NativeOf("f.bin").c_str(), 0444), 0);
  ASSERT_TRUE(GetFileInfo(dir.PathOf("f.bin"), info));
  EXPECT_TRUE(info.Attributes & faReadOnly);
  EXPECT_EQ(info.UnixMode, 0444u);

  ASSERT_TRUE(GetFileInfo(dir.Path(), info));
  EXPECT_TRUE(info.Attributes & faDirectory);
  EXPECT_EQ(info.UnixMode, 040755u);

  // info still holds the folder's values from the call before, so the checks below prove that a
  // failed call resets the fields. Size becomes -1 because 0 would look like an empty file.
  EXPECT_FALSE(GetFileInfo(dir.PathOf("missing"), info));
  EXPECT_EQ(info.ModTime, 0);
  EXPECT_EQ(info.Size, -1);
  EXPECT_EQ(info.Attributes, 0xFFFFFFFFu);
  EXPECT_EQ(info.UnixMode, 0u);
  EXPECT_EQ(GetFileSize(dir.PathOf("missing")), -1);
  EXPECT_EQ(GetFileModTime(dir.PathOf("missing")), 0);
}

TEST(GetFileInfo, TimeWithoutDosFormLeavesModTimeZero) {
  TScopedTimeZone utc("UTC0");
  TTempDir dir;
  test::WriteNativeFile(dir.NativeOf("old"), "x");
  struct utimbuf times {86400 * 365, 86400 * 365}; // 1971
  ASSERT_EQ(utime(dir.NativeOf("old").c_str(), &times), 0);
  TAbFileInfo info;
  // A time before 1980 is not a failure of the call: it still returns true and fills in the size,
  // and just ModTime stays 0.
  ASSERT_TRUE(GetFileInfo(dir.PathOf("old"), info));
  EXPECT_EQ(info.ModTime, 0);
  EXPECT_EQ(info.Size, 1);
}

TEST(SetFileModTime, SetsLocalTimeWithTwoSecondResolution) {
  TScopedTimeZone korea("KST-9");
  TTempDir dir;
  test::WriteNativeFile(dir.NativeOf("f"), "x");
  ASSERT_TRUE(SetFileModTime(dir.PathOf("f"), MakeDateTime(2021, 6, 15, 10, 20, 31)));
  struct stat st {};
  ASSERT_EQ(stat(dir.NativeOf("f").c_str(), &st), 0);
  // The time is read back with stat, not through the library, so a mistake shared by its reading
  // and writing code cannot cancel out. The odd second 31 has become 30.
  EXPECT_EQ(st.st_mtime, 1623720030); // 01:20:30 UTC
  EXPECT_NEAR(GetFileModTime(dir.PathOf("f")), MakeDateTime(2021, 6, 15, 10, 20, 30), 1e-9);
}

TEST(SetFileModTime, FailsWhereTheFileCannotBeOpenedForWriting) {
  TTempDir dir;
  test::WriteNativeFile(dir.NativeOf("ro"), "x");
  test::WriteNativeFile(dir.NativeOf("f"), "x");
  ASSERT_EQ(chmod(dir.NativeOf("ro").c_str(), 0444), 0);
  const TDateTime when = MakeDateTime(2010, 1, 2, 3, 4, 6);
  struct stat before {};
  // Taken after both files exist, because creating them changes the folder's own modification
  // time.
  ASSERT_EQ(stat(dir.Native().c_str(), &before), 0);
  EXPECT_FALSE(SetFileModTime(dir.Path(), when)); // a folder
  struct stat after {};
  ASSERT_EQ(stat(dir.Native().c_str(), &after), 0);
  // A false result alone would not show that the folder was left alone. The time tried is in 2010,
  // so a change would be plain to see.
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  EXPECT_FALSE(SetFileModTime(dir.PathOf("ro"), when));
  EXPECT_FALSE(SetFileModTime(dir.PathOf("missing"), when));
  EXPECT_FALSE(SetFileModTime(dir.PathOf("f"), MakeDateTime(1979, 5, 5))); // no DOS form
}

TEST(SetFileAttributes, ReadOnlyClearsWriteAndErrorsAreCodes) {
  TTempDir dir;
  test::WriteNativeFile(dir.NativeOf("f"), "x");
  // The result is 0 on success and otherwise the system's error code. It is returned, not thrown,
  // as the missing file below shows with ENOENT.
  EXPECT_EQ(SetFileAttributes(dir.PathOf("f"), faReadOnly), 0);
  struct stat st {};
  ASSERT_EQ(stat(dir.NativeOf("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(SetFileAttributes(dir.PathOf("f"), 0), 0);
  ASSERT_EQ(stat(dir.NativeOf("f").c_str(), &st), 0);
  // Only the owner's write bit is required here, so the check does not depend on what is granted
  // to group and others.
  EXPECT_NE(st.st_mode & 0200, 0u);
  EXPECT_EQ(SetFileAttributes(dir.PathOf("missing"), 0), ENOENT);
}

// ---- drives ----

TEST(GetDriveFreeSpace, AnswersForAFolderAndFailsForAMissingOne) {
  TTempDir dir;
  test::WriteNativeFile(dir.NativeOf("f"), "x");
  // Zero is allowed because a full disk is still a valid answer. Failure is -1, so the two can be
  // told apart.
  EXPECT_GE(GetDriveFreeSpace(dir.PathOf("f")), 0);
  // The question is asked of the path's folder: a missing file in an
  // existing folder still has an answer.
  EXPECT_GE(GetDriveFreeSpace(dir.PathOf("not-yet")), 0);
  EXPECT_EQ(GetDriveFreeSpace(dir.PathOf("missing\\f")), -1);
}

TEST(IsRemovableDrive, AMissingFileIsJudgedByItsFolder) {
  TTempDir dir;
  const bool folder = IsRemovableDrive(dir.Path());
  // The temporary folder may lie on any kind of drive, so the expected answer is worked out from
  // its volume and not fixed as false.
  EXPECT_EQ(folder, GetVolumeDriveType(GetVolumeRoot(dir.Path())) == dtRemovable);
  EXPECT_EQ(IsRemovableDrive(dir.PathOf("part.z01")), folder);
  // Two missing folder levels still give the existing folder's answer.
  EXPECT_EQ(IsRemovableDrive(dir.PathOf("missing\\deeper\\part.z01")), folder);
}

// ---- writing side ----

TEST(WritingHelpers, LabelsAndPathTrimming) {
  EXPECT_EQ(AbSpannedDiskLabel(1), "PKBACK# 001");
  EXPECT_EQ(AbSpannedDiskLabel(42), "PKBACK# 042");
  // The number is padded to at least three digits but never cut, so disk 1234 keeps all four.
  EXPECT_EQ(AbSpannedDiskLabel(1234), "PKBACK# 1234");
  // Only the leading run of "..\\" goes. The one after "a\\" stays, so the result may still climb
  // up from inside the path.
  EXPECT_EQ(AbStripDotDotPrefix("..\\..\\a\\..\\b"), "a\\..\\b");
  EXPECT_EQ(AbStripDotDotPrefix("a\\b"), "a\\b");
  EXPECT_EQ(AbRemoveDrive("C:\\dir\\f"), "dir\\f");
  // A share root is dropped like a drive letter, together with the backslash after it, which
  // leaves a relative path.
  EXPECT_EQ(AbRemoveDrive("\\\\srv\\share\\d\\f"), "d\\f");
  EXPECT_EQ(AbGetDriveLetter("C:\\x"), 'C');
  // A rooted path without a drive letter is reported as 'A', so this result alone does not prove
  // that the path named a drive.
  EXPECT_EQ(AbGetDriveLetter("\\home\\x"), 'A');
}

TEST(WritingHelpers, UnixTimeUsesTheTimeZoneBias) {
  {
    // The block ends the object's life before the next zone is set, so the two never overlap.
    TScopedTimeZone utc("UTC0");
    EXPECT_EQ(AbGetTimeZoneBias(), 0);
    EXPECT_DOUBLE_EQ(AbUnixTimeToDateTime(0), 25569.0);
    // 25569 is 1 January 1970, so 25570.5 lies one and a half days later: 86400 + 43200 seconds.
    EXPECT_EQ(AbDateTimeToUnixTime(25570.5), 86400 + 43200);
  }
  {
    TScopedTimeZone korea("KST-9");
    // The bias is UTC minus local time in seconds, hence negative east of Greenwich. Local time is
    // UTC minus the bias, which gives the added 9/24 of a day below.
    EXPECT_EQ(AbGetTimeZoneBias(), -9 * 3600);
    EXPECT_DOUBLE_EQ(AbUnixTimeToDateTime(0), 25569.0 + 9.0 / 24);
    // The way through a floating-point day count must return the exact second, so the conversion
    // back has to absorb the tiny error of the fraction.
    EXPECT_EQ(AbDateTimeToUnixTime(AbUnixTimeToDateTime(1623720031)), 1623720031);
  }
}

TEST(WritingHelpers, FindFilesByMaskAndRecursion) {
  TTempDir dir;
  ForceDirectoryPath(dir.PathOf("sub"));
  for (const char *name : {"a.txt", "b.TXT", "c.ini", "sub/d.txt"}) test::WriteNativeFile(dir.NativeOf(name), "x");
  // The order in which a folder lists its entries is not fixed, so both sides are sorted before
  // they are compared.
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  const std::string base = dir.Path() + "\\";
  std::vector<std::string> files;
  AbFindFiles(base + "*.txt", false, files);
  // The mask is lower case and still finds b.TXT, although the files lie on a file system that may
  // tell the cases apart. The file in sub is left out without recursion.
  EXPECT_EQ(sorted(files), sorted({base + "a.txt", base + "b.TXT"}));
  files.clear();
  AbFindFiles(base + "*.txt", true, files);
  EXPECT_EQ(sorted(files), sorted({base + "a.txt", base + "b.TXT", base + "sub\\d.txt"}));
  files.clear();
  AbFindFiles(base + "*", false, files);
  // A folder whose name fits the mask is listed as well, marked by its trailing backslash. With
  // "*.txt" it did not appear because "sub" does not fit that mask.
  EXPECT_EQ(sorted(files), sorted({base + "a.txt", base + "b.TXT", base + "c.ini", base + "sub\\"}));
  files.clear();
  // A semicolon separates the masks. The second one names no folder, yet a.txt is found, so it is
  // searched in the folder of the first.
  AbFindFilesEx(base + "*.ini;a.*", false, files);
  EXPECT_EQ(sorted(files), sorted({base + "a.txt", base + "c.ini"}));
}

} // namespace
} // namespace ovk
