// The shut-down signals, taken on a thread of their own: the first one is noted for the GUI
// thread; a repeated SIGTERM or SIGINT ends the process at once, any other later signal is
// ignored and the shut-down goes on. Every thread of this test program blocks them from its start
// (its main(), as the program's), so the tests send them to the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/signalsForTest.h"
#include "tests/support/ShutdownSignal.h"
#include "tests/support/SignalMasks.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/manual_clock.h"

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
    ASSERT_TRUE(SendShutdownSignal(signo));  // the process goes on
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
      for (int signo : c.signals) SendShutdownSignal(signo);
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
// most their bound (real time).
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
        SendShutdownSignal(SIGTERM);
        SendShutdownSignal(SIGINT);
        ::_exit(3);
      },
      ::testing::KilledBySignal(SIGINT), "kept: /rec/a.ovr");
  plat::SetLastWords(WordsThatHang);
  EXPECT_EXIT(
      {
        plat::InstallShutdownSignals();
        SendShutdownSignal(SIGINT);
        SendShutdownSignal(SIGINT);
        ::_exit(3);
      },
      ::testing::KilledBySignal(SIGINT), "");
  plat::SetLastWords(nullptr);
}

// Once the signals are removed, a late signal writes nowhere: a hang-up after the shut-down
// began stays without effect, and a pipe that reuses the old descriptors stays empty. In a thread
// that does not block them (here the test's, unblocked after the removal) the signals then meet
// their default action.
void UnblockShutdownSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signo);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TEST_F(ShutdownSignalsDeath, ALateHangUpAfterTheRemovalIsIgnoredAndWritesNothing) {
  EXPECT_EXIT(
      {
        const int oldRead = plat::InstallShutdownSignals();
        SendShutdownSignal(SIGTERM);
        plat::RemoveShutdownSignals();
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK) != 0) ::_exit(4);
        const bool reused = fds[0] == oldRead || fds[1] == oldRead;
        UnblockShutdownSignals();
        ::raise(SIGHUP);
        ::_exit(reused && !Readable(fds[0]) ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  // Without a shut-down the removal gives every signal its default action back.
  EXPECT_EXIT(
      {
        plat::InstallShutdownSignals();
        plat::RemoveShutdownSignals();
        UnblockShutdownSignals();
        ::raise(SIGHUP);
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

// A thread that does not block the signals (one a library made with a mask of its own) is only
// interrupted to pass a signal it gets on: the signals' thread takes it, and the thread goes on.
TEST(ShutdownSignals, AThreadThatDoesNotBlockThemPassesThemOnToTheSignalsThread) {
  const int fd = plat::InstallShutdownSignals();
  ASSERT_GE(fd, 0);
  const unsigned before = plat::ShutdownSignalsTaken();
  std::atomic<int> raised{-1};
  std::thread foreign([&] {
    UnblockShutdownSignals();
    raised = ::raise(SIGTERM);  // to this thread alone
  });
  foreign.join();
  EXPECT_EQ(raised.load(), 0);  // the thread went on
  ASSERT_TRUE(WaitUntil([before] { return plat::ShutdownSignalsTaken() != before; }));
  EXPECT_EQ(plat::TakeShutdownSignal(), SIGTERM);
  plat::RemoveShutdownSignals();
}

// The threads of the signals, of the words and of the end block the three signals whatever the
// thread that made them blocks. In the ending process (which unblocks them first, as a process
// that did not block them from its start): 0 when every other thread blocks them.
[[noreturn]] void MakeTheThreadsFromAThreadThatTakesTheSignals() {
  UnblockShutdownSignals();
  if (plat::InstallShutdownSignals() < 0) std::_Exit(4);
  int display[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, display) != 0) std::_Exit(4);
  if (!plat::WatchTheDisplay(display[0])) std::_Exit(4);
  plat::BeginTheEnd(plat::EndCause::Signal);
  std::vector<std::function<void()>> works(1, [] {});
  plat::RunForTheLastWords(std::move(works), plat::GetTickCount64() + 10000);
  std::size_t threads = 0;
  std::vector<std::string> taking = ThreadsTakingShutdownSignals(0, threads);
  const std::string self = std::to_string(::syscall(SYS_gettid)) + "\t";
  std::erase_if(taking, [&self](const std::string& t) { return t.rfind(self, 0) == 0; });
  for (const std::string& t : taking) std::fprintf(stderr, "takes them: %s\n", t.c_str());
  std::_Exit(taking.empty() && threads >= 8 ? 0 : 3);
}

TEST_F(ShutdownSignalsDeath, TheirThreadsBlockThemWhateverTheMakerBlocks) {
  EXPECT_EXIT(MakeTheThreadsFromAThreadThatTakesTheSignals(), ::testing::ExitedWithCode(0), "");
}

// The last words' pieces run on the helpers made beforehand, side by side, each taking the next
// piece; at the deadline (the program's clock) a piece still running is answered so and goes
// on, and one no helper had begun never runs.
TEST(LastWords, PiecesRunOnTheHelpersAndNoneBeginsPastTheDeadline) {
  ASSERT_TRUE(WaitUntil([] { return plat::LastWordsHelpersBusy() == 0; }));
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> stuck{0};
    std::atomic<int> ran{0};
  };
  auto gate = std::make_shared<Gate>();
  auto stuck = [gate] {
    ++gate->stuck;
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->opened.wait(lock, [&] { return gate->open; });
    ++gate->ran;
  };
  auto quick = [gate] { ++gate->ran; };
  // One quick piece first, then as many stuck ones as there are helpers, then one more.
  std::vector<std::function<void()>> works = {quick, stuck, stuck, stuck, stuck, quick};
  std::vector<plat::WordsWork> what;
  {
    const ManualClock clock;
    const std::uint64_t deadline = plat::GetTickCount64() + 300;
    std::thread words([&] { what = plat::RunForTheLastWords(works, deadline); });
    // The quick piece ran and every helper is held by a stuck one: the last piece waits.
    ASSERT_TRUE(WaitUntil([&] { return gate->stuck.load() == 4 && gate->ran.load() == 1; }));
    plat::Advance(300);
    words.join();
  }
  using W = plat::WordsWork;
  EXPECT_EQ(what, (std::vector<W>{W::Ended, W::StillRunning, W::StillRunning, W::StillRunning,
                                  W::StillRunning, W::NotBegun}));
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
  ASSERT_TRUE(WaitUntil([] { return plat::LastWordsHelpersBusy() == 0; }));
  EXPECT_EQ(gate->ran.load(), 5);  // the stuck ones ended, the last one never began
}

// The end's first work, as the program's settings' save: counted, with the thread it ran on.
std::atomic<int> g_firstWorks{0};
std::atomic<long> g_firstWorkThread{0};
void NoteTheFirstWork() {
  g_firstWorkThread = ::syscall(SYS_gettid);
  ++g_firstWorks;
}

// The first signal begins the end before anybody reads the pipe: the end's descriptor turns
// readable, requests are cut (not the end's own), and the first work runs once, on a thread of
// its own, not on the thread that sent the signal. A later signal begins nothing again, and
// the removal forgets the end.
TEST(TheEndBegins, AtTheFirstSignalTheRequestsAreCutAndTheFirstWorkRunsOnItsOwnThread) {
  plat::SetTheEndsFirstWork(NoteTheFirstWork);
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signo);
    g_firstWorks = 0;
    ASSERT_GE(plat::InstallShutdownSignals(), 0);
    const int fd = plat::TheEndsDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(plat::TheEndHasBegun());
    EXPECT_FALSE(plat::RequestsCut());
    EXPECT_FALSE(Readable(fd));
    ASSERT_TRUE(SendShutdownSignal(signo));
    EXPECT_TRUE(plat::TheEndHasBegun());
    EXPECT_TRUE(plat::RequestsCut());
    EXPECT_TRUE(Readable(fd));
    EXPECT_FALSE(plat::TheDisplayWasLost());
    {
      const plat::TheEndsOwnRequests own;
      EXPECT_FALSE(plat::RequestsCut());
    }
    ASSERT_TRUE(plat::TheEndsFirstWorkDone(10000));
    EXPECT_EQ(g_firstWorks.load(), 1);
    EXPECT_NE(g_firstWorkThread.load(), ::syscall(SYS_gettid));
    ASSERT_TRUE(SendShutdownSignal(SIGHUP));  // ignored: the end runs already
    ASSERT_TRUE(plat::TheEndsFirstWorkDone(10000));
    EXPECT_EQ(g_firstWorks.load(), 1);
    EXPECT_EQ(plat::TakeShutdownSignal(), signo);
    plat::RemoveShutdownSignals();
    EXPECT_FALSE(plat::TheEndHasBegun());
    EXPECT_FALSE(Readable(fd));
  }
  plat::SetTheEndsFirstWork(nullptr);
}

