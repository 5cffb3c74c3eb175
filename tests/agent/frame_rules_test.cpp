// Remote command names, hotkey texts and the power check.
#include "frame_rules.h"

#include <gtest/gtest.h>

namespace {

// Checks three pure rules with tables: the name of a remote control code, the text of a hotkey and
// whether the battery is critical. Each row is one call with its expected result, and a failure
// prints the inputs. Codes and keys without a name are expected to give an empty text.
TEST(RemoteCommandName, Table) {
  struct Case {
    uint32_t code;
    const char* name;
  } cases[] = {
      {0, ""},          {1, "BACK"},         {4, "STOP"},         {13, "STOP"},     {14, "PLAYPAUSE"},
      {52, "CHANNEL_DOWN"}, {53, ""},         {10000, ""},         {10001, "SETTING"}, {10004, "DVD_MENU"},
      {10019, "MY_DVD"}, {10025, "MORE_INFO"}, {10028, "MORE_INFO"}, {10031, "1"},    {10040, "0"},
      {10045, "DOWN"},  {10046, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoteCommandName(c.code), c.name) << c.code;
}

TEST(HotkeyKeyText, Table) {
  // Modifiers appear in the order CTRL, ALT, SHIFT whatever was pressed first. SHIFT alone is
  // dropped for a character key but kept once CTRL joins it. Keys without a text give an empty
  // result even with modifiers, and 0xE9 comes out as two UTF-8 bytes.
  struct Case {
    uint32_t vk;
    bool shift, ctrl, alt;
    const char* text;
  } cases[] = {
      {112, false, true, true, "[\"CTRL ALT F1\"]"},
      {112, true, true, true, "[\"CTRL ALT SHIFT F1\"]"},
      {123, true, true, false, "[\"CTRL SHIFT F12\"]"},
      {46, false, true, false, "[\"CTRL DEL\"]"},
      {13, true, false, true, "[\"ALT SHIFT ENTER\"]"},
      {27, false, false, true, "[\"ALT ESC\"]"},
      {33, true, false, false, "[\"SHIFT PAGEUP\"]"},
      {'A', true, false, false, "[\"A\"]"},  // a character key takes no lone SHIFT
      {'A', true, true, false, "[\"CTRL SHIFT A\"]"},
      {96, false, false, false, "[\"0\"]"},
      {105, false, false, false, "[\"9\"]"},
      {106, false, false, false, "[\"*\"]"},
      {111, false, false, false, "[\"/\"]"},
      {32, false, false, false, "[\" \"]"},
      {0xE9, false, false, false, "[\"\xC3\xA9\"]"},
      {255, false, true, false, ""},
      {7, false, true, false, ""},
      {16, true, false, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HotkeyKeyText(c.vk, c.shift, c.ctrl, c.alt), c.text) << c.vk << c.shift << c.ctrl << c.alt;
  }
}

TEST(IsPowerCritical, Table) {
  lumi::DischargePolicies both;
  both.low = {true, 10};
  both.critical = {true, 5};
  lumi::DischargePolicies critical_only = both;
  critical_only.low.enable = false;
  lumi::DischargePolicies none = both;
  none.low.enable = none.critical.enable = false;
  // Only line status 0 counts as running on battery, so 255 does not. Limits are inclusive: 10
  // percent is critical with both policies and 11 is not. With the low policy off, 7 passes and 5
  // does not. A charge of 255 means unknown.
  struct Case {
    BYTE ac, percent;
    const lumi::DischargePolicies& policies;
    bool critical;
  } cases[] = {
      {1, 3, both, false},          {0, 50, both, false},         {0, 10, both, true},
      {0, 11, both, false},         {0, 7, critical_only, false}, {0, 5, critical_only, true},
      {0, 0, none, false},          {0, 255, both, false},        {255, 1, both, false},
  };
  for (const Case& c : cases) {
    SYSTEM_POWER_STATUS s{};
    s.ACLineStatus = c.ac;
    s.BatteryLifePercent = c.percent;
    EXPECT_EQ(IsPowerCritical(s, c.policies), c.critical) << int(c.ac) << " " << int(c.percent);
  }
}

}  // namespace
