// Sending the shut-down signals in a test as the program meets them: to the process, never to a
// thread (every thread blocks them; the signals' own thread takes them).
#pragma once
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/signalsForTest.h"
#include "tests/support/WaitUntil.h"

// Sends `signo` to the process and, for SIGTERM, SIGINT and SIGHUP, waits until the signals'
// thread has taken it, as a person sends one after another: two of a kind sent at once would be
// one pending signal, and pending signals are taken lowest number first. False when it was not
// taken within 10 s.
inline bool SendShutdownSignal(int signo) {
  const unsigned before = plat::ShutdownSignalsTaken();
  if (::kill(::getpid(), signo) != 0) return false;
  if (signo != SIGTERM && signo != SIGINT && signo != SIGHUP) return true;
  return WaitUntil([before] { return plat::ShutdownSignalsTaken() != before; }, 10000,
                   [] { std::this_thread::yield(); });
}
