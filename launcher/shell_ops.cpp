/*
 * Starts programs, copies files, writes shortcuts and creates folder chains on top of the
 * primitives of TLauncherPlatform. ShellCopy and CreateShortcut first offer the job to the
 * platform's own shell call and do it here only when that call returns false. The copy done here
 * turns the source into a list of names, then recurses with one shared TCopyRun that carries the
 * user's answers and the first error. ForceDirectories reports by exception, which ShellCopy
 * converts to an error code.
 */
#include "launcher/shell_ops.h"

#include <cerrno>
#include <vector>

#include "launcher/settings.h"
#include "platform/codepages.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace ovk {

namespace {

std::string JoinPath(const std::string &aFolder, const std::string &aName) {
  if (aFolder.empty()) return aName;
  if (aFolder.back() == '\\') return aFolder + aName;
  return aFolder + "\\" + aName;
}

char FoldAscii(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }

// Reads the length from the UTF-8 lead byte: 0xED gives 3, while ASCII and stray continuation
// bytes give 1. A sequence cut off at the end is shortened to what is left. aPos has to be inside
// S; the result is then at least 1, so callers always advance.
size_t CodePointLength(std::string_view S, size_t aPos) {
  auto Lead = static_cast<unsigned char>(S[aPos]);
  size_t Len = Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : Lead >= 0xC0 ? 2 : 1;
  return aPos + Len > S.size() ? S.size() - aPos : Len;
}

bool MatchFrom(std::string_view N, size_t I, std::string_view P, size_t J) {
  while (J < P.size()) {
    if (P[J] == '*') {
      while (J < P.size() && P[J] == '*') ++J;
      if (J == P.size()) return true;
      // Moves by whole characters, so that a "?" after the star does not start in the middle of
      // one.
      for (size_t K = I; K <= N.size(); K += (K < N.size() ? CodePointLength(N, K) : 1))
        if (MatchFrom(N, K, P, J)) return true;
      return false;
    }
    if (I >= N.size()) return false;
    if (P[J] == '?') {
      I += CodePointLength(N, I);
      ++J;
      continue;
    }
    if (FoldAscii(P[J]) != FoldAscii(N[I])) return false;
    ++I;
    ++J;
  }
  return I == N.size();
}

// Windows rules for characters in a path (TPath.HasValidPathChars without
// wildcards): control characters, quotation mark, angle brackets, bar,
// asterisk and question mark are not allowed.
bool HasInvalidPathChars(const std::string &aPath) {
  for (char C : aPath) {
    // Without the unsigned cast, UTF-8 bytes from 0x80 up would be negative where char is signed
    // and would count as control characters.
    auto U = static_cast<unsigned char>(C);
    if (U < 0x20 || C == '"' || C == '<' || C == '>' || C == '|' || C == '*' || C == '?') return true;
  }
  return false;
}

// State shared by one whole recursive copy. Ask is a reference, so the question object has to live
// as long as the run.
struct TCopyRun {
  TLauncherPlatform &Platform;
  const TReplaceQuestion &Ask;
  std::string FullDest; // the destination as a full path: never copied into itself
  bool ReplaceAll = false;
  // Set by a No. The other files are still copied, and the refusal shows only in the final result.
  bool Refused = false;
  int Error = 0; // the first hard error, or ECANCELED
};

void CopyEntry(TCopyRun &R, const std::string &aSource, const std::string &aDest, bool aIsDirectory,
               bool aIsSymlink) {
  // Once an error is set, the remaining calls return at once, so the loops over entries need no
  // check of their own.
  if (R.Error) return;
  if (aIsSymlink) {
    if (R.Platform.DirectoryExists(aSource)) return; // a link to a folder is not followed
    aIsDirectory = false;
  }
  if (aIsDirectory) {
    // Keeps a destination inside the source from being copied into itself: copying "C:\disc" to
    // "C:\disc\out" skips the entry "out". The comparison is plain text, so both sides need the
    // same full form.
    if (R.Platform.ExpandFileName(aSource) == R.FullDest) return;
    // Nothing is copied through a link in the destination.
    if (R.Platform.IsSymbolicLink(aDest)) {
      R.Error = ELOOP;
      return;
    }
    // An existing folder is merged into; a file standing in its place ends the copy.
    if (!R.Platform.DirectoryExists(aDest)) {
      if (R.Platform.PathExists(aDest)) {
        R.Error = ENOTDIR;
        return;
      }
      if (int E = R.Platform.CreateDir(aDest)) {
        R.Error = E;
        return;
      }
    }
    std::vector<TDirEntry> Entries;
    if (int E = R.Platform.ListDirectory(aSource, Entries)) {
      R.Error = E;
      return;
    }
    for (const TDirEntry &Entry : Entries)
      CopyEntry(R, JoinPath(aSource, Entry.Name), JoinPath(aDest, Entry.Name), Entry.IsDirectory, Entry.IsSymlink);
    return;
  }
  if (R.Platform.PathExists(aDest)) {
    // A link in the file's place is replaced (after the question), never
    // written through.
    if (R.Platform.DirectoryExists(aDest) && !R.Platform.IsSymbolicLink(aDest)) {
      R.Error = EISDIR;
      return;
    }
    if (!R.ReplaceAll) {
      // Without a question object the answer counts as No, so an existing file is not replaced
      // unasked.
      TReplaceAnswer Answer = R.Ask ? R.Ask(PathToNative(aDest)) : TReplaceAnswer::raNo;
      switch (Answer) {
      case TReplaceAnswer::raYes:
        break;
      case TReplaceAnswer::raYesToAll:
        R.ReplaceAll = true;
        break;
      case TReplaceAnswer::raNo:
        R.Refused = true;
        return;
      case TReplaceAnswer::raCancel:
        R.Error = ECANCELED;
        return;
      }
    }
  }
  if (int E = R.Platform.CopyFile(aSource, aDest)) R.Error = E;
}

// Escapes a value of the Desktop Entry format's string type.
std::string EscapeEntryString(const std::string &aValue) {
  std::string R;
  for (size_t I = 0; I < aValue.size(); ++I) {
    char C = aValue[I];
    switch (C) {
    case '\\': R += "\\\\"; break;
    case '\n': R += "\\n"; break;
    case '\t': R += "\\t"; break;
    case '\r': R += "\\r"; break;
    case ' ':
      // Readers of the format ignore blanks after the equals sign, so only a leading space needs
      // the escape.
      R += I == 0 ? "\\s" : " ";
      break;
    default: R += C;
    }
  }
  return R;
}

// One argument of an Exec key: in double quotes, with ", `, $ and \ escaped
// by a backslash and % doubled (field codes).
std::string QuoteExecArgument(const std::string &aArg) {
  std::string R = "\"";
  for (char C : aArg) {
    if (C == '"' || C == '`' || C == '$' || C == '\\') R += '\\';
    if (C == '%') R += '%';
    R += C;
  }
  return R + "\"";
}

} // namespace

