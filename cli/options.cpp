// The command line of ovk-unzip (see options.h for the grammar).
#include "cli/options.h"

#include <optional>
#include <string_view>

#ifndef OVK_VERSION_TEXT
// Stands in when the build does not define the macro; UnzipVersionText joins it into a
// std::string, so a definition must be a string literal.
#define OVK_VERSION_TEXT "0.0.0"
#endif

namespace ovk {

namespace {

// Combines the mode letters: -l and -v together give the verbose listing
// (unzip's "-lv" habit); any other pair of different modes is refused.
bool MergeMode(TUnzipOptions &aOptions, TUnzipMode aMode, bool &aModeSet) {
  // aModeSet tells a mode chosen by a letter from the default one, so the first letter replaces
  // the default without a conflict. Repeating the same letter is accepted.
  if (!aModeSet || aOptions.Mode == aMode) {
    aOptions.Mode = aMode;
    aModeSet = true;
    return true;
  }
  const bool Listing = (aOptions.Mode == umList || aOptions.Mode == umVerbose) && (aMode == umList || aMode == umVerbose);
  if (Listing) {
    // The order does not matter, and a further -l after this leaves the verbose listing in place.
    aOptions.Mode = umVerbose;
    return true;
  }
  return false;
}

const char *ModeLetter(TUnzipMode aMode) {
  switch (aMode) {
  case umList: return "-l";
  case umVerbose: return "-v";
  case umTest: return "-t";
  case umPipe: return "-p";
  default: return "extraction";
  }
}

// The most workers --threads takes.
constexpr int MaxThreads = 256;

std::optional<int> ParseThreadCount(const std::string &aText) {
  // Three digits keep N at 999 or less, so the sum below cannot overflow. "008" gives 8, but
  // "0008" is refused for its length.
  if (aText.empty() || aText.size() > 3) return std::nullopt;
  int N = 0;
  for (char Ch : aText) {
    if (Ch < '0' || Ch > '9') return std::nullopt;
    N = N * 10 + (Ch - '0');
  }
  // The digits alone still let through 0 and 257 to 999.
  if (N < 1 || N > MaxThreads) return std::nullopt;
  return N;
}

// One walk over the arguments: each is an archive or mask, "--", a long
// option, or a bundle of letters ("-qo"). A letter that takes a value takes
// the rest of its bundle, else the next argument. The first mistake stops
// the walk and is the one reported.
class TCommandLineWalk {
public:
  // Keeps a reference, not a copy, so the argument list must outlive the walk.
  explicit TCommandLineWalk(const std::vector<std::string> &aArgs) : FArgs(aArgs) {}

  // Argument sorts each word to Operand, LongOption or LetterBundle, which store into R.Options or
  // record an error. Checks that need the whole line wait for Conclude, which is skipped after an
  // error.
  TParseResult Run() {
    while (FNext < FArgs.size() && R.Ok()) Argument(FArgs[FNext++]);
    if (R.Ok()) Conclude();
    return R;
  }

private:
  void Fail(std::string aText) {
    // Keeps the first text, since a handler can go on after failing and fail again.
    if (R.Error.empty()) R.Error = std::move(aText);
  }
  // The argument after the one in hand, taken as its value.
  std::optional<std::string> TakeNextArgument() {
    if (FNext >= FArgs.size()) return std::nullopt;
    // Moving FNext keeps Run from reading the value again as an argument. The value is taken as it
    // stands, even with a leading dash: "-P -x" makes "-x" the password.
    return FArgs[FNext++];
  }

  void Argument(const std::string &A) {
    // A lone "-" is an operand, and so is everything after "--", dash or not.
    const bool IsOption = !FOptionsEnded && A.size() > 1 && A[0] == '-';
    if (!IsOption) {
      Operand(A);
      return;
    }
    // Cleared before the option is read, because -x itself sets it again. In "a.zip -x *.txt -q
    // *.doc" the last mask is therefore one to include.
    FInExclusions = false;
    if (A == "--") FOptionsEnded = true;
    else if (A.rfind("--", 0) == 0) LongOption(A);
    else LetterBundle(A);
  }

