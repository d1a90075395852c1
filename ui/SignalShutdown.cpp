#include "ui/SignalShutdown.h"

#include <dlfcn.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <atomic>

#include "core/TraceLog.h"
#include "platform/signals.h"
#include "ui/DisplayConnection.h"

namespace ui {
namespace {

std::atomic<bool> g_underway{false};

// The descriptor of the display's connection under the xcb platform, -1 under any other.
int DisplayConnectionDescriptor() {
  int fd = -1;
  WithDisplayConnection([&fd](xcb_connection_t* connection, void* library) {
    using GetDescriptor = int (*)(xcb_connection_t*);
    const auto get = reinterpret_cast<GetDescriptor>(::dlsym(library, "xcb_get_file_descriptor"));
    if (get) fd = get(connection);
  });
  return fd;
}

}  // namespace

bool SignalShutdown::Underway() { return g_underway.load(); }

SignalShutdown::SignalShutdown(QObject* parent) : QObject(parent) {
  const int fd = plat::InstallShutdownSignals();
  // The display's loss is noticed by the toolkit only on the GUI thread, which may wait for the
  // recorder: a watch of its own begins the end meanwhile.
  const int display = DisplayConnectionDescriptor();
  if (display >= 0) m_watchesDisplay = plat::WatchTheDisplay(display);
  if (fd < 0) return;
  m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnSignal(); });
  m_repeat = new QTimer(this);
  m_repeat->setInterval(kCloseRepeatMs);
  connect(m_repeat, &QTimer::timeout, this, [this] { CloseTopWindow(); });
}

SignalShutdown::~SignalShutdown() {
  if (m_watchesDisplay) plat::StopWatchingTheDisplay();
  if (m_notifier) {
    m_notifier->setEnabled(false);
    plat::RemoveShutdownSignals();
  }
  if (m_signal != 0) g_underway = false;
}

void SignalShutdown::OnSignal() {
  const int signo = plat::TakeShutdownSignal();
  if (signo == 0 || m_signal != 0) return;
  m_signal = signo;
  g_underway = true;
  TraceLog_Append("Signal " + std::to_string(signo) + ": the program shuts down");
  CloseTopWindow();
  m_repeat->start();
}

void SignalShutdown::CloseTopWindow() {
  // Only the window on top: a window under it waits for the handler that opened the top one
  // to return, and is closed on a later round.
  if (QWidget* top = QApplication::activeModalWidget()) top->close();
}

}  // namespace ui
