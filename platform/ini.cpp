// Private-profile reading; the rules are in ini.h. Reading the file itself
// is the operating system's half (platform/posix/, platform/win32/).
#include "platform/ini.h"

#include <vector>

#include "platform/codepages.h"

namespace ovk {

namespace {

bool IsBlank(char C) { return C == ' ' || C == '\t'; }

std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  return S;
}

char FoldAscii(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }

bool SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (FoldAscii(A[I]) != FoldAscii(B[I])) return false;
  return true;
}

// Length in bytes of the UTF-8 sequence led by aLead (1 for a stray byte).
size_t SequenceLength(unsigned char aLead) {
  if (aLead >= 0xF0) return 4;
  if (aLead >= 0xE0) return 3;
  if (aLead >= 0xC0) return 2;
  return 1;
}

// Cuts UTF-8 text to at most aUnits UTF-16 code units without splitting a
// character (a character beyond U+FFFF takes two units and goes whole or not at all).
std::string_view CutToUtf16Units(std::string_view aText, size_t aUnits) {
  size_t Units = 0;
  size_t Pos = 0;
  while (Pos < aText.size()) {
    size_t Len = SequenceLength(static_cast<unsigned char>(aText[Pos]));
    if (Pos + Len > aText.size()) Len = aText.size() - Pos;
    size_t Need = Len == 4 ? 2 : 1;
    if (Units + Need > aUnits) break;
    Units += Need;
    Pos += Len;
  }
  return aText.substr(0, Pos);
}

std::string DecodeUtf16(std::string_view aBytes, bool aBigEndian) {
  std::u16string Units;
  Units.reserve(aBytes.size() / 2);
  for (size_t I = 0; I + 1 < aBytes.size(); I += 2) {
    auto B0 = static_cast<unsigned char>(aBytes[I]);
    auto B1 = static_cast<unsigned char>(aBytes[I + 1]);
    Units.push_back(static_cast<char16_t>(aBigEndian ? (B0 << 8 | B1) : (B1 << 8 | B0)));
  }
  return Utf16ToUtf8(Units);
}

} // namespace

std::string DecodeIniText(std::string_view aBytes) {
  if (aBytes.size() >= 2 && static_cast<unsigned char>(aBytes[0]) == 0xFF &&
      static_cast<unsigned char>(aBytes[1]) == 0xFE)
    return DecodeUtf16(aBytes.substr(2), false);
  if (aBytes.size() >= 2 && static_cast<unsigned char>(aBytes[0]) == 0xFE &&
      static_cast<unsigned char>(aBytes[1]) == 0xFF)
    return DecodeUtf16(aBytes.substr(2), true);
  if (aBytes.size() >= 3 && aBytes.substr(0, 3) == "\xEF\xBB\xBF") return MakeValidUtf8(aBytes.substr(3));
  if (IsValidUtf8(aBytes)) return std::string(aBytes);
  return CodePageToUtf8(GetACP(), aBytes);
}

std::string ReadIniStringFromText(std::string_view aText, std::string_view aSection, std::string_view aKey,
                                  std::string_view aDefault, size_t aBufferSize) {
  size_t Units = aBufferSize > 0 ? aBufferSize - 1 : 0;
  bool InSection = false;
  bool SectionSeen = false;
  size_t Pos = 0;
  while (Pos <= aText.size()) {
    size_t End = aText.find_first_of("\r\n", Pos);
    if (End == std::string_view::npos) End = aText.size();
    std::string_view Line = TrimBlanks(aText.substr(Pos, End - Pos));
    Pos = End + 1;
    if (End < aText.size() && aText[End] == '\r' && Pos < aText.size() && aText[Pos] == '\n') ++Pos;

    if (!Line.empty() && Line.front() == '[') {
      size_t Close = Line.find(']');
      if (Close == std::string_view::npos) continue; // no section header: ignored
      if (SectionSeen && InSection) break;            // the first matching section ended
      InSection = SameName(TrimBlanks(Line.substr(1, Close - 1)), aSection);
      SectionSeen = SectionSeen || InSection;
      continue;
    }
    if (!InSection || Line.empty()) continue;
    size_t Eq = Line.find('=');
    std::string_view Key = TrimBlanks(Line.substr(0, Eq));
    if (!SameName(Key, aKey)) continue;
    std::string_view Value = Eq == std::string_view::npos ? std::string_view() : TrimBlanks(Line.substr(Eq + 1));
    // The value is a C string for the reader: it ends at a NUL.
    Value = Value.substr(0, Value.find('\0'));
    if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') && Value.back() == Value.front())
      Value = Value.substr(1, Value.size() - 2);
    return std::string(CutToUtf16Units(Value, Units));
  }
  std::string_view Default = aDefault;
  while (!Default.empty() && Default.back() == ' ') Default.remove_suffix(1);
  return std::string(CutToUtf16Units(Default, Units));
}

} // namespace ovk
