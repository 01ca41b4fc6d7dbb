// The --json documents of ovk-unzip: a listing, or the result of an
// extraction or test. One JSON document on standard output; text that is not
// valid UTF-8 comes out with U+FFFD in place of the bad bytes.
//
// Listing:
//   {"archive": "x.zip", "comment": "...",
//    "items": [{"name": "a.txt", "length": 6, "compressed_size": 6,
//               "method": 0, "method_name": "Stored", "ratio_percent": 0,
//               "modified": "2024-01-02T10:11:12", "crc32": "363a3020",
//               "encrypted": false, "directory": false, "comment": ""}],
//    "totals": {"length": 6, "compressed_size": 6, "ratio_percent": 0,
//               "files": 1}}
// Result:
//   {"archive": "x.zip", "mode": "extract" | "test",
//    "items": [{"name": "a.txt", "status": "ok" | "failed" | "skipped",
//               "output": "out/a.txt", "message": "...",
//               "kind": "password" | "damaged" | "unsupported" | "write" |
//                       "aborted" | "time",
//               "file_kept": false}],
//    "unmatched_masks": [], "error": "...", "exit_code": 0,
//    "summary": {"ok": 1, "failed": 0, "skipped": 0}}
// "kind" and "file_kept" appear for failed items only, "message" for failed
// and skipped ones, "error" only when the run ended early.
#pragma once

#include <string>
#include <vector>

#include "cli/listing.h"
#include "cli/run_result.h"

namespace ovk {

std::string ListingToJson(const std::string &aArchive, const std::string &aComment,
                          const std::vector<TListEntry> &aEntries);
std::string ResultToJson(const std::string &aArchive, const std::string &aMode, const TRunResult &aResult);

} // namespace ovk
