// Permission bits from Windows attributes and from stored Unix modes, shared
// by the path and the open-file setters.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/files.h"

namespace ovk {

// Owner read, write and search: what a folder always keeps.
constexpr mode_t OwnerRwx = S_IRWXU;
// Every permission bit; setuid, setgid and sticky are never set.
constexpr mode_t PermissionBits = 0777;

// The mode for Windows attributes over the current st_mode: read-only
// clears every write bit, its absence gives the owner write; a folder keeps
// owner rwx.
inline mode_t ModeForAttributes(mode_t aCurrent, uint32_t aAttributes) {
  mode_t Mode = aCurrent & PermissionBits;
  if (S_ISDIR(aCurrent)) Mode |= OwnerRwx;
  else if (aAttributes & faReadOnly) Mode &= ~static_cast<mode_t>(0222);
  else Mode |= S_IWUSR;
  return Mode;
}

// The permission bits of a stored mode; a folder keeps owner rwx.
inline mode_t ModeForUnixMode(mode_t aCurrent, uint32_t aMode) {
  mode_t Mode = static_cast<mode_t>(aMode) & PermissionBits;
  if (S_ISDIR(aCurrent)) Mode |= OwnerRwx;
  return Mode;
}

} // namespace ovk
