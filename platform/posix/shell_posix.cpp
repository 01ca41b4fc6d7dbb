// Shell services on POSIX: starting programs without a shell, xdg-open for
// everything else, copying one file, and the XDG user folders.
#include "platform/shell.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/files.h"

extern char **environ;

namespace ovk {

namespace {

std::optional<std::string> EnvNative(const char *aName) {
  const char *V = std::getenv(aName);
  if (!V || !*V) return std::nullopt;
  return std::string(V);
}

std::string HomeNative() {
  if (auto H = EnvNative("HOME")) return *H;
  struct passwd Pw;
  struct passwd *Found = nullptr;
  char Buffer[4096];
  if (getpwuid_r(geteuid(), &Pw, Buffer, sizeof Buffer, &Found) == 0 && Found && Found->pw_dir &&
      *Found->pw_dir)
    return Found->pw_dir;
  return {};
}

// The first executable named aName in $PATH; empty when none.
std::string FindInPath(const std::string &aName) {
  std::string Path = EnvNative("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  size_t Start = 0;
  while (Start <= Path.size()) {
    size_t End = Path.find(':', Start);
    if (End == std::string::npos) End = Path.size();
    std::string Dir = Path.substr(Start, End - Start);
    Start = End + 1;
    if (Dir.empty()) Dir = ".";
    std::string Candidate = Dir + "/" + aName;
    struct stat S;
    if (stat(Candidate.c_str(), &S) == 0 && S_ISREG(S.st_mode) && access(Candidate.c_str(), X_OK) == 0)
      return Candidate;
  }
  return {};
}

// Starts aProgram (native path) with the argument vector aArgv (argv[0]
// included) in aDirectory (native; the current folder when empty), detached:
// the program runs in a session of its own as a grandchild, so that no zombie
// is left behind and it outlives the caller. Returns 0 when the program was
// started, else the error code of the chdir or exec that failed.
int SpawnDetached(const std::string &aProgram, const std::vector<std::string> &aArgv,
                  const std::string &aDirectory) {
  // Everything the child needs is prepared before fork: after it only
  // async-signal-safe calls are made.
  std::vector<char *> Argv;
  for (const std::string &A : aArgv) Argv.push_back(const_cast<char *>(A.c_str()));
  Argv.push_back(nullptr);
  const char *Program = aProgram.c_str();
  const char *Directory = aDirectory.empty() ? nullptr : aDirectory.c_str();

  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) return errno;
  pid_t Child = fork();
  if (Child < 0) {
    int Error = errno;
    close(Pipe[0]);
    close(Pipe[1]);
    return Error;
  }
  if (Child == 0) {
    close(Pipe[0]);
    setsid();
    pid_t Grandchild = fork();
    if (Grandchild != 0) {
      if (Grandchild < 0) {
        int Error = errno;
        [[maybe_unused]] ssize_t W = write(Pipe[1], &Error, sizeof Error);
      }
      _exit(0);
    }
    int Error = 0;
    if (Directory && chdir(Directory) != 0) {
      Error = errno;
    } else {
      execve(Program, Argv.data(), environ);
      Error = errno;
    }
    [[maybe_unused]] ssize_t W = write(Pipe[1], &Error, sizeof Error);
    _exit(127);
  }
  close(Pipe[1]);
  int Status = 0;
  while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
  }
  int Error = 0;
  ssize_t N;
  do {
    N = read(Pipe[0], &Error, sizeof Error);
  } while (N < 0 && errno == EINTR);
  close(Pipe[0]);
  // Nothing read: the exec succeeded and closed the pipe.
  return N == static_cast<ssize_t>(sizeof Error) ? (Error ? Error : EIO) : 0;
}

// Parses user-dirs.dirs for XDG_<aName>_DIR. The file is a shell fragment;
// its values are "$HOME/..." or absolute paths in double quotes. The last
// assignment wins, as when the shell sources it. Empty when not set.
std::string ReadUserDirsValue(const std::string &aFile, const std::string &aName, const std::string &aHome) {
  std::ifstream In(aFile);
  std::string Line;
  std::string Key = "XDG_" + aName + "_DIR=";
  std::string Result;
  while (std::getline(In, Line)) {
    size_t Start = Line.find_first_not_of(" \t");
    if (Start == std::string::npos || Line.compare(Start, Key.size(), Key) != 0) continue;
    std::string Value = Line.substr(Start + Key.size());
    while (!Value.empty() && (Value.back() == ' ' || Value.back() == '\t' || Value.back() == '\r'))
      Value.pop_back();
    if (Value.size() >= 2 && Value.front() == '"' && Value.back() == '"') Value = Value.substr(1, Value.size() - 2);
    if (Value.compare(0, 5, "$HOME") == 0 && (Value.size() == 5 || Value[5] == '/'))
      Value = aHome + Value.substr(5);
    else if (Value.compare(0, 7, "${HOME}") == 0 && (Value.size() == 7 || Value[7] == '/'))
      Value = aHome + Value.substr(7);
    Result = Value; // an empty value counts as unset, as ${X:-default} does
  }
  return Result;
}

int MakeFolders(const std::string &aNative, mode_t aMode) {
  if (aNative.empty()) return ENOENT;
  struct stat S;
  if (stat(aNative.c_str(), &S) == 0) return S_ISDIR(S.st_mode) ? 0 : ENOTDIR;
  size_t Slash = aNative.find_last_of('/');
  if (Slash != std::string::npos && Slash > 0) {
    int Error = MakeFolders(aNative.substr(0, Slash), aMode);
    if (Error) return Error;
  }
  if (mkdir(aNative.c_str(), aMode) != 0 && errno != EEXIST) return errno;
  return 0;
}

} // namespace

