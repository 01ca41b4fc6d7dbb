// TAbExtraField: a buffer of sub-fields as ZIP extra fields store them.
//
// Each sub-field is laid out as
//   offset 0  2 bytes  ID, little-endian
//   offset 2  2 bytes  data size N, little-endian
//   offset 4  N bytes  data
// with no padding between sub-fields. The meaning of the IDs belongs to the
// archive kind. The buffer comes from the archive and is untrusted: walking
// it never reads past its end. A last sub-field that declares more data than
// the buffer holds has its size field lowered in the buffer itself to what
// is there (so it is truncated, not rejected); fewer than four trailing bytes
// end the walk and are ignored. Because that repair can happen during any
// walk, the buffer is mutable even for the reading operations.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/streams.h"

namespace ovk {

class TAbExtraField {
public:
  TAbExtraField() = default;
  virtual ~TAbExtraField() = default;
  TAbExtraField(const TAbExtraField &) = delete;
  TAbExtraField &operator=(const TAbExtraField &) = delete;

  // First sub-field with the ID: aData points at its data inside the buffer
  // (valid until the buffer next changes) and aDataSize is its size. Not
  // found: aData null, aDataSize 0, false.
  bool Get(uint16_t aID, const uint8_t *&aData, uint16_t &aDataSize) const;
  // Found: a new memory stream with a copy of the data, at position 0.
  bool GetStream(uint16_t aID, std::unique_ptr<TMemoryStream> &aStream) const;
  bool Has(uint16_t aID) const;
  // Same ID and same size: data overwritten in place. Otherwise the old one
  // (if any) is removed and a new sub-field appended (after dropping a tail
  // too short to be a sub-field, which would hide it). Then BufferChanged.
  void Put(uint16_t aID, const void *aData, uint16_t aDataSize);
  // Removes the first sub-field with the ID, then BufferChanged; nothing
  // happens when there is none.
  void Delete(uint16_t aID);
  // Put of the source's sub-field aID, or Delete of aID when it has none.
  void CloneFrom(const TAbExtraField &aSource, uint16_t aID);
  // A copy of the source's whole buffer (through SetBuffer).
  void Assign(const TAbExtraField &aSource);
  // Empties the buffer, then BufferChanged.
  void Clear();
  // Replaces the buffer with exactly aSize bytes read from the stream (raises
  // EReadError when fewer are there). No change notification.
  void LoadFromStream(TStream &aStream, int64_t aSize);
  // Number of sub-fields, by walking the buffer.
  int Count() const;
  // ID of the sub-field at aIndex in buffer order; EListError past the end.
  uint16_t IDs(int aIndex) const;
  const std::vector<uint8_t> &Buffer() const { return FBuffer; }
  // A copy of the bytes, then BufferChanged.
  void SetBuffer(const std::vector<uint8_t> &Value);
  void SetBuffer(const void *aData, size_t aSize);

protected:
  // Called after every change; a derived container re-reads its own view.
  virtual void BufferChanged() {}

  mutable std::vector<uint8_t> FBuffer;

private:
  // One step of the walk over the sub-fields. aOffset is the position of the
  // current sub-field and aRemaining the bytes from there to the end; the
  // first call passes aFirst. Answers whether a sub-field exists at the new
  // position, repairing its size field when it claims too much.
  bool NextSubField(size_t &aOffset, size_t &aRemaining, bool aFirst) const;
  // Offset of the first sub-field with the ID.
  bool FindSubField(uint16_t aID, size_t &aOffset) const;
  uint16_t SizeAt(size_t aOffset) const;
  // Bytes up to the end of the last sub-field the walk finds.
  size_t WalkedSize() const;
};

} // namespace ovk
