// A call that must not wait on a FIFO standing where a file is meant: it runs on a thread of its
// own, and the answer is whether it returned with nobody at the FIFO's other end. A call that
// waits there is set free (the other end opened for reading, and for writing a moment on every
// poll, what it writes drained) until it returns, so the fault fails the test and never hangs it.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/WaitUntil.h"

template <typename Call>
bool ReturnsWithNobodyAtTheOtherEnd(const std::vector<std::string>& fifos, Call call) {
  // Each FIFO held by its inode (an O_PATH descriptor is no reader or writer), so that it is
  // reached through /proc wherever the call under test may rename it.
  std::vector<int> held;
  for (const std::string& fifo : fifos) held.push_back(::open(fifo.c_str(), O_PATH | O_CLOEXEC));
  auto end = [&held](std::size_t i) { return "/proc/self/fd/" + std::to_string(held[i]); };
  std::atomic<bool> done{false};
  std::thread caller([&] {
    call();
    done = true;
  });
  const bool prompt = WaitUntil([&] { return done.load(); });
  if (!prompt) {
    std::vector<int> readers;
    for (std::size_t i = 0; i < held.size(); ++i)
      readers.push_back(::open(end(i).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    WaitUntil(
        [&] {
          for (std::size_t i = 0; i < held.size(); ++i) {
            char drained[4096];
            while (readers[i] >= 0 && ::read(readers[i], drained, sizeof drained) > 0) {
            }
            // A writer's open that comes and goes wakes an open for reading, whose read then ends.
            const int writer = ::open(end(i).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
          }
          return done.load();
        },
        60000);
    for (const int reader : readers)
      if (reader >= 0) ::close(reader);
  }
  caller.join();
  for (const int fd : held)
    if (fd >= 0) ::close(fd);
  return prompt;
}

template <typename Call>
bool ReturnsWithNobodyAtTheOtherEnd(const std::string& fifo, Call call) {
  return ReturnsWithNobodyAtTheOtherEnd(std::vector<std::string>{fifo}, call);
}
