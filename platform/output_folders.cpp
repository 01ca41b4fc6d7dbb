// The folders one writer holds, the same on every system: a short list,
// the least recently used let go when it is full.
// What a held folder is (an open descriptor, or only a name) and how files
// are made in it is each system's own (platform/posix, platform/win32).
#include "platform/files.h"

namespace ovk {

namespace {

// Folders held at most: enough for the folders an archive fills in turn,
// few enough for many writers at once (and when descriptors run out
// anyway, the ones held are let go). Bounded so that a search costs the
// same for the last item of an archive of many folders as for the first.
constexpr size_t MaxHeld = 8;

} // namespace

TOutputFolders::TEntry *TOutputFolders::Find(std::string_view aFolder) {
  for (TEntry &E : FEntries)
    if (E.Path == aFolder) {
      E.Used = ++FClock;
      return &E;
    }
  return nullptr;
}

void TOutputFolders::Keep(std::string aPath, intptr_t aHandle) {
  if (TEntry *E = Find(aPath)) {
    // Walked again (it had been let go on the way down): the newer one.
    Release(E->Handle);
    E->Handle = aHandle;
    return;
  }
  if (FEntries.size() >= MaxHeld) {
    size_t Oldest = 0;
    for (size_t i = 1; i < FEntries.size(); ++i)
      if (FEntries[i].Used < FEntries[Oldest].Used) Oldest = i;
    Release(FEntries[Oldest].Handle);
    FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(Oldest));
  }
  FEntries.push_back(TEntry{std::move(aPath), aHandle, ++FClock});
}

void TOutputFolders::Clear() {
  for (const TEntry &E : FEntries)
    Release(E.Handle);
  FEntries.clear();
}

bool TOutputFolders::Holds(const std::string &aFolder) {
  std::string_view Folder = aFolder;
  if (Folder.size() > 1 && Folder.back() == '\\') Folder.remove_suffix(1);
  return Find(Folder) != nullptr;
}

} // namespace ovk
