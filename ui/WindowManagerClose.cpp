#include "ui/WindowManagerClose.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "ui/DisplayConnection.h"

namespace ui {
namespace {

constexpr std::uint8_t kClientMessage = 33;
constexpr std::uint8_t kButtonPress = 4;
constexpr std::uint8_t kGenericEvent = 35;
constexpr std::uint16_t kInputButtonPress = 4;  // X Input 2's XI_ButtonPress

// Read and written on the GUI thread only (a test sets them there too).
std::uint32_t g_protocols = 0;
std::uint32_t g_deleteWindow = 0;
bool g_asked = false;                                   // the display was asked (once)
std::function<std::optional<std::uint32_t>()> g_marks;  // a test's marks

// The atom named `name` on the display's connection, 0 when it has none.
std::uint32_t DisplayAtom(xcb_connection_t* connection, void* library, const char* name) {
  struct Cookie {
    unsigned int sequence;
  };
  struct Reply {
    std::uint8_t responseType, pad;
    std::uint16_t sequence;
    std::uint32_t length, atom;
  };
  using Intern = Cookie (*)(xcb_connection_t*, std::uint8_t, std::uint16_t, const char*);
  using InternReply = Reply* (*)(xcb_connection_t*, Cookie, void**);
  const auto intern = reinterpret_cast<Intern>(::dlsym(library, "xcb_intern_atom"));
  const auto reply = reinterpret_cast<InternReply>(::dlsym(library, "xcb_intern_atom_reply"));
  if (!intern || !reply) return 0;
  Reply* r =
      reply(connection, intern(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
  const std::uint32_t atom = r ? r->atom : 0;
  std::free(r);
  return atom;
}

void AskTheDisplay() {
  if (g_asked) return;
  g_asked = true;
  WithDisplayConnection([](xcb_connection_t* connection, void* library) {
    g_protocols = DisplayAtom(connection, library, "WM_PROTOCOLS");
    g_deleteWindow = DisplayAtom(connection, library, "WM_DELETE_WINDOW");
  });
}

}  // namespace

std::uint32_t WindowManagersCloseFor(const QByteArray& eventType, const void* message) {
  if (eventType != "xcb_generic_event_t" || !message) return 0;
  XClientMessage m;
  std::memcpy(&m, message, sizeof m);
  if ((m.responseType & 0x7F) != kClientMessage || m.format != 32) return 0;
  AskTheDisplay();
  if (g_protocols == 0 || m.type != g_protocols || m.data[0] != g_deleteWindow) return 0;
  return m.window;
}

bool IsWindowManagersClose(const QByteArray& eventType, const void* message) {
  return WindowManagersCloseFor(eventType, message) != 0;
}

bool IsLeftButtonPress(const QByteArray& eventType, const void* message, QPointF* at) {
  if (eventType != "xcb_generic_event_t" || !message) return false;
  std::uint8_t type = 0;
  std::memcpy(&type, message, 1);
  if ((type & 0x7F) == kButtonPress) {
    XButtonPress press;
    std::memcpy(&press, message, sizeof press);
    if (press.button != 1) return false;
    if (at) *at = QPointF(press.x, press.y);
    return true;
  }
  if ((type & 0x7F) != kGenericEvent) return false;
  // A generic event is 32 bytes, xcb's full sequence number and `length` 4-byte units more:
  // only one that holds a whole device event is read further.
  std::uint32_t length = 0;
  std::memcpy(&length, static_cast<const std::uint8_t*>(message) + 4, sizeof length);
  if (36 + std::uint64_t(length) * 4 < sizeof(XInputButtonPress)) return false;
  XInputButtonPress press;
  std::memcpy(&press, message, sizeof press);
  if (press.eventType != kInputButtonPress || press.button != 1) return false;
  if (at) *at = QPointF(press.x / 65536.0, press.y / 65536.0);
  return true;
}

std::optional<std::uint32_t> DisplaySequenceMark() {
  if (g_marks) return g_marks();
  std::optional<std::uint32_t> mark;
  WithDisplayConnection([&mark](xcb_connection_t* connection, void* library) {
    struct Cookie {
      unsigned int sequence;
    };
    using NoOperation = Cookie (*)(xcb_connection_t*);
    using Flush = int (*)(xcb_connection_t*);
    const auto noOperation = reinterpret_cast<NoOperation>(::dlsym(library, "xcb_no_operation"));
    const auto flush = reinterpret_cast<Flush>(::dlsym(library, "xcb_flush"));
    if (!noOperation || !flush) return;
    const Cookie cookie = noOperation(connection);
    // Unflushed, the display would read it only with the toolkit's next requests.
    if (flush(connection) <= 0) return;
    // xcb counts requests in 64 bits and hands out their low 32, as it widens each event's.
    mark = static_cast<std::uint32_t>(cookie.sequence);
  });
  return mark;
}

bool CameBefore(const void* message, std::uint32_t mark) {
  // Every event but KeymapNotify carries the low 16 bits of the last request the display had
  // read when it made the event; xcb widens them to 32 (xcb_generic_event_t's full_sequence, at
  // byte 32 of every event it hands on, a generic event's too) from the requests it sent. The 16
  // bits alone wrap after minutes of a live picture; the caller keeps the 32 far from wrapping.
  std::uint32_t sequence = 0;
  std::memcpy(&sequence, static_cast<const std::uint8_t*>(message) + 32, sizeof sequence);
  return static_cast<std::int32_t>(sequence - mark) < 0;
}

void SetDisplaySequenceMarks(std::function<std::optional<std::uint32_t>()> marks) {
  g_marks = std::move(marks);
}

void SetWindowManagersCloseAtoms(std::uint32_t protocols, std::uint32_t deleteWindow) {
  g_asked = true;
  g_protocols = protocols;
  g_deleteWindow = deleteWindow;
}

}  // namespace ui
