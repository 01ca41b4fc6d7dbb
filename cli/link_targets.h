// Link items as ovk-unzip makes them: a target read with a limit, and the
// rule that keeps every link made inside the output folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "platform/streams.h"

namespace ovk {

// The longest link target made (a path the system can take).
constexpr int64_t MaxLinkTargetLength = 4095;

// Receives a link item's target, refusing more than it may hold.
class TLinkTargetStream : public TMemoryStream {
public:
  explicit TLinkTargetStream(int64_t aLimit) : FLimit(aLimit) {}
  int64_t Write(const void *Buffer, int64_t Count) override {
    if (Count > FLimit - Size()) throw EAbException("Link target longer than " + std::to_string(FLimit) + " bytes");
    return TMemoryStream::Write(Buffer, Count);
  }
  // Every byte goes through Write, where the limit is kept.
  uint8_t *WriteRoom(int64_t, int64_t &Room) override {
    Room = 0;
    return nullptr;
  }
  std::string Text() { return std::string(reinterpret_cast<const char *>(Memory()), static_cast<size_t>(Size())); }

private:
  int64_t FLimit;
};

// Why a link with this target, in the folder aFolder below the output
// folder, is not made: "" when its target is relative and, resolved by its
// text alone from that folder ("/" and "\\" both separate), never leaves the
// output folder.
std::string LinkTargetProblem(const std::string &aTarget, const std::optional<std::vector<std::string>> &aFolder);

// The folders of an output name (engine form) below the output folder
// aBaseDir (empty for one directly in it); none when the name is not below
// it.
std::optional<std::vector<std::string>> LinkFolderBelow(const std::string &aBaseDir, const std::string &aNewName);

} // namespace ovk
