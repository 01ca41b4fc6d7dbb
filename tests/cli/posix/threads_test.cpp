// ovk-unzip with several workers against one: the same files, lines,
// questions, JSON and exit codes, on archives made by zip at test time and
// byte by byte (damaged items, wrong passwords, items that replace or pass
// through one another, files that exist already).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/terminal.h"
#include "cli/unzip_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace ovk {
namespace {

namespace fs = std::filesystem;
using test::ReadNativeFile;
using test::RunCommand;
using test::ShellQuote;
using test::TTempDir;
using test::TZipBuilder;
using test::WriteNativeFile;

// Answers from a script; each prompt is recorded with the last line that
// was out before it, so that a question out of its place shows.
class TScriptedTerminal : public ITerminal {
public:
  TScriptedTerminal(std::deque<std::string> aAnswers, const std::ostringstream &aOut)
      : FAnswers(std::move(aAnswers)), FOut(aOut) {}
  bool CanAsk() const override { return true; }
  std::optional<std::string> Ask(const std::string &aPrompt, bool) override {
    std::string Before = FOut.str();
    if (!Before.empty()) Before.pop_back();
    Prompts.push_back(Before.substr(Before.rfind('\n') + 1) + " | " + aPrompt);
    if (FAnswers.empty()) return std::nullopt;
    std::string A = FAnswers.front();
    FAnswers.pop_front();
    return A;
  }
  std::vector<std::string> Prompts;

private:
  std::deque<std::string> FAnswers;
  const std::ostringstream &FOut;
};

// What a run leaves and says.
struct TOutcome {
  int Code = -1;
  std::string Out, Err;
  std::vector<std::string> Prompts;
  std::map<std::string, std::string> Tree; // path -> content ("/" for a folder), with the mode
};

std::map<std::string, std::string> TreeOf(const std::string &aRoot) {
  std::map<std::string, std::string> Tree;
  if (!fs::exists(aRoot)) return Tree;
  for (const auto &E : fs::recursive_directory_iterator(aRoot)) {
    const std::string Rel = fs::relative(E.path(), aRoot).string();
    struct stat St {};
    ::lstat(E.path().c_str(), &St);
    const std::string Mode = " mode " + std::to_string(St.st_mode & 07777);
    if (E.is_symlink()) Tree[Rel] = "-> " + fs::read_symlink(E.path()).string();
    else if (E.is_directory()) Tree[Rel] = "/" + Mode;
    else Tree[Rel] = ReadNativeFile(E.path().string()) + Mode;
  }
  return Tree;
}

struct TSetup {
  TUnzipOptions Options;
  std::deque<std::string> Answers; // a terminal answering these; none: no terminal
  bool Terminal = false;
  std::map<std::string, std::string> Existing; // files in the output folder before the run
};

// Runs aSetup with aThreads workers in a fresh output folder aOut.
TOutcome RunWith(TSetup aSetup, int aThreads, const std::string &aOut) {
  fs::remove_all(aOut);
  fs::create_directories(aOut);
  for (const auto &[Name, Data] : aSetup.Existing) {
    fs::create_directories(fs::path(aOut + "/" + Name).parent_path());
    WriteNativeFile(aOut + "/" + Name, Data);
  }
  aSetup.Options.Threads = aThreads;
  if (aSetup.Options.Mode == umExtract) aSetup.Options.Directory = aOut;
  std::ostringstream Out, Err;
  TScriptedTerminal Terminal(aSetup.Answers, Out);
  TUnzipConsole C{Out, Err};
  if (aSetup.Terminal) C.Terminal = &Terminal;
  TOutcome R;
  R.Code = RunUnzip(aSetup.Options, C);
  R.Out = Out.str();
  R.Err = Err.str();
  R.Prompts = Terminal.Prompts;
  R.Tree = TreeOf(aOut);
  return R;
}

// The same case with one worker and with four.
void ExpectSameWithWorkers(const std::string &aLabel, const TSetup &aSetup, const std::string &aOut) {
  SCOPED_TRACE(aLabel);
  const TOutcome One = RunWith(aSetup, 1, aOut);
  for (int Threads : {2, 4}) {
    SCOPED_TRACE("threads " + std::to_string(Threads));
    const TOutcome Many = RunWith(aSetup, Threads, aOut);
    EXPECT_EQ(Many.Code, One.Code);
    EXPECT_EQ(Many.Out, One.Out);
    EXPECT_EQ(Many.Err, One.Err);
    EXPECT_EQ(Many.Prompts, One.Prompts);
    EXPECT_EQ(Many.Tree, One.Tree);
  }
}

// Content that deflates a little and differs from file to file.
std::string Content(int aSeed, size_t aSize) {
  std::string S;
  S.reserve(aSize);
  uint32_t X = 2463534242u + static_cast<uint32_t>(aSeed) * 7919u;
  while (S.size() < aSize) {
    X ^= X << 13;
    X ^= X >> 17;
    X ^= X << 5;
    S += static_cast<char>('a' + X % 7);
    if (X % 11 == 0) S += "lorem ipsum ";
  }
  S.resize(aSize);
  return S;
}

// Flips bytes inside the stored data of the item named aName.
void Damage(std::string &aZip, const std::string &aName) {
  const size_t At = aZip.find(aName);
  ASSERT_NE(At, std::string::npos) << aZip.size();
  for (size_t i = At + aName.size() + 200; i < At + aName.size() + 260 && i < aZip.size(); ++i) aZip[i] ^= 0x5A;
}

class UnzipThreads : public ::testing::Test {
protected:
  void SetUp() override {
    if (test::RunningUnderWine()) GTEST_SKIP() << "no POSIX shell for zip under Wine";
    // A tree of files of many sizes, some folders deep, some empty ones.
    const std::string Src = Dir.NativeOf("src");
    for (int i = 0; i < 40; ++i) {
      const std::string Folder = Src + "/d" + std::to_string(i % 5) + (i % 3 == 0 ? "/deeper" : "");
      fs::create_directories(Folder);
      WriteNativeFile(Folder + "/f" + std::to_string(i) + ".txt", Content(i, (i * 7919u) % 300000));
    }
    fs::create_directories(Src + "/empty/folder");
    WriteNativeFile(Src + "/secret.txt", Content(99, 50000));
    ::chmod((Src + "/d1/f1.txt").c_str(), 0600);
    ::chmod((Src + "/d2/f2.txt").c_str(), 0755);
    Good = Dir.NativeOf("good.zip");
    Locked = Dir.NativeOf("locked.zip");
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Src) + " && zip -qr " + ShellQuote(Good) + " d0 d1 d2 d3 d4 empty"), 0);
    ASSERT_EQ(RunCommand("cp " + ShellQuote(Good) + " " + ShellQuote(Locked) + " && cd " + ShellQuote(Src) +
                         " && zip -q -P secret " + ShellQuote(Locked) + " secret.txt"),
              0);
    std::string Bytes = ReadNativeFile(Good);
    Damage(Bytes, "d3/f13.txt");
    Damage(Bytes, "d4/f14.txt");
    Damaged = Dir.NativeOf("damaged.zip");
    WriteNativeFile(Damaged, Bytes);
  }

  TSetup On(const std::string &aArchive, TUnzipMode aMode = umExtract) const {
    TSetup S;
    S.Options.Archive = aArchive;
    S.Options.Mode = aMode;
    return S;
  }

  TTempDir Dir;
  std::string Good, Locked, Damaged;
};

