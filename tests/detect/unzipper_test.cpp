// The unzipper component: defaults, opening and closing by name and by
// stream, binding into the archive object, meters and events.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "archive/bzip2_archive.h"
#include "archive/exceptions.h"
#include "archive/gzip_archive.h"
#include "archive/tar_archive.h"
#include "archive/unzipper.h"
#include "platform/files.h"
#include "tests/detect/detect_support.h"

using namespace ovk;
using namespace ovk::test;

namespace {

// A meter that is also a component (as the window's meters are) and keeps
// every value it is told; a Reset is recorded as -1.
class TRecordingMeter : public TComponent, public IAbProgressMeter {
public:
  explicit TRecordingMeter(TComponent *AOwner = nullptr) : TComponent(AOwner) {}
  void DoProgress(uint8_t Progress) override { Values.push_back(Progress); }
  void Reset() override { Values.push_back(Resetted); }
  // Progress values are uint8_t, 0 to 255, so -1 can't be mistaken for one; this is also why
  // Values holds int and not uint8_t.
  static constexpr int Resetted = -1;
  std::vector<int> Values;
};

// A meter that is only the interface.
class TPlainMeter : public IAbProgressMeter {
public:
  // There is no TComponent base here, so nothing announces the end of such a meter through
  // component ownership; tests use it where only the two interface calls matter.
  void DoProgress(uint8_t Progress) override { Values.push_back(Progress); }
  void Reset() override { Values.push_back(-1); }
  std::vector<int> Values;
};

// GoogleTest builds a new fixture object for each test, so each one gets its own Dir and a test
// may break or add files without disturbing the others.
class UnZipperTest : public ::testing::Test {
protected:
  void SetUp() override {
    WriteNativeFile(Dir.NativeOf("one.txt"), PatternText(10000));
    WriteNativeFile(Dir.NativeOf("two.txt"), PatternText(20));
    WriteNativeFile(Dir.NativeOf("three.txt"), PatternText(3000));
    // The order on the zip command line fixes the item order: one.txt is item 0, two.txt item 1
    // and three.txt item 2. The copy has the same bytes under another extension, so opening it
    // can't depend on the name ending in .zip.
    MakeFixture(Dir, "zip -q three.zip one.txt two.txt three.txt && cp three.zip ebookRun.ovk");
    WriteNativeFile(Dir.NativeOf("empty.ovk"), "");
    RunCommand("mkdir -p " + ShellQuote(Dir.NativeOf("out")));
  }
  std::string Path(const std::string &aName) const { return Dir.PathOf(aName); }

  TTempDir Dir;
};

} // namespace

TEST_F(UnZipperTest, NewComponentDefaults) {
  TAbUnZipper Z(nullptr);
  EXPECT_EQ(Z.ExtractOptions(), TAbExtractOptions{eoCreateDirs});
  EXPECT_EQ(Z.PasswordRetries(), 3);
  EXPECT_EQ(Z.Status(), asInvalid);
  EXPECT_EQ(Z.Count(), 0);
  EXPECT_EQ(Z.Version(), "5.0");
  // The setter can be called but has no effect: the version reads the same before and after.
  Z.SetVersion("9.9");
  EXPECT_EQ(Z.Version(), "5.0");
  EXPECT_EQ(Z.ArchiveType(), atUnknown);
  EXPECT_FALSE(Z.ForceType());
  EXPECT_EQ(Z.FileName(), "");
  EXPECT_EQ(Z.BaseDirectory(), "");
  EXPECT_EQ(Z.LogFile(), "");
  EXPECT_FALSE(Z.Logging());
  EXPECT_EQ(Z.TempDirectory(), "");
  EXPECT_EQ(Z.Password(), TAbRawString());
  EXPECT_EQ(Z.SpanningThreshold(), 0);
  EXPECT_FALSE(Z.TarAutoHandle());
  EXPECT_EQ(Z.Stream(), nullptr);
  EXPECT_EQ(Z.ZipArchive(), nullptr);
  EXPECT_EQ(Z.ZipfileComment(), TAbRawString());
  EXPECT_EQ(Z.ItemProgressMeter(), nullptr);
  EXPECT_EQ(Z.ArchiveProgressMeter(), nullptr);
  // With no archive open a search is answered with -1, whereas the extract, test and tag calls in
  // the next test throw.
  EXPECT_EQ(Z.FindFile("one.txt"), -1);
}

