// The shut-down signals: the first one is noted for the GUI thread; a repeated SIGTERM or SIGINT
// ends the process at once, any other later signal is ignored and the shut-down goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/signals.h"

namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Death tests run in a fresh process of their own (the signals end it).
class ShutdownSignalsDeath : public ::testing::Test {
 protected:
  void SetUp() override {
    style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override { GTEST_FLAG_SET(death_test_style, style_); }

 private:
  std::string style_;
};

TEST(ShutdownSignals, TheFirstSignalIsNoted) {
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signo);
    const int fd = plat::InstallShutdownSignals();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(plat::InstallShutdownSignals(), fd);  // installed once
    EXPECT_EQ(plat::TakeShutdownSignal(), 0);
    ASSERT_EQ(::raise(signo), 0);  // the process goes on
    EXPECT_TRUE(Readable(fd));
    EXPECT_EQ(plat::TakeShutdownSignal(), signo);
    EXPECT_EQ(plat::TakeShutdownSignal(), 0);
    EXPECT_FALSE(Readable(fd));
    plat::RemoveShutdownSignals();
  }
}

// The signals as they come one after the other, and how the process fares: 0 when it goes on
// (the pipe then held the first signal only), else the signal that ended it.
struct SignalSequence {
  const char* name;
  std::vector<int> signals;
  int endedBy;
};

TEST_F(ShutdownSignalsDeath, OnlyARepeatedTerminationOrInterruptEndsTheProcessAtOnce) {
  const SignalSequence cases[] = {
      {"TERM TERM", {SIGTERM, SIGTERM}, SIGTERM},
      {"INT INT", {SIGINT, SIGINT}, SIGINT},
      {"TERM INT", {SIGTERM, SIGINT}, SIGINT},
      {"INT TERM", {SIGINT, SIGTERM}, SIGTERM},
      {"HUP TERM TERM", {SIGHUP, SIGTERM, SIGTERM}, SIGTERM},
      // Closing the terminal the program was started from.
      {"HUP CONT HUP", {SIGHUP, SIGCONT, SIGHUP}, 0},
      // A desktop log-out.
      {"TERM HUP", {SIGTERM, SIGHUP}, 0},
      {"INT HUP HUP", {SIGINT, SIGHUP, SIGHUP}, 0},
      {"HUP TERM", {SIGHUP, SIGTERM}, 0},
  };
  for (const SignalSequence& c : cases) {
    auto run = [&c] {
      plat::InstallShutdownSignals();
      for (int signo : c.signals) ::raise(signo);
      const bool firstOnly =
          plat::TakeShutdownSignal() == c.signals.front() && plat::TakeShutdownSignal() == 0;
      ::_exit(firstOnly ? 0 : 3);
    };
    if (c.endedBy != 0) {
      EXPECT_EXIT(run(), ::testing::KilledBySignal(c.endedBy), "") << c.name;
    } else {
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "") << c.name;
    }
  }
}

// Before an insisting signal ends the process, the last words are said on a thread of their own
// (here they go to stderr, which the death test reads); words that never finish hold the end at
// most their bound.
void SayTheWords() {
  const char text[] = "kept: /rec/a.ovr\n";
  (void)!::write(2, text, sizeof text - 1);
}
void WordsThatHang() {
  for (;;) ::pause();
}

TEST_F(ShutdownSignalsDeath, AnInsistingSignalSaysTheLastWordsFirst) {
  plat::SetLastWords(SayTheWords);
  EXPECT_EXIT(
      {
        plat::InstallShutdownSignals();
        ::raise(SIGTERM);
        ::raise(SIGINT);
        ::_exit(3);
      },
      ::testing::KilledBySignal(SIGINT), "kept: /rec/a.ovr");
  plat::SetLastWords(WordsThatHang);
  EXPECT_EXIT(
      {
        plat::InstallShutdownSignals();
        ::raise(SIGINT);
        ::raise(SIGINT);
        ::_exit(3);
      },
      ::testing::KilledBySignal(SIGINT), "");
  plat::SetLastWords(nullptr);
}

// Once the handler is removed, a late signal writes nowhere: a hang-up after the shut-down began
// stays without effect, and a pipe that reuses the old descriptors stays empty.
TEST_F(ShutdownSignalsDeath, ALateHangUpAfterTheRemovalIsIgnoredAndWritesNothing) {
  EXPECT_EXIT(
      {
        const int oldRead = plat::InstallShutdownSignals();
        ::raise(SIGTERM);
        plat::RemoveShutdownSignals();
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK) != 0) ::_exit(4);
        const bool reused = fds[0] == oldRead || fds[1] == oldRead;
        ::raise(SIGHUP);
        ::_exit(reused && !Readable(fds[0]) ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  // Without a shut-down the removal gives every signal its default action back.
  EXPECT_EXIT(
      {
        plat::InstallShutdownSignals();
        plat::RemoveShutdownSignals();
        ::raise(SIGHUP);
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

}  // namespace
