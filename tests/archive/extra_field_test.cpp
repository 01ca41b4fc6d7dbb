// TAbExtraField: walking (with the repair of a damaged last sub-field),
// reading, changing, and random damaged buffers (run under AddressSanitizer
// in the sanitizer build).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/extra_field.h"
#include "platform/exceptions.h"

namespace ovk {
namespace {

using TBytes = std::vector<uint8_t>;

// One sub-field: ID, the size as declared, then the data bytes actually there.
struct TSub {
  uint16_t ID;
  uint16_t DeclaredSize;
  TBytes Data;
};
TBytes Build(const std::vector<TSub> &aSubs, const TBytes &aTrailer = {}) {
  TBytes b;
  for (const auto &s : aSubs) {
    b.push_back(static_cast<uint8_t>(s.ID));
    b.push_back(static_cast<uint8_t>(s.ID >> 8));
    b.push_back(static_cast<uint8_t>(s.DeclaredSize));
    b.push_back(static_cast<uint8_t>(s.DeclaredSize >> 8));
    b.insert(b.end(), s.Data.begin(), s.Data.end());
  }
  b.insert(b.end(), aTrailer.begin(), aTrailer.end());
  return b;
}
TSub Sub(uint16_t id, TBytes data) { return {id, static_cast<uint16_t>(data.size()), std::move(data)}; }

// Counts change notifications.
class TWatchedField : public TAbExtraField {
public:
  int Changes = 0;

protected:
  void BufferChanged() override { ++Changes; }
};

TBytes GetData(const TAbExtraField &f, uint16_t id) {
  const uint8_t *data = nullptr;
  uint16_t size = 0;
  if (!f.Get(id, data, size)) return {};
  return TBytes(data, data + size);
}

std::vector<uint16_t> AllIDs(const TAbExtraField &f) {
  std::vector<uint16_t> ids;
  for (int i = 0; i < f.Count(); ++i) ids.push_back(f.IDs(i));
  return ids;
}

TEST(ExtraField, DamagedLastSubFieldIsTruncatedInPlace) {
  // ID 1 declares 16 data bytes but only 8 follow.
  TAbExtraField f;
  f.SetBuffer(Build({{1, 16, TBytes(8, 0xAB)}}));
  const uint8_t *data = nullptr;
  uint16_t size = 0;
  ASSERT_TRUE(f.Get(1, data, size));
  EXPECT_EQ(size, 8);
  EXPECT_EQ(data, f.Buffer().data() + 4);
  EXPECT_EQ(f.Buffer()[2] | f.Buffer()[3] << 8, 8); // the size field now reads 8
  EXPECT_EQ(f.Buffer().size(), 12u);
}

TEST(ExtraField, WalkTable) {
  struct {
    const char *What;
    TBytes Buffer;
    std::vector<uint16_t> IDs;
  } const cases[] = {
      {"three bytes", TBytes{1, 0, 0}, {}},
      {"empty", TBytes{}, {}},
      {"head only, size 0", Build({Sub(7, {})}), {7}},
      {"two fields", Build({Sub(1, {1, 2}), Sub(0x7075, {9})}), {1, 0x7075}},
      {"trailing bytes ignored", Build({Sub(1, {1, 2})}, {0xFF, 0xFF, 0xFF}), {1}},
      {"damaged second of two", Build({Sub(1, {1}), {2, 0xFFFF, {5, 6}}}), {1, 2}},
      {"head with no data room", Build({{3, 100, {}}}), {3}},
      {"duplicate IDs", Build({Sub(5, {1}), Sub(5, {2, 3})}), {5, 5}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TAbExtraField f;
    f.SetBuffer(c.Buffer);
    EXPECT_EQ(f.Count(), static_cast<int>(c.IDs.size()));
    EXPECT_EQ(AllIDs(f), c.IDs);
    try {
      f.IDs(static_cast<int>(c.IDs.size()));
      ADD_FAILURE() << "no exception";
    } catch (const EListError &e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(c.IDs.size()) + ")");
    }
    EXPECT_THROW(f.IDs(-1), EListError);
  }
}

TEST(ExtraField, GetHasAndGetStream) {
  TAbExtraField f;
  f.SetBuffer(Build({Sub(1, {1, 2}), Sub(2, {3, 4, 5}), Sub(2, {6})}));
  EXPECT_EQ(GetData(f, 2), (TBytes{3, 4, 5})); // the first of an ID
  EXPECT_TRUE(f.Has(1));
  EXPECT_FALSE(f.Has(3));
  const uint8_t *data = reinterpret_cast<const uint8_t *>(1);
  uint16_t size = 99;
  EXPECT_FALSE(f.Get(3, data, size));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);

