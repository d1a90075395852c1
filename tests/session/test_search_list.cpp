// The hand-over of a picked recording to the backup page: what the page reads of it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "session/SearchList.h"

namespace {

// Bytes 2..7 the time (year from 2000), 8 the disk's index, 9 the channel.
TEST(PendingBackup, FieldsAtTheirOffsets) {
  struct Case {
    std::array<std::uint8_t, 10> bytes;
    sl::PendingBackupFields fields;
  } cases[] = {
      {{1, 0, 23, 2, 28, 10, 30, 59, 1, 4}, {2023, 2, 28, 10, 30, 59, 1, 4}},
      {{1, 3, 0, 1, 1, 0, 0, 0, 0, 0}, {2000, 1, 1, 0, 0, 0, 0, 0}},
      {{1, 15, 255, 255, 255, 255, 255, 255, 255, 255}, {2255, 255, 255, 255, 255, 255, 255, 255}}};
  for (const Case& c : cases) {
    sl::PendingBackup pending;
    pending.bytes = c.bytes;
    const sl::PendingBackupFields f = sl::ReadPendingBackup(pending);
    EXPECT_EQ(f.year, c.fields.year);
    EXPECT_EQ(f.month, c.fields.month);
    EXPECT_EQ(f.day, c.fields.day);
    EXPECT_EQ(f.hour, c.fields.hour);
    EXPECT_EQ(f.minute, c.fields.minute);
    EXPECT_EQ(f.second, c.fields.second);
    EXPECT_EQ(f.hddIndex, c.fields.hddIndex);
    EXPECT_EQ(f.channel, c.fields.channel);
  }
}

// A hand-over reads back as the record's time, the disk and an alarm's channel.
TEST(PendingBackup, HandOverReadsBack) {
  sl::SearchListRecord r;
  r.bytes[7] = 0x02;  // alarm input 3
  const std::uint8_t time[6] = {24, 12, 31, 23, 59, 58};
  for (std::size_t i = 0; i < 6; ++i) r.bytes[8 + i] = time[i];
  sl::PendingBackup saved = sl::g_PendingBackup;
  ASSERT_TRUE(sl::HandOver(r, 2));
  const sl::PendingBackupFields f = sl::ReadPendingBackup(sl::g_PendingBackup);
  sl::g_PendingBackup = saved;
  EXPECT_EQ(f.year, 2024);
  EXPECT_EQ(f.month, 12);
  EXPECT_EQ(f.day, 31);
  EXPECT_EQ(f.hour, 23);
  EXPECT_EQ(f.minute, 59);
  EXPECT_EQ(f.second, 58);
  EXPECT_EQ(f.hddIndex, 2);
  EXPECT_EQ(f.channel, 3);
}

}  // namespace
