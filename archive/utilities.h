// Free routines shared by the archive engine: DOS date and time, attribute
// and mode conversion, wildcard masks, the path routines of the extraction
// loop, file information, the progress percentage and drive queries.
// (CRC-32 and Adler-32 are in archive/crc32.h, included here.)
//
// Paths are text in the system's form: a backslash separates folders, a colon
// ends a drive, a double backslash starts a network path. Text is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/crc32.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace ovk {

// ---- date-time value ----
// Days since 30 December 1899 in the integral part, the time of day in the
// fraction, local time. 1 January 1970 is 25569.0.
using TDateTime = double;

// ---- Unix mode bits (POSIX values; <sys/stat.h> names them S_IF...) ----
constexpr uint32_t AbUnixTypeMask = 0xF000;   // S_IFMT
constexpr uint32_t AbUnixFifo = 0x1000;       // S_IFIFO
constexpr uint32_t AbUnixCharDevice = 0x2000; // S_IFCHR
constexpr uint32_t AbUnixDirectory = 0x4000;  // S_IFDIR
constexpr uint32_t AbUnixBlockDevice = 0x6000; // S_IFBLK
constexpr uint32_t AbUnixRegular = 0x8000;    // S_IFREG
constexpr uint32_t AbUnixSymlink = 0xA000;    // S_IFLNK
constexpr uint32_t AbUnixSocket = 0xC000;     // S_IFSOCK
constexpr uint32_t AbUnixPermissionMask = 0777;
constexpr uint32_t AbUnixOwnerWrite = 0200;
// Windows attribute bits are faReadOnly, faHidden, faSysFile, faDirectory and
// faArchive of platform/files.h (FILE_ATTRIBUTE_READONLY and so on).

// What a path string looks like.
enum class TAbPathKind : uint8_t {
  pkNameOnly = 0, // neither backslash, slash nor colon
  pkRelative = 1, // contains a backslash or a slash
  pkAbsolute = 2  // contains a colon or a double backslash anywhere
};
using enum TAbPathKind;

// Answer of GetFileInfo; the defaults are the not-found values.
struct TAbFileInfo {
  TDateTime ModTime = 0;            // local, two-second resolution; 0 if unknown
  int64_t Size = -1;
  uint32_t Attributes = 0xFFFFFFFFu; // Windows attributes
  uint32_t UnixMode = 0;            // AttributesToUnixMode(Attributes)
};

// ---- DOS date and time ----
// date = (year - 1980) << 9 | month << 5 | day;
// time = hour << 11 | minute << 5 | seconds / 2.
// The date-time of the fields, not clamped: a field out of range raises
// EConvertError "Invalid argument to date encode" (the date, checked first)
// or "Invalid argument to time encode". A date of 0 therefore fails.
TDateTime DecodeDosDateTime(uint16_t Date, uint16_t Time);
// The DOS date in the high 16 bits and the DOS time in the low 16 bits; 0
// for a year outside 1980..2107 (and for a value that is no date at all).
// Odd seconds round down.
uint32_t EncodeDosDateTime(TDateTime DT);

// Calendar helpers of the date-time value.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime &Result);
bool TryEncodeTime(int Hour, int Minute, int Second, int MSec, TDateTime &Result);
// Splits a date-time into calendar fields (milliseconds rounded, as a
// 24:00:00 carry goes to the next day). False for a value out of range.
bool TryDecodeDateTime(TDateTime DT, int &Year, int &Month, int &Day, int &Hour, int &Minute, int &Second,
                       int &MSec);

// ---- attributes and Unix modes ----
// 0444, plus 0200 unless read-only; a folder adds S_IFDIR and 0111.
uint32_t AttributesToUnixMode(uint32_t Attr);
// By the type field: folder -> faDirectory; fifo, devices, link, socket ->
// faSysFile; anything else none. Then faReadOnly when the owner-write bit
// is clear. Only the low 16 bits are looked at.
uint32_t UnixModeToAttributes(uint32_t Mode);

// ---- wildcard masks ----
// Does S from character position i (1-based) match P from position j? '*'
// matches any run, '?' exactly one character (one code point, not one
// byte); other characters match exactly. An empty S matches only an empty
// P; "*.*" and "*" at j = 1 match any non-empty S. Case is the caller's
// business. Runs in O(|S| * |P|) at worst.
bool MatchPattern(std::string_view S, int i, std::string_view P, int j);
// Name and mask upper-cased in the ASCII range; the mask's folder part (up
// to its last backslash or colon), when it has one, must match the name's
// folder part; the name's file-name part must match the mask's. A name with
// an empty file-name part never fits.
bool FileNameFitsMask(std::string_view Name, std::string_view Mask);

