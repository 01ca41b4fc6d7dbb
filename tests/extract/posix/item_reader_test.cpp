// The item routines over a reader of the caller's own: items of one loaded
// archive extracted on several threads at once, each with its own stream,
// and what a reader keeps to itself (password, progress, failures). The
// archives are made by zip and 7zz through a POSIX shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "archive/exceptions.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/zip_archive.h"
#include "platform/files.h"
#include "tests/extract/zip_test_util.h"
#include "tests/support/temp_dir.h"

namespace ovk {
namespace {

namespace fs = std::filesystem;
using test::ReadNativeFile;
using test::RunCommand;
using test::ShellQuote;
using test::TOpenArchive;
using test::TTempDir;
using test::WriteNativeFile;

// Extracts items of zip archives through readers that the caller fills in, and checks that stream,
// password, progress and failures belong to the reader and not to the loaded archive. The fixture
// writes 24 input files, a shell tool packs them, and the results are compared with the fixture's
// map of names and contents. Items of one archive can be extracted on several threads because each
// thread brings a stream and a reader of its own. On one thread a reader may serve item after
// item, and a password it was given by its event stays in it.
std::string Sample(uint32_t aSeed, size_t aSize) {
  static const char *const Words[] = {"zip ", "item ", "reader ", "thread ", "of ", "the ", "disc\n"};
  std::string S;
  uint32_t X = aSeed * 2654435761u + 1;
  while (S.size() < aSize) {
    X = X * 1103515245u + 12345u;
    // About one step in thirteen adds a single arbitrary byte instead of a word. The last piece
    // may overshoot aSize and is cut by the resize; size 0 gives an empty string.
    S += (X >> 16) % 13 == 0 ? std::string(1, static_cast<char>(X >> 24)) : Words[(X >> 16) % 7];
  }
  S.resize(aSize);
  return S;
}

std::string Backslashed(std::string aName) {
  for (char &Ch : aName)
    if (Ch == '/') Ch = '\\';
  return aName;
}

class ItemReaderTest : public testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(Dir.NativeOf("in/sub"));
    for (int i = 0; i < 24; ++i) {
      const std::string Name = (i % 3 ? "sub/f" : "f") + std::to_string(i) + ".txt";
      // The sizes run from 0 to 199460 bytes: f0.txt is empty, f3.txt has 29919, sub/f20.txt has
      // 199460 and f21.txt wraps round to 9433.
      Files[Name] = Sample(static_cast<uint32_t>(i), static_cast<size_t>(i) * 9973 % 200000);
      WriteNativeFile(Dir.NativeOf("in/" + Name), Files[Name]);
    }
  }
  std::string Make(const std::string &aCommand) {
    // zip and 7zz add to an archive that already exists, so a leftover out.zip would mix in the
    // items of the previous command.
    fs::remove(Dir.NativeOf("out.zip"));
    if (RunCommand("cd " + ShellQuote(Dir.NativeOf("in")) + " && " + aCommand + " >/dev/null 2>&1") != 0)
      throw std::runtime_error("failed: " + aCommand);
    return ReadNativeFile(Dir.NativeOf("out.zip"));
  }
  TTempDir Dir;
  std::map<std::string, std::string> Files;
};

TEST_F(ItemReaderTest, ItemsOfOneArchiveExtractOnSeveralThreadsAtOnce) {
  const std::pair<const char *, std::string> Makers[] = {
      {"deflate", "zip -q -r ../out.zip ."},
      {"deflate64", "7zz a -tzip -mm=Deflate64 ../out.zip ."},
      {"bzip2", "7zz a -tzip -mm=BZip2 ../out.zip ."},
      {"lzma", "7zz a -tzip -mm=LZMA ../out.zip ."},
      {"ppmd", "7zz a -tzip -mm=PPMd ../out.zip ."},
      {"stored, encrypted", "zip -q -r -0 -P secret ../out.zip ."},
  };
  for (const auto &[Label, Command] : Makers) {
    SCOPED_TRACE(Label);
    const TOpenArchive Zip(Make(Command));
    const std::string Out = Dir.NativeOf(std::string("out-") + Label);
    // The folder is there before the workers start, which lets them skip the directory items.
    fs::create_directories(Out + "/sub");
    const std::string Base = NativeToPath(Out);
    constexpr int Threads = 4;
    // One slot for each worker, sized before the threads start: a worker writes its own slot only,
    // so no lock is needed.
    std::vector<std::string> Errors(Threads);
    std::vector<std::thread> Workers;
    for (int t = 0; t < Threads; ++t) {
      // t is captured by value because the loop goes on changing it; the locals taken by reference
      // live until the joins below.
      Workers.emplace_back([&, t] {
        const std::unique_ptr<TStream> Stream = Zip.NewReaderStream();
        TAbZipItemReader Reader;
        Reader.Stream = Stream.get();
        Reader.Password = TAbRawString("secret");
        // An exception leaving a thread's function would end the process, so it is kept as text
        // for the main thread.
        try {
          // Worker 1 takes items 1, 5, 9 and so on, so no two workers share an item. As the step
          // is even, i % 2 equals t % 2: workers 1 and 3 extract to files, 0 and 2 to memory.
          for (int i = t; i < Zip.Archive->Count(); i += Threads) {
            TAbZipItem &Item = *Zip.Archive->Items(i);
            if (Item.IsDirectory()) continue;
            if (i % 2) {
              ExtractZipItemToFileWith(Base, Item, Base + "\\" + Backslashed(Item.FileName()), Reader);
            } else {
              TMemoryStream Data;
              ExtractZipItemToStreamWith(Item, Data, Reader);
              WriteNativeFile(Out + "/" + Item.FileName(),
                              std::string(reinterpret_cast<const char *>(Data.Memory()), static_cast<size_t>(Data.Size())));
            }
          }
        } catch (const std::exception &E) {
          Errors[t] = E.what();
        }
      });
    }
    for (std::thread &W : Workers) W.join();
    for (const std::string &E : Errors) EXPECT_EQ(E, "");
    for (const auto &[Name, Data] : Files) EXPECT_EQ(ReadNativeFile(Out + "/" + Name), Data) << Name;
    // The archive's own password was never set.
    EXPECT_TRUE(Zip.Archive->Password().empty());
  }
}

