// TAbArchiveItem: defaults, the virtual accessors behind the date-time
// property, and stored-name and disk-name matching.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive_item.h"
#include "archive/stream_helper.h"
#include "platform/exceptions.h"

namespace ovk {
namespace {

// A kind that answers the DOS fields from records of its own, as the ZIP item
// does, so the date-time property must go through the virtual operations.
class TRecordItem : public TAbArchiveItem {
public:
  uint16_t RecordDate = 0, RecordTime = 0;
  bool Directory = false;
  uint16_t LastModFileDate() const override { return RecordDate; }
  uint16_t LastModFileTime() const override { return RecordTime; }
  void SetLastModFileDate(uint16_t Value) override { RecordDate = Value; }
  void SetLastModFileTime(uint16_t Value) override { RecordTime = Value; }
  bool IsDirectory() const override { return Directory; }
};

TEST(ArchiveItem, StartsEmpty) {
  TAbArchiveItem item;
  EXPECT_EQ(item.Action(), aaNone);
  EXPECT_EQ(item.CompressedSize(), 0);
  EXPECT_EQ(item.UncompressedSize(), 0);
  EXPECT_EQ(item.CRC32(), 0u);
  EXPECT_EQ(item.ExternalFileAttributes(), 0u);
  EXPECT_EQ(item.FileName(), "");
  EXPECT_EQ(item.DiskFileName(), "");
  EXPECT_FALSE(item.IsEncrypted());
  EXPECT_FALSE(item.IsDirectory());
  EXPECT_FALSE(item.Tagged());
  EXPECT_EQ(item.LastModFileDate(), 0);
  EXPECT_EQ(item.LastModFileTime(), 0);
  EXPECT_EQ(item.NativeFileAttributes(), 0u);
  EXPECT_EQ(item.NextItem, nullptr);
  // DOS date 0 is no date.
  EXPECT_THROW(item.LastModTimeAsDateTime(), EConvertError);
}

TEST(ArchiveItem, DateTimeGoesThroughTheVirtualDosFields) {
  TRecordItem item;
  item.RecordDate = 0x2821; // 1 January 2000
  item.RecordTime = (12 << 11) | (30 << 5) | 5;
  EXPECT_NEAR(item.LastModTimeAsDateTime(), 36526.0 + (12 * 3600 + 30 * 60 + 10) / 86400.0, 1e-9);

  item.SetLastModTimeAsDateTime(36526.75); // 18:00
  EXPECT_EQ(item.RecordDate, 0x2821);
  EXPECT_EQ(item.RecordTime, 18 << 11);
  // The base fields were never touched.
  EXPECT_EQ(item.TAbArchiveItem::LastModFileDate(), 0);

  // A date-time without DOS form stores zeros.
  item.SetLastModTimeAsDateTime(100.0);
  EXPECT_EQ(item.RecordDate, 0);
  EXPECT_EQ(item.RecordTime, 0);
}

TEST(ArchiveItem, NativeAttributesFollowIsDirectory) {
  TRecordItem item;
  EXPECT_EQ(item.NativeFileAttributes(), 0u);
  item.Directory = true;
  EXPECT_EQ(item.NativeFileAttributes(), faDirectory);
}

TEST(ArchiveItem, DiskPathIsTheFolderPartOfTheDiskName) {
  TAbArchiveItem item;
  item.SetDiskFileName("C:\\data\\file.txt");
  EXPECT_EQ(item.DiskPath(), "C:\\data\\");
  item.SetDiskFileName("C:file.txt");
  EXPECT_EQ(item.DiskPath(), "C:");
  item.SetDiskFileName("file.txt");
  EXPECT_EQ(item.DiskPath(), "");
}

struct TMatchCase {
  const char *StoredName;
  bool IsDirectory;
  const char *Mask;
  bool Fits;
};

TEST(ArchiveItem, MatchesStoredName) {
  const TMatchCase cases[] = {
      {"Docs/Readme", false, "docs\\*.*", true}, // slashes become backslashes
      {"Docs/Readme", false, "*.*", true},
      {"Docs/Readme", false, "*.txt", false},
      {"Docs/Readme", false, "docs/*.*", true},  // the mask's slashes too
      {"Docs\\", true, "*.*", true},              // a folder loses one trailing backslash
      {"Docs\\", false, "*.*", false},            // a file with that name has an empty name part
      {"Docs\\", false, "Docs", false},
      {"Docs/", true, "Docs", true},
      {"Docs/Readme", false, "C:\\Docs\\*.*", true}, // the mask's drive is dropped
      {"Docs/Readme", false, "C:\\Other\\*.*", false},
      {"Docs/Readme", false, "\\\\srv\\share\\Docs\\*", true},
      {"a/b/c.txt", false, "b\\*.txt", false},    // the whole folder part must match
      {"a/b/c.txt", false, "*\\*.txt", true},
      {"a/b/c.txt", false, "c.txt", true},        // no folder in the mask: any folder
      {"Docs/Readme", false, "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.StoredName) + " ~ " + c.Mask);
    TRecordItem item;
    item.SetFileName(c.StoredName);
    item.Directory = c.IsDirectory;
    EXPECT_EQ(item.MatchesStoredName(c.Mask), c.Fits);
  }
}

TEST(ArchiveItem, MatchesStoredNameEx) {
  const TMatchCase cases[] = {
      {"a.ini", false, "*.txt; *.ini", true},  // pieces are trimmed
      {"a.ini", false, "*.txt;\t*.ini\r\n", true},
      {"a.txt", false, "*.txt; *.ini", true},
      {"a.doc", false, "*.txt; *.ini", false},
      {"a.ini", false, "", false},             // no pieces, nothing fits
      {"a.ini", false, ";;", false},
      {"dir\\", false, "*.txt;;", true},       // an empty piece fits an empty name part
      {"dir\\", false, "*.txt", false},
      {"x/a.ini", false, "y\\*;x\\*.ini", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.StoredName) + " ~ " + c.Mask);
    TRecordItem item;
    item.SetFileName(c.StoredName);
    item.Directory = c.IsDirectory;
    EXPECT_EQ(item.MatchesStoredNameEx(c.Mask), c.Fits);
  }
}

TEST(ArchiveItem, MatchesDiskName) {
  TAbArchiveItem item;
  item.SetDiskFileName("C:/data/Report.TXT");
  EXPECT_TRUE(item.MatchesDiskName("c:\\data\\*.txt"));
  EXPECT_TRUE(item.MatchesDiskName("c:/data/*.txt"));
  EXPECT_TRUE(item.MatchesDiskName("*.*"));
  EXPECT_FALSE(item.MatchesDiskName("c:\\other\\*.txt"));
  EXPECT_FALSE(item.MatchesDiskName("data\\*.txt")); // the disk name keeps its drive
}

// ---- stream helper ----

class TNullHelper : public TAbArchiveStreamHelper {
public:
  using TAbArchiveStreamHelper::TAbArchiveStreamHelper;
  void ExtractItemData(TStream &) override {}
  bool FindFirstItem() override { return false; }
  bool FindNextItem() override { return false; }
  void ReadHeader() override {}
  void ReadTail() override {}
  bool SeekItem(int) override { return false; }
  void WriteArchiveHeader() override {}
  void WriteArchiveItem(TStream &) override {}
  void WriteArchiveTail() override {}
  int GetItemCount() override { return 0; }
  TStream *Stream() const { return FStream; }
};

TEST(ArchiveStreamHelper, NeedsAStream) {
  try {
    TNullHelper helper(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const Exception &e) {
    EXPECT_STREQ(e.what(), "nil stream");
  }
  TMemoryStream stream;
  TNullHelper helper(&stream);
  EXPECT_EQ(helper.Stream(), &stream);
}

} // namespace
} // namespace ovk
