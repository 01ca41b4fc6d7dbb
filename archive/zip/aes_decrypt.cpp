/*
 * Decrypts AES-encrypted ZIP items while they are read and checks their authentication code. The
 * 0x9901 extra field is parsed into a TAbZipAesInfo, whose lengths tell the stream where its data
 * start and end. IsValid must return true before data can be read, because it derives the keys
 * that reading and authentication share. From then on bytes go from the inner stream into the HMAC
 * and are then decrypted in place. FPos is where reading stands and FHashed how far the HMAC has
 * come, so seeking back never hashes a byte twice.
 */
#include "archive/zip/aes_decrypt.h"

#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/memxor.h>
#include <nettle/pbkdf2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "archive/extra_field.h"
#include "archive/zip/zip_item.h"
#include "archive/zip/zip_methods.h"
#include "platform/exceptions.h"

namespace ovk {

namespace {

constexpr int AbZipAesIterations = 1000;
constexpr int AbZipAesFieldSize = 7;
constexpr int AbAesBlock = 16;
// Counter blocks encrypted in one library call.
constexpr int AbKeystreamBlocks = 256;
// Upper bound of the scratch buffer in Seek, so a long forward seek costs repeated reads instead
// of memory the size of the gap.
constexpr int64_t AbSkipBufSize = 64 * 1024;

// Combines the bytes by hand, so host byte order and alignment do not matter: 0x41 0x45 gives
// 0x4541.
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

} // namespace

std::optional<TAbZipAesInfo> FindZipAesInfo(const TAbExtraField &aExtraField) {
  const uint8_t *Data = nullptr;
  uint16_t Size = 0;
  // Size is looked at only once Get has succeeded. A field longer than seven bytes is accepted and
  // its tail ignored.
  if (!aExtraField.Get(AbWinZipAesExtraFieldID, Data, Size) || Size < AbZipAesFieldSize) return std::nullopt;
  TAbZipAesInfo Info;
  Info.VendorVersion = Le16(Data);
  Info.VendorID = Le16(Data + 2);
  Info.Strength = Data[4];
  Info.Method = Le16(Data + 5);
  return Info;
}

TAbZipAesInfo ZipAesInfo(const TAbZipItem &aItem) {
  const std::optional<TAbZipAesInfo> Info = FindZipAesInfo(aItem.ExtraField());
  if (!Info) throw EAbZipUnsupported("AES encryption (WinZip) without its 0x9901 extra field is not supported");
  if (Info->VendorID != 0x4541) {
    char ID[8];
    std::snprintf(ID, sizeof ID, "0x%04X", static_cast<unsigned>(Info->VendorID));
    throw EAbZipUnsupported(std::string("AES encryption (WinZip) with vendor ID ") + ID + " is not supported");
  }
  // The vendor ID already matched above, so this can fail only on the version, which is what the
  // message names.
  if (!Info->KnownVendor())
    throw EAbZipUnsupported("AES encryption (WinZip) of vendor version " + std::to_string(Info->VendorVersion) +
                            " is not supported");
  if (!Info->KnownStrength())
    throw EAbZipUnsupported("AES encryption (WinZip) of strength " + std::to_string(Info->Strength) +
                            " is not supported");
  return *Info;
}

uint16_t ZipItemDataMethod(const TAbZipItem &aItem) {
  if (aItem.CompressionMethod() != AbMethodAes) return aItem.CompressionMethod();
  const std::optional<TAbZipAesInfo> Info = FindZipAesInfo(aItem.ExtraField());
  // Unlike ZipAesInfo this neither throws nor checks vendor and strength, so the method can be
  // queried even for items that cannot be decrypted.
  return Info ? Info->Method : AbMethodAes;
}

// ---- keys ----

class TAbZipAesKeys {
public:
  TAbZipAesKeys(const TAbZipAesInfo &aInfo, std::string_view aPassword, const uint8_t *aSalt) {
    const size_t KeyLen = static_cast<size_t>(aInfo.KeyLength());
    // Sized for the longest case, 32 + 32 + 2 = 66 bytes; strength 1 fills only 16 + 16 + 2 = 34
    // of them.
    std::array<uint8_t, 2 * 32 + AbZipAesPasswordCheckLen> Derived{};
    pbkdf2_hmac_sha1(aPassword.size(), reinterpret_cast<const uint8_t *>(aPassword.data()), AbZipAesIterations,
                     static_cast<size_t>(aInfo.SaltLength()), aSalt, 2 * KeyLen + AbZipAesPasswordCheckLen,
                     Derived.data());
    FStrength = aInfo.Strength;
    switch (FStrength) {
    // Counter mode runs the cipher forwards for decryption too, so only encryption key schedules
    // are set up.
    case 1: aes128_set_encrypt_key(&FCipher.Aes128, Derived.data()); break;
    case 2: aes192_set_encrypt_key(&FCipher.Aes192, Derived.data()); break;
    default: aes256_set_encrypt_key(&FCipher.Aes256, Derived.data()); break;
    }
    hmac_sha1_set_key(&FMac, KeyLen, Derived.data() + KeyLen);
    std::memcpy(FCheck.data(), Derived.data() + 2 * KeyLen, AbZipAesPasswordCheckLen);
  }