TEST_F(ItemReaderTest, PasswordProgressAndFailuresStayWithTheReader) {
  const TOpenArchive Zip(Make("zip -q -r -P secret ../out.zip ."));
  TAbZipItem &Item = Zip.Item("f0.txt");
  TAbZipItem &Big = Zip.Item("sub/f20.txt");
  const std::unique_ptr<TStream> Stream = Zip.NewReaderStream();

  // A wrong password, then the right one from the reader's question.
  TAbZipItemReader Reader;
  Reader.Stream = Stream.get();
  Reader.Password = TAbRawString("wrong");
  int Asked = 0;
  Reader.OnNeedPassword = [&](TAbRawString &NewPassword) {
    ++Asked;
    NewPassword = TAbRawString("secret");
  };
  TMemoryStream Data;
  ExtractZipItemToStreamWith(Big, Data, Reader);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Data.Memory()), static_cast<size_t>(Data.Size())), Files["sub/f20.txt"]);
  EXPECT_EQ(Asked, 1);
  // The accepted answer replaces the wrong password in the reader, so the stopped extraction
  // further down starts with the right one.
  EXPECT_EQ(Reader.Password.Bytes(), "secret");
  EXPECT_TRUE(Zip.Archive->Password().empty());

  // No answer: the item fails with the password error.
  TAbZipItemReader Refused;
  Refused.Stream = Stream.get();
  // An empty password as the answer counts as a refusal.
  Refused.OnNeedPassword = [](TAbRawString &NewPassword) { NewPassword = TAbRawString(); };
  TMemoryStream Nothing;
  EXPECT_THROW(ExtractZipItemToStreamWith(Item, Nothing, Refused), EAbZipInvalidPassword);

  // A stop from the progress event removes the file; the archive stays usable.
  const std::string Out = Dir.NativeOf("stopped.txt");
  Reader.OnProgress = [](uint8_t Percent, bool &Abort) { Abort = Percent >= 50; };
  EXPECT_THROW(ExtractZipItemToFileWith(NativeToPath(Dir.Native()), Big, NativeToPath(Out), Reader), EAbUserAbort);
  EXPECT_FALSE(fs::exists(Out));
  EXPECT_EQ(Zip.Archive->Status(), asIdle);

  // No stream: nothing is read.
  TAbZipItemReader Empty;
  EXPECT_THROW(CheckZipItemWith(Item, Empty), EAbBadStream);
}

TEST_F(ItemReaderTest, ABadCrcIsTheReadersToReportOrRaise) {
  // Storing keeps the content as it is, so its bytes can be found in the archive.
  std::string Bytes = Make("zip -q -r -0 ../out.zip f0.txt f3.txt");
  // The stored content of f3.txt, changed in its middle.
  const size_t At = Bytes.find(Files["f3.txt"].substr(0, 64));
  ASSERT_NE(At, std::string::npos);
  // One flipped bit at byte 100 of 29919 leaves all lengths right; only the checksum can tell.
  Bytes[At + 100] ^= 1;
  const TOpenArchive Zip(Bytes);
  const std::unique_ptr<TStream> Stream = Zip.NewReaderStream();
  const std::string Base = NativeToPath(Dir.Native());
  const std::string Kept = Base + "\\kept.txt", Removed = Base + "\\removed.txt";

  TAbZipItemReader Reporting;
  Reporting.Stream = Stream.get();
  std::vector<std::string> Reported;
  Reporting.OnBadCRC = [&](TAbZipItem &Failed) { Reported.push_back(Failed.FileName()); };
  // With a handler set, the bad checksum is reported once, nothing is raised and the file stays.
  ExtractZipItemToFileWith(Base, Zip.Item("f3.txt"), Kept, Reporting);
  EXPECT_EQ(Reported, std::vector<std::string>{"f3.txt"});
  EXPECT_TRUE(fs::exists(Dir.NativeOf("kept.txt")));

  TAbZipItemReader Raising;
  Raising.Stream = Stream.get();
  // Without a handler the same damage raises, and the extracted file is removed.
  EXPECT_THROW(ExtractZipItemToFileWith(Base, Zip.Item("f3.txt"), Removed, Raising), EAbZipBadCRC);
  EXPECT_FALSE(fs::exists(Dir.NativeOf("removed.txt")));
  EXPECT_THROW(CheckZipItemWith(Zip.Item("f3.txt"), Raising), EAbZipBadCRC);
  // The reader still works after its failures: an undamaged item passes the check.
  CheckZipItemWith(Zip.Item("f0.txt"), Raising);
}

} // namespace
} // namespace ovk
