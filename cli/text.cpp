// Small text helpers of ovk-unzip.
#include "cli/text.h"

#include "archive/zip/zip_names.h"
#include "platform/codepages.h"
#include "platform/files.h"

namespace ovk {

std::string DecodeZipComment(std::string_view aRaw, bool aUtf8Flag) {
  // With the flag set neither test runs, so malformed bytes can get this far, which is why the
  // result still goes through SanitizeUtf8.
  if (aUtf8Flag || LooksLikeUtf8(aRaw) || IsValidUtf8(aRaw)) return SanitizeUtf8(aRaw);
  return CodePageToUtf8(GetOEMCP(), aRaw);
}

std::string DisplayPath(const std::string &aPath) { return PathToNative(aPath); }

} // namespace ovk
