#include "ui/SignalShutdown.h"

#include <dlfcn.h>

#include <QtGui/qguiapplication_platform.h>
#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <atomic>

#include "core/TraceLog.h"
#include "platform/signals.h"

namespace ui {
namespace {

std::atomic<bool> g_underway{false};

// The descriptor of the display's connection under the xcb platform, -1 under any other. The
// connection's library is the one the toolkit's platform plugin loaded: it is looked up, never
// loaded here.
int DisplayConnectionDescriptor() {
#if QT_CONFIG(xcb)
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return -1;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return -1;
  void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (!library) return -1;
  using GetDescriptor = int (*)(xcb_connection_t*);
  const auto get = reinterpret_cast<GetDescriptor>(::dlsym(library, "xcb_get_file_descriptor"));
  const int fd = get ? get(x11->connection()) : -1;
  ::dlclose(library);  // the toolkit keeps it loaded
  return fd;
#else
  return -1;
#endif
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
