// The window manager's close of a top-level window (its close button, a task bar's close) as the
// xcb platform hands it to the window's native events: a WM_PROTOCOLS client message naming
// WM_DELETE_WINDOW. The toolkit drops that close while a modal window (a message box, a dialog)
// blocks the window it is for, so a window that must not lose it reads it here first.
#pragma once
#include <QByteArray>

#include <cstdint>

namespace ui {

// True when `message`, a native event of type `eventType` that a window received, is that close.
// False under any other platform, and while the two atoms are not known.
bool IsWindowManagersClose(const QByteArray& eventType, const void* message);

// The atoms WM_PROTOCOLS and WM_DELETE_WINDOW as the display names them. They are read from the
// display's connection at the first close looked at; a test without a display gives its own.
void SetWindowManagersCloseAtoms(std::uint32_t protocols, std::uint32_t deleteWindow);

// The client message as the X protocol lays it out (32 bytes), for such tests.
struct XClientMessage {
  std::uint8_t responseType;  // 33, the high bit set when another client sent it
  std::uint8_t format;        // 32
  std::uint16_t sequence;
  std::uint32_t window;
  std::uint32_t type;     // WM_PROTOCOLS
  std::uint32_t data[5];  // data[0]: WM_DELETE_WINDOW
};

}  // namespace ui
