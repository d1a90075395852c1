#include "platform/signals.h"
#include "platform/signalsForTest.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/clock.h"

namespace plat {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t ShutdownSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kSignals) sigaddset(&set, signo);
  return set;
}

// Real milliseconds of the steady clock, for the signals' thread's own bound.
std::uint64_t RealMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void SleepRealMs(long ms) {
  const timespec step{0, ms * 1000000L};
  ::nanosleep(&step, nullptr);
}

// The pipe to the GUI thread; written by the signals' thread only.
int g_writeFd = -1;
int g_readFd = -1;
// The shut-down has begun (any of the three came). The signals' thread's own.
bool g_received = false;
// A SIGTERM or SIGINT came: a later one of them ends the process. The signals' thread's own.
bool g_asked = false;
// The signals taken so far (the tests wait for each).
std::atomic<unsigned> g_taken{0};

// The signals' thread, while installed, with its signalfd and the descriptor that stops it. Read
// by the handler of a thread that does not block the signals, which passes them on to it
// (lock-free atomics and pthread_kill only).
std::atomic<bool> g_takerRuns{false};
std::atomic<pthread_t> g_taker{};
int g_signalFd = -1;
int g_stopFd = -1;
std::atomic<int> g_passing{0};  // handlers passing a signal on
static_assert(std::atomic<pthread_t>::is_always_lock_free, "the handler reads the thread");
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the flags");

// ---- the last words ----
// Said by a thread of their own, made once and never ended, woken through a semaphore.
std::atomic<void (*)()> g_words{nullptr};
sem_t g_wordsWake;
std::atomic<bool> g_wordsThreadRuns{false};
std::atomic<int> g_wordsSaid{0};
std::atomic<int> g_wordsBegun{0};

extern "C" void* SayLastWords(void*) {
  for (;;) {
    while (::sem_wait(&g_wordsWake) != 0 && errno == EINTR) {
    }
    if (void (*words)() = g_words.load()) words();
    g_wordsSaid = 1;
  }
}

// One batch of the words' work (RunForTheLastWords), co-owned by the helpers that run it.
struct WordsBatch {
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<std::function<void()>> works;  // fixed once handed out
  std::vector<WordsWork> state;              // under the mutex
  std::size_t endedCount = 0;                // under the mutex
  std::atomic<std::size_t> next{0};          // the next work to take
};

// Takes the batch's works one after the other until none is left.
void RunWorks(WordsBatch& batch) {
  for (;;) {
    const std::size_t i = batch.next.fetch_add(1);
    if (i >= batch.works.size()) return;
    {
      std::lock_guard<std::mutex> lock(batch.mutex);
      batch.state[i] = WordsWork::StillRunning;
    }
    batch.works[i]();
    {
      std::lock_guard<std::mutex> lock(batch.mutex);
      batch.state[i] = WordsWork::Ended;
      ++batch.endedCount;
    }
    batch.ended.notify_all();
  }
}

// The words' helpers, made once and never ended; each woken through its own semaphore.
constexpr int kWordsHelpers = 4;
struct WordsHelper {
  sem_t wake;
  std::atomic<bool> busy{false};
  std::shared_ptr<WordsBatch> batch;  // handed over while not busy
};
// Never destroyed: the helpers run on past the statics' destruction at the process's exit.
WordsHelper* const g_helpers = new WordsHelper[kWordsHelpers];
std::atomic<int> g_helpersMade{0};

extern "C" void* HelpTheLastWords(void* arg) {
  WordsHelper& helper = *static_cast<WordsHelper*>(arg);
  for (;;) {
    while (::sem_wait(&helper.wake) != 0 && errno == EINTR) {
    }
    std::shared_ptr<WordsBatch> batch = std::move(helper.batch);
    if (batch) RunWorks(*batch);
    batch.reset();
    helper.busy.store(false);
  }
}

std::mutex g_madeMutex;  // making the threads made once (never on the signals' thread)

// The words' thread and its helpers, made once.
void MakeTheWordsMeans() {
  std::lock_guard<std::mutex> lock(g_madeMutex);
  if (!g_wordsThreadRuns.load() && ::sem_init(&g_wordsWake, 0, 0) == 0) {
    if (StartThreadWithoutTheSignals(SayLastWords, nullptr, nullptr))
      g_wordsThreadRuns = true;
    else
      ::sem_destroy(&g_wordsWake);
  }
  for (int k = g_helpersMade.load(); k < kWordsHelpers; ++k) {
    WordsHelper& helper = g_helpers[k];
    if (::sem_init(&helper.wake, 0, 0) != 0) break;
    if (!StartThreadWithoutTheSignals(HelpTheLastWords, &helper, nullptr)) {
      ::sem_destroy(&helper.wake);
      break;
    }
    g_helpersMade = k + 1;
  }
}

