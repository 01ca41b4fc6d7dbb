// What the archive argument of ovk-unzip names: the file itself when there
// is anything by that name (a link by what it points to), else the name with
// ".zip" added, as unzip does; a folder is refused with exit 9 whichever of
// the two it is, and a name with nothing behind either is not found.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "cli/options.h"
#include "cli/run_result.h"
#include "cli/unzip_command.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace ovk {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;
using test::TZipBuilder;
using test::WriteNativeFile;

// What stands at a name before the run.
enum class TThere { Nothing, Archive, Folder, LinkToArchive, LinkToFolder, DanglingLink };

// An archive whose one item names the file it was written to.
std::string ArchiveNaming(const std::string &aName) {
  TZipBuilder B;
  B.Add("in-" + aName + ".txt", "x");
  return B.Build();
}

// Puts aThere at aName in aDir; links point to a file or folder of their
// own beside it ("<name>-target").
void Make(const TTempDir &aDir, const std::string &aName, TThere aThere) {
  const std::string Target = aName + "-target";
  switch (aThere) {
  case TThere::Nothing: return;
  case TThere::Archive: WriteNativeFile(aDir.NativeOf(aName), ArchiveNaming(aName)); return;
  case TThere::Folder: fs::create_directory(aDir.NativeOf(aName)); return;
  case TThere::LinkToArchive: WriteNativeFile(aDir.NativeOf(Target), ArchiveNaming(Target)); break;
  case TThere::LinkToFolder: fs::create_directory(aDir.NativeOf(Target)); break;
  case TThere::DanglingLink: break;
  }
  ASSERT_EQ(MakeSymbolicLink(aDir.PathOf(aName), Target), 0);
}

bool IsLink(TThere aThere) {
  return aThere == TThere::LinkToArchive || aThere == TThere::LinkToFolder || aThere == TThere::DanglingLink;
}

struct TArgumentCase {
  const char *Why;
  TThere AtName;    // at "data", the name given
  TThere AtZipName; // at "data.zip"
  int Code;
  const char *Shown; // in the listing (exit 0) or the error output, after the folder's path
};

TEST(ArchiveArgument, TheNameItselfFirstThenWithZipAddedAndNeverAFolder) {
  const TArgumentCase Cases[] = {
      {"only the name with .zip", TThere::Nothing, TThere::Archive, uxOk, "in-data.zip.txt"},
      {"both: the name itself wins", TThere::Archive, TThere::Archive, uxOk, "in-data.txt"},
      {"a folder by the name hides the archive", TThere::Folder, TThere::Archive, uxNotFound,
       "/data: it is a folder, not an archive"},
      {"a folder alone", TThere::Folder, TThere::Nothing, uxNotFound, "/data: it is a folder, not an archive"},
      {"a folder by the name with .zip", TThere::Nothing, TThere::Folder, uxNotFound,
       "/data.zip: it is a folder, not an archive"},
      {"nothing: the name given is not found", TThere::Nothing, TThere::Nothing, uxNotFound,
       "cannot find or open "},
      {"a link to an archive is the archive", TThere::LinkToArchive, TThere::Archive, uxOk, "in-data-target.txt"},
      {"a link to a folder is a folder", TThere::LinkToFolder, TThere::Archive, uxNotFound,
       "/data: it is a folder, not an archive"},
      {"a link to nothing is as nothing", TThere::DanglingLink, TThere::Archive, uxOk, "in-data.zip.txt"},
  };
  for (const TArgumentCase &C : Cases) {
    SCOPED_TRACE(C.Why);
    if ((IsLink(C.AtName) || IsLink(C.AtZipName)) && !SymbolicLinksSupported()) continue;
    TTempDir Dir;
    Make(Dir, "data", C.AtName);
    Make(Dir, "data.zip", C.AtZipName);
    TUnzipOptions O;
    O.Mode = umList;
    O.Archive = Dir.NativeOf("data");
    std::ostringstream Out, Err;
    TUnzipConsole Console{Out, Err};
    EXPECT_EQ(RunUnzip(O, Console), C.Code) << Err.str();
    const std::string Shown = C.Code == uxOk ? Out.str() : Err.str();
    EXPECT_NE(Shown.find(C.Shown), std::string::npos) << Shown;
    if (C.Code != uxOk) {
      // A run that stops at the name opens nothing else.
      EXPECT_EQ(Out.str().find("in-"), std::string::npos) << Out.str();
    }
  }
}

} // namespace
} // namespace ovk
