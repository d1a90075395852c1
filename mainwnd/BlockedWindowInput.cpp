#include "mainwnd/BlockedWindowInput.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <utility>

#include "core/TraceLog.h"
#include "ui/WindowManagerClose.h"

BlockedWindowInput::BlockedWindowInput(QWidget* window, Actions actions)
    : m_window(window), m_actions(std::move(actions)) {
  m_refresh.setInterval(kRefreshMs);
  m_refresh.callOnTimeout([this] { RefreshMark(); });
  if (QCoreApplication* app = QCoreApplication::instance()) app->installNativeEventFilter(this);
}

BlockedWindowInput::~BlockedWindowInput() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool BlockedWindowInput::Blocked() const {
  // The toolkit's own count, read now: the modal window on top, when it is another than this
  // one (the main window itself runs modally), blocks it.
  const QWindow* modal = QGuiApplication::modalWindow();
  return modal != nullptr && modal != m_window->windowHandle();
}

bool BlockedWindowInput::nativeEventFilter(const QByteArray& eventType, void* message,
                                           qintptr* result) {
  // Only the close of this window: the filter sees every window's events. A window without its
  // display window yet has no close to get.
  const WId id = m_window->internalWinId();
  if (id == 0 || ui::WindowManagersCloseFor(eventType, message) != id) return false;
  return TakeClose(result);
}

bool BlockedWindowInput::NativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  if (m_stopped) return false;
  if (ui::IsWindowManagersClose(eventType, message)) return TakeClose(result);
  QPointF at;
  if (!ui::IsLeftButtonPress(eventType, message, &at) || !Blocked()) return false;
  if (!m_actions.onLnk(at / m_window->devicePixelRatioF())) return false;
  // The toolkit drops it. A blocking first learnt of now has no mark from its beginning: the
  // press is dropped. The mark is looked at again before the press is compared with it.
  const bool blockingKnown = m_blocked;
  NoteBlocking();
  RefreshMark();
  if (blockingKnown && m_blockedFrom && ui::CameBefore(message, *m_blockedFrom)) {
    TraceLog_Append("LNK pressed before the modal window came: taken now");
    QTimer::singleShot(0, m_window, [this] {
      if (!m_stopped) m_actions.pressLnk();
    });
  }
  return false;  // the toolkit's own handling (it drops the press) goes on
}

bool BlockedWindowInput::TakeClose(qintptr* result) {
  if (m_stopped) return false;
  // Taken here, not left to the toolkit, which may deliver it inside a modal loop (a box opened
  // before it gets to it) and drops it there.
  const bool blocked = Blocked();
  if (!m_closeAsked && blocked)
    TraceLog_Append("the window's close came behind a modal window: taken once it is answered");
  m_closeAsked = true;
  if (!blocked) QTimer::singleShot(0, m_window, [this] { TakeWhatWasKept(); });
  if (result) *result = 0;
  return true;
}

void BlockedWindowInput::Event(const QEvent* event) {
  if (event->type() != QEvent::WindowBlocked && event->type() != QEvent::WindowUnblocked) return;
  NoteBlocking();
  // Taken from the event loop, once the handler that showed the box has returned, and only when
  // no modal window blocks the window then (a box shown next keeps it for its answer; an
  // unblocking told before the box went is no answer).
  if (event->type() == QEvent::WindowUnblocked && m_closeAsked)
    QTimer::singleShot(0, m_window, [this] { TakeWhatWasKept(); });
}

void BlockedWindowInput::NoteBlocking() {
  // Read from the toolkit, not from the event: a late or repeated one changes nothing.
  const bool blocked = Blocked();
  if (blocked && !m_blocked) {
    m_blockedFrom = ui::DisplaySequenceMark();
    m_lastMark = m_blockedFrom.value_or(0);
    m_sinceBlockedFrom = 0;
    if (m_blockedFrom) m_refresh.start();
  }
  if (!blocked) {
    m_blockedFrom.reset();
    m_refresh.stop();
  }
  m_blocked = blocked;
}

void BlockedWindowInput::RefreshMark() {
  if (!m_blocked || !m_blockedFrom) return;
  const std::optional<std::uint32_t> mark = ui::DisplaySequenceMark();
  if (!mark) return;
  // Each step is the display's requests since the last look (a minute's at most between two
  // looks, far below the 32-bit range), added up without a wrap.
  m_sinceBlockedFrom += static_cast<std::uint32_t>(*mark - m_lastMark);
  m_lastMark = *mark;
  if (m_sinceBlockedFrom >= kMarkSpan) {
    // Whatever the display made before the first mark has been read long ago; nothing more is
    // taken until the next block.
    m_blockedFrom.reset();
    m_refresh.stop();
  }
}

void BlockedWindowInput::TakeWhatWasKept() {
  if (m_stopped || !m_closeAsked || Blocked()) return;
  m_closeAsked = false;
  m_actions.close();
}