  void Operand(const std::string &A) {
    // Tested before FInExclusions, so the first operand is the archive even right after -x: "-x
    // a.zip *.txt" opens a.zip and excludes *.txt.
    if (!FHaveArchive) {
      O.Archive = A;
      FHaveArchive = true;
    } else if (FInExclusions) {
      O.ExcludeMasks.push_back(A);
    } else {
      O.Masks.push_back(A);
    }
  }

  void LongOption(const std::string &A) {
    if (A == "--json") O.Json = true;
    else if (A == "--strict") O.Strict = true;
    else if (A == "--help") FHelp = true;
    else if (A == "--version") FVersion = true;
    else if (A == "--threads" || A.rfind("--threads=", 0) == 0) Threads(A);
    else Fail("unknown option " + A);
  }

  void Threads(const std::string &A) {
    std::optional<std::string> Value;
    // "--threads" has nine characters, so a longer text is the "=" form with its value from index
    // 10. "--threads=" gives an empty value, which ParseThreadCount refuses.
    if (A.size() > 9) Value = A.substr(10);
    else Value = TakeNextArgument();
    if (!Value) {
      Fail("option --threads needs a number");
      return;
    }
    if (const auto N = ParseThreadCount(*Value)) O.Threads = *N;
    else Fail("option --threads needs a number from 1 to " + std::to_string(MaxThreads) + ", not '" + *Value + "'");
  }

  void LetterBundle(const std::string &A) {
    // Starts after the dash. The Ok test stops at the first bad letter, so later letters of the
    // bundle have no effect.
    for (size_t k = 1; k < A.size() && R.Ok(); ++k) {
      const char C = A[k];
      if (TakesValue(C)) {
        // The value uses up the bundle.
        std::optional<std::string> Value = A.substr(k + 1);
        // "-Pabc" and "-P abc" give the same value. An empty next argument still counts as a
        // value; with no next argument the option fails.
        if (Value->empty()) Value = TakeNextArgument();
        if (Value) LetterValue(C, *Value);
        else Fail(std::string("option -") + C + " needs a value");
        return;
      }
      Letter(C, k + 1 == A.size());
    }
  }

  // Keep this in step with the cases of LetterValue, which has no default: a letter listed here
  // alone would have its value silently dropped.
  static bool TakesValue(char C) { return C == 'P' || C == 'd' || C == 'O' || C == 'I'; }

  void LetterValue(char C, const std::string &aValue) {
    switch (C) {
    case 'P': O.Password = aValue; break;
    case 'd':
      // An empty value can arrive as a separate empty argument; -d refuses it, while -P, -O and -I
      // store it.
      if (aValue.empty()) Fail("option -d needs a folder name");
      else O.Directory = aValue;
      break;
    case 'O': O.OemCharset = aValue; break;
    case 'I': O.AnsiCharset = aValue; break;
    }
  }

  // A letter without a value; aLast: the last of its bundle.
  void Letter(char C, bool aLast) {
    switch (C) {
    case 'l':
    case 'v':
    case 't':
    case 'p': {
      const TUnzipMode M = C == 'l' ? umList : C == 'v' ? umVerbose : C == 't' ? umTest : umPipe;
      const TUnzipMode Before = O.Mode;
      if (!MergeMode(O, M, FModeSet)) Fail(std::string(ModeLetter(Before)) + " and -" + C + " cannot be used together");
      break;
    }
    case 'o':
      // The assignment below still runs after a failure, but the recorded error ends the walk.
      // Giving -o twice is accepted.
      if (O.Overwrite == omNever) Fail("-o and -n cannot be used together");
      O.Overwrite = omAlways;
      break;
    case 'n':
      if (O.Overwrite == omAlways) Fail("-o and -n cannot be used together");
      O.Overwrite = omNever;
      break;
    case 'q':
      // Stops at 2, so "-qqq" means the same as "-qq".
      if (O.Quiet < 2) ++O.Quiet;
      break;
    case 'j': O.JunkPaths = true; break;
    case 'h': FHelp = true; break;
    case 'x':
      // The masks follow as separate arguments, so -x must end its bundle: "-qx" works, "-xq" is
      // refused.
      if (aLast) FInExclusions = true;
      else Fail("option -x takes the masks as separate arguments");
      break;
    default: Fail(std::string("unknown option -") + C); break;
    }
  }

