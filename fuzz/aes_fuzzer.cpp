// libFuzzer harness for WinZip AES items: the 0x9901 field, the salt and
// password check, the decrypting stream and the authentication code.
//
// Input:
//   byte 0     strength as stored (low three bits: 0 to 7, so unknown ones too)
//   byte 1     vendor version (low two bits) and, in bit 2, a vendor ID other
//              than "AE"
//   byte 2     the method inside: an index into Methods below
//   byte 3     password length (low four bits), then that many password bytes
//   4 bytes    declared uncompressed size (little-endian, at most 16 MiB)
//   4 bytes    CRC-32 (checked by AE-1 only)
//   the rest   the item's stored bytes: salt, password check, data, code
//
// Two paths:
// - The stream alone, when the field is sound: read once straight through,
//   and once in chunks whose sizes come from the data with a step back after
//   each (as the inflater puts its read-ahead back). Both must give the same
//   bytes and the same authentication outcome; a password check that fails
//   must leave the inner stream at the salt. Only the truncation and
//   authentication errors may come out.
// - The whole item: a one-item archive made around the bytes, loaded and
//   extracted through the engine with the password. Any engine error is an
//   outcome; a crash, a leak, a sanitizer report or an exception outside the
//   engine's families is a finding. An item that extracts must have passed
//   its authentication code (the stream path agrees).
// The seeds (fuzz/corpus/aes/, fuzz/make_aes_seeds.py) hold items of 7-Zip for the password
// "SECRET", so that the fuzzer starts past the password check.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "archive/exceptions.h"
#include "archive/zip/aes_decrypt.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/zip_archive.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

constexpr uint16_t Methods[] = {0, 8, 9, 12, 14, 98, 99, 77};

struct TStreamOutcome {
  bool Valid = false;
  std::string Data;
  std::string Error; // "" when authenticated
};

// aStepBack: read in chunks with a step back after each.
TStreamOutcome ReadItem(const std::string &aStored, const ovk::TAbZipAesInfo &aInfo, const std::string &aPassword,
                        bool aStepBack) {
  TStreamOutcome R;
  ovk::TReadOnlyMemoryStream Raw(aStored.data(), static_cast<int64_t>(aStored.size()));
  ovk::TAbZipAesDecryptStream S(Raw, aInfo, static_cast<int64_t>(aStored.size()), aPassword);
  R.Valid = S.IsValid();
  if (!R.Valid) {
    if (Raw.Position() != 0) std::abort(); // back at the salt
    return R;
  }
  uint8_t Buf[700];
  try {
    for (size_t Step = 0;; ++Step) {
      const size_t Pos = R.Data.size();
      const int64_t Want = aStepBack ? 1 + static_cast<uint8_t>(aStored[Step % aStored.size()]) * 2 : 4096;
      std::string Chunk(static_cast<size_t>(Want), '\0');
      const int64_t Got = S.Read(Chunk.data(), Want);
      if (Got < 0 || Got > Want) std::abort();
      if (Got == 0) break;
      R.Data.append(Chunk, 0, static_cast<size_t>(Got));
      if (aStepBack && Got > 3) {
        // Put back a part and read it again: the same bytes.
        const int64_t Back = Got / 3;
        S.Seek(-Back, ovk::soCurrent);
        if (S.Position() != static_cast<int64_t>(Pos) + Got - Back) std::abort();
        if (S.Read(Buf, Back) != Back) std::abort();
        if (R.Data.compare(Pos + static_cast<size_t>(Got - Back), static_cast<size_t>(Back),
                           reinterpret_cast<const char *>(Buf), static_cast<size_t>(Back)) != 0)
          std::abort();
      }
    }
    S.Authenticate();
  } catch (const ovk::EAbZipAesAuthentication &E) {
    R.Error = E.what();
  } catch (const ovk::EAbZipAesTruncated &E) {
    R.Error = E.what();
  }
  return R;
}

void Put16(std::string &aOut, uint16_t aValue) {
  aOut += static_cast<char>(aValue);
  aOut += static_cast<char>(aValue >> 8);
}
void Put32(std::string &aOut, uint32_t aValue) {
  Put16(aOut, static_cast<uint16_t>(aValue));
  Put16(aOut, static_cast<uint16_t>(aValue >> 16));
}

