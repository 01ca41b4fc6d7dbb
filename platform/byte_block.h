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
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace ovk {

class TByteBlock {
public:
  TByteBlock() = default;
  ~TByteBlock();
  TByteBlock(const TByteBlock &) = delete;
  TByteBlock &operator=(const TByteBlock &) = delete;
  TByteBlock(TByteBlock &&aOther) noexcept { Swap(aOther); }
  TByteBlock &operator=(TByteBlock &&aOther) noexcept {
    TByteBlock Old(std::move(*this));
    Swap(aOther);
    return *this;
  }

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
  void Swap(TByteBlock &aOther) noexcept {
    std::swap(FData, aOther.FData);
    std::swap(FSize, aOther.FSize);
    std::swap(FCapacity, aOther.FCapacity);
    std::swap(FMapped, aOther.FMapped);
    std::swap(FZeroFrom, aOther.FZeroFrom);
  }
  // Moves the bytes into a new area of exactly aCapacity bytes.
  void Reallocate(size_t aCapacity);

  uint8_t *FData = nullptr;
  size_t FSize = 0;
  size_t FCapacity = 0;
  bool FMapped = false; // FData is a mapping of its own (else heap memory)
  size_t FZeroFrom = 0;  // the bytes from here to the capacity were never used
};

// A growable array of plain values kept in a TByteBlock (one per record of
// a large directory), for the same reason: a million of them fault in a
// few large pages instead of thousands of small ones.
template <typename T> class TBlockArray {
  static_assert(std::is_trivially_copyable_v<T>, "TBlockArray holds plain values");

public:
  TBlockArray() = default;
  TBlockArray(TBlockArray &&aOther) noexcept
      : FBytes(std::move(aOther.FBytes)), FCount(std::exchange(aOther.FCount, 0)) {}
  TBlockArray &operator=(TBlockArray &&aOther) noexcept {
    FBytes = std::move(aOther.FBytes);
    FCount = std::exchange(aOther.FCount, 0);
    return *this;
  }

  T &operator[](size_t aIndex) { return reinterpret_cast<T *>(FBytes.data())[aIndex]; }
  const T &operator[](size_t aIndex) const { return reinterpret_cast<const T *>(FBytes.data())[aIndex]; }
  size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  // Bytes held.
  size_t capacity_bytes() const { return FBytes.capacity(); }
  void reserve(size_t aCount) { FBytes.reserve(aCount * sizeof(T)); }
  void push_back(const T &aValue) {
    if ((FCount + 1) * sizeof(T) > FBytes.size()) {
      // The room reserved first, then half as much again.
      const size_t Need = (FCount + 1) * sizeof(T);
      FBytes.resize(Need <= FBytes.capacity() ? FBytes.capacity() : std::max(FBytes.size() * 3 / 2, Need + 15 * sizeof(T)));
    }
    std::memcpy(FBytes.data() + FCount * sizeof(T), &aValue, sizeof(T));
    ++FCount;
  }
  void shrink_to_fit() {
    FBytes.resize(FCount * sizeof(T));
    FBytes.shrink_to_fit();
  }

private:
  TByteBlock FBytes; // its size: the room in use or ready (FCount values and more)
  size_t FCount = 0;
};

} // namespace ovk
