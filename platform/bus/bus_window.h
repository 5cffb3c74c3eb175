// Windows of other processes, on the D-Bus session bus (sd-bus).
//
// Promises:
// - A published top-level window owns the bus name
//   "org.lumidisc.Window.p<pid>.w<handle>" and serves, at the object path
//   "/org/lumidisc/Window", the interface "org.lumidisc.Window1": read-only
//   properties Class (s), Title (s), Pid (u), Visible (b, read live), and
//   the methods PostMessage(u message, t wParam, x lParam) -> (b posted),
//   which posts to the window in its owner's queue; SendMessage(u message,
//   t wParam, x lParam, u timeoutMs) -> (b sent, x result), which sends it
//   and waits for the owner's answer at most timeoutMs;
//   BroadcastMessage(u, t, x) -> (b), which posts to every top-level window
//   of the owner process; RegisterMessage(s text) -> (u value), the
//   session's registered message for the text. Outside programs take part
//   with any D-Bus binding.
// - Registered messages (RegisterWindowMessage): one value in
//   0xC000-0xFFFF per text (ASCII case folded), the same in every process
//   of the session, never 0xC500 or 0xC600 (fixed messages of the agent).
//   The session's table is RuntimeFolder()/messages, appended under flock;
//   a new text takes the first free value from its FNV-1a start upwards.
//   Empty texts, texts over 255 units and a full or unwritable table give 0.
// - Broadcasts (PostMessage to HWND_BROADCAST) reach every other process
//   that has a published window: BroadcastMessage is called once per
//   process (the pid of its bus names), waiting at most 2 s for each.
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
// Whether a window found by FindWindow is visible; false when it is gone.
LUMI_PLATFORM_API bool IsWindowVisible(const std::string& bus_name);
// The other processes' half of a broadcast; how many processes took it.
LUMI_PLATFORM_API int BroadcastToOtherProcesses(UINT message, WPARAM wparam, LPARAM lparam);

// The registered message of a UTF-8 text, or 0 (last error set).
LUMI_PLATFORM_API UINT RegisterMessage(const std::string& utf8);
// Where a folded text's search for a free value starts.
LUMI_PLATFORM_API UINT FirstRegisteredMessageCandidate(const std::string& folded_utf8);

// The bus name of a published window with exactly this title (any class),
// or empty.
LUMI_PLATFORM_API std::string FindWindowByTitle(const std::string& title);
// Sends to a window found on the bus and waits for its procedure, at most
// timeout_ms (real time: the peer runs on its own clock). False when the
// window is gone or does not answer in time; *result gets its answer.
LUMI_PLATFORM_API bool SendToWindow(const std::string& bus_name, UINT message, WPARAM wparam, LPARAM lparam,
                                    UINT timeout_ms, LRESULT* result);

}  // namespace lumi::bus

LUMI_PLATFORM_API UINT RegisterWindowMessageW(const char16_t* text);
LUMI_PLATFORM_API UINT RegisterWindowMessageA(const char* text);
