// TAbArchiveList: ordered items with a 1021-bucket name hash.

#include "archive/archive_list.h"

#include <algorithm>

#include "platform/codepages.h"
#include "platform/exceptions.h"

namespace ovk {

namespace {

// Upper case of one UTF-16 code unit by full character rules (simple case
// mapping, one unit to one unit, as Windows' CharUpperBuffW does); surrogate
// halves stay as they are. The platform layer has the system's mapping.
char16_t UpCaseUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - u'a' + u'A');
  if (c < 0x80) return c;
  return UpCaseUtf16Unit(c);
}

char UpCaseAsciiChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

TAbArchiveList::TAbArchiveList(bool AOwnsItems) : FOwnsItems(AOwnsItems) {}

TAbArchiveList::~TAbArchiveList() { Clear(); }

int TAbArchiveList::HashName(std::string_view Name) {
  // The ELF hash over the UTF-16 code units of the upper-cased name; h keeps
  // at most 28 bits, so it is never negative.
  uint32_t h = 0;
  auto step = [&h](uint32_t unit) {
    h = (h << 4) + unit;
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  };
  // Plain ASCII names (nearly all) are their own UTF-16 units: fold a-z and
  // hash the bytes without converting.
  bool ascii = true;
  for (char c : Name)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    for (char c : Name) step(static_cast<unsigned char>(UpCaseAsciiChar(c)));
    return static_cast<int>(h % HashBucketCount);
  }
  for (char16_t unit : Utf8ToUtf16(Name)) step(UpCaseUnit(unit));
  return static_cast<int>(h % HashBucketCount);
}

bool TAbArchiveList::SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (UpCaseAsciiChar(A[i]) != UpCaseAsciiChar(B[i])) return false;
  return true;
}

void TAbArchiveList::LinkItem(TAbArchiveItem *aItem) {
  TAbArchiveItem *&head = HashTable[static_cast<size_t>(HashName(aItem->FileName()))];
  aItem->NextItem = head;
  head = aItem;
}

void TAbArchiveList::UnlinkItem(TAbArchiveItem *aItem, std::string_view aName) {
  auto unlinkFrom = [aItem](TAbArchiveItem *&head) {
    for (TAbArchiveItem **link = &head; *link != nullptr; link = &(*link)->NextItem) {
      if (*link == aItem) {
        *link = aItem->NextItem;
        aItem->NextItem = nullptr;
        return true;
      }
    }
    return false;
  };
  if (unlinkFrom(HashTable[static_cast<size_t>(HashName(aName))])) return;
  // The name changed without RehashItem: look in every bucket so that no
  // chain keeps a pointer to an item about to be freed.
  for (TAbArchiveItem *&head : HashTable)
    if (unlinkFrom(head)) return;
}

void TAbArchiveList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Index);
}

int TAbArchiveList::Add(TAbArchiveItem *aItem) {
  OVK_ASSERT(aItem != nullptr, "TAbArchiveList.Add: no item");
  if (FOwnsItems) LinkItem(aItem);
  FList.push_back(aItem);
  return Count() - 1;
}

int TAbArchiveList::Add(std::unique_ptr<TAbArchiveItem> aItem) {
  OVK_ASSERT(FOwnsItems, "TAbArchiveList.Add: the list does not own its items");
  return Add(aItem.release());
}

void TAbArchiveList::Clear() {
  if (FOwnsItems)
    for (TAbArchiveItem *item : FList) delete item;
  FList.clear();
  HashTable.fill(nullptr);
}

void TAbArchiveList::Delete(int Index) {
  CheckIndex(Index);
  TAbArchiveItem *item = FList[static_cast<size_t>(Index)];
  FList.erase(FList.begin() + Index);
  if (FOwnsItems) {
    UnlinkItem(item, item->FileName());
    delete item;
  }
}

int TAbArchiveList::Find(std::string_view FN) const {
  if (FOwnsItems) {
    for (TAbArchiveItem *item = HashTable[static_cast<size_t>(HashName(FN))]; item; item = item->NextItem) {
      if (SameName(item->FileName(), FN)) {
        const auto at = std::find(FList.begin(), FList.end(), item);
        return at == FList.end() ? -1 : static_cast<int>(at - FList.begin());
      }
    }
    return -1;
  }
  for (size_t i = 0; i < FList.size(); ++i)
    if (SameName(FList[i]->FileName(), FN)) return static_cast<int>(i);
  return -1;
}

bool TAbArchiveList::IsActiveDupe(std::string_view FN) const {
  if (FOwnsItems) {
    for (TAbArchiveItem *item = HashTable[static_cast<size_t>(HashName(FN))]; item; item = item->NextItem)
      if (item->Action() != aaDelete && SameName(item->FileName(), FN)) return true;
    return false;
  }
  for (TAbArchiveItem *item : FList)
    if (item->Action() != aaDelete && SameName(item->FileName(), FN)) return true;
  return false;
}

TAbArchiveItem *TAbArchiveList::Items(int Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)];
}

void TAbArchiveList::SetItems(int Index, TAbArchiveItem *Value) {
  CheckIndex(Index);
  OVK_ASSERT(Value != nullptr, "TAbArchiveList.Items: no item");
  TAbArchiveItem *&slot = FList[static_cast<size_t>(Index)];
  if (slot == Value) return; // storing an item over itself changes nothing
  if (FOwnsItems) {
    UnlinkItem(slot, slot->FileName());
    delete slot;
    LinkItem(Value);
  }
  slot = Value;
}

std::unique_ptr<TAbArchiveListEnumerator> TAbArchiveList::GetEnumerator() {
  return std::make_unique<TAbArchiveListEnumerator>(*this);
}

void TAbArchiveList::RehashItem(TAbArchiveItem *Item, std::string_view OldName) {
  if (!FOwnsItems || Item == nullptr) return;
  // Only an item of this list may enter its chains.
  if (std::find(FList.begin(), FList.end(), Item) == FList.end()) return;
  UnlinkItem(Item, OldName);
  LinkItem(Item);
}

bool TAbArchiveListEnumerator::MoveNext() {
  const bool more = FIndex < FList->Count() - 1;
  if (more) ++FIndex;
  return more;
}

} // namespace ovk
