// Reading INI files by the Windows private-profile rules.
//
// - Lines end with CR LF, LF or CR. A section begins with a line whose first
//   non-blank character is "["; its name runs to the next "]" with blanks
//   around it trimmed. Lines before the first section belong to no section.
// - Other lines are "key=value": the key before the first "=" and the value
//   after it, each with blanks (space, tab) around it trimmed. A line without
//   "=" is a key with an empty value. Comment lines need no rule of their own:
//   ";title=x" is the key ";title".
// - Section and key names compare without regard to case; the first matching
//   section and, in it, the first matching key win.
// - One pair of matching quotes (" or ') around the whole value is removed.
// - The value is cut to fit the caller's buffer: BufferSize - 1 UTF-16 code
//   units, never splitting a surrogate pair. An empty value stays empty; the
//   default (with its trailing blanks removed) is returned only when the file,
//   the section or the key is missing.
// - The file's encoding: a UTF-16 (LE or BE) or UTF-8 byte-order mark, else
//   UTF-8 when the bytes are valid UTF-8, else the ANSI code page (GetACP).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ovk {

// The size of the buffer a caller hands the reader, in UTF-16 units: values
// hold at most DefaultIniBufferSize - 1 of them.
constexpr size_t DefaultIniBufferSize = 2048;

// Decodes the bytes of an INI file to UTF-8 by the encoding rules above.
std::string DecodeIniText(std::string_view aBytes);

// Looks up a value in decoded text (see the rules above).
std::string ReadIniStringFromText(std::string_view aText, std::string_view aSection, std::string_view aKey,
                                  std::string_view aDefault, size_t aBufferSize = DefaultIniBufferSize);

// Reads a value from the file aFileName (system path form). A file that cannot
// be read counts as missing.
std::string ReadIniString(const std::string &aFileName, std::string_view aSection, std::string_view aKey,
                          std::string_view aDefault, size_t aBufferSize = DefaultIniBufferSize);

} // namespace ovk
