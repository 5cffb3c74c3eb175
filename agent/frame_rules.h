// The frame's pure rules: remote command names, hotkey texts and the power
// check, kept apart from the window so they are checked by table.
#pragma once

#include <string>

#include "power/power.h"
#include "types/wintypes.h"

// The name of a remote command code ("MY_DVD" for 10019), or empty.
std::string RemoteCommandName(uint32_t code);
// `["CTRL ALT F1"]` for the key and modifier state; empty when the key has
// no name.
std::string HotkeyKeyText(uint32_t virtual_key, bool shift, bool ctrl, bool alt);
// On battery at or under an enabled low or critical level (logged).
bool IsPowerCritical(const SYSTEM_POWER_STATUS& status, const lumi::DischargePolicies& policies);