  std::unique_ptr<TMemoryStream> stream;
  ASSERT_TRUE(f.GetStream(2, stream));
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->Position(), 0);
  EXPECT_EQ(stream->Size(), 3);
  EXPECT_EQ(TBytes(stream->Memory(), stream->Memory() + 3), (TBytes{3, 4, 5}));
  std::unique_ptr<TMemoryStream> none;
  EXPECT_FALSE(f.GetStream(9, none));
  EXPECT_FALSE(none);
}

TEST(ExtraField, PutSameSizeStaysInPlaceOtherSizeMovesToTheEnd) {
  TWatchedField f;
  f.SetBuffer(Build({Sub(1, {1, 2}), Sub(2, {3, 4, 5})}));
  f.Changes = 0;
  const uint8_t same[2] = {8, 9};
  f.Put(1, same, 2);
  EXPECT_EQ(f.Buffer(), Build({Sub(1, {8, 9}), Sub(2, {3, 4, 5})}));
  EXPECT_EQ(f.Changes, 1);
  const uint8_t longer[3] = {7, 7, 7};
  f.Put(1, longer, 3);
  EXPECT_EQ(f.Buffer(), Build({Sub(2, {3, 4, 5}), Sub(1, {7, 7, 7})}));
  EXPECT_EQ(f.Changes, 2);
  f.Put(9, nullptr, 0); // a new ID is appended
  EXPECT_EQ(AllIDs(f), (std::vector<uint16_t>{2, 1, 9}));
  EXPECT_EQ(f.Changes, 3);
}

TEST(ExtraField, PutAfterAShortTailIsFoundAgain) {
  // Two stray bytes after the last sub-field are dropped before appending;
  // kept, they would shift the new sub-field out of the walk.
  TAbExtraField f;
  f.SetBuffer(Build({Sub(1, {1})}, {0xEE, 0xEE}));
  const uint8_t data[3] = {4, 5, 6};
  f.Put(2, data, 3);
  EXPECT_EQ(f.Buffer(), Build({Sub(1, {1}), Sub(2, {4, 5, 6})}));
  EXPECT_EQ(GetData(f, 2), (TBytes{4, 5, 6}));
}

TEST(ExtraField, PutFromItsOwnBuffer) {
  // The data may point into the buffer that Put is about to change.
  TAbExtraField f;
  f.SetBuffer(Build({Sub(1, {1, 2, 3, 4}), Sub(2, {5})}));
  const uint8_t *data = nullptr;
  uint16_t size = 0;
  ASSERT_TRUE(f.Get(1, data, size));
  f.Put(3, data, size); // appending may move the buffer
  EXPECT_EQ(GetData(f, 3), (TBytes{1, 2, 3, 4}));
  ASSERT_TRUE(f.Get(1, data, size));
  f.Put(1, data + 1, 2); // same ID, removed before the new one is appended
  EXPECT_EQ(f.Buffer(), Build({Sub(2, {5}), Sub(3, {1, 2, 3, 4}), Sub(1, {2, 3})}));
  ASSERT_TRUE(f.Get(1, data, size));
  f.SetBuffer(data, size);
  EXPECT_EQ(f.Buffer(), (TBytes{2, 3}));
}