TEST_F(UnzipThreads, SameFilesLinesAndCodesAsOneWorker) {
  struct TCase {
    const char *Label;
    TSetup Setup;
  };
  std::vector<TCase> Cases;
  Cases.push_back({"good", On(Good)});
  Cases.push_back({"damaged items", On(Damaged)});
  Cases.push_back({"quiet, masks and exclusions", On(Good)});
  Cases.back().Setup.Options.Quiet = 1;
  Cases.back().Setup.Options.Masks = {"d1/*", "d3/*", "nothing/*"};
  Cases.back().Setup.Options.ExcludeMasks = {"*/deeper/*"};
  Cases.push_back({"junk paths", On(Good)});
  Cases.back().Setup.Options.JunkPaths = true;
  Cases.back().Setup.Options.Overwrite = omAlways;
  Cases.push_back({"wrong password", On(Locked)});
  Cases.back().Setup.Options.Password = "wrong";
  Cases.push_back({"right password", On(Locked)});
  Cases.back().Setup.Options.Password = "secret";
  Cases.push_back({"no password, no terminal", On(Locked)});
  for (TUnzipMode Mode : {umTest}) {
    Cases.push_back({"test good", On(Good, Mode)});
    Cases.push_back({"test damaged", On(Damaged, Mode)});
    Cases.push_back({"test quiet damaged", On(Damaged, Mode)});
    Cases.back().Setup.Options.Quiet = 1;
    Cases.push_back({"test wrong password", On(Locked, Mode)});
    Cases.back().Setup.Options.Password = "wrong";
    Cases.push_back({"test strict damaged", On(Damaged, Mode)});
    Cases.back().Setup.Options.Strict = true;
  }
  const size_t Plain = Cases.size();
  for (size_t i = 0; i < Plain; ++i) {
    TCase Json = Cases[i];
    Json.Setup.Options.Json = true;
    Cases.push_back({"json", Json.Setup});
    Cases.back().Label = Cases[i].Label;
  }
  for (const TCase &Case : Cases)
    ExpectSameWithWorkers(std::string(Case.Label) + (Case.Setup.Options.Json ? " (json)" : ""), Case.Setup,
                          Dir.NativeOf("out"));

  // The good archive holds what was packed, with the modes it had.
  const TOutcome Many = RunWith(On(Good), 4, Dir.NativeOf("out"));
  EXPECT_EQ(Many.Code, 0) << Many.Err;
  EXPECT_EQ(ReadNativeFile(Dir.NativeOf("out/d3/deeper/f33.txt")), Content(33, (33 * 7919u) % 300000));
  EXPECT_EQ(Many.Tree.at("d1/f1.txt").substr(Many.Tree.at("d1/f1.txt").size() - 8), "mode 384");
  EXPECT_EQ(Many.Tree.at("empty/folder"), "/ mode 493");
}

