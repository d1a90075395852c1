// Show pacing: the show thread (Jpeg_Show_Image_Data_Thread, declared in session/Threads.h)
// takes each decoded picture, holds it until its due time on the stream's own clock while the
// pacing timer runs, has the mailbox worker draw it and waits until it is on screen. Also the
// hot-point marker the display draws into a picture.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

// The stream's clock on the tick count, as the show thread keeps it with a running timer.
// Each picture has a place on the stream's clock: the place of the picture before plus the
// header time between the two (`advance`: the frames compose took in unshown between them
// included), so a late wake-up, a slow draw or a burst is never carried into the pictures
// that follow. Its delay is how long after its place its packet came (compose took it). The
// clock is anchored on the earliest pictures: a picture is due at its place plus the least
// delay seen over the last kWindowMs of the stream, plus a margin, the smallest that would
// have had all but one in twenty of those pictures come before their due time (counting the
// pictures that came no more than half an interval after the least delay: the network's
// jitter; a picture held up longer, as a burst after a hold brings it, counts for the least
// delay only). A picture already due is shown at once; a late one is shown as it comes and
// moves no other picture's due time. When the pictures come earlier for good the least delay
// (and the spread above it) follows them as the window passes, the clock moving earlier by at
// most a tenth of an interval a picture, so the pictures between are held to an even pace;
// when they come later for good, every picture is late, and once the pictures that came over
// kLateRestartMs were all late, the clock is anchored anew on those pictures alone. A picture
// due more than an interval after it was taken (a stream that comes ever faster than its
// header times) is held for its interval. The first picture, and one whose own interval (from
// the frame just before it) lies outside 1..199 ms (a pause, or the first of a stream), starts
// the clock anew and is shown at once.
class ShowSchedule {
 public:
  static constexpr std::uint64_t kLateRestartMs = 1000;
  static constexpr std::int64_t kWindowMs = 3000;
  // The pictures the window holds at most (at 25 a second, ten seconds of them).
  static constexpr std::size_t kWindowPictures = 256;

  // The due time of the picture taken at `now` with header-time interval `interval` from the
  // frame before it, `advance` ms of header time after the picture taken before it (0: the
  // same as `interval`), that came at tick `arrived` (0: not known, taken as `now`).
  std::uint64_t Next(std::uint64_t now, std::int32_t interval, std::int32_t advance = 0,
                     std::uint64_t arrived = 0);
  // Pictures were shown unpaced (the timer did not run): the next one starts the clock anew.
  void Restart() {
    anchored_ = false;
    count_ = 0;
  }

  static bool Paced(std::int32_t interval) { return interval >= 1 && interval <= 199; }

 private:
  struct Sample {
    std::int64_t place = 0;  // on the stream's clock, in ticks
    std::int64_t delay = 0;  // its arrival less its place
  };
  // Forgets the pictures placed before `place`.
  void DropBefore(std::int64_t place);

  bool anchored_ = false;
  std::int64_t place_ = 0;   // the place of the picture taken before
  std::int64_t offset_ = 0;  // its due time less its place
  // The window: the last `count_` pictures, the newest at first_ + count_ - 1 (modulo).
  std::array<Sample, kWindowPictures> window_{};
  std::size_t first_ = 0, count_ = 0;
  bool late_ = false;  // the pictures placed since lateSince_ all came after their due time
  std::int64_t lateSince_ = 0;
  std::uint64_t lateArrival_ = 0;  // when the first of them came
};

// Draws a cross with corner marks centred at (x, y) (y counted from the top) into a 24-bit
// bottom-up picture of width x height (rows of width x 3 bytes). The colour's lowest byte goes
// to each pixel's first byte. Pixels outside the picture are skipped. Returns 1.
int DrawCrossMarker(std::uint8_t* picture, int width, int height, std::uint32_t colour, int x,
                    int y);