TEST_F(UnZipperTest, OperationsWithoutAnArchiveRaiseNoArchive) {
  TAbUnZipper Z(nullptr);
  TMemoryStream Out;
  EXPECT_THROW(Z.ExtractFiles("*.*"), EAbNoArchive);
  EXPECT_THROW(Z.ExtractFilesEx("*.*", ""), EAbNoArchive);
  EXPECT_THROW(Z.ExtractAt(0, ""), EAbNoArchive);
  EXPECT_THROW(Z.ExtractToStream("one.txt", Out), EAbNoArchive);
  EXPECT_THROW(Z.ExtractTaggedItems(), EAbNoArchive);
  EXPECT_THROW(Z.TestTaggedItems(), EAbNoArchive);
  EXPECT_THROW(Z.TagItems("*"), EAbNoArchive);
  EXPECT_THROW(Z.UnTagItems("*"), EAbNoArchive);
  EXPECT_THROW(Z.ClearTags(), EAbNoArchive);
}

TEST_F(UnZipperTest, MissingAndEmptyFilesChangeNothing) {
  TAbUnZipper Z(nullptr);
  int Changes = 0;
  Z.SetOnChange([&](TObject &) { ++Changes; });
  // A good archive is opened first so that the failing opens below have a name, an item count and
  // a change count to preserve.
  Z.SetFileName(Path("three.zip"));
  ASSERT_EQ(Changes, 1);

  struct {
    const char *Name;
    // Selects the expected exception. A directory counts as not found, just like a missing name,
    // while a file that exists but has no bytes is reported as a bad stream.
    bool NotFound;
  } Cases[] = {{"missing.ovk", true}, {"out", true}, {"empty.ovk", false}};
  // The cases share one component, so each failed open also has to leave it fit for the next one.
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.NotFound)
      EXPECT_THROW(Z.SetFileName(Path(C.Name)), EAbFileNotFound);
    else
      EXPECT_THROW(Z.SetFileName(Path(C.Name)), EAbBadStream);
    // The archive opened before is still the open one.
    EXPECT_EQ(Z.FileName(), Path("three.zip"));
    EXPECT_EQ(Z.Status(), asIdle);
    EXPECT_EQ(Z.Count(), 3);
    EXPECT_EQ(Changes, 1);
  }
}

