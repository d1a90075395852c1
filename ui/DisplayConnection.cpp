/*
 * Hands the running X11 application's xcb connection and the already-loaded libxcb to a callback.
 * It then releases the extra library handle.
 */
#include "ui/DisplayConnection.h"

#include <dlfcn.h>

#include <QtGui/qguiapplication_platform.h>
#include <QCoreApplication>
#include <QGuiApplication>

namespace ui {

bool WithDisplayConnection(const std::function<void(xcb_connection_t*, void* library)>& use) {
#if QT_CONFIG(xcb)
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return false;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return false;
  // RTLD_NOLOAD returns a handle only if the library is already in the process, so nothing new is
  // loaded.
  void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (!library) return false;
  use(x11->connection(), library);
  ::dlclose(library);  // the toolkit keeps it loaded
  return true;
#else
  (void)use;
  return false;
#endif
}

}  // namespace ui
