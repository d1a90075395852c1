#include "platform/endwait.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/internal.h"
#include "platform/signals.h"

namespace plat {

namespace {

// The end as an object of the waits (never in the handle table, never destroyed): signalled
// while the end has begun. Its state is guarded by the table's lock.
struct EndWatch {
  std::shared_ptr<detail::KernelObject> object;
  bool watched = false;  // its watcher runs
};

// Follows the end's descriptor (edge-triggered, so an end that stays begun wakes it once) and
// wakes the waits once the end has begun. The descriptor is written only after the end's state
// is set, so the state read here is that of the write that woke it.
extern "C" void* FollowTheEnd(void* arg) {
  auto* watch = static_cast<EndWatch*>(arg);
  const int poller = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event interest{};
  interest.events = EPOLLIN | EPOLLET;
  if (poller < 0 || ::epoll_ctl(poller, EPOLL_CTL_ADD, TheEndsDescriptor(), &interest) != 0) {
    if (poller >= 0) ::close(poller);
    return nullptr;
  }
  for (;;) {
    epoll_event got{};
    const int n = ::epoll_wait(poller, &got, 1, -1);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    std::lock_guard<std::mutex> lock(detail::TableMutex());
    watch->object->signalled = TheEndHasBegun();
    if (watch->object->signalled) detail::NotifyLocked(*watch->object);
  }
  ::close(poller);
  return nullptr;
}

EndWatch& TheEndWatch() {
  static EndWatch* watch = [] {
    auto* made = new EndWatch;
    made->object = std::make_shared<detail::KernelObject>();
    made->object->kind = detail::KernelObject::Kind::Event;
    made->object->manualReset = true;
    if (TheEndsDescriptor() < 0) return made;
    pthread_t thread;
    made->watched = StartThreadWithoutTheSignals(FollowTheEnd, made, &thread);
    if (made->watched) {
      ::pthread_setname_np(thread, "end-watch");
      ::pthread_detach(thread);
    }
    return made;
  }();
  return *watch;
}

}  // namespace

DWORD WaitUnlessTheEnd(HANDLE handle, DWORD milliseconds) {
  EndWatch& watch = TheEndWatch();
  std::unique_lock<std::mutex> lock(detail::TableMutex());
  std::vector<std::shared_ptr<detail::KernelObject>> objects;
  if (handle != 0) {
    auto o = detail::LookupLocked(handle);
    if (!o) return WAIT_FAILED;
    objects.push_back(std::move(o));
  }
  // The state as it is now: an end begun before the watcher saw it, or one forgotten since (a
  // new run in the same process: the tests).
  watch.object->signalled = TheEndHasBegun();
  objects.push_back(watch.object);
  const double deadline = milliseconds == INFINITE
                              ? detail::kInfiniteTicks
                              : detail::ReadClock().ticks + static_cast<double>(milliseconds);
  const DWORD r = detail::WaitLocked(lock, objects, false, deadline);
  if (r == WAIT_OBJECT_0 + static_cast<DWORD>(objects.size() - 1)) return WAIT_THE_END;
  return r;
}

}  // namespace plat
