// TByteBlock: a growable block of bytes for large data read once and kept
// (an archive's directory of a million entries).
//
// Filling fresh memory costs a page fault per page touched; for tens of
// megabytes that is a good part of the time of reading them. On Linux a
// block of a few megabytes or more is mapped on its own and offered to the
// system for large pages, which cuts the faults by hundreds; elsewhere (and
// for small blocks) it is ordinary heap memory. New bytes are zero.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovk {

class TByteBlock {
public:
  TByteBlock() = default;
  ~TByteBlock();
  TByteBlock(const TByteBlock &) = delete;
  TByteBlock &operator=(const TByteBlock &) = delete;

  uint8_t *data() { return FData; }
  const uint8_t *data() const { return FData; }
  size_t size() const { return FSize; }
  size_t capacity() const { return FCapacity; }
  // Room for aCapacity bytes without moving them (std::bad_alloc when the
  // memory cannot be had).
  void reserve(size_t aCapacity);
  // The first aSize bytes are the block; bytes beyond the old size are
  // zero. Grows the room by half again at least, as a vector does.
  void resize(size_t aSize);
  // Gives back the room beyond the size.
  void shrink_to_fit();

private:
  // Moves the bytes into a new area of exactly aCapacity bytes.
  void Reallocate(size_t aCapacity);

  uint8_t *FData = nullptr;
  size_t FSize = 0;
  size_t FCapacity = 0;
  bool FMapped = false; // FData is a mapping of its own (else heap memory)
  size_t FZeroFrom = 0;  // the bytes from here to the capacity were never used
};

} // namespace ovk
