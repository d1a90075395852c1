// Local address and starting programs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/net.h"
#include "platform/process.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

using namespace plat;

namespace {

TEST(Net, LocalAddressIsDottedAndOverridable) {
  std::string ip = GetLocalIPv4();
  in_addr a{};
  EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &a), 1) << ip;
  SetLocalIPv4Override("127.0.0.1");
  EXPECT_EQ(GetLocalIPv4(), "127.0.0.1");
  SetLocalIPv4Override("");
  setenv("TRELVIX_LOCAL_IP", "127.0.0.2", 1);
  EXPECT_EQ(GetLocalIPv4(), "127.0.0.2");
  setenv("TRELVIX_LOCAL_IP", "not an address", 1);
  EXPECT_EQ(GetLocalIPv4(), ip);
  unsetenv("TRELVIX_LOCAL_IP");
}

TEST(Process, SpawnsWithArgumentsAndFolder) {
  TempDir dir;
  // The child writes its working folder and its arguments, unsplit, into a file.
  ASSERT_TRUE(SpawnProcess({"/bin/sh", "-c", "pwd > out.txt; printf '%s|' \"$0\" \"$1\" >> out.txt",
                            "arg with space", "x;y"},
                           dir.path()));
  std::string text;
  WaitUntil(
      [&] {
        text = TempDir::Read(dir / "out.txt");
        return text.find('|', text.find('|') + 1) != std::string::npos;
      },
      2000);
  EXPECT_EQ(text, dir.path() + "\narg with space|x;y|");
  EXPECT_FALSE(SpawnProcess({}));
  EXPECT_FALSE(SpawnProcess({dir / "no-such-program"}));
  EXPECT_FALSE(SpawnProcess({"/bin/true"}, dir / "no-such-folder"));
}

// A started program blocks no signal, though every thread here blocks the shut-down signals
// (this test program blocks them from its start, as the program does): a SIGTERM ends it.
TEST(Process, TheStartedProgramBlocksNoSignal) {
  TempDir dir;
  ASSERT_TRUE(
      SpawnProcess({"/bin/sh", "-c", "grep SigBlk /proc/self/status > out.tmp; mv out.tmp out.txt"},
                   dir.path()));
  std::string text;
  ASSERT_TRUE(WaitUntil([&] { return !(text = TempDir::Read(dir / "out.txt")).empty(); }, 10000,
                        [] { std::this_thread::yield(); }));
  const std::size_t colon = text.find(':');
  ASSERT_NE(colon, std::string::npos) << text;
  EXPECT_EQ(std::stoull(text.substr(colon + 1), nullptr, 16), 0u) << text;
}

}  // namespace
