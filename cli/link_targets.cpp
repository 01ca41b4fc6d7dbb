// Link items as ovk-unzip makes them (see link_targets.h).
#include "cli/link_targets.h"

#include <string_view>

#include "archive/utilities.h"
#include "cli/listing.h"

namespace ovk {

// Judges a link by its text alone, counting folder depth without looking at the disk.
// LinkFolderBelow splits an output name into its folders below the base, and LinkTargetProblem
// starts from their number; no folder list at all is the first refusal. An empty result means no
// objection.
std::string LinkTargetProblem(const std::string &aTarget, const std::optional<std::vector<std::string>> &aFolder) {
  if (!aFolder) return "its place is outside the output folder";
  if (aTarget.empty()) return "its target is empty";
  if (aTarget.find('\0') != std::string::npos) return "its target holds a NUL character";
  const std::string Shown = PrintableName(aTarget);
  if (aTarget.front() == '/' || aTarget.front() == '\\') return "its target " + Shown + " is absolute";
  size_t Depth = aFolder->size();
  for (size_t I = 0; I <= aTarget.size();) {
    size_t End = aTarget.find_first_of("/\\", I);
    if (End == std::string::npos) End = aTarget.size();
    const std::string_view Part(aTarget.data() + I, End - I);
    if (Part == "..") {
      // From folder "a", "../b" goes 1, 0, 1 and passes; "../../b" meets its second ".." at depth
      // 0 and is refused.
      if (Depth == 0) return "its target " + Shown + " leads outside the output folder";
      --Depth;
    } else if (!Part.empty() && Part != ".") {
      ++Depth;
    }
    I = End + 1;
  }
  return {};
}

std::optional<std::vector<std::string>> LinkFolderBelow(const std::string &aBaseDir, const std::string &aNewName) {
  // The separator ends the prefix at a whole folder name, so "out\" does not fit "outside\x".
  const std::string Prefix = WithTrailingBackslash(aBaseDir);
  if (aNewName.compare(0, Prefix.size(), Prefix) != 0) return std::nullopt;
  std::vector<std::string> Parts;
  const std::string Rest = aNewName.substr(Prefix.size());
  for (size_t I = 0; I < Rest.size();) {
    size_t End = Rest.find('\\', I);
    if (End == std::string::npos) break; // the link's own name
    if (End > I) Parts.push_back(Rest.substr(I, End - I));
    I = End + 1;
  }
  return Parts;
}

} // namespace ovk