TEST_F(UnzipThreads, QuestionsAreAskedInTheArchivesOrder) {
  // Every file of the archive exists already, some differently.
  std::map<std::string, std::string> Existing;
  for (int i = 0; i < 40; i += 4)
    Existing["d" + std::to_string(i % 5) + (i % 3 == 0 ? "/deeper" : "") + "/f" + std::to_string(i) + ".txt"] =
        "old " + std::to_string(i);
  struct TCase {
    const char *Label;
    std::deque<std::string> Answers;
  };
  const std::vector<TCase> Cases = {
      {"yes, no, then all", {"y", "n", "y", "n", "A"}},
      {"no, then none", {"n", "N"}},
      // Into the folder compared, not the test's working folder.
      {"rename, then end of input", {"y", "r", Dir.NativeOf("out/renamed.txt")}},
  };
  for (const TCase &Case : Cases) {
    TSetup S = On(Good);
    S.Terminal = true;
    S.Answers = Case.Answers;
    S.Existing = Existing;
    ExpectSameWithWorkers(Case.Label, S, Dir.NativeOf("out"));
  }
  // A password question comes in its item's place, once.
  TSetup S = On(Locked);
  S.Terminal = true;
  S.Answers = {"wrong", "secret"};
  ExpectSameWithWorkers("password", S, Dir.NativeOf("out"));
  const TOutcome Many = RunWith(S, 4, Dir.NativeOf("out"));
  EXPECT_EQ(Many.Code, 0) << Many.Err;
  EXPECT_EQ(Many.Prompts.size(), 2u);
  EXPECT_EQ(ReadNativeFile(Dir.NativeOf("out/secret.txt")), Content(99, 50000));

  // Without a terminal the existing files stay, each said once.
  TSetup Kept = On(Good);
  Kept.Existing = Existing;
  ExpectSameWithWorkers("no terminal", Kept, Dir.NativeOf("out"));
}

