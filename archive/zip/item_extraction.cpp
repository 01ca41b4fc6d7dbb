#include "archive/zip/item_extraction.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "archive/exceptions.h"
#include "archive/inflate/deflate_helper.h"
#include "archive/inflate/inflate.h"
#include "archive/utilities.h"
#include "archive/zip/aes_decrypt.h"
#include "archive/zip/bit_bucket_stream.h"
#include "archive/zip/bzip2_method.h"
#include "archive/zip/decrypt.h"
#include "archive/zip/legacy_methods.h"
#include "archive/zip/lzma_method.h"
#include "archive/zip/ppmd_method.h"
#include "archive/zip/zip_methods.h"
#include "archive/zip/span_read_stream.h"
#include "archive/zip/unzip_streams.h"
#include "archive/zip/wavpack_method.h"
#include "archive/zip/xz_method.h"
#include "archive/zip/zstd_method.h"
#include "platform/files.h"

namespace ovk {

namespace {

constexpr int64_t AbCopyBufSize = 64 * 1024;
// Compressed size from which a bzip2 item's blocks are decoded side by side
// (when the reader allows more than one thread): about two blocks.
constexpr int64_t AbBzip2ParallelFrom = 2 << 20;
// Declared size from which an item's file is written behind the decoder, on
// a thread of its own: below it the few buffers of the write-behind are
// hardly handed over before the item ends.
constexpr int64_t AbWriteBehindFrom = 4 << 20;
// Of a Unix mode: the permission bits (the platform drops setuid, setgid and
// sticky).
constexpr uint32_t AbUnixPermissionBits = 0777;
// Of a link item written as a plain file: no write for group and others, no
// execute for anyone.
constexpr uint32_t AbLinkFilePermissionBits = 0644;

TAbZipArchive &AsZipArchive(TObject &Sender) {
  auto *Archive = dynamic_cast<TAbZipArchive *>(&Sender);
  if (!Archive) throw EInvalidCast();
  return *Archive;
}
TAbZipItem &AsZipItem(TAbArchiveItem *Item) {
  auto *ZipItem = dynamic_cast<TAbZipItem *>(Item);
  if (!ZipItem) throw EInvalidCast();
  return *ZipItem;
}

void CheckVersionNeeded(const TAbZipItem &Item) {
  if ((Item.VersionNeededToExtract() & 0xFF) >= AbFirstUnsupportedVersion) throw EAbZipVersion();
}

// Sizes and an offset of 2^63 and more came from 64-bit fields that no
// stream can honour.
void CheckSizesInRange(const TAbZipItem &Item) {
  if (Item.RelativeOffset() < 0 || Item.CompressedSize() < 0 || Item.UncompressedSize() < 0)
    throw EAbZipItemSizeInvalid();
}

// With the stream just past the item's local header: the data must end
// where the loader found the next item (or the directory) to begin on the
// same disk. A local header longer than the directory allows, or data
// longer than the room before the next item, would make the item read
// another item's bytes.
// Span: the stream as a multi-part one, else null.
void CheckDataInPlace(TStream &Stream, TAbSpanReadStream *Span, const TAbZipItem &Item) {
  const int64_t Limit = Item.DataLimit();
  if (Limit < 0) return;
  if (Span && Span->CurrentImage() != Item.DiskNumberStart()) return; // the header itself ran on into the next part
  const int64_t DataStart = Stream.Position();
  if (DataStart > Limit || Item.CompressedSize() > Limit - DataStart) throw EAbZipItemOutOfPlace();
}

// Positions the reader at the item's local header: a part and an offset in
// a multi-part archive (Span: the stream as one, else null), an offset
// otherwise.
void SeekLocalHeader(TStream &Stream, TAbSpanReadStream *Span, const TAbZipItem &Item) {
  if (Span)
    Span->SeekImage(Item.DiskNumberStart(), Item.RelativeOffset());
  else
    Stream.SetPosition(Item.RelativeOffset());
}

// ---- the method table ----

using TAbZipMethodDecoder = void (*)(const TAbZipItemReader &, TAbZipItem &, TStream &Input,
                                     TAbUnzipOutputStream &Output);

void DecodeStored(const TAbZipItemReader &, TAbZipItem &Item, TStream &Input, TAbUnzipOutputStream &Output) {
  // Exactly the item's size: a shorter input is the stream's read error.
  // Small items (most of a large archive's) need no buffer from the heap.
  uint8_t Small[4096];
  std::vector<uint8_t> Large;
  uint8_t *Buf = Small;
  int64_t BufSize = sizeof Small;
  if (Item.UncompressedSize() > BufSize) {
    Large.resize(static_cast<size_t>(std::min(Item.UncompressedSize(), AbCopyBufSize)));
    Buf = Large.data();
    BufSize = static_cast<int64_t>(Large.size());
  }
  for (int64_t Left = Item.UncompressedSize(); Left > 0;) {
    const int64_t n = std::min(Left, BufSize);
    Input.ReadBuffer(Buf, n);
    Output.WriteBuffer(Buf, n);
    Left -= n;
  }
  // Stored data are the content: more of them is more content than declared.
  uint8_t More;
  if (Input.Read(&More, 1) > 0) throw EAbZipItemTooLong();
}

void DecodeLegacy(const TAbZipItemReader &, TAbZipItem &Item, TStream &Input, TAbUnzipOutputStream &Output) {
  TAbUnzipHelper Helper(Input, Output);
  Helper.SetDictionarySize(Item.DictionarySize());
  Helper.SetUnCompressedSize(Item.UncompressedSize());
  Helper.SetCompressionMethod(ZipItemDataMethod(Item));
  Helper.SetShannonFanoTreeCount(Item.ShannonFanoTreeCount());
  Helper.Execute();
}

void DecodeDeflated(const TAbZipItemReader &, TAbZipItem &Item, TStream &Input, TAbUnzipOutputStream &Output) {
  TAbDeflateHelper Helper;
  if (ZipItemDataMethod(Item) == AbMethodDeflate64) Helper.SetOptions(Helper.Options() | AbDfOptionDeflate64);
  Helper.SetStreamSize(Item.CompressedSize());
  Inflate(&Input, &Output, &Helper);
}

// Whether the item's input may move around (Seek) within the item: only a
// window onto a plain archive stream can; decryption runs forward only, and a
// multi-part stream cannot seek.
bool InputCanSeek(const TAbZipItemReader &Reader, TStream &Input) {
  return dynamic_cast<TAbDfDecryptStream *>(&Input) == nullptr &&
         dynamic_cast<TAbZipAesDecryptStream *>(&Input) == nullptr &&
         dynamic_cast<TAbSpanReadStream *>(Reader.Stream) == nullptr;
}

void DecodeBzip2(const TAbZipItemReader &Reader, TAbZipItem &Item, TStream &Input, TAbUnzipOutputStream &Output) {
  // Blocks side by side pay off from a few blocks on, and need an input that
  // can be read again from the start.
  const bool Parallel =
      Reader.DecodeThreads > 1 && Item.CompressedSize() >= AbBzip2ParallelFrom && InputCanSeek(Reader, Input);
  DecodeBzip2Item(Input, Output, Item.UncompressedSize(), Parallel ? Reader.DecodeThreads : 1);
}

void DecodeLzma(const TAbZipItemReader &, TAbZipItem &Item, TStream &Input, TAbUnzipOutputStream &Output) {
  DecodeLzmaItem(Input, Output, Item.UncompressedSize(), (Item.GeneralPurposeBitFlag() & AbLzmaEndMarkerFlag) != 0);
}

void DecodeZstd(const TAbZipItemReader &, TAbZipItem &Item, TStream &Input, TAbUnzipOutputStream &Output) {
  DecodeZstdItem(Input, Output, Item.UncompressedSize());
}

void DecodeXz(const TAbZipItemReader &, TAbZipItem &Item, TStream &Input, TAbUnzipOutputStream &Output) {
  DecodeXzItem(Input, Output, Item.UncompressedSize());
}

void DecodeWavPack(const TAbZipItemReader &Reader, TAbZipItem &, TStream &Input, TAbUnzipOutputStream &Output) {
  // The library may move around in its file.
  DecodeWavPackItem(Input, Output, InputCanSeek(Reader, Input));
}

void DecodePpmd(const TAbZipItemReader &, TAbZipItem &, TStream &Input, TAbUnzipOutputStream &Output) {
  DecodePpmdItem(Input, Output);
}

struct TAbZipMethodEntry {
  uint16_t Method;
  TAbZipMethodDecoder Decode;
};
constexpr TAbZipMethodEntry AbZipMethodTable[] = {
    {AbMethodStored, DecodeStored},
    {AbMethodShrunk, DecodeLegacy},
    {AbMethodReduced1, DecodeLegacy},
    {AbMethodReduced1 + 1, DecodeLegacy},
    {AbMethodReduced1 + 2, DecodeLegacy},
    {AbMethodReduced4, DecodeLegacy},
    {AbMethodImploded, DecodeLegacy},
    {AbMethodDeflated, DecodeDeflated},
    {AbMethodDeflate64, DecodeDeflated},
    {AbMethodBzip2, DecodeBzip2},
    {AbMethodLzma, DecodeLzma},
    {AbMethodZstd, DecodeZstd},
    {AbMethodXz, DecodeXz},
    {AbMethodWavPack, DecodeWavPack},
    {AbMethodPpmd, DecodePpmd},
};

TAbZipMethodDecoder FindMethodDecoder(uint16_t aMethod) {
  for (const auto &E : AbZipMethodTable)
    if (E.Method == aMethod) return E.Decode;
  return nullptr;
}

// Names of methods other writers use that have no decoder here.
const char *KnownMethodName(uint16_t aMethod) {
  switch (aMethod) {
  case 10: return "PKWARE DCL implode";
  case 16: return "IBM z/OS CMPSC";
  case 18: return "IBM TERSE";
  case 19: return "IBM LZ77";
  case 20: return "Zstandard";
  case 94: return "MP3";
  case 96: return "JPEG";
  default: return nullptr;
  }
}

// An item that cannot be decoded here is named before any password is asked
// for: PKWARE's strong encryption would otherwise fail the traditional
// password check with a right password. An AES item (method 99) names an
// unknown strength or vendor version, and the method inside it is checked.
void CheckMethodSupported(const TAbZipItem &Item) {
  uint16_t Method = Item.CompressionMethod();
  if (Method == AbMethodAes) {
    Method = ZipAesInfo(Item).Method;
    if (Method == AbMethodAes) throw EAbZipUnsupported("AES encryption (WinZip) inside AES encryption is not supported");
  } else if (Item.IsEncrypted() && (Item.GeneralPurposeBitFlag() & AbStrongEncryptionFlag)) {
    throw EAbZipUnsupported("strong encryption (PKWARE) is not supported");
  }
  if (!FindMethodDecoder(Method)) {
    std::string What = "compression method " + std::to_string(Method);
    if (const char *Name = KnownMethodName(Method)) What += std::string(" (") + Name + ")";
    throw EAbZipUnsupported(What + " is not supported");
  }
}

} // namespace

// ---- password ----

void RequestZipPassword(TAbZipArchive &Archive, bool &Abort) {
  Abort = false;
  if (!Archive.OnNeedPassword()) return;
  TAbRawString NewPassword = Archive.Password();
  Archive.OnNeedPassword()(Archive, NewPassword);
  if (NewPassword.empty())
    Abort = true;
  else
    Archive.SetPassword(NewPassword);
}

void EnsureZipPassword(TAbZipArchive &Archive, int &Tries, bool &Abort) {
  if (Archive.Password().empty()) {
    RequestZipPassword(Archive, Abort);
    ++Tries;
  }
  if (Archive.Password().empty()) throw EAbZipInvalidPassword();
}

namespace {

// The reader's question: as RequestZipPassword, with the reader's password.
void RequestReaderPassword(TAbZipItemReader &Reader, bool &Abort) {
  Abort = false;
  if (!Reader.OnNeedPassword) return;
  TAbRawString NewPassword = Reader.Password;
  Reader.OnNeedPassword(NewPassword);
  if (NewPassword.empty())
    Abort = true;
  else
    Reader.Password = NewPassword;
}

// The archive's own item reader, password and events as a reader; a password
// typed in becomes the archive's at once, for the items after this one.
TAbZipItemReader ArchiveReader(TAbZipArchive &Archive) {
  TAbZipItemReader Reader;
  Reader.Stream = &Archive.ItemReader();
  Reader.Password = Archive.Password();
  Reader.PasswordRetries = Archive.PasswordRetries();
  if (Archive.OnNeedPassword()) {
    Reader.OnNeedPassword = [&Archive](TAbRawString &NewPassword) {
      Archive.OnNeedPassword()(Archive, NewPassword);
      if (!NewPassword.empty()) Archive.SetPassword(NewPassword);
    };
  }
  Reader.OnProgress = Archive.OnProgress();
  if (Archive.OnProcessItemFailure()) {
    Reader.OnBadCRC = [&Archive](TAbZipItem &Item) {
      Archive.NotifyItemFailure(&Item, ptExtract, ecMorvane, AbZipBadCRC);
    };
  }
  return Reader;
}

std::unique_ptr<TStream> OpenItemData(TAbZipItemReader &Reader, TAbZipItem &Item) {
  if (!Reader.Stream) throw EAbBadStream();
  TStream &Stream = *Reader.Stream;
  CheckVersionNeeded(Item);
  CheckMethodSupported(Item);
  CheckSizesInRange(Item);
  auto *Span = dynamic_cast<TAbSpanReadStream *>(&Stream);
  SeekLocalHeader(Stream, Span, Item);
  TAbZipLocalFileHeader LFH;
  LFH.LoadFromStream(Stream);
  CheckDataInPlace(Stream, Span, Item);
  // The directory's name is the one used; a different one in the local
  // header is kept for the owner to report.
  if (LFH.FileName() == Item.RawFileName()) Item.SetLocalFileName(std::nullopt);
  else Item.SetLocalFileName(LFH.FileName());
  // The byte the password must reproduce: with a data descriptor the writer
  // did not know the CRC-32 yet and used the high byte of the time.
  const uint32_t CheckValue = (LFH.GeneralPurposeBitFlag() & AbHasDataDescriptorFlag)
                                  ? static_cast<uint32_t>(LFH.LastModFileTime()) << 16
                                  : Item.CRC32();
  auto Subset = std::make_unique<TAbUnzipSubsetStream>(Stream, Item.CompressedSize());
  // An AES item is encrypted whatever its flag says; one too short for its
  // salt, password check and code fails before a password is asked for.
  std::optional<TAbZipAesInfo> Aes;
  if (Item.CompressionMethod() == AbMethodAes) {
    Aes = ZipAesInfo(Item);
    if (Item.CompressedSize() < Aes->Overhead()) throw EAbZipAesTruncated();
  }
  if (!Item.IsEncrypted() && !Aes) return Subset;

  int Tries = 0;
  bool Abort = false;
  if (Reader.Password.empty()) {
    RequestReaderPassword(Reader, Abort);
    ++Tries;
  }
  if (Reader.Password.empty()) throw EAbZipInvalidPassword();
  for (;;) {
    if (Abort) throw EAbUserAbort();
    if (Aes) {
      auto Decrypt =
          std::make_unique<TAbZipAesDecryptStream>(*Subset, *Aes, Item.CompressedSize(), Reader.Password.View());
      if (Decrypt->IsValid()) {
        Decrypt->AdoptStream(std::move(Subset));
        return Decrypt;
      }
    } else {
      auto Decrypt = std::make_unique<TAbDfDecryptStream>(*Subset, CheckValue, Reader.Password.View());
      if (Decrypt->IsValid()) {
        Decrypt->AdoptStream(std::move(Subset));
        return Decrypt;
      }
    }
    // The subset stream is back at the encryption header.
    ++Tries;
    if (Tries > Reader.PasswordRetries) throw EAbZipInvalidPassword();
    RequestReaderPassword(Reader, Abort);
  }
}

// With aBehind (the write-behind over Output) every byte is written out
// before the item's checks, and a failure of the file comes first, as it
// would without it.
void DecodeItemData(const TAbZipItemReader &Reader, TAbZipItem &Item, TStream &Input, TStream &Output,
                    TAbWriteBehindStream *aBehind = nullptr) {
  // An item that stores nothing and declares nothing has nothing to decode
  // or check (some writers give it a method whose decoder wants data). An
  // empty item with data is decoded and checked like any other.
  if (Item.UncompressedSize() == 0 && Item.CompressedSize() == 0) return;
  TAbUnzipOutputStream Wrapper(Output);
  Wrapper.SetUncompressedSize(Item.UncompressedSize());
  Wrapper.SetSizeLimit(Item.UncompressedSize());
  Wrapper.SetOnProgress(Reader.OnProgress);
  const TAbZipMethodDecoder Decode = FindMethodDecoder(ZipItemDataMethod(Item));
  if (!Decode) CheckMethodSupported(Item);
  const auto DecodeAll = [&] {
    if (!aBehind) return Decode(Reader, Item, Input, Wrapper);
    try {
      Decode(Reader, Item, Input, Wrapper);
    } catch (const EAbUserAbort &) {
      aBehind->Abandon(); // stops at once
      throw;
    } catch (...) {
      aBehind->FinishAfter(std::current_exception());
    }
    aBehind->Finish();
  };
  auto *Aes = Item.CompressionMethod() == AbMethodAes ? dynamic_cast<TAbZipAesDecryptStream *>(&Input) : nullptr;
  if (!Aes) {
    DecodeAll();
  } else {
    // An AES item is good only when its authentication code matches. When
    // the decoder fails, a code that does not match names the cause: the
    // data were changed.
    try {
      DecodeAll();
    } catch (const EAbUserAbort &) {
      throw;
    } catch (...) {
      const std::exception_ptr Failure = std::current_exception();
      try {
        Aes->Authenticate();
      } catch (const EAbZipAesAuthentication &) {
        throw;
      } catch (...) {
      }
      std::rethrow_exception(Failure);
    }
    Aes->Authenticate();
    // AE-2 items carry no CRC-32: the code was their check.
    if (!Aes->Info().ChecksCRC()) return;
  }
  // More bytes than declared never get here (the wrapper's limit); fewer are
  // left to the CRC-32, which alone decides.
  if (Item.CRC32() != Wrapper.CRC32()) {
    if (Reader.OnBadCRC)
      Reader.OnBadCRC(Item);
    else
      throw EAbZipBadCRC();
  }
}

} // namespace

// ---- shared steps ----

std::unique_ptr<TStream> OpenZipItemData(TAbZipArchive &Archive, TAbZipItem &Item) {
  TAbZipItemReader Reader = ArchiveReader(Archive);
  return OpenItemData(Reader, Item);
}

std::unique_ptr<TStream> OpenZipItemData(TAbZipArchive &Archive, TAbZipItem &Item, TStream &Source) {
  TAbZipItemReader Reader = ArchiveReader(Archive);
  Reader.Stream = &Source;
  return OpenItemData(Reader, Item);
}

void DecodeZipItemData(TAbZipArchive &Archive, TAbZipItem &Item, TStream &Input, TStream &Output) {
  DecodeItemData(ArchiveReader(Archive), Item, Input, Output);
}

// ---- installed routines ----

namespace {

// The output file, created or emptied. A file already there that cannot be
// opened for writing (a read-only one) was confirmed for replacement: it is
// removed and made anew, as unzip does. Any other create failure propagates
// as it is.
// Through aFolders (when given) in the folder as walked.
std::unique_ptr<TFileStream> CreateOutputFile(const std::string &aName, TOutputFolders *aFolders) {
  const auto Create = [&] {
    return aFolders ? aFolders->Create(aName) : std::make_unique<TFileStream>(aName, fmCreate);
  };
  const auto Delete = [&] { return aFolders ? aFolders->Delete(aName) : DeleteFile(aName); };
  try {
    return Create();
  } catch (const EFCreateError &) {
    if (!FileExists(aName)) throw;
    if (Delete() != 0) {
      SetFileAttributesEx(aName, faNormal); // Windows deletes no read-only file
      if (Delete() != 0) throw;
    }
  }
  return Create();
}

// The write-behind for the file of a large item, when the reader allows it;
// none when its thread cannot be started (the decoder then writes itself).
std::unique_ptr<TAbWriteBehindStream> StartWriteBehind(TStream &aFile, const TAbZipItem &Item,
                                                       const TAbZipItemReader &Reader) {
  if (!Reader.WriteBehind || Item.UncompressedSize() < AbWriteBehindFrom) return nullptr;
  try {
    return std::make_unique<TAbWriteBehindStream>(aFile);
  } catch (const std::system_error &) {
    return nullptr;
  }
}

// The file routine over a reader. A folder item's walk starts at
// aWalkStart (the base folder, or one below it already made). A user abort
// while the data are decoded also makes aStatusOwner (when given) invalid.
void ExtractItemToFile(const std::string &aWalkStart, TAbZipItem &ZipItem, const std::string &NewName,
                       TAbZipItemReader &Reader, TAbZipArchive *aStatusOwner) {
  const uint32_t External = ZipItem.ExternalFileAttributes();
  uint32_t Permissions = 0;
  if (ZipItem.ItemInfo().HostSystem() == AbHostUnix || External > 0x1FFFF)
    Permissions = (External >> 16) & AbUnixPermissionBits;
  // A symbolic link item becomes a plain file holding its target, which
  // nobody else may change and nobody runs.
  if (ZipItem.IsUnixSymbolicLink()) Permissions = (Permissions ? Permissions : 0644) & AbLinkFilePermissionBits;

  if (ZipItem.IsDirectory()) {
    // Made below the base folder without going through a link; its
    // attributes are set on it, never on what a link there leads to. Its
    // time cannot be set (as on Windows).
    ForceOutputFolder(aWalkStart, NewName, Reader.Folders);
    if (Permissions == 0 || SystemNamesAreWindows()) SetFileAttributes(NewName, ZipItem.NativeFileAttributes());
    if (Permissions != 0) SetFileUnixMode(NewName, Permissions);
    return;
  }
  const std::unique_ptr<TStream> Data = OpenItemData(Reader, ZipItem);
  if (Reader.Folders) {
    // The file is made in its folder as this thread walked it: walked now
    // when it has not been (the owner made it; it is walked again without
    // following a link).
    const size_t Sep = NewName.rfind('\\');
    if (Sep != std::string::npos && Sep > 0) {
      const std::string Folder = NewName.substr(0, Sep);
      if (!Reader.Folders->Holds(Folder)) ForceOutputFolder(aWalkStart, Folder, Reader.Folders);
    }
  }
  // Replaces a link at the name, never writes through it.
  auto Out = CreateOutputFile(NewName, Reader.Folders);
  const auto Remove = [&] {
    Out.reset();
    if (Reader.Folders) Reader.Folders->Delete(NewName);
    else DeleteFile(NewName);
  };
  try {
    const std::unique_ptr<TAbWriteBehindStream> Behind = StartWriteBehind(*Out, ZipItem, Reader);
    DecodeItemData(Reader, ZipItem, *Data, Behind ? static_cast<TStream &>(*Behind) : *Out, Behind.get());
  } catch (const EAbUserAbort &) {
    if (aStatusOwner) aStatusOwner->SetStatus(asInvalid);
    Remove();
    throw;
  } catch (...) {
    Remove();
    throw;
  }
  // Time and attributes on the open file. Either may fail; that is ignored.
  // An invalid DOS date raises here, after the file was written (it stays).
  SetFileModTime(*Out, ZipItem.LastModTimeAsDateTime());
  // Stored permission bits replace what the attributes would give, on a
  // system that has them (on Windows the attributes stand for them).
  if (Permissions == 0 || SystemNamesAreWindows()) SetFileAttributes(*Out, ZipItem.NativeFileAttributes());
  if (Permissions != 0) Out->SetUnixMode(Permissions);
  Out.reset(); // closes the file
}

void CheckItem(TAbZipItem &ZipItem, TAbZipItemReader &Reader) {
  if (!Reader.Stream) throw EAbBadStream();
  TStream &Stream = *Reader.Stream;
  CheckVersionNeeded(ZipItem);
  CheckSizesInRange(ZipItem);
  SeekLocalHeader(Stream, dynamic_cast<TAbSpanReadStream *>(&Stream), ZipItem);
  TAbBitBucketStream Sink;
  TAbZipLocalFileHeader LFH;
  LFH.LoadFromStream(Stream);
  // Back to the header; a multi-part stream refuses this seek.
  Stream.Seek(ZipItem.RelativeOffset(), soBeginning);

  if (LFH.VersionNeededToExtract() != ZipItem.VersionNeededToExtract() ||
      LFH.GeneralPurposeBitFlag() != ZipItem.GeneralPurposeBitFlag() ||
      LFH.LastModFileTime() != ZipItem.LastModFileTime() || LFH.LastModFileDate() != ZipItem.LastModFileDate() ||
      static_cast<uint32_t>(LFH.CRC32()) != ZipItem.CRC32())
    throw EAbZipInvalidLFH();

  const uint8_t *Zip64 = nullptr;
  uint16_t Zip64Size = 0;
  if (LFH.ExtraField().Get(AbZip64ExtraFieldID, Zip64, Zip64Size)) {
    // A local zip64 sub-field holds both sizes, uncompressed first; one too
    // short to hold them cannot match the record.
    if (Zip64Size < 16) throw EAbZipInvalidLFH();
    uint64_t Uncompressed = 0, Compressed = 0;
    for (int i = 0; i < 8; ++i) {
      Uncompressed |= static_cast<uint64_t>(Zip64[i]) << (8 * i);
      Compressed |= static_cast<uint64_t>(Zip64[8 + i]) << (8 * i);
    }
    if (Compressed != static_cast<uint64_t>(ZipItem.CompressedSize()) ||
        Uncompressed != static_cast<uint64_t>(ZipItem.UncompressedSize()))
      throw EAbZipInvalidLFH();
  } else {
    const auto Fits32 = [](int64_t v) { return v >= 0 && v <= int64_t{0xFFFFFFFF}; };
    if (!Fits32(ZipItem.CompressedSize()) || !Fits32(ZipItem.UncompressedSize()) ||
        LFH.CompressedSize() != static_cast<uint64_t>(ZipItem.CompressedSize()) ||
        LFH.UncompressedSize() != static_cast<uint64_t>(ZipItem.UncompressedSize()))
      throw EAbZipInvalidLFH();
  }
  if (!(LFH.FileName() == ZipItem.RawFileName())) throw EAbZipInvalidLFH();

  const std::unique_ptr<TStream> Data = OpenItemData(Reader, ZipItem);
  DecodeItemData(Reader, ZipItem, *Data, Sink);
}

} // namespace

void ExtractZipItemToFile(TObject &Sender, TAbArchiveItem *Item, const std::string &NewName) {
  TAbZipArchive &Archive = AsZipArchive(Sender);
  TAbZipItem &ZipItem = AsZipItem(Item);
  TAbZipItemReader Reader = ArchiveReader(Archive);
  Reader.Folders = Archive.OutputFolders();
  ExtractItemToFile(Archive.BaseDirectory(), ZipItem, NewName, Reader, &Archive);
}

void ExtractZipItemToStream(TObject &Sender, TAbArchiveItem *Item, TStream *OutStream) {
  TAbZipArchive &Archive = AsZipArchive(Sender);
  if (!OutStream) throw EAbBadStream();
  TAbZipItem &ZipItem = AsZipItem(Item);
  TAbZipItemReader Reader = ArchiveReader(Archive);
  const std::unique_ptr<TStream> Data = OpenItemData(Reader, ZipItem);
  DecodeItemData(Reader, ZipItem, *Data, *OutStream);
}

void ExtractZipItemToStream(TObject &Sender, TAbArchiveItem *Item, TStream &OutStream) {
  ExtractZipItemToStream(Sender, Item, &OutStream);
}

void CheckZipItem(TObject &Sender, TAbArchiveItem *Item) {
  TAbZipArchive &Archive = AsZipArchive(Sender);
  TAbZipItem &ZipItem = AsZipItem(Item);
  TAbZipItemReader Reader = ArchiveReader(Archive);
  CheckItem(ZipItem, Reader);
}

// ---- one item over a reader of its own ----

void ExtractZipItemToFileWith(const std::string &BaseDirectory, TAbZipItem &Item, const std::string &NewName,
                          TAbZipItemReader &Reader) {
  ExtractItemToFile(BaseDirectory, Item, NewName, Reader, nullptr);
}

void ExtractZipItemToStreamWith(TAbZipItem &Item, TStream &OutStream, TAbZipItemReader &Reader) {
  const std::unique_ptr<TStream> Data = OpenItemData(Reader, Item);
  DecodeItemData(Reader, Item, *Data, OutStream);
}

void CheckZipItemWith(TAbZipItem &Item, TAbZipItemReader &Reader) { CheckItem(Item, Reader); }

} // namespace ovk
