// The small rules of the stream pipeline: decoding into the slot, intervals and the show's
// schedule, the no-image picture, the hot-point marker, the stream request, the re-login
// back-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include "core/SettingINI.h"

#include "platform/clock.h"
#include "platform/jpeg.h"
#include "platform/kernel.h"
#include "platform/thread.h"
#include "session/Decode.h"
#include "session/MMTimer.h"
#include "session/ReLogin.h"
#include "session/Receiver.h"
#include "session/SessionRecord.h"
#include "session/ShowThread.h"
#include "session/Threads.h"
#include "test_stream_wire.h"
#include "tests/support/WaitUntil.h"

namespace {

TEST(StreamDecode, BottomUpBgrAndSizeChecks) {
  // A picture whose top half is red and bottom half blue.
  const int w = 64, h = 32;
  std::vector<std::uint8_t> src(w * h * 3);
  for (int row = 0; row < h; ++row)  // bottom-up: row 0 is the bottom
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &src[(row * w + x) * 3];
      const bool bottom = row < h / 2;
      p[0] = bottom ? 255 : 0;
      p[1] = 0;
      p[2] = bottom ? 0 : 255;
    }
  std::vector<std::uint8_t> jpg;
  ASSERT_TRUE(plat::JpegEncodeBgrBottomUp(src.data(), w, h, w * 3, 95, jpg));
  std::vector<std::uint8_t> dst(w * h * 3 + 16, 0xAB);
  plat::WORD ow = 0, oh = 0;
  ASSERT_EQ(DecodeJpegImage(jpg.data(), jpg.size(), dst.data(), w * h * 3, &ow, &oh), 1);
  EXPECT_EQ(ow, w);
  EXPECT_EQ(oh, h);
  const std::uint8_t* first = &dst[(2 * w + 5) * 3];       // near the bottom
  const std::uint8_t* last = &dst[((h - 3) * w + 5) * 3];  // near the top
  EXPECT_GT(first[0], 200);
  EXPECT_LT(first[2], 60);
  EXPECT_GT(last[2], 200);
  EXPECT_LT(last[0], 60);
  EXPECT_EQ(dst[w * h * 3], 0xAB);  // nothing past the picture

  // Too large for the slot: refused before anything is written.
  std::vector<std::uint8_t> small(w * h * 3 - 1, 0x5A);
  EXPECT_EQ(DecodeJpegImage(jpg.data(), jpg.size(), small.data(), small.size(), &ow, &oh), 0);
  for (auto b : small) ASSERT_EQ(b, 0x5A);
  // Not a JPEG, a cut JPEG, nothing.
  const std::uint8_t junk[8] = {0xFF, 0xD8, 0xFF, 0xDB, 0, 1, 2, 3};
  EXPECT_EQ(DecodeJpegImage(junk, sizeof junk, dst.data(), dst.size(), &ow, &oh), 0);
  EXPECT_EQ(DecodeJpegImage(jpg.data(), jpg.size() / 3, dst.data(), dst.size(), &ow, &oh), 0);
  EXPECT_EQ(DecodeJpegImage(nullptr, 0, dst.data(), dst.size(), &ow, &oh), 0);

  // A recorder-style picture (tables first) decodes too.
  auto rec = wire::RecorderJpeg(96, 48, 7);
  ASSERT_GE(rec.size(), 4u);
  EXPECT_EQ(rec[3], 0xDB);
  EXPECT_EQ(DecodeJpegImage(rec.data(), rec.size(), dst.data(), dst.size(), &ow, &oh),
            0);  // too big
  std::vector<std::uint8_t> big(96 * 48 * 3);
  EXPECT_EQ(DecodeJpegImage(rec.data(), rec.size(), big.data(), big.size(), &ow, &oh), 1);
}

