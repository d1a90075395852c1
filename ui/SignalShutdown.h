// The shut-down signals answered on the GUI thread: the first SIGTERM, SIGINT or SIGHUP, taken
// on the signals' own thread (plat::InstallShutdownSignals; every thread blocks them from the
// start of main()), closes the windows as the operator would, the modal window on top first (a
// message box, a dialog, then the main or the login window), each by its own close, until the
// program's run ends. The main window's close is the shut-down that closes the recordings with
// their index, saves the settings and stops the threads. A repeated SIGTERM or SIGINT ends the
// process at once after its last words; a SIGHUP after the shut-down began (a closing terminal,
// a log-out) is ignored. The first signal begins the end before the GUI thread reads it
// (plat::BeginTheEnd: the settings saved on a thread of their own, every request to the recorder
// cut), so a GUI thread that waits for the recorder returns at once and closes the windows. Under
// the xcb platform the display's connection is watched on a thread of its own
// (plat::WatchTheDisplay): its loss begins the end the same way while the GUI thread waits, and
// makes the process's status 1.
#pragma once
#include <QObject>

class QSocketNotifier;
class QTimer;

namespace ui {

class SignalShutdown : public QObject {
 public:
  // Starts the signals' thread; the signals keep their default action when it cannot be.
  explicit SignalShutdown(QObject* parent = nullptr);
  ~SignalShutdown() override;
  SignalShutdown(const SignalShutdown&) = delete;
  SignalShutdown& operator=(const SignalShutdown&) = delete;

  bool Installed() const { return m_notifier != nullptr; }
  // Whether the display's connection is watched (the xcb platform only).
  bool WatchesTheDisplay() const { return m_watchesDisplay; }
  // The signal that started the shut-down, 0 while none came.
  int Signal() const { return m_signal; }
  // A signal began the shut-down and the program is ending: a window closed now is closed by
  // the shut-down, and its close starts nothing (no request, no worker).
  static bool Underway();

  // How often the window on top is closed again while the run goes on (a close that asked a
  // question or was refused meanwhile).
  static constexpr int kCloseRepeatMs = 100;

 private:
  void OnSignal();
  void CloseTopWindow();

  QSocketNotifier* m_notifier = nullptr;
  QTimer* m_repeat = nullptr;
  int m_signal = 0;
  bool m_watchesDisplay = false;
};

}  // namespace ui
