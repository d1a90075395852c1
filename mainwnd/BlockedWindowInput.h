// What the toolkit drops from the main window while a modal window (a message box, a dialog, the
// colour popup) blocks it, and the window must not lose: the window manager's close, and a press
// on LNK that was made before the modal window came.
//
// The close is read as the display hands it to the application, before the toolkit routes it:
// through an application-wide native event filter (every event the xcb platform dispatches, the
// window's own native events included), and again through the window's nativeEvent. The toolkit
// would deliver it later as a close of a blocked window, which it drops, and may hold it among
// the user input a loop without user input leaves in the queue. It is carried out as soon as
// nothing blocks the window (at once, or once the box is answered); whether the window is blocked
// is read from the toolkit then, never kept from earlier events.
//
// A press on LNK that the toolkit drops because a modal window blocks the window is taken only
// when the display made it before that window came (the main window's own request held the GUI
// thread, and the box at the request's end came up before the press was read): at once, then.
// One made while the modal window was up is dropped, as every key behind it is. Which of the two
// it was is read from the display's request count (DisplaySequenceMark): a mark taken as the
// block began against the event's own count, both the 32 bits xcb widens the wire's 16 to. The
// mark is looked at again while the block stands (RefreshMs, and at every press), and once the
// display has read a quarter of that range since the block began, nothing is taken any more in
// that block: a press made before the block's first mark has long been read by then, and a
// later press can never be so far from the mark that the comparison wraps.
//
// GUI thread only.
#pragma once
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QPointF>
#include <QTimer>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <optional>

class QEvent;
class QWidget;

class BlockedWindowInput : public QAbstractNativeEventFilter {
 public:
  struct Actions {
    // Whether `at` (the window's device-independent pixels) is on LNK as it stands now (shown
    // and enabled).
    std::function<bool(QPointF at)> onLnk;
    std::function<void()> pressLnk;  // LNK's command
    std::function<void()> close;     // the window's close (the program's end)
  };
  // How often the block's mark is looked at again while a modal window stands.
  static constexpr int kRefreshMs = 60000;
  // Requests the display may read after a block's first mark before no press is taken in it any
  // more (a quarter of the 32-bit count: at any request rate a display reaches, days; a refresh
  // every kRefreshMs keeps each step far below the range).
  static constexpr std::uint64_t kMarkSpan = std::uint64_t{1} << 30;

  BlockedWindowInput(QWidget* window, Actions actions);
  ~BlockedWindowInput() override;
  BlockedWindowInput(const BlockedWindowInput&) = delete;
  BlockedWindowInput& operator=(const BlockedWindowInput&) = delete;

  // The application's native events, each before the toolkit handles it.
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
  // The window's own native events (its nativeEvent): true when taken here.
  bool NativeEvent(const QByteArray& eventType, void* message, qintptr* result);
  // The window's events: its blocking and unblocking.
  void Event(const QEvent* event);
  // The window's end has run: nothing more is taken.
  void Stop() { m_stopped = true; }
  // A modal window other than this one is on top: the toolkit takes no input for this one.
  bool Blocked() const;

 private:
  bool TakeClose(qintptr* result);
  void NoteBlocking();
  void RefreshMark();
  void TakeWhatWasKept();

  QWidget* m_window;
  Actions m_actions;
  bool m_stopped = false;
  bool m_closeAsked = false;  // the window manager's close came, not carried out yet
  // Whether a modal window blocked the window at the last look; while it does, the display's
  // count at the block's first mark (none: no display, or a press can no longer be before it),
  // at the last look, and how far the display has gone from the first mark since.
  bool m_blocked = false;
  std::optional<std::uint32_t> m_blockedFrom;
  std::uint32_t m_lastMark = 0;
  std::uint64_t m_sinceBlockedFrom = 0;
  QTimer m_refresh;
};
