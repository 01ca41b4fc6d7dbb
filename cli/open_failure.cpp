// Why ovk-unzip could not open an archive (see open_failure.h).
#include "cli/open_failure.h"

#include "archive/exceptions.h"
#include "archive/type_detection.h"
#include "archive/zip/zip_archive.h"
#include "cli/run_result.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace ovk {

namespace {

// Does the file hold an end-of-central-directory record? Tells a damaged
// ZIP archive (exit 2) from something that is not one (exit 9).
bool HasZipFooter(const std::string &aPath) {
  try {
    TFileStream S(aPath, fmOpenRead | fmShareDenyNone);
    return FindDirectoryFileFooter(S) >= 0;
  } catch (const std::exception &) {
    return false;
  }
}

// What the failure is about: the archive and what E says.
struct TOpenAttempt {
  const std::exception &E;
  const std::string &Native;
  const std::string &Path;
  bool StopRequested;
};

template <class T>
bool Raised(const std::exception &E) {
  return dynamic_cast<const T *>(&E) != nullptr;
}
bool AnyOther(const std::exception &) { return true; }

// One rule per exception class; the first that fits tells, so a class comes
// before the classes it derives from.
struct TOpenFailureRule {
  bool (*Fits)(const std::exception &E);
  TOpenFailure (*Describe)(const TOpenAttempt &A);
};

const TOpenFailureRule OpenFailureRules[] = {
    {Raised<EAbFileNotFound>, [](const TOpenAttempt &A) -> TOpenFailure {
       return {uxNotFound, "cannot find or open " + A.Native};
     }},
    {Raised<EAbBadStream>, [](const TOpenAttempt &A) -> TOpenFailure {
       return {uxNotFound, A.Native + " is empty, not a ZIP archive"};
     }},
    {Raised<EAbUnhandledType>, [](const TOpenAttempt &A) -> TOpenFailure {
       TAbArchiveType Kind = atUnknown;
       try {
         Kind = DetectArchiveType(A.Path);
       } catch (const std::exception &) {
       }
       return {uxNotFound, A.Native + " is " + (Kind == atCab ? "a cabinet file, not a ZIP archive" : "not a ZIP archive")};
     }},
    {Raised<EFOpenError>, [](const TOpenAttempt &A) -> TOpenFailure {
       return {uxNotFound, "cannot find or open " + A.Native + ": " + A.E.what()};
     }},
    {Raised<EAbUserAbort>, [](const TOpenAttempt &A) -> TOpenFailure {
       if (A.StopRequested) return {ExitInterrupted, "interrupted"};
       return {uxWarning, A.Native + ": stopped: no disk given"};
     }},
    {Raised<EAbZipOverlap>, [](const TOpenAttempt &A) -> TOpenFailure {
       return {uxRefused, A.Native + ": refused: " + A.E.what()};
     }},
    {Raised<EAbZipInvalid>, [](const TOpenAttempt &A) -> TOpenFailure {
       if (HasZipFooter(A.Path)) return {uxDamaged, A.Native + ": damaged archive: " + A.E.what()};
       return {uxNotFound, A.Native + " is not a ZIP archive (no end-of-central-directory record)"};
     }},
    // Anything else met while reading the directory.
    {AnyOther, [](const TOpenAttempt &A) -> TOpenFailure {
       return {uxDamaged, A.Native + ": damaged archive: " + A.E.what()};
     }},
};

} // namespace

TOpenFailure DescribeOpenFailure(const std::exception &E, const std::string &aNative, const std::string &aPath,
                                 bool aStopRequested) {
  const TOpenAttempt Attempt{E, aNative, aPath, aStopRequested};
  for (const TOpenFailureRule &Rule : OpenFailureRules)
    if (Rule.Fits(E)) return Rule.Describe(Attempt);
  return {uxDamaged, aNative + ": damaged archive: " + E.what()}; // (not reached: the last rule fits all)
}

bool IsZipKind(TAbArchiveType aType) { return aType == atZip || aType == atSpannedZip || aType == atSelfExtZip; }

const char *KindDescription(TAbArchiveType aType) {
  switch (aType) {
  case atTar: return "a tar archive";
  case atGzip:
  case atGzippedTar: return "a gzip file";
  case atBzip2:
  case atBzippedTar: return "a bzip2 file";
  case atCab: return "a cabinet file";
  default: return "not a ZIP archive";
  }
}

} // namespace ovk
