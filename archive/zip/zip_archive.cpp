#include "archive/zip/zip_archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "archive/exceptions.h"
#include "archive/utilities.h"
#include "archive/zip/span_read_stream.h"
#include "archive/zip/zip_directory.h"
#include "platform/ask_ok_cancel.h"
#include "platform/byte_order.h"
#include "platform/codepages.h"

namespace ovk {

// ---- finding the footer ----

int64_t FindDirectoryFileFooter(TStream &aStream, uint8_t *aFixedPart) {
  const int64_t StartPosition = aStream.Position();

  // Fast path: a footer without a comment ends the stream.
  uint8_t Fixed[AbDirectoryFileFooterLen];
  int64_t Position = aStream.Seek(-static_cast<int64_t>(AbDirectoryFileFooterLen), soEnd);
  if (Position >= 0) {
    aStream.ReadBuffer(Fixed, sizeof Fixed);
    if (LoadLE32(Fixed) == AbDirectoryFileFooterSignature && Fixed[20] == 0 && Fixed[21] == 0) {
      if (aFixedPart) std::memcpy(aFixedPart, Fixed, sizeof Fixed);
      aStream.Seek(Position, soBeginning);
      return Position;
    }
  }

  // Backward search in windows. Distance is where the window starts, counted
  // from the end of the stream; each window overlaps the one before (above
  // it) by the 22 bytes of a footer, so no footer is cut by a window edge.
  constexpr int64_t MaxWindow = 65536;
  std::vector<uint8_t> Window(MaxWindow);
  int64_t WindowSize = 512;
  int64_t Distance = 512;
  for (;;) {
    bool ReachedStart = false;
    int64_t WindowPosition = aStream.Seek(-Distance, soEnd);
    if (WindowPosition <= 0) {
      WindowPosition = aStream.Seek(0, soBeginning);
      ReachedStart = true;
    }
    const int64_t Got = aStream.Read(Window.data(), WindowSize);
    if (Got < static_cast<int64_t>(AbDirectoryFileFooterLen)) return -1;

    // Only the topmost signature of the window is examined.
    int64_t Hit = -1;
    for (int64_t i = Got - static_cast<int64_t>(AbDirectoryFileFooterLen); i >= 0; --i) {
      if (Window[static_cast<size_t>(i)] == 0x50 && LoadLE32(&Window[static_cast<size_t>(i)]) ==
                                                        AbDirectoryFileFooterSignature) {
        Hit = i;
        break;
      }
    }
    if (Hit >= 0) {
      const uint8_t *Candidate = &Window[static_cast<size_t>(Hit)];
      const int64_t CommentLength = Candidate[20] | Candidate[21] << 8;
      // The bytes after the candidate's fixed part, reckoned as if the window
      // began at its requested distance from the end (more than the truth
      // once the window was moved to the start).
      const int64_t Following = Distance - Hit - static_cast<int64_t>(AbDirectoryFileFooterLen);
      if (CommentLength <= Following) {
        if (aFixedPart) std::memcpy(aFixedPart, Candidate, AbDirectoryFileFooterLen);
        aStream.Seek(WindowPosition + Hit, soBeginning);
        return WindowPosition + Hit;
      }
    }
    if (ReachedStart) {
      aStream.Seek(StartPosition, soBeginning);
      return -1;
    }
    if (WindowSize < MaxWindow) WindowSize = std::min(WindowSize * 2, MaxWindow);
    Distance += WindowSize - static_cast<int64_t>(AbDirectoryFileFooterLen);
  }
}

// ---- construction ----

TAbZipArchive::TAbZipArchive(const std::string &FileName, uint16_t Mode) : TAbArchive(FileName, Mode) {
  InitZipArchive();
}

TAbZipArchive::TAbZipArchive(TStream &aStream, const std::string &ArchiveName) : TAbArchive(aStream, ArchiveName) {
  InitZipArchive();
}

void TAbZipArchive::InitZipArchive() {
  FCompressionMethodToUse = smBestMethod;
  FInfo = std::make_unique<TAbZipDirectoryFileFooter>();
  SetStoreOptions(StoreOptions() + TAbStoreOptions{soStripDrive});
  FDeflationOption = doNormal;
  FPasswordRetries = 3;
  SetTempDirectory(std::string());
  SetSpanningThreshold(0);
}

TAbZipArchive::~TAbZipArchive() = default;

// ---- items ----

std::unique_ptr<TAbArchiveItem> TAbZipArchive::CreateItem(const std::string &FileName) {
  auto Item = std::make_unique<TAbZipItem>();
  Item->SetCompressionMethod(AbMethodDeflated);
  Item->SetGeneralPurposeBitFlag(0);
  Item->SetCompressedSize(0);
  Item->SetUncompressedSize(0);
  Item->SetCRC32(0);
  Item->SetDiskFileName(ExpandFileName(FileName));
  Item->SetFileName(NormalizeStoredName(FileName));
  Item->SetRelativeOffset(0);
  return Item;
}

std::string TAbZipArchive::NormalizeStoredName(const std::string &Value) {
  std::string Name = TAbArchive::NormalizeStoredName(Value);
  BackslashesToSlashes(Name); // ZIP stores '/'
  return Name;
}

TAbZipItem *TAbZipArchive::Items(int Index) const {
  auto *Item = dynamic_cast<TAbZipItem *>(TAbArchive::Items(Index));
  OVK_ASSERT(Item != nullptr, "TAbZipArchive.Items: not a ZIP item");
  return Item;
}

void TAbZipArchive::PutItem(int Index, std::unique_ptr<TAbZipItem> Value) {
  ItemList().SetItems(Index, Value.release());
}

TStream &TAbZipArchive::ItemReader() {
  TStream &S = Stream();
  if (FItemReader && &FItemReader->Source() == &S) return *FItemReader;
  FItemReader.reset();
  int64_t InMemory = 0;
  if (dynamic_cast<TAbSpanReadStream *>(&S) || S.ReadRoom(InMemory)) return S;
  FItemReader = std::make_unique<TBufferedReadStream>(S);
  return *FItemReader;
}

const TAbRawString &TAbZipArchive::ZipfileComment() const { return FInfo->ZipfileComment(); }

void TAbZipArchive::SetZipfileComment(const TAbRawString &Value) {
  FInfo->SetZipfileComment(Value);
  SetIsDirty(true);
}

// ---- the installed routines ----

void TAbZipArchive::ExtractItemToFile(TAbArchiveItem &Item, const std::string &UseName) {
  if (!FExtractHelper) throw EAbZipNoExtraction();
  FExtractHelper(*this, &Item, UseName);
}

// With the directory kept, an extraction run reads its records in order
// through a reader of its own and makes each item as it comes.
std::unique_ptr<TAbArchive::TItemMaker> TAbZipArchive::OnDemandItems() {
  if (!FDirectory) return nullptr;
  class TMaker : public TItemMaker {
  public:
    explicit TMaker(const TAbZipDirectory &aDirectory) : FReader(aDirectory), FCount(aDirectory.Count()) {}
    size_t Count() const override { return FCount; }
    std::unique_ptr<TAbArchiveItem> Make(size_t aIndex) override {
      auto Item = std::make_unique<TAbZipItem>();
      FReader.LoadItem(aIndex, *Item);
      return Item;
    }

  private:
    TAbZipDirectory::TReader FReader;
    size_t FCount;
  };
  return std::make_unique<TMaker>(*FDirectory);
}

void TAbZipArchive::ExtractItemToStream(int Index, TStream &aStream) {
  if (!FExtractToStreamHelper) throw EAbZipNoExtraction();
  FExtractToStreamHelper(*this, TAbArchive::Items(Index), aStream);
}

void TAbZipArchive::TestItem(int Index) {
  if (!FTestHelper) throw EAbZipNoExtraction();
  FTestHelper(*this, TAbArchive::Items(Index));
}

void TAbZipArchive::WriteArchive() {
  // Writing ZIP archives is not part of this engine; an installed insertion
  // routine would be needed for the items in any case.
  if (!FInsertHelper) throw EAbZipNoInsertion();
  throw EAbException("TAbZipArchive.WriteArchive not supported");
}

// ---- disks and images ----

void TAbZipArchive::DoRequestImage(TObject &, int32_t ImageNumber, std::string &ImageName, bool &Abort) {
  if (OnRequestImage()) OnRequestImage()(*this, ImageNumber, ImageName, Abort);
}

void TAbZipArchive::AskForDisk(const std::string &Text, bool &Abort) {
  Abort = !AskOkCancel("Insert floppy", Text);
}

void TAbZipArchive::AskForLastDisk(bool &Abort) {
  Abort = false;
  if (FOnRequestLastDisk) FOnRequestLastDisk(*this, Abort);
  else AskForDisk("Insert the last disk in the spanned disk set", Abort);
}

void TAbZipArchive::AskForNthDisk(TObject &, uint8_t DiskNumber, bool &Abort) {
  Abort = false;
  if (FOnRequestNthDisk) {
    FOnRequestNthDisk(*this, DiskNumber, Abort);
  } else {
    char Text[64];
    std::snprintf(Text, sizeof Text, "Insert disk number %d of the spanned disk set", DiskNumber);
    AskForDisk(Text, Abort);
  }
}

void TAbZipArchive::AskForBlankDisk(TObject &, bool &Abort) {
  SetSpanned(true);
  Abort = false;
  if (FOnRequestBlankDisk) FOnRequestBlankDisk(*this, Abort);
  else AskForDisk("Insert a blank floppy disk", Abort);
}

// ---- loading ----

namespace {

// Reads the directory records through a buffer: the records are read one
// small field group at a time, and every Read of a file stream is a system
// call. Only reading forward is supported; the position is counted from where
// the wrapper started.
class TAbDirectoryReader : public TStream {
public:
  explicit TAbDirectoryReader(TStream &aSource) : FSource(aSource), FBuffer(BufferSize) {}

