// Debug output: the switch read once at load, the 1023-character cut and
// the separate line feed.
#include <string>

#include "probe_fixture.h"

namespace {

const char* const kSuiteKey = "Software\\Ardentis\\Media\\DVD";

using DumpMsgTest = ProbeTest;

TEST_F(DumpMsgTest, SwitchDecidesWhetherAnythingIsWritten) {
  struct Case {
    const char* name;
    bool write;
    DWORD value;
    bool expect_output;
  };
  // Each case loads its own copy of the module.
  for (const Case& c : {Case{"absent", false, 0, false}, Case{"zero", true, 0, false}, Case{"one", true, 1, true},
                        Case{"other", true, 0x100, true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.write) SetMachineDword(kSuiteKey, "DumpMsg", c.value);
    CaptureDebugOutput();
    const ModHelpersProbe& probe = Load();
    probe.dump_a("[Test] %s=%d", "value", 7);
    probe.dump_w(u"[Test] %s/%hs", u"wide", "narrow");
    EXPECT_EQ(probe.dump_enabled(), c.expect_output);
    EXPECT_EQ(DebugOutput(), c.expect_output ? "[Test] value=7\n[Test] wide/narrow\n" : "");
  }
}

TEST_F(DumpMsgTest, SwitchIsReadOnlyAtLoad) {
  CaptureDebugOutput();
  const ModHelpersProbe& probe = Load();
  SetMachineDword(kSuiteKey, "DumpMsg", 1);
  probe.dump_a("late");
  EXPECT_EQ(DebugOutput(), "");
}

TEST_F(DumpMsgTest, LongMessagesAreCutTo1023Characters) {
  SetMachineDword(kSuiteKey, "DumpMsg", 1);
  CaptureDebugOutput();
  const ModHelpersProbe& probe = Load();
  const std::string exact(1023, 'e');
  const std::string longer(1500, 'x');
  probe.dump_a("%s", exact.c_str());
  probe.dump_a("%s", longer.c_str());
  // The cut happens to the formatted text, not to the format.
  probe.dump_a("ab%s", longer.c_str());
  const std::u16string wide(2000, u'w');
  probe.dump_w(u"%s", wide.c_str());
  EXPECT_EQ(DebugOutput(), exact + "\n" + std::string(1023, 'x') + "\n" + "ab" + std::string(1021, 'x') + "\n" +
                               std::string(1023, 'w') + "\n");
}

}  // namespace
