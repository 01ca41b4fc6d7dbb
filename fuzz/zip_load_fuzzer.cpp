// libFuzzer harness for loading a ZIP directory from memory.
//
// The first byte picks the process's code-page pair (so the name decoding
// runs through UTF-8, the Unicode sub-fields, the OEM test and several
// 8-bit code pages); the rest is the archive. Loading may fail only with
// the errors the loading rules name: EAbZipInvalid, the stream read error,
// EAbZipBadSpanStream (a spanned footer over a stream the archive does not
// own), or EAbZipOverlap (items that overlap). After a load, every item's
// derived properties are read, every decoded name goes through the
// output-path rule, whose guarantee is checked, and every name is found
// again through the list's hash. A loaded archive must hold no local header
// inside another item's header or least data extent (checked pair by pair,
// apart from the loader's sorted pass), and every item whose declared size is
// small is extracted into a sink that checks no more than that size arrives.
// The same input is loaded again with items on demand (the records read
// again for each item): the outcome, the findings and every item must be the same,
// and every item the quick test passes must pass the full test without a word.
// Anything else (an assertion, another exception, a sanitizer report) is a
// finding.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "archive/exceptions.h"
#include "archive/zip/bit_bucket_stream.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/quick_test.h"
#include "archive/zip/zip_archive.h"
#include "platform/codepages.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace {

const ovk::TCodePages Pairs[] = {{1252, 437}, {949, 949}, {1251, 866}, {932, 932}, {1253, 737}, {1250, 852}};

// The output-path guarantee, checked independently: relative, no network
// part, and every component an ordinary name (a directory may keep one
// trailing backslash); where names have Windows' meanings also no drive or
// stream and no component of only dots and blanks, elsewhere no "." or "..".
bool StaysInside(std::string aName) {
  const bool Windows = ovk::SystemNamesAreWindows();
  if (!aName.empty() && aName.back() == '\\') aName.pop_back();
  if (aName.empty() || aName.front() == '\\') return false;
  if (aName.find_first_of(Windows ? ":/" : "/") != std::string::npos || aName.find('\0') != std::string::npos ||
      aName.find("\\\\") != std::string::npos)
    return false;
  size_t Start = 0;
  for (;;) {
    size_t End = aName.find('\\', Start);
    std::string Part = aName.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
    if (Windows ? Part.find_first_not_of(". ") == std::string::npos : Part == "." || Part == "..") return false;
    if (End == std::string::npos) return true;
    Start = End + 1;
  }
}

void CheckItems(ovk::TAbZipArchive &aArchive) {
  for (int i = 0; i < aArchive.Count(); ++i) {
    ovk::TAbZipItem *Item = aArchive.Items(i);
    const std::string Name = Item->FileName();
    if (!ovk::IsValidUtf8(Name)) std::abort();
    (void)Item->IsDirectory();
    (void)Item->NativeFileAttributes();
    (void)Item->CompressionRatio();
    (void)Item->DeflationOption();
    (void)Item->DictionarySize();
    (void)Item->ShannonFanoTreeCount();
    (void)Item->HasDataDescriptor();
    try {
      (void)Item->LastModTimeAsDateTime();
    } catch (const ovk::EConvertError &) {
      // a DOS date or time out of range
    }
    for (bool Restore : {false, true}) {
      std::optional<std::string> Out = ovk::MakeStoredOutputName(Name, Item->IsDirectory(), Restore);
      if (Out && !StaysInside(*Out)) std::abort();
    }
    if (aArchive.FindFile(Name) < 0) std::abort();
  }
}

// No local header lies inside another item's header or least data extent.
void CheckNoOverlap(ovk::TAbZipArchive &aArchive) {
  for (int i = 0; i < aArchive.Count(); ++i) {
    const ovk::TAbZipItem *A = aArchive.Items(i);
    if (A->RelativeOffset() < 0) continue;
    const int64_t Data = A->CompressedSize() > 0 ? A->CompressedSize() : 0;
    for (int j = 0; j < aArchive.Count(); ++j) {
      const int64_t B = aArchive.Items(j)->RelativeOffset();
      if (j == i || B < A->RelativeOffset()) continue;
      if (B - A->RelativeOffset() < 30 || B - A->RelativeOffset() - 30 < Data) std::abort();
    }
  }
}

// Counts what arrives and stops the run when it passes the declared size.
class TCappedSink : public ovk::TStream {
public:
  explicit TCappedSink(int64_t aDeclared) : FDeclared(aDeclared) {}
  int64_t Read(void *, int64_t) override { return 0; }
  int64_t Write(const void *, int64_t Count) override {
    FTotal += Count;
    if (FTotal > FDeclared) std::abort();
    return Count;
  }
  int64_t Seek(int64_t, ovk::TSeekOrigin) override { return FTotal; }

private:
  int64_t FDeclared;
  int64_t FTotal = 0;
};

