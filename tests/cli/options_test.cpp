// The command line of ovk-unzip: unzip's letters, bundles, values, -x lists.
#include <gtest/gtest.h>

#include "cli/options.h"

namespace ovk {
namespace {

// Feeds lists of arguments to ParseUnzipCommandLine and compares the TParseResult with what each
// command line should mean. The lists hold no program name, so the first string is already an
// option or the archive. A result is read in two ways: Ok() with Error tells whether the line was
// accepted, and Options holds the values. Most tests are tables, with a trace naming the row that
// failed. No state passes from one parse to the next.
TParseResult Parse(std::vector<std::string> aArgs) { return ParseUnzipCommandLine(aArgs); }

TEST(UnzipOptions, ArchiveMasksExclusionsAndFolderInAnyOrder) {
  const TParseResult R = Parse({"-o", "data.zip", "*.txt", "a/b", "-x", "old/*", "tmp*", "-d", "out", "more"});
  ASSERT_TRUE(R.Ok()) << R.Error;
  EXPECT_EQ(R.Options.Archive, "data.zip");
  EXPECT_EQ(R.Options.Masks, (std::vector<std::string>{"*.txt", "a/b", "more"}));
  EXPECT_EQ(R.Options.ExcludeMasks, (std::vector<std::string>{"old/*", "tmp*"}));
  EXPECT_EQ(R.Options.Directory, "out");
  EXPECT_EQ(R.Options.Overwrite, omAlways);
  EXPECT_EQ(R.Options.Mode, umExtract);
}

TEST(UnzipOptions, BundledLettersAndAttachedValues) {
  struct Case {
    std::vector<std::string> Args;
    TUnzipMode Mode;
    // Repeated q letters add up but stop at 2: -qqq gives the same level as -qq.
    int Quiet;
    bool Junk;
    // An optional keeps "not given" apart from "given but empty": -P followed by "" must yield an
    // empty password, not nullopt.
    std::optional<std::string> Password, Directory;
  } Cases[] = {
      {{"-qql", "a.zip"}, umList, 2, false, std::nullopt, std::nullopt},
      {{"-lv", "a.zip"}, umVerbose, 0, false, std::nullopt, std::nullopt},
      {{"-l", "-v", "a.zip"}, umVerbose, 0, false, std::nullopt, std::nullopt},
      {{"-qqq", "-t", "a.zip"}, umTest, 2, false, std::nullopt, std::nullopt},
      {{"-jPsecret", "a.zip"}, umExtract, 0, true, "secret", std::nullopt},
      {{"-P", "-not-an-option", "a.zip"}, umExtract, 0, false, "-not-an-option", std::nullopt},
      {{"-P", "", "a.zip"}, umExtract, 0, false, "", std::nullopt},
      {{"a.zip", "-dout/dir"}, umExtract, 0, false, std::nullopt, "out/dir"},
      {{"-p", "a.zip", "x"}, umPipe, 0, false, std::nullopt, std::nullopt},
  };
  // A letter with a value takes the rest of its bundle, so -jPsecret is -j plus the password
  // "secret". With nothing attached it takes the next argument whole, even one that starts with a
  // dash.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Args.front());
    const TParseResult R = Parse(C.Args);
    ASSERT_TRUE(R.Ok()) << R.Error;
    EXPECT_EQ(R.Options.Mode, C.Mode);
    EXPECT_EQ(R.Options.Quiet, C.Quiet);
    EXPECT_EQ(R.Options.JunkPaths, C.Junk);
    EXPECT_EQ(R.Options.Password, C.Password);
    EXPECT_EQ(R.Options.Directory, C.Directory);
    // Each row names the same archive, so a value that swallowed one argument too many or too few
    // shows here.
    EXPECT_EQ(R.Options.Archive, "a.zip");
  }
}

TEST(UnzipOptions, ThreadCount) {
  struct Case {
    std::vector<std::string> Args;
    int Threads; // 0: the default; -1: refused
  } Cases[] = {
      {{"a.zip"}, 0},
      {{"--threads", "1", "a.zip"}, 1},
      {{"a.zip", "--threads=16", "-d", "out"}, 16},
      {{"--threads", "256", "a.zip"}, 256},
      {{"--threads", "0", "a.zip"}, -1},
      {{"--threads", "257", "a.zip"}, -1},
      {{"--threads", "-2", "a.zip"}, -1},
      {{"--threads", "2x", "a.zip"}, -1},
      {{"--threads=", "a.zip"}, -1},
      {{"a.zip", "--threads"}, -1},
  };
  for (const Case &C : Cases) {
    // The second argument makes the better label, since many rows start with the same "--threads".
    SCOPED_TRACE(C.Args.size() > 1 ? C.Args[1] : C.Args[0]);
    const TParseResult R = Parse(C.Args);
    // The accepted range is 1 to 256: 0 and 257 are refused, and so is "2x", because the whole
    // text must be a number. The message has to name the option.
    if (C.Threads < 0) {
      EXPECT_FALSE(R.Ok());
      EXPECT_NE(R.Error.find("--threads"), std::string::npos) << R.Error;
      continue;
    }
    ASSERT_TRUE(R.Ok()) << R.Error;
    EXPECT_EQ(R.Options.Threads, C.Threads);
    EXPECT_EQ(R.Options.Archive, "a.zip");
  }
}

// After "--" a leading dash means nothing: the first word is the archive, and "-x" becomes a mask
// instead of opening an exclusion list.
TEST(UnzipOptions, DoubleDashEndsOptions) {
  const TParseResult R = Parse({"--", "-weird.zip", "-x"});
  ASSERT_TRUE(R.Ok()) << R.Error;
  EXPECT_EQ(R.Options.Archive, "-weird.zip");
  EXPECT_EQ(R.Options.Masks, std::vector<std::string>{"-x"});
}

TEST(UnzipOptions, LongOptionsAndCharsets) {
  // --strict is accepted here because -t is present; the two charset letters show a separate and
  // an attached value.
  const TParseResult R = Parse({"--json", "-t", "--strict", "-O", "cp437", "-Icp1251", "a.zip"});
  ASSERT_TRUE(R.Ok()) << R.Error;
  EXPECT_TRUE(R.Options.Json);
  EXPECT_TRUE(R.Options.Strict);
  EXPECT_EQ(R.Options.OemCharset, "cp437");
  EXPECT_EQ(R.Options.AnsiCharset, "cp1251");
  EXPECT_EQ(Parse({"--help", "-z"}).Ok(), false); // an unknown letter is still an error
  // Asking for help needs no archive to set the mode.
  EXPECT_EQ(Parse({"--help"}).Options.Mode, umHelp);
  EXPECT_EQ(Parse({"-h"}).Options.Mode, umHelp);
  EXPECT_EQ(Parse({"--version", "a.zip"}).Options.Mode, umVersion);
}

TEST(UnzipOptions, MistakesAreOneLineErrors) {
  const std::vector<std::vector<std::string>> Bad = {
      {},                          // no archive
      {"-z", "a.zip"},             // unknown letter
      {"--frobnicate", "a.zip"},   // unknown long option
      {"a.zip", "-d"},             // value missing
      {"-P"},                      // value missing
      {"-o", "-n", "a.zip"},       // contradictory
      {"-t", "-p", "a.zip"},       // two modes
      {"-l", "-t", "a.zip"},       // two modes
      {"--json", "-p", "a.zip"},   // JSON and raw data on one output
      {"--strict", "a.zip"},       // --strict only tests
      {"a.zip", "-xfoo"},          // -x takes separate arguments
      {"a.zip", "-d", ""},         // empty folder name
  };
  for (const auto &Args : Bad) {
    // The empty row needs its own label, because front() on an empty vector is undefined.
    SCOPED_TRACE(Args.empty() ? std::string("(none)") : Args.front() + " " + (Args.size() > 1 ? Args[1] : ""));
    const TParseResult R = Parse(Args);
    EXPECT_FALSE(R.Ok());
    // Even a trailing line break in the message would fail this.
    EXPECT_EQ(R.Error.find('\n'), std::string::npos);
  }
}

TEST(UnzipOptions, HelpNamesEveryOption) {
  const std::string Help = UnzipUsageText();
  // The list is kept by hand: a new option is covered only once it is added here.
  for (const char *Option : {"-l", "-v", "-t", "-p", "-o", "-n", "-q", "-P", "-j", "-O", "-I", "-x", "-d", "--json",
                             "--strict", "--help", "--version"})
    EXPECT_NE(Help.find(Option), std::string::npos) << Option;
}

} // namespace
} // namespace ovk
