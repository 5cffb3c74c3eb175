// A second start hands its script argument words to the running instance
// over the command-forwarding pipe "<user>_QXPALMETRY2.5_MOVIE".
#pragma once

#include <string>
#include <vector>

#include "types/wintypes.h"

namespace lumi::host {

// The forwarding pipe's name for the effective user.
std::u16string ForwardingPipeName();
// Connects (10 tries over `timeout_ms`), looks for the running instance's
// window of `window_class` (adds "WND_EXISTS" unless `show_state` is
// "MINIMIZE" or "HIDE"), and sends words 1 to the last, one request 21
// each. Failures are logged only.
void ForwardToRunningInstance(std::vector<std::string> arguments, const std::string& window_class,
                              const std::string& show_state, DWORD timeout_ms = 10000);

}  // namespace lumi::host
