// Show pacing: the show thread (Jpeg_Show_Image_Data_Thread, declared in session/Threads.h)
// takes each decoded picture, holds it until its due time on the stream's own clock while the
// pacing timer runs, has the mailbox worker draw it and waits until it is on screen. Also the
// hot-point marker the display draws into a picture.
#pragma once
#include <cstdint>

#include "platform/types.h"

// The stream's clock on the tick count, as the show thread keeps it with a running timer. A
// picture's due time is the due time of the picture before plus its header-time interval,
// never the time the one before was shown, so a late wake-up or a slow draw is not carried
// into the pictures that follow: a picture already due is shown at once, and the show catches
// up with the stream. The first picture, and one whose interval lies outside 1..199 ms (a
// pause, or the first of a stream), starts the clock anew at the time it is taken (the first
// one is held for its interval when it has one).
class ShowSchedule {
 public:
  // The due time of the picture taken at `now` with header-time interval `interval`.
  std::uint64_t Next(std::uint64_t now, std::int32_t interval);
  // Pictures were shown unpaced (the timer did not run): the next one starts the clock anew.
  void Restart() { anchored_ = false; }

  static bool Paced(std::int32_t interval) { return interval >= 1 && interval <= 199; }

 private:
  bool anchored_ = false;
  std::uint64_t due_ = 0;
};

// Draws a cross with corner marks centred at (x, y) (y counted from the top) into a 24-bit
// bottom-up picture of width x height (rows of width x 3 bytes). The colour's lowest byte goes
// to each pixel's first byte. Pixels outside the picture are skipped. Returns 1.
int DrawCrossMarker(std::uint8_t* picture, int width, int height, std::uint32_t colour, int x,
                    int y);
