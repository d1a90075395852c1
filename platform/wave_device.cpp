// The device-independent part of wave output: handle checks, the queue of written buffers,
// the player thread of the ALSA and null backends, reset and close.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "platform/wave_internal.h"

namespace plat {

namespace {

std::mutex& LiveMutex() {
  static std::mutex m;
  return m;
}
// Holds the handles that are open. Every entry point checks membership, so a closed handle gets
// MMSYSERR_INVALHANDLE.
std::set<WaveDevice*>& LiveDevices() {
  // Never destroyed: a sound thread may still close its device while the process exits.
  static std::set<WaveDevice*>& s = *new std::set<WaveDevice*>;
  return s;
}

bool IsLive(WaveDevice* d) {
  std::lock_guard<std::mutex> lock(LiveMutex());
  return d != nullptr && LiveDevices().count(d) != 0;
}

// An unset variable, or any value other than these two, means Auto.
WaveBackend BackendFromEnvironment() {
  const char* v = std::getenv("TRELVIX_WAVE");
  if (v == nullptr) return WaveBackend::Auto;
  if (std::strcmp(v, "null") == 0) return WaveBackend::Null;
  if (std::strcmp(v, "alsa") == 0) return WaveBackend::Alsa;
  return WaveBackend::Auto;
}

// The environment is read once, on first use; SetWaveBackend replaces the setting afterwards.
std::atomic<WaveBackend>& BackendSetting() {
  static std::atomic<WaveBackend> b{BackendFromEnvironment()};
  return b;
}

// The player thread of the ALSA and null backends: plays the queue in order.
void PlayerLoop(WaveDevice* d) {
  std::unique_lock<std::mutex> lock(d->mutex);
  for (;;) {
    // While resetting, the player takes nothing, so the reset can collect the whole queue.
    d->cv.wait(lock, [d] { return d->quit || (!d->resetting && !d->queue.empty()); });
    if (d->quit) return;
    WaveHeader* h = d->queue.front();
    d->queue.pop_front();
    d->busy = true;
    // The lock is released during playing and the callback, so writes and a reset are not held up.
    // busy tells a reset that a popped buffer is still in hand.
    lock.unlock();
    // Even a buffer that is skipped because of an abort is completed here, so every popped buffer
    // is reported exactly once.
    if (!d->abort.load()) d->sink->Play(*d, h->lpData, h->dwBufferLength);
    detail::CompleteHeader(*d, h);
    lock.lock();
    d->busy = false;
    d->cv.notify_all();
  }
}

}  // namespace

bool WaveDevice::SleepUnlessAborted(std::chrono::nanoseconds duration) {
  std::unique_lock<std::mutex> lock(mutex);
  // True when the full duration passed; false when an abort or quit woke it early.
  return !cv.wait_for(lock, duration, [this] { return abort.load() || quit; });
}

namespace detail {

void CompleteHeader(WaveDevice& device, WaveHeader* header) {
  DWORD f = header->dwFlags.load();
  // Clears INQUEUE and sets DONE while keeping the other bits, such as PREPARED. The callback runs
  // only afterwards, so it sees the buffer done.
  while (!header->dwFlags.compare_exchange_weak(f, (f & ~WHDR_INQUEUE) | WHDR_DONE)) {
  }
  if (device.callback != nullptr) {
    device.callback(&device, WOM_DONE, device.instance, reinterpret_cast<std::uintptr_t>(header),
                    0);
  }
}

}  // namespace detail

bool IsPlayableWaveFormat(const WaveFormat& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels < 1 || f.nChannels > 8) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  if (f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 192000) return false;
  // For 2 channels of 16 bits the alignment must be 2 × 2 = 4.
  return f.nBlockAlign == f.nChannels * (f.wBitsPerSample / 8);
}

void SetWaveBackend(WaveBackend backend) { BackendSetting().store(backend); }
WaveBackend GetWaveBackend() { return BackendSetting().load(); }

WaveBackend WaveOutBackendOf(HWAVEOUT device) {
  return IsLive(device) ? device->backend : WaveBackend::Auto;
}

