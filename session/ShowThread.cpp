#include "session/ShowThread.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/clock.h"
#include "platform/kernel.h"
#include "session/Decode.h"
#include "session/MMTimer.h"
#include "session/SessionHost.h"
#include "session/SessionRecord.h"
#include "session/Threads.h"

using namespace plat;

void ShowSchedule::DropBefore(std::int64_t place) {
  while (count_ > 0 && window_[first_].place < place) {
    first_ = (first_ + 1) % kWindowPictures;
    --count_;
  }
}

std::uint64_t ShowSchedule::Next(std::uint64_t now, std::int32_t interval, std::int32_t advance,
                                 std::uint64_t arrived) {
  if (arrived == 0) arrived = now;
  auto push = [this](std::int64_t place, std::int64_t delay) {
    if (count_ == kWindowPictures) {
      first_ = (first_ + 1) % kWindowPictures;
      --count_;
    }
    window_[(first_ + count_) % kWindowPictures] = Sample{place, delay};
    ++count_;
  };
  if (!Paced(interval) || !anchored_) {
    // A first picture: shown as it comes, its arrival the place the clock starts from.
    anchored_ = true;
    late_ = false;
    first_ = count_ = 0;
    place_ = static_cast<std::int64_t>(arrived);
    offset_ = 0;
    push(place_, 0);
    return now;
  }
  const std::int64_t step = interval;
  place_ += advance > interval ? advance : step;
  const std::int64_t delay = static_cast<std::int64_t>(arrived) - place_;
  DropBefore(place_ - kWindowMs);
  push(place_, delay);

  // The least delay of the window, and above it the spread that all but one in twenty of its
  // jittered pictures kept within.
  auto due = [this, step] {
    std::int64_t least = window_[first_].delay;
    for (std::size_t i = 1; i < count_; ++i)
      least = std::min(least, window_[(first_ + i) % kWindowPictures].delay);
    std::array<std::int64_t, kWindowPictures> spread;
    std::size_t n = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      const std::int64_t above = window_[(first_ + i) % kWindowPictures].delay - least;
      if (above <= step / 2) spread[n++] = above;
    }
    // n >= 1: the least one itself.
    const std::size_t k = (n * 19 + 19) / 20 - 1;
    std::nth_element(spread.begin(), spread.begin() + static_cast<std::ptrdiff_t>(k),
                     spread.begin() + static_cast<std::ptrdiff_t>(n));
    return place_ + least + spread[k];
  };
  // Earlier by at most a tenth of an interval a picture: a delay that falls is followed
  // within a few pictures, the pictures between held to an even pace, and a stream that comes
  // ever faster than its header times is still shown by them (below: held for an interval at
  // most).
  std::int64_t at = std::max(due(), place_ + offset_ - std::max<std::int64_t>(1, step / 10));
  if (static_cast<std::int64_t>(arrived) > at) {
    if (!late_) {
      late_ = true;
      lateSince_ = place_;
      lateArrival_ = arrived;
    } else if (arrived >= lateArrival_ + kLateRestartMs) {
      // Every picture late for a whole stretch: the pictures come later for good. The clock
      // is anchored anew on those of the stretch.
      late_ = false;
      DropBefore(lateSince_);
      at = due();
    }
  } else {
    late_ = false;
  }
  // Due more than an interval after it was taken: the stream's clock runs faster than ours
  // by more than that; held for its interval.
  at = std::min(at, static_cast<std::int64_t>(now) + step);
  offset_ = at - place_;
  return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

int DrawCrossMarker(std::uint8_t* picture, int width, int height, std::uint32_t colour, int x,
                    int y) {
  if (!picture || width <= 0 || height <= 0) return 1;
  const int r = height - y;
  auto put = [&](int col, int row) {
    if (col < 0 || col >= width || row < 0 || row >= height) return;
    std::uint8_t* p = picture + (static_cast<std::size_t>(row) * width + col) * 3;
    p[0] = static_cast<std::uint8_t>(colour);
    p[1] = static_cast<std::uint8_t>(colour >> 8);
    p[2] = static_cast<std::uint8_t>(colour >> 16);
  };
  for (int row = r - 1; row <= r + 1; ++row)
    for (int col = x - 8; col <= x + 8; ++col) put(col, row);
  for (int col = x - 1; col <= x + 1; ++col)
    for (int row = r - 8; row <= r + 8; ++row) put(col, row);
  for (int k = 0; k < 4; ++k) {
    // Horizontal arms on the top and bottom rows of the square.
    put(x - 8 + k, r - 8), put(x + 5 + k, r - 8);
    put(x - 8 + k, r + 8), put(x + 5 + k, r + 8);
    // Vertical arms on its left and right columns.
    put(x - 8, r - 8 + k), put(x - 8, r + 5 + k);
    put(x + 8, r - 8 + k), put(x + 8, r + 5 + k);
  }
  return 1;
}