// The display's connection (here one end of a socket pair) is watched without being read: its
// events stay for the toolkit, and its hang-up begins the end as a signal does and is remembered
// as the display's loss, also when a signal follows at once (which still reaches the GUI thread).
TEST(TheEndBegins, TheDisplaysHangUpBeginsItWithoutReadingTheConnection) {
  plat::SetTheEndsFirstWork(NoteTheFirstWork);
  g_firstWorks = 0;
  ASSERT_GE(plat::InstallShutdownSignals(), 0);
  int display[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, display), 0);
  ASSERT_TRUE(plat::WatchTheDisplay(display[0]));
  ASSERT_EQ(::write(display[1], "event", 5), 5);  // the display's events come
  ::close(display[1]);                            // and its server goes
  ASSERT_TRUE(WaitUntil([] { return plat::TheEndHasBegun(); }, 10000));
  EXPECT_TRUE(plat::TheDisplayWasLost());
  EXPECT_TRUE(plat::RequestsCut());
  ASSERT_TRUE(plat::TheEndsFirstWorkDone(10000));
  EXPECT_EQ(g_firstWorks.load(), 1);
  char events[8];
  EXPECT_EQ(::recv(display[0], events, sizeof events, MSG_DONTWAIT), 5);
  ASSERT_TRUE(SendShutdownSignal(SIGTERM));
  EXPECT_EQ(plat::TakeShutdownSignal(), SIGTERM);
  EXPECT_TRUE(plat::TheDisplayWasLost());
  EXPECT_EQ(g_firstWorks.load(), 1);
  plat::StopWatchingTheDisplay();
  ::close(display[0]);
  plat::RemoveShutdownSignals();
  EXPECT_FALSE(plat::TheDisplayWasLost());

  // A watch stopped before the connection goes begins nothing.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, display), 0);
  ASSERT_TRUE(plat::WatchTheDisplay(display[0]));
  plat::StopWatchingTheDisplay();
  ::close(display[1]);
  EXPECT_FALSE(plat::TheEndHasBegun());
  ::close(display[0]);
  plat::SetTheEndsFirstWork(nullptr);
}

}  // namespace
