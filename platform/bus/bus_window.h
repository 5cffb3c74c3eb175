// Windows of other processes, on the D-Bus session bus (sd-bus).
//
// Promises:
// - A published top-level window owns the bus name
//   "org.lumidisc.Window.p<pid>.w<handle>" and serves, at the object path
//   "/org/lumidisc/Window", the interface "org.lumidisc.Window1": read-only
//   properties Class (s), Title (s), Pid (u), and the method
//   PostMessage(u message, t wParam, x lParam) -> (b posted), which posts
//   to the window in its owner's queue. Outside programs take part with any
//   D-Bus binding.
// - FindWindow looks at every such name on the bus: the class compares
//   ASCII case-insensitively, a null title matches any. Without a session
//   bus nothing is found (and nothing is published).
// - The session bus is $DBUS_SESSION_BUS_ADDRESS (else the user's default).
//   Incoming calls are served on a thread of the platform's own.
#pragma once

#include <string>

#include "types/wintypes.h"
#include "window/window.h"

namespace lumi::bus {

// Publishes `window`; false when there is no bus or the name is refused.
LUMI_PLATFORM_API bool PublishWindow(HWND window, const std::string& window_class, const std::string& title);
LUMI_PLATFORM_API void UnpublishWindow(HWND window);

// The bus name of a published window of that class (and title), or empty.
LUMI_PLATFORM_API std::string FindWindow(const std::string& window_class, const char* title);
// Posts to a window found by FindWindow; false when it is gone.
LUMI_PLATFORM_API bool PostToWindow(const std::string& bus_name, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace lumi::bus
