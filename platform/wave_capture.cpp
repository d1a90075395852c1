// The capture sink for tests: buffers stay queued until the test plays them, and every byte
// played is kept in order.
#include <algorithm>
#include <vector>

#include "platform/wave_internal.h"

namespace plat {

namespace {

// One record for the whole process. Its mutex guards the device list, the played bytes, the
// counters and the one-shot open failure. Its condition variable wakes WaveCaptureWaitQueued when
// a write or a reset may have changed the queue.
struct CaptureRecord {
  std::mutex mutex;  // held while buffers are played, so a device cannot close meanwhile
  std::condition_variable cv;
  std::vector<WaveDevice*> devices;
  std::vector<BYTE> bytes;
  WaveCaptureState state;
  bool failNextOpen = false;
};

CaptureRecord& Capture() {
  // Never destroyed: a capture thread may still run while the process exits.
  static CaptureRecord& r = *new CaptureRecord;
  return r;
}

// Counts the open capture devices' queues, taking each device's own lock. Callers already hold the
// record's mutex, so the lock order is always record first, then device. Closed devices are off
// the list and count nothing.
std::size_t QueuedNow(CaptureRecord& r) {
  std::size_t n = 0;
  for (WaveDevice* d : r.devices) {
    std::lock_guard<std::mutex> lock(d->mutex);
    n += d->queue.size();
  }
  return n;
}

}  // namespace

namespace detail {

bool CaptureTakeOpenFailure() {
  CaptureRecord& r = Capture();
  std::lock_guard<std::mutex> lock(r.mutex);
  const bool fail = r.failNextOpen;
  r.failNextOpen = false;
  return fail;
}

void CaptureOnOpen(WaveDevice* device) {
  CaptureRecord& r = Capture();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.devices.push_back(device);
  ++r.state.opens;
  r.state.format = device->format;
}

void CaptureOnClose(WaveDevice* device) {
  CaptureRecord& r = Capture();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.devices.erase(std::remove(r.devices.begin(), r.devices.end(), device), r.devices.end());
  ++r.state.closes;
}

void CaptureOnReset(std::size_t returned) {
  CaptureRecord& r = Capture();
  std::lock_guard<std::mutex> lock(r.mutex);
  ++r.state.resets;
  r.state.buffersReturnedByReset += returned;
  r.cv.notify_all();
}

// Prepare passes +1 and unprepare passes -1; the cast through long lets -1 subtract, so a count of
// 2 becomes 1.
void CaptureOnPrepare(int delta) {
  CaptureRecord& r = Capture();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.state.prepared = static_cast<std::size_t>(static_cast<long>(r.state.prepared) + delta);
}

void CaptureNotifyQueued() {
  CaptureRecord& r = Capture();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.cv.notify_all();
}

}  // namespace detail

void WaveCaptureClear() {
  CaptureRecord& r = Capture();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.bytes.clear();
  r.state = WaveCaptureState{};
  r.failNextOpen = false;
}

WaveCaptureState WaveCaptureSnapshot() {
  CaptureRecord& r = Capture();
  std::lock_guard<std::mutex> lock(r.mutex);
  WaveCaptureState s = r.state;
  s.openDevices = static_cast<int>(r.devices.size());
  s.queued = QueuedNow(r);
  return s;
}

std::vector<BYTE> WaveCaptureBytes() {
  CaptureRecord& r = Capture();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.bytes;
}

// Devices are played in the order they were opened, and each is drained before the next is
// touched. With count 3, device A holding 2 buffers and device B holding 2, A's two and then B's
// first are played and 3 is returned. An empty or resetting device ends only the inner loop.
std::size_t WaveCaptureRelease(std::size_t count) {
  CaptureRecord& r = Capture();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::size_t played = 0;
  for (WaveDevice* d : r.devices) {
    while (played < count) {
      WaveHeader* h = nullptr;
      {
        std::lock_guard<std::mutex> dl(d->mutex);
        if (d->queue.empty() || d->resetting) break;
        h = d->queue.front();
        d->queue.pop_front();
        // busy makes a concurrent reset wait until this buffer's callback has returned.
        d->busy = true;
      }
      // The bytes are appended before CompleteHeader marks the header done, so a test that sees
      // WHDR_DONE already finds the bytes.
      r.bytes.insert(r.bytes.end(), h->lpData, h->lpData + h->dwBufferLength);
      ++r.state.buffersPlayed;
      detail::CompleteHeader(*d, h);
      {
        std::lock_guard<std::mutex> dl(d->mutex);
        d->busy = false;
      }
      d->cv.notify_all();
      ++played;
    }
  }
  return played;
}

bool WaveCaptureWaitQueued(std::size_t count, DWORD ms) {
  CaptureRecord& r = Capture();
  std::unique_lock<std::mutex> lock(r.mutex);
  // The predicate's value at the deadline is what is returned; with ms 0 the queue is checked
  // once.
  return r.cv.wait_for(lock, std::chrono::milliseconds(ms),
                       [&r, count] { return QueuedNow(r) >= count; });
}

void WaveCaptureFailNextOpen() {
  CaptureRecord& r = Capture();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.failNextOpen = true;
}

}  // namespace plat
