// The traditional ZIP cipher as published, written out apart from the engine:
// tests use it to make encrypted data with a chosen header, the decryption
// fuzzer to check the engine's answers byte by byte.
#pragma once

#include <cstdint>
#include <string>

namespace ovk::test {

struct TReferenceCipher {
  uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;

  TReferenceCipher() = default;
  explicit TReferenceCipher(const std::string &aPassword) {
    for (unsigned char c : aPassword)
      Update(c);
  }

  static uint32_t Crc(uint32_t c, uint8_t b) {
    c ^= b;
    for (int i = 0; i < 8; ++i)
      c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    return c;
  }
  void Update(uint8_t p) {
    k0 = Crc(k0, p);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = Crc(k2, static_cast<uint8_t>(k1 >> 24));
  }
  uint8_t KeyByte() const {
    const uint32_t t = (k2 & 0xFFFFu) | 2u;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
  }
  uint8_t Encrypt(uint8_t p) {
    const uint8_t c = static_cast<uint8_t>(p ^ KeyByte());
    Update(p);
    return c;
  }
  uint8_t Decrypt(uint8_t c) {
    const uint8_t p = static_cast<uint8_t>(c ^ KeyByte());
    Update(p);
    return p;
  }
};

} // namespace ovk::test
