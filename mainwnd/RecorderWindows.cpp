#include "mainwnd/RecorderWindows.h"

#include <QPointer>
#include <algorithm>

#include "platform/messages.h"
#include "ui/Lifetime.h"
#include "ui/Window.h"

namespace {

std::vector<RecorderWindow*>& OpenWindows() {
  static std::vector<RecorderWindow*> windows;
  return windows;
}

}  // namespace

RecorderWindow::RecorderWindow(ui::Window& window, std::string name, std::function<void()> close)
    : m_window(window),
      m_name(std::move(name)),
      m_close(std::move(close)),
      m_openedFor(CurrentRecorder()) {
  OpenWindows().push_back(this);
}

RecorderWindow::~RecorderWindow() {
  std::vector<RecorderWindow*>& open = OpenWindows();
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

bool RecorderWindow::CloseIfAnotherRecorder() {
  if (m_closed || CurrentRecorder().SameRecorderAs(m_openedFor)) return false;
  m_closed = true;
  QPointer<ui::Window> window(&m_window);
  ui::EndModalsOf(window.data());
  if (!window) return true;
  if (m_close) {
    m_close();
  } else {
    window->EndDialog(plat::IDCANCEL);
  }
  return true;
}

std::optional<RecorderSession> RecorderWindow::SessionForCommand(const std::string& what,
                                                                 const std::string& failure) {
  if (!m_closed) {
    if (std::optional<RecorderSession> session = SessionFor(m_openedFor)) return session;
    if (WhoAnswers(m_openedFor) == RecorderAnswer::NotConfirmed) {
      // Not known yet who answers: the command fails as a refused one does, and the window
      // stays with what the operator entered.
      plat::MessageBox(m_window.Hwnd(), (failure.empty() ? what + " was not sent." : failure) +
                                            "\n" + NotConfirmedNote());
      return std::nullopt;
    }
  }
  const RecorderIdentity openedFor = m_openedFor;
  const plat::HWND owner = m_window.Hwnd();
  // The window may go with the others: nothing of it is used after this.
  const std::vector<std::string> closed = CloseWindowsOfOtherRecorders();
  plat::MessageBox(owner, OtherRecorderRefusal(what, openedFor) + ClosedWindowsText(closed));
  return std::nullopt;
}

std::vector<std::string> CloseWindowsOfOtherRecorders() {
  std::vector<std::string> names;
  // Newest first: a window opened from another goes before it. A window closed may take
  // others with it (its children): the list is read again after each.
  for (;;) {
    std::vector<RecorderWindow*> open = OpenWindows();
    auto it = std::find_if(open.rbegin(), open.rend(), [](RecorderWindow* w) {
      return !w->ClosedForOtherRecorder() && !CurrentRecorder().SameRecorderAs(w->OpenedFor());
    });
    if (it == open.rend()) break;
    names.insert(names.begin(), (*it)->Name());
    (*it)->CloseIfAnotherRecorder();
  }
  return names;
}

std::string ClosedWindowsText(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string text = "\nClosed without sending anything: ";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
  return text + ".";
}

void CloseWindowsOfOtherRecordersAndTell(plat::HWND owner) {
  const std::vector<std::string> names = CloseWindowsOfOtherRecorders();
  if (names.empty()) return;
  plat::MessageBox(owner,
                   "Another recorder answered at the address since these windows were opened: "
                   "nothing of them was sent to it." +
                       ClosedWindowsText(names));
}