std::atomic<int> g_wordsRealBoundForTest{0};

// On the signals' thread: wakes the words' thread and waits for it within the bounds of their
// save and their words (real time).
void WaitForLastWords() {
  if (!g_wordsThreadRuns.load() || g_words.load() == nullptr) return;
  g_wordsBegun = 1;
  ::sem_post(&g_wordsWake);
  const int bound = g_wordsRealBoundForTest.load();
  const std::uint64_t end =
      RealMs() +
      static_cast<std::uint64_t>(bound > 0 ? bound : kLastSaveBoundMs + kLastWordsBoundMs);
  while (g_wordsSaid.load() == 0 && RealMs() < end) SleepRealMs(1);
}

// ---- the end has begun ----
// Lock-free atomics, the eventfd's write and sem_post only.
std::atomic<int> g_endBegun{0};
std::atomic<int> g_displayLost{0};
std::atomic<int> g_endFd{-1};  // made once, never closed
// The end's first work: said by a thread of its own (made once, never ended), woken through a
// semaphore made once and never destroyed.
std::atomic<void (*)()> g_firstWork{nullptr};
sem_t g_firstWake;
std::atomic<int> g_firstThreadRuns{0};
// 0: none begun, 1: begun and not yet done, 2: done.
std::atomic<int> g_firstState{0};
thread_local int t_ownRequests = 0;

extern "C" void* DoTheEndsFirstWork(void*) {
  for (;;) {
    while (::sem_wait(&g_firstWake) != 0 && errno == EINTR) {
    }
    if (void (*work)() = g_firstWork.load()) work();
    g_firstState = 2;
  }
}

// The end's descriptor, made once.
void MakeTheEndsDescriptor() {
  std::lock_guard<std::mutex> lock(g_madeMutex);
  if (g_endFd.load() < 0) g_endFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// The descriptor and the first work's thread, made once.
void MakeTheEndsMeans() {
  MakeTheEndsDescriptor();
  std::lock_guard<std::mutex> lock(g_madeMutex);
  if (g_firstThreadRuns.load() != 0) return;
  if (::sem_init(&g_firstWake, 0, 0) != 0) return;
  if (!StartThreadWithoutTheSignals(DoTheEndsFirstWork, nullptr, nullptr)) {
    ::sem_destroy(&g_firstWake);
    return;
  }
  g_firstThreadRuns = 1;
}

// Begins the end: the signals' thread's and every other. Takes no lock.
// The first work is marked begun before the end is, so that whoever sees the end begun and asks
// whether that work is done never finds it not yet begun.
void BeginSafely(EndCause cause) {
  if (cause == EndCause::DisplayLost) g_displayLost = 1;
  if (g_endBegun.load() != 0) return;
  int none = 0;
  const bool wake = g_firstThreadRuns.load() != 0 && g_firstWork.load() != nullptr &&
                    g_firstState.compare_exchange_strong(none, 1);
  if (g_endBegun.exchange(1) == 0) {
    const int fd = g_endFd.load();
    if (fd >= 0) {
      const std::uint64_t one = 1;
      ssize_t n;
      do {
        n = ::write(fd, &one, sizeof one);
      } while (n < 0 && errno == EINTR);
    }
  }
  if (wake) ::sem_post(&g_firstWake);
}

bool Insists(int signo) { return signo == SIGTERM || signo == SIGINT; }

// Ends the process with `signo`'s default action, from the signals' thread.
[[noreturn]] void EndBySignal(int signo) {
  ::signal(signo, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signo);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signo);
  ::_exit(128 + signo);  // not reached: the default action of the three ends the process
}

// What a signal does, on the signals' thread.
void TakeSignal(int signo) {
  if (Insists(signo) && g_asked) {
    // Asked before and asked again: a person insists, the process ends now, once its last
    // words are said.
    WaitForLastWords();
    EndBySignal(signo);
  }
  if (Insists(signo)) g_asked = true;
  // The shut-down already runs (a hang-up after a termination, a second hang-up when the
  // terminal goes): it finishes.
  if (g_received) return;
  g_received = true;
  // The end begins now, whatever the GUI thread waits for: the requests are cut and the
  // settings saved on their own thread; the pipe then wakes the GUI thread to close the windows.
  BeginSafely(EndCause::Signal);
  const unsigned char byte = static_cast<unsigned char>(signo);
  ssize_t n;
  do {
    n = ::write(g_writeFd, &byte, 1);
  } while (n < 0 && errno == EINTR);
}

