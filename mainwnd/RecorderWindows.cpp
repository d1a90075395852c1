#include "mainwnd/RecorderWindows.h"

#include <QPointer>
#include <algorithm>

#include "core/Strings.h"
#include "platform/messages.h"
#include "session/SessionRecord.h"
#include "ui/Lifetime.h"
#include "ui/Window.h"

namespace {

std::vector<RecorderWindow*>& OpenWindows() {
  static std::vector<RecorderWindow*> windows;
  return windows;
}

std::string& LeftToTell() {
  static std::string text;
  return text;
}

bool StillOpen(const RecorderWindow* window) {
  const std::vector<RecorderWindow*>& open = OpenWindows();
  return std::find(open.begin(), open.end(), window) != open.end();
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
    RecorderWindow* window = *it;
    std::string name = window->Name();
    window->CloseIfAnotherRecorder();
    // Its close may have named what it kept (read while the window is still there).
    if (StillOpen(window)) name = window->Name();
    names.insert(names.begin(), name);
  }
  return names;
}

std::string ClosedWindowsText(const std::vector<std::string>& names) {
  std::string text;
  if (!names.empty()) {
    text = "\nClosed without sending anything: ";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    text += ".";
  }
  std::string left;
  left.swap(LeftToTell());
  if (!left.empty()) text += "\n" + left;
  return text;
}

void AddToTheClosingMessage(const std::string& text) {
  if (text.empty()) return;
  std::string& left = LeftToTell();
  left += (left.empty() ? "" : "\n") + text;
}

void CloseWindowsOfOtherRecordersAndTell(plat::HWND owner) {
  // What changed, against the newest window of another recorder (before it goes).
  const RecorderIdentity now = CurrentRecorder();
  std::string change;
  const std::vector<RecorderWindow*>& open = OpenWindows();
  for (auto it = open.rbegin(); it != open.rend() && change.empty(); ++it) {
    if (!(*it)->ClosedForOtherRecorder()) change = RecorderChange((*it)->OpenedFor(), now);
  }
  const std::vector<std::string> names = CloseWindowsOfOtherRecorders();
  if (names.empty()) {
    if (LeftToTell().empty()) return;
    plat::MessageBox(owner, ClosedWindowsText(names).substr(1));
    return;
  }
  plat::MessageBox(owner,
                   "Another recorder answered at the address since these windows were opened" +
                       (change.empty() ? std::string() : " (" + change + ")") +
                       ": nothing of them was sent to it." + ClosedWindowsText(names));
}

void KeyFailedBox(plat::HWND owner, unsigned failureId, SendOutcome outcome) {
  const std::string note =
      OutcomeNote(outcome, WindowAnswer(), LastRefusedStatus(), LastSessionCheckTaken());
  if (note.empty()) {
    MessageBoxById(owner, failureId);
    return;
  }
  plat::MessageBox(owner, FailureHeading(LoadStr(failureId), outcome) + "\n" + note);
}

std::string NoPicturesText(const std::string& notDone) {
  const SessionRecord* app = g_lpSession;
  if (!app || app->f_LinkOff.load() != 0) return LoadStr(IDS_CONNECT_SERVER_FIRST);
  // Once the recorder has said who it is, only its pictures are awaited.
  return notDone + "\n" + (app->RecorderNow().confirmed ? StreamAwaitedNote() : NotConfirmedNote());
}