// ---- paths ----
// Drive ("C:" or the "\\server\share" of a network path), folder part
// (without a leading backslash after a drive) and name (what follows the
// last backslash or colon). Slashes count as backslashes.
void SplitPath(std::string_view Path, std::string &Drive, std::string &Folder, std::string &Name);
TAbPathKind ClassifyPath(std::string_view Path);
// Appends a backslash unless the path is empty or ends with a backslash, a
// colon or the character 0.
std::string WithTrailingBackslash(std::string_view Path);
// The number of characters before the N-th backslash (N >= 1); the whole
// length when there are fewer than N.
size_t BackslashPrefixLength(std::string_view Path, int N);
// Creates every missing folder of an absolute path from the second component
// on (for a network path from the one after the share). Raises EInOutError
// with the operating system's code when one cannot be created.
void ForceDirectoryPath(const std::string &Dir);
// Makes a folder of an extraction's output: below aBase (the base folder,
// "" for the current one) never through a link (see ForceFoldersBelow); a
// folder outside aBase, which a caller named itself, as ForceDirectoryPath.
// Raises EInOutError with the system's code and a message naming the part
// that failed (a link in the way, a file in the way, a name too long).
// With aFolders, the folders below aBase are walked and kept through it.
void ForceOutputFolder(const std::string &aBase, const std::string &aFolder, TOutputFolders *aFolders = nullptr);
void SlashesToBackslashes(std::string &Path);
void BackslashesToSlashes(std::string &Path);
// The folder part of a path: everything up to and including its last
// backslash or colon ("" when it has neither).
std::string ExtractFilePath(std::string_view Path);
// What follows the last backslash or colon.
std::string ExtractFileName(std::string_view Path);

// ---- progress ----
// 0 if Whole <= 0 (or Part <= 0); 100 if Part >= Whole; else
// Part * 100 div Whole, truncated (exact for every 64-bit value).
uint8_t PercentOf(int64_t Part, int64_t Whole);

// ---- file information; these never raise ----
bool GetFileInfo(const std::string &Name, TAbFileInfo &Info);
int64_t GetFileSize(const std::string &Name);     // -1 if absent
TDateTime GetFileModTime(const std::string &Name); // 0 if absent
// Sets the last-write time to EncodeDosDateTime(DT) read as local time.
// False for a folder, a read-only file, a missing file or a date-time that
// has no DOS form.
bool SetFileModTime(const std::string &Name, TDateTime DT);
// The same on a file open for writing (never by its name): false only for
// a date-time without a DOS form or a refusal of the system.
bool SetFileModTime(TFileStream &File, TDateTime DT);
// Sets Windows attributes (never through a link at the name); 0 or the OS
// error code.
int SetFileAttributes(const std::string &Name, uint32_t Attr);
int SetFileAttributes(TFileStream &File, uint32_t Attr);

// ---- drives ----
// Is the volume holding the path on a removable drive?
bool IsRemovableDrive(const std::string &Path);
// Bytes available to the caller on the volume of the path's folder; -1 when
// the question fails.
int64_t GetDriveFreeSpace(const std::string &Path);

// ---- writing side (archive creation, other archive kinds) ----
// The drive letter of a full path with a colon, else 'A'.
char AbGetDriveLetter(const std::string &Path);
// Removes leading "..\" sequences.
std::string AbStripDotDotPrefix(std::string_view Path);
// The path without its SplitPath drive part.
std::string AbRemoveDrive(std::string_view Path);
// The spanned-disk volume label of a disk number: "PKBACK# 001".
std::string AbSpannedDiskLabel(int DiskNumber);
// The local time zone's offset from UTC in seconds, as a bias (UTC minus
// local: positive west of Greenwich); 0 when it cannot be found.
int64_t AbGetTimeZoneBias();
// Unix seconds <-> date-time (Unix seconds minus the bias, from 25569.0).
TDateTime AbUnixTimeToDateTime(int64_t UnixTime);
int64_t AbDateTimeToUnixTime(TDateTime DT);
// Folder entries whose upper-cased names match one mask (MatchPattern), "."
// and ".." skipped, folders with a trailing backslash, each as FolderPath +
// name; optionally descending into sub-folders.
void AbFindFiles(const std::string &FileMask, bool Recurse, std::vector<std::string> &Files);
// The same for several masks separated by semicolons.
void AbFindFilesEx(const std::string &FileMasks, bool Recurse, std::vector<std::string> &Files);

} // namespace ovk
