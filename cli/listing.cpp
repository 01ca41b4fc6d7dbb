// Listings of ovk-unzip (see listing.h for the layout).
#include "cli/listing.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "archive/zip/aes_decrypt.h"
#include "archive/zip/zip_item.h"
#include "archive/zip/zip_methods.h"
#include "archive/zip/zip_names.h"
#include "cli/text.h"
#include "platform/codepages.h"

namespace ovk {

namespace {

// Size of the traditional encryption header in front of an item's data.
constexpr int64_t EncryptionHeaderLen = 12;

std::string Printf(const char *aFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char *aFormat, ...) {
  char Buf[512];
  va_list Args;
  va_start(Args, aFormat);
  const int N = std::vsnprintf(Buf, sizeof Buf, aFormat, Args);
  va_end(Args);
  if (N < 0) return {};
  // vsnprintf returns the length the full text would have had, so 512 or more means it was cut and
  // Buf holds 511 characters and a NUL. AppendRow adds names and comments outside Printf, so their
  // length does not meet this limit.
  return std::string(Buf, static_cast<size_t>(N) < sizeof Buf ? static_cast<size_t>(N) : sizeof Buf - 1);
}

std::string FilesWord(int64_t aCount) { return aCount == 1 ? "file" : "files"; }

// An item's comment goes on its own line(s) below the item's row, as unzip
// shows it; line breaks are kept, other control characters made visible.
void AppendItemComment(std::string &aOut, const std::string &aComment) {
  if (aComment.empty()) return;
  size_t Start = 0;
  // The bound includes the end of the text, where a final '\n' leaves one empty piece; the test
  // below drops it. "a\r\nb\n" gives "a", "b" and that empty piece, so two lines are written.
  // Empty lines in the middle are kept.
  while (Start <= aComment.size()) {
    size_t End = aComment.find('\n', Start);
    if (End == std::string::npos) End = aComment.size();
    std::string Line = aComment.substr(Start, End - Start);
    // Dropped before PrintableName, which would show the '\r' of a CRLF ending as "^M".
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (!(End == aComment.size() && Line.empty() && Start > 0)) {
      aOut += PrintableName(Line);
      aOut += '\n';
    }
    Start = End + 1;
  }
}

} // namespace

TListEntry MakeListEntry(const TAbZipItem &aItem) {
  TListEntry E;
  E.Name = aItem.FileName();
  E.Length = aItem.UncompressedSize();
  E.CompressedSize = aItem.CompressedSize();
  E.Encrypted = aItem.IsEncrypted();
  // Directory values are untrusted: one of 2^63 or more is negative here.
  E.Method = aItem.CompressionMethod();
  // This stays the deduction for an AES item whose extra field is missing or has an unknown
  // strength; a known strength replaces it below.
  int64_t Overhead = E.Encrypted ? EncryptionHeaderLen : 0;
  if (E.Method == AbMethodAes) {
    if (const auto Aes = FindZipAesInfo(aItem.ExtraField())) {
      // The inner method is kept even when the strength is unknown. AesStrength then stays 0, and
      // ZipMethodName gives plain "AES".
      E.AesMethod = Aes->Method;
      if (Aes->KnownStrength()) {
        E.AesStrength = Aes->Strength;
        Overhead = Aes->Overhead();
      }
    }
  }
  // The builtin stores the wrapped result and returns true on overflow. Without the replacement, a
  // size close to -2^63 less 12 would turn into a huge positive one.
  if (__builtin_sub_overflow(E.CompressedSize, Overhead, &E.ListedSize))
    E.ListedSize = std::numeric_limits<int64_t>::min();
  E.Flags = aItem.GeneralPurposeBitFlag();
  E.DosDate = aItem.LastModFileDate();
  E.DosTime = aItem.LastModFileTime();
  E.CRC32 = aItem.CRC32();
  E.IsDirectory = aItem.IsDirectory();
  E.Comment = DecodeZipComment(aItem.FileComment().View(), aItem.IsUTF8());
  return E;
}

std::string ZipMethodName(uint16_t aMethod, uint16_t aFlags) {
  // The letter of the deflate level bits 1 and 2: normal, maximum, fast,
  // super fast.
  static const char LevelLetters[4] = {'N', 'X', 'F', 'S'};
  // Bit 0 is shifted out and the mask keeps the index within 0 to 3: flags 0x0002 give 'X', 0x0006
  // give 'S'.
  const char Level = LevelLetters[(aFlags >> 1) & 3];
  switch (aMethod) {
  case AbMethodStored: return "Stored";
  case AbMethodShrunk: return "Shrunk";
  case AbMethodReduced1:
  case AbMethodReduced1 + 1:
  case AbMethodReduced1 + 2:
  // Shrunk is method 1 and the Reduce methods are 2 to 5, so the difference is the number in the
  // name: method 3 gives "Reduce2".
  case AbMethodReduced4: return "Reduce" + std::to_string(aMethod - AbMethodShrunk);
  case AbMethodImploded: return "Implode";
  case 7: return "Token";
  case AbMethodDeflated: return std::string("Defl:") + Level;
  case AbMethodDeflate64: return std::string("Def64") + Level;
  case 10: return "ImplDCL";
  case AbMethodBzip2: return "BZip2";
  case AbMethodLzma: return "LZMA";
  case 18: return "Ters";
  case 19: return "IBMLZ77";
  case AbMethodZstd: return "zstd";
  case AbMethodXz: return "xz";
  case AbMethodWavPack: return "WavPack";
  case AbMethodPpmd: return "PPMd";
  // Padding to three digits makes "Unk:042" just fill the seven-character method column of
  // AppendRow.
  default: return Printf("Unk:%03u", static_cast<unsigned>(aMethod));
  }
}

namespace {

// The method inside an AES item, in words.
std::string InnerMethodName(uint16_t aMethod) {
  switch (aMethod) {
  case AbMethodStored: return "stored";
  case AbMethodShrunk: return "shrunk";
  case AbMethodReduced1:
  case AbMethodReduced1 + 1:
  case AbMethodReduced1 + 2:
  case AbMethodReduced4: return "reduced";
  case AbMethodImploded: return "imploded";
  case AbMethodDeflated: return "deflate";
  case AbMethodDeflate64: return "deflate64";
  case AbMethodBzip2: return "bzip2";
  case AbMethodLzma: return "lzma";
  case AbMethodZstd: return "zstd";
  case AbMethodXz: return "xz";
  case AbMethodWavPack: return "wavpack";
  case AbMethodPpmd: return "ppmd";
  default: return "method " + std::to_string(aMethod);
  }
}

} // namespace

std::string ZipMethodName(const TListEntry &aEntry) {
  if (aEntry.Method != AbMethodAes) return ZipMethodName(aEntry.Method, aEntry.Flags);
  if (aEntry.AesStrength == 0) return "AES";
  // Strengths 1, 2 and 3 give 128, 192 and 256 bits. Strength 0 must be handled before this, as it
  // would read "AES-64".
  return "AES-" + std::to_string(64 + 64 * aEntry.AesStrength) + " (" + InnerMethodName(aEntry.AesMethod) + ")";
}

int CompressionPerMille(int64_t aLength, int64_t aStoredSize) {
  // Also keeps zero away from the divisions by U below, and a negative length away from the
  // unsigned cast.
  if (aLength <= 0) return 0;
  // Directory values are untrusted: a negative stored size counts as 0.
  const uint64_t U = static_cast<uint64_t>(aLength);
  const uint64_t C = aStoredSize < 0 ? 0 : static_cast<uint64_t>(aStoredSize);
  // The smaller is taken from the larger because an unsigned difference below zero would wrap; the
  // return restores the sign.
  const uint64_t Diff = U >= C ? U - C : C - U;
  // A stored size far above the length gives a ratio that no listing can
  // show: clamp it (and keep 1000 * Diff from overflowing).
  constexpr uint64_t MaxPerMille = 1000000000u;
  uint64_t PerMille;
  if (Diff / U >= MaxPerMille / 1000u) {
    PerMille = MaxPerMille;
  } else if (U > 2000000u) {
    // Length 3000000 stored as 1000000 gives Denom 3000 and (2000000 + 1500) / 3000 = 667.
    const uint64_t Denom = U / 1000u;
    PerMille = (Diff + Denom / 2) / Denom;
  } else {
    // Diff is below 1000000 * U here and U at most 2000000, so 1000 * Diff stays below 2 * 10^15.
    // Length 6 stored as 4 gives (2000 + 3) / 6 = 333.
    PerMille = (1000u * Diff + U / 2) / U;
  }
  // Cutting U / 1000 down to a whole number can lift the quotient slightly past the limit. The
  // limit also makes the cast to int fit.
  if (PerMille > MaxPerMille) PerMille = MaxPerMille;
  const int V = static_cast<int>(PerMille);
  return U >= C ? V : -V;
}

int PerMilleToPercent(int aPerMille) {
  // Rounding works on the magnitude because integer division cuts toward zero: -335 becomes 340 /
  // 10 = 34, then -34.
  const int Magnitude = (std::abs(aPerMille) + 5) / 10;
  return aPerMille < 0 ? -Magnitude : Magnitude;
}

std::string FormatDosDate(uint16_t aDosDate) {
  // Seven bits of years since 1980, four of month, five of day: 0x5822 gives 44, 1 and 2, so
  // "2024-01-02". A zero field prints as "1980-00-00".
  return Printf("%04u-%02u-%02u", 1980u + (aDosDate >> 9), (aDosDate >> 5) & 15u, aDosDate & 31u);
}

// The low five bits, the seconds, are left out: 0x5160 gives "10:11".
std::string FormatDosTime(uint16_t aDosTime) { return Printf("%02u:%02u", aDosTime >> 11, (aDosTime >> 5) & 63u); }

// Seconds are stored in steps of two, hence the doubling; odd seconds cannot appear, and a stored
// 31 prints as 62.
std::string FormatDosDateTimeIso(uint16_t aDosDate, uint16_t aDosTime) {
  return FormatDosDate(aDosDate) + "T" +
         Printf("%02u:%02u:%02u", aDosTime >> 11, (aDosTime >> 5) & 63u, (aDosTime & 31u) * 2u);
}

namespace {

// Sizes near 2^63 (untrusted) would overflow the sums: they stop at the ends
// of the range instead.
void AddClamped(int64_t &aSum, int64_t aValue) {
  // A sum overflows only when both numbers have the same sign, so the sign of aValue tells which
  // end was passed.
  if (__builtin_add_overflow(aSum, aValue, &aSum))
    aSum = aValue > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

} // namespace

void TListTotals::Add(const TListEntry &aEntry) {
  AddClamped(Length, aEntry.Length);
  AddClamped(ListedSize, aEntry.ListedSize);
  ++Count;
}

TListTotals SumListEntries(const std::vector<TListEntry> &aEntries) {
  TListTotals T;
  for (const TListEntry &E : aEntries) T.Add(E);
  return T;
}

// The column widths are repeated in the formats of AppendRow and Footer, so a change to one needs
// the same change in the others.
std::string TListingWriter::Header() const {
  return FVerbose ? " Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
                    "--------  ------  ------- ---- ---------- ----- --------  ----\n"
                  : "  Length      Date    Time    Name\n"
                    "---------  ---------- -----   ----\n";
}

void TListingWriter::AppendRow(std::string &aOut, const TListEntry &E) {
  // Each row is counted as it is written, so Footer must be called after the last AppendRow.
  FTotals.Add(E);
  if (FVerbose)
    aOut += Printf("%8" PRId64 "  %-7s%8" PRId64 " %3d%% %s %s %08" PRIx32 "  ", E.Length,
                   ZipMethodName(E).c_str(), E.ListedSize,
                   PerMilleToPercent(CompressionPerMille(E.Length, E.ListedSize)), FormatDosDate(E.DosDate).c_str(),
                   FormatDosTime(E.DosTime).c_str(), E.CRC32);
  else
    aOut += Printf("%9" PRId64 "  %s %s   ", E.Length, FormatDosDate(E.DosDate).c_str(), FormatDosTime(E.DosTime).c_str());
  aOut += PrintableName(E.Name);
  aOut += '\n';
  AppendItemComment(aOut, E.Comment);
}

std::string TListingWriter::Footer() const {
  const TListTotals &T = FTotals;
  if (!FVerbose)
    return "---------                     -------\n" +
           Printf("%9" PRId64 "                     %" PRId64 " %s\n", T.Length, T.Count, FilesWord(T.Count).c_str());
  // The ratio is reckoned from the two sums, not averaged over the rows, so large items weigh
  // more.
  return "--------          -------  ---                            -------\n" +
         Printf("%8" PRId64 "         %8" PRId64 " %3d%%                            %" PRId64 " %s\n", T.Length,
                T.ListedSize, PerMilleToPercent(CompressionPerMille(T.Length, T.ListedSize)), T.Count,
                FilesWord(T.Count).c_str());
}

namespace {

std::string FormatListing(const std::vector<TListEntry> &aEntries, bool aVerbose) {
  TListingWriter W(aVerbose);
  std::string Out = W.Header();
  for (const TListEntry &E : aEntries) W.AppendRow(Out, E);
  return Out + W.Footer();
}

} // namespace

std::string FormatShortListing(const std::vector<TListEntry> &aEntries) { return FormatListing(aEntries, false); }

std::string FormatVerboseListing(const std::vector<TListEntry> &aEntries) { return FormatListing(aEntries, true); }

std::string PrintableName(const std::string &aName) {
  std::string Out;
  Out.reserve(aName.size());
  for (char Ch : aName) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test below 0x20;
    // unsigned, they reach the last branch and UTF-8 names stay whole.
    const auto B = static_cast<unsigned char>(Ch);
    if (B < 0x20) {
      Out += '^';
      // Adding 0x40 gives the letter of the control key: ESC, 0x1B, becomes "^[" and a line feed
      // "^J".
      Out += static_cast<char>(B + 0x40);
    } else if (B == 0x7F) {
      Out += "^?";
    } else {
      Out += Ch;
    }
  }
  return Out;
}

} // namespace ovk