// Items of up to 1 MiB, every method but the two whose models may take
// hundreds of megabytes (PPMd, WavPack).
void ExtractSmallItems(ovk::TAbZipArchive &aArchive) {
  constexpr int64_t MaxDeclared = 1 << 20;
  for (int i = 0; i < aArchive.Count(); ++i) {
    ovk::TAbZipItem *Item = aArchive.Items(i);
    if (Item->UncompressedSize() > MaxDeclared || Item->IsEncrypted() || Item->CompressionMethod() == 97 ||
        Item->CompressionMethod() == 98)
      continue;
    TCappedSink Sink(Item->UncompressedSize() < 0 ? 0 : Item->UncompressedSize());
    try {
      ovk::ExtractZipItemToStream(aArchive, Item, Sink);
    } catch (const std::exception &) {
      // any failure of the item's own is fine; only the size counts here
    }
  }
}

// The outcome of a load, as one text: the error's class, or nothing.
template <typename F> std::string LoadOutcome(F &&aLoad) {
  try {
    aLoad();
    return {};
  } catch (const ovk::EAbZipInvalid &) {
    return "invalid";
  } catch (const ovk::EReadError &) {
    return "read error";
  } catch (const ovk::EAbZipBadSpanStream &) {
    return "span stream";
  } catch (const ovk::EAbZipOverlap &) {
    return "overlap";
  }
}

bool SameItem(const ovk::TAbZipItem &A, const ovk::TAbZipItem &B) {
  return A.FileName() == B.FileName() && A.RawFileName() == B.RawFileName() &&
         A.CompressedSize() == B.CompressedSize() && A.UncompressedSize() == B.UncompressedSize() &&
         A.RelativeOffset() == B.RelativeOffset() && A.DataLimit() == B.DataLimit() &&
         A.DiskNumberStart() == B.DiskNumberStart() && A.CRC32() == B.CRC32() &&
         A.CompressionMethod() == B.CompressionMethod() && A.GeneralPurposeBitFlag() == B.GeneralPurposeBitFlag() &&
         A.ExternalFileAttributes() == B.ExternalFileAttributes() && A.FileComment() == B.FileComment() &&
         A.ExtraField().Buffer() == B.ExtraField().Buffer();
}

// Loads the input again with items on demand and compares with aListed,
// loaded the ordinary way with the outcome aOutcome.
void CheckOnDemand(const uint8_t *aData, size_t aSize, ovk::TAbZipArchive &aListed, const std::string &aOutcome) {
  ovk::TReadOnlyMemoryStream Stream(aData, static_cast<int64_t>(aSize));
  ovk::TAbZipArchive Archive(Stream, "fuzz.zip");
  Archive.SetItemsOnDemand(true);
  if (LoadOutcome([&] { Archive.Load(); }) != aOutcome) std::abort();
  if (!aOutcome.empty()) return; // (the ordinary load keeps the items read before a failure)
  const ovk::TAbZipDirectory *Directory = Archive.Directory();
  if (!Directory && aListed.Count() != 0) std::abort(); // an empty file has no directory
  if (Directory && Directory->Count() != static_cast<size_t>(aListed.Count())) std::abort();
  if (Archive.ExtraBytes() != aListed.ExtraBytes() || Archive.MissingEntries() != aListed.MissingEntries() ||
      Archive.StubSize() != aListed.StubSize())
    std::abort();
  ovk::TAbZipItem Item; // one object for every record, as callers use it
  std::optional<ovk::TAbZipDirectory::TReader> Records;
  std::optional<ovk::TAbZipQuickTest> Quick;
  if (Directory) Records.emplace(*Directory), Quick.emplace(*Directory);
  ovk::TReadOnlyMemoryStream Data(aData, static_cast<int64_t>(aSize));
  for (int i = 0; i < aListed.Count(); ++i) {
    Directory->LoadItem(static_cast<size_t>(i), Item);
    if (!SameItem(Item, *aListed.Items(i))) std::abort();
    int64_t Size = -1;
    if (!Quick->Passes(*Records, static_cast<size_t>(i), Size)) continue;
    if (Size != Item.UncompressedSize()) std::abort();
    ovk::TAbZipItemReader Reader;
    Reader.Stream = &Data;
    ovk::TAbBitBucketStream Sink;
    try {
      ovk::ExtractZipItemToStreamWith(Item, Sink, Reader);
    } catch (const std::exception &) {
      std::abort(); // the quick test passed what the full one does not
    }
    if (Item.LocalFileName()) std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) return 0;
  ovk::SetCodePages(Pairs[Data[0] % (sizeof Pairs / sizeof Pairs[0])]);
  ovk::TReadOnlyMemoryStream Stream(Data + 1, static_cast<int64_t>(Size - 1));
  ovk::TAbZipArchive Archive(Stream, "fuzz.zip");
  const std::string Outcome = LoadOutcome([&] { Archive.Load(); });
  const bool Loaded = Outcome.empty();
  CheckOnDemand(Data + 1, Size - 1, Archive, Outcome);
  // The items read before a failure stay in the list and must be sound too.
  CheckItems(Archive);
  // Data in front is never more than the file, nor negative.
  if (Archive.ExtraBytes() < 0 || Archive.ExtraBytes() > static_cast<int64_t>(Size)) std::abort();
  if (Loaded) {
    CheckNoOverlap(Archive);
    ExtractSmallItems(Archive);
  }
  return 0;
}
