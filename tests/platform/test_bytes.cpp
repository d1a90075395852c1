/*
 * Checks plat::ByteReader and plat::ByteWriter over fixed std::array buffers. Fields are
 * little-endian except the BE forms. Plain calls move a position forward, and the At forms take an
 * offset from the start of the buffer. An access that would pass the end returns false, changes
 * neither the output nor the buffer, and makes Ok() false. Unused bytes are filled with 0xAA so
 * that any stray write would show.
 */
#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

TEST(ByteReader, ReadsLittleEndianFieldsInOrderAndAtOffsets) {
  // The bytes hold a U8, a U16, a U32 and an I32 back to back, so reading them all leaves
  // Remaining() at 0.
  const std::array<std::uint8_t, 11> b = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34,
                                          0x12, 0xFE, 0xFF, 0xFF, 0xFF};
  plat::ByteReader r(b);
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::int32_t i32 = 0;
  ASSERT_TRUE(r.U8(u8) && r.U16(u16) && r.U32(u32) && r.I32(i32));
  EXPECT_EQ(u8, 0x01);
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(u32, 0x12345678u);
  EXPECT_EQ(i32, -2);
  EXPECT_EQ(r.Remaining(), 0u);
  // The offset counts from the buffer's start, not from the position, which stays at 11
  // afterwards.
  ASSERT_TRUE(r.U16At(1, u16));
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(r.Position(), 11u);
  EXPECT_TRUE(r.Ok());
}

// Every kind of access one byte short of the end fails, leaves the output as it was and marks
// the reader failed; the position does not move.
TEST(ByteReader, FailsWhenShort) {
  const std::array<std::uint8_t, 3> b = {1, 2, 3};
  {
    plat::ByteReader r(b);
    std::uint32_t v = 7;
    EXPECT_FALSE(r.U32(v));
    EXPECT_EQ(v, 7u);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Position(), 0u);
  }
  {
    plat::ByteReader r(b);
    std::uint16_t v = 7;
    EXPECT_TRUE(r.U16At(1, v));
    EXPECT_FALSE(r.U16At(2, v));
    // An offset of SIZE_MAX must fail, so offset plus width cannot wrap round to a small value
    // that passes the bound.
    EXPECT_FALSE(r.U16At(SIZE_MAX, v));
    // v still holds bytes 1 and 2 from the successful read, low byte first, so neither failing
    // call wrote it.
    EXPECT_EQ(v, 0x0302);
  }
  {
    plat::ByteReader r(b);
    std::uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(r.Bytes(out, 4));
    EXPECT_EQ(out[0], 9);
    EXPECT_FALSE(r.Skip(SIZE_MAX));
    EXPECT_FALSE(r.Seek(4));
    // Seeking to the size itself, one past the last byte, is allowed; only a seek beyond it fails.
    EXPECT_TRUE(r.Seek(3));
  }
  {
    // A null pointer with a nonzero length gives a reader of size 0, so every read fails.
    plat::ByteReader r(nullptr, 100);  // no buffer holds no bytes
    std::uint8_t v = 0;
    EXPECT_EQ(r.Size(), 0u);
    EXPECT_FALSE(r.U8(v));
  }
}

TEST(ByteWriter, WritesFieldsAndRefusesPastTheEnd) {
  std::array<std::uint8_t, 8> b{};
  b.fill(0xAA);
  plat::ByteWriter w(b);
  ASSERT_TRUE(w.U16(0x1234) && w.U32(0xDEADBEEF) && w.U8(0x5A));
  EXPECT_FALSE(w.U16(0xFFFF));  // one byte left
  EXPECT_FALSE(w.Ok());
  EXPECT_EQ(b, (std::array<std::uint8_t, 8>{0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0x5A, 0xAA}));
  EXPECT_TRUE(w.U8At(7, 1));
  // Four bytes at offset 5 would need index 8, one past the end, so b[5] keeps 0xDE.
  EXPECT_FALSE(w.U32At(5, 0));
  EXPECT_EQ(b[7], 1);
  EXPECT_EQ(b[5], 0xDE);
  ASSERT_TRUE(w.Seek(0));
  EXPECT_TRUE(w.Zero(2));
  // After Zero(2) only six bytes remain, so Zero(7) fails and leaves b[2] as it was.
  EXPECT_FALSE(w.Zero(7));
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[2], 0xEF);
}

