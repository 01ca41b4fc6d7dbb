// libFuzzer harness for archive type detection on arbitrary bytes.
//
// DetectStreamArchiveType runs every probe over the input; then the two
// probes that look from the current position (tar, cabinet) run again from a
// position chosen by the first byte. Every probe must leave the position
// where it found it. The only failures allowed to leave a probe are the
// decoders' data errors (inflate for gzip, the bzip2 library's); anything
// else (an assertion, a stream error, a sanitizer report) is a finding.
#include <cstdint>
#include <cstdlib>

#include "archive/bzip2_archive.h"
#include "archive/exceptions.h"
#include "archive/type_detection.h"
#include "platform/streams.h"

namespace {

template <typename Probe> void RunAllowingDataErrors(Probe &&aProbe) {
  try {
    aProbe();
  } catch (const ovk::EAbInflateError &) {
  } catch (const ovk::EBZDecompressionError &) {
  }
}

void CheckPosition(ovk::TStream &aStream, int64_t aExpected) {
  if (aStream.Position() != aExpected) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  ovk::TReadOnlyMemoryStream Stream(Data, static_cast<int64_t>(Size));
  RunAllowingDataErrors([&] { ovk::DetectStreamArchiveType(Stream); });
  CheckPosition(Stream, 0);

  if (Size > 0) {
    const int64_t Start = Data[0] % static_cast<int64_t>(Size);
    Stream.SetPosition(Start);
    if (ovk::ProbeTar(Stream) != ovk::atUnknown && Start > 0) {
      // A tar found from the middle is also a tar there by itself.
      ovk::TReadOnlyMemoryStream Tail(Data + Start, static_cast<int64_t>(Size) - Start);
      if (ovk::ProbeTar(Tail) != ovk::atTar) std::abort();
    }
    CheckPosition(Stream, Start);
    ovk::ProbeCab(Stream);
    CheckPosition(Stream, Start);
  }
  return 0;
}