TEST(ExtraField, DeleteMovesLaterBytesUp) {
  TWatchedField f;
  f.SetBuffer(Build({Sub(1, {1}), Sub(2, {2, 2}), Sub(1, {3})}));
  f.Changes = 0;
  f.Delete(1); // only the first one
  EXPECT_EQ(f.Buffer(), Build({Sub(2, {2, 2}), Sub(1, {3})}));
  EXPECT_EQ(f.Changes, 1);
  f.Delete(7);
  EXPECT_EQ(f.Changes, 1); // nothing removed, no notification
}

TEST(ExtraField, CloneFromAssignAndClear) {
  TAbExtraField source;
  source.SetBuffer(Build({Sub(1, {1, 1}), Sub(2, {2})}));
  TWatchedField f;
  f.SetBuffer(Build({Sub(3, {3}), Sub(4, {4})}));
  f.CloneFrom(source, 1);
  EXPECT_EQ(AllIDs(f), (std::vector<uint16_t>{3, 4, 1}));
  f.CloneFrom(source, 4); // absent in the source: deleted here
  EXPECT_EQ(AllIDs(f), (std::vector<uint16_t>{3, 1}));
  f.Changes = 0;
  f.Assign(source);
  EXPECT_EQ(f.Buffer(), source.Buffer());
  EXPECT_EQ(f.Changes, 1);
  f.Clear();
  EXPECT_TRUE(f.Buffer().empty());
  EXPECT_EQ(f.Changes, 2);
}

TEST(ExtraField, LoadFromStreamReadsExactlyWithoutNotification) {
  const TBytes bytes = Build({Sub(1, {1, 2}), Sub(2, {3})});
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.WriteBuffer("tail", 4);
  stream.SetPosition(0);
  TWatchedField f;
  f.LoadFromStream(stream, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(f.Buffer(), bytes);
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(f.Changes, 0);
  f.LoadFromStream(stream, 0);
  EXPECT_TRUE(f.Buffer().empty());
  // Fewer bytes than asked: the stream read error, and no allocation of the
  // size asked for.
  EXPECT_THROW(f.LoadFromStream(stream, 100), EReadError);
  stream.SetPosition(0);
  EXPECT_THROW(f.LoadFromStream(stream, int64_t{1} << 40), EReadError);
}

TEST(ExtraField, RandomDamagedBuffersStayInside) {
  // Every operation on random bytes: the walk never leaves the buffer and,
  // after one walk, every declared size fits.
  std::mt19937 rng(2024);
  for (int round = 0; round < 3000; ++round) {
    TBytes bytes(rng() % 40);
    for (auto &b : bytes) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % 6);
    TAbExtraField f;
    f.SetBuffer(bytes);
    const int count = f.Count();
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
      ASSERT_LE(at + 4, f.Buffer().size());
      const size_t size = f.Buffer()[at + 2] | f.Buffer()[at + 3] << 8;
      ASSERT_LE(at + 4 + size, f.Buffer().size());
      ASSERT_EQ(f.IDs(i), f.Buffer()[at] | f.Buffer()[at + 1] << 8);
      at += 4 + size;
    }
    ASSERT_LT(f.Buffer().size() - at, 4u); // only a short tail is left over
    const uint16_t id = static_cast<uint16_t>(rng() % 6);
    (void)GetData(f, id);
    const uint8_t payload[5] = {1, 2, 3, 4, 5};
    const bool duplicate = f.Has(id) && [&] {
      int n = 0;
      for (int i = 0; i < f.Count(); ++i) n += f.IDs(i) == id;
      return n > 1;
    }();
    const uint16_t size = static_cast<uint16_t>(rng() % 6);
    f.Put(id, payload, size);
    ASSERT_TRUE(f.Has(id));
    if (!duplicate) {
      ASSERT_EQ(GetData(f, id), TBytes(payload, payload + size));
    }
    f.Delete(static_cast<uint16_t>(rng() % 6));
    (void)f.Count();
  }
}

} // namespace
} // namespace ovk
