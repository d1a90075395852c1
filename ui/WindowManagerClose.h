// The window manager's close of a top-level window (its close button, a task bar's close) as the
// xcb platform hands it to the window's native events: a WM_PROTOCOLS client message naming
// WM_DELETE_WINDOW. The toolkit drops that close while a modal window (a message box, a dialog)
// blocks the window it is for, so a window that must not lose it reads it here first.
#pragma once
#include <QByteArray>
#include <QPointF>

#include <cstdint>
#include <functional>
#include <optional>

namespace ui {

// True when `message`, a native event of type `eventType` that a window received, is that close.
// False under any other platform, and while the two atoms are not known.
bool IsWindowManagersClose(const QByteArray& eventType, const void* message);
// The display window that close is for, 0 when `message` is no such close.
std::uint32_t WindowManagersCloseFor(const QByteArray& eventType, const void* message);

// True when `message`, a native event of type `eventType` that a window received, is a press of
// the first (left) mouse button on that window as the xcb platform hands it on: the core
// protocol's ButtonPress, or the X Input 2 extension's, which the platform reads the mouse with
// where the display has it. `at` receives where it was pressed, in the window's device pixels.
// The toolkit drops such a press, too, while a modal window blocks the window.
bool IsLeftButtonPress(const QByteArray& eventType, const void* message, QPointF* at);

// Where the display's event stream stands now: a no-operation request is sent (and flushed), and
// its sequence number answered, the 32 bits of xcb's own count (the wire carries 16). An event
// the display made before it read that request carries a lower number, one it made after the
// same or a higher one (CameBefore). Empty under any other platform (no display: no mark).
std::optional<std::uint32_t> DisplaySequenceMark();

// Whether `message`, a native event as xcb hands it (its full sequence number, the 32 bits xcb
// widens the wire's 16 to, after the wire's first 32 bytes), was made by the display before
// `mark`. The comparison holds while the two are less than half the 32-bit range apart.
bool CameBefore(const void* message, std::uint32_t mark);

// Tests without a display give the marks themselves (an empty function: the display's again).
void SetDisplaySequenceMarks(std::function<std::optional<std::uint32_t>()> marks);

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

// The core protocol's ButtonPress as xcb hands it on: the wire's 32 bytes, then xcb's full
// sequence number.
struct XButtonPress {
  std::uint8_t responseType;  // 4
  std::uint8_t button;        // 1: the left one
  std::uint16_t sequence;
  std::uint32_t time, root, window, child;
  std::int16_t rootX, rootY, x, y;
  std::uint16_t state;
  std::uint8_t sameScreen, pad;
  std::uint32_t fullSequence;
};

// The X Input 2 extension's ButtonPress as the platform hands it on: a generic event as xcb lays
// it out in memory (the wire's first 32 bytes, xcb's full sequence number, then the rest of the
// wire's event; its first 52 bytes here, the positions in 16.16 fixed point).
struct XInputButtonPress {
  std::uint8_t responseType;  // 35, a generic event
  std::uint8_t extension;
  std::uint16_t sequence;
  std::uint32_t length;
  std::uint16_t eventType;  // 4: ButtonPress
  std::uint16_t device;
  std::uint32_t time;
  std::uint32_t button;  // 1: the left one
  std::uint32_t root, window, child;
  std::uint32_t fullSequence;
  std::int32_t rootX, rootY, x, y;
};

}  // namespace ui