TEST_F(UnZipperTest, OvkZipIsOpenedByContentAndBound) {
  TAbUnZipper Z(nullptr);
  int Changes = 0;
  Z.SetOnChange([&](TObject &Sender) {
    EXPECT_EQ(&Sender, &Z);
    ++Changes;
  });
  // These three settings are made before any archive exists, so the component has to keep them and
  // hand them over when it binds the archive it opens.
  Z.SetPassword(TAbRawString("pw"));
  Z.SetPasswordRetries(5);
  Z.SetExtractOptions(TAbExtractOptions{eoCreateDirs, eoRestorePath});
  Z.SetFileName(Path("ebookRun.ovk"));

  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Z.ArchiveType(), atZip);
  EXPECT_EQ(Z.Status(), asIdle);
  EXPECT_EQ(Z.Count(), 3);
  EXPECT_EQ(Z.FindFile("two.txt"), 1);
  // ZipArchive returns the general archive type whatever the kind, so the cast is what proves that
  // a ZIP archive was created.
  auto *Zip = dynamic_cast<TAbZipArchive *>(Z.ZipArchive());
  ASSERT_NE(Zip, nullptr);
  EXPECT_EQ(Zip->Password(), TAbRawString("pw"));
  EXPECT_EQ(Zip->PasswordRetries(), 5);
  EXPECT_EQ(Zip->ExtractOptions(), (TAbExtractOptions{eoCreateDirs, eoRestorePath}));
  EXPECT_EQ(Zip->BaseDirectory(), "");
  // The test itself sets only OnChange, yet the archive's events and helpers are all filled: the
  // component installs handlers of its own whether or not the user has set the matching event.
  EXPECT_TRUE(Zip->OnArchiveProgress());
  EXPECT_TRUE(Zip->OnArchiveItemProgress());
  EXPECT_TRUE(Zip->OnConfirmProcessItem());
  EXPECT_TRUE(Zip->OnConfirmOverwrite());
  EXPECT_TRUE(Zip->OnNeedPassword());
  EXPECT_TRUE(Zip->OnLoad());
  EXPECT_TRUE(Zip->OnProcessItemFailure());
  EXPECT_TRUE(Zip->ExtractHelper());
  EXPECT_TRUE(Zip->ExtractToStreamHelper());
  EXPECT_TRUE(Zip->TestHelper());
  // Compares addresses: the component hands out the archive's own stream, not a second one on the
  // same file.
  EXPECT_EQ(Z.Stream(), &Zip->Stream());

  // Settings made while the archive is open reach it.
  Z.SetPassword(TAbRawString("other"));
  Z.SetPasswordRetries(1);
  Z.SetExtractOptions(TAbExtractOptions{});
  EXPECT_EQ(Zip->Password(), TAbRawString("other"));
  EXPECT_EQ(Zip->PasswordRetries(), 1);
  EXPECT_EQ(Zip->ExtractOptions(), TAbExtractOptions{});
}

TEST_F(UnZipperTest, ClosingFreesTheArchive) {
  TAbUnZipper Z(nullptr);
  int Changes = 0;
  Z.SetOnChange([&](TObject &) { ++Changes; });
  Z.SetFileName(Path("three.zip"));
  // An empty name closes the archive, and closing counts as a change: one for the open above and
  // one for this makes 2.
  Z.SetFileName("");
  EXPECT_EQ(Changes, 2);
  EXPECT_EQ(Z.Status(), asInvalid);
  EXPECT_EQ(Z.Count(), 0);
  EXPECT_EQ(Z.ZipArchive(), nullptr);
  EXPECT_THROW(Z.ExtractFiles("*.*"), EAbNoArchive);
  // CloseArchive does nothing once FileName is empty.
  Z.CloseArchive();
  EXPECT_EQ(Changes, 2);
  Z.OpenArchive(Path("three.zip"));
  EXPECT_EQ(Z.Count(), 3);
  Z.CloseArchive();
  // The second open and close add one change each to the 2 counted before; the CloseArchive call
  // in between, with nothing open, added none.
  EXPECT_EQ(Changes, 4);
  EXPECT_EQ(Z.Status(), asInvalid);
}

TEST_F(UnZipperTest, BaseDirectoryWithAndWithoutAnArchive) {
  // The trailing backslash makes the two states distinguishable: without an archive it is kept,
  // and with one it is stripped.
  const std::string Out = Dir.PathOf("out") + "\\";
  TAbUnZipper Z(nullptr);
  Z.SetBaseDirectory(Out);
  EXPECT_EQ(Z.BaseDirectory(), Out); // stored as given, backslash included
  Z.SetBaseDirectory(Path("nowhere"));
  EXPECT_EQ(Z.BaseDirectory(), Path("nowhere")); // no test without an archive
  // An existing directory has to be back in place before the open, because binding passes the
  // stored value to the archive, which rejects a directory that doesn't exist.
  Z.SetBaseDirectory(Out);

  Z.SetFileName(Path("three.zip"));
  // Binding passed the stored value through the archive's rules.
  EXPECT_EQ(Z.BaseDirectory(), Dir.PathOf("out"));
  EXPECT_EQ(Z.ZipArchive()->BaseDirectory(), Dir.PathOf("out"));
  Z.SetBaseDirectory(Out);
  EXPECT_EQ(Z.BaseDirectory(), Dir.PathOf("out"));
  // The archive refuses the value before anything is stored, so the component and the archive both
  // keep the former directory and stay in step.
  EXPECT_THROW(Z.SetBaseDirectory(Path("nowhere")), EAbNoSuchDirectory);
  EXPECT_EQ(Z.BaseDirectory(), Dir.PathOf("out"));
  EXPECT_EQ(Z.ZipArchive()->BaseDirectory(), Dir.PathOf("out"));
}

