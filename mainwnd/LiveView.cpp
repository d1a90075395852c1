/*
 * Hands each decoded picture from the mailbox worker to the GUI thread through three slots, whose
 * indexes are swapped under a single mutex. Show reads the frame from the app record, line-doubles
 * wide pictures and marks the hot point. It then draws into the worker's slot and swaps that slot
 * into the ready place, setting m_fresh. After that it serves the grab and snapshot requests and
 * the statistics. The paint functions move the ready slot into their own place through
 * TakeReadyLocked and draw it after the lock is released; the inspection functions read the latest
 * slot under the lock.
 */
#include "mainwnd/LiveView.h"

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <utility>

#include "core/Model.h"
#include "core/Snapshot.h"
#include "engine/AppRecord.h"
#include "mainwnd/DisplayPath.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "session/ShowThread.h"

namespace {

constexpr std::uint32_t kHotPointColour = 0xFF0000;

}  // namespace

// Each windowed surface is allocated once at display size and filled black, so Surface returns a
// black image before the first picture.
LiveView::LiveView() {
  for (Slot& s : m_slots) {
    s.window = QImage(kDisplayWidth, kDisplayHeight, QImage::Format_RGB32);
    s.window.fill(Qt::black);
  }
  // Twice the decoded slot, so every picture the decoder accepts can be doubled.
  m_doubled.resize(2 * kPictureBufferSize);
}

void LiveView::SetScreenSize(QSize size) {
  std::lock_guard<std::mutex> lock(m_swapMutex);
  // Any empty size, such as 0 x 100, is stored as the null QSize, which DrawInto reads as full
  // screen off.
  m_screenSize = size.isEmpty() ? QSize() : size;
}

void LiveView::ReleaseFullScreen() {
  std::lock_guard<std::mutex> lock(m_swapMutex);
  m_screenSize = QSize();
  // The slot the worker owns is left to it: it drops that picture when it finds no screen.
  for (int i : {m_ready, m_reading}) {
    m_slots[i].screen = QImage();
    if (m_slots[i].kind == Kind::FullScreen) m_slots[i].kind = Kind::None;
  }
}

// Returns false when nothing was drawn, and Show then leaves the slots unswapped. The screen image
// is reallocated only when the size changes.
bool LiveView::DrawInto(Slot& slot, const std::uint8_t* src, int w, int h, bool fullScreen,
                        QSize screen) {
  if (fullScreen) {
    if (screen.isEmpty()) {
      slot.screen = QImage();
      return false;
    }
    if (slot.screen.size() != screen) slot.screen = QImage(screen, QImage::Format_RGB32);
    if (!ScaleToSurface(src, w, h, slot.screen, screen.width(), screen.height())) return false;
    slot.kind = Kind::FullScreen;
    return true;
  }
  // Rows are read with a stride of w * 3, so the source is taken to be packed 24-bit rows with no
  // padding.
  PutBgrBottomUp(slot.window, 0, 0, src, w, h, w * 3);
  // The covered part is cut to the surface: a doubled 720 x 1152 picture gives shown = 720 x 576.
  slot.shown = QRect(0, 0, std::min(w, kDisplayWidth), std::min(h, kDisplayHeight));
  slot.kind = Kind::Windowed;
  return true;
}

