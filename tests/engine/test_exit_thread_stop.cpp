// The windows' stops run at the end of the process: newest first (a page's download, which
// writes to the sheet's bar, before the sheet's painter), each once, none that was disarmed.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/ExitShutdown.h"

namespace {

TEST(ExitThreadStop, ArmedStopsRunNewestFirstOnceAndDisarmedOnesNever) {
  std::vector<int> ran;
  ExitThreadStop painter, download, firmware;
  auto gone = std::make_unique<ExitThreadStop>();
  painter.Arm([&] { ran.push_back(1); });
  download.Arm([&] { ran.push_back(2); });
  firmware.Arm([&] { ran.push_back(3); });
  gone->Arm([&] { ran.push_back(4); });
  firmware.Disarm();  // its window stopped the thread itself
  gone.reset();       // its window went
  // A stop that stops its thread the window's own way disarms itself on the way.
  download.Arm([&] {
    ran.push_back(2);
    download.Disarm();
  });
  EXPECT_EQ(StopWindowThreadsAtExit(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{2, 1}));
  EXPECT_FALSE(painter.Armed());
  EXPECT_FALSE(download.Armed());
  EXPECT_EQ(StopWindowThreadsAtExit(), 0u);
  EXPECT_EQ(ran.size(), 2u);
}

}  // namespace
