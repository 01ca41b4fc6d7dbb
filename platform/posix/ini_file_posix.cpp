// Reading an INI file from disk on POSIX: the bytes, decoded and looked up
// by the portable reader (platform/ini.cpp).
#include <fstream>

#include "platform/files.h"
#include "platform/ini.h"

namespace ovk {

namespace {

// An INI file larger than this is read only this far: the reader's memory is
// bounded whatever lies on the disc.
constexpr std::streamsize MaxIniFileBytes = 64 << 20;

} // namespace

std::string ReadIniString(const std::string &aFileName, std::string_view aSection, std::string_view aKey,
                          std::string_view aDefault, size_t aBufferSize) {
  std::ifstream In(PathToNative(aFileName), std::ios::binary);
  std::string Bytes;
  char Chunk[65536];
  while (In && static_cast<std::streamsize>(Bytes.size()) < MaxIniFileBytes) {
    In.read(Chunk, sizeof Chunk);
    Bytes.append(Chunk, static_cast<size_t>(In.gcount()));
  }
  if (static_cast<std::streamsize>(Bytes.size()) > MaxIniFileBytes) Bytes.resize(MaxIniFileBytes);
  return ReadIniStringFromText(DecodeIniText(Bytes), aSection, aKey, aDefault, aBufferSize);
}

} // namespace ovk
