// Decoding of the 8-bit names stored in ZIP directory records.
//
// A stored name is bytes. Which text they are follows four rules, the first
// that applies winning: the UTF-8 flag or bytes that pass the UTF-8 test; an
// Info-ZIP Unicode path sub-field (0x7075) whose CRC-32 matches the raw name;
// a wide-name sub-field (0x554E); else an 8-bit code page, the ANSI or the OEM
// one of the process, chosen by the host system and by the OEM test. The
// result is UTF-8 text; invalid sequences become U+FFFD, and a U+0000 in the
// stored text is kept (the extraction loop refuses such names).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codepages.h"

namespace ovk {

// The UTF-8 test: at least one byte of 0x80 or more, and every such byte part
// of a well-formed lead/continuation sequence (leads C2-F4; overlong 3- and
// 4-byte forms and encoded surrogates are not rejected). Plain 7-bit names
// and names cut inside a sequence fail.
bool LooksLikeUtf8(std::string_view aRaw);

// A set of byte values, one bit per value.
struct TAbByteSet {
  std::array<uint64_t, 4> Bits{};
  constexpr bool Contains(uint8_t b) const { return (Bits[b >> 6] >> (b & 63)) & 1u; }
  constexpr void Add(uint8_t b) { Bits[b >> 6] |= uint64_t{1} << (b & 63); }
  constexpr void AddRange(uint8_t aFirst, uint8_t aLast) {
    for (unsigned b = aFirst; b <= aLast; ++b) Add(static_cast<uint8_t>(b));
  }
};

// For one OEM code page: the bytes that are letters in the matching ANSI code
// page (A) and the bytes that are letters in the OEM code page itself (O).
struct TAbOemLetterSets {
  uint32_t OemCodePage;
  TAbByteSet AnsiLetters;
  TAbByteSet OemLetters;
};
// The sets of the ten OEM code pages the OEM test knows (437, 720, 737, 775,
// 850, 852, 855, 857, 862, 866); nullptr for any other code page.
const TAbOemLetterSets *FindOemLetterSets(uint32_t aOemCodePage);

// The OEM test: every byte of 0x80 or more is an OEM letter and not every one
// is an ANSI letter. False for a name without such bytes and for an OEM code
// page outside the ten.
bool LooksLikeOemText(std::string_view aRaw, uint32_t aOemCodePage);

// What a directory record offers for its name.
struct TAbZipNameSource {
  std::string_view RawName;      // stored bytes
  bool UTF8Flag = false;         // general-purpose bit 11
  uint8_t HostSystem = 0;        // high byte of "version made by"
  // Data of the first sub-field 0x7075 / 0x554E of the extra block, if any.
  std::optional<std::string_view> UnicodePathField;
  std::optional<std::string_view> WideNameField;
};

// The decoded name as UTF-8, with the code pages given (the process's pair by
// default).
std::string DecodeZipFileName(const TAbZipNameSource &aSource, TCodePages aPages);
std::string DecodeZipFileName(const TAbZipNameSource &aSource);
// The same into aName, whose room is used again (a name of 7-bit bytes that
// no Unicode field overrides is its bytes: nothing is made for it).
void DecodeZipFileNameInto(const TAbZipNameSource &aSource, TCodePages aPages, std::string &aName);

// UTF-8 bytes as text: returned unchanged when valid, else every invalid
// sequence becomes U+FFFD.
std::string SanitizeUtf8(std::string_view aBytes);

} // namespace ovk
