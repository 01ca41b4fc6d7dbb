#include "platform/byte_block.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ovk {

// Heap memory: large pages on Windows need a privilege that programs do
// not have. (FMapped and FZeroFrom are not used here.)

TByteBlock::~TByteBlock() { std::free(FData); }

void TByteBlock::Reallocate(size_t aCapacity) {
  uint8_t *Data = nullptr;
  if (aCapacity) {
    Data = static_cast<uint8_t *>(std::malloc(aCapacity));
    if (!Data) throw std::bad_alloc();
  }
  if (FSize) std::memcpy(Data, FData, FSize);
  std::free(FData);
  FData = Data;
  FCapacity = aCapacity;
}

void TByteBlock::reserve(size_t aCapacity) {
  if (aCapacity > FCapacity) Reallocate(aCapacity);
}

void TByteBlock::resize(size_t aSize) {
  if (aSize > FCapacity) Reallocate(std::max(aSize, FCapacity + FCapacity / 2));
  if (aSize > FSize) std::memset(FData + FSize, 0, aSize - FSize);
  FSize = aSize;
}

void TByteBlock::shrink_to_fit() {
  if (FCapacity > FSize) Reallocate(FSize);
}

} // namespace ovk
