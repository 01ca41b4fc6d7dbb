// TAbArchiveList: an archive's items in archive order, with a name hash.
//
// Names are the same when they are equal after a-z are folded to A-Z; every
// other character must match exactly. A list that owns its items frees them
// and keeps a hash of 1021 buckets whose chains run through the items'
// NextItem; a list that does not own them keeps no hash and searches
// linearly. New items go to the head of their bucket, so among several items
// of one name an owning list finds the one added last (a non-owning list the
// first).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_item.h"

namespace ovk {

class TAbArchiveListEnumerator;

class TAbArchiveList {
public:
  static constexpr int HashBucketCount = 1021;

  explicit TAbArchiveList(bool AOwnsItems);
  ~TAbArchiveList();
  TAbArchiveList(const TAbArchiveList &) = delete;
  TAbArchiveList &operator=(const TAbArchiveList &) = delete;

  // Appends the item and returns its index. An owning list takes ownership
  // and links the item at the head of its name's bucket.
  int Add(TAbArchiveItem *aItem);
  int Add(std::unique_ptr<TAbArchiveItem> aItem);
  // Frees the items when owning; empties the list and every bucket.
  void Clear();
  // Removes (and, when owning, frees) the item at Index; later items move
  // down by one. A bad index raises EListError.
  void Delete(int Index);
  // Index of an item of that name, -1 if none.
  int Find(std::string_view FN) const;
  // Is there an item of that name whose Action is not aaDelete?
  bool IsActiveDupe(std::string_view FN) const;
  // The item at Index; a bad index raises EListError.
  TAbArchiveItem *Items(int Index) const;
  // Replaces the item at Index. An owning list frees the old item and links
  // the new one at the head of its bucket.
  void SetItems(int Index, TAbArchiveItem *Value);
  int Count() const { return static_cast<int>(FList.size()); }
  // A new enumerator over this list; the caller owns it.
  std::unique_ptr<TAbArchiveListEnumerator> GetEnumerator();
  // After Item got a new FileName: moves it from the bucket of OldName to the
  // head of the bucket of its new name (owning lists only).
  void RehashItem(TAbArchiveItem *Item, std::string_view OldName);
  bool OwnsItems() const { return FOwnsItems; }

  // The bucket of a name: the ELF hash over the UTF-16 code units of the name
  // upper-cased by full character rules, mod 1021.
  static int HashName(std::string_view Name);
  // Are two names the same by the list's rule (a-z folded to A-Z)?
  static bool SameName(std::string_view A, std::string_view B);

  // Range-for support with the enumerator's rule: Count is read at every
  // step, so items added or removed during the walk are seen.
  class Iterator {
  public:
    Iterator(const TAbArchiveList *aList, int aIndex) : FList(aList), FIndex(aIndex) {}
    TAbArchiveItem *operator*() const { return FList->Items(FIndex); }
    Iterator &operator++() {
      ++FIndex;
      return *this;
    }
    bool operator!=(const Iterator &) const { return FIndex < FList->Count(); }

  private:
    const TAbArchiveList *FList;
    int FIndex;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, 0}; }

private:
  void LinkItem(TAbArchiveItem *aItem);
  void UnlinkItem(TAbArchiveItem *aItem, std::string_view aName);
  void CheckIndex(int Index) const;

  std::vector<TAbArchiveItem *> FList; // archive order; owned when FOwnsItems
  bool FOwnsItems;
  std::array<TAbArchiveItem *, HashBucketCount> HashTable{}; // bucket heads
};

// Walks a list by index. MoveNext answers true while the index before the
// step is below Count - 1.
class TAbArchiveListEnumerator {
public:
  explicit TAbArchiveListEnumerator(TAbArchiveList &aList) : FList(&aList) {}
  bool MoveNext();
  TAbArchiveItem *Current() const { return FList->Items(FIndex); }

private:
  int FIndex = -1;
  TAbArchiveList *FList; // not owned
};

} // namespace ovk
