// Archive utilities: dates, attributes, masks, paths, file and drive queries.

#include "archive/utilities.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/exceptions.h"
#include "platform/volumes.h"

namespace ovk {

namespace {

constexpr int64_t MSecsPerDay = 86400000;
// Date-time of 1 January 0001 and of 31 December 9999, the calendar's range.
constexpr int64_t MinDateSerial = -693593;
constexpr int64_t MaxDateSerial = 2958465;

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's civil calendar algorithms).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
void CivilFromDays(int64_t z, int &y, int &m, int &d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Days between 30 December 1899 (day 0 of the date-time) and 1 January 1970.
constexpr int64_t UnixDateDelta = 25569;

char UpCaseAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string UpCaseAscii(std::string_view s) {
  std::string r(s);
  for (char &c : r) c = UpCaseAscii(c);
  return r;
}

// Code points of UTF-8 text for mask matching; a byte that starts no valid
// sequence stands for itself as a value above U+10FFFF, so any text matches
// itself and '?' takes one such byte.
std::u32string DecodeForMatching(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    char32_t cp = 0, min = 0;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, min = 0x10000;
    }
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned char c = static_cast<unsigned char>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (ok) {
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(0x110000 + b);
      ++i;
    }
  }
  return out;
}

// '*' and '?' over the remainders s and p; classic backtracking to the last
// star, which needs no recursion and at most |s| * |p| steps.
bool MatchRest(std::u32string_view s, std::u32string_view p) {
  size_t si = 0, pi = 0;
  size_t starP = std::u32string_view::npos, starS = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == U'*') {
      starP = pi++;
      starS = si;
    } else if (pi < p.size() && (p[pi] == U'?' || p[pi] == s[si])) {
      ++si;
      ++pi;
    } else if (starP != std::u32string_view::npos) {
      pi = starP + 1;
      si = ++starS;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

size_t LastDelimiter(std::string_view s) {
  const size_t k = s.find_last_of("\\:");
  return k == std::string_view::npos ? 0 : k + 1; // length of the folder part
}

} // namespace

// ---- date and time ----

bool TryEncodeDate(int Year, int Month, int Day, TDateTime &Result) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month))
    return false;
  Result = static_cast<TDateTime>(DaysFromCivil(Year, Month, Day) + UnixDateDelta);
  return true;
}

bool TryEncodeTime(int Hour, int Minute, int Second, int MSec, TDateTime &Result) {
  if (Hour < 0 || Hour >= 24 || Minute < 0 || Minute >= 60 || Second < 0 || Second >= 60 || MSec < 0 ||
      MSec >= 1000)
    return false;
  Result = static_cast<TDateTime>(((Hour * 60 + Minute) * 60 + Second) * 1000 + MSec) / MSecsPerDay;
  return true;
}

bool TryDecodeDateTime(TDateTime DT, int &Year, int &Month, int &Day, int &Hour, int &Minute, int &Second,
                       int &MSec) {
  if (!std::isfinite(DT) || DT < MinDateSerial - 1 || DT > MaxDateSerial + 1) return false;
  // Milliseconds rounded half to even over the whole value; the day is the
  // quotient truncated toward zero and the time of day the remainder of the
  // magnitude, so -1.25 is 29 December 1899, 06:00.
  const int64_t total = static_cast<int64_t>(std::nearbyint(DT * static_cast<double>(MSecsPerDay)));
  const int64_t days = total / MSecsPerDay;
  const int64_t ms = (total < 0 ? -total : total) % MSecsPerDay;
  if (days < MinDateSerial || days > MaxDateSerial) return false;
  CivilFromDays(days - UnixDateDelta, Year, Month, Day);
  Hour = static_cast<int>(ms / 3600000);
  Minute = static_cast<int>(ms / 60000 % 60);
  Second = static_cast<int>(ms / 1000 % 60);
  MSec = static_cast<int>(ms % 1000);
  return true;
}

TDateTime DecodeDosDateTime(uint16_t Date, uint16_t Time) {
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate((Date >> 9) + 1980, (Date >> 5) & 15, Date & 31, date))
    throw EConvertError("Invalid argument to date encode");
  if (!TryEncodeTime(Time >> 11, (Time >> 5) & 63, (Time & 31) * 2, 0, time))
    throw EConvertError("Invalid argument to time encode");
  return date + time;
}

