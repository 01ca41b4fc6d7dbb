// The listings of ovk-unzip: -l (short) and -v (verbose), laid out as
// Info-ZIP unzip lays them out so that people and scripts that read unzip's
// columns can read ours.
//
//   -l:   Length      Date    Time    Name
//         ---------  ---------- -----   ----
//              6  2024-01-02 10:11   a.txt
//
//   -v:  Length   Method    Size  Cmpr    Date    Time   CRC-32   Name
//        --------  ------  ------- ---- ---------- ----- --------  ----
//              6  Stored        6   0% 2024-01-02 10:11 363a3020  a.txt
//
// The "Size" of an encrypted item leaves out its 12-byte encryption header,
// and the ratio is reckoned from that size, as unzip does; for a WinZip AES
// item it leaves out the salt, password check and authentication code. Dates and times
// are the item's DOS fields printed as stored (no range check).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovk {

class TAbZipItem;

// One row of a listing; everything a listing or the JSON document shows.
struct TListEntry {
  std::string Name;          // decoded stored name (UTF-8), slashes kept
  int64_t Length = 0;        // uncompressed size (untrusted, from the directory)
  int64_t CompressedSize = 0; // stored size as recorded
  int64_t ListedSize = 0;    // CompressedSize less 12 for an encrypted item
  uint16_t Method = 0;
  uint16_t Flags = 0;
  // A WinZip AES item (method 99): the key strength (1, 2, 3; 0 when its
  // 0x9901 field is missing) and the method inside.
  uint8_t AesStrength = 0;
  uint16_t AesMethod = 0;
  uint16_t DosDate = 0;
  uint16_t DosTime = 0;
  uint32_t CRC32 = 0;
  bool Encrypted = false;
  bool IsDirectory = false;
  std::string Comment;       // the item's comment, decoded
};

// The entry of one ZIP item.
TListEntry MakeListEntry(const TAbZipItem &aItem);

// The listing's method column: "Stored", "Shrunk", "Reduce1".."Reduce4",
// "Implode", "Token", "Defl:N" (or X, F, S by the level bits), "Def64N",
// "ImplDCL", "BZip2", "LZMA", "Ters", "IBMLZ77", "zstd", "xz", "WavPack",
// "PPMd", else "Unk:NNN".
std::string ZipMethodName(uint16_t aMethod, uint16_t aFlags);
// The method column of an entry: ZipMethodName, or for a WinZip AES item
// "AES-128", "AES-192", "AES-256" and the method inside in parentheses
// ("AES-256 (deflate)"; "AES" alone when the strength is unknown).
std::string ZipMethodName(const TListEntry &aEntry);

// Space saved in tenths of a percent, rounded half away from zero; negative
// when the stored data are larger. 0 for an empty item. Above two million
// bytes the reckoning is done in thousandths of the length (so that it never
// overflows), which rounds slightly differently.
int CompressionPerMille(int64_t aLength, int64_t aStoredSize);
// The whole percentage of a per-mille value, rounded half away from zero.
int PerMilleToPercent(int aPerMille);

// "YYYY-MM-DD" and "HH:MM" of the DOS fields.
std::string FormatDosDate(uint16_t aDosDate);
std::string FormatDosTime(uint16_t aDosTime);
// "YYYY-MM-DDTHH:MM:SS" of the DOS fields.
std::string FormatDosDateTimeIso(uint16_t aDosDate, uint16_t aDosTime);

// Totals line of a listing.
struct TListTotals {
  int64_t Length = 0;
  int64_t ListedSize = 0;
  int64_t Count = 0;
  // Counts one entry; sums stop at the ends of the range (sizes are
  // untrusted).
  void Add(const TListEntry &aEntry);
};
TListTotals SumListEntries(const std::vector<TListEntry> &aEntries);

// A listing written as it goes: the header, one row per entry (with its
// comment lines), and the totals of the rows written. Each line ends in
// '\n'; the "Archive:" line and the archive comment are the caller's.
class TListingWriter {
public:
  explicit TListingWriter(bool aVerbose) : FVerbose(aVerbose) {}
  std::string Header() const;
  void AppendRow(std::string &aOut, const TListEntry &aEntry);
  std::string Footer() const;

private:
  bool FVerbose;
  TListTotals FTotals;
};

// The listing body (header, rows, totals) of all the entries at once.
std::string FormatShortListing(const std::vector<TListEntry> &aEntries);
std::string FormatVerboseListing(const std::vector<TListEntry> &aEntries);

// The printable form of a name: control characters (below 0x20 and 0x7F)
// become "^" and a letter, as unzip shows them, so that a name can never
// move the cursor or end a line on the user's terminal.
std::string PrintableName(const std::string &aName);

} // namespace ovk