// The signals' thread: takes the three through a signalfd, so they stay blocked in it as in every
// other thread (a thread waiting in sigwaitinfo unblocks them while it waits), until the stop's
// descriptor turns readable.
extern "C" void* TakeTheSignals(void*) {
  for (;;) {
    pollfd p[2] = {{g_signalFd, POLLIN, 0}, {g_stopFd, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;  // interrupted
    if (p[1].revents != 0) return nullptr;
    signalfd_siginfo info{};
    if (::read(g_signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    TakeSignal(static_cast<int>(info.ssi_signo));
    g_taken.fetch_add(1);
  }
}

// The handler of the three, for a thread that does not block them (none of the program's):
// passes the signal on to the signals' thread and does nothing else.
extern "C" void PassTheSignalOn(int signo) {
  const int savedErrno = errno;
  g_passing.fetch_add(1);
  if (g_takerRuns.load()) ::pthread_kill(g_taker.load(), signo);
  g_passing.fetch_sub(1);
  errno = savedErrno;
}

}  // namespace

bool StartThreadWithoutTheSignals(void* (*run)(void*), void* arg, pthread_t* thread) {
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  for (int signo : kSignals) sigaddset(&mask, signo);
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  bool made = ::pthread_attr_setsigmask_np(&attributes, &mask) == 0;
  if (made && !thread)
    made = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0;
  pthread_t madeThread;
  made = made && ::pthread_create(&madeThread, &attributes, run, arg) == 0;
  ::pthread_attr_destroy(&attributes);
  if (made && thread) *thread = madeThread;
  return made;
}

void BlockShutdownSignals() {
  const sigset_t signals = ShutdownSignalSet();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void IgnoreTheFileSizeSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
}

int InstallShutdownSignals() {
  if (g_readFd >= 0) return g_readFd;
  MakeTheEndsMeans();
  MakeTheWordsMeans();
  ForgetTheEnd();
  const sigset_t signals = ShutdownSignalSet();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  g_signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  g_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  g_received = false;
  g_asked = false;
  g_wordsSaid = 0;
  g_wordsBegun = 0;
  g_writeFd = fds[1];
  pthread_t taker;
  if (g_signalFd < 0 || g_stopFd < 0 ||
      !StartThreadWithoutTheSignals(TakeTheSignals, nullptr, &taker)) {
    for (int fd : {fds[0], fds[1], g_signalFd, g_stopFd})
      if (fd >= 0) ::close(fd);
    g_writeFd = g_signalFd = g_stopFd = -1;
    return -1;
  }
  g_readFd = fds[0];
  g_taker = taker;
  g_takerRuns = true;
  struct sigaction action {};
  action.sa_handler = PassTheSignalOn;
  action.sa_mask = signals;
  action.sa_flags = SA_RESTART;
  for (int signo : kSignals) ::sigaction(signo, &action, nullptr);
  return g_readFd;
}

int TakeShutdownSignal() {
  if (g_readFd < 0) return 0;
  unsigned char byte = 0;
  ssize_t n;
  do {
    n = ::read(g_readFd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? byte : 0;
}

void RemoveShutdownSignals() {
  if (g_readFd < 0) return;
  // No handler passes a signal on from now on; one that read the thread before it was taken
  // away has finished with it before the thread is stopped.
  g_takerRuns = false;
  while (g_passing.load() != 0) {
  }
  const std::uint64_t one = 1;
  while (::write(g_stopFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  ::pthread_join(g_taker.load(), nullptr);
  // A hang-up after the shut-down began stays without effect to the end of the process.
  for (int signo : kSignals) ::signal(signo, signo == SIGHUP && g_received ? SIG_IGN : SIG_DFL);
  for (int fd : {g_writeFd, g_readFd, g_signalFd, g_stopFd}) ::close(fd);
  g_writeFd = g_readFd = g_signalFd = g_stopFd = -1;
  g_received = false;
  g_asked = false;
  ForgetTheEnd();
}

void SetLastWords(void (*words)()) { g_words = words; }

bool LastWordsUnderWay() { return g_wordsBegun.load() != 0; }

unsigned ShutdownSignalsTaken() { return g_taken.load(); }

void SetLastWordsRealBoundForTest(int ms) { g_wordsRealBoundForTest = ms; }

int LastWordsHelpersBusy() {
  int busy = 0;
  for (int k = 0; k < g_helpersMade.load(); ++k) busy += g_helpers[k].busy.load() ? 1 : 0;
  return busy;
}

std::vector<WordsWork> RunForTheLastWords(std::vector<std::function<void()>> works,
                                          std::uint64_t deadline) {
  // Made with the signals' thread; made here only when the words' work runs without them (the
  // tests of a piece of it).
  if (g_helpersMade.load() < kWordsHelpers) MakeTheWordsMeans();
  const std::size_t count = works.size();
  auto batch = std::make_shared<WordsBatch>();
  batch->works = std::move(works);
  batch->state.assign(count, WordsWork::NotBegun);
  std::size_t handed = 0;
  for (int k = 0; k < g_helpersMade.load() && handed < count; ++k) {
    WordsHelper& helper = g_helpers[k];
    if (helper.busy.exchange(true)) continue;
    helper.batch = batch;
    ::sem_post(&helper.wake);
    ++handed;
  }
  std::vector<WordsWork> what(count, WordsWork::NotBegun);
  if (handed == 0) return what;  // every helper still runs an earlier piece: none begins
  std::unique_lock<std::mutex> lock(batch->mutex);
  while (batch->endedCount < count && GetTickCount64() < deadline)
    batch->ended.wait_for(lock, std::chrono::milliseconds(1));
  // A work not taken yet never runs; one taken runs on (it may not have said so yet).
  const std::size_t taken = std::min(batch->next.exchange(count + kWordsHelpers + 1), count);
  for (std::size_t i = 0; i < taken; ++i)
    what[i] = batch->state[i] == WordsWork::Ended ? WordsWork::Ended : WordsWork::StillRunning;
  return what;
}

void BeginTheEnd(EndCause cause) {
  MakeTheEndsMeans();
  BeginSafely(cause);
}

bool TheEndHasBegun() { return g_endBegun.load() != 0; }

bool TheDisplayWasLost() { return g_displayLost.load() != 0; }

int TheEndsDescriptor() {
  MakeTheEndsDescriptor();
  return g_endFd.load();
}

bool RequestsCut() { return g_endBegun.load() != 0 && t_ownRequests == 0; }

bool RequestsAreTheEndsOwn() { return t_ownRequests != 0; }

TheEndsOwnRequests::TheEndsOwnRequests() { ++t_ownRequests; }

TheEndsOwnRequests::~TheEndsOwnRequests() { --t_ownRequests; }

void SetTheEndsFirstWork(void (*work)()) { g_firstWork = work; }

bool TheEndsFirstWorkDone(int waitMs) {
  const timespec step{0, 1000000};
  for (int waited = 0; g_firstState.load() == 1; ++waited) {
    if (waited >= waitMs) return false;
    ::nanosleep(&step, nullptr);
  }
  return true;
}

void ForgetTheEnd() {
  TheEndsFirstWorkDone(1000);
  g_firstState = 0;
  g_displayLost = 0;
  g_endBegun = 0;
  const int fd = g_endFd.load();
  std::uint64_t count = 0;
  if (fd >= 0) {
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
}

namespace {

// The display's watch: a thread that polls the connection for its hang-up only, and a
// descriptor that ends the watch.
struct DisplayWatch {
  std::mutex mutex;
  pthread_t thread{};
  bool runs = false;
  int stopFd = -1;
  int fd = -1;
};

DisplayWatch& Watch() {
  static DisplayWatch* watch = new DisplayWatch;  // never destroyed: a late stop finds it
  return *watch;
}

extern "C" void* WatchTheDisplayThread(void* arg) {
  const DisplayWatch& watch = *static_cast<DisplayWatch*>(arg);
  const int fd = watch.fd;
  const int stopFd = watch.stopFd;
  for (;;) {
    // No POLLIN: the toolkit's events are neither read nor waited for here.
    pollfd p[2] = {{fd, POLLRDHUP, 0}, {stopFd, POLLIN, 0}};
    const int r = ::poll(p, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return nullptr;
    }
    if (p[1].revents != 0) return nullptr;
    // A descriptor closed under the watch is the toolkit's own end, no loss.
    if ((p[0].revents & POLLNVAL) != 0) return nullptr;
    if ((p[0].revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0) {
      BeginTheEnd(EndCause::DisplayLost);
      return nullptr;
    }
  }
}

}  // namespace

bool WatchTheDisplay(int fd) {
  StopWatchingTheDisplay();
  if (fd < 0) return false;
  MakeTheEndsMeans();
  DisplayWatch& watch = Watch();
  std::lock_guard<std::mutex> lock(watch.mutex);
  watch.stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (watch.stopFd < 0) return false;
  watch.fd = fd;
  watch.runs = StartThreadWithoutTheSignals(WatchTheDisplayThread, &watch, &watch.thread);
  if (!watch.runs) {
    ::close(watch.stopFd);
    watch.stopFd = -1;
  }
  return watch.runs;
}

void StopWatchingTheDisplay() {
  DisplayWatch& watch = Watch();
  std::lock_guard<std::mutex> lock(watch.mutex);
  if (!watch.runs) return;
  const std::uint64_t one = 1;
  while (::write(watch.stopFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  ::pthread_join(watch.thread, nullptr);
  ::close(watch.stopFd);
  watch.stopFd = -1;
  watch.fd = -1;
  watch.runs = false;
}

}  // namespace plat