MMRESULT WaveOutOpen(HWAVEOUT* out, const WaveFormat& format, WaveOutProc callback,
                     void* instance) {
  if (out == nullptr) return MMSYSERR_INVALPARAM;
  *out = nullptr;
  if (!IsPlayableWaveFormat(format)) return WAVERR_BADFORMAT;
  WaveFormat f = format;
  // The byte rate follows from the format; a file's own figure is not trusted for pacing.
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;

  auto d = std::make_unique<WaveDevice>();
  d->format = f;
  d->callback = callback;
  d->instance = instance;
  const WaveBackend wanted = GetWaveBackend();
  if (wanted == WaveBackend::Capture) {
    // The one-shot failure is consumed here. Early returns free the unfinished device through its
    // unique_ptr.
    if (detail::CaptureTakeOpenFailure()) return WAVERR_BADFORMAT;
    d->backend = WaveBackend::Capture;
  } else {
    if (wanted == WaveBackend::Auto || wanted == WaveBackend::Alsa) {
      d->sink = detail::MakeAlsaSink(f);
      if (d->sink)
        d->backend = WaveBackend::Alsa;
      else if (wanted == WaveBackend::Alsa)
        return MMSYSERR_NODRIVER;
    }
    if (!d->sink) {
      d->sink = detail::MakeNullSink();
      d->backend = WaveBackend::Null;
    }
    try {
      d->worker = std::thread(PlayerLoop, d.get());
    } catch (...) {
      return MMSYSERR_NOMEM;
    }
  }
  // Ownership leaves the unique_ptr only after every failure path.
  WaveDevice* raw = d.release();
  {
    std::lock_guard<std::mutex> lock(LiveMutex());
    LiveDevices().insert(raw);
  }
  if (raw->backend == WaveBackend::Capture) detail::CaptureOnOpen(raw);
  *out = raw;
  // WOM_OPEN comes after the handle is live and stored, so the callback may already use it.
  if (callback != nullptr) callback(raw, WOM_OPEN, instance, 0, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutPrepareHeader(HWAVEOUT d, WaveHeader* h) {
  if (!IsLive(d)) return MMSYSERR_INVALHANDLE;
  if (h == nullptr || h->lpData == nullptr) return MMSYSERR_INVALPARAM;
  const DWORD f = h->dwFlags.load();
  if (f & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // Preparing twice is accepted and changes nothing; only the first call counts for the capture
  // record.
  if (f & WHDR_PREPARED) return MMSYSERR_NOERROR;
  h->dwFlags.store(f | WHDR_PREPARED);
  if (d->backend == WaveBackend::Capture) detail::CaptureOnPrepare(1);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutUnprepareHeader(HWAVEOUT d, WaveHeader* h) {
  if (!IsLive(d)) return MMSYSERR_INVALHANDLE;
  if (h == nullptr) return MMSYSERR_INVALPARAM;
  const DWORD f = h->dwFlags.load();
  if (f & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (!(f & WHDR_PREPARED)) return MMSYSERR_NOERROR;
  h->dwFlags.store(f & ~WHDR_PREPARED);
  if (d->backend == WaveBackend::Capture) detail::CaptureOnPrepare(-1);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutWrite(HWAVEOUT d, WaveHeader* h) {
  if (!IsLive(d)) return MMSYSERR_INVALHANDLE;
  if (h == nullptr || h->lpData == nullptr) return MMSYSERR_INVALPARAM;
  const DWORD f = h->dwFlags.load();
  if (!(f & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (f & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    // The store is done under the device lock so the player cannot pop the header before
    // WHDR_INQUEUE is set. It also clears DONE from an earlier play.
    h->dwFlags.store((f & ~WHDR_DONE) | WHDR_INQUEUE);
    d->queue.push_back(h);
  }
  d->cv.notify_all();
  if (d->backend == WaveBackend::Capture) detail::CaptureNotifyQueued();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutReset(HWAVEOUT d) {
  if (!IsLive(d)) return MMSYSERR_INVALHANDLE;
  std::vector<WaveHeader*> returned;
  {
    std::unique_lock<std::mutex> lock(d->mutex);
    // resetting stops the player and WaveCaptureRelease from taking more buffers. abort cuts the
    // current Play short.
    d->resetting = true;
    d->abort.store(true);
    d->cv.notify_all();
    // Waits until the buffer in hand has been completed by its player.
    d->cv.wait(lock, [d] { return !d->busy; });
    returned.assign(d->queue.begin(), d->queue.end());
    d->queue.clear();
  }
  // The player is idle and takes nothing while resetting: the hardware can be emptied.
  if (d->sink) d->sink->Drop();
  // Callbacks run outside the lock, in queue order.
  for (WaveHeader* h : returned) detail::CompleteHeader(*d, h);
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    // Cleared so that later writes play again.
    d->resetting = false;
    d->abort.store(false);
  }
  d->cv.notify_all();
  if (d->backend == WaveBackend::Capture) detail::CaptureOnReset(returned.size());
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutClose(HWAVEOUT d) {
  if (!IsLive(d)) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    // A buffer still queued or in hand makes close fail; the caller resets first.
    if (!d->queue.empty() || d->busy) return WAVERR_STILLPLAYING;
  }
  {
    std::lock_guard<std::mutex> lock(LiveMutex());
    // Taken out of the live set first, so calls made from now on get MMSYSERR_INVALHANDLE.
    LiveDevices().erase(d);
  }
  if (d->backend == WaveBackend::Capture) detail::CaptureOnClose(d);
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->quit = true;
  }
  d->cv.notify_all();
  // The player is joined before the device is freed; capture devices have no player.
  if (d->worker.joinable()) d->worker.join();
  // WOM_CLOSE comes after the player has gone and before the memory is freed.
  if (d->callback != nullptr) d->callback(d, WOM_CLOSE, d->instance, 0, 0);
  delete d;
  return MMSYSERR_NOERROR;
}

}  // namespace plat
