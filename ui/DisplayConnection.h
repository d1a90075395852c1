// The display's connection under the xcb platform, for the few things the toolkit does not offer
// (the connection's descriptor, an atom). Its library is the one the toolkit's platform plugin
// loaded: it is looked up, never loaded here, so the program links no display library itself.
#pragma once
#include <functional>

struct xcb_connection_t;

namespace ui {

// Calls `use` with the application's xcb connection and a handle of the loaded libxcb (for
// dlsym) and answers true; false, without calling it, under any other platform or before the
// application exists.
bool WithDisplayConnection(const std::function<void(xcb_connection_t*, void* library)>& use);

}  // namespace ui