// "readme" fails against "*.*" for want of a dot; the second try drops the ".*" and matches it
// against "*". The size test keeps the subtraction from wrapping on short patterns.
bool MatchesWildcard(std::string_view aName, std::string_view aPattern) {
  if (MatchFrom(aName, 0, aPattern, 0)) return true;
  if (aPattern.size() >= 2 && aPattern.substr(aPattern.size() - 2) == ".*")
    return MatchFrom(aName, 0, aPattern.substr(0, aPattern.size() - 2), 0);
  return false;
}

bool RunProgram(TLauncherPlatform &aPlatform, const std::string &Path, const std::string &Params) {
  size_t Slash = Path.find_last_of('\\');
  std::string Dir = Slash == std::string::npos ? std::string() : Path.substr(0, Slash);
  // "main.exe" counts as relative and opens AppDir + "\main.exe"; "C:\app\ebook.exe" does not and
  // gets the folder "C:\app".
  bool Relative = Path.empty() || (Path[0] != '\\' && !(Path.size() > 1 && Path[1] == ':'));
  if (Relative) return aPlatform.ShellOpen(AppDir + "\\" + Path, "", AppDir + "\\" + Dir, swShow);
  return aPlatform.ShellOpen(Path, Params, Dir, swShowMaximized);
}

int ShellCopy(TLauncherPlatform &aPlatform, const TReplaceQuestion &Owner, const std::string &Source,
              const std::string &Dest) {
  if (int Result = 0; aPlatform.SystemShellCopy(Source, Dest, Result)) return Result;
  size_t Slash = Source.find_last_of('\\');
  // The folder part keeps its backslash, so names can be appended directly: "D:\*.ini" splits into
  // "D:\" and "*.ini".
  std::string Folder = Slash == std::string::npos ? std::string() : Source.substr(0, Slash + 1);
  std::string Pattern = Slash == std::string::npos ? Source : Source.substr(Slash + 1);
  if (Pattern.empty()) return ENOENT;

  struct TMatch {
    std::string Name;
    bool IsDirectory;
    bool IsSymlink;
  };
  // Names are collected before Dest is created, so a folder newly made inside the source is not
  // among them.
  std::vector<TMatch> Matches;
  if (Pattern.find_first_of("*?") != std::string::npos) {
    std::vector<TDirEntry> Entries;
    if (int E = aPlatform.ListDirectory(Folder.empty() ? std::string(".") : Folder, Entries)) return E;
    for (const TDirEntry &Entry : Entries)
      if (MatchesWildcard(Entry.Name, Pattern)) Matches.push_back({Entry.Name, Entry.IsDirectory, Entry.IsSymlink});
    if (Matches.empty()) return ENOENT;
  } else {
    if (!aPlatform.PathExists(Source)) return ENOENT;
    // The link flag is false, so CopyEntry's rule of leaving out folder links does not apply to a
    // path named outright.
    Matches.push_back({Pattern, aPlatform.DirectoryExists(Source), false});
  }

  if (!aPlatform.DirectoryExists(Dest)) {
    try {
      ForceDirectories(aPlatform, Dest);
    } catch (const EInOutError &E) {
      // A code of 0 would read as success to the caller, so it becomes EIO.
      return E.ErrorCode ? E.ErrorCode : EIO;
    }
  }
  // Trailing backslashes are cut from the full path below because CopyEntry compares it as text
  // with entry paths that have none.
  TCopyRun Run{aPlatform, Owner, aPlatform.ExpandFileName(Dest)};
  while (Run.FullDest.size() > 1 && Run.FullDest.back() == '\\') Run.FullDest.pop_back();
  for (const TMatch &M : Matches) CopyEntry(Run, Folder + M.Name, JoinPath(Dest, M.Name), M.IsDirectory, M.IsSymlink);
  // A hard error or Cancel outranks a refused file.
  if (Run.Error) return Run.Error;
  return Run.Refused ? EEXIST : 0;
}