uint32_t EncodeDosDateTime(TDateTime DT) {
  int y, mo, d, h, mi, s, ms;
  if (!TryDecodeDateTime(DT, y, mo, d, h, mi, s, ms) || y < 1980 || y > 2107) return 0;
  const uint32_t date = static_cast<uint32_t>(((y - 1980) << 9) | (mo << 5) | d);
  const uint32_t time = static_cast<uint32_t>((h << 11) | (mi << 5) | (s >> 1));
  return date << 16 | time;
}

// ---- attributes ----

uint32_t AttributesToUnixMode(uint32_t Attr) {
  uint32_t mode = 0444;
  if (!(Attr & faReadOnly)) mode |= 0200;
  if (Attr & faDirectory) mode |= AbUnixDirectory | 0111;
  return mode;
}

uint32_t UnixModeToAttributes(uint32_t Mode) {
  uint32_t attr = 0;
  switch (Mode & AbUnixTypeMask) {
  case AbUnixDirectory:
    attr = faDirectory;
    break;
  case AbUnixFifo:
  case AbUnixCharDevice:
  case AbUnixBlockDevice:
  case AbUnixSymlink:
  case AbUnixSocket:
    attr = faSysFile;
    break;
  default:
    break;
  }
  if (!(Mode & AbUnixOwnerWrite)) attr |= faReadOnly;
  return attr;
}

// ---- masks ----

bool MatchPattern(std::string_view S, int i, std::string_view P, int j) {
  if (S.empty()) return P.empty();
  if (j == 1 && (P == "*.*" || P == "*")) return true;
  const std::u32string s = DecodeForMatching(S);
  if (P.empty()) return i == static_cast<int>(s.size()) + 1;
  const std::u32string p = DecodeForMatching(P);
  // Positions before the start count as the start; past the end as empty.
  const size_t from = i < 1 ? 0 : std::min(static_cast<size_t>(i - 1), s.size());
  const size_t pfrom = j < 1 ? 0 : std::min(static_cast<size_t>(j - 1), p.size());
  return MatchRest(std::u32string_view(s).substr(from), std::u32string_view(p).substr(pfrom));
}

bool FileNameFitsMask(std::string_view Name, std::string_view Mask) {
  const std::string name = UpCaseAscii(Name);
  const std::string mask = UpCaseAscii(Mask);
  const size_t maskFolder = LastDelimiter(mask);
  const size_t nameFolder = LastDelimiter(name);
  if (maskFolder > 0 &&
      !MatchPattern(std::string_view(name).substr(0, nameFolder), 1, std::string_view(mask).substr(0, maskFolder), 1))
    return false;
  return MatchPattern(std::string_view(name).substr(nameFolder), 1, std::string_view(mask).substr(maskFolder), 1);
}

// ---- paths ----

void SplitPath(std::string_view Path, std::string &Drive, std::string &Folder, std::string &Name) {
  std::string path(Path);
  SlashesToBackslashes(path);
  const size_t folderLen = LastDelimiter(path);
  Name = path.substr(folderLen);
  Folder = path.substr(0, folderLen);
  Drive.clear();
  if (Folder.find("\\\\") != std::string::npos) {
    const size_t n = BackslashPrefixLength(Folder, 4);
    Drive = Folder.substr(0, n);
    Folder.erase(0, std::min(Folder.size(), n + 1));
  } else if (const size_t colon = Folder.find(':'); colon != std::string::npos) {
    Drive = Folder.substr(0, colon + 1);
    Folder.erase(0, colon + 1);
    if (!Folder.empty() && Folder[0] == '\\') Folder.erase(0, 1);
  }
}

TAbPathKind ClassifyPath(std::string_view Path) {
  if (Path.find(':') != std::string_view::npos || Path.find("\\\\") != std::string_view::npos) return pkAbsolute;
  if (Path.find_first_of("\\/") != std::string_view::npos) return pkRelative;
  return pkNameOnly;
}

std::string WithTrailingBackslash(std::string_view Path) {
  std::string r(Path);
  if (!r.empty() && r.back() != '\\' && r.back() != ':' && r.back() != '\0') r += '\\';
  return r;
}

size_t BackslashPrefixLength(std::string_view Path, int N) {
  if (N < 1) return 0;
  size_t at = 0;
  for (int k = 0; k < N; ++k) {
    const size_t found = Path.find('\\', at);
    if (found == std::string_view::npos) return Path.size();
    if (k == N - 1) return found;
    at = found + 1;
  }
  return Path.size();
}