  // Two bytes also match for about one wrong password in 65,536, so true does not prove the
  // password right; only the authentication code settles that.
  bool CheckMatches(const uint8_t *aStored) const {
    return std::memcmp(FCheck.data(), aStored, AbZipAesPasswordCheckLen) == 0;
  }

  // XORs the key stream for data position aPos into aCount bytes.
  void Apply(uint8_t *aBuffer, int64_t aCount, int64_t aPos) {
    // The counter follows from the position alone, so calls may come in any order. For aPos 35 and
    // aCount 20, Block is 2 and Skip 3: two blocks with counters 3 and 4 are made, and 20 of their
    // 32 bytes are used from offset 3 on.
    uint64_t Block = static_cast<uint64_t>(aPos / AbAesBlock);
    size_t Skip = static_cast<size_t>(aPos % AbAesBlock);
    while (aCount > 0) {
      // Counter blocks for as many blocks as this piece touches.
      const int64_t Want = static_cast<int64_t>(Skip) + aCount;
      const int Blocks =
          static_cast<int>(std::min<int64_t>(AbKeystreamBlocks, (Want + AbAesBlock - 1) / AbAesBlock));
      for (int b = 0; b < Blocks; ++b) {
        uint8_t *Counter = FKeystream.data() + b * AbAesBlock;
        const uint64_t Value = Block + static_cast<uint64_t>(b) + 1; // the first block's counter is 1
        for (int i = 0; i < 8; ++i) Counter[i] = static_cast<uint8_t>(Value >> (8 * i));
        // Encryption is in place, so the buffer still holds old key stream; the upper counter half
        // must be zeroed again for each block.
        std::memset(Counter + 8, 0, 8);
      }
      const size_t Bytes = static_cast<size_t>(Blocks) * AbAesBlock;
      Encrypt(FKeystream.data(), Bytes);
      const size_t Use = std::min<size_t>(Bytes - Skip, static_cast<size_t>(aCount));
      nettle_memxor(aBuffer, FKeystream.data() + Skip, Use);
      aBuffer += Use;
      aCount -= static_cast<int64_t>(Use);
      Block += static_cast<uint64_t>(Blocks);
      // Only the first piece can start inside a block; a further pass happens only after the
      // previous one used its blocks to the end.
      Skip = 0;
    }
  }

  void Hash(const uint8_t *aData, size_t aCount) { hmac_sha1_update(&FMac, aCount, aData); }

  // Extracting the digest resets the HMAC context, so this gives a meaningful answer only once,
  // after all the data were hashed.
  bool CodeMatches(const uint8_t *aStored) {
    std::array<uint8_t, AbZipAesAuthCodeLen> Code{};
    hmac_sha1_digest(&FMac, Code.size(), Code.data());
    return nettle_memeql_sec(Code.data(), aStored, Code.size()) != 0;
  }

private:
  void Encrypt(uint8_t *aBlocks, size_t aBytes) const {
    switch (FStrength) {
    case 1: aes128_encrypt(&FCipher.Aes128, aBytes, aBlocks, aBlocks); break;
    case 2: aes192_encrypt(&FCipher.Aes192, aBytes, aBlocks, aBlocks); break;
    default: aes256_encrypt(&FCipher.Aes256, aBytes, aBlocks, aBlocks); break;
    }
  }

