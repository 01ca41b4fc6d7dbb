// Little-endian integers in raw bytes: the byte order of every archive
// format this program reads (ZIP records, cabinet headers, gzip and bzip2
// probes) and of the decoders' bit buffers. The caller has checked that the
// bytes are there; these only load and store.
//
// Each load is one unaligned machine load on a little-endian processor (the
// compilers turn memcpy into a plain move), with a byte swap on a big-endian
// one, so the decoders' inner loops use them too.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace ovk {

namespace byte_order_detail {
template <typename T> inline T FromLittleEndian(T v) {
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(v));
    if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(v));
    if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(v));
  }
  return v;
}
} // namespace byte_order_detail

inline uint16_t LoadLE16(const void *p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return byte_order_detail::FromLittleEndian(v);
}
inline uint32_t LoadLE32(const void *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return byte_order_detail::FromLittleEndian(v);
}
inline uint64_t LoadLE64(const void *p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return byte_order_detail::FromLittleEndian(v);
}

inline void StoreLE16(void *p, uint16_t v) {
  v = byte_order_detail::FromLittleEndian(v);
  std::memcpy(p, &v, sizeof v);
}
inline void StoreLE32(void *p, uint32_t v) {
  v = byte_order_detail::FromLittleEndian(v);
  std::memcpy(p, &v, sizeof v);
}
inline void StoreLE64(void *p, uint64_t v) {
  v = byte_order_detail::FromLittleEndian(v);
  std::memcpy(p, &v, sizeof v);
}

} // namespace ovk
