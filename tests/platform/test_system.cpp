// Local address and starting programs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/signals.h"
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

// A started program takes SIGXFSZ at its default action, though this process ignores it (as the
// program does from its start): its own file-size limit acts on it as on any other.
TEST(Process, TheStartedProgramDoesNotIgnoreTheFileSizeSignal) {
  struct sigaction before {};
  ::sigaction(SIGXFSZ, nullptr, &before);
  IgnoreTheFileSizeSignal();
  struct sigaction now {};
  ::sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  TempDir dir;
  const bool spawned = SpawnProcess(
      {"/bin/sh", "-c", "grep SigIgn /proc/self/status > out.tmp; mv out.tmp out.txt"}, dir.path());
  ::sigaction(SIGXFSZ, &before, nullptr);
  ASSERT_TRUE(spawned);
  std::string text;
  ASSERT_TRUE(WaitUntil([&] { return !(text = TempDir::Read(dir / "out.txt")).empty(); }, 10000,
                        [] { std::this_thread::yield(); }));
  const std::size_t colon = text.find(':');
  ASSERT_NE(colon, std::string::npos) << text;
  const unsigned long long ignored = std::stoull(text.substr(colon + 1), nullptr, 16);
  EXPECT_EQ((ignored >> (SIGXFSZ - 1)) & 1u, 0u) << text;
}

}  // namespace