void ForceDirectoryPath(const std::string &Dir) {
  if (DirectoryExists(Dir)) return;
  int n = Dir.find("\\\\") != std::string::npos ? 5 : 2;
  for (;;) {
    const std::string prefix = Dir.substr(0, BackslashPrefixLength(Dir, n));
    if (!DirectoryExists(prefix)) {
      if (const int code = CreateDir(prefix); code != 0) throw EInOutError::FromOsError(code, PathToNative(prefix));
    }
    ++n;
    if (prefix.size() == Dir.size()) break;
  }
}

namespace {

// A path short enough for one message line: its start and end around "...",
// cut between characters.
std::string ShortPathForMessage(const std::string &aPath) {
  constexpr size_t Keep = 80;
  if (aPath.size() <= 2 * Keep + 40) return aPath;
  auto IsContinuation = [&](size_t I) { return (static_cast<unsigned char>(aPath[I]) & 0xC0) == 0x80; };
  size_t Head = Keep, Tail = aPath.size() - Keep;
  while (Head > 0 && IsContinuation(Head)) --Head;
  while (Tail < aPath.size() && IsContinuation(Tail)) ++Tail;
  return aPath.substr(0, Head) + "..." + aPath.substr(Tail);
}

} // namespace

void ForceOutputFolder(const std::string &aBase, const std::string &aFolder, TOutputFolders *aFolders) {
  std::string Folder = aFolder;
  if (Folder.size() > 1 && Folder.back() == '\\' && Folder[Folder.size() - 2] != ':') Folder.pop_back();
  std::string Base = aBase;
  if (Base.size() > 1 && Base.back() == '\\' && Base[Base.size() - 2] != ':') Base.pop_back();
  std::string Relative;
  if (Base.empty()) {
    // The current folder: a relative name is below it.
    if (Folder.empty() || Folder.front() == '\\' || ClassifyPath(Folder) == pkAbsolute) {
      ForceDirectoryPath(Folder);
      return;
    }
    Relative = Folder;
  } else if (Folder != Base) {
    const std::string Prefix = WithTrailingBackslash(Base);
    if (Folder.compare(0, Prefix.size(), Prefix) != 0) {
      // A folder the caller named outside the base: the caller's own choice.
      ForceDirectoryPath(Folder);
      return;
    }
    Relative = Folder.substr(Prefix.size());
  }
  std::string Failed;
  const int Code = aFolders ? aFolders->Force(Base, Relative, Failed) : ForceFoldersBelow(Base, Relative, Failed);
  if (Code == 0) return;
  const std::string Shown = ShortPathForMessage(PathToNative(Failed));
  if (IsSymbolicLink(Failed)) throw EInOutError(Code, "Link in the way (links are never followed): " + Shown);
  throw EInOutError::FromOsError(Code, Shown);
}

namespace {

// Every aFrom in aPath becomes aTo; memchr finds them a vector of bytes at
// a time (a million names in a large archive, with a few slashes each).
void ReplaceByte(std::string &aPath, char aFrom, char aTo) {
  char *P = aPath.data();
  char *const End = P + aPath.size();
  while (P < End) {
    P = static_cast<char *>(std::memchr(P, aFrom, static_cast<size_t>(End - P)));
    if (!P) break;
    *P++ = aTo;
  }
}

} // namespace

void SlashesToBackslashes(std::string &Path) { ReplaceByte(Path, '/', '\\'); }

void BackslashesToSlashes(std::string &Path) { ReplaceByte(Path, '\\', '/'); }

std::string ExtractFilePath(std::string_view Path) { return std::string(Path.substr(0, LastDelimiter(Path))); }

std::string ExtractFileName(std::string_view Path) { return std::string(Path.substr(LastDelimiter(Path))); }

// ---- progress ----

uint8_t PercentOf(int64_t Part, int64_t Whole) {
  if (Whole <= 0 || Part <= 0) return 0;
  if (Part >= Whole) return 100;
  // 0 < Part < Whole here. Part * 100 in 64 bits where it fits; otherwise
  // Part is added 100 times to a remainder kept below Whole (each sum stays
  // below 2 * Whole, which fits an unsigned 64-bit number), counting the
  // wholes that come out.
  if (Part <= INT64_MAX / 100) return static_cast<uint8_t>(Part * 100 / Whole);
  const uint64_t P = static_cast<uint64_t>(Part), W = static_cast<uint64_t>(Whole);
  uint64_t Remainder = 0;
  uint8_t Quotient = 0;
  for (int I = 0; I < 100; ++I) {
    Remainder += P;
    if (Remainder >= W) {
      Remainder -= W;
      ++Quotient;
    }
  }
  return Quotient;
}

