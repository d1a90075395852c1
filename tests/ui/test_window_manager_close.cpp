#include <gtest/gtest.h>

#include <cstdint>

#include "ui/WindowManagerClose.h"

namespace {

// Whether an event the display made came before a mark taken from its request count: only the
// low 16 bits travel in an event, so the comparison holds across the counter's wrap.
TEST(DisplaySequence, AnEventCameBeforeTheMarkAcrossTheCountersWrap) {
  struct Case {
    std::uint16_t event, mark;
    bool before;
  };
  const Case cases[] = {
      {0x1233, 0x1234, true},  {0x1234, 0x1234, false}, {0x1235, 0x1234, false},
      {0xFFFF, 0x0001, true},  {0x0000, 0x0001, true},  {0x0002, 0xFFFE, false},
      {0x8000, 0x0001, false},
  };
  for (const Case& c : cases) {
    ui::XButtonPress press{4, 1, c.event, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(ui::CameBefore(&press, c.mark), c.before) << c.event << " against " << c.mark;
  }
}

}  // namespace
