// Questions of ovk-unzip with scripted answers, and the progress line.
#include <gtest/gtest.h>

#include <deque>

#include "cli/terminal.h"

namespace ovk {
namespace {

// A terminal that answers from a script and records the prompts.
class TScriptedTerminal : public ITerminal {
public:
  // Each scripted answer is optional, so a test can place an end of input (nullopt) anywhere among
  // the answers. Passing false for aCanAsk plays a session where nobody can be asked.
  explicit TScriptedTerminal(std::deque<std::optional<std::string>> aAnswers, bool aCanAsk = true)
      : FAnswers(std::move(aAnswers)), FCanAsk(aCanAsk) {}
  bool CanAsk() const override { return FCanAsk; }
  // The prompt and the echo flag are recorded before the script is consulted, so a question with
  // no answer left still counts. A script that has run out behaves like end of input.
  std::optional<std::string> Ask(const std::string &aPrompt, bool aEcho) override {
    Prompts.push_back(aPrompt);
    Echoes.push_back(aEcho);
    if (FAnswers.empty()) return std::nullopt;
    auto A = FAnswers.front();
    FAnswers.pop_front();
    return A;
  }
  std::vector<std::string> Prompts;
  // Runs parallel to Prompts: entry i tells whether the answer to prompt i was to be echoed.
  std::vector<bool> Echoes;

private:
  std::deque<std::optional<std::string>> FAnswers;
  bool FCanAsk;
};

// Case matters where two answers share a letter: "n" keeps one file, "N" keeps them all. "A" must
// be a capital, so "a" is unknown, while y and r work in both cases. Blanks around the answer are
// ignored.
TEST(UnzipReplace, AnswersAsUnzipReadsThem) {
  struct Case {
    const char *Text;
    TReplaceAnswer Answer;
  } Cases[] = {{"y", raYes},     {"Y", raYes},  {"yes", raYes}, {" y ", raYes},    {"n", raNo},
               {"no", raNo},     {"N", raNone}, {"A", raAll},   {"a", raUnknown}, {"r", raRename},
               {"R", raRename},  {"", raUnknown}, {"x", raUnknown}, {"None", raNone}};
  for (const Case &C : Cases) EXPECT_EQ(ParseReplaceAnswer(C.Text), C.Answer) << C.Text;
}

TEST(UnzipReplace, PromptTextAndRememberedAnswers) {
  // "what?" and "n" are both spent on a.txt, "A" on b.txt, and nothing is left for c.txt, which
  // must be settled from memory.
  TScriptedTerminal T({"what?", "n", "A"});
  TReplaceAsker Asker(omAsk, &T);
  std::string NewName;
  EXPECT_EQ(Asker.Decide("out/a.txt", NewName), rdKeep);
  ASSERT_EQ(T.Prompts.size(), 2u); // the unknown answer asks again
  EXPECT_EQ(T.Prompts[0], "replace out/a.txt? [y]es, [n]o, [A]ll, [N]one, [r]ename: ");
  EXPECT_EQ(Asker.Decide("out/b.txt", NewName), rdReplace);
  EXPECT_EQ(Asker.Decide("out/c.txt", NewName), rdReplace); // All: not asked again
  EXPECT_EQ(T.Prompts.size(), 3u);
  EXPECT_TRUE(NewName.empty());
}

TEST(UnzipReplace, NoneAndRename) {
  // The answers alternate between two questions: "r" and an empty name, "r" again and a real name,
  // all for item a. "N" then answers for b, which makes five prompts, and c adds none.
  TScriptedTerminal T({"r", "", "r", " other name.txt ", "N"});
  TReplaceAsker Asker(omAsk, &T);
  std::string NewName;
  // A rename is reported as rdReplace with NewName filled, so the caller has to look at NewName to
  // know where to write. Blanks around the typed name are dropped.
  EXPECT_EQ(Asker.Decide("a", NewName), rdReplace);
  EXPECT_EQ(NewName, "other name.txt"); // an empty new name asked the question again
  EXPECT_EQ(T.Prompts[1], "new name: ");
  // Cleared so that the name given for a is not still there when b is decided.
  NewName.clear();
  EXPECT_EQ(Asker.Decide("b", NewName), rdKeep);
  EXPECT_EQ(Asker.Decide("c", NewName), rdKeep); // None: not asked again
  EXPECT_EQ(T.Prompts.size(), 5u);
}

// A terminal that cannot ask, a null terminal and end of input all give rdKeepNoAnswer. That
// differs from rdKeep, which is a decision somebody made.
TEST(UnzipReplace, WithoutTerminalNothingIsReplaced) {
  // The script holds a "y" that would replace the file if it were ever read.
  TScriptedTerminal NoTty({"y"}, false);
  std::string NewName;
  EXPECT_EQ(TReplaceAsker(omAsk, &NoTty).Decide("a", NewName), rdKeepNoAnswer);
  EXPECT_EQ(TReplaceAsker(omAsk, nullptr).Decide("a", NewName), rdKeepNoAnswer);
  TScriptedTerminal Eof({std::nullopt});
  EXPECT_EQ(TReplaceAsker(omAsk, &Eof).Decide("a", NewName), rdKeepNoAnswer);
  EXPECT_TRUE(NoTty.Prompts.empty());
  // With a fixed overwrite mode no question arises, so a null terminal does not matter.
  EXPECT_EQ(TReplaceAsker(omAlways, nullptr).Decide("a", NewName), rdReplace);
  EXPECT_EQ(TReplaceAsker(omNever, nullptr).Decide("a", NewName), rdKeep);
}

TEST(UnzipPassword, AskedWithoutEchoAgainAfterAWrongOne) {
  TScriptedTerminal T({"first", "second"});
  TPasswordAsker Asker(&T, "x.zip");
  // Only the address serves, as the item's identity. Asking twice with the same address means the
  // first password failed, which changes the second prompt.
  int Item = 0;
  std::string Password;
  Asker.Ask(&Item, "a.txt", Password);
  EXPECT_EQ(Password, "first");
  Asker.Ask(&Item, "a.txt", Password);
  EXPECT_EQ(Password, "second");
  EXPECT_EQ(T.Prompts[0], "[x.zip] a.txt password: ");
  EXPECT_EQ(T.Prompts[1], "password incorrect--reenter: ");
  EXPECT_EQ(T.Echoes, (std::vector<bool>{false, false}));
}

TEST(UnzipPassword, EmptyAnswerGivesUpOnThatItemOnly) {
  TScriptedTerminal T({"", "good"});
  TPasswordAsker Asker(&T, "x.zip");
  // Two variables give two distinct addresses, hence two items.
  int A = 0, B = 0;
  std::string Password = "previous";
  Asker.Ask(&A, "a", Password);
  EXPECT_EQ(Password, "previous"); // unchanged: the engine tries it and the item fails
  EXPECT_TRUE(Asker.GaveUp(&A));
  Asker.Ask(&A, "a", Password); // the engine's next retry is not asked
  // Still one prompt: "good" was not used up by the retry for A and is there for B.
  EXPECT_EQ(T.Prompts.size(), 1u);
  Asker.Ask(&B, "b", Password); // the next item is asked again
  EXPECT_EQ(Password, "good");
  EXPECT_FALSE(Asker.GaveUp(&B));
}

TEST(UnzipPassword, WithoutTerminalNothingIsAsked) {
  TScriptedTerminal T({"x"}, false);
  TPasswordAsker Asker(&T, "x.zip");
  int A = 0;
  std::string Password;
  Asker.Ask(&A, "a", Password);
  EXPECT_TRUE(Password.empty());
  EXPECT_TRUE(T.Prompts.empty());
}

TEST(UnzipDisks, AskedOnlyOnATerminal) {
  // The script is shared by five calls in order. For a disk, an empty line means go on, while "q"
  // and end of input refuse. For a part, the answer is a path, trimmed, and an empty line means
  // none.
  TScriptedTerminal T({"", "q", std::nullopt, " /mnt/part.z01 ", ""});
  EXPECT_TRUE(AskForDiskOnTerminal(&T, "Insert disk number 2 of the spanned disk set"));
  EXPECT_FALSE(AskForDiskOnTerminal(&T, "Insert disk"));
  EXPECT_FALSE(AskForDiskOnTerminal(&T, "Insert disk"));
  EXPECT_EQ(AskForPartOnTerminal(&T, "x.z01"), "/mnt/part.z01");
  EXPECT_EQ(AskForPartOnTerminal(&T, "x.z02"), std::nullopt);
  EXPECT_FALSE(AskForDiskOnTerminal(nullptr, "Insert disk"));
  EXPECT_EQ(AskForPartOnTerminal(nullptr, "x.z01"), std::nullopt);
}

TEST(UnzipProgress, RenderFitsTheWidthAndKeepsTheArchiveMeterInPlace) {
  for (int Width : {20, 40, 80, 200}) {
    SCOPED_TRACE(Width);
    const std::string A = TProgressLine::Render(45, 20, "folder/a.txt", Width);
    const std::string B = TProgressLine::Render(100, 20, "a-much-longer-name-that-will-not-fit-anywhere.bin", Width);
    // Strictly less: the line never fills the last column.
    EXPECT_LT(A.size(), static_cast<size_t>(Width));
    EXPECT_LT(B.size(), static_cast<size_t>(Width));
    // Short and long names must give lines of equal length, otherwise the archive meter at the end
    // would jump from item to item.
    EXPECT_EQ(A.size(), B.size());
  }
  // The expected tail is 31 characters: 22 for the bar with its brackets, 5 for " 100%" and 4 for
  // " all". Finding it at size minus 31 proves that it ends the line.
  EXPECT_EQ(TProgressLine::Render(50, 100, "x", 80).rfind("[####################] 100% all"),
            TProgressLine::Render(50, 100, "x", 80).size() - 31);
  // An item percentage of 150 is drawn as 100, with the bar at its full 20 marks.
  EXPECT_EQ(TProgressLine::Render(150, -5, "x", 80).find("[####################] 100% x"), 0u);
}

TEST(UnzipProgress, NothingDrawnBeforeASecondNorWhenDisabled) {
  int Fds[2];
  ASSERT_EQ(pipe(Fds), 0);
  auto Now = TProgressLine::TClock::now();
  {
    TProgressLine Line(Fds[1], true);
    // The clock reads Now by reference, so the test moves time by changing the variable and never
    // sleeps.
    Line.SetClock([&Now] { return Now; });
    Line.StartItem("a");
    Line.SetItemPercent(50);          // at once: nothing
    Now += std::chrono::seconds(2);
    Line.SetItemPercent(60);          // after two seconds: drawn
    TProgressLine Off(Fds[1], false); // disabled: never
    // An hour ahead, so that a lack of elapsed time cannot be the reason why nothing is drawn.
    Off.SetClock([&Now] { return Now + std::chrono::hours(1); });
    Off.SetItemPercent(10);
  } // destruction wipes the line
  // The write end has to be closed before the loop below, because read() reports the end of a pipe
  // only when no writer is left.
  close(Fds[1]);
  std::string Out;
  char Buf[4096];
  for (ssize_t N; (N = read(Fds[0], Buf, sizeof Buf)) > 0;) Out.append(Buf, static_cast<size_t>(N));
  close(Fds[0]);
  EXPECT_EQ(Out.find("50%"), std::string::npos);
  EXPECT_NE(Out.find(" 60% a"), std::string::npos);
  EXPECT_EQ(Out.find(" 10% "), std::string::npos);
  // These four bytes are a carriage return and the terminal sequence that erases to the end of the
  // line. They come last because the line's destructor ran before the pipe was closed.
  EXPECT_EQ(Out.substr(Out.size() - 4), "\r\x1b[K");
}

} // namespace
} // namespace ovk