TEST_F(UnZipperTest, UnhandledKindsLeaveNoArchive) {
  MakeFixture(Dir, "gcab -c files.cab one.txt && cp one.txt plain.txt");
  TAbUnZipper Z(nullptr);
  int Changes = 0;
  Z.SetOnChange([&](TObject &) { ++Changes; });
  // Opening a ZIP first gives the failures something to drop, and gives ArchiveType a value other
  // than its default to hold on to.
  Z.SetFileName(Path("three.zip"));
  for (const char *Name : {"files.cab", "plain.txt"}) {
    SCOPED_TRACE(Name);
    EXPECT_THROW(Z.SetFileName(Path(Name)), EAbUnhandledType);
    // Unlike a missing or empty file, a file of an unhandled kind does replace the name, and the
    // archive that was open is gone by the time the exception arrives.
    EXPECT_EQ(Z.FileName(), Path(Name));
    EXPECT_EQ(Z.Status(), asInvalid);
    EXPECT_EQ(Z.ZipArchive(), nullptr);
    EXPECT_EQ(Z.ArchiveType(), atZip); // the kind of the last archive opened
  }
  // Only the successful open is counted. The failed ones raise no change event even though the
  // first of them took the open archive away.
  EXPECT_EQ(Changes, 1);
}

TEST_F(UnZipperTest, ForcedKindIsUsedInsteadOfDetection) {
  TAbUnZipper Z(nullptr);
  Z.SetArchiveType(atCab);
  Z.SetForceType(true);
  // The file is a sound ZIP that detection would accept, so the exception can only come from the
  // forced kind.
  EXPECT_THROW(Z.SetFileName(Path("three.zip")), EAbUnhandledType);
  Z.SetArchiveType(atZip);
  // ForceType is still on here; the open succeeds because the forced kind now agrees with the
  // content.
  Z.SetFileName(Path("ebookRun.ovk"));
  EXPECT_EQ(Z.Count(), 3);
  EXPECT_EQ(Z.ArchiveType(), atZip);
}

TEST_F(UnZipperTest, FailedLoadKeepsTheArchiveAttached) {
  // The end record points the directory past the data: the ZIP probe is
  // satisfied, the loader is not.
  std::string Zip = ReadNativeFile(Dir.NativeOf("three.zip"));
  // A ZIP end record without a comment is 22 bytes long and stands last in the file, so this is
  // where it starts.
  const size_t End = Zip.size() - 22;
  // The offset is a four-byte little-endian field at bytes 16 to 19 of the end record. With 7F in
  // its lowest and highest bytes it is at least 0x7F00007F, over two billion and far past this
  // small file, while the top bit stays clear, so it is positive even when read as signed.
  Zip[End + 16] = '\x7F'; // offset of the start of the central directory, low byte
  Zip[End + 19] = '\x7F'; // high byte
  WriteNativeFile(Dir.NativeOf("broken.zip"), Zip);

  TAbUnZipper Z(nullptr);
  int Changes = 0, Loads = 0;
  Z.SetOnChange([&](TObject &) { ++Changes; });
  Z.SetOnLoad([&](TObject &Sender) {
    EXPECT_EQ(&Sender, &Z);
    ++Loads;
  });
  EXPECT_ANY_THROW(Z.SetFileName(Path("broken.zip")));
  EXPECT_EQ(Z.FileName(), Path("broken.zip"));
  // The name and the archive object are in place before loading starts, and the exception doesn't
  // undo them. The kind and the change event come only after a successful load, hence atUnknown
  // and no change below.
  EXPECT_NE(Z.ZipArchive(), nullptr);
  EXPECT_EQ(Z.ArchiveType(), atUnknown);
  // The load event is raised even though the load then fails.
  EXPECT_EQ(Loads, 1);
  EXPECT_EQ(Changes, 0);
}