  uint8_t FStrength = 3;
  // Only the member chosen by FStrength is set, so Encrypt has to switch on it exactly as the
  // constructor does.
  union {
    aes128_ctx Aes128;
    aes192_ctx Aes192;
    aes256_ctx Aes256;
  } FCipher{};
  hmac_sha1_ctx FMac{};
  std::array<uint8_t, AbZipAesPasswordCheckLen> FCheck{};
  std::array<uint8_t, AbKeystreamBlocks * AbAesBlock> FKeystream{};
};

// ---- TAbZipAesDecryptStream ----

TAbZipAesDecryptStream::TAbZipAesDecryptStream(TStream &aStream, const TAbZipAesInfo &aInfo, int64_t aStoredSize,
                                               std::string_view aPassword)
    : FStream(aStream), FInfo(aInfo), FPassword(aPassword) {
  OVK_ASSERT(aInfo.KnownStrength(), "TAbZipAesDecryptStream: unknown strength");
  if (aStoredSize < aInfo.Overhead()) throw EAbZipAesTruncated();
  // Taken before the salt is read, as an absolute position that Seek later returns to.
  FDataStart = FStream.Position() + aInfo.SaltLength() + AbZipAesPasswordCheckLen;
  FDataSize = aStoredSize - aInfo.Overhead();
}

// Defined here because the unique_ptr to TAbZipAesKeys needs the complete class to destroy it.
TAbZipAesDecryptStream::~TAbZipAesDecryptStream() = default;

void TAbZipAesDecryptStream::ReadInner(void *aBuffer, int64_t aCount) {
  auto *p = static_cast<uint8_t *>(aBuffer);
  while (aCount > 0) {
    const int64_t Got = FStream.Read(p, aCount);
    if (Got <= 0) throw EAbZipAesTruncated();
    p += Got;
    aCount -= Got;
  }
}

bool TAbZipAesDecryptStream::IsValid() {
  OVK_ASSERT(!FPassword.empty(), "TAbZipAesDecryptStream.IsValid: need a password");
  const int SaltLen = FInfo.SaltLength();
  std::array<uint8_t, 16 + AbZipAesPasswordCheckLen> Header{};
  ReadInner(Header.data(), SaltLen + AbZipAesPasswordCheckLen);
  FKeys = std::make_unique<TAbZipAesKeys>(FInfo, FPassword, Header.data());
  FReady = FKeys->CheckMatches(Header.data() + SaltLen);
  if (!FReady) {
    FKeys.reset();
    FStream.Seek(-(SaltLen + AbZipAesPasswordCheckLen), soCurrent);
  }
  // After a match the inner stream stands at FDataStart, which is data position 0.
  FPos = 0;
  FHashed = 0;
  return FReady;
}

void TAbZipAesDecryptStream::Decrypt(uint8_t *aBuffer, int64_t aCount, int64_t aPos) {
  // Bytes read for the first time go through the HMAC before decryption.
  if (aPos + aCount > FHashed) {
    // With FHashed 100, reading 80 bytes at position 60 hashes only the last 40. aPos must not
    // exceed FHashed, or the HMAC would miss a gap; Seek ensures that. Hashing comes first because
    // Apply overwrites the encrypted bytes.
    const int64_t From = std::max(aPos, FHashed);
    FKeys->Hash(aBuffer + (From - aPos), static_cast<size_t>(aPos + aCount - From));
    FHashed = aPos + aCount;
  }
  FKeys->Apply(aBuffer, aCount, aPos);
}

int64_t TAbZipAesDecryptStream::Read(void *aBuffer, int64_t aCount) {
  OVK_ASSERT(FReady, "TAbZipAesDecryptStream.Read: the password check has not passed");
  const int64_t n = std::min(aCount, FDataSize - FPos);
  if (n <= 0) return 0;
  ReadInner(aBuffer, n);
  Decrypt(static_cast<uint8_t *>(aBuffer), n, FPos);
  FPos += n;
  return n;
}

int64_t TAbZipAesDecryptStream::Write(const void *, int64_t) {
  OVK_ASSERT(false, "TAbZipAesDecryptStream.Write: the stream is read-only");
  return 0;
}

int64_t TAbZipAesDecryptStream::Seek(int64_t aOffset, TSeekOrigin aOrigin) {
  int64_t Base = 0;
  switch (aOrigin) {
  case soBeginning: Base = 0; break;
  case soCurrent: Base = FPos; break;
  case soEnd: Base = FDataSize; break;
  }
  int64_t Target;
  if (__builtin_add_overflow(Base, aOffset, &Target)) Target = aOffset < 0 ? 0 : FDataSize;
  Target = std::clamp<int64_t>(Target, 0, FDataSize);
  // Comes before the assertion, so a seek that moves nothing, such as asking for the position,
  // works without keys.
  if (Target == FPos) return FPos;
  OVK_ASSERT(FReady, "TAbZipAesDecryptStream.Seek: the password check has not passed");
  if (Target <= FHashed) {
    FStream.Seek(FDataStart + Target, soBeginning);
    FPos = Target;
    return FPos;
  }
  // Past what was read: the bytes in between are read (for the HMAC).
  if (FPos != FHashed) {
    // Bytes already hashed need no second reading: with FPos 20, FHashed 100 and Target 150, only
    // 50 bytes are read.
    FStream.Seek(FDataStart + FHashed, soBeginning);
    FPos = FHashed;
  }
  std::vector<uint8_t> Skip(static_cast<size_t>(std::min(Target - FPos, AbSkipBufSize)));
  while (FPos < Target) Read(Skip.data(), std::min<int64_t>(Target - FPos, static_cast<int64_t>(Skip.size())));
  return FPos;
}

void TAbZipAesDecryptStream::Authenticate() {
  OVK_ASSERT(FReady, "TAbZipAesDecryptStream.Authenticate: the password check has not passed");
  // Hashes whatever is left and leaves the inner stream at the stored code, also when reading had
  // already reached the end.
  Seek(0, soEnd);
  std::array<uint8_t, AbZipAesAuthCodeLen> Stored{};
  ReadInner(Stored.data(), Stored.size());
  if (!FKeys->CodeMatches(Stored.data())) throw EAbZipAesAuthentication();
}

void TAbZipAesDecryptStream::AdoptStream(std::unique_ptr<TStream> aStream) {
  OVK_ASSERT(aStream.get() == &FStream, "TAbZipAesDecryptStream.AdoptStream: not the inner stream");
  FOwnedStream = std::move(aStream);
}

} // namespace ovk