  int64_t Read(void *Buffer, int64_t Count) override {
    if (Count <= 0) return 0;
    auto *Out = static_cast<uint8_t *>(Buffer);
    int64_t Done = 0;
    while (Done < Count) {
      if (FNext == FEnd) {
        if (FSourceEnded) break;
        FNext = 0;
        FEnd = static_cast<size_t>(std::max<int64_t>(FSource.Read(FBuffer.data(), BufferSize), 0));
        if (FEnd == 0) {
          FSourceEnded = true;
          break;
        }
      }
      const size_t N = std::min(FEnd - FNext, static_cast<size_t>(Count - Done));
      std::memcpy(Out + Done, FBuffer.data() + FNext, N);
      FNext += N;
      Done += static_cast<int64_t>(N);
    }
    FPosition += Done;
    return Done;
  }
  int64_t Write(const void *, int64_t) override { throw EAbException("TAbDirectoryReader.Write not supported"); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (Offset == 0 && Origin == soCurrent) return FPosition;
    throw EAbException("TAbDirectoryReader.Seek not supported");
  }

private:
  static constexpr int64_t BufferSize = 64 * 1024;
  TStream &FSource;
  std::vector<uint8_t> FBuffer;
  size_t FNext = 0, FEnd = 0; // unread bytes are FBuffer[FNext, FEnd)
  bool FSourceEnded = false;
  int64_t FPosition = 0;
};

// A stream position from an offset the archive claims. No stream reaches
// beyond 2^63 - 1; such an offset points past every end, where nothing can be
// read, so it is the invalid archive it would lead to.
int64_t ClaimedPosition(uint64_t aOffset) {
  if (aOffset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) throw EAbZipInvalid();
  return static_cast<int64_t>(aOffset);
}

// The 4 bytes at aPosition as a signature, 0 when they cannot all be read.
uint32_t SignatureAt(TStream &aStream, int64_t aPosition) {
  if (aPosition < 0) return 0;
  uint8_t Bytes[4];
  aStream.Seek(aPosition, soBeginning);
  if (aStream.Read(Bytes, 4) != 4) return 0;
  return LoadLE32(Bytes);
}

// The longest a directory record can be: its fixed part and three fields of
// at most 65535 bytes each.
constexpr int64_t AbMaxDirectoryRecordLen = static_cast<int64_t>(AbDirectoryFileHeaderLen) + 3 * 65535;

} // namespace

TAbZipArchive::TZip64Locator TAbZipArchive::FindZip64Locator(int64_t aFrom) {
  // The first position at or below aFrom whose 4 bytes are the locator's
  // signature, with 20 bytes readable there. The scan reads blocks backwards
  // instead of 20 bytes per position; the answer is the same.
  TStream &S = Stream();
  constexpr int64_t Block = 64 * 1024;
  constexpr int64_t LocatorLen = AbZip64DirectoryFileFooterLocatorLen;
  std::vector<uint8_t> Buf(Block + LocatorLen);
  int64_t Top = aFrom; // highest candidate position not yet examined
  while (Top >= 0) {
    const int64_t Low = std::max<int64_t>(0, Top - Block + 1);
    const int64_t Want = Top - Low + LocatorLen;
    S.Seek(Low, soBeginning);
    const int64_t Got = S.Read(Buf.data(), Want);
    for (int64_t p = Top; p >= Low; --p) {
      const int64_t i = p - Low;
      if (i + 4 > Got) continue;
      if (LoadLE32(&Buf[static_cast<size_t>(i)]) != AbZip64DirectoryFileFooterLocatorSignature) continue;
      if (i + LocatorLen > Got) throw EReadError(); // the 20 bytes are not all there
      TAbByteCursor C(&Buf[static_cast<size_t>(i)], LocatorLen);
      C.Skip(4);
      TZip64Locator L;
      L.Position = p;
      L.RecordDisk = C.ReadU32();
      L.RecordOffset = C.ReadU64();
      L.TotalDisks = C.ReadU32();
      return L;
    }
    // Positions whose 20 bytes could not be read at all are the stream's
    // read error, as a direct 20-byte read there would be.
    if (Got < LocatorLen) throw EReadError();
    Top = Low - 1;
  }
  throw EAbZipInvalid();
}

int64_t TAbZipArchive::LocateDirectory(int64_t aDirectoryEnd, bool aZip64) {
  const int64_t Stated = ClaimedPosition(FInfo->DirectoryOffset());
  int64_t Start = Stated;
  if (FInfo->TotalEntries() > 0 && SignatureAt(Stream(), Stated) != AbDirectoryFileHeaderSignature) {
    // A classic record holding a wrong value that the zip64 record, which
    // replaces only escaped fields, gives right.
    if (aZip64 && FInfo->Zip64DirectoryOffset() <= static_cast<uint64_t>(aDirectoryEnd)) {
      const int64_t Zip64Stated = static_cast<int64_t>(FInfo->Zip64DirectoryOffset());
      if (SignatureAt(Stream(), Zip64Stated) == AbDirectoryFileHeaderSignature) {
        FInfo->SetDirectoryOffset(FInfo->Zip64DirectoryOffset());
        FInfo->SetDirectorySize(FInfo->Zip64DirectorySize());
        Stream().Seek(Zip64Stated, soBeginning);
        return 0;
      }
    }
    // No record at the stated offset. The directory ends right before the
    // end record (or the zip64 one), so it starts its size before that; the
    // difference from the stated offset is the data in front that the
    // offsets do not count. When the size is wrong too, the search finds
    // the first record.
    int64_t Found = -1;
    if (FInfo->DirectorySize() <= static_cast<uint64_t>(aDirectoryEnd)) {
      const int64_t BySize = aDirectoryEnd - static_cast<int64_t>(FInfo->DirectorySize());
      if (BySize > Stated && SignatureAt(Stream(), BySize) == AbDirectoryFileHeaderSignature) Found = BySize;
    }
    if (Found < 0) Found = FindDirectoryStart(aDirectoryEnd, Stated);
    // Nothing found: reading fails at the stated offset, as it would have.
    if (Found > Stated) Start = Found;
  }
  Stream().Seek(Start, soBeginning);
  return Start - Stated;
}

int64_t TAbZipArchive::FindDirectoryStart(int64_t aDirectoryEnd, int64_t aStatedOffset) {
  // Walking back from the end of the directory, a signature is a record
  // when the record it starts ends where the directory ends or where another
  // record found so far starts. The first record is the lowest one whose
  // local header, shifted by the same amount, is where it says. No record
  // can start more than the longest record before the lowest one found, and
  // none at or before the stated offset (the data in front only adds), so
  // the walk covers the directory and at most one record's length more.
  struct TChained {
    int64_t Position;
    uint64_t Records;     // from here to the end of the directory
    uint32_t LocalOffset; // as stated
  };
  std::vector<TChained> Chained; // descending positions
  auto ChainedAt = [&Chained](int64_t aPosition) -> const TChained * {
    auto It = std::lower_bound(Chained.begin(), Chained.end(), aPosition,
                               [](const TChained &C, int64_t P) { return C.Position > P; });
    return It != Chained.end() && It->Position == aPosition ? &*It : nullptr;
  };

  TStream &S = Stream();
  constexpr int64_t Block = 64 * 1024;
  constexpr int64_t Fixed = AbDirectoryFileHeaderLen;
  std::vector<uint8_t> Buf(Block + Fixed);
  const uint64_t Claimed = FInfo->TotalEntries();
  bool Complete = false;
  int64_t Top = aDirectoryEnd - Fixed; // highest candidate not yet examined
  while (!Complete && Top > aStatedOffset &&
         Top >= (Chained.empty() ? aDirectoryEnd : Chained.back().Position) - AbMaxDirectoryRecordLen) {
    const int64_t Low = std::max<int64_t>(aStatedOffset + 1, Top - Block + 1);
    S.Seek(Low, soBeginning);
    const int64_t Got = S.Read(Buf.data(), Top - Low + Fixed);
    for (int64_t p = Top; p >= Low && !Complete; --p) {
      const int64_t i = p - Low;
      if (i + Fixed > Got) continue;
      const uint8_t *R = &Buf[static_cast<size_t>(i)];
      if (LoadLE32(R) != AbDirectoryFileHeaderSignature) continue;
      const int64_t End = p + Fixed + (R[28] | R[29] << 8) + (R[30] | R[31] << 8) + (R[32] | R[33] << 8);
      uint64_t Records = 0;
      if (End == aDirectoryEnd) Records = 1;
      else if (const TChained *Next = ChainedAt(End)) Records = Next->Records + 1;
      if (Records == 0) continue;
      Chained.push_back({p, Records, LoadLE32(R + 42)});
      Complete = Records >= Claimed;
    }
    Top = Low - 1;
  }
  for (auto It = Chained.rbegin(); It != Chained.rend(); ++It) {
    const int64_t Shift = It->Position - aStatedOffset;
    if (It->LocalOffset == AbZip64Escape32) return It->Position; // the offset is in the record's zip64 field
    if (SignatureAt(S, static_cast<int64_t>(It->LocalOffset) + Shift) == AbLocalFileHeaderSignature)
      return It->Position;
  }
  return -1;
}

int64_t TAbZipArchive::FindFooter() {
  // Does the file start with an executable header (a self-extracting
  // archive), or with the mark of the first part of a spanned set?
  uint8_t Head[4] = {0, 0, 0, 0};
  Stream().Seek(0, soBeginning);
  Stream().Read(Head, 4);
  FIsExecutable = (Head[0] == 'M' && Head[1] == 'Z') ||
                  (Head[0] == 0x7F && Head[1] == 'E' && Head[2] == 'L' && Head[3] == 'F');

  // The footer; on the first disk of a spanned set, ask for the last one.
  int64_t FooterPosition = FindDirectoryFileFooter(Stream());
  if (FooterPosition < 0 && LoadLE32(Head) == AbDataDescriptorSignature && OwnsStream() &&
      IsRemovableDrive(ArchiveName())) {
    while (FooterPosition < 0) {
      DetachStream().reset(); // close the file before the disk is changed
      bool Abort = false;
      AskForLastDisk(Abort);
      if (Abort) {
        SetStatus(asInvalid);
        throw EAbUserAbort();
      }
      ReplaceStream(std::make_unique<TFileStream>(ArchiveName(), Mode()));
      FooterPosition = FindDirectoryFileFooter(Stream());
    }
  }
  if (FooterPosition < 0) {
    SetStatus(asInvalid);
    throw EAbZipInvalid();
  }
  // The footer, read where the search left the stream.
  FInfo->LoadFromStream(Stream());
  return FooterPosition;
}

void TAbZipArchive::PositionAtDirectory(int64_t aFooterPosition) {
  // zip64: the locator before the footer names the zip64 record.
  const bool Zip64 = FInfo->IsZip64();
  TZip64Locator Locator;
  if (Zip64) {
    Locator = FindZip64Locator(aFooterPosition - static_cast<int64_t>(AbZip64DirectoryFileFooterLocatorLen));
    // The last disk's number. Some writers put 0 disks in the locator; no
    // archive has fewer than one, and taking 0 - 1 would turn a plain file
    // into the last of 4 294 967 296 parts.
    FInfo->SetDiskNumber(std::max<uint32_t>(Locator.TotalDisks, 1) - 1);
  }

  SetSpanned(FInfo->DiskNumber() > 0);
  if (Spanned()) {
    if (!OwnsStream()) throw EAbZipBadSpanStream();
    auto Span = std::make_unique<TAbSpanReadStream>(ArchiveName(), FInfo->DiskNumber(), DetachStream());
    TAbSpanReadStream &SpanStream = *Span;
    ReplaceStream(std::move(Span));
    SpanStream.SetOnRequestImage([this](TObject &Sender, int32_t ImageNumber, std::string &ImageName, bool &Abort) {
      DoRequestImage(Sender, ImageNumber, ImageName, Abort);
    });
    SpanStream.SetOnRequestNthDisk(
        [this](TObject &Sender, uint8_t DiskNumber, bool &Abort) { AskForNthDisk(Sender, DiskNumber, Abort); });
    if (Zip64) {
      SpanStream.SeekImage(Locator.RecordDisk, ClaimedPosition(Locator.RecordOffset));
      FInfo->LoadZip64FromStream(SpanStream);
    }
    SpanStream.SeekImage(FInfo->StartDiskNumber(), ClaimedPosition(FInfo->DirectoryOffset()));
    return;
  }
  int64_t DirectoryEnd = aFooterPosition;
  if (Zip64) {
    // With data in front of the archive the stated offset misses the zip64
    // record, which then stands right before its locator.
    int64_t RecordPosition = ClaimedPosition(Locator.RecordOffset);
    const int64_t Adjacent = Locator.Position - static_cast<int64_t>(AbZip64DirectoryFileFooterLen);
    if (Adjacent > RecordPosition && SignatureAt(Stream(), RecordPosition) != AbZip64DirectoryFileFooterSignature &&
        SignatureAt(Stream(), Adjacent) == AbZip64DirectoryFileFooterSignature)
      RecordPosition = Adjacent;
    Stream().Seek(RecordPosition, soBeginning);
    FInfo->LoadZip64FromStream(Stream());
    DirectoryEnd = RecordPosition;
  }
  FExtraBytes = LocateDirectory(DirectoryEnd, Zip64);
}

void TAbZipArchive::ReadDirectory() {
  // Where the directory begins: no item's data reach past it.
  const int64_t DirectoryStart = Stream().Position();
  const auto *DirectorySpan = dynamic_cast<const TAbSpanReadStream *>(&Stream());
  const uint32_t DirectoryDisk = DirectorySpan ? DirectorySpan->CurrentImage() : 0;

  FStubSize = 0xFFFFFFFFu;
  const TCodePages Pages = GetCodePages();
  // The entry count and the directory's size are only claims: they size
  // the first reservations, bounded by the bytes the file holds; the loop
  // keeps one item or record per record actually read, and a record that
  // is not there fails its signature test.
  const uint64_t TotalEntries = FInfo->TotalEntries();
  const uint64_t Room =
      DirectorySpan ? 0 : static_cast<uint64_t>(std::max<int64_t>(Stream().Size() - DirectoryStart, 0));
  const uint64_t Bytes = std::min(FInfo->DirectorySize(), Room);
  // (Bounded again before anything is reserved from them.)
  const size_t Records = static_cast<size_t>(std::min<uint64_t>(TotalEntries, Bytes / AbDirectoryFileHeaderLen + 1));
  std::unique_ptr<TAbZipDirectory> Directory;
  // A multi-part set cannot be read again at an offset from several
  // threads: it makes its items as it goes.
  if (FItemsOnDemand && !DirectorySpan) {
    Directory = std::make_unique<TAbZipDirectory>(Stream(), Pages, FExtraBytes);
    Directory->Reserve(Records);
  }

  // The items' extents, placed as the records come.
  TBlockArray<int64_t> Limits;
  Limits.reserve(std::min<size_t>(Records, (size_t{512} << 20) / AbDirectoryFileHeaderLen));
  TAbZipExtentChain Chain(Limits, Spanned() ? DirectoryDisk : 0, DirectoryStart);
  std::optional<TAbZipDirectory::TReader> Again; // the records before the order broke
  // Made once: a callable made per record would cost an allocation each.
  const std::function<std::optional<TAbZipItemExtent>(size_t)> Earlier = [this, &Directory,
                                                                          &Again](size_t aIndex) {
    if (Directory && !Again) Again.emplace(*Directory);
    return ExtentOf(Again ? &*Again : nullptr, aIndex);
  };

  TAbDirectoryReader Reader(Stream());
  std::vector<uint8_t> Record;
  size_t Read = 0;
  while (Read < TotalEntries) {
    TAbZipRecordFacts Facts;
    try {
      Facts = ReadNextRecord(Directory.get(), Reader, Pages, Record);
    } catch (const std::exception &) {
      // The end record claims more entries than the directory holds: the
      // records before the first one missing are the archive. No record at
      // all is no directory.
      if (Read == 0) throw;
      FMissingEntries = TotalEntries - Read;
      break;
    }
    const int64_t Offset = Facts.RelativeOffset;
    if (FIsExecutable && Facts.DiskNumberStart == 0 && Offset >= 0 && Offset < static_cast<int64_t>(FStubSize))
      FStubSize = static_cast<uint32_t>(Offset);
    Limits.push_back(-1);
    // An offset past 2^63 fails its item when it is extracted.
    if (Offset >= 0)
      Chain.Place(ZipItemExtent(Offset, Facts.CompressedSize, Spanned() ? Facts.DiskNumberStart : 0,
                                static_cast<uint32_t>(Read)),
                  Earlier);
    ++Read;
    bool Abort = false;
    NotifyArchiveProgress(static_cast<uint8_t>(static_cast<uint64_t>(Read) * 100 / TotalEntries), Abort);
    if (Abort) {
      SetStatus(asInvalid);
      throw EAbUserAbort();
    }
  }

  Chain.FinishPlacing();
  if (Chain.Overlap()) {
    SetStatus(asInvalid);
    throw EAbZipOverlap();
  }
  if (Directory) {
    Directory->SetDataLimits(std::move(Limits));
    Directory->Trim();
    FDirectory = std::move(Directory);
  } else {
    for (size_t i = 0; i < Read; ++i) Items(static_cast<int>(i))->SetDataLimit(Limits[i]);
  }
}

TAbZipRecordFacts TAbZipArchive::ReadNextRecord(TAbZipDirectory *aDirectory, TStream &aReader, TCodePages aPages,
                                                std::vector<uint8_t> &aRecord) {
  TAbZipRecordFacts Facts;
  if (aDirectory) {
    Facts = aDirectory->ReadRecord();
    int64_t Shifted;
    if (FExtraBytes != 0 && Facts.RelativeOffset >= 0 &&
        !__builtin_add_overflow(Facts.RelativeOffset, FExtraBytes, &Shifted))
      Facts.RelativeOffset = Shifted;
    return Facts;
  }
  auto Item = std::make_unique<TAbZipItem>();
  ReadZipDirectoryRecord(aReader, aPages, aRecord, *Item);
  ShiftZipItemOffset(*Item, FExtraBytes);
  Item->SetAction(aaNone);
  Facts = {Item->RelativeOffset(), Item->CompressedSize(), Item->UncompressedSize(), Item->DiskNumberStart(),
           Item->IsEncrypted()};
  ItemList().Add(std::move(Item));
  return Facts;
}

std::optional<TAbZipItemExtent> TAbZipArchive::ExtentOf(TAbZipDirectory::TReader *aDirectory, size_t aIndex) const {
  int64_t Offset, Compressed;
  uint32_t Disk;
  if (aDirectory) {
    const TAbZipRecordFacts F = aDirectory->Facts(aIndex);
    Offset = F.RelativeOffset;
    int64_t Shifted;
    if (FExtraBytes != 0 && Offset >= 0 && !__builtin_add_overflow(Offset, FExtraBytes, &Shifted)) Offset = Shifted;
    Compressed = F.CompressedSize;
    Disk = F.DiskNumberStart;
  } else {
    const TAbZipItem *Item = Items(static_cast<int>(aIndex));
    Offset = Item->RelativeOffset();
    Compressed = Item->CompressedSize();
    Disk = Item->DiskNumberStart();
  }
  if (Offset < 0) return std::nullopt;
  return ZipItemExtent(Offset, Compressed, Spanned() ? Disk : 0, static_cast<uint32_t>(aIndex));
}

void TAbZipArchive::ReadArchive() {
  FItemReader.reset(); // what it holds may be of another file
  FDirectory.reset();
  // An empty file is an empty archive.
  if (Stream().Size() == 0) return;
  PositionAtDirectory(FindFooter());
  ReadDirectory();
  bool Abort = false;
  NotifyArchiveProgress(100, Abort);
  SetIsDirty(false);
}

void TAbZipArchive::LoadItems() {
  if (!FDirectory) return;
  TAbZipDirectory::TReader Reader(*FDirectory);
  for (size_t i = 0; i < FDirectory->Count(); ++i) {
    auto Item = std::make_unique<TAbZipItem>();
    Reader.LoadItem(i, *Item);
    ItemList().Add(std::move(Item));
  }
  FDirectory.reset();
}

} // namespace ovk
