// Why ovk-unzip could not open an archive, as it reports it: the exit code
// and the message for each thing opening may raise, and the kinds of
// archive that are not ZIP archives.
#pragma once

#include <exception>
#include <string>

#include "archive/archive_type.h"

namespace ovk {

// Code of a user interrupt, as unzip has it.
constexpr int ExitInterrupted = 80;

struct TOpenFailure {
  int Code;
  std::string Text;
};

// What opening the archive aNative (as given; aPath: the same in engine
// form) ends with when it raised E. aStopRequested: the user interrupted
// the run (a disk request given up is then the interrupt).
TOpenFailure DescribeOpenFailure(const std::exception &E, const std::string &aNative, const std::string &aPath,
                                 bool aStopRequested);

bool IsZipKind(TAbArchiveType aType);
// "a tar archive", "a gzip file", ...; "not a ZIP archive" for the rest.
const char *KindDescription(TAbArchiveType aType);

} // namespace ovk
