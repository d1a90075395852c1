#include "platform/signals.h"
#include "platform/signalsForTest.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace plat {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t ShutdownSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kSignals) sigaddset(&set, signo);
  return set;
}

// Shared with the handler: lock-free atomics only.
std::atomic<int> g_writeFd{-1};
// The shut-down has begun (any of the three came).
std::atomic<int> g_received{0};
// A SIGTERM or SIGINT came: a later one of them ends the process.
std::atomic<int> g_asked{0};
// Handlers between reading g_writeFd and their last use of it.
std::atomic<int> g_writing{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");
int g_readFd = -1;

// The last words: said by a thread of their own, woken by the handler through a semaphore
// (sem_post is async-signal-safe). The semaphore is made once and never destroyed, so a late
// handler never posts to a gone one.
std::atomic<void (*)()> g_words{nullptr};
sem_t g_wordsWake;
std::atomic<bool> g_wordsWakeMade{false};
std::atomic<int> g_wordsThreadRuns{0};  // the thread waits for the handler
std::atomic<int> g_wordsSaid{0};
std::atomic<int> g_wordsBegun{0};
std::atomic<int> g_wordsQuit{0};
pthread_t g_wordsThread{};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "the handler reads the words");
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the flags");

extern "C" void* SayLastWords(void*) {
  for (;;) {
    while (::sem_wait(&g_wordsWake) != 0 && errno == EINTR) {
    }
    if (g_wordsQuit.load() != 0) return nullptr;
    g_wordsBegun = 1;
    if (void (*words)() = g_words.load()) words();
    g_wordsSaid = 1;
  }
}

// Starts the words' thread with the shut-down signals blocked in it: the handler never runs
// there, so it never waits for itself.
void StartWordsThread() {
  if (!g_wordsWakeMade.load()) {
    if (::sem_init(&g_wordsWake, 0, 0) != 0) return;
    g_wordsWakeMade = true;
  }
  g_wordsQuit = 0;
  g_wordsSaid = 0;
  g_wordsBegun = 0;
  const sigset_t blocked = ShutdownSignalSet();
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &blocked, &old);
  const bool made = ::pthread_create(&g_wordsThread, nullptr, SayLastWords, nullptr) == 0;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  g_wordsThreadRuns = made ? 1 : 0;
}

void StopWordsThread() {
  if (g_wordsThreadRuns.exchange(0) == 0) return;
  g_wordsQuit = 1;
  ::sem_post(&g_wordsWake);
  ::pthread_join(g_wordsThread, nullptr);
  // A post the thread did not take (a handler's late one) is dropped.
  while (::sem_trywait(&g_wordsWake) == 0) {
  }
}

// In the handler: wakes the words' thread and waits for it within the bounds of their save and
// their words.
void WaitForLastWords() {
  if (g_wordsThreadRuns.load() == 0 || g_words.load() == nullptr) return;
  ::sem_post(&g_wordsWake);
  const timespec step{0, 1000000};
  for (int waited = 0; waited < kLastSaveBoundMs + kLastWordsBoundMs && g_wordsSaid.load() == 0;
       ++waited)
    ::nanosleep(&step, nullptr);
}

// ---- the end has begun ----
// Shared with the handler: lock-free atomics, the eventfd's write and sem_post only.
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
std::mutex g_endMadeMutex;  // making the descriptor and the thread (never in the handler)
thread_local int t_ownRequests = 0;

extern "C" void* DoTheEndsFirstWork(void*) {
  for (;;) {
    while (::sem_wait(&g_firstWake) != 0 && errno == EINTR) {
    }
    if (void (*work)() = g_firstWork.load()) work();
    g_firstState = 2;
  }
}

