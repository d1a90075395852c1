// The show thread alone on a paced model, for tests and benchmarks on the manual clock: one
// decoded slot, the show thread's events and the mailbox. The caller plays the compose thread
// (Give) and the mailbox worker (TakeDraw, FinishDraw); PlayStream plays a whole stream with
// wake-ups that come late.
#pragma once
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/thread.h"
#include "session/MMTimer.h"
#include "session/SessionRecord.h"
#include "session/Threads.h"
#include "tests/support/WaitUntil.h"

class ShowPacingRig {
 public:
  explicit ShowPacingRig(const char* model = "K47R") {
    using namespace plat;
    rec_.ApplyStartValues();
    rec_.h_EndofShowImageEvent = CreateEvent(false, false);
    rec_.h_StartToShowImageEvent = CreateEvent(false, true);
    rec_.h_FinishShowImageJobEvent = CreateEvent(false, false);
    rec_.JPEGImageBufferRelSem = CreateSemaphore(0, 1);
    rec_.h_FreeDecodedSem = CreateSemaphore(1, 1);
    rec_.h_KernelMessageLockSem = CreateSemaphore(1, 1);
    rec_.h_KernelMessagePostSem = CreateSemaphore(0, 1);
    rec_.lp_DecodedBuffer = decoded_.data();
    rec_.w_DecodeSlots = 1;
    rec_.C_MMTimer.SetResolution();
    rec_.C_MMTimer.Start(model);
    thread_ = CreateThread([this] { return Jpeg_Show_Image_Data_Thread(&rec_); }, nullptr, "show");
  }
  ~ShowPacingRig() {
    End();
    rec_.C_MMTimer.Stop();
    for (plat::HANDLE h :
         {thread_, rec_.h_EndofShowImageEvent.load(), rec_.h_StartToShowImageEvent.load(),
          rec_.h_FinishShowImageJobEvent.load(), rec_.JPEGImageBufferRelSem.load(),
          rec_.h_FreeDecodedSem.load(), rec_.h_KernelMessageLockSem.load(),
          rec_.h_KernelMessagePostSem.load()})
      plat::CloseHandle(h);
  }
  ShowPacingRig(const ShowPacingRig&) = delete;
  ShowPacingRig& operator=(const ShowPacingRig&) = delete;

  // Hands over a decoded picture with its interval, as the compose thread does once the slot
  // is free (false when it did not come free). Its header time lies `advance` after the
  // picture handed over before (0: `interval` after it; more: the frames between were taken
  // in unshown); its packet came at tick `arrived` (0: now).
  bool Give(std::int32_t interval, std::int32_t advance = 0, std::uint64_t arrived = 0) {
    if (!WaitUntil([this] { return TakeFree(); }, 10000, [] { std::this_thread::yield(); }))
      return false;
    time_ += static_cast<std::uint32_t>(advance > 0 ? advance : interval > 0 ? interval : 0);
    rec_.dw_FrameInterval[0] = interval;
    rec_.dw_FrameTimeMs[0] = time_;
    rec_.qw_FrameArrivedTick[0] = arrived ? arrived : plat::GetTickCount64();
    return plat::ReleaseSemaphore(rec_.JPEGImageBufferRelSem.load(), 1) == plat::TRUE_;
  }
  // True when the show thread has posted a draw (taken from the mailbox).
  bool DrawPosted() {
    return plat::WaitForSingleObject(rec_.h_KernelMessagePostSem.load(), 0) == plat::WAIT_OBJECT_0;
  }
  bool TakeDraw() {
    return WaitUntil([this] { return DrawPosted(); });
  }
  void FinishDraw() {
    plat::ReleaseSemaphore(rec_.h_KernelMessageLockSem.load(), 1);
    plat::SetEvent(rec_.h_FinishShowImageJobEvent.load());
  }
  // Ends the show thread; true when it ended without the clock moving.
  bool End() {
    if (ended_) return true;
    ended_ = true;
    plat::SetEvent(rec_.h_EndofShowImageEvent.load());
    return WaitUntil(
        [this] { return plat::WaitForSingleObject(thread_, 0) == plat::WAIT_OBJECT_0; });
  }

  CMMTimer& Timer() { return rec_.C_MMTimer; }
  plat::HANDLE Thread() const { return thread_; }

