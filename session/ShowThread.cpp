#include "session/ShowThread.h"

#include "platform/clock.h"
#include "platform/kernel.h"
#include "session/Decode.h"
#include "session/MMTimer.h"
#include "session/SessionHost.h"
#include "session/SessionRecord.h"
#include "session/Threads.h"

using namespace plat;

std::uint64_t ShowSchedule::Next(std::uint64_t now, std::int32_t interval, std::int32_t advance,
                                 std::uint64_t arrived) {
  if (!Paced(interval)) {
    anchored_ = true;
    late_ = false;
    due_ = now;
    return due_;
  }
  const auto step = static_cast<std::uint64_t>(interval);
  if (!anchored_) {
    anchored_ = true;
    late_ = false;
    due_ = now + step;
    return due_;
  }
  due_ += advance > interval ? static_cast<std::uint64_t>(advance) : step;
  if (arrived > due_ && arrived - due_ <= step / 2) {
    // The network brought it a little after its time: the clock follows it, so that the
    // pictures after it, early or late within that spread, are held to it.
    late_ = false;
    due_ = arrived;
  } else if (due_ > now + step) {
    // Ahead of the stream: its clock runs faster than ours.
    late_ = false;
    due_ = now + step;
  } else if (due_ + step < now) {
    if (!late_) {
      late_ = true;
      lateSince_ = now;
    } else if (now - lateSince_ >= kLateRestartMs) {
      // Late for a whole stretch: the stream is behind our clock for good. Anew, held for its
      // interval as a first picture is, so that the pictures after it, late or early within
      // an interval, are all held to the new clock.
      late_ = false;
      due_ = now + step;
    }
  } else {
    late_ = false;
  }
  return due_;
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
