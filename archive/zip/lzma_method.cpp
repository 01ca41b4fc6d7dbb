#include "archive/zip/lzma_method.h"

#include <LzmaDec.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/exceptions.h"
#include "platform/byte_order.h"

namespace ovk {

namespace {
constexpr size_t LzmaInBufSize = 64 * 1024;
constexpr size_t LzmaOutBufSize = 64 * 1024; // output handed on at most this much at a time
constexpr int AbLzmaHeaderLen = 4; // major, minor, 16-bit properties length
constexpr int64_t LzmaMinDictSize = 1 << 12; // the decoder rounds smaller sizes up to this

void *LzmaAlloc(ISzAllocPtr, size_t aSize) { return std::malloc(aSize); }
void LzmaFree(ISzAllocPtr, void *aAddress) { std::free(aAddress); }
const ISzAlloc LzmaAllocator = {LzmaAlloc, LzmaFree};

// Frees the decoder's tables on every path.
struct TLzmaDecoder {
  CLzmaDec Dec;
  TLzmaDecoder() { LzmaDec_Construct(&Dec); }
  ~TLzmaDecoder() { LzmaDec_Free(&Dec, &LzmaAllocator); }
};
} // namespace

std::string LzmaErrorMessage(int aCode) {
  switch (aCode) {
  case SZ_ERROR_DATA: return "LZMA Data Error.";
  case SZ_ERROR_MEM: return "LZMA Memory Error.";
  case SZ_ERROR_CRC: return "LZMA CRC Error.";
  case SZ_ERROR_UNSUPPORTED: return "LZMA \"Unsupported\" Error.";
  case SZ_ERROR_PARAM: return "LZMA Parameter Error.";
  case SZ_ERROR_INPUT_EOF: return "LZMA Input EOF Error.";
  case SZ_ERROR_OUTPUT_EOF: return "LZMA Output EOF Error.";
  case SZ_ERROR_READ: return "LZMA Read Error.";
  case SZ_ERROR_WRITE: return "LZMA Write Error.";
  case SZ_ERROR_PROGRESS: return "LZMA Progress Error.";
  case SZ_ERROR_FAIL: return "LZMA \"Fail\" Error.";
  case SZ_ERROR_THREAD: return "LZMA Thread Error.";
  case SZ_ERROR_ARCHIVE: return "LZMA Archive Error.";
  case SZ_ERROR_NO_ARCHIVE: return "LZMA \"No Archive\" Error.";
  default: return "Unknown LZMA error (" + std::to_string(aCode) + ")";
  }
}

EAbLZMAException::EAbLZMAException(int aCode) : Exception(LzmaErrorMessage(aCode)), Code(aCode) {}

void LzmaDecodeStream(const uint8_t *aProperties, unsigned aPropSize, TStream &aInStream, int64_t aOutSize,
                      TStream &aOutStream, bool aEndMarker) {
  // The dictionary never needs to be larger than the output: a stream whose
  // dictionary size exceeds the item's size decodes the same with a
  // dictionary of the item's size (distances beyond what was produced are
  // data errors either way), so a large stated size costs no memory here.
  std::vector<Byte> Props(aProperties, aProperties + aPropSize);
  if (aPropSize >= LZMA_PROPS_SIZE) {
    const uint32_t DictSize = LoadLE32(&Props[1]);
    if (aOutSize >= 0 && static_cast<uint64_t>(aOutSize) < DictSize) {
      const auto Bounded = static_cast<uint32_t>(std::max<int64_t>(aOutSize, LzmaMinDictSize));
      StoreLE32(&Props[1], Bounded);
    }
  }
  TLzmaDecoder D;
  SRes Res = LzmaDec_Allocate(&D.Dec, Props.data(), aPropSize, &LzmaAllocator);
  if (Res != SZ_OK) throw EAbLZMAException(Res);
  LzmaDec_Init(&D.Dec);

  // Decoded straight into the dictionary, and written from there: no copy
  // through a buffer of its own. The input buffer is read into before use.
  const auto In = std::make_unique_for_overwrite<Byte[]>(LzmaInBufSize);
  size_t InPos = 0, InSize = 0;
  int64_t Produced = 0;
  while (Produced < aOutSize) {
    if (InPos == InSize) {
      const int64_t Got = aInStream.Read(In.get(), static_cast<int64_t>(LzmaInBufSize));
      InPos = 0;
      InSize = Got > 0 ? static_cast<size_t>(Got) : 0;
    }
    if (D.Dec.dicPos == D.Dec.dicBufSize) D.Dec.dicPos = 0;
    const SizeT From = D.Dec.dicPos;
    const SizeT Room = std::min<SizeT>(D.Dec.dicBufSize - From, LzmaOutBufSize);
    const SizeT Limit = From + static_cast<SizeT>(std::min<int64_t>(aOutSize - Produced, static_cast<int64_t>(Room)));
    SizeT InLen = InSize - InPos;
    ELzmaStatus Status;
    Res = LzmaDec_DecodeToDic(&D.Dec, Limit, In.get() + InPos, &InLen, LZMA_FINISH_ANY, &Status);
    InPos += InLen;
    if (Res != SZ_OK) throw EAbLZMAException(Res);
    const SizeT OutLen = D.Dec.dicPos - From;
    if (OutLen > 0 && aOutStream.Write(D.Dec.dic + From, static_cast<int64_t>(OutLen)) != static_cast<int64_t>(OutLen))
      throw EAbLZMAException(SZ_ERROR_WRITE);
    Produced += static_cast<int64_t>(OutLen);
    if (InLen == 0 && OutLen == 0) throw EAbLZMAException(SZ_ERROR_DATA);
  }

  // A stream that says it ends with a marker must end here: anything but the
  // marker is more output than the size allows. Data that stop before a
  // marker are let be, as without the flag.
  while (aEndMarker) {
    if (InPos == InSize) {
      const int64_t Got = aInStream.Read(In.get(), static_cast<int64_t>(LzmaInBufSize));
      if (Got <= 0) break;
      InPos = 0;
      InSize = static_cast<size_t>(Got);
    }
    // No room for output: only the marker may follow.
    if (D.Dec.dicPos == D.Dec.dicBufSize) D.Dec.dicPos = 0;
    SizeT InLen = InSize - InPos;
    ELzmaStatus Status;
    Res = LzmaDec_DecodeToDic(&D.Dec, D.Dec.dicPos, In.get() + InPos, &InLen, LZMA_FINISH_END, &Status);
    InPos += InLen;
    if (Res != SZ_OK) throw EAbZipItemTooLong();
    if (Status != LZMA_STATUS_NEEDS_MORE_INPUT) break;
  }
}

void DecodeLzmaItem(TStream &aInput, TStream &aOutput, int64_t aUncompressedSize, bool aEndMarker) {
  uint8_t Header[AbLzmaHeaderLen];
  aInput.ReadBuffer(Header, AbLzmaHeaderLen);
  const unsigned PropSize = static_cast<unsigned>(Header[2]) | static_cast<unsigned>(Header[3]) << 8;
  std::vector<uint8_t> Props(PropSize);
  aInput.ReadBuffer(Props.data(), PropSize);
  LzmaDecodeStream(Props.data(), PropSize, aInput, aUncompressedSize, aOutput, aEndMarker);
}

} // namespace ovk
