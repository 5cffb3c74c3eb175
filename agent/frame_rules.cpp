/*
 * Turns codes and states into answers without keeping anything between calls. Remote codes index
 * two fixed name tables, a hotkey becomes a bracketed and quoted text made of modifiers and a key
 * name, and the battery state is compared with the discharge levels. Unknown codes and keys give
 * an empty string, which callers must expect.
 */
#include "frame_rules.h"

#include "common/dump_msg.h"
#include "types/text.h"

namespace {

// The position is the code: "BACK" is 1 and "STOP" is both 4 and 13. Inserting or removing a name
// shifts every later code, so repeated names must stay.
constexpr const char* kAppCommands[] = {
    "BACK", "FORWARD", "REFRESH", "STOP", "SEARCH", "FAVORITES", "HOME", "MUTE", "VOLUME_DOWN", "VOLUME_UP",
    "NEXT", "PREVIOUS", "STOP", "PLAYPAUSE", "MAIL", "MEDIA_SELECT", "APP1", "APP2", "BASS_DOWN", "BASS_BOOST",
    "BASS_UP", "TREBLE_DOWN", "TREBLE_UP", "MICROPHONE_VOLUME_MUTE", "MICROPHONE_VOLUME_DOWN",
    "MICROPHONE_VOLUME_UP", "HELP", "FIND", "NEW", "OPEN", "CLOSE", "SAVE", "PRINT", "UNDO", "REDO", "COPY", "CUT",
    "PASTE", "REPLY_TO_MAIL", "FORWARD_MAIL", "SEND_MAIL", "SPELL_CHECK", "DICTATE_OR_COMMAND_CONTROL_TOGGLE",
    "MIC_ON_OFF_TOGGLE", "CORRECTION_LIST", "PLAY", "PAUSE", "RECORD", "FASTFORWARD", "REWIND", "CHANNEL_UP",
    "CHANNEL_DOWN",
};
// Starts at code 10001, so "MY_DVD", the nineteenth name, is 10019. The repeated "MORE_INFO" holds
// its own place, 10028.
constexpr const char* kRemoteKeys[] = {
    "SETTING", "DVD_ANGLE", "DVD_AUDIO", "DVD_MENU", "DVD_SUBTITLE", "GUIDE", "MY_MUSIC", "MY_PICTURES", "MY_TV",
    "MY_VIDEOS", "OEM1", "OEM2", "RECORDED_TV", "STANDBY", "TV_JUMP", "POWER", "ROOT", "TELTXT_CC", "MY_DVD",
    "LIVE_TV", "RADIO", "SAP", "LASTCH", "INFOEPG", "MORE_INFO", "ZMC_POWER", "SNAPSHOT", "MORE_INFO", "BACK",
    "ENTER", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "TAG", "LEFT", "RIGHT", "UP", "DOWN",
};
// These counts match the ranges in RemoteCommandName; a table that grows needs its range changed
// as well, or the new names are not reached.
static_assert(sizeof(kAppCommands) / sizeof(kAppCommands[0]) == 52, "codes 1 to 52");
static_assert(sizeof(kRemoteKeys) / sizeof(kRemoteKeys[0]) == 45, "codes 10001 to 10045");

// Keys named by the table; other keys from 32 to 254 are characters.
const char* NamedKey(uint32_t vk) {
  switch (vk) {
    case 8: return "BACK";
    case 9: return "TAB";
    case 13: return "ENTER";
    case 27: return "ESC";
    case 33: return "PAGEUP";
    case 34: return "PAGEDOWN";
    case 35: return "END";
    case 36: return "HOME";
    case 37: return "LEFT";
    case 38: return "UP";
    case 39: return "RIGHT";
    case 40: return "DOWN";
    case 45: return "INSERT";
    case 46: return "DEL";
    case 106: return "*";
    case 107: return "+";
    case 109: return "-";
    case 110: return ".";
    case 111: return "/";
    default: break;
  }
  static const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  static const char* const kF[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
  // Keypad digits give the same names as the top row: 100 becomes "4". Likewise 113 becomes "F2".
  if (vk >= 96 && vk <= 105) return kDigits[vk - 96];
  if (vk >= 112 && vk <= 123) return kF[vk - 112];
  return nullptr;
}

}  // namespace

std::string RemoteCommandName(uint32_t code) {
  if (code >= 1 && code <= 52) return kAppCommands[code - 1];
  if (code >= 10001 && code <= 10045) return kRemoteKeys[code - 10001];
  return {};
}

std::string HotkeyKeyText(uint32_t vk, bool shift, bool ctrl, bool alt) {
  std::string name;
  // The table goes first because some codes are also printable characters: 46 is "DEL" here, not a
  // full stop.
  const char* named = NamedKey(vk);
  if (named) {
    name = named;
  } else if (vk >= 32 && vk <= 254) {
    // The key code is taken as the character itself, so 65 gives "A".
    name = lumi::Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(vk)));
  } else {
    return {};
  }
  std::string prefix;
  if (ctrl && alt) {
    prefix = shift ? "CTRL ALT SHIFT " : "CTRL ALT ";
  } else if (ctrl) {
    prefix = shift ? "CTRL SHIFT " : "CTRL ";
  } else if (alt) {
    prefix = shift ? "ALT SHIFT " : "ALT ";
  } else if (shift && named) {
    // Shift alone is shown only for named keys: Shift with 112 gives ["SHIFT F1"], but Shift with
    // 65 gives just ["A"]. Together with Ctrl or Alt it is always shown.
    prefix = "SHIFT ";
  }
  return "[\"" + prefix + name + "\"]";
}

bool IsPowerCritical(const SYSTEM_POWER_STATUS& status, const lumi::DischargePolicies& policies) {
  // Only 0 means running on battery; an unknown line status, 255, is not treated as critical.
  if (status.ACLineStatus != 0) return false;
  // The level itself counts: a low level of 20 triggers at 20 percent but not at 21. Either policy
  // is enough, and a disabled one is ignored.
  if (policies.low.enable && policies.low.battery_level >= status.BatteryLifePercent) {
    DumpMsgA("[ZMCAgent] gPolicy.user.DischargePolicy[DISCHARGE_POLICY_LOW].Enable");
    return true;
  }
  if (policies.critical.enable && policies.critical.battery_level >= status.BatteryLifePercent) {
    DumpMsgA("[ZMCAgent] gPolicy.user.DischargePolicy[DISCHARGE_POLICY_CRITICAL].Enable");
    return true;
  }
  return false;
}
