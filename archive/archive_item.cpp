// TAbArchiveItem: base answers from the fields, date-time conversion through
// the virtual DOS fields, and mask matching of the stored and disk names.

#include "archive/archive_item.h"

namespace ovk {

namespace {
// Blanks and control characters trimmed from a mask piece.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
  return s;
}
} // namespace

uint32_t TAbArchiveItem::NativeFileAttributes() const { return IsDirectory() ? faDirectory : 0; }

TDateTime TAbArchiveItem::LastModTimeAsDateTime() const {
  return DecodeDosDateTime(LastModFileDate(), LastModFileTime());
}

void TAbArchiveItem::SetLastModTimeAsDateTime(TDateTime Value) {
  const uint32_t dos = EncodeDosDateTime(Value);
  SetLastModFileTime(static_cast<uint16_t>(dos & 0xFFFF));
  SetLastModFileDate(static_cast<uint16_t>(dos >> 16));
}

bool TAbArchiveItem::MatchesStoredName(std::string_view FileMask) const {
  // The mask without its drive: folder part followed by name part.
  std::string drive, folder, name;
  SplitPath(FileMask, drive, folder, name);
  const std::string mask = folder + name;

  std::string stored = FileName();
  SlashesToBackslashes(stored);
  if (IsDirectory() && !stored.empty() && stored.back() == '\\') stored.pop_back();
  return FileNameFitsMask(stored, mask);
}

bool TAbArchiveItem::MatchesStoredNameEx(std::string_view FileMask) const {
  if (FileMask.empty()) return false;
  while (true) {
    const size_t semi = FileMask.find(';');
    if (MatchesStoredName(Trim(FileMask.substr(0, semi)))) return true;
    if (semi == std::string_view::npos) return false;
    FileMask.remove_prefix(semi + 1);
  }
}

bool TAbArchiveItem::MatchesDiskName(std::string_view FileMask) const {
  std::string disk = FDiskFileName;
  std::string mask(FileMask);
  SlashesToBackslashes(disk);
  SlashesToBackslashes(mask);
  return FileNameFitsMask(disk, mask);
}

} // namespace ovk
