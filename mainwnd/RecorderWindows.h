// The windows opened for one recorder: the Server Log viewer, "Write CD Setting", the backup's
// progress dialog, the device and detection editors, the Full Record List, the playback
// search, the firmware dialog and the other dialogs the configuration sheet, its pages and the
// main window open. Each keeps the identity of the recorder that answered when it was made
// (session/RecorderIdentity.h). When another recorder answers at the address (the main
// window's rebuild after a re-login, or a command that finds it), every such window closes
// without starting anything on its way out, and the configuration sheet's message (or the
// main window's, without a sheet) names them. Every command such a window sends takes its
// session from SessionForCommand just before it goes out, so nothing of it reaches another
// recorder. GUI thread only.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "session/Command.h"
#include "session/RecorderIdentity.h"

namespace ui {
class Window;
}

class RecorderWindow {
 public:
  // `window` is made for the recorder that answers now; `name` names it in the message.
  // `close` closes it without anything its own close would start; without one the dialogs
  // its handlers wait in are cancelled and its modal run ends with IDCANCEL (EndDialog, not
  // its OnCancel).
  RecorderWindow(ui::Window& window, std::string name, std::function<void()> close = {});
  ~RecorderWindow();
  RecorderWindow(const RecorderWindow&) = delete;
  RecorderWindow& operator=(const RecorderWindow&) = delete;

  const RecorderIdentity& OpenedFor() const { return m_openedFor; }
  // A window showing what was read from an earlier recorder belongs to that one.
  void SetOpenedFor(const RecorderIdentity& recorder) { m_openedFor = recorder; }
  const std::string& Name() const { return m_name; }
  // A window that learns more of itself on its way out (the backup's kept partial file) names
  // it here, in its close; the message reads the name after the close.
  void SetName(std::string name) { m_name = std::move(name); }
  // The session a command of the window goes out in, read just before it is sent. Nothing
  // while another recorder answers: the message says that `what` was not sent, and the window
  // (with every other window of another recorder) closes. Nothing either while no recorder is
  // confirmed (after a cut): the message is `failure` (by default "`what` was not sent.") with
  // the note that nothing was sent, and the window stays.
  std::optional<RecorderSession> SessionForCommand(const std::string& what,
                                                   const std::string& failure = {});
  // Whether the window was closed because another recorder answered: it starts nothing.
  bool ClosedForOtherRecorder() const { return m_closed; }
  // Closes the window (no message) when another recorder answers than it was made for.
  bool CloseIfAnotherRecorder();

 private:
  ui::Window& m_window;
  std::string m_name;
  std::function<void()> m_close;
  RecorderIdentity m_openedFor;
  bool m_closed = false;
};

// Closes every window of another recorder than the one that answers now, newest first,
// without a message; answers their names (oldest first).
std::vector<std::string> CloseWindowsOfOtherRecorders();
// The line a message adds for the windows closed ("" for none), followed by what is left to
// tell with them (AddToTheClosingMessage), which it takes.
std::string ClosedWindowsText(const std::vector<std::string>& names);
// What the next message about windows closed for another recorder tells besides them (the
// recordings a re-login finished when another recorder answered).
void AddToTheClosingMessage(const std::string& text);
// Closes them and tells the operator in one message, owned by `owner`, with what changed and
// what is left to tell (nothing when no window closed and nothing is left).
void CloseWindowsOfOtherRecordersAndTell(plat::HWND owner);

// A main-window key that failed (resolution, HI, colour, PTZ, panel keys, channel, sensor
// toolbar, hot point, R.E.T.R.): its own message, `failureId` (FailureHeading: no time-out
// above a line that says something else), and the line that says what the reply to its
// request said (`outcome`, OutcomeSince of the count read before the key's request;
// session/RecorderIdentity.h OutcomeNote): refused by the recorder (with the session standing
// only when the check of its session after a 401 was answered), the recorder busy (202: not
// carried out), the session refused and the recorder being asked again, no answer (it may have
// been carried out) or nothing sent. Called on the thread that sent the request (the refusal's
// status and the check's answer are that thread's).
void KeyFailedBox(plat::HWND owner, unsigned failureId, SendOutcome outcome);

// The words of a key that needs the pictures (REC, SNP, the colour popup, the configuration
// sheet) pressed while none run. With the link on they come back by themselves (after LNK's
// connect, a cut or a re-login): `notDone`, then what the key waits for, as a key whose request
// was held back for it says. With the link off: connect to the recorder first.
std::string NoPicturesText(const std::string& notDone);