  // One picture of a stream: when it reaches the show (the compose thread hands it over) and
  // when it is due by the stream's own clock, both on the tick count.
  struct Picture {
    std::uint64_t arrives = 0;
    std::uint64_t due = 0;
    std::int32_t interval = 0;  // from the picture before (0 for the first)
    std::int32_t advance = 0;   // header time since the picture handed over before (0: interval)
  };
  // What became of a picture: the tick count when the show thread let it go, and whether it
  // waited for the pacing timer first.
  struct Shown {
    std::uint64_t at = 0;
    bool waited = false;
    std::size_t picture = 0;  // its index in the stream
  };

  // Plays `pictures` through the show thread on the manual clock (the caller holds it stopped).
  // Each is handed over once the clock has reached its arrival and the picture before is drawn;
  // every wake-up of the pacing timer comes `overshoot(i)` ms after the time it was armed for,
  // and every draw takes `drawMs(i)` ms. With `live`, the show gets what compose leaves it: of
  // the pictures that arrived while it was busy only the newest, the others taken in unshown
  // (its header time covers theirs). Empty when the show thread stopped answering.
  std::vector<Shown> PlayStream(const std::vector<Picture>& pictures,
                                const std::function<std::uint32_t(std::size_t)>& overshoot,
                                const std::function<std::uint32_t(std::size_t)>& drawMs,
                                bool live = false) {
    using namespace plat;
    std::vector<Shown> out;
    out.reserve(pictures.size());
    auto spin = [] { std::this_thread::yield(); };
    std::int32_t skipped = 0;  // header time of the pictures taken in unshown
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const std::uint64_t now = GetTickCount64();
      if (live && i + 1 < pictures.size() && pictures[i + 1].arrives <= now) {
        skipped += pictures[i].advance > 0 ? pictures[i].advance : pictures[i].interval;
        continue;
      }
      if (now < pictures[i].arrives) Advance(static_cast<DWORD>(pictures[i].arrives - now));
      const std::int32_t own = pictures[i].advance > 0 ? pictures[i].advance : pictures[i].interval;
      if (!Give(pictures[i].interval, skipped > 0 ? skipped + own : pictures[i].advance,
                pictures[i].arrives))
        return {};
      skipped = 0;
      Shown shown;
      shown.picture = i;
      for (;;) {
        // Either the picture is let go at once, or the show thread waits for the tick: its own
        // wait and the timer's sleep to the due time, both ahead of the clock (a sleep the clock
        // has passed is still ending).
        bool drawn = false;
        std::vector<std::uint64_t> deadlines;
        if (!WaitUntil(
                [&] {
                  if ((drawn = DrawPosted())) return true;
                  deadlines = TimedWaitDeadlines();
                  return deadlines.size() >= 2 && deadlines.front() > GetTickCount64();
                },
                10000, spin))
          return {};
        if (drawn) break;
        shown.waited = true;
        const std::uint64_t wake = deadlines.front() + overshoot(i);
        Advance(static_cast<DWORD>(wake - GetTickCount64()));
      }
      shown.at = GetTickCount64();
      out.push_back(shown);
      if (const std::uint32_t d = drawMs(i)) Advance(d);
      FinishDraw();
    }
    return out;
  }

  // A stream `count` pictures `interval` ms apart on its own clock from now, each reaching the
  // show `early(i)` ms before it is due (never before the picture before it).
  static std::vector<Picture> PacedStream(std::size_t count, std::int32_t interval,
                                          const std::function<std::uint32_t(std::size_t)>& early) {
    std::vector<Picture> out(count);
    const std::uint64_t t0 = plat::GetTickCount64();
    for (std::size_t i = 0; i < count; ++i) {
      out[i].due = t0 + i * static_cast<std::uint64_t>(interval);
      out[i].interval = i == 0 ? 0 : interval;
      const std::uint64_t lead = i == 0 ? 0 : early(i);
      out[i].arrives = out[i].due >= t0 + lead ? out[i].due - lead : t0;
      if (i > 0 && out[i].arrives < out[i - 1].arrives) out[i].arrives = out[i - 1].arrives;
    }
    return out;
  }

 private:
  bool TakeFree() {
    return plat::WaitForSingleObject(rec_.h_FreeDecodedSem.load(), 0) == plat::WAIT_OBJECT_0;
  }

  SessionRecord rec_;
  std::vector<std::uint8_t> decoded_ = std::vector<std::uint8_t>(kPictureBufferSize);
  plat::HANDLE thread_ = 0;
  bool ended_ = false;
  std::uint32_t time_ = 1000;  // header time of the last picture handed over
};
