// TAbExtraField: walking, reading and changing a buffer of sub-fields.

#include "archive/extra_field.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/exceptions.h"

namespace ovk {

namespace {
constexpr size_t SubFieldHeadSize = 4; // ID (2) + data size (2)

} // namespace

// Does no bounds check: aOffset must be a position the walk has accepted, with four header bytes
// present.
uint16_t TAbExtraField::SizeAt(size_t aOffset) const { return LoadLE16(FBuffer.data() + aOffset + 2); }

// The walk keeps its state in the caller's two variables, which must be passed back unchanged
// between steps. In a 10-byte buffer whose only sub-field declares 20 bytes, 6 are available, so
// the size field is lowered to 6; the next step then moves on by 10, leaves 0 remaining and ends
// the walk.
bool TAbExtraField::NextSubField(size_t &aOffset, size_t &aRemaining, bool aFirst) const {
  if (aFirst) {
    aOffset = 0;
    aRemaining = FBuffer.size();
  } else {
    // Past the current sub-field; its size was already cut to fit.
    const size_t step = SubFieldHeadSize + SizeAt(aOffset);
    aOffset += step;
    aRemaining -= step;
  }
  if (aRemaining < SubFieldHeadSize) return false;
  const size_t available = aRemaining - SubFieldHeadSize;
  // The cast loses nothing, since available is smaller here than a 16-bit size. Without this cut
  // the next step's subtraction from aRemaining would wrap around.
  if (SizeAt(aOffset) > available) StoreLE16(FBuffer.data() + aOffset + 2, static_cast<uint16_t>(available));
  return true;
}

// When the answer is false, aOffset is merely where the walk stopped and must not be used.
bool TAbExtraField::FindSubField(uint16_t aID, size_t &aOffset) const {
  size_t remaining = 0;
  for (bool more = NextSubField(aOffset, remaining, true); more; more = NextSubField(aOffset, remaining, false))
    if (LoadLE16(FBuffer.data() + aOffset) == aID) return true;
  return false;
}

// An 11-byte buffer with one sub-field of 4 data bytes gives 8, leaving out the 3-byte tail.
// Without any sub-field the result is 0.
size_t TAbExtraField::WalkedSize() const {
  size_t at = 0, remaining = 0, end = 0;
  for (bool more = NextSubField(at, remaining, true); more; more = NextSubField(at, remaining, false))
    end = at + SubFieldHeadSize + SizeAt(at);
  return end;
}

// A sub-field of size 0 is still found: the answer is true and aData is not null, so test the
// result, not the size.
bool TAbExtraField::Get(uint16_t aID, const uint8_t *&aData, uint16_t &aDataSize) const {
  size_t at = 0;
  if (!FindSubField(aID, at)) {
    aData = nullptr;
    aDataSize = 0;
    return false;
  }
  aDataSize = SizeAt(at);
  aData = FBuffer.data() + at + SubFieldHeadSize;
  return true;
}

// When the ID is missing, aStream keeps whatever it held before.
bool TAbExtraField::GetStream(uint16_t aID, std::unique_ptr<TMemoryStream> &aStream) const {
  const uint8_t *data = nullptr;
  uint16_t size = 0;
  if (!Get(aID, data, size)) return false;
  aStream = std::make_unique<TMemoryStream>();
  aStream->WriteBuffer(data, size);
  aStream->SetPosition(0);
  return true;
}

bool TAbExtraField::Has(uint16_t aID) const {
  size_t at = 0;
  return FindSubField(aID, at);
}

// A change of size moves the sub-field to the end of the buffer, so indexes used with IDs may
// shift and pointers from Get no longer hold.
void TAbExtraField::Put(uint16_t aID, const void *aData, uint16_t aDataSize) {
  OVK_ASSERT(aData != nullptr || aDataSize == 0, "TAbExtraField.Put: no data");
  size_t at = 0;
  if (FindSubField(aID, at)) {
    if (SizeAt(at) == aDataSize) {
      // memmove: the data may lie inside this very buffer.
      if (aDataSize > 0) std::memmove(FBuffer.data() + at + SubFieldHeadSize, aData, aDataSize);
      BufferChanged();
      return;
    }
  }
  // Copy first: the data may point into the part about to be removed.
  const uint8_t *bytes = static_cast<const uint8_t *>(aData);
  std::vector<uint8_t> field(SubFieldHeadSize + aDataSize);
  StoreLE16(field.data(), aID);
  StoreLE16(field.data() + 2, aDataSize);
  // aData may be null when the size is 0, and memcpy must not be given a null pointer even for no
  // bytes.
  if (aDataSize > 0) std::memcpy(field.data() + SubFieldHeadSize, bytes, aDataSize);
  if (FindSubField(aID, at)) {
    const size_t size = SubFieldHeadSize + SizeAt(at);
    FBuffer.erase(FBuffer.begin() + static_cast<std::ptrdiff_t>(at),
                  FBuffer.begin() + static_cast<std::ptrdiff_t>(at + size));
  }
  // A tail of fewer than four bytes that no walk reads would otherwise sit
  // in front of the new sub-field and make the walk misread it.
  FBuffer.resize(WalkedSize());
  FBuffer.insert(FBuffer.end(), field.begin(), field.end());
  BufferChanged();
}

// The four header bytes go with the data, so the following sub-fields close up without a gap.
void TAbExtraField::Delete(uint16_t aID) {
  size_t at = 0;
  if (!FindSubField(aID, at)) return;
  const size_t size = SubFieldHeadSize + SizeAt(at);
  FBuffer.erase(FBuffer.begin() + static_cast<std::ptrdiff_t>(at),
                FBuffer.begin() + static_cast<std::ptrdiff_t>(at + size));
  BufferChanged();
}

// If aSource is this very object, the sizes are equal and Put only copies the bytes onto
// themselves.
void TAbExtraField::CloneFrom(const TAbExtraField &aSource, uint16_t aID) {
  const uint8_t *data = nullptr;
  uint16_t size = 0;
  if (aSource.Get(aID, data, size))
    Put(aID, data, size);
  else
    Delete(aID);
}

// Assigning an object to itself does nothing, not even a BufferChanged call.
void TAbExtraField::Assign(const TAbExtraField &aSource) {
  if (&aSource == this) return;
  SetBuffer(aSource.FBuffer);
}

void TAbExtraField::Clear() {
  FBuffer.clear();
  BufferChanged();
}

void TAbExtraField::LoadFromStream(TStream &aStream, int64_t aSize) {
  OVK_ASSERT(aSize >= 0, "TAbExtraField.LoadFromStream: negative size");
  // Read in pieces so that a size larger than the stream costs an error, not
  // a large allocation.
  std::vector<uint8_t> bytes;
  constexpr int64_t Piece = 64 * 1024;
  // A size of 150000 is read as 65536, 65536 and 18928 bytes. FBuffer is replaced only after the
  // last piece, so a read that raises leaves the old content in place.
  while (static_cast<int64_t>(bytes.size()) < aSize) {
    const int64_t n = std::min(Piece, aSize - static_cast<int64_t>(bytes.size()));
    const size_t at = bytes.size();
    bytes.resize(at + static_cast<size_t>(n));
    aStream.ReadBuffer(bytes.data() + at, n);
  }
  FBuffer = std::move(bytes);
}

int TAbExtraField::Count() const {
  int count = 0;
  size_t at = 0, remaining = 0;
  for (bool more = NextSubField(at, remaining, true); more; more = NextSubField(at, remaining, false)) ++count;
  return count;
}

// Index 2 takes the first step and then two more. A negative index skips the walk, and one past
// the end runs it out; both raise EListError.
uint16_t TAbExtraField::IDs(int aIndex) const {
  size_t at = 0, remaining = 0;
  bool more = aIndex >= 0 && NextSubField(at, remaining, true);
  for (int i = 0; more && i < aIndex; ++i) more = NextSubField(at, remaining, false);
  if (!more) throw EListError(aIndex);
  return LoadLE16(FBuffer.data() + at);
}

// Passing the object's own buffer skips the copy but still notifies the derived class.
void TAbExtraField::SetBuffer(const std::vector<uint8_t> &Value) {
  if (&Value != &FBuffer) FBuffer = Value;
  BufferChanged();
}

void TAbExtraField::SetBuffer(const void *aData, size_t aSize) {
  const uint8_t *bytes = static_cast<const uint8_t *>(aData);
  std::vector<uint8_t> copy(bytes, bytes + aSize); // the bytes may lie in FBuffer
  FBuffer = std::move(copy);
  BufferChanged();
}

} // namespace ovk