TEST_F(UnzipThreads, ItemsThatMeetOnOnePathFollowTheArchivesOrder) {
  // A file and then a folder of the same name, one name twice, a file
  // below a file: whatever one worker leaves, several leave. An item
  // without a name is said to be skipped after the others.
  TZipBuilder B;
  B.Add("x", "a file named x");
  B.Add("x/y.txt", "below x");
  B.Add("twice.txt", std::string(100000, 'a'));
  B.Add("other.txt", "between");
  B.Add("", "no name");
  B.Add("twice.txt", "the second twice.txt");
  B.Add("dir/", "").ExternalAttributes = 0x10;
  B.Add("dir/inside.txt", "in dir");
  B.Add("DIR/INSIDE.TXT", "in DIR");
  B.Add("../up.txt", "unsafe");
  B.Add("last.txt", "last");
  const std::string Zip = Dir.NativeOf("meet.zip");
  WriteNativeFile(Zip, B.Build());
  for (TOverwriteMode Mode : {omAlways, omNever, omAsk}) {
    TSetup S = On(Zip);
    S.Options.Overwrite = Mode;
    ExpectSameWithWorkers("overwrite mode " + std::to_string(static_cast<int>(Mode)), S, Dir.NativeOf("out"));
  }
  TSetup S = On(Zip);
  S.Options.Overwrite = omAlways;
  const TOutcome Many = RunWith(S, 4, Dir.NativeOf("out"));
  EXPECT_EQ(ReadNativeFile(Dir.NativeOf("out/twice.txt")), "the second twice.txt");
  EXPECT_EQ(ReadNativeFile(Dir.NativeOf("out/x")), "a file named x");
  EXPECT_EQ(Many.Code, 2) << Many.Err;
  EXPECT_NE(Many.Err.find("ovk-unzip: item 5 skipped: it has no name\novk-unzip: "), std::string::npos) << Many.Err;
}

// An archive of more items than a batch of jobs: the workers take one
// batch while the run gathers the next; names of the next batch that meet
// names of the one on the workers (one name three times, a file and then a
// folder of its name, a name in two cases) end as with one worker.
TEST_F(UnzipThreads, ItemsOfManyBatchesEndAsWithOneWorker) {
  TZipBuilder B;
  for (int i = 0; i < 4400; ++i) {
    const std::string Name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt";
    if (i == 10 || i == 4100 || i == 4300) B.Add("dup.txt", "dup " + std::to_string(i));
    if (i == 4090) B.Add("x", "a file named x");
    if (i == 4200) B.Add("x/y.txt", "below x");
    if (i == 100) B.Add("CASE/a.txt", "upper");
    if (i == 4150) B.Add("case/A.txt", "lower");
    B.Add(Name, "item " + std::to_string(i));
  }
  const std::string Zip = Dir.NativeOf("batches.zip");
  WriteNativeFile(Zip, B.Build());
  for (TOverwriteMode Mode : {omAlways, omNever}) {
    TSetup S = On(Zip);
    S.Options.Overwrite = Mode;
    S.Options.Quiet = Mode == omNever ? 1 : 0;
    ExpectSameWithWorkers("overwrite mode " + std::to_string(static_cast<int>(Mode)), S, Dir.NativeOf("out"));
  }
  TSetup S = On(Zip);
  S.Options.Overwrite = omAlways;
  const TOutcome Many = RunWith(S, 2, Dir.NativeOf("out"));
  EXPECT_EQ(ReadNativeFile(Dir.NativeOf("out/dup.txt")), "dup 4300");
  EXPECT_EQ(ReadNativeFile(Dir.NativeOf("out/d3/f4399.txt")), "item 4399");
  // The items' files and 7 folders, dup.txt, x, and the two case folders
  // with a file each.
  EXPECT_EQ(Many.Tree.size(), 4400u + 7 + 2 + 4);
}

} // namespace
} // namespace ovk
