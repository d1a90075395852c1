#include <gtest/gtest.h>

#include <cstdint>

#include "ui/WindowManagerClose.h"

namespace {

// Whether an event the display made came before a mark taken from its request count: xcb's full
// 32-bit sequence number decides, not the wire's 16 bits, which wrap after minutes of pictures;
// the comparison holds across the 32-bit count's wrap.
TEST(DisplaySequence, AnEventCameBeforeTheMarkByItsFullSequence) {
  struct Case {
    std::uint32_t event, mark;
    bool before;
  };
  const Case cases[] = {
      {0x1233, 0x1234, true},          {0x1234, 0x1234, false},
      {0x1235, 0x1234, false},         {0xFFFFFFFF, 0x00000001, true},
      {0x00000000, 0x00000001, true},  {0x00000002, 0xFFFFFFFE, false},
      {0x00009235, 0x00001234, false},  // the wire's 16 bits alone: before
      {0x00011233, 0x00001234, false},  // the wire's 16 bits alone: before
      {0x7FFFFFFF, 0x00000001, false},
  };
  for (const Case& c : cases) {
    const ui::XButtonPress press{
        4, 1, static_cast<std::uint16_t>(c.event), 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, c.event};
    EXPECT_EQ(ui::CameBefore(&press, c.mark), c.before) << c.event << " against " << c.mark;
  }
}

}  // namespace