// 64-bit fields: the low byte first, all eight bytes or none.
TEST(ByteReaderWriter, SixtyFourBitFields) {
  std::array<std::uint8_t, 10> b{};
  b.fill(0xAA);
  plat::ByteWriter w(b);
  ASSERT_TRUE(w.U8(0x11) && w.U64(0x8877665544332211ull));
  EXPECT_EQ(b, (std::array<std::uint8_t, 10>{0x11, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                             0xAA}));
  EXPECT_FALSE(w.U64(1));  // one byte left
  EXPECT_FALSE(w.U64At(3, 0));
  EXPECT_EQ(b[9], 0xAA);
  EXPECT_EQ(b[3], 0x33);

  plat::ByteReader r(b);
  std::uint64_t v = 0;
  ASSERT_TRUE(r.Skip(1) && r.U64(v));
  EXPECT_EQ(v, 0x8877665544332211ull);
  ASSERT_TRUE(r.U64At(2, v));
  // Offset 2 reaches the trailing 0xAA fill byte, which becomes the high byte.
  EXPECT_EQ(v, 0xAA88776655443322ull);
  v = 7;
  EXPECT_FALSE(r.U64At(3, v));
  EXPECT_FALSE(r.U64(v));
  EXPECT_EQ(v, 7u);
  EXPECT_FALSE(r.Ok());
}

// Big-endian 16-bit fields: the high byte first, both bytes or none; the little-endian reads of
// the same bytes give the swapped word.
TEST(ByteReaderWriter, BigEndianSixteenBitFields) {
  struct Case {
    std::uint16_t value;
    std::uint8_t high, low;
  };
  const Case cases[] = {{0x0000, 0x00, 0x00}, {0x0001, 0x00, 0x01}, {0x0100, 0x01, 0x00},
                        {0x1234, 0x12, 0x34}, {0x8001, 0x80, 0x01}, {0xFFFF, 0xFF, 0xFF}};
  for (const Case& c : cases) {
    std::array<std::uint8_t, 5> b{};
    b.fill(0xAA);
    plat::ByteWriter w(b);
    ASSERT_TRUE(w.U8(0x11) && w.U16BE(c.value)) << c.value;
    EXPECT_EQ(w.Position(), 3u);
    ASSERT_TRUE(w.U16BEAt(3, c.value));
    EXPECT_EQ(b, (std::array<std::uint8_t, 5>{0x11, c.high, c.low, c.high, c.low})) << c.value;

    plat::ByteReader r(b);
    std::uint16_t v = 0, le = 0;
    ASSERT_TRUE(r.Skip(1) && r.U16BE(v));
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(r.Position(), 3u);
    v = 0;
    ASSERT_TRUE(r.U16BEAt(3, v) && r.U16At(3, le));
    EXPECT_EQ(v, c.value);
    // The same two bytes read little-endian give the swapped word: for 0x1234 that is 0x3412.
    EXPECT_EQ(le, static_cast<std::uint16_t>((c.low << 8) | c.high));
  }

  // One byte short: nothing read or written, the position stays, the access marks a failure.
  std::array<std::uint8_t, 3> b = {1, 2, 3};
  plat::ByteReader r(b);
  std::uint16_t v = 7;
  EXPECT_TRUE(r.U16BEAt(1, v));
  EXPECT_EQ(v, 0x0203);
  v = 7;
  EXPECT_FALSE(r.U16BEAt(2, v));
  EXPECT_FALSE(r.U16BEAt(SIZE_MAX, v));
  ASSERT_TRUE(r.Seek(2));
  EXPECT_FALSE(r.U16BE(v));
  EXPECT_EQ(v, 7);
  EXPECT_EQ(r.Position(), 2u);
  EXPECT_FALSE(r.Ok());

  plat::ByteWriter w(b);
  EXPECT_FALSE(w.U16BEAt(2, 0xBEEF));
  EXPECT_FALSE(w.U16BEAt(SIZE_MAX, 0xBEEF));
  ASSERT_TRUE(w.Seek(2));
  EXPECT_FALSE(w.U16BE(0xBEEF));
  EXPECT_EQ(w.Position(), 2u);
  EXPECT_EQ(b, (std::array<std::uint8_t, 3>{1, 2, 3}));
  EXPECT_FALSE(w.Ok());
}

}  // namespace