// A one-item archive: local header, the stored bytes, directory record, end
// record; the 0x9901 field in both headers.
std::string MakeArchive(const std::string &aField, uint32_t aCrc, uint32_t aSize, const std::string &aStored) {
  const std::string Name = "item.bin";
  const auto Header = [&](bool aCentral) {
    std::string H;
    Put32(H, aCentral ? 0x02014B50u : 0x04034B50u);
    if (aCentral) Put16(H, 0x033F);
    Put16(H, 51);     // version needed
    Put16(H, 0x0001); // encrypted
    Put16(H, 99);
    Put16(H, 0);      // time
    Put16(H, 0x5A21); // date
    Put32(H, aCrc);
    Put32(H, static_cast<uint32_t>(aStored.size()));
    Put32(H, aSize);
    Put16(H, static_cast<uint16_t>(Name.size()));
    Put16(H, static_cast<uint16_t>(aField.size()));
    if (aCentral) {
      Put16(H, 0);         // comment
      Put16(H, 0);         // disk
      Put16(H, 0);         // internal attributes
      Put32(H, 0x81A40000); // regular file, 0644
      Put32(H, 0);         // local header offset
    }
    return H + Name + aField;
  };
  std::string Zip = Header(false) + aStored;
  const uint32_t CdStart = static_cast<uint32_t>(Zip.size());
  Zip += Header(true);
  const uint32_t CdSize = static_cast<uint32_t>(Zip.size()) - CdStart;
  Put32(Zip, 0x06054B50u);
  Put16(Zip, 0);
  Put16(Zip, 0);
  Put16(Zip, 1);
  Put16(Zip, 1);
  Put32(Zip, CdSize);
  Put32(Zip, CdStart);
  Put16(Zip, 0);
  return Zip;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 4) return 0;
  const uint8_t Strength = Data[0] & 7;
  const uint16_t Version = Data[1] & 3;
  const bool OtherVendor = (Data[1] & 4) != 0;
  const uint16_t Method = Methods[Data[2] % (sizeof Methods / sizeof Methods[0])];
  const size_t PasswordLen = Data[3] & 15;
  if (Size < 4 + PasswordLen + 8) return 0;
  const std::string Password(reinterpret_cast<const char *>(Data + 4), PasswordLen);
  const uint8_t *p = Data + 4 + PasswordLen;
  const uint32_t Declared = (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24) &
                            0xFFFFFFu;
  const uint32_t Crc = uint32_t{p[4]} | uint32_t{p[5]} << 8 | uint32_t{p[6]} << 16 | uint32_t{p[7]} << 24;
  const std::string Stored(reinterpret_cast<const char *>(p + 8), Size - (4 + PasswordLen + 8));
  if (Password.empty()) return 0; // the engine never tries an empty password

  std::string Field;
  Put16(Field, 0x9901);
  Put16(Field, 7);
  Put16(Field, Version);
  Field += OtherVendor ? "AX" : "AE";
  Field += static_cast<char>(Strength);
  Put16(Field, Method);

  ovk::TAbZipAesInfo Info;
  Info.VendorVersion = Version;
  Info.VendorID = OtherVendor ? 0x5841 : 0x4541;
  Info.Strength = Strength;
  Info.Method = Method;

  // The stream alone.
  bool Authentic = false;
  if (Info.KnownStrength() && !Stored.empty()) {
    if (static_cast<int64_t>(Stored.size()) < Info.Overhead()) {
      try {
        ovk::TReadOnlyMemoryStream Raw(Stored.data(), static_cast<int64_t>(Stored.size()));
        ovk::TAbZipAesDecryptStream S(Raw, Info, static_cast<int64_t>(Stored.size()), Password);
        std::abort(); // too short for salt, check and code
      } catch (const ovk::EAbZipAesTruncated &) {
      }
    } else {
      const TStreamOutcome Straight = ReadItem(Stored, Info, Password, false);
      const TStreamOutcome Stepped = ReadItem(Stored, Info, Password, true);
      if (Straight.Valid != Stepped.Valid || Straight.Data != Stepped.Data || Straight.Error != Stepped.Error)
        std::abort();
      if (Straight.Valid &&
          Straight.Data.size() != Stored.size() - static_cast<size_t>(Info.Overhead()))
        std::abort();
      Authentic = Straight.Valid && Straight.Error.empty();
    }
  }

  // The whole item through the engine.
  const std::string Zip = MakeArchive(Field, Crc, Declared, Stored);
  ovk::TReadOnlyMemoryStream ZipStream(Zip.data(), static_cast<int64_t>(Zip.size()));
  try {
    ovk::TAbZipArchive Archive(ZipStream, "fuzz.zip");
    Archive.Load();
    Archive.SetPassword(ovk::TAbRawString(Password));
    Archive.SetPasswordRetries(0);
    if (Archive.Count() != 1) std::abort();
    ovk::TMemoryStream Out;
    ovk::ExtractZipItemToStream(Archive, Archive.Items(0), Out);
    if (Out.Size() > static_cast<int64_t>(Declared)) std::abort();
    // An item the engine calls good passed its code.
    if (!Authentic) std::abort();
  } catch (const ovk::EAbException &) {
  } catch (const ovk::EAbInflateError &) {
  } catch (const ovk::Exception &) {
    // the other decoders' and the streams' errors
  }
  return 0;
}