TEST_F(UnZipperTest, TarGzipAndBzip2ArchivesAreCreatedAndLoaded) {
  MakeFixture(Dir, "tar -cf a.tar one.txt two.txt && gzip -c a.tar > a.tgz && bzip2 -c a.tar > a.tbz && "
                   "gzip -c one.txt > one.gz && bzip2 -c one.txt > one.bz2");
  struct {
    const char *Name;
    TAbArchiveType Kind;
  } Cases[] = {{"a.tar", atTar},   {"a.tgz", atGzippedTar}, {"one.gz", atGzip},
               {"a.tbz", atBzippedTar}, {"one.bz2", atBzip2}};
  // Every archive is opened with the setting off and on, ten opens in all, each with a new
  // component and meter so that the counts start from nothing.
  for (bool AutoHandle : {false, true}) {
    for (const auto &C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + (AutoHandle ? " auto" : ""));
      TAbUnZipper Z(nullptr);
      TRecordingMeter Meter;
      Z.SetArchiveProgressMeter(&Meter);
      Z.SetTarAutoHandle(AutoHandle);
      int Changes = 0;
      Z.SetOnChange([&](TObject &) { ++Changes; });
      Z.SetFileName(Path(C.Name));
      EXPECT_EQ(Z.ArchiveType(), C.Kind);
      EXPECT_EQ(Z.Status(), asIdle);
      EXPECT_EQ(Changes, 1);
      // Exactly one reset and no progress: loading these kinds tells the meter nothing, whereas
      // loading a ZIP reports a share for each directory record.
      EXPECT_EQ(Meter.Values, std::vector<int>{TRecordingMeter::Resetted}); // the base binding ran
      TAbArchive *A = Z.ZipArchive();
      ASSERT_NE(A, nullptr);
      EXPECT_EQ(dynamic_cast<TAbZipArchive *>(A), nullptr);
      EXPECT_TRUE(A->OnArchiveProgress());
      EXPECT_FALSE(A->OnConfirmOverwrite()); // only the base browser's step
      if (auto *G = dynamic_cast<TAbGzipArchive *>(A)) {
        EXPECT_EQ(G->IsGzippedTar(), C.Kind == atGzippedTar);
        EXPECT_EQ(G->TarAutoHandle(), AutoHandle);
      } else if (auto *B = dynamic_cast<TAbBzip2Archive *>(A)) {
        EXPECT_EQ(B->IsBzippedTar(), C.Kind == atBzippedTar);
        EXPECT_EQ(B->TarAutoHandle(), AutoHandle);
      }
      const bool Compressed = C.Kind != atTar;
      // A plain tar has no such setting, so the component reads false there even though true was
      // set before opening.
      EXPECT_EQ(Z.TarAutoHandle(), Compressed && AutoHandle);
      // Switching TarAutoHandle on an open gzip or bzip2 archive reloads it.
      Z.SetTarAutoHandle(!AutoHandle);
      // The reload raises a second change event. For a plain tar the call has no effect, so the
      // count stays at 1 and the setting still reads false.
      EXPECT_EQ(Changes, Compressed ? 2 : 1);
      EXPECT_EQ(Z.TarAutoHandle(), Compressed && !AutoHandle);
      EXPECT_EQ(Z.Status(), asIdle);
    }
  }
}

