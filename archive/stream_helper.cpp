/*
 * Checks the stream at construction, so derived classes can use FStream untested.
 */
#include "archive/stream_helper.h"

#include "platform/exceptions.h"

namespace ovk {

TAbArchiveStreamHelper::TAbArchiveStreamHelper(TStream *AStream) : FStream(AStream) {
  if (AStream == nullptr) throw Exception("nil stream");
}

} // namespace ovk
