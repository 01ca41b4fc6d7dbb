#include "platform/byte_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ovk {

namespace {

// From this size on a block gets a mapping of its own (large pages come in
// 2 MiB on x86-64; a smaller block gains nothing from them).
constexpr size_t MappedFrom = 4u << 20;
constexpr size_t LargePage = 2u << 20;

uint8_t *Allocate(size_t aCapacity, bool &aMapped) {
  aMapped = aCapacity >= MappedFrom;
  if (!aMapped) {
    void *P = std::calloc(aCapacity, 1);
    if (!P) throw std::bad_alloc();
    return static_cast<uint8_t *>(P);
  }
  void *P = mmap(nullptr, aCapacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (P == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  madvise(P, aCapacity, MADV_HUGEPAGE); // a hint: without large pages the block works the same
#endif
  return static_cast<uint8_t *>(P);
}

void Release(uint8_t *aData, size_t aCapacity, bool aMapped) {
  if (!aData) return;
  if (aMapped) munmap(aData, aCapacity);
  else std::free(aData);
}

} // namespace

TByteBlock::~TByteBlock() { Release(FData, FCapacity, FMapped); }

void TByteBlock::Reallocate(size_t aCapacity) {
  if (aCapacity >= MappedFrom) aCapacity = (aCapacity + LargePage - 1) / LargePage * LargePage;
  bool Mapped = false;
  uint8_t *Data = aCapacity ? Allocate(aCapacity, Mapped) : nullptr;
  if (FSize) std::memcpy(Data, FData, FSize);
  Release(FData, FCapacity, FMapped);
  FData = Data;
  FCapacity = aCapacity;
  FMapped = Mapped;
  FZeroFrom = FSize; // the rest is fresh memory
}

void TByteBlock::reserve(size_t aCapacity) {
  if (aCapacity > FCapacity) Reallocate(aCapacity);
}

void TByteBlock::resize(size_t aSize) {
  if (aSize > FCapacity) Reallocate(std::max(aSize, FCapacity + FCapacity / 2));
  // Fresh memory is zero (and is not touched here, which would fault its
  // pages in before the caller writes them); bytes given up before may not
  // be.
  if (aSize > FSize && FZeroFrom > FSize) std::memset(FData + FSize, 0, std::min(aSize, FZeroFrom) - FSize);
  FSize = aSize;
  FZeroFrom = std::max(FZeroFrom, FSize);
}

void TByteBlock::shrink_to_fit() {
  if (FCapacity - FSize >= LargePage || (!FMapped && FCapacity > FSize)) Reallocate(FSize);
}

} // namespace ovk
