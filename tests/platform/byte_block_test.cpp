// TByteBlock: contents kept across growth and shrinking, new bytes zero,
// for small (heap) and large (mapped where the system offers it) blocks;
// TBlockArray's values over it.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/byte_block.h"

namespace ovk {
namespace {

TEST(ByteBlock, KeepsItsBytesAndGivesZeroForNewOnes) {
  for (const size_t Size : {size_t{100}, size_t{9} << 20}) {
    SCOPED_TRACE(Size);
    TByteBlock B;
    B.reserve(Size / 2);
    B.resize(Size);
    ASSERT_GE(B.capacity(), Size);
    for (size_t i = 0; i < Size; ++i) ASSERT_EQ(B.data()[i], 0) << i;
    std::memset(B.data(), 0xAB, Size);
    // Bytes given up and taken again are zero, not what they held.
    B.resize(Size / 3);
    B.resize(Size * 2); // grows: the kept bytes move
    for (size_t i = 0; i < Size / 3; ++i) ASSERT_EQ(B.data()[i], 0xAB) << i;
    for (size_t i = Size / 3; i < Size * 2; ++i) ASSERT_EQ(B.data()[i], 0) << i;
    B.resize(Size / 3);
    B.shrink_to_fit();
    EXPECT_EQ(B.size(), Size / 3);
    EXPECT_LT(B.capacity(), Size * 2);
    EXPECT_EQ(B.data()[0], 0xAB);
    EXPECT_EQ(B.data()[Size / 3 - 1], 0xAB);
    B.resize(0);
    B.shrink_to_fit();
    EXPECT_EQ(B.size(), 0u);
  }
}

// Values pushed stay where they were put across growth, a reservation and
// a move; shrinking keeps them all.
TEST(ByteBlock, ArrayOfValuesKeepsThemAcrossGrowthAndMoves) {
  for (const size_t Count : {size_t{10}, size_t{3} << 20}) {
    SCOPED_TRACE(Count);
    TBlockArray<int64_t> A;
    A.reserve(Count / 4);
    for (size_t i = 0; i < Count; ++i) A.push_back(static_cast<int64_t>(i * 7) - 3);
    ASSERT_EQ(A.size(), Count);
    A[Count / 2] = -1;
    TBlockArray<int64_t> B(std::move(A));
    EXPECT_EQ(A.size(), 0u);
    B.shrink_to_fit();
    EXPECT_GE(B.capacity_bytes(), Count * sizeof(int64_t));
    EXPECT_LT(B.capacity_bytes(), Count * sizeof(int64_t) + (size_t{4} << 20));
    TBlockArray<int64_t> C;
    C.push_back(99);
    C = std::move(B);
    ASSERT_EQ(C.size(), Count);
    for (size_t i = 0; i < Count; ++i) ASSERT_EQ(C[i], i == Count / 2 ? -1 : static_cast<int64_t>(i * 7) - 3) << i;
  }
}

} // namespace
} // namespace ovk
