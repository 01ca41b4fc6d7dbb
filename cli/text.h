// Small text helpers of ovk-unzip.
#pragma once

#include <string>
#include <string_view>

namespace ovk {

// A ZIP comment (of the archive or of an item) as UTF-8: taken as UTF-8 when
// the UTF-8 flag says so or the bytes pass the UTF-8 test, else read in the
// process's OEM code page (the one DOS-made archives use). Invalid sequences
// become U+FFFD.
std::string DecodeZipComment(std::string_view aRaw, bool aUtf8Flag);

// A path of the engine (backslash form) as the user writes it on this system.
std::string DisplayPath(const std::string &aPath);

} // namespace ovk
