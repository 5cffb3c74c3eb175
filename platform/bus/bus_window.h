// Windows of other processes, on the D-Bus session bus (sd-bus).
//
// Promises:
// - A published top-level window owns the bus name
//   "org.lumidisc.Window.p<pid>.w<handle>" and serves, at the object path
//   "/org/lumidisc/Window", the interface "org.lumidisc.Window1": read-only
//   properties Class (s), Title (s), Pid (u), and the method
//   PostMessage(u message, t wParam, x lParam) -> (b posted), which posts
//   to the window in its owner's queue, and SendMessage(u message,
//   t wParam, x lParam, u timeoutMs) -> (b sent, x result), which sends it
//   and waits for the owner's answer at most timeoutMs. Outside programs take part with any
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

// The bus name of a published window with exactly this title (any class),
// or empty.
LUMI_PLATFORM_API std::string FindWindowByTitle(const std::string& title);
// Sends to a window found on the bus and waits for its procedure, at most
// timeout_ms (real time: the peer runs on its own clock). False when the
// window is gone or does not answer in time; *result gets its answer.
LUMI_PLATFORM_API bool SendToWindow(const std::string& bus_name, UINT message, WPARAM wparam, LPARAM lparam,
                                    UINT timeout_ms, LRESULT* result);

}  // namespace lumi::bus
