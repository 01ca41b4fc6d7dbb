// The command line of ovk-unzip.
//
//   ovk-unzip [options] ARCHIVE [MASK ...] [-x XMASK ...] [-d DIR]
//
// The options keep Info-ZIP unzip's letters and meanings so that habits and
// scripts carry over. Single-letter options may be bundled ("-qo", "-qql");
// an option that takes a value takes the rest of its bundle or the next
// argument ("-Psecret", "-P secret", "-dout", "-d out"). Options may also
// follow the archive name, as with unzip ("x.zip -d out"). "-x" turns every
// following argument up to the next option into an exclusion mask. "--"
// ends the options: everything after it is the archive name or a mask.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovk {

// What the run does; one mode per run.
enum class TUnzipMode : uint8_t {
  umExtract, // extract to files (the default)
  umList,    // -l: short listing
  umVerbose, // -v: verbose listing
  umTest,    // -t: decode every item, keep nothing
  umPipe,    // -p: extract to standard output
  umHelp,    // --help
  umVersion  // --version
};
using enum TUnzipMode;

// What happens to a file that already exists.
enum class TOverwriteMode : uint8_t {
  omAsk,   // ask on a terminal, skip without one (the default)
  omAlways, // -o
  omNever  // -n
};
using enum TOverwriteMode;

struct TUnzipOptions {
  TUnzipMode Mode = umExtract;
  TOverwriteMode Overwrite = omAsk;
  int Quiet = 0;               // -q: 1, -qq: 2
  bool JunkPaths = false;      // -j
  bool Json = false;           // --json
  bool Strict = false;         // --strict (with -t)
  std::optional<std::string> Password; // -P (bytes as given)
  std::optional<std::string> OemCharset;  // -O: 8-bit names of DOS-made archives
  std::optional<std::string> AnsiCharset; // -I: 8-bit names of other archives
  std::string Archive;                 // native path as given
  std::vector<std::string> Masks;      // stored-name masks; none means all
  std::vector<std::string> ExcludeMasks;
  std::optional<std::string> Directory; // -d, native path as given
  int Threads = 0;             // --threads: items decoded side by side; 0: one per processor
};

struct TParseResult {
  TUnzipOptions Options;
  std::string Error; // not empty: the one-line complaint about the command line
  bool Ok() const { return Error.empty(); }
};

// Parses the arguments after the program name.
TParseResult ParseUnzipCommandLine(const std::vector<std::string> &aArgs);

// The --help text.
std::string UnzipUsageText();
// The --version text (one line).
std::string UnzipVersionText();

} // namespace ovk