TEST(StreamDecode, IntervalsAndNoImageSizes) {
  EXPECT_EQ(FrameInterval(0, 1000), 0);
  EXPECT_EQ(FrameInterval(1000, 1040), 40);
  EXPECT_EQ(FrameInterval(1040, 1030), 10);
  EXPECT_EQ(FrameInterval(0xFFFFFFF0u, 0x10u), 32);  // across the wrap
  EXPECT_EQ(FrameInterval(1, 0x80000001u), INT32_MAX);
  struct {
    std::uint8_t mode, size;
    plat::WORD w, h;
  } cases[] = {
      {0, 0, 640, 228}, {0, 1, 320, 228}, {1, 0, 640, 276}, {1, 1, 320, 276}, {2, 7, 320, 276}};
  for (const auto& c : cases) {
    plat::WORD w = 0, h = 0;
    NoImagePictureSize(c.mode, c.size, w, h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

// Due times on the stream's clock: a picture's place is the place before plus the header time
// since the picture before (the frames taken in unshown between them included), whenever the
// picture before was shown, and it is due at its place plus the least delay (arrival less
// place) of the window plus the spread its jittered pictures came within. The first picture,
// and one after a pause (an interval outside 1..199) or a restart, is due at once.
TEST(StreamShow, ScheduleFollowsTheStreamsClock) {
  struct {
    std::uint64_t now;
    std::int32_t interval, advance;
    std::uint64_t arrived, due;
  } steps[] = {
      {1000, 0, 0, 1000, 1000},     // the first picture of a stream: at once
      {1045, 40, 0, 1045, 1045},    // came 5 after its place (1040): the spread is 5
      {1080, 40, 0, 1080, 1085},    // came at its place: held by the spread
      {1130, 40, 0, 1120, 1125},    // taken late, came at its place: already due
      {1160, 40, 0, 1160, 1165},    // the one before shown late: not carried
      {1400, 40, 0, 1400, 1205},    // far behind (a burst after a hold): already due,
      {1401, 40, 0, 1400, 1245},    // and the spread is not widened by them
      {1402, 40, 160, 1400, 1405},  // the frames taken in unshown meanwhile move it on
      {1440, 40, 0, 1440, 1445},    // back on the stream's clock: held for its due time
      {1500, 250, 0, 1500, 1500},   // a pause: anew, at once
      {1699, 199, 0, 1699, 1699},   //
      {1900, 200, 0, 1900, 1900},   // 200 and more, or below 1: not paced
      {1900, -5, 0, 1900, 1900},    //
      {1901, 1, 0, 1901, 1901},     //
  };
  ShowSchedule schedule;
  for (const auto& s : steps)
    EXPECT_EQ(schedule.Next(s.now, s.interval, s.advance, s.arrived), s.due)
        << s.now << " " << s.interval;
  // After pictures shown unpaced, a picture with an interval is shown at once.
  schedule.Restart();
  EXPECT_EQ(schedule.Next(5000, 40), 5000u);
  EXPECT_EQ(schedule.Next(5040, 40), 5040u);
}

// A stream 40 ms apart whose pictures come 0..4 ms after their places: each is due 4 ms after
// its place. A picture 15 ms late is shown as it comes and moves none after it; a delay that
// falls by 10 ms for good is followed within the window; one that rises by 60 ms for good
// leaves the pictures late, shown as they come, until they have all been late for a second,
// and then the clock is anchored on them again.
TEST(StreamShow, ScheduleAnchoredOnTheEarliestPictures) {
  ShowSchedule s;
  std::uint64_t place = 10000;
  int i = 0;
  // The next picture, `delay` + 0..4 ms after its place: its due time less its place.
  auto next = [&](std::int64_t delay) {
    place += 40;
    ++i;
    const std::uint64_t arrived = place + static_cast<std::uint64_t>(delay + i % 5);
    return static_cast<std::int64_t>(s.Next(arrived, 40, 0, arrived) - place);
  };
  ASSERT_EQ(s.Next(place, 0, 0, place), place);
  for (int k = 0; k < 80; ++k) next(0);
  EXPECT_EQ(next(0), 4);
  place += 40;
  EXPECT_EQ(s.Next(place + 15, 40, 0, place + 15), place + 4) << "late: already due";
  for (int k = 0; k < 5; ++k) EXPECT_EQ(next(0), 4) << "not moved by the late one";

  const std::uint64_t fall = place;
  while (place < fall + ShowSchedule::kWindowMs) next(-10);
  EXPECT_EQ(next(-10), -6);

  const std::uint64_t rise = place + 40;
  while (place + 40 < rise + ShowSchedule::kLateRestartMs)
    EXPECT_LT(next(60), 60) << "late: shown as it comes";
  EXPECT_EQ(next(60), 64) << "anchored on the late ones";
  EXPECT_EQ(next(60), 64);
}

// The compose thread alone, the test playing the receiver and the show. A picture the show has
// not taken is replaced by the newer one; while the show holds the decoded slot, each frame it
// cannot take is counted without being decoded once the next one has come. The receiver never
// waits for the show.
TEST(ComposeHandOff, TheStreamIsTakenInWhateverTheShowDoes) {
  using namespace plat;
  SessionRecord rec;
  rec.ApplyStartValues();
  std::vector<std::uint8_t> packets(kPacketBufferSize), staging(kPictureBufferSize),
      decoded(kPictureBufferSize);
  std::vector<RtpFrameHeader> headers(kPacketSlotCount);
  rec.lp_PacketBuffer = packets.data();
  rec.lp_JpegBuffer = staging.data();
  rec.lp_DecodedBuffer = decoded.data();
  rec.lp_PacketHeaders = headers.data();
  rec.w_PacketSlots = static_cast<WORD>(kPacketSlotCount);
  rec.w_DecodeSlots = 1;
  const HANDLE end = CreateEvent(true, false);
  const HANDLE freePacket = CreateSemaphore(1, 1), ready = CreateSemaphore(0, 1);
  const HANDLE freeDecoded = CreateSemaphore(1, 1), shown = CreateSemaphore(0, 1);
  rec.h_EndofGetJpegImageEvent = end;
  rec.h_FreePacketSem = freePacket;
  rec.h_PacketReadySem = ready;
  rec.h_FreeDecodedSem = freeDecoded;
  rec.JPEGImageBufferRelSem = shown;
  const HANDLE thread =
      CreateThread([&rec] { return Jpeg_Compose_Image_Data_Thread(&rec); }, nullptr, "compose");

  // Picture k is 32 + 8k pixels wide, its header time 40 ms after the one before.
  int sent = 0;
  auto receive = [&] {
    ASSERT_EQ(WaitForSingleObject(freePacket, 5000), WAIT_OBJECT_0) << "the receiver waited";
    const auto jpeg = wire::RecorderJpeg(32 + 8 * sent, 16, static_cast<std::uint8_t>(sent));
    const unsigned slot = rec.w_PacketWriteIndex.load() % kPacketSlotCount;
    std::copy(jpeg.begin(), jpeg.end(), packets.begin() + slot * kPacketSlotSize);
    headers[slot] = RtpFrameHeader{};
    headers[slot].dwFrameLength = static_cast<std::uint32_t>(jpeg.size());
    headers[slot].dwTimeMs = 1000 + 40 * static_cast<std::uint32_t>(sent);
    rec.w_PacketWriteIndex = static_cast<WORD>((slot + 1) % kPacketSlotCount);
    ++sent;
    ReleaseSemaphore(ready, 1);
  };
  auto counted = [&](int n) { return WaitUntil([&] { return rec.dw_StatFrames.load() == n; }); };

  // Nobody takes the pictures: each replaces the one before.
  for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(receive());
  ASSERT_TRUE(counted(5));
  EXPECT_EQ(rec.w_FrameWidth.load(), 32 + 8 * 4);
  EXPECT_EQ(rec.dw_FrameInterval[0].load(), 40);
  // The show takes the last one and holds it (pacing, drawing).
  ASSERT_EQ(WaitForSingleObject(shown, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(freeDecoded, 0), WAIT_TIMEOUT);
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(receive());
  ASSERT_TRUE(counted(7)) << "the two before the last are taken in unshown";
  EXPECT_EQ(rec.w_FrameWidth.load(), 32 + 8 * 4) << "the picture held keeps its size";
  // The show lets its picture go: the newest comes into the slot.
  ReleaseSemaphore(freeDecoded, 1);
  ASSERT_TRUE(counted(8));
  ASSERT_EQ(WaitForSingleObject(shown, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(rec.w_FrameWidth.load(), 32 + 8 * 7);

  SetEvent(end);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  for (HANDLE h : {thread, end, freePacket, ready, freeDecoded, shown}) CloseHandle(h);
}

TEST(StreamShow, TimerRunsOnlyOnPacedModels) {
  for (const char* m : {"K40R", "K41R", "K42R", "K43R"}) {
    CMMTimer t;
    t.SetResolution();
    t.Start(m);
    EXPECT_EQ(t.Wait(), -1) << m;
  }
  CMMTimer t;
  t.Start("K47R");
  EXPECT_EQ(t.Arm(plat::GetTickCount64()), 1);
  EXPECT_EQ(t.Wait(), 0);
  t.Stop();
  EXPECT_EQ(t.Wait(), -1);
}

TEST(StreamShow, CrossMarker) {
  const int w = 40, h = 30;
  std::vector<std::uint8_t> pic(w * h * 3, 0);
  ASSERT_EQ(DrawCrossMarker(pic.data(), w, h, 0xFF0000, 0, 10), 1);
  auto px = [&](int col, int row) { return &pic[(row * w + col) * 3]; };
  const int r = h - 10;
  // Colour bytes in order: lowest byte first.
  EXPECT_EQ(px(0, r)[0], 0x00);
  EXPECT_EQ(px(0, r)[2], 0xFF);
  EXPECT_EQ(px(8, r)[2], 0xFF);  // end of the bar
  EXPECT_EQ(px(9, r)[2], 0x00);
  EXPECT_EQ(px(1, r + 8)[2], 0xFF);  // vertical bar, x + 1
  EXPECT_EQ(px(8, r + 8)[2], 0xFF);  // corner arm on the right column
  EXPECT_EQ(px(8, r + 4)[2], 0x00);  // gap of that column
  EXPECT_EQ(px(5, r - 8)[2], 0xFF);  // top arm x + 5 .. x + 8
  EXPECT_EQ(px(4, r - 8)[2], 0x00);
  int drawn = 0;
  for (std::size_t i = 2; i < pic.size(); i += 3) drawn += pic[i] == 0xFF;
  // Left half (columns -8..-1) skipped: bar 3x9, vertical 2 columns of 17 minus overlap, arms.
  EXPECT_EQ(drawn, 3 * 9 + 2 * 17 - 2 * 3 + 2 * 4 + (2 * 4 - 2));
  // A marker off the picture draws nothing and touches no memory outside it.
  std::vector<std::uint8_t> tiny(3 * 3 * 3, 0);
  DrawCrossMarker(tiny.data(), 3, 3, 0xFFFFFF, 100, 100);
  for (auto b : tiny) EXPECT_EQ(b, 0);
}

TEST(StreamRequest, GetVideoHead) {
  const std::string id(63, 'S');
  const std::string r = BuildGetVideoRequest(id, "192.168.100.200");
  EXPECT_EQ(r.rfind("GET /Getvideo.cgi?Cookie=" + id + " HTTP/1.1\r\nAccept: */* \r\n", 0), 0u);
  EXPECT_NE(r.find("\r\nHost: 192.168.100.200\r\nConnection: Keep-Alive\r\n\r\n"),
            std::string::npos);
  EXPECT_EQ(r.size(), 306u);  // the longest identifier and address
}

TEST(ReLoginRules, BackoffAndChannelClamp) {
  struct {
    std::uint64_t before;
    plat::DWORD ms;
  } backoff[] = {{0, 3000},      {1999, 3000},   {2000, 6000},       {3999, 6000},
                 {17999, 27000}, {18000, 30000}, {1ull << 40, 30000}};
  for (const auto& c : backoff) EXPECT_EQ(ReLoginBackoffMs(c.before), c.ms) << c.before;
  struct {
    const char* model;
    std::uint8_t in, out;
  } clamp[] = {{"K41R", 16, 16}, {"K41R", 17, 0}, {"K42R", 9, 0}, {"K42R", 8, 8}, {"K43R", 5, 0},
               {"K40R", 0, 1},   {"K40R", 5, 1},  {"K40R", 2, 2}, {"K47R", 9, 9}};
  for (const auto& c : clamp)
    EXPECT_EQ(ClampSelectedChannel(c.model, c.in), c.out) << c.model << int(c.in);
}

// The channel login after login: a K44R to K47R shows channel 2, its own, and the next model
// starts from the operator's channel, as a fresh login to it with that channel would.
TEST(ReLoginRules, AChannelAModelForcesStaysWithThatModel) {
  struct Login {
    const char* model;
    std::uint8_t channel;
  };
  struct Case {
    std::uint8_t remembered;
    std::vector<Login> logins;
  } cases[] = {
      {1, {{"K40R", 1}, {"K47R", 2}, {"K40R", 1}}},
      {1, {{"K41R", 1}, {"K44R", 2}, {"K47R", 2}, {"K41R", 1}}},
      {5, {{"K41R", 5}, {"K46R", 2}, {"K47R", 2}, {"K40R", 1}, {"K41R", 1}}},
      {2, {{"K40R", 2}, {"K45R", 2}, {"K43R", 2}}},
      {12, {{"K47R", 2}, {"K42R", 0}}},
  };
  for (const Case& c : cases) {
    CSettingINI settings;
    settings.m_bySelectedChannel = c.remembered;
    std::uint8_t operatorChannel = c.remembered;
    std::string trace;
    for (const Login& login : c.logins) {
      trace += std::string(" ") + login.model;
      SCOPED_TRACE(std::to_string(c.remembered) + trace);
      EXPECT_EQ(TakeStartChannel(settings, login.model), login.channel);
      EXPECT_EQ(settings.m_bySelectedChannel.load(), login.channel);
      const bool forced = login.model == std::string("K44R") ||
                          login.model == std::string("K45R") ||
                          login.model == std::string("K46R") || login.model == std::string("K47R");
      if (!forced) operatorChannel = login.channel;
      EXPECT_EQ(settings.m_nOperatorChannel.load(), forced ? operatorChannel : -1);
    }
  }
}

}  // namespace
