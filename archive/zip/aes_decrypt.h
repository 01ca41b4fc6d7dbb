// WinZip AES encryption of ZIP items (method 99, AE-1 and AE-2).
//
// An AES item's directory record and local header carry method 99 and the
// extra field 0x9901, seven bytes:
//   offset 0  2 bytes  vendor version: 1 (AE-1) or 2 (AE-2), little-endian
//   offset 2  2 bytes  vendor ID "AE"
//   offset 4  1 byte   strength: 1, 2, 3 for 128, 192, 256-bit keys
//   offset 5  2 bytes  the method the data were compressed with
// The item's stored bytes are
//   salt (8, 12 or 16 bytes: half the key length) | password check (2 bytes)
//   | encrypted data | authentication code (10 bytes)
// PBKDF2-HMAC-SHA1 over the password and the salt, 1000 iterations, gives
// the AES key, then an HMAC-SHA1 key of the same length, then the two bytes
// the password check must equal. The data are AES in counter mode: the
// counter block is a 128-bit little-endian number starting at 1, one per 16
// bytes. The authentication code is the first 10 bytes of HMAC-SHA1 over the
// encrypted data. AE-1 items also carry the data's CRC-32; AE-2 items carry 0
// there and the code is their only check.
//
// The cryptography is nettle's; this unit only lays out the format.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/object.h"
#include "platform/streams.h"

namespace ovk {

class TAbExtraField;
class TAbZipItem;

constexpr uint16_t AbWinZipAesExtraFieldID = 0x9901;
constexpr int AbZipAesPasswordCheckLen = 2;
constexpr int AbZipAesAuthCodeLen = 10;

// The 0x9901 field of an item, as stored (untrusted).
struct TAbZipAesInfo {
  uint16_t VendorVersion = 0; // 1 (AE-1) or 2 (AE-2)
  uint16_t VendorID = 0;      // "AE": 0x4541
  uint8_t Strength = 0;       // 1, 2, 3
  uint16_t Method = 0;        // the compression method of the data

  bool KnownVendor() const { return VendorID == 0x4541 && (VendorVersion == 1 || VendorVersion == 2); }
  bool KnownStrength() const { return Strength >= 1 && Strength <= 3; }
  // Key length in bytes (16, 24, 32); 0 for an unknown strength.
  int KeyLength() const { return KnownStrength() ? 8 + 8 * Strength : 0; }
  int SaltLength() const { return KeyLength() / 2; }
  // Stored bytes besides the encrypted data: salt, password check, code.
  int Overhead() const { return SaltLength() + AbZipAesPasswordCheckLen + AbZipAesAuthCodeLen; }
  // Whether the item's CRC-32 is to be checked (AE-1 only).
  bool ChecksCRC() const { return VendorVersion == 1; }
};

// The item's 0x9901 field; none when absent or shorter than 7 bytes.
std::optional<TAbZipAesInfo> FindZipAesInfo(const TAbExtraField &aExtraField);
// The 0x9901 field of a method 99 item, checked: EAbZipUnsupported naming
// what is missing or unknown (no field, another vendor or version, a
// strength other than 1 to 3).
TAbZipAesInfo ZipAesInfo(const TAbZipItem &aItem);
// The method the item's data are compressed with: the method inside the
// 0x9901 field of an AES item (99 when that field is missing), the item's
// own otherwise.
uint16_t ZipItemDataMethod(const TAbZipItem &aItem);

// Keys of one item: the AES key schedule, the HMAC key and the password
// check, derived from the password and the salt.
class TAbZipAesKeys;

// Read-only stream of an AES item's decrypted data over its stored bytes.
// The inner stream must stand at the salt and hold exactly aStoredSize more
// bytes of the item. Reading decrypts; every encrypted byte read goes
// through the HMAC once, also when the decoder reads ahead and seeks back.
class TAbZipAesDecryptStream : public TStream {
public:
  // aStoredSize below aInfo.Overhead() is EAbZipAesTruncated; an unknown
  // strength is a misuse (EAssertionFailed).
  TAbZipAesDecryptStream(TStream &aStream, const TAbZipAesInfo &aInfo, int64_t aStoredSize,
                         std::string_view aPassword);
  ~TAbZipAesDecryptStream() override;
  TAbZipAesDecryptStream(const TAbZipAesDecryptStream &) = delete;
  TAbZipAesDecryptStream &operator=(const TAbZipAesDecryptStream &) = delete;

  // Reads the salt and the password check (EAbZipAesTruncated when they are
  // not all there), derives the keys and compares the check. On a mismatch
  // the inner stream is moved back to the salt, so that another attempt
  // reads it again. An empty password is a misuse (EAssertionFailed).
  bool IsValid();
  // Decrypts up to aCount bytes of the data (the code after them is never
  // returned). The inner stream ending before the data do is
  // EAbZipAesTruncated. Only after IsValid answered true.
  int64_t Read(void *aBuffer, int64_t aCount) override;
  // Always EAssertionFailed: the stream is read-only.
  int64_t Write(const void *aBuffer, int64_t aCount) override;
  // Positions within the data (clamped to them); moving forward past what
  // was read reads the bytes in between.
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override;
  int64_t Size() override { return FDataSize; }

  // Runs the HMAC over the data not yet read, reads the stored code and
  // compares: EAbZipAesAuthentication when they differ, EAbZipAesTruncated
  // when the item ends first. Leaves the inner stream after the code.
  void Authenticate();

  // Frees the inner stream with this one (it must be the stream given at
  // construction).
  void AdoptStream(std::unique_ptr<TStream> aStream);
  const TAbZipAesInfo &Info() const { return FInfo; }

private:
  // Reads exactly aCount bytes of the inner stream, or EAbZipAesTruncated.
  void ReadInner(void *aBuffer, int64_t aCount);
  // Decrypts aCount bytes at data position aPos in place.
  void Decrypt(uint8_t *aBuffer, int64_t aCount, int64_t aPos);

  TStream &FStream;
  std::unique_ptr<TStream> FOwnedStream;
  TAbZipAesInfo FInfo;
  std::string FPassword;
  std::unique_ptr<TAbZipAesKeys> FKeys;
  int64_t FDataStart = 0;  // position of the first data byte in the inner stream
  int64_t FDataSize = 0;   // encrypted data bytes
  int64_t FPos = 0;        // read position within the data
  int64_t FHashed = 0;     // data bytes that went through the HMAC (from 0)
  bool FReady = false;
};

} // namespace ovk
