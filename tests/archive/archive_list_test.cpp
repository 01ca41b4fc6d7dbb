// TAbArchiveList: order, the name hash, ownership, index errors and the
// enumerator.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_list.h"
#include "platform/exceptions.h"

namespace ovk {
namespace {

// Counts live items so that tests see which ones a list freed.
class TCountedItem : public TAbArchiveItem {
public:
  explicit TCountedItem(const std::string &aName, int *aLive) : FLive(aLive) {
    SetFileName(aName);
    ++*FLive;
  }
  ~TCountedItem() override { --*FLive; }

private:
  int *FLive;
};

// Independent ELF hash over UTF-16 units (names here are ASCII, so the upper
// case is a-z only).
int ReferenceHash(const std::u16string &aName) {
  uint32_t h = 0;
  for (char16_t c : aName) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    h = (h << 4) + c;
    uint32_t g = h & 0xF0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return static_cast<int>(h % 1021);
}

// Two different names that fall into one bucket.
std::pair<std::string, std::string> SameBucketNames() {
  std::map<int, std::string> seen;
  for (int i = 0;; ++i) {
    std::string name = "file" + std::to_string(i);
    auto [it, fresh] = seen.emplace(TAbArchiveList::HashName(name), name);
    if (!fresh) return {it->second, name};
  }
}

TEST(ArchiveListHash, IsTheElfHashOfTheUpperCasedUtf16Name) {
  EXPECT_EQ(TAbArchiveList::HashName("ABC"), 0x4563 % 1021);
  EXPECT_EQ(TAbArchiveList::HashName("abc"), TAbArchiveList::HashName("ABC"));
  EXPECT_EQ(TAbArchiveList::HashName(""), 0);
  for (const char *name : {"a", "Docs/ReadMe.txt", "a/very/long/path/name/with/many/parts/to/overflow/the/hash.txt"}) {
    std::u16string units;
    for (const char *p = name; *p; ++p) units += static_cast<char16_t>(*p);
    EXPECT_EQ(TAbArchiveList::HashName(name), ReferenceHash(units)) << name;
  }
  // Full character rules: é (U+00E9) hashes as É (U+00C9); a character
  // outside the BMP counts as its two surrogate units.
  EXPECT_EQ(TAbArchiveList::HashName("é"), 0xC9);
  EXPECT_EQ(TAbArchiveList::HashName("é"), TAbArchiveList::HashName("É"));
  EXPECT_EQ(TAbArchiveList::HashName("\xF0\x9F\x98\x80"), ((0xD83D << 4) + 0xDE00) % 1021);
}

TEST(ArchiveListHash, SameNameFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(TAbArchiveList::SameName("Docs\\A.txt", "DOCS\\a.TXT"));
  EXPECT_FALSE(TAbArchiveList::SameName("é", "É"));
  EXPECT_FALSE(TAbArchiveList::SameName("a/b", "a\\b"));
  EXPECT_FALSE(TAbArchiveList::SameName("ab", "abc"));
}

TEST(ArchiveList, FindAmongEqualNamesDependsOnOwnership) {
  int live = 0;
  TAbArchiveList owning(true);
  owning.Add(new TCountedItem("A.TXT", &live));
  owning.Add(new TCountedItem("a.txt", &live));
  EXPECT_EQ(owning.Find("a.TXT"), 1); // the last added heads the chain

  TCountedItem first("A.TXT", &live), second("a.txt", &live);
  TAbArchiveList borrowing(false);
  borrowing.Add(&first);
  borrowing.Add(&second);
  EXPECT_EQ(borrowing.Find("a.TXT"), 0); // linear, from the front
  EXPECT_EQ(borrowing.Find("b.txt"), -1);
  EXPECT_EQ(owning.Find("b.txt"), -1);
  // Only a-z fold: é and É are different names even in one bucket.
  owning.Add(new TCountedItem("é", &live));
  EXPECT_EQ(owning.Find("É"), -1);
  EXPECT_EQ(owning.Find("é"), 2);
}

TEST(ArchiveList, IsActiveDupeSkipsItemsMarkedForDeletion) {
  for (bool owns : {true, false}) {
    SCOPED_TRACE(owns);
    int live = 0;
    TCountedItem a("x.txt", &live), b("X.TXT", &live);
    TAbArchiveList list(owns);
    list.Add(owns ? new TCountedItem("x.txt", &live) : &a);
    list.Items(0)->SetAction(aaDelete);
    EXPECT_FALSE(list.IsActiveDupe("X.txt"));
    EXPECT_EQ(list.Find("X.txt"), 0); // Find does not look at the action
    list.Add(owns ? new TCountedItem("X.TXT", &live) : &b);
    EXPECT_TRUE(list.IsActiveDupe("x.TXT"));
    EXPECT_FALSE(list.IsActiveDupe("y.txt"));
  }
}

TEST(ArchiveList, BadIndexesRaiseListError) {
  int live = 0;
  TAbArchiveList list(true);
  list.Add(new TCountedItem("a", &live));
  for (int index : {-1, 1, 5}) {
    SCOPED_TRACE(index);
    try {
      list.Items(index);
      ADD_FAILURE() << "no exception";
    } catch (const EListError &e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
    }
    EXPECT_THROW(list.Delete(index), EListError);
    auto *stray = new TCountedItem("s", &live);
    EXPECT_THROW(list.SetItems(index, stray), EListError);
    delete stray;
  }
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(live, 1);
}

TEST(ArchiveList, DeleteFreesOwnedItemsAndKeepsTheHashRight) {
  int live = 0;
  const auto [n1, n2] = SameBucketNames();
  {
    TAbArchiveList list(true);
    list.Add(new TCountedItem(n1, &live));
    list.Add(new TCountedItem("middle", &live));
    list.Add(new TCountedItem(n2, &live));
    list.Delete(1);
    EXPECT_EQ(live, 2);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(1)->FileName(), n2); // later items moved down
    EXPECT_EQ(list.Find("middle"), -1);
    EXPECT_EQ(list.Find(n2), 1);
    // Unlinking the head of a shared chain leaves the other item reachable.
    list.Delete(1);
    EXPECT_EQ(list.Find(n1), 0);
    EXPECT_EQ(list.Find(n2), -1);
  }
  EXPECT_EQ(live, 0); // the destructor frees the rest
}

TEST(ArchiveList, NonOwningListFreesNothing) {
  int live = 0;
  {
    TCountedItem a("a", &live), b("b", &live);
    {
      TAbArchiveList list(false);
      list.Add(&a);
      list.Add(&b);
      list.Delete(0);
      EXPECT_EQ(list.Items(0), &b);
      list.Clear();
      EXPECT_EQ(list.Count(), 0);
    }
    EXPECT_EQ(live, 2);
  }
}

TEST(ArchiveList, SetItemsReplacesAndRehashes) {
  int live = 0;
  TAbArchiveList list(true);
  list.Add(new TCountedItem("old", &live));
  list.Add(new TCountedItem("other", &live));
  list.SetItems(0, new TCountedItem("new", &live));
  EXPECT_EQ(live, 2);
  EXPECT_EQ(list.Find("old"), -1);
  EXPECT_EQ(list.Find("NEW"), 0);
  // Storing an item over itself changes nothing (and frees nothing).
  list.SetItems(0, list.Items(0));
  EXPECT_EQ(live, 2);
  EXPECT_EQ(list.Find("new"), 0);
}

TEST(ArchiveList, RehashItemFollowsARename) {
  int live = 0;
  TAbArchiveList list(true);
  list.Add(new TCountedItem("before.txt", &live));
  TAbArchiveItem *item = list.Items(0);
  item->SetFileName("after.txt");
  list.RehashItem(item, "before.txt");
  EXPECT_EQ(list.Find("after.txt"), 0);
  EXPECT_EQ(list.Find("before.txt"), -1);
}

TEST(ArchiveList, RenamedWithoutRehashIsStillUnlinkedWhenFreed) {
  // A stale chain entry would be read after the item is freed (AddressSanitizer
  // reports it); the list looks in every bucket when the name's bucket does
  // not hold the item.
  int live = 0;
  const auto [n1, n2] = SameBucketNames();
  TAbArchiveList list(true);
  list.Add(new TCountedItem(n1, &live));
  list.Add(new TCountedItem(n2, &live)); // heads the shared chain
  list.Items(1)->SetFileName("renamed-elsewhere");
  list.Delete(1);
  EXPECT_EQ(list.Find(n1), 0);
  EXPECT_EQ(list.Find(n2), -1);
  EXPECT_EQ(live, 1);
}

TEST(ArchiveList, AddReturnsIndexesAndClearEmptiesEverything) {
  int live = 0;
  TAbArchiveList list(true);
  EXPECT_EQ(list.Add(new TCountedItem("a", &live)), 0);
  EXPECT_EQ(list.Add(std::make_unique<TCountedItem>("b", &live)), 1);
  list.Clear();
  EXPECT_EQ(live, 0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Find("a"), -1);
  EXPECT_EQ(list.Add(new TCountedItem("a", &live)), 0);
  EXPECT_EQ(list.Find("a"), 0);
}

TEST(ArchiveList, ManyItemsStayFindable) {
  int live = 0;
  TAbArchiveList list(true);
  const int n = 20000;
  for (int i = 0; i < n; ++i) list.Add(new TCountedItem("dir/file" + std::to_string(i) + ".dat", &live));
  for (int i = 0; i < n; i += 997) EXPECT_EQ(list.Find("DIR/FILE" + std::to_string(i) + ".DAT"), i);
  EXPECT_EQ(list.Find("dir/file" + std::to_string(n) + ".dat"), -1);
}

TEST(ArchiveListEnumerator, WalksInOrderAndSeesChangesDuringTheWalk) {
  int live = 0;
  TAbArchiveList list(true);
  {
    auto e = list.GetEnumerator();
    EXPECT_FALSE(e->MoveNext()); // empty
  }
  list.Add(new TCountedItem("a", &live));
  list.Add(new TCountedItem("b", &live));
  std::vector<std::string> seen;
  auto e = list.GetEnumerator();
  while (e->MoveNext()) {
    seen.push_back(e->Current()->FileName());
    if (seen.size() == 1) list.Add(new TCountedItem("c", &live));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(e->MoveNext()); // stays at the end

  // The range-for form reads Count at every step as well.
  seen.clear();
  for (TAbArchiveItem *item : list) {
    seen.push_back(item->FileName());
    if (item->FileName() == "a") list.Delete(list.Count() - 1);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

} // namespace
} // namespace ovk
