// Extraction of one ZIP item: the three routines an owner installs in a
// TAbZipArchive (ExtractHelper, ExtractToStreamHelper, TestHelper) and the
// steps they share.
//
// The road of one item: seek to its local header, read it, wrap the item's
// stored bytes in a TAbUnzipSubsetStream, run the password loop over a
// TAbDfDecryptStream when the item is encrypted, decode by method into a
// TAbUnzipOutputStream (which computes the CRC-32 and reports progress), and
// compare the CRC-32 with the directory's. The file of a large item is
// written by a TAbWriteBehindStream while the decoder goes on; every byte
// is out before the checks, and the thread ends with the item. Every value used comes from the
// central directory record, except the choice of the password check byte,
// which follows the local header's flag bit 3.
//
// Methods, by number: 0 stored, 1 shrunk, 2-5 reduced, 6 imploded (all three
// by TAbUnzipHelper), 8 deflated and 9 deflate64 (Inflate), 12 bzip2, 14 LZMA,
// 93 Zstandard, 95 XZ, 97 WavPack, 98 PPMd; any other number is
// EAbZipInvalidMethod. Method 99 is WinZip AES encryption around one of
// these (aes_decrypt.h): the password loop runs over a
// TAbZipAesDecryptStream, and the item's authentication code is checked
// after decoding, before its CRC-32 (AE-1 only).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "archive/zip/zip_archive.h"
#include "archive/zip/zip_item.h"
#include "platform/streams.h"

namespace ovk {

// What extracting one item needs besides the item: the archive file to read
// it from, the password and whom to ask for another, where progress goes.
// The installed routines make one from the archive (its ItemReader,
// password and events). A caller that extracts items side by side gives each
// thread its own, with a stream that no other thread moves (a
// TBufferedReadStream of its own over the archive's Stream(), which reads at
// offsets), and calls the entries at the end of this file: they read the
// loaded directory and write nothing shared but the item's LocalFileName, so
// different items of one archive may be extracted at once.
struct TAbZipItemReader {
  TStream *Stream = nullptr; // the archive (EAbBadStream when absent)
  TAbRawString Password;     // tried first; an answer from OnNeedPassword replaces it
  int PasswordRetries = 3;   // wrong passwords asked again before EAbZipInvalidPassword
  // Asked with the current password; an empty answer gives up the item
  // (EAbUserAbort, or EAbZipInvalidPassword when there was none).
  std::function<void(TAbRawString &NewPassword)> OnNeedPassword;
  TAbProgressEvent OnProgress; // the item's percent; Abort stops it (EAbUserAbort)
  // A CRC-32 that does not match: reported here, or EAbZipBadCRC when unset.
  std::function<void(TAbZipItem &Item)> OnBadCRC;
  // Threads that may decode one item: the blocks of a large bzip2 item, on
  // threads of their own while the caller writes. 1 decodes on the calling
  // thread only.
  int DecodeThreads = 1;
  // A large item's file written by a thread of its own while the data are
  // decoded (TAbWriteBehindStream); false writes it on the decoding thread.
  bool WriteBehind = true;
  // The output folders the calling thread has walked (its own): a file is
  // made in its folder as walked, a folder item walked through them. None:
  // by path.
  TOutputFolders *Folders = nullptr;
};

// The item's stored bytes as a stream, decrypted when the item is encrypted;
// the caller owns it (and, through it, the subset stream inside).
// EAbZipVersion for version needed 6.4 or later, EAbZipInvalid for a wrong
// local header signature, EAbUserAbort / EAbZipInvalidPassword from the
// password loop.
std::unique_ptr<TStream> OpenZipItemData(TAbZipArchive &Archive, TAbZipItem &Item);
// The same through a reader of the caller's (a TBufferedReadStream over
// Archive.Stream() of its own, or the archive's ItemReader), which the
// returned stream reads from. The password loop still asks the archive.
std::unique_ptr<TStream> OpenZipItemData(TAbZipArchive &Archive, TAbZipItem &Item, TStream &Source);

// Decodes the whole item from Input into Output by method and checks the
// CRC-32: a mismatch is EAbZipBadCRC, or, when the archive has an item-failure
// handler, that handler's report (ptExtract, ecMorvane, 19) and no exception.
// An item of uncompressed size 0 decodes nothing and checks nothing.
void DecodeZipItemData(TAbZipArchive &Archive, TAbZipItem &Item, TStream &Input, TStream &Output);

// The password questions of the loop in OpenZipItemData.
// RequestZipPassword: asks OnNeedPassword (when assigned) with a copy of the
// current password; an empty answer sets Abort, any other becomes the
// archive's password. EnsureZipPassword: when the password is empty, asks
// once (counting a try); still empty afterwards is EAbZipInvalidPassword.
void EnsureZipPassword(TAbZipArchive &Archive, int &Tries, bool &Abort);
void RequestZipPassword(TAbZipArchive &Archive, bool &Abort);

// The installed routines. Sender must be a TAbZipArchive and Item a
// TAbZipItem (EInvalidCast otherwise).
//
// ExtractZipItemToFile: a folder item creates the folder NewName with its
// missing parents; a file item is decoded into the new (or truncated) file
// NewName, which is deleted again when decoding or closing fails (a user
// abort also makes the archive invalid). Afterwards the time and attributes
// of NewName are set from the item (failures ignored; an invalid DOS date
// raises the conversion error with the file kept); an item made on Unix also
// gets its permission bits back.
void ExtractZipItemToFile(TObject &Sender, TAbArchiveItem *Item, const std::string &NewName);
// Decodes the item into OutStream at its position (EAbBadStream when absent).
void ExtractZipItemToStream(TObject &Sender, TAbArchiveItem *Item, TStream *OutStream);
void ExtractZipItemToStream(TObject &Sender, TAbArchiveItem *Item, TStream &OutStream);
// Compares the local header with the directory record (EAbZipInvalidLFH at
// the first difference), then decodes the item into a discarding sink.
void CheckZipItem(TObject &Sender, TAbArchiveItem *Item);

// The same three over a reader of the caller's own. Nothing of the archive
// is written (a user abort leaves its status alone); BaseDirectory is the
// folder below which a folder item is made. Different items may go through
// these from several threads at once, each thread with its own reader.
void ExtractZipItemToFileWith(const std::string &BaseDirectory, TAbZipItem &Item, const std::string &NewName,
                              TAbZipItemReader &Reader);
void ExtractZipItemToStreamWith(TAbZipItem &Item, TStream &OutStream, TAbZipItemReader &Reader);
void CheckZipItemWith(TAbZipItem &Item, TAbZipItemReader &Reader);

} // namespace ovk
