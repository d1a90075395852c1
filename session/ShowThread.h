// Show pacing: the show thread (Jpeg_Show_Image_Data_Thread, declared in session/Threads.h)
// takes each decoded picture, holds it until its due time on the stream's own clock while the
// pacing timer runs, has the mailbox worker draw it and waits until it is on screen. Also the
// hot-point marker the display draws into a picture.
#pragma once
#include <cstdint>

#include "platform/types.h"

// The stream's clock on the tick count, as the show thread keeps it with a running timer. A
// picture's due time is the due time of the picture before plus the header time between the
// two (`advance`: the frames compose took in unshown between them included), never the time
// the one before was shown, so a late wake-up or a slow draw is not carried into the pictures
// that follow: a picture already due is shown at once, and the show catches up with the
// stream, after a stall or a burst too. The first picture, and one whose own interval (from
// the frame just before it) lies outside 1..199 ms (a pause, or the first of a stream),
// starts the clock anew at the time it is taken (the first one is held for its interval when
// it has one). The clock also starts anew when it left the stream: due more than an interval
// after the picture was taken (the recorder's clock runs faster than ours), the picture is
// held for its interval from then; due more than an interval before it, for every picture
// taken over kLateRestartMs (the stream stays late, as after a stall the recorder did not make
// up), the picture that ends that time is held for its interval and the next ones are paced
// from it. A picture that came (compose took its packet) after its due time by no more than
// half an interval, as the network's jitter brings them, moves the clock to its arrival: the
// pictures after it are held to the latest of them, not shown as each comes. The show's own
// delays (a slow draw, a late wake-up) never move it, nor does a picture held up longer (a
// burst after a network hold is caught up).
class ShowSchedule {
 public:
  static constexpr std::uint64_t kLateRestartMs = 1000;

  // The due time of the picture taken at `now` with header-time interval `interval` from the
  // frame before it, `advance` ms of header time after the picture taken before it (0: the
  // same as `interval`), that came at tick `arrived` (0: not known).
  std::uint64_t Next(std::uint64_t now, std::int32_t interval, std::int32_t advance = 0,
                     std::uint64_t arrived = 0);
  // Pictures were shown unpaced (the timer did not run): the next one starts the clock anew.
  void Restart() {
    anchored_ = false;
    late_ = false;
  }

  static bool Paced(std::int32_t interval) { return interval >= 1 && interval <= 199; }

 private:
  bool anchored_ = false;
  std::uint64_t due_ = 0;
  bool late_ = false;  // the pictures taken since lateSince_ were all far behind
  std::uint64_t lateSince_ = 0;
};

// Draws a cross with corner marks centred at (x, y) (y counted from the top) into a 24-bit
// bottom-up picture of width x height (rows of width x 3 bytes). The colour's lowest byte goes
// to each pixel's first byte. Pixels outside the picture are skipped. Returns 1.
int DrawCrossMarker(std::uint8_t* picture, int width, int height, std::uint32_t colour, int x,
                    int y);
