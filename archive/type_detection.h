// Archive type detection: what kind of archive a file or stream holds.
//
// DetectArchiveType looks at the file name's extension first and lets the
// content confirm it; DetectStreamArchiveType has only the content and runs
// every probe in a fixed order. Each probe is read-only and leaves the
// stream at the position where it found it, whatever it answers. A probe
// answers atUnknown when the data end too early (the stream's read error);
// every other failure (an inflate or bzip2 error on damaged data, an I/O
// error) propagates to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive_type.h"
#include "platform/streams.h"

namespace ovk {

// Kind by file name and content; see type_detection.cpp for the rules. A file
// that exists but cannot be opened raises the platform's file-open error.
TAbArchiveType DetectArchiveType(const std::string &FileName);
// Kind by content alone: the first probe (in the order self-extracting ZIP,
// ZIP, tar, gzip, bzip2, cabinet) that recognises it.
TAbArchiveType DetectStreamArchiveType(TStream &Stream);

// Kind by extension alone (the text from the last '.' after the last
// backslash or colon, ASCII case ignored); atUnknown for any other.
TAbArchiveType ArchiveTypeFromExtension(const std::string &FileName);

// The probes. ProbeZip, ProbeSelfExtractingZip, ProbeGzip and ProbeBzip2
// look at the stream from its start; ProbeTar and ProbeCab from its current
// position.
TAbArchiveType ProbeSelfExtractingZip(TStream &Stream); // atSelfExtZip or atUnknown
TAbArchiveType ProbeZip(TStream &Stream);   // atZip, atSpannedZip or atUnknown
TAbArchiveType ProbeTar(TStream &Stream);   // atTar or atUnknown
TAbArchiveType ProbeGzip(TStream &Stream);  // atGzip, atGzippedTar or atUnknown
TAbArchiveType ProbeBzip2(TStream &Stream); // atBzip2, atBzippedTar or atUnknown
// atCab or atUnknown; EAbNoCabinetDll where the system's cabinet library
// is needed and cannot be loaded.
TAbArchiveType ProbeCab(TStream &Stream);

// Parts of the tar probe, for tests: the octal reading of a numeric header
// field (leading blanks skipped, digits 0-7 up to another byte or the field's
// end, no digits give 0) and the checksum test of one 512-byte header block.
int64_t ReadTarOctal(const uint8_t *Field, size_t Length);
bool TarHeaderChecksumMatches(const uint8_t *Block);

} // namespace ovk
