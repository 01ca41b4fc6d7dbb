// The --json documents of ovk-unzip (see json_output.h).
#include "cli/json_output.h"

#include <cinttypes>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace ovk {

namespace {

using json = nlohmann::ordered_json;

// The buffer holds exactly eight digits and the terminating null. Small values are padded with
// zeros: 0x1A gives "0000001a".
std::string Hex8(uint32_t aValue) {
  char Buf[9];
  std::snprintf(Buf, sizeof Buf, "%08" PRIx32, aValue);
  return Buf;
}

// The switch has no default, so a kind added to the enum without a case here comes out as
// "damaged".
const char *KindName(TFailureKind aKind) {
  switch (aKind) {
  case fkPassword: return "password";
  case fkDamaged: return "damaged";
  case fkUnsupported: return "unsupported";
  case fkWrite: return "write";
  case fkAborted: return "aborted";
  case fkBadTime: return "time";
  case fkPath: return "path";
  }
  return "damaged";
}

const char *StatusName(TItemStatus aStatus) {
  switch (aStatus) {
  case isOk: return "ok";
  case isFailed: return "failed";
  case isSkipped: return "skipped";
  }
  return "failed";
}

std::string Dump(const json &aDocument) {
  return aDocument.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace

std::string ListingToJson(const std::string &aArchive, const std::string &aComment,
                          const std::vector<TListEntry> &aEntries) {
  // An ordered_json keeps keys in the order they are first assigned, so moving these statements
  // changes the layout of the output.
  json Doc;
  Doc["archive"] = aArchive;
  Doc["comment"] = aComment;
  // Made an array explicitly: a default-constructed json is null, and an archive without entries
  // must give [].
  json Items = json::array();
  for (const TListEntry &E : aEntries) {
    json I;
    I["name"] = E.Name;
    I["length"] = E.Length;
    I["compressed_size"] = E.ListedSize;
    I["method"] = E.Method;
    I["method_name"] = ZipMethodName(E);
    I["ratio_percent"] = PerMilleToPercent(CompressionPerMille(E.Length, E.ListedSize));
    I["modified"] = FormatDosDateTimeIso(E.DosDate, E.DosTime);
    I["crc32"] = Hex8(E.CRC32);
    I["encrypted"] = E.Encrypted;
    I["directory"] = E.IsDirectory;
    I["comment"] = E.Comment;
    Items.push_back(std::move(I));
  }
  Doc["items"] = std::move(Items);
  // The overall ratio is computed from the summed sizes, not averaged over the items' ratios.
  const TListTotals T = SumListEntries(aEntries);
  Doc["totals"] = {{"length", T.Length},
                   {"compressed_size", T.ListedSize},
                   {"ratio_percent", PerMilleToPercent(CompressionPerMille(T.Length, T.ListedSize))},
                   {"files", T.Count}};
  return Dump(Doc);
}

std::string ResultToJson(const std::string &aArchive, const std::string &aMode, const TRunResult &aResult) {
  json Doc;
  Doc["archive"] = aArchive;
  Doc["mode"] = aMode;
  json Items = json::array();
  for (const TItemResult &R : aResult.Items()) {
    json I;
    I["name"] = R.Name;
    I["status"] = StatusName(R.Status);
    // Optional keys are left out rather than written empty, so readers must test for their
    // presence.
    if (!R.Output.empty()) I["output"] = R.Output;
    if (R.Status != isOk) I["message"] = R.Message;
    if (R.Status == isFailed) {
      I["kind"] = KindName(R.Kind);
      I["file_kept"] = R.FileKept;
    }
    Items.push_back(std::move(I));
  }
  Doc["items"] = std::move(Items);
  // Written even when no mask went unmatched, unlike "warnings" and "error" below.
  Doc["unmatched_masks"] = aResult.UnmatchedMasks();
  if (!aResult.Warnings().empty()) Doc["warnings"] = aResult.Warnings();
  if (aResult.HasFatal()) Doc["error"] = aResult.FatalMessage();
  Doc["exit_code"] = aResult.ExitCode();
  Doc["summary"] = {{"ok", aResult.CountWith(isOk)},
                    {"failed", aResult.CountWith(isFailed)},
                    {"skipped", aResult.CountWith(isSkipped)}};
  return Dump(Doc);
}

} // namespace ovk