TEST_F(UnZipperTest, StreamOpensAndCloses) {
  const std::string Data = ReadNativeFile(Dir.NativeOf("three.zip"));
  TBytesStream S(Data);
  TAbUnZipper Z(nullptr);
  int Changes = 0;
  Z.SetOnChange([&](TObject &) { ++Changes; });
  Z.SetFileName(Path("three.zip"));
  // Moving from a file to a stream replaces the open archive and clears the name but raises a
  // single change event: file 1, stream 2, and the closing with nullptr 3.
  Z.SetStream(&S);
  EXPECT_EQ(Z.FileName(), "");
  EXPECT_EQ(Z.ArchiveType(), atZip);
  EXPECT_EQ(Z.Count(), 3);
  // The caller's stream is used directly and stays the caller's; S is declared before the
  // component so that it outlives it.
  EXPECT_EQ(Z.Stream(), &S);
  auto *Zip = dynamic_cast<TAbZipArchive *>(Z.ZipArchive());
  ASSERT_NE(Zip, nullptr);
  EXPECT_TRUE(Zip->OnNeedPassword()); // the whole binding chain
  Z.SetStream(nullptr);
  EXPECT_EQ(Z.ZipArchive(), nullptr);
  EXPECT_EQ(Changes, 3);

  TBytesStream Text(PatternText(300));
  EXPECT_THROW(Z.SetStream(&Text), EAbUnhandledType);
  EXPECT_EQ(Z.ZipArchive(), nullptr);
  EXPECT_EQ(Changes, 3);
}

TEST_F(UnZipperTest, MetersSeeTheShareOfItemsAndAResetBeforeEachItem) {
  TAbUnZipper Z(nullptr);
  TRecordingMeter ArchiveMeter, ItemMeter;
  // The meters and events are set before the file is opened, because the load itself already
  // reports progress that is checked below.
  Z.SetArchiveProgressMeter(&ArchiveMeter);
  Z.SetItemProgressMeter(&ItemMeter);
  Z.SetBaseDirectory(Dir.PathOf("out"));
  std::vector<std::string> Confirmed;
  std::vector<int> ArchiveEvents;
  Z.SetOnConfirmProcessItem([&](TObject &Sender, TAbArchiveItem *Item, TAbProcessType Type, bool &Confirm) {
    EXPECT_EQ(&Sender, &Z);
    EXPECT_EQ(Type, ptExtract);
    // Confirm arrives as true, so a handler that leaves it alone lets the item be extracted.
    EXPECT_TRUE(Confirm);
    // The item meter was reset just before this event.
    EXPECT_EQ(ItemMeter.Values.back(), TRecordingMeter::Resetted);
    Confirmed.push_back(Item->FileName());
  });
  Z.SetOnArchiveProgress([&](TObject &Sender, uint8_t Progress, bool &Abort) {
    EXPECT_EQ(&Sender, &Z);
    EXPECT_FALSE(Abort);
    EXPECT_EQ(ArchiveMeter.Values.back(), Progress); // the meter was told first
    ArchiveEvents.push_back(Progress);
  });
  Z.SetFileName(Path("three.zip"));
  // Loading told the archive meter the share of directory records read.
  EXPECT_EQ(ArchiveEvents, (std::vector<int>{33, 66, 100, 100}));
  // Opening left a reset and the load's progress in the recordings; they are cleared so that the
  // checks below see the extraction alone.
  ArchiveMeter.Values.clear();
  ItemMeter.Values.clear();
  ArchiveEvents.clear();
  Z.ExtractFiles("*.*");

  // No -1 appears here: extraction resets the item meter for each item but leaves the archive
  // meter alone.
  EXPECT_EQ(ArchiveMeter.Values, (std::vector<int>{33, 66, 100, 100}));
  EXPECT_EQ(ArchiveEvents, (std::vector<int>{33, 66, 100, 100}));
  EXPECT_EQ(Confirmed, (std::vector<std::string>{"one.txt", "two.txt", "three.txt"}));
  int Resets = 0;
  for (int V : ItemMeter.Values) Resets += V == TRecordingMeter::Resetted;
  EXPECT_EQ(Resets, 3);
  EXPECT_EQ(ItemMeter.Values.front(), TRecordingMeter::Resetted);
}

