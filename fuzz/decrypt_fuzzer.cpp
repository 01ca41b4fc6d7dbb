// libFuzzer harness for traditional ZIP decryption (TAbDfDecryptStream).
//
// Input: a password length byte (0 to 15, the low four bits), that many
// password bytes, a 4-byte check value (little-endian), then the encrypted
// data (header first). The stream is tried with the password and, when the
// header check fails, must stand back at the header for a second attempt with
// another password. Once a check passes, the data are read in chunks whose
// sizes come from the data and compared with a plain decryption written here
// from the published cipher. Short headers may raise only the stream read
// error. Anything else is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/zip/decrypt.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tests/support/reference_cipher.h"

namespace {

// Tries one password; answers whether the check passed (and then checks the
// whole decryption).
bool TryPassword(ovk::TStream &aRaw, const std::string &aPassword, uint32_t aCheck, const std::string &aData) {
  const int64_t Start = aRaw.Position();
  ovk::TAbDfDecryptStream S(aRaw, aCheck, aPassword);
  bool Valid;
  try {
    Valid = S.IsValid();
  } catch (const ovk::EReadError &) {
    if (aData.size() - static_cast<size_t>(Start) >= 12) std::abort(); // a full header was there
    return false;
  }
  ovk::test::TReferenceCipher P(aPassword);
  uint8_t Last = 0;
  for (size_t i = 0; i < 12; ++i) Last = P.Decrypt(static_cast<uint8_t>(aData[static_cast<size_t>(Start) + i]));
  if (Valid != (Last == static_cast<uint8_t>(aCheck >> 24))) std::abort();
  if (!Valid) {
    if (aRaw.Position() != Start) std::abort(); // back at the header
    return false;
  }
  size_t Pos = static_cast<size_t>(Start) + 12;
  uint8_t Buf[300];
  for (;;) {
    const int64_t Want = 1 + (Pos < aData.size() ? static_cast<uint8_t>(aData[Pos]) : 7);
    const int64_t Got = S.Read(Buf, Want);
    if (Got < 0 || Got > Want) std::abort();
    if (Got == 0) break;
    for (int64_t i = 0; i < Got; ++i)
      if (Buf[i] != P.Decrypt(static_cast<uint8_t>(aData[Pos + static_cast<size_t>(i)]))) std::abort();
    Pos += static_cast<size_t>(Got);
  }
  if (Pos != aData.size()) std::abort();
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) return 0;
  const size_t Len = Data[0] & 0x0F;
  if (Size < 1 + Len + 4) return 0;
  const std::string Password(reinterpret_cast<const char *>(Data + 1), Len);
  const uint8_t *p = Data + 1 + Len;
  const uint32_t Check = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  const std::string Encrypted(reinterpret_cast<const char *>(p + 4), Size - (1 + Len + 4));
  if (Password.empty()) return 0; // the extractor never asks with an empty password
  ovk::TReadOnlyMemoryStream Raw(Encrypted.data(), static_cast<int64_t>(Encrypted.size()));
  if (!TryPassword(Raw, Password, Check, Encrypted)) {
    // A second attempt over the same inner stream reads the same header.
    TryPassword(Raw, std::string(Password.rbegin(), Password.rend()) + "x", Check, Encrypted);
  }
  return 0;
}
