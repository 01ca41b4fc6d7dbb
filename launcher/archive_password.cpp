// The archive password setting, from the header the build generates out of
// the OVK_ARCHIVE_PASSWORD cache variable.
#include "launcher/sdi_main.h"
#include "ovk_archive_password.h"

namespace ovk {

std::string ArchivePassword() { return std::string(OvkArchivePassword, sizeof OvkArchivePassword - 1); }

} // namespace ovk