bool ShellOpen(const std::string &aFile, const std::string &aParameters, const std::string &aDirectory,
               TShowWindow /*aShow*/) {
  if (aFile.empty()) return false;
  std::string Native = PathToNative(aFile);
  std::string Directory = aDirectory.empty() ? std::string() : PathToNative(aDirectory);
  struct stat S;
  if (stat(Native.c_str(), &S) != 0) return false;

  if (S_ISREG(S.st_mode) && access(Native.c_str(), X_OK) == 0) {
    std::vector<std::string> Argv{Native};
    for (std::string &A : SplitCommandLine(aParameters))
      Argv.push_back(!A.empty() && A[0] == '\\' ? PathToNative(A) : std::move(A));
    int Error = SpawnDetached(Native, Argv, Directory);
    if (Error == 0) return true;
    // A file the system cannot run (a Windows program, say) is left to the
    // desktop's handler like a document.
    if (Error != ENOEXEC) return false;
  }
  std::string XdgOpen = FindInPath("xdg-open");
  if (XdgOpen.empty()) return false;
  struct stat D;
  if (!Directory.empty() && (stat(Directory.c_str(), &D) != 0 || !S_ISDIR(D.st_mode))) Directory.clear();
  return SpawnDetached(XdgOpen, {XdgOpen, Native}, Directory) == 0;
}

int CopyFileTo(const std::string &aSource, const std::string &aDest) {
  std::string Source = PathToNative(aSource);
  std::string Dest = PathToNative(aDest);
  int In = open(Source.c_str(), O_RDONLY | O_CLOEXEC);
  if (In < 0) return errno;
  struct stat S;
  if (fstat(In, &S) != 0 || !S_ISREG(S.st_mode)) {
    int Error = S_ISDIR(S.st_mode) ? EISDIR : (errno ? errno : EINVAL);
    close(In);
    return Error;
  }
  std::string Temp = Dest + ".ovkcopy-XXXXXX";
  int Out = mkostemp(Temp.data(), O_CLOEXEC);
  if (Out < 0) {
    int Error = errno;
    close(In);
    return Error;
  }
  int Error = 0;
  std::vector<char> Buffer(1 << 18);
  for (;;) {
    ssize_t N = read(In, Buffer.data(), Buffer.size());
    if (N < 0) {
      if (errno == EINTR) continue;
      Error = errno;
      break;
    }
    if (N == 0) break;
    for (ssize_t Done = 0; Done < N;) {
      ssize_t W = write(Out, Buffer.data() + Done, static_cast<size_t>(N - Done));
      if (W < 0) {
        if (errno == EINTR) continue;
        Error = errno;
        break;
      }
      Done += W;
    }
    if (Error) break;
  }
  close(In);
  if (!Error && fchmod(Out, (S.st_mode & 0777) | S_IWUSR) != 0) Error = errno;
  struct timespec Times[2] = {S.st_atim, S.st_mtim};
  if (!Error && futimens(Out, Times) != 0) Error = errno;
  if (close(Out) != 0 && !Error) Error = errno;
  if (!Error && rename(Temp.c_str(), Dest.c_str()) != 0) Error = errno;
  if (Error) unlink(Temp.c_str());
  return Error;
}

int WriteWholeFile(const std::string &aPath, const std::string &aData, uint32_t aUnixMode) {
  std::string Native = PathToNative(aPath);
  std::string Temp = Native + ".ovknew-XXXXXX";
  int Fd = mkostemp(Temp.data(), O_CLOEXEC);
  if (Fd < 0) return errno;
  int Error = 0;
  for (size_t Done = 0; Done < aData.size() && !Error;) {
    ssize_t W = write(Fd, aData.data() + Done, aData.size() - Done);
    if (W < 0) {
      if (errno != EINTR) Error = errno;
    } else {
      Done += static_cast<size_t>(W);
    }
  }
  if (!Error && fchmod(Fd, static_cast<mode_t>(aUnixMode & 0777)) != 0) Error = errno;
  if (close(Fd) != 0 && !Error) Error = errno;
  if (!Error && rename(Temp.c_str(), Native.c_str()) != 0) Error = errno;
  if (Error) unlink(Temp.c_str());
  return Error;
}

std::string GetExecutableName() {
  char Buffer[4096];
  ssize_t N = readlink("/proc/self/exe", Buffer, sizeof Buffer - 1);
  if (N <= 0) return {};
  std::string Path(Buffer, static_cast<size_t>(N));
  return Path.substr(Path.find_last_of('/') + 1);
}

std::string GetUserHomeFolder() {
  std::string Home = HomeNative();
  return Home.empty() ? std::string() : NativeToPath(Home);
}

std::string GetUserDesktopFolder() {
  std::string Home = HomeNative();
  if (Home.empty()) return {};
  std::string Config = EnvNative("XDG_CONFIG_HOME").value_or(Home + "/.config");
  std::string Desktop = ReadUserDirsValue(Config + "/user-dirs.dirs", "DESKTOP", Home);
  if (Desktop.empty()) Desktop = EnvNative("XDG_DESKTOP_DIR").value_or(Home + "/Desktop");
  return NativeToPath(Desktop);
}

std::string GetUserApplicationsFolder() {
  std::optional<std::string> Data = EnvNative("XDG_DATA_HOME");
  if (!Data || (*Data)[0] != '/') {
    std::string Home = HomeNative();
    if (Home.empty()) return {};
    Data = Home + "/.local/share";
  }
  std::string Folder = *Data + "/applications";
  if (MakeFolders(Folder, 0700) != 0) return {};
  return NativeToPath(Folder);
}

} // namespace ovk