// The end's descriptor, made once (never in the handler).
void MakeTheEndsDescriptor() {
  std::lock_guard<std::mutex> lock(g_endMadeMutex);
  if (g_endFd.load() < 0) g_endFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// The descriptor and the first work's thread, made once (never in the handler); the thread runs
// with the shut-down signals blocked.
void MakeTheEndsMeans() {
  MakeTheEndsDescriptor();
  std::lock_guard<std::mutex> lock(g_endMadeMutex);
  if (g_firstThreadRuns.load() != 0) return;
  if (::sem_init(&g_firstWake, 0, 0) != 0) return;
  const sigset_t blocked = ShutdownSignalSet();
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &blocked, &old);
  pthread_t thread;
  const bool made = ::pthread_create(&thread, nullptr, DoTheEndsFirstWork, nullptr) == 0;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!made) {
    ::sem_destroy(&g_firstWake);
    return;
  }
  ::pthread_detach(thread);
  g_firstThreadRuns = 1;
}

// Async-signal-safe: the handler's begin of the end, and every other one.
void BeginSafely(EndCause cause) {
  if (cause == EndCause::DisplayLost) g_displayLost = 1;
  if (g_endBegun.exchange(1) != 0) return;
  const int fd = g_endFd.load();
  if (fd >= 0) {
    const std::uint64_t one = 1;
    ssize_t n;
    do {
      n = ::write(fd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
  }
  if (g_firstThreadRuns.load() != 0 && g_firstWork.load() != nullptr) {
    g_firstState = 1;
    ::sem_post(&g_firstWake);
  }
}

bool Insists(int signo) { return signo == SIGTERM || signo == SIGINT; }

extern "C" void OnShutdownSignal(int signo) {
  const int savedErrno = errno;
  if (Insists(signo) && g_asked.exchange(1) != 0) {
    // Asked before and asked again: a person insists, the process ends now, once its last
    // words are said.
    WaitForLastWords();
    ::signal(signo, SIG_DFL);
    ::raise(signo);
    errno = savedErrno;
    return;
  }
  if (g_received.exchange(1) != 0) {
    // The shut-down already runs (a hang-up after a termination, a second hang-up when the
    // terminal goes): it finishes.
    errno = savedErrno;
    return;
  }
  // The end begins now, whatever the GUI thread waits for: the requests are cut and the
  // settings saved on their own thread; the pipe then wakes the GUI thread to close the windows.
  BeginSafely(EndCause::Signal);
  const unsigned char byte = static_cast<unsigned char>(signo);
  g_writing.fetch_add(1);
  const int fd = g_writeFd.load();
  if (fd >= 0) {
    ssize_t n;
    do {
      n = ::write(fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
  }
  g_writing.fetch_sub(1);
  errno = savedErrno;
}

}  // namespace

int InstallShutdownSignals() {
  if (g_readFd >= 0) return g_readFd;
  MakeTheEndsMeans();
  ForgetTheEnd();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  g_readFd = fds[0];
  g_received = 0;
  g_asked = 0;
  g_writeFd = fds[1];
  StartWordsThread();
  struct sigaction action {};
  action.sa_handler = OnShutdownSignal;
  sigemptyset(&action.sa_mask);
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
  // A hang-up after the shut-down began stays without effect to the end of the process.
  const bool began = g_received.load() != 0;
  for (int signo : kSignals) ::signal(signo, signo == SIGHUP && began ? SIG_IGN : SIG_DFL);
  // No handler writes from now on: one that read the descriptor before it was taken away has
  // finished with it before the descriptor is closed (and its number can be reused).
  const int writeFd = g_writeFd.exchange(-1);
  while (g_writing.load() != 0) {
  }
  ::close(writeFd);
  ::close(g_readFd);
  StopWordsThread();
  g_readFd = -1;
  g_received = 0;
  g_asked = 0;
  ForgetTheEnd();
}

void SetLastWords(void (*words)()) { g_words = words; }

bool LastWordsUnderWay() { return g_wordsBegun.load() != 0; }

ShutdownSignalsHeld::ShutdownSignalsHeld() {
  const sigset_t blocked = ShutdownSignalSet();
  ::pthread_sigmask(SIG_BLOCK, &blocked, &old_);
}

ShutdownSignalsHeld::~ShutdownSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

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
  const sigset_t blocked = ShutdownSignalSet();
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &blocked, &old);
  watch.runs = ::pthread_create(&watch.thread, nullptr, WatchTheDisplayThread, &watch) == 0;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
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
