// Traditional PKWARE decryption of ZIP items (flag bit 0).
//
// The cipher is the stream cipher of the ZIP application note, keyed by three
// 32-bit registers:
//   init:    key0 = 0x12345678, key1 = 0x23456789, key2 = 0x34567890, then
//            update(b) for every byte b of the password;
//   update:  key0 = crc32_step(key0, b)
//            key1 = (key1 + (key0 & 0xFF)) * 134775813 + 1   (mod 2^32)
//            key2 = crc32_step(key2, key1 >> 24)
//            where crc32_step is the plain CRC-32 byte step, no complement;
//   keystream byte: t = (key2 & 0xFFFF) | 2; ((t * (t ^ 1)) >> 8) & 0xFF;
//   decrypt c: p = c ^ keystream byte, then update(p).
// Twelve encrypted header bytes precede the item's data and count towards its
// compressed size. After decrypting them with a password, the twelfth must
// equal the high byte of a check value: the item's CRC-32, or, when the item
// has a data descriptor, its local header's DOS time shifted left by 16. The
// other eleven bytes are random and are not examined, so one wrong password
// in 256 passes the check; the item's CRC-32 check catches it later.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/object.h"
#include "platform/streams.h"

namespace ovk {

constexpr int AbZipEncryptHeaderLen = 12;
using TAbZipEncryptHeader = std::array<uint8_t, AbZipEncryptHeaderLen>;

class TAbZipDecryptEngine : public TObject {
public:
  TAbZipDecryptEngine() = default;

  // Keys the cipher with aPassphrase (8-bit bytes), decrypts the header and
  // compares its last byte with the high byte of aCheckValue. The answer is
  // also kept as the engine's ready state. An empty passphrase is a misuse
  // (EAssertionFailed).
  bool VerifyHeader(const TAbZipEncryptHeader &aHeader, std::string_view aPassphrase,
                    uint32_t aCheckValue);
  // Decrypt one byte / a buffer in place. Only after a successful
  // VerifyHeader (EAssertionFailed otherwise).
  uint8_t Decode(uint8_t aCh);
  void DecodeBuffer(void *aBuffer, int64_t aCount);

  bool Ready() const { return FReady; }

private:
  void zdeInitState(std::string_view aPassphrase);
  void zdeUpdateKeys(uint8_t aPlain);
  uint8_t zdeDecryptByte(uint8_t aCipher);

  bool FReady = false;
  std::array<uint32_t, 3> FState{}; // key 0, key 1, key 2
};

// Read-only stream that decrypts the item's raw data on the fly. The inner
// stream must stand at the encryption header; IsValid reads and checks it.
class TAbDfDecryptStream : public TStream {
public:
  TAbDfDecryptStream(TStream &aStream, uint32_t aCheckValue, std::string_view aPassphrase);
  ~TAbDfDecryptStream() override;
  TAbDfDecryptStream(const TAbDfDecryptStream &) = delete;
  TAbDfDecryptStream &operator=(const TAbDfDecryptStream &) = delete;

  // Reads the 12-byte header (a short read raises EReadError) and verifies it
  // with the password. On failure the inner stream is moved 12 bytes back, so
  // that another attempt reads the same header.
  bool IsValid();
  // Reads up to aCount bytes from the inner stream and decrypts those read,
  // in place. Only after IsValid answered true (EAssertionFailed otherwise).
  int64_t Read(void *aBuffer, int64_t aCount) override;
  // Always EAssertionFailed: the stream is read-only.
  int64_t Write(const void *aBuffer, int64_t aCount) override;
  // Passed to the inner stream unchanged; the cipher state is not adjusted,
  // so only forward reading by the decoder is meaningful.
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override;

  // Frees the inner stream with this one. aStream must be the inner stream
  // given at construction.
  void AdoptStream(std::unique_ptr<TStream> aStream);
  bool OwnsStream() const { return FOwnedStream != nullptr; }
  TStream &Stream() const { return FStream; }

private:
  uint32_t FCheckValue;
  std::unique_ptr<TAbZipDecryptEngine> FEngine;
  std::unique_ptr<TStream> FOwnedStream; // set when OwnsStream
  std::string FPassphrase;               // 8-bit password bytes
  bool FReady = false;
  TStream &FStream;
};

} // namespace ovk
