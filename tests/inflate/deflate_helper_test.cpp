// TAbDeflateHelper defaults and Assign; TAbLogger's buffering, line endings
// and refusals; the lines Inflate logs.

#include "archive/inflate/deflate_helper.h"

#include <gtest/gtest.h>

#include "archive/inflate/inflate.h"
#include "inflate_test_support.h"
#include "platform/exceptions.h"
#include "tests/support/temp_dir.h"

namespace ovk::test {
namespace {

TEST(DeflateHelper, NewHelperHasTheDefaults) {
  TAbDeflateHelper H;
  // The Deflate64 flag is not among these four default bits; the window test below has to add it
  // before the upper bound rises.
  EXPECT_EQ(H.Options(), 0xFu);
  EXPECT_EQ(H.WindowSize(), 32768);
  EXPECT_EQ(H.PKZipOption(), 'n');
  EXPECT_EQ(H.AmpleLength(), 8);
  EXPECT_EQ(H.ChainLength(), 32);
  EXPECT_EQ(H.MaxLazyLength(), 16);
  EXPECT_EQ(H.PartialSize(), 0);
  EXPECT_EQ(H.StreamSize(), 0);
  EXPECT_EQ(H.CompressedSize(), 0);
  EXPECT_EQ(H.NormalSize(), 0);
  EXPECT_EQ(H.LogFile(), "");
  EXPECT_FALSE(H.OnProgressStep());
}

TEST(DeflateHelper, AssignCopiesTheSettingsButNotTheResultSizes) {
  TAbDeflateHelper From;
  From.SetOptions(AbDfOptionDeflate64 | AbDfOptionTestOnly);
  From.SetPartialSize(123);
  From.SetStreamSize(-1);
  From.SetLogFile("log.txt");
  // The setter rounds 4000 up to 4096, and Assign carries over the rounded value.
  From.SetWindowSize(4000);
  From.SetPKZipOption('x');
  int Calls = 0;
  // The callback counts through a reference, so one call made through To shows up in Calls and
  // proves that the copy reaches the same target.
  From.SetOnProgressStep([&](int) { ++Calls; });
  From.SetNormalSize(5);
  From.SetCompressedSize(6);
  TAbDeflateHelper To;
  // A value other than From's 5 shows that Assign leaves the target's own result alone.
  // CompressedSize is 6 in From and must stay 0 in To.
  To.SetNormalSize(77);
  To.Assign(From);
  EXPECT_EQ(To.Options(), From.Options());
  EXPECT_EQ(To.PartialSize(), 123);
  EXPECT_EQ(To.StreamSize(), -1);
  EXPECT_EQ(To.LogFile(), "log.txt");
  EXPECT_EQ(To.WindowSize(), 4096);
  EXPECT_EQ(To.PKZipOption(), 'x');
  EXPECT_EQ(To.AmpleLength(), From.AmpleLength());
  // This has to be an ASSERT, because the next line calls the callback and an empty one must end
  // the test first.
  ASSERT_TRUE(To.OnProgressStep());
  To.OnProgressStep()(1);
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(To.NormalSize(), 77);
  EXPECT_EQ(To.CompressedSize(), 0);
}

TEST(DeflateHelper, WindowSizeIsRoundedAndBoundedByTheVariant) {
  TAbDeflateHelper H;
  H.SetWindowSize(1);
  EXPECT_EQ(H.WindowSize(), 1024);
  H.SetWindowSize(100000);
  EXPECT_EQ(H.WindowSize(), 32768);
  // The flag goes in before the size is set again: the same request for 100000 is cut to 32768
  // without it and to 65536 with it.
  H.SetOptions(H.Options() | AbDfOptionDeflate64);
  H.SetWindowSize(100000);
  EXPECT_EQ(H.WindowSize(), 65536);
}

// A file stand-in that takes at most Limit bytes per write.
class TStingyStream : public TMemoryStream {
public:
  explicit TStingyStream(int64_t aLimit) : Limit(aLimit) {}
  // Returns the number of bytes accepted, so a caller sees a short write as a smaller result and
  // not as an exception.
  int64_t Write(const void *Buffer, int64_t Count) override {
    Writes.push_back(Count);
    return TMemoryStream::Write(Buffer, std::min(Count, Limit));
  }
  // Public so that a test can raise it halfway through and let the stream recover.
  int64_t Limit;
  std::vector<int64_t> Writes;
};

TEST(Logger, LinesEndWithTheChosenDelimiter) {
  TTempDir Dir;
  {
    // Both loggers live in an inner scope: these few bytes stay in the buffer until the destructor
    // writes them out, so the files can be compared only afterwards.
    TAbLogger Log(Dir.PathOf("lf.log"));
    Log.SetLineDelimiter(ldLF);
    Log.WriteLine("abc");
    TAbLogger Crlf(Dir.PathOf("crlf.log"));
    EXPECT_EQ(Crlf.LineDelimiter(), ldCRLF);
    Crlf.WriteLine("abc");
    // WriteStr adds no delimiter, and an empty string adds nothing, so the file ends in "de"
    // straight after the first line's CRLF.
    Crlf.WriteStr("");
    Crlf.WriteStr("de");
  }
  EXPECT_EQ(ReadNativeFile(Dir.NativeOf("lf.log")), "abc\n");
  EXPECT_EQ(ReadNativeFile(Dir.NativeOf("crlf.log")), "abc\r\nde");
}

TEST(Logger, WritesLeaveInBuffersOf4096Bytes) {
  TTempDir Dir;
  const std::string Data = MakeText(10000, 16);
  {
    TAbLogger Log(Dir.PathOf("big.log"));
    EXPECT_EQ(Log.Write(Data.data(), 10000), 10000);
    // With the logger still open, two full buffers (2 * 4096 = 8192) have reached the file, and
    // the remaining 1808 bytes are held until destruction.
    EXPECT_EQ(ReadNativeFile(Dir.NativeOf("big.log")).size(), 8192u);
    EXPECT_EQ(Log.HeldBytes(), 1808);
    // A seek by zero reports the logical position, written plus held bytes: 8192 + 1808 = 10000.
    EXPECT_EQ(Log.Seek(0, soCurrent), 10000);
    EXPECT_EQ(Log.Seek(0, soEnd), 10000);
  }
  EXPECT_EQ(ReadNativeFile(Dir.NativeOf("big.log")), Data);
}

TEST(Logger, AFileThatTakesTooLittleKeepsTheRestHeld) {
  auto Owned = std::make_unique<TStingyStream>(1000);
  // The logger takes ownership on the next line; this raw pointer is for looking at the file and
  // is valid only while Log lives.
  TStingyStream *File = Owned.get();
  TAbLogger Log(std::move(Owned));
  const std::string Data = MakeRandom(6000, 17);
  // The first 4 096 bytes fill the buffer; writing it out moves only 1 000.
  EXPECT_EQ(Log.Write(Data.data(), 6000), 4096);
  EXPECT_EQ(File->Size(), 1000);
  EXPECT_EQ(Log.HeldBytes(), 3096);
  // Once the file takes everything again, the held bytes go first.
  File->Limit = 1 << 20;
  // The caller offers again what was refused, from offset 4096. The 3096 held bytes plus the first
  // 1000 new ones fill the buffer, which goes out whole, and 1904 - 1000 = 904 stay held.
  EXPECT_EQ(Log.Write(Data.data() + 4096, 1904), 1904);
  EXPECT_EQ(File->Size(), 1000 + 4096);
  // Comparing the content as well as the size shows that nothing was lost or repeated where the
  // short write stopped, at byte 1000.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(File->Memory()), 5096), Data.substr(0, 5096));
  EXPECT_EQ(Log.HeldBytes(), 904);
  EXPECT_THROW(Log.Read(nullptr, 1), EAssertionFailed);
  EXPECT_THROW(Log.Seek(1, soCurrent), EAssertionFailed);
  EXPECT_THROW(Log.Seek(0, soBeginning), EAssertionFailed);
}

TEST(Logger, AnEmptyNameIsAnAssertion) { EXPECT_THROW(TAbLogger{std::string()}, EAssertionFailed); }

TEST(Logger, InflateLogsItsStartAndAnyInternalError) {
  TTempDir Dir;
  // Both rounds use the same log name and each expects only its own lines, so a new logger must
  // start the file afresh.
  for (bool Corrupt : {false, true}) {
    SCOPED_TRACE(Corrupt ? "corrupt" : "good");
    // The byte 0x07 has its three low bits set: the first marks the final block and the next two
    // give block type 3, which deflate does not define.
    const std::string Stream = Corrupt ? std::string("\x07", 1) : ZlibDeflateRaw("hello", 6);
    TReadOnlyMemoryStream Src(Stream.data(), static_cast<int64_t>(Stream.size()));
    TMemoryStream Dest;
    TAbDeflateHelper Helper;
    Helper.SetLogFile(Dir.PathOf("inflate.log"));
    if (Corrupt)
      EXPECT_THROW(Inflate(&Src, &Dest, &Helper), EAbInflateError);
    else
      EXPECT_EQ(Inflate(&Src, &Dest, &Helper), ZlibCrc32("hello"));
    std::string Expected = "INFLATING STREAM...\r\nNeed to recompile the app with UseLogging turned on\r\n";
    // The caller gets an EAbInflateError, while the log keeps the internal message with the name
    // of the routine that raised it.
    if (Corrupt) Expected += "Internal exception raised: starting new block, but invalid block type [Inflate]\r\n";
    EXPECT_EQ(ReadNativeFile(Dir.NativeOf("inflate.log")), Expected);
  }
}

} // namespace
} // namespace ovk::test