TEST_F(UnZipperTest, BindingResetsBothMetersArchiveMeterFirst) {
  TAbUnZipper Z(nullptr);
  // Both meters write to one list, since separate lists could not show which of them was called
  // first.
  std::vector<std::string> Calls;
  struct TNamedMeter : IAbProgressMeter {
    std::vector<std::string> &Calls;
    std::string Name;
    TNamedMeter(std::vector<std::string> &aCalls, std::string aName) : Calls(aCalls), Name(std::move(aName)) {}
    void DoProgress(uint8_t) override { Calls.push_back(Name + " progress"); }
    void Reset() override { Calls.push_back(Name + " reset"); }
  } ItemMeter(Calls, "item"), ArchiveMeter(Calls, "archive");
  Z.SetItemProgressMeter(&ItemMeter);
  Z.SetArchiveProgressMeter(&ArchiveMeter);
  // Called directly, so the order is checked without opening an archive.
  Z.ZeroMeters();
  EXPECT_EQ(Calls, (std::vector<std::string>{"archive reset", "item reset"}));
}

TEST_F(UnZipperTest, MeterGoingAwayIsDropped) {
  TAbUnZipper Z(nullptr);
  auto Meter = std::make_unique<TRecordingMeter>();
  TPlainMeter Plain;
  Z.SetItemProgressMeter(Meter.get());
  // Destroying the meter has to clear both links; if only one were cleared, the extraction below
  // would call a dead object.
  Z.SetArchiveProgressMeter(Meter.get()); // one meter in both places
  Meter.reset();
  EXPECT_EQ(Z.ItemProgressMeter(), nullptr);
  EXPECT_EQ(Z.ArchiveProgressMeter(), nullptr);
  Z.SetBaseDirectory(Dir.PathOf("out"));
  Z.SetFileName(Path("three.zip"));
  Z.ExtractFiles("*.*"); // nothing left to call

  // Replacing a meter drops the link to the old one: it may go without
  // touching the component.
  auto First = std::make_unique<TRecordingMeter>();
  Z.SetArchiveProgressMeter(First.get());
  Z.SetArchiveProgressMeter(&Plain);
  First.reset();
  EXPECT_EQ(Z.ArchiveProgressMeter(), &Plain);

  // A meter destroyed after the component does not reach back into it.
  auto Late = std::make_unique<TRecordingMeter>();
  {
    TAbUnZipper Short(nullptr);
    Short.SetItemProgressMeter(Late.get());
  }
  Late.reset();
}

TEST_F(UnZipperTest, ComponentOwnedByAFormGoesWithIt) {
  auto Form = std::make_unique<TComponent>(nullptr);
  // The form owns both objects through the owner argument, so the test keeps plain pointers and
  // must not delete them.
  auto *Meter = new TRecordingMeter(Form.get());
  auto *Z = new TAbUnZipper(Form.get());
  Z->SetArchiveProgressMeter(Meter);
  int Changes = 0;
  Z->SetOnChange([&](TObject &) { ++Changes; });
  // Property loading ends with one change notification.
  Form->BeginLoad();
  // Loading is begun and ended on the form only; the notification shows that the end of loading
  // reaches the components it owns.
  Form->EndLoad();
  EXPECT_EQ(Changes, 1);
  Z->SetFileName(Path("three.zip"));
  Form.reset(); // the unzipper, its archive and the meter, in any order
}

