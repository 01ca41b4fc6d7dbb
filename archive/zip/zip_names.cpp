/*
 * Turns the raw bytes of a stored ZIP entry name into UTF-8 text. DecodeZipFileName tries its
 * sources from strongest evidence to weakest, and a Unicode field that fails its checks drops
 * through to the next rule instead of raising an error. The code page step at the end takes
 * whatever is left, choosing between two pages with LooksLikeOemText, which looks bytes up in the
 * constant letter tables. DecodeZipFileNameInto is a shortcut in front of the same rules and must
 * give the same text as they do. Nothing here keeps state between calls.
 */
#include "archive/zip/zip_names.h"

#include <initializer_list>
#include <utility>

#include "archive/crc32.h"
#include "archive/zip/zip_records.h"

namespace ovk {

namespace {

// The loop variable is unsigned because a signed char would make bytes from 0x80 up negative, and
// the comparison would miss them. An empty name counts as 7-bit.
bool IsSevenBit(std::string_view aRaw) {
  for (unsigned char b : aRaw)
    if (b >= 0x80) return false;
  return true;
}

} // namespace

bool LooksLikeUtf8(std::string_view aRaw) {
  if (IsSevenBit(aRaw)) return false; // the common case, decided in one pass
  bool SawHighByte = false;
  int Pending = 0; // continuation bytes still owed by the current sequence
  for (unsigned char b : aRaw) {
    if (b >= 0x80) SawHighByte = true;
    if (Pending == 0) {
      // Between sequences, a continuation byte or a lead that no well-formed sequence uses settles
      // the answer at once.
      if ((b >= 0x80 && b <= 0xBF) || b == 0xC0 || b == 0xC1 || b >= 0xF5) return false;
      if (b >= 0xC2 && b <= 0xDF) Pending = 1;
      else if (b >= 0xE0 && b <= 0xEF) Pending = 2;
      else if (b >= 0xF0 && b <= 0xF4) Pending = 3;
    } else {
      // Inside a sequence only 80 to BF may follow. C3 A9 sets Pending to 1 and brings it back to
      // 0, so it passes; C3 41 fails here.
      if (b < 0x80 || b > 0xBF) return false;
      --Pending;
    }
  }
  // A non-zero Pending means the name ended inside a sequence, as a lone C3 does.
  return SawHighByte && Pending == 0;
}

namespace {

using TRanges = std::initializer_list<std::pair<uint8_t, uint8_t>>;

// Being constexpr, it lets the letter tables be built at compile time, so they are ready before
// any code runs.
constexpr TAbByteSet MakeSet(TRanges aRanges) {
  TAbByteSet S;
  for (auto [First, Last] : aRanges) S.AddRange(First, Last);
  return S;
}

// Letters by byte value (decimal, inclusive ranges). A: the matching ANSI
// code page (437 and 850 pair with 1252, 720 with 1256, 737 with 1253, 775
// with 1257, 852 with 1250, 855 and 866 with 1251, 857 with 1254, 862 with
// 1255); O: the OEM code page itself.
constexpr TAbOemLetterSets OemLetterTables[] = {
    {437,
     MakeSet({{138, 138}, {140, 140}, {142, 142}, {154, 154}, {156, 156}, {158, 159}, {181, 181},
              {192, 214}, {216, 246}, {248, 255}}),
     MakeSet({{128, 154}, {160, 165}, {224, 235}, {237, 238}})},
    {720,
     MakeSet({{129, 129}, {138, 138}, {140, 144}, {152, 152}, {154, 154}, {156, 156}, {159, 159},
              {170, 170}, {181, 181}, {192, 214}, {216, 239}, {244, 244}, {249, 249}, {251, 252},
              {255, 255}}),
     MakeSet({{130, 131}, {133, 133}, {135, 140}, {147, 147}, {149, 155}, {157, 173}, {224, 239}})},
    {737,
     MakeSet({{162, 162}, {181, 181}, {184, 186}, {188, 188}, {190, 209}, {211, 254}}),
     MakeSet({{128, 175}, {224, 240}, {244, 245}})},
    {775,
     MakeSet({{168, 168}, {170, 170}, {175, 175}, {184, 184}, {186, 186}, {191, 214}, {216, 246},
              {248, 254}}),
     MakeSet({{128, 149}, {151, 155}, {157, 157}, {160, 165}, {173, 173}, {181, 184}, {189, 190},
              {198, 199}, {207, 216}, {224, 238}})},
    {850,
     MakeSet({{138, 138}, {140, 140}, {142, 142}, {154, 154}, {156, 156}, {158, 159}, {192, 214},
              {216, 246}, {248, 255}}),
     MakeSet({{128, 155}, {157, 157}, {160, 165}, {181, 183}, {198, 199}, {208, 216}, {222, 222},
              {224, 237}})},
    {852,
     MakeSet({{138, 138}, {140, 143}, {154, 154}, {156, 159}, {163, 163}, {165, 165}, {170, 170},
              {175, 175}, {179, 179}, {185, 186}, {188, 188}, {190, 214}, {216, 246}, {248, 254}}),
     MakeSet({{128, 157}, {159, 169}, {171, 173}, {181, 184}, {189, 190}, {198, 199}, {208, 216},
              {221, 222}, {224, 238}, {251, 253}})},
    {855,
     MakeSet({{128, 129}, {131, 131}, {138, 138}, {140, 144}, {154, 154}, {156, 159}, {161, 163},
              {165, 165}, {168, 168}, {170, 170}, {175, 175}, {178, 180}, {184, 184}, {186, 186},
              {188, 255}}),
     MakeSet({{128, 173}, {181, 184}, {189, 190}, {198, 199}, {208, 216}, {221, 222}, {224, 238},
              {241, 252}})},
    {857,
     MakeSet({{138, 138}, {140, 140}, {154, 154}, {156, 156}, {159, 159}, {192, 214}, {216, 246},
              {248, 255}}),
     MakeSet({{128, 155}, {157, 167}, {181, 183}, {198, 199}, {210, 212}, {214, 216}, {222, 222},
              {224, 230}, {233, 237}})},
    {862,
     MakeSet({{181, 181}, {212, 214}, {224, 250}}),
     // the same set as for 437
     MakeSet({{128, 154}, {160, 165}, {224, 235}, {237, 238}})},
    {866,
     MakeSet({{128, 129}, {131, 131}, {138, 138}, {140, 144}, {154, 154}, {156, 159}, {161, 163},
              {165, 165}, {168, 168}, {170, 170}, {175, 175}, {178, 181}, {184, 184}, {186, 186},
              {188, 255}}),
     MakeSet({{128, 175}, {224, 247}})},
};

} // namespace

// The result points into the constant table: it stays valid for the whole run and must not be
// freed.
const TAbOemLetterSets *FindOemLetterSets(uint32_t aOemCodePage) {
  for (const auto &T : OemLetterTables)
    if (T.OemCodePage == aOemCodePage) return &T;
  return nullptr;
}

bool LooksLikeOemText(std::string_view aRaw, uint32_t aOemCodePage) {
  const TAbOemLetterSets *Sets = FindOemLetterSets(aOemCodePage);
  if (!Sets) return false;
  bool AllAnsi = true, AllOem = true, AnyHigh = false;
  for (unsigned char b : aRaw) {
    if (b < 0x80) continue;
    AnyHigh = true;
    if (!Sets->AnsiLetters.Contains(b)) AllAnsi = false;
    if (!Sets->OemLetters.Contains(b)) AllOem = false;
    // With both flags false the result can only be false, so the remaining bytes do not matter.
    if (!AllAnsi && !AllOem) break;
  }
  // With 437, byte 0x81 (129) is in the OEM set only, so the answer is true. Byte 0xE4 (228) is in
  // both sets, so a name with no other high byte is left to the ANSI page.
  return AnyHigh && !AllAnsi && AllOem;
}

std::string SanitizeUtf8(std::string_view aBytes) {
  if (IsValidUtf8(aBytes)) return std::string(aBytes);
  return MakeValidUtf8(aBytes);
}

namespace {

std::string DecodeWithCodePage(uint32_t aCodePage, std::string_view aRaw) {
  // Every code page of the two lists is a superset of ASCII.
  if (IsSevenBit(aRaw)) return std::string(aRaw);
  // A code page the platform cannot convert keeps the 7-bit characters and
  // gives U+FFFD for every other byte.
  std::string Result;
  CodePageToUtf8(aCodePage, aRaw, Result);
  return Result;
}

} // namespace

std::string DecodeZipFileName(const TAbZipNameSource &aSource, TCodePages aPages) {
  std::string_view Raw = aSource.RawName;

  // 1. UTF-8 by flag or by content.
  if (aSource.UTF8Flag || LooksLikeUtf8(Raw)) return SanitizeUtf8(Raw);

  // 2. Info-ZIP Unicode path: version 1, CRC-32 of the raw name, UTF-8 text.
  if (aSource.UnicodePathField && aSource.UnicodePathField->size() > 6) {
    // The size test above guarantees at least 7 bytes, so the 5 bytes of version and CRC can be
    // read without tripping the cursor's assertion.
    TAbByteCursor C(*aSource.UnicodePathField);
    uint8_t Version = C.ReadU8();
    uint32_t NameCrc = C.ReadU32();
    // The CRC ties the field to this raw name. If the entry was renamed and the field left behind,
    // the values differ and the old text is ignored.
    if (Version == 1 && NameCrc == Crc32OfBytes(Raw)) return SanitizeUtf8(C.ReadBytes(C.Remaining()));
  }

  // 3. Wide name: marker, count c, then exactly c UTF-16LE code units.
  if (aSource.WideNameField && aSource.WideNameField->size() > 10) {
    TAbByteCursor C(*aSource.WideNameField);
    uint32_t Marker = C.ReadU32();
    // Held in 64 bits so that doubling cannot wrap: in 32 bits a count of 0x80000005 would double
    // to 10 and match an 18-byte field.
    uint64_t Count = C.ReadU32();
    // The exact size match comes before the string is allocated, so a count claimed by the archive
    // cannot ask for more than the field holds, and every ReadU16 stays inside it. A count of 5
    // needs 18 bytes.
    if (Marker == AbXceedUnicodePathMarker && aSource.WideNameField->size() == 2 * Count + 8) {
      std::u16string Wide(static_cast<size_t>(Count), u'\0');
      for (auto &Unit : Wide) Unit = static_cast<char16_t>(C.ReadU16());
      return Utf16ToUtf8(Wide);
    }
  }

  // 4. An 8-bit code page.
  if (aPages.Ansi == aPages.Oem) return DecodeWithCodePage(aPages.Ansi, Raw);
  // An MS-DOS host takes the OEM page without any test; for other hosts the bytes themselves must
  // point to it.
  if (aSource.HostSystem != AbHostMsDos && !LooksLikeOemText(Raw, aPages.Oem))
    return DecodeWithCodePage(aPages.Ansi, Raw);
  return DecodeWithCodePage(aPages.Oem, Raw);
}

// With the flag set, rule 1 wins before the fields are looked at, so 7-bit bytes can be copied as
// they are. Without the flag, a field that is present may replace even a 7-bit name, so the full
// decoding has to run.
void DecodeZipFileNameInto(const TAbZipNameSource &aSource, TCodePages aPages, std::string &aName) {
  if (IsSevenBit(aSource.RawName) && (aSource.UTF8Flag || (!aSource.UnicodePathField && !aSource.WideNameField)))
    aName.assign(aSource.RawName);
  else
    aName = DecodeZipFileName(aSource, aPages);
}

std::string DecodeZipFileName(const TAbZipNameSource &aSource) {
  return DecodeZipFileName(aSource, GetCodePages());
}

} // namespace ovk