namespace {

// Posts the draw code, giving up when the thread is told to end while the mailbox is busy.
bool PostDraw(SessionRecord* app, HANDLE endEvent) {
  const HANDLE waits[2] = {endEvent, app->h_KernelMessageLockSem.load()};
  if (WaitForMultipleObjects(2, waits, FALSE_, INFINITE) != WAIT_OBJECT_0 + 1) return false;
  app->dw_KernelMessage = Draw_Image_Message;
  app->dw_KernelMessageParam = 0;
  ReleaseSemaphore(app->h_KernelMessagePostSem.load(), 1);
  return true;
}

}  // namespace

DWORD Jpeg_Show_Image_Data_Thread(void* param) {
  SessionRecord* app = param != nullptr ? static_cast<SessionRecord*>(param) : g_lpSession;
  if (!app) return 0;
  const HANDLE endEvent = app->h_EndofShowImageEvent.load();
  const HANDLE startEvent = app->h_StartToShowImageEvent.load();
  const HANDLE decodedReadySem = app->JPEGImageBufferRelSem.load();
  const HANDLE freeDecodedSem = app->h_FreeDecodedSem.load();
  const HANDLE finishEvent = app->h_FinishShowImageJobEvent.load();
  std::uint8_t* const decoded = app->lp_DecodedBuffer.load();
  const unsigned decodeSlots =
      app->w_DecodeSlots.load() ? app->w_DecodeSlots.load() : kDecodeSlotCount;
  const std::size_t slotSize = kPictureBufferSize / decodeSlots;

  // The end event also ends a thread that was never released (teardown before the stream).
  const HANDLE startWaits[2] = {endEvent, startEvent};
  if (WaitForMultipleObjects(2, startWaits, FALSE_, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
  if (!decoded) return 0;

  unsigned index = 0;
  std::int32_t interval = 0;   // from the frame just before the picture
  std::int32_t advance = 0;    // header time since the picture taken before
  std::uint32_t lastTime = 0;  // header time of the picture taken before (0: none yet)
  std::uint64_t arrived = 0;   // tick count when compose took the picture's packet

  auto take = [&]() -> bool {
    const HANDLE w[2] = {endEvent, decodedReadySem};
    if (WaitForMultipleObjects(2, w, FALSE_, INFINITE) != WAIT_OBJECT_0 + 1) return false;
    interval = app->dw_FrameInterval[index % kDecodeSlotCount].load();
    const std::uint32_t time = app->dw_FrameTimeMs[index % kDecodeSlotCount].load();
    advance = FrameInterval(lastTime, time);
    lastTime = time;
    arrived = app->qw_FrameArrivedTick[index % kDecodeSlotCount].load();
    return true;
  };
  auto show = [&]() -> bool {
    app->lp_CurrentFrame = decoded + index * slotSize;
    index = (index + 1) % decodeSlots;
    if (!PostDraw(app, endEvent)) return false;
    const HANDLE w[2] = {endEvent, finishEvent};
    if (WaitForMultipleObjects(2, w, FALSE_, INFINITE) != WAIT_OBJECT_0 + 1) return false;
    ReleaseSemaphore(freeDecodedSem, 1);
    return true;
  };

  // With the timer running, a picture not yet due waits for one tick armed at its due time on
  // the stream's clock and is shown then; a picture already due is shown at once. A silent
  // timer (no tick within 200 ms) or a stopped one lets the picture through at once.
  CMMTimer& timer = app->C_MMTimer;
  ShowSchedule schedule;
  for (;;) {
    if (!take()) return 0;
    if (!timer.f_Enabled.load()) {
      schedule.Restart();
      if (!show()) return 0;
      continue;
    }
    const std::uint64_t now = GetTickCount64();
    const std::uint64_t due = schedule.Next(now, interval, advance, arrived ? arrived : now);
    while (GetTickCount64() < due) {
      timer.Arm(due);
      const int tick = timer.Wait(endEvent);
      if (tick == 2) return 0;
      if (tick != 0) break;
    }
    if (!show()) return 0;
  }
}
