#include "platform/signals.h"
#include "platform/signalsForTest.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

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
}

void SetLastWords(void (*words)()) { g_words = words; }

bool LastWordsUnderWay() { return g_wordsBegun.load() != 0; }

ShutdownSignalsHeld::ShutdownSignalsHeld() {
  const sigset_t blocked = ShutdownSignalSet();
  ::pthread_sigmask(SIG_BLOCK, &blocked, &old_);
}

ShutdownSignalsHeld::~ShutdownSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace plat