  // What the whole line asks, once every argument is read.
  void Conclude() {
    // Help comes before version, and both before the checks below, so neither needs an archive. A
    // mistake elsewhere on the line still wins, as Run then does not call Conclude.
    if (FHelp) {
      O.Mode = umHelp;
      return;
    }
    if (FVersion) {
      O.Mode = umVersion;
      return;
    }
    if (!FHaveArchive) {
      Fail("no archive named (try --help)");
      return;
    }
    // Checked last because options come in any order: "--strict -t" and "-t --strict" are equally
    // good. Without a mode letter --strict is refused.
    if (O.Json && O.Mode == umPipe) Fail("--json cannot be used with -p");
    else if (O.Strict && O.Mode != umTest) Fail("--strict works only with -t");
  }

  const std::vector<std::string> &FArgs;
  size_t FNext = 0; // the next argument to read
  TParseResult R;
  // Another name for R.Options, so what the walk stores is already in the result. R is declared
  // first because members are initialised in declaration order.
  TUnzipOptions &O = R.Options;
  bool FModeSet = false;
  bool FHelp = false, FVersion = false;
  bool FOptionsEnded = false; // after "--"
  bool FInExclusions = false; // after -x, until the next option
  bool FHaveArchive = false;
};

} // namespace

// The temporary walk lives until Run has returned its copy of R, and aArgs outlives both.
TParseResult ParseUnzipCommandLine(const std::vector<std::string> &aArgs) { return TCommandLineWalk(aArgs).Run(); }

// Written by hand, so a change to the letters, the long options or their rules needs the same
// change here.
std::string UnzipUsageText() {
  return "Usage: ovk-unzip [options] ARCHIVE [MASK ...] [-x XMASK ...] [-d DIR]\n"
         "Extract, list or test the items of a ZIP archive.\n"
         "\n"
         "  -l            list items (size, date, time, name)\n"
         "  -v            verbose list (adds method, compressed size, ratio, CRC-32)\n"
         "  -t            test: decode every item and check its CRC-32, write nothing\n"
         "      --strict  with -t: also compare each local header with the directory\n"
         "  -p            extract to standard output, nothing else printed\n"
         "  -o            overwrite existing files without asking\n"
         "  -n            never overwrite existing files\n"
         "  -q, -qq       quieter; quieter still\n"
         "  -P PASSWORD   password for encrypted items (else asked on the terminal)\n"
         "  -j            junk paths: extract every file into DIR itself\n"
         "  -O CHARSET    code page of 8-bit names in archives made on DOS/Windows\n"
         "  -I CHARSET    code page of 8-bit names in other archives\n"
         "  -x XMASK ...  exclude the items that fit these masks\n"
         "  -d DIR        extract into DIR (created when missing)\n"
         "      --threads N  decode N items at once when extracting or testing\n"
         "                (default: one per processor; 1: one after another)\n"
         "      --json    print the listing or the result as one JSON document\n"
         "      --help    show this text\n"
         "      --version show the version\n"
         "\n"
         "Masks: '*' any run of characters, '?' one character, case ignored; a mask\n"
         "without a folder part matches the name part of items in any folder.\n"
         "\n"
         "Exit codes: 0 all good; 1 some items skipped or failed; 2 damaged archive\n"
         "or item data; 9 archive not found or not a ZIP archive; 10 bad command\n"
         "line; 11 no item matched a mask; 50 a file or folder could not be written\n"
         "(disk full, no permission); 82 no item extracted, every failure was a wrong\n"
         "or missing password.\n";
}

std::string UnzipVersionText() { return std::string("ovk-unzip ") + OVK_VERSION_TEXT + "\n"; }

} // namespace ovk
