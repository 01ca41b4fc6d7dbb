/*
 * Decrypts traditionally encrypted ZIP data with a three-register stream cipher, wrapped in a read
 * stream over the item's raw bytes. The header check keys the registers and leaves them ready for
 * the first data byte; decoding before it has succeeded is an assertion failure. Each decrypted
 * byte changes the registers, so data must pass through once and in order.
 */
#include "archive/zip/decrypt.h"

#include "archive/crc32.h"
#include "platform/exceptions.h"

namespace ovk {

namespace {
constexpr uint32_t AbZipKey0Init = 0x12345678u;
constexpr uint32_t AbZipKey1Init = 0x23456789u;
constexpr uint32_t AbZipKey2Init = 0x34567890u;
constexpr uint32_t AbZipKey1Multiplier = 134775813u; // 0x08088405
} // namespace

// ---- TAbZipDecryptEngine ----

inline void TAbZipDecryptEngine::zdeUpdateKeys(uint8_t aPlain) {
  // The order matters: key 1 takes the low byte of the new key 0, and key 2 the top byte of the
  // new key 1.
  FState[0] = UpdateCrc32Byte(aPlain, FState[0]);
  FState[1] = (FState[1] + (FState[0] & 0xFFu)) * AbZipKey1Multiplier + 1u;
  FState[2] = UpdateCrc32Byte(static_cast<uint8_t>(FState[1] >> 24), FState[2]);
}

inline uint8_t TAbZipDecryptEngine::zdeDecryptByte(uint8_t aCipher) {
  // With key 2 at 0x34567890, t is 0x7892, t * 0x7893 is 0x38C9ABD6, and the keystream byte is
  // 0xAB.
  const uint32_t t = (FState[2] & 0xFFFFu) | 2u;
  const auto Plain = static_cast<uint8_t>(aCipher ^ static_cast<uint8_t>((t * (t ^ 1u)) >> 8));
  zdeUpdateKeys(Plain);
  return Plain;
}

void TAbZipDecryptEngine::zdeInitState(std::string_view aPassphrase) {
  // Starting from the constants each time keeps a failed password from affecting the next one.
  FState = {AbZipKey0Init, AbZipKey1Init, AbZipKey2Init};
  for (char c : aPassphrase) zdeUpdateKeys(static_cast<uint8_t>(c));
}

bool TAbZipDecryptEngine::VerifyHeader(const TAbZipEncryptHeader &aHeader,
                                       std::string_view aPassphrase, uint32_t aCheckValue) {
  OVK_ASSERT(!aPassphrase.empty(), "TAbZipDecryptEngine.VerifyHeader: need a passphrase");
  zdeInitState(aPassphrase);
  uint8_t Last = 0;
  // All twelve bytes must be decrypted although only the last is compared, since each one advances
  // the keys. A check value of 0xA1B2C3D4 needs a last byte of 0xA1.
  for (uint8_t c : aHeader) Last = zdeDecryptByte(c);
  FReady = Last == static_cast<uint8_t>(aCheckValue >> 24);
  return FReady;
}

uint8_t TAbZipDecryptEngine::Decode(uint8_t aCh) {
  OVK_ASSERT(FReady, "TAbZipDecryptEngine.Decode: must successfully call VerifyHeader first");
  return zdeDecryptByte(aCh);
}

void TAbZipDecryptEngine::DecodeBuffer(void *aBuffer, int64_t aCount) {
  OVK_ASSERT(FReady, "TAbZipDecryptEngine.Decode: must successfully call VerifyHeader first");
  // The keys live in registers for the loop; the state is written back once.
  uint32_t k0 = FState[0], k1 = FState[1], k2 = FState[2];
  auto *p = static_cast<uint8_t *>(aBuffer);
  for (int64_t i = 0; i < aCount; ++i) {
    // The same steps as zdeDecryptByte and zdeUpdateKeys, on local copies of the keys. Both
    // versions must stay in agreement, or Decode and DecodeBuffer would give different data.
    const uint32_t t = (k2 & 0xFFFFu) | 2u;
    const auto Plain = static_cast<uint8_t>(p[i] ^ static_cast<uint8_t>((t * (t ^ 1u)) >> 8));
    p[i] = Plain;
    k0 = UpdateCrc32Byte(Plain, k0);
    k1 = (k1 + (k0 & 0xFFu)) * AbZipKey1Multiplier + 1u;
    k2 = UpdateCrc32Byte(static_cast<uint8_t>(k1 >> 24), k2);
  }
  FState = {k0, k1, k2};
}

// ---- TAbDfDecryptStream ----

TAbDfDecryptStream::TAbDfDecryptStream(TStream &aStream, uint32_t aCheckValue,
                                       std::string_view aPassphrase)
    : FCheckValue(aCheckValue), FEngine(std::make_unique<TAbZipDecryptEngine>()),
      FPassphrase(aPassphrase), FStream(aStream) {}

TAbDfDecryptStream::~TAbDfDecryptStream() = default;

bool TAbDfDecryptStream::IsValid() {
  TAbZipEncryptHeader Header;
  FStream.ReadBuffer(Header.data(), AbZipEncryptHeaderLen);
  FReady = FEngine->VerifyHeader(Header, FPassphrase, FCheckValue);
  // OpenItemData tries the next password with a new object over the same inner stream, which would
  // otherwise take item data for the header.
  if (!FReady) FStream.Seek(-AbZipEncryptHeaderLen, soCurrent);
  return FReady;
}

int64_t TAbDfDecryptStream::Read(void *aBuffer, int64_t aCount) {
  OVK_ASSERT(FReady, "TAbDfDecryptStream.Read: the stream header has not been verified");
  const int64_t Got = FStream.Read(aBuffer, aCount);
  // Only the bytes really read are decrypted: running over the rest of the buffer would advance
  // the keys too far and spoil the next read.
  if (Got > 0) FEngine->DecodeBuffer(aBuffer, Got);
  return Got;
}

int64_t TAbDfDecryptStream::Write(const void *, int64_t) {
  OVK_ASSERT(false, "TAbDfDecryptStream.Write: the stream is read-only");
  return 0;
}

int64_t TAbDfDecryptStream::Seek(int64_t aOffset, TSeekOrigin aOrigin) {
  return FStream.Seek(aOffset, aOrigin);
}

void TAbDfDecryptStream::AdoptStream(std::unique_ptr<TStream> aStream) {
  // Reading goes on through FStream; adoption only ties that stream's lifetime to this object.
  // OpenItemData adopts after a successful check, so a failed attempt does not free the input.
  OVK_ASSERT(aStream.get() == &FStream, "TAbDfDecryptStream.AdoptStream: not the inner stream");
  FOwnedStream = std::move(aStream);
}

} // namespace ovk