LiveView::Outcome LiveView::Show(AppRecord& app, bool fullScreen) {
  Outcome out;
  int w = app.w_FrameWidth.load();
  int h = app.w_FrameHeight.load();
  std::uint8_t* src = app.lp_CurrentFrame.load();
  QSize screen;
  {
    std::lock_guard<std::mutex> lock(m_swapMutex);
    screen = m_screenSize;
  }
  // The full-screen picture is only drawn while the program holds its screen buffer.
  if (app.lp_ScreenBuffer.load() == nullptr) screen = QSize();

  // The decoded picture before line doubling (the grab falls back to it).
  const std::uint8_t* decoded = src;
  const int decodedHeight = h;
  if (src != nullptr && w > 0 && h > 0) {
    // Line doubling of the wide pictures.
    if (w >= kDoubleMinWidth && !IsModelK47R(app.GetProductID()) &&
        DoubleLines(src, w, h, m_doubled.data(), m_doubled.size())) {
      src = m_doubled.data();
      // Example: 288 decoded rows become 576.
      h = static_cast<std::uint16_t>(2 * h);
    }
    // Each windowed picture counts the marker down, so the 4 that OnHotPointClick sets marks four
    // pictures.
    if (!fullScreen && app.by_HotPointMode.load() == 2 && app.w_HotPointFrames.load() > 0) {
      DrawCrossMarker(src, w, h, kHotPointColour, app.w_HotPointRect[0].load(),
                      app.w_HotPointRect[1].load());
      app.w_HotPointFrames.fetch_sub(1);
    }
    // The old ready slot becomes the worker's next target, so a picture that paint has not taken
    // yet is overwritten by the newer one.
    if (DrawInto(m_slots[m_writing], src, w, h, fullScreen, screen)) {
      std::lock_guard<std::mutex> lock(m_swapMutex);
      std::swap(m_writing, m_ready);
      m_fresh = true;
      out.drawn = true;
    }
  }

  // The detection editor's copy, bounded by its buffer: the drawn picture, or the decoded one
  // when the doubled picture does not fit.
  if (app.f_GrabRequest.load()) {
    std::uint8_t* grab = app.lp_GrabBuffer.load();
    const std::uint8_t* copy = src;
    int copyHeight = h;
    // Sized on the drawn (possibly doubled) picture; when that overflows the editor's buffer, the
    // undoubled decoded picture is copied instead.
    if (std::size_t(w) * std::size_t(h) * 3 > kPictureBufferSize) {
      copy = decoded;
      copyHeight = decodedHeight;
    }
    const std::size_t bytes = std::size_t(w) * std::size_t(copyHeight) * 3;
    if (grab && copy && w > 0 && copyHeight > 0 && bytes <= kPictureBufferSize) {
      std::memcpy(grab, copy, bytes);
      app.w_GrabWidth = static_cast<std::uint16_t>(w);
      app.w_GrabHeight = static_cast<std::uint16_t>(copyHeight);
    } else {
      // Zero dimensions tell the editor that nothing was copied.
      app.w_GrabWidth = 0;
      app.w_GrabHeight = 0;
    }
    app.f_GrabRequest = 0;
    // Signalled after the flag and dimensions are set, so the waiting side reads the final values.
    plat::ReleaseSemaphore(app.h_GrabDoneSem.load(), 1);
  }

  // A requested snapshot of this picture.
  if (app.f_SnapshotRequest.load()) {
    int fileError = 0;
    if (!src || !SaveSnapshotFile(app.CSettingINI.m_strSnapshotPath, src, w, h, kSnapshotFormatJpeg,
                                  nullptr, &fileError)) {
      out.snapshotFailed = true;
      out.snapshotFailure = SnapshotFailedText(fileError, app.CSettingINI.m_strSnapshotPath.Get());
    }
    app.f_SnapshotRequest = 0;
  }

  // Statistics.
  out.alarmChannel = AlarmChannelText(app.m_RTPH_Struct.m_wAlarmData.load());
  const std::uint32_t now = plat::GetTickCount();
  // Unsigned subtraction survives tick wrap: a stored tick of 0xFFFFFF00 and now = 0x100 give 512
  // ms. The signed check rejects a stored tick that lies ahead of now.
  const std::uint32_t elapsed = now - static_cast<std::uint32_t>(app.dw_StatTick.load());
  if (static_cast<std::int32_t>(elapsed) >= 0 && elapsed >= kStatIntervalMs) {
    const std::int32_t framesNow = app.dw_StatFrames.load();
    app.dw_StatFramesNow = framesNow;
    const std::int32_t diff = framesNow - app.dw_StatFramesLast.load();
    const std::uint32_t frames = static_cast<std::uint32_t>(diff < 0 ? -diff : diff);
    const StatFigures f =
        ComputeStatFigures(frames, static_cast<std::uint32_t>(app.dw_StatBytes.load()), elapsed);
    m_lastFrameRate = f.frameRate;
    app.dw_StatFramesLast = framesNow;
    m_frameRateText = FrameRateText(f.frameRate);
    m_dataRateText = DataRateText(f.kbps);
    app.dw_StatKbps.exchange(static_cast<std::int32_t>(f.kbps));
    app.dw_StatTick.exchange(static_cast<std::int32_t>(now));
    // The byte count restarts with each interval, so the next kbps covers only the new window.
    app.dw_StatBytes.exchange(0);
    const std::string users = app.m_RTPH_Struct.GetOnlineUserText();
    Outcome::Statistics stats;
    stats.onlineUsers = users.empty() ? std::string() : "HU: " + users;
    stats.statusText =
        app.f_VideoLoss.load() ? std::string("Video Loss!") : m_frameRateText + m_dataRateText;
    out.statistics = std::move(stats);
  }
  return out;
}

void LiveView::TakeReadyLocked() {
  // Without a fresh picture, paint draws its current slot again and m_painted does not move.
  if (!m_fresh) return;
  std::swap(m_reading, m_ready);
  m_fresh = false;
  ++m_painted;
}

const LiveView::Slot& LiveView::LatestLocked() const {
  return m_slots[m_fresh ? m_ready : m_reading];
}

void LiveView::PaintWindowed(QPainter& painter, const QRect& video) {
  int slot;
  {
    std::lock_guard<std::mutex> lock(m_swapMutex);
    TakeReadyLocked();
    slot = m_reading;
  }
  // The slot is this thread's until its next swap: drawn without the lock.
  const Slot& s = m_slots[slot];
  if (s.kind != Kind::Windowed) return;
  // Intersection with the video size keeps an oversized picture inside `video`.
  const QRect part = s.shown & QRect(QPoint(0, 0), video.size());
  if (!part.isEmpty()) painter.drawImage(video.topLeft(), s.window, part);
}

bool LiveView::PaintFullScreen(QPainter& painter) {
  int slot;
  {
    std::lock_guard<std::mutex> lock(m_swapMutex);
    TakeReadyLocked();
    slot = m_reading;
  }
  const Slot& s = m_slots[slot];
  if (s.kind != Kind::FullScreen || s.screen.isNull()) return false;
  painter.drawImage(0, 0, s.screen);
  return true;
}

QImage LiveView::Surface() const {
  std::lock_guard<std::mutex> lock(m_swapMutex);
  // A deep copy is taken under the lock, because once the lock is released the ready slot can
  // become the worker's writing slot.
  return LatestLocked().window.copy();
}

std::uint64_t LiveView::PicturesPainted() const {
  std::lock_guard<std::mutex> lock(m_swapMutex);
  return m_painted;
}

QRect LiveView::Displayed() const {
  std::lock_guard<std::mutex> lock(m_swapMutex);
  const Slot& s = LatestLocked();
  return s.kind == Kind::Windowed ? s.shown : QRect();
}

QImage LiveView::FullScreenSurface() const {
  std::lock_guard<std::mutex> lock(m_swapMutex);
  const Slot& s = LatestLocked();
  return s.kind == Kind::FullScreen ? s.screen.copy() : QImage();
}