// ---- file information ----

bool GetFileInfo(const std::string &Name, TAbFileInfo &Info) {
  Info = TAbFileInfo{};
  const std::optional<TFileData> data = GetFileData(Name);
  if (!data) return false;
  Info.Attributes = data->Attributes;
  Info.Size = (data->Attributes & faDirectory) ? 0 : data->Size;
  Info.UnixMode = AttributesToUnixMode(data->Attributes);
  // Last-write time -> local time -> DOS date and time -> date-time, so the
  // value has the two-second resolution of the DOS form; 0 when a step fails
  // (a year outside 1980..2107 has no DOS form).
  const std::time_t t = static_cast<std::time_t>(data->LastWriteUnix);
  std::tm local{};
  if (localtime_r(&t, &local) != nullptr && local.tm_year + 1900 >= 1980 && local.tm_year + 1900 <= 2107) {
    const uint16_t dosDate =
        static_cast<uint16_t>(((local.tm_year + 1900 - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    const uint16_t dosTime =
        static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (std::min(local.tm_sec, 59) >> 1));
    try {
      Info.ModTime = DecodeDosDateTime(dosDate, dosTime);
    } catch (const EConvertError &) {
      Info.ModTime = 0;
    }
  }
  return true;
}

int64_t GetFileSize(const std::string &Name) {
  TAbFileInfo info;
  GetFileInfo(Name, info);
  return info.Size;
}

TDateTime GetFileModTime(const std::string &Name) {
  TAbFileInfo info;
  GetFileInfo(Name, info);
  return info.ModTime;
}

namespace {

// The C library's local-time conversion (mktime) reads the time-zone
// setting again on every call and, where TZ is not set, rewrites its own
// copy of it each time: calls from several threads go one at a time.
std::mutex GLocalTimeLock;

// EncodeDosDateTime(DT) read as local time, in seconds since 1970; empty
// when the date-time has no DOS form.
std::optional<int64_t> DosLocalTimeToUnix(TDateTime DT) {
  const uint32_t dos = EncodeDosDateTime(DT);
  const uint16_t date = static_cast<uint16_t>(dos >> 16), time = static_cast<uint16_t>(dos);
  std::tm local{};
  local.tm_year = (date >> 9) + 1980 - 1900;
  local.tm_mon = ((date >> 5) & 15) - 1;
  local.tm_mday = date & 31;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 63;
  local.tm_sec = (time & 31) * 2;
  local.tm_isdst = -1;
  // A DOS form of 0 (no date) is no valid date.
  if (local.tm_mon < 0 || local.tm_mday == 0) return std::nullopt;
  std::time_t t;
  {
    const std::lock_guard<std::mutex> Lock(GLocalTimeLock);
    t = std::mktime(&local);
  }
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(t);
}

} // namespace

bool SetFileModTime(const std::string &Name, TDateTime DT) {
  // The file is opened for writing to set its time: a folder or a read-only
  // file cannot be.
  const std::optional<TFileData> data = GetFileData(Name);
  if (!data || (data->Attributes & (faDirectory | faReadOnly))) return false;
  const std::optional<int64_t> t = DosLocalTimeToUnix(DT);
  return t && SetFileLastWriteUnix(Name, *t) == 0;
}

bool SetFileModTime(TFileStream &File, TDateTime DT) {
  const std::optional<int64_t> t = DosLocalTimeToUnix(DT);
  return t && File.SetLastWriteUnix(*t) == 0;
}

int SetFileAttributes(const std::string &Name, uint32_t Attr) { return SetFileAttributesEx(Name, Attr); }

int SetFileAttributes(TFileStream &File, uint32_t Attr) { return File.SetAttributes(Attr); }

// ---- drives ----

namespace {
// The full path without a leading "\\?\UNC\" or "\\?\" (any case).
std::string FullPathWithoutPrefix(const std::string &Path) {
  std::string full = ExpandFileName(Path);
  const std::string upper = UpCaseAscii(full.substr(0, 8));
  if (upper == "\\\\?\\UNC\\")
    full.erase(0, 8);
  else if (upper.compare(0, 4, "\\\\?\\") == 0)
    full.erase(0, 4);
  return full;
}
} // namespace

bool IsRemovableDrive(const std::string &Path) {
  // The volume of the path, or of its nearest existing folder: a spanned
  // part may not be there yet.
  std::string at = FullPathWithoutPrefix(Path);
  while (!at.empty()) {
    const std::string root = GetVolumeRoot(at);
    if (!root.empty()) return GetVolumeDriveType(root) == dtRemovable;
    if (at.back() == '\\') at.pop_back();
    std::string parent = ExtractFilePath(at);
    if (parent.size() >= at.size()) break;
    at = std::move(parent);
  }
  return false;
}

int64_t GetDriveFreeSpace(const std::string &Path) {
  const std::string folder = ExtractFilePath(FullPathWithoutPrefix(Path));
  if (folder.empty()) return -1;
  return GetVolumeFreeSpace(folder);
}

// ---- writing side ----

char AbGetDriveLetter(const std::string &Path) {
  // A path with a drive is full already; others are expanded first (on POSIX
  // they never get a drive).
  const std::string full = Path.size() >= 2 && Path[1] == ':' ? Path : ExpandFileName(Path);
  return full.size() >= 2 && full[1] == ':' ? full[0] : 'A';
}

std::string AbStripDotDotPrefix(std::string_view Path) {
  while (Path.substr(0, 3) == "..\\") Path.remove_prefix(3);
  return std::string(Path);
}

std::string AbRemoveDrive(std::string_view Path) {
  std::string drive, folder, name;
  SplitPath(Path, drive, folder, name);
  return folder + name;
}

std::string AbSpannedDiskLabel(int DiskNumber) {
  char label[32];
  std::snprintf(label, sizeof label, "PKBACK# %3.3d", DiskNumber);
  return label;
}

int64_t AbGetTimeZoneBias() {
  const std::time_t now = std::time(nullptr);
  std::tm local{}, utc{};
  if (localtime_r(&now, &local) == nullptr || gmtime_r(&now, &utc) == nullptr) return 0;
  // Local time minus UTC of the same instant (what tm_gmtoff holds where the
  // C library has it), from the two broken-down times.
  const auto SecondsOf = [](const std::tm &T) {
    const std::chrono::sys_days Day{std::chrono::year{T.tm_year + 1900} / (T.tm_mon + 1) / T.tm_mday};
    return static_cast<int64_t>(Day.time_since_epoch().count()) * 86400 + T.tm_hour * 3600 + T.tm_min * 60 + T.tm_sec;
  };
  return -(SecondsOf(local) - SecondsOf(utc));
}

TDateTime AbUnixTimeToDateTime(int64_t UnixTime) {
  return static_cast<TDateTime>(UnixDateDelta) +
         static_cast<double>(UnixTime - AbGetTimeZoneBias()) / static_cast<double>(MSecsPerDay / 1000);
}

int64_t AbDateTimeToUnixTime(TDateTime DT) {
  const double seconds = (DT - static_cast<double>(UnixDateDelta)) * static_cast<double>(MSecsPerDay / 1000);
  if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) return 0;
  return static_cast<int64_t>(std::llround(seconds)) + AbGetTimeZoneBias();
}

void AbFindFiles(const std::string &FileMask, bool Recurse, std::vector<std::string> &Files) {
  const std::string folder = ExtractFilePath(FileMask);
  const std::string mask = UpCaseAscii(ExtractFileName(FileMask));
  std::vector<TDirEntry> entries;
  if (ListDirectory(folder.empty() ? std::string(".") : folder, entries) != 0) return;
  for (const auto &e : entries) {
    if (e.Name == "." || e.Name == "..") continue;
    if (MatchPattern(UpCaseAscii(e.Name), 1, mask, 1)) Files.push_back(folder + e.Name + (e.IsDirectory ? "\\" : ""));
  }
  if (!Recurse) return;
  for (const auto &e : entries)
    if (e.IsDirectory && !e.IsSymlink && e.Name != "." && e.Name != "..")
      AbFindFiles(folder + e.Name + "\\" + ExtractFileName(FileMask), true, Files);
}

void AbFindFilesEx(const std::string &FileMasks, bool Recurse, std::vector<std::string> &Files) {
  // A mask without a folder of its own takes the folder of the first one.
  std::string_view rest = FileMasks;
  std::string baseFolder;
  bool first = true;
  while (true) {
    const size_t semi = rest.find(';');
    const std::string piece(rest.substr(0, semi));
    if (first) baseFolder = ExtractFilePath(piece);
    first = false;
    if (!piece.empty()) AbFindFiles(ExtractFilePath(piece).empty() ? baseFolder + piece : piece, Recurse, Files);
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
}

} // namespace ovk
