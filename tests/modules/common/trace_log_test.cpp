// TraceLog: mask, trace file, line forms and widths.
#include <regex>
#include <string>

#include "probe_fixture.h"
#include "support/test_support.h"
#include "sync/clock.h"

namespace {

// The two paths name the same key in different letter case, so tests that set both the mask and
// the dump file also rely on key lookup ignoring case.
const char* const kMaskKey = "Software\\Mirelon\\tessel";
const char* const kFileKey = "SoftWare\\Mirelon\\Tessel";

class TraceLogTest : public ProbeTest {
 protected:
  std::string TraceFile() const { return Folder() + "/trace.log"; }
  // Call this before Load(), as the tests do, so that the settings are in place when the probe
  // starts.
  void UseTraceFile(DWORD format) {
    SetMachineString(kFileKey, "dumpfile", TraceFile());
    SetMachineDword(kFileKey, "dumpfileformat", format);
  }
};

TEST_F(TraceLogTest, MaskZeroWritesNothingAnywhere) {
  UseTraceFile(1);
  CaptureDebugOutput();
  // No "trace" value is stored here, so the mask reads as 0. Naming a dump file is then not enough
  // to have it opened.
  const ModHelpersProbe& probe = Load();
  probe.trace_a("narrow");
  probe.trace_w(u"wide");
  EXPECT_EQ(probe.trace_mask(), 0u);
  EXPECT_EQ(DebugOutput(), "");
  EXPECT_FALSE(probe.trace_file_open());
}

TEST_F(TraceLogTest, DebuggerBitWritesTheTextWithoutLineEnd) {
  SetMachineDword(kMaskKey, "trace", 1);
  CaptureDebugOutput();
  const ModHelpersProbe& probe = Load();
  probe.trace_a("[A] %d;", 1);
  probe.trace_w(u"[W] %s;", u"\u00e9");
  const std::string longer(1100, 'z');
  probe.trace_a("%s", longer.c_str());
  // Two calls run together because no line end is added. The 1100 characters of the third call are
  // cut to 1023, and the rest is dropped.
  EXPECT_EQ(DebugOutput(), "[A] 1;[W] \xC3\xA9;" + std::string(1023, 'z'));
}

TEST_F(TraceLogTest, CounterFormatWritesEntriesBackToBack) {
  SetMachineDword(kMaskKey, "trace", 2);
  UseTraceFile(1);
  CaptureDebugOutput();
  // The clock counts milliseconds: 12345 is printed as 12.345000, and 250 more gives 12.595000.
  lumi::ScopedVirtualClock clock(12345);
  const ModHelpersProbe& probe = Load();
  ASSERT_TRUE(probe.trace_file_open());
  probe.trace_a("first %s", "100%d");  // the formatted text is not formatted again
  clock.clock().Advance(250);
  probe.trace_a("second");
  // An entry is a counter from 0, a tab, the seconds, a tab and the text. With no separator
  // between entries, the counter 1 directly follows "100%d".
  EXPECT_EQ(lumi::test::ReadFile(TraceFile()), "0\t12.345000\tfirst 100%d1\t12.595000\tsecond");
  EXPECT_EQ(DebugOutput(), "");  // bit 1 is not set
}

TEST_F(TraceLogTest, WideCallsWriteUtf16Units) {
  SetMachineDword(kMaskKey, "trace", 2);
  UseTraceFile(1);
  lumi::ScopedVirtualClock clock(2000);
  const ModHelpersProbe& probe = Load();
  probe.trace_w(u"\u00e9");
  const std::u16string expected = u"0\t2.000000\t\u00e9";
  // The counter and the time are written wide as well: 12 units, so 24 bytes are compared.
  EXPECT_EQ(lumi::test::ReadFile(TraceFile()),
            std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * 2));
}

TEST_F(TraceLogTest, OtherFormatsStampLocalTimeAndEndWithCrLf) {
  // 3 sets both bits: 1 for the debugger and 2 for the file.
  SetMachineDword(kMaskKey, "trace", 3);
  UseTraceFile(0);
  lumi::test::WriteFile(TraceFile(), "kept\r\n");  // the file is appended to
  CaptureDebugOutput();
  const ModHelpersProbe& probe = Load();
  probe.trace_a("one");
  probe.trace_a("two");
  // The stamp is real local time, so only its shape can be checked. The match must cover the whole
  // file, which also proves that the old line stayed first.
  const std::regex line("kept\r\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\tone\r\n"
                        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\ttwo\r\n");
  EXPECT_TRUE(std::regex_match(lumi::test::ReadFile(TraceFile()), line)) << lumi::test::ReadFile(TraceFile());
  EXPECT_EQ(DebugOutput(), "onetwo");
}

TEST_F(TraceLogTest, FileBitWithoutDumpfileOpensNoFile) {
  SetMachineDword(kMaskKey, "trace", 3);
  CaptureDebugOutput();
  const ModHelpersProbe& probe = Load();
  EXPECT_FALSE(probe.trace_file_open());
  probe.trace_a("still %s", "shown");
  EXPECT_EQ(DebugOutput(), "still shown");
}

}  // namespace
