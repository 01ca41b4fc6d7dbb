// The command line of ovk-unzip (see options.h for the grammar).
#include "cli/options.h"

#include <optional>
#include <string_view>

#ifndef OVK_VERSION_TEXT
#define OVK_VERSION_TEXT "0.0.0"
#endif

namespace ovk {

namespace {

// Combines the mode letters: -l and -v together give the verbose listing
// (unzip's "-lv" habit); any other pair of different modes is refused.
bool MergeMode(TUnzipOptions &aOptions, TUnzipMode aMode, bool &aModeSet) {
  if (!aModeSet || aOptions.Mode == aMode) {
    aOptions.Mode = aMode;
    aModeSet = true;
    return true;
  }
  const bool Listing = (aOptions.Mode == umList || aOptions.Mode == umVerbose) && (aMode == umList || aMode == umVerbose);
  if (Listing) {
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
  if (aText.empty() || aText.size() > 3) return std::nullopt;
  int N = 0;
  for (char Ch : aText) {
    if (Ch < '0' || Ch > '9') return std::nullopt;
    N = N * 10 + (Ch - '0');
  }
  if (N < 1 || N > MaxThreads) return std::nullopt;
  return N;
}

} // namespace

TParseResult ParseUnzipCommandLine(const std::vector<std::string> &aArgs) {
  TParseResult R;
  TUnzipOptions &O = R.Options;
  bool ModeSet = false;
  bool Help = false, Version = false;
  bool OptionsEnded = false; // after "--"
  bool InExclusions = false; // after -x, until the next option
  bool HaveArchive = false;

  auto Fail = [&R](std::string aText) {
    if (R.Error.empty()) R.Error = std::move(aText);
  };

  for (size_t i = 0; i < aArgs.size() && R.Ok(); ++i) {
    const std::string &A = aArgs[i];
    const bool IsOption = !OptionsEnded && A.size() > 1 && A[0] == '-';
    if (!IsOption) {
      if (!HaveArchive) {
        O.Archive = A;
        HaveArchive = true;
      } else if (InExclusions) {
        O.ExcludeMasks.push_back(A);
      } else {
        O.Masks.push_back(A);
      }
      continue;
    }
    InExclusions = false;
    if (A == "--") {
      OptionsEnded = true;
      continue;
    }
    if (A.rfind("--", 0) == 0) {
      if (A == "--json") O.Json = true;
      else if (A == "--strict") O.Strict = true;
      else if (A == "--help") Help = true;
      else if (A == "--version") Version = true;
      else if (A == "--threads" || A.rfind("--threads=", 0) == 0) {
        std::string Value;
        if (A.size() > 9) Value = A.substr(10);
        else if (i + 1 < aArgs.size()) Value = aArgs[++i];
        else Fail("option --threads needs a number");
        if (R.Ok()) {
          if (const auto N = ParseThreadCount(Value)) O.Threads = *N;
          else Fail("option --threads needs a number from 1 to " + std::to_string(MaxThreads) + ", not '" + Value + "'");
        }
      } else Fail("unknown option " + A);
      continue;
    }
    // A bundle of letters.
    for (size_t k = 1; k < A.size() && R.Ok(); ++k) {
      const char C = A[k];
      // The value of a letter that takes one: the rest of the bundle, else
      // the next argument.
      auto TakeValue = [&](std::string &aValue) {
        if (k + 1 < A.size()) {
          aValue = A.substr(k + 1);
        } else if (i + 1 < aArgs.size()) {
          aValue = aArgs[++i];
        } else {
          Fail(std::string("option -") + C + " needs a value");
          return;
        }
        k = A.size(); // the bundle is used up
      };
      std::string Value;
      switch (C) {
      case 'l':
      case 'v':
      case 't':
      case 'p': {
        const TUnzipMode M = C == 'l' ? umList : C == 'v' ? umVerbose : C == 't' ? umTest : umPipe;
        const TUnzipMode Before = O.Mode;
        if (!MergeMode(O, M, ModeSet))
          Fail(std::string(ModeLetter(Before)) + " and -" + C + " cannot be used together");
        break;
      }
      case 'o':
        if (O.Overwrite == omNever) Fail("-o and -n cannot be used together");
        O.Overwrite = omAlways;
        break;
      case 'n':
        if (O.Overwrite == omAlways) Fail("-o and -n cannot be used together");
        O.Overwrite = omNever;
        break;
      case 'q':
        if (O.Quiet < 2) ++O.Quiet;
        break;
      case 'j': O.JunkPaths = true; break;
      case 'h': Help = true; break;
      case 'P':
        TakeValue(Value);
        if (R.Ok()) O.Password = Value;
        break;
      case 'd':
        TakeValue(Value);
        if (R.Ok()) {
          if (Value.empty()) Fail("option -d needs a folder name");
          else O.Directory = Value;
        }
        break;
      case 'O':
        TakeValue(Value);
        if (R.Ok()) O.OemCharset = Value;
        break;
      case 'I':
        TakeValue(Value);
        if (R.Ok()) O.AnsiCharset = Value;
        break;
      case 'x':
        if (k + 1 < A.size()) {
          Fail("option -x takes the masks as separate arguments");
        } else {
          InExclusions = true;
        }
        break;
      default: Fail(std::string("unknown option -") + C); break;
      }
    }
  }
  if (!R.Ok()) return R;

  if (Help) {
    O.Mode = umHelp;
    return R;
  }
  if (Version) {
    O.Mode = umVersion;
    return R;
  }
  if (!HaveArchive) {
    Fail("no archive named (try --help)");
    return R;
  }
  if (O.Json && O.Mode == umPipe) Fail("--json cannot be used with -p");
  else if (O.Strict && O.Mode != umTest) Fail("--strict works only with -t");
  return R;
}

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