TEST_F(UnZipperTest, DesigningStoresTheNameOnly) {
  TAbUnZipper Z(nullptr);
  Z.SetDesigning(true);
  int Changes = 0;
  Z.SetOnChange([&](TObject &) { ++Changes; });
  Z.SetFileName(Path("three.zip"));
  EXPECT_EQ(Z.FileName(), Path("three.zip"));
  // In design mode neither the open nor its change event takes place, although the name given is
  // that of a valid archive.
  EXPECT_EQ(Z.ZipArchive(), nullptr);
  EXPECT_EQ(Changes, 0);
  Z.SetLogFile(Path("log.txt"));
  // The log name is accepted, but logging isn't switched on while designing.
  EXPECT_FALSE(Z.Logging());
}

TEST_F(UnZipperTest, LogFileAndTempDirectoryReachTheArchive) {
  TAbUnZipper Z(nullptr);
  Z.SetTempDirectory(Dir.Path());
  Z.SetFileName(Path("three.zip"));
  EXPECT_EQ(Z.ZipArchive()->TempDirectory(), Dir.Path());
  // Here the archive is already open, so the setter itself must pass the name on; it also turns
  // logging on and creates the file. An empty name turns logging off again in both objects.
  Z.SetLogFile(Path("log.txt"));
  EXPECT_TRUE(Z.Logging());
  EXPECT_TRUE(Z.ZipArchive()->Logging());
  EXPECT_EQ(Z.ZipArchive()->LogFile(), Path("log.txt"));
  EXPECT_TRUE(FileExists(Path("log.txt")));
  Z.SetLogFile("");
  EXPECT_FALSE(Z.Logging());
  EXPECT_FALSE(Z.ZipArchive()->Logging());
  // Set before opening, they are bound into the next archive.
  Z.SetLogFile(Path("log2.txt"));
  Z.SetFileName(Path("ebookRun.ovk"));
  EXPECT_TRUE(Z.ZipArchive()->Logging());
  EXPECT_EQ(Z.ZipArchive()->LogFile(), Path("log2.txt"));
}

TEST_F(UnZipperTest, RequestImageAndDiskEventsReachTheArchive) {
  TAbUnZipper Z(nullptr);
  int Images = 0, LastDisks = 0;
  Z.SetFileName(Path("three.zip"));
  // Both events are set after the open, so they can only reach the archive if the setters pass
  // them on.
  Z.SetOnRequestImage([&](TObject &, int32_t, std::string &, bool &) { ++Images; });
  Z.SetOnRequestLastDisk([&](TObject &, bool &) { ++LastDisks; });
  auto *Zip = dynamic_cast<TAbZipArchive *>(Z.ZipArchive());
  ASSERT_NE(Zip, nullptr);
  ASSERT_TRUE(Zip->OnRequestImage());
  ASSERT_TRUE(Zip->OnRequestLastDisk());
  std::string Name;
  bool Abort = false;
  // Calls the archive's handler by hand, as no spanned archive is at hand to raise it; the counter
  // shows that the call is forwarded to the user's handler.
  Zip->OnRequestImage()(*Zip, 1, Name, Abort);
  Zip->OnRequestLastDisk()(*Zip, Abort);
  EXPECT_EQ(Images, 1);
  EXPECT_EQ(LastDisks, 1);
  EXPECT_FALSE(Zip->OnRequestBlankDisk());
}

TEST_F(UnZipperTest, ArchiveTypeCanBeChangedUnlessTheArchiveIsBusy) {
  TAbUnZipper Z(nullptr);
  Z.SetArchiveType(atTar);
  EXPECT_EQ(Z.ArchiveType(), atTar);
  // ForceType is off by default, so the tar kind set above doesn't stop this ZIP from being opened
  // by its content.
  Z.SetFileName(Path("three.zip"));
  // An idle archive doesn't block the change: the property takes the new value although the open
  // archive is a ZIP.
  Z.SetArchiveType(atGzip);
  EXPECT_EQ(Z.ArchiveType(), atGzip);
}