std::string LinkFileName(const std::string &aLinkName, const std::string &aExtension) {
  // Whichever of the four characters comes last decides: "app.v1" becomes "app.desktop", while in
  // "a.b\c" the backslash comes last, so the name becomes "a.b_c.desktop".
  size_t Dot = aLinkName.find_last_of(".\\:/");
  std::string Name = (Dot != std::string::npos && aLinkName[Dot] == '.') ? aLinkName.substr(0, Dot) : aLinkName;
  Name += aExtension;
  for (char &C : Name)
    if (C == '\\' || C == '/' || static_cast<unsigned char>(C) < 0x20) C = '_';
  return Name;
}

std::string DesktopEntryText(const std::string &aNativeTarget, const std::string &aNativeWorkingDir,
                             const std::string &aName, const std::string &aComment) {
  std::string T = "[Desktop Entry]\n";
  T += "Version=1.0\n";
  T += "Type=Application\n";
  T += "Name=" + EscapeEntryString(aName) + "\n";
  T += "Comment=" + EscapeEntryString(aComment) + "\n";
  // Two layers of escaping, in this order because a reader undoes the string layer first. The path
  // /a$b is quoted as "/a\$b" and then written as "/a\\$b".
  T += "Exec=" + EscapeEntryString(QuoteExecArgument(aNativeTarget)) + "\n";
  T += "Path=" + EscapeEntryString(aNativeWorkingDir) + "\n";
  T += "Terminal=false\n";
  return T;
}

void CreateShortcut(TLauncherPlatform &aPlatform, const std::string &Target, const std::string &LinkName,
                    ShortcutLocation Location, const std::string &Folder, const std::string &Description) {
  std::string LinkFile = LinkFileName(LinkName, ".desktop");
  std::string Dir = Location == slDesktop ? aPlatform.DesktopFolder() : Folder;
  if (Dir.empty()) return;
  if (aPlatform.SystemShellLink(Dir, LinkName, Target, Description)) return;
  std::string LinkPath = JoinPath(Dir, LinkFile);
  // The entry is opened later from some other folder, where a relative target would no longer
  // resolve.
  std::string FullTarget = aPlatform.ExpandFileName(Target);
  size_t Sep = FullTarget.find_last_of("\\:");
  std::string WorkingDir = Sep == std::string::npos ? std::string() : FullTarget.substr(0, Sep + 1);
  aPlatform.WriteTextFile(LinkPath,
                          DesktopEntryText(PathToNative(FullTarget), PathToNative(WorkingDir), LinkName, Description),
                          0755);
}

std::string GetProgramsFolder(TLauncherPlatform &aPlatform) { return aPlatform.ProgramsFolder(); }

void ForceDirectories(TLauncherPlatform &aPlatform, const std::string &aPath) {
  if (aPath.find_first_not_of(' ') == std::string::npos) throw EInOutError(ENOENT, "The path is empty");
  if (HasInvalidPathChars(aPath)) throw EInOutError(EINVAL, "Invalid characters in path");
  // Counts UTF-16 units, not bytes: a Hangul syllable takes three bytes in UTF-8 but one unit
  // here.
  if (Utf8ToUtf16(aPath).size() >= 260) throw EInOutError(ENAMETOOLONG, "The specified path is too long");
  std::string Path = aPath;
  while (Path.size() > 1 && Path.back() == '\\') Path.pop_back();
  // The missing folders, deepest first.
  std::vector<std::string> Missing;
  // Climbs until a folder exists. For "C:\a\b\c" with "C:\a" present, the list is "C:\a\b\c",
  // "C:\a\b", and the loop below creates it in reverse, parents first.
  for (std::string P = Path; !P.empty() && !aPlatform.DirectoryExists(P);) {
    Missing.push_back(P);
    size_t Slash = P.find_last_of('\\');
    if (Slash == std::string::npos) break;
    P = P.substr(0, Slash);
    while (P.size() > 1 && P.back() == '\\') P.pop_back();
    if (P == "\\" ) break;
  }
  for (auto It = Missing.rbegin(); It != Missing.rend(); ++It) {
    int E = aPlatform.CreateDir(*It);
    // An error is ignored if the folder exists by now, for instance because another process made
    // it. On a real failure the parents already created stay.
    if (E && !aPlatform.DirectoryExists(*It))
      throw EInOutError(E, "Cannot create the folder \"" + PathToNative(*It) + "\": " + SysErrorMessage(E));
  }
}

} // namespace ovk
