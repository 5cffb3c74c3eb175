// _PyHubnote in an embedded interpreter, with the notices, their ticks and
// the clock scripted from here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "PyHubnote/shell_messenger.h"
#include "dirwatch/dir_watch.h"
#include "embedded_python.h"
#include "paths/paths.h"
#include "registry/registry.h"
#include "support/test_support.h"
#include "sync/clock.h"

namespace {

using lumi::test::ReadFile;
using lumi::test::WriteFile;

constexpr const char* kVideo = "video_message_{B625B971-863E-4a1c-8FEE-A56DC3E62925}.xml";
constexpr const char* kPhoto = "photo_message_{B625B971-863E-4a1c-8FEE-A56DC3E62925}.xml";
constexpr const char* kGeneral = "message_{B625B971-863E-4a1c-8FEE-A56DC3E62925}.xml";
// 2026-12-31 00:00:00 UTC in milliseconds, worked out by hand.
constexpr uint64_t kCalendarMs = (1798761600ull - 86400) * 1000;

class HubnoteTest : public lumi::test::EmbeddedPythonTest {
 protected:
  void SetUp() override {
    EmbeddedPythonTest::SetUp();
    // The module reads its debug switch once, at its first import.
    static const bool loaded = [this] {
      EXPECT_TRUE(lumi::RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Ardentis\\Media\\DVD", "DumpMsg", 1));
      Py("import _PyHubnote");
      return true;
    }();
    (void)loaded;
    saved_root_ = getenv("LUMIDISC_ROOT");
    setenv("LUMIDISC_ROOT", lumi::test::MakeTempDir("case").c_str(), 1);
    debug_file_ = lumi::test::MakeTempDir("debug") + "/out.txt";
    setenv("LUMIDISC_DEBUG_OUTPUT", debug_file_.c_str(), 1);
    const std::string local = lumi::KnownFolderPath(lumi::KnownFolder::LocalAppData);
    ASSERT_TRUE(lumi::EnsureFolder(local + "/Ardentis/Palmetry"));
    root_ = local + "/Ardentis/Palmetry/Orbisto 2.0";
    Py("import _PyHubnote as h\n"
       "events = []\n"
       "o = h.new_PyHubnote()\n"
       "h.PyHubnote_SetCallback(o, lambda *a: events.append(a))\n");
  }
  void TearDown() override {
    Py("h.delete_PyHubnote(o)");
    unsetenv("LUMIDISC_DEBUG_OUTPUT");
    setenv("LUMIDISC_ROOT", saved_root_.c_str(), 1);
    EmbeddedPythonTest::TearDown();
  }

  std::string Messages() { return root_ + "/Messages"; }
  std::string Controls() { return root_ + "/Controls"; }

  // Debug lines of the module that contain `text`.
  int DebugLines(const std::string& text) {
    std::string all;
    if (FILE* f = fopen(debug_file_.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) all.append(buffer, n);
      fclose(f);
    }
    int count = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
  }
  bool WaitForDebugLines(const std::string& text, int count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (DebugLines(text) < count) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::yield();
    }
    return true;
  }

  void StartMonitoring() {
    ASSERT_EQ(Int("h.PyHubnote_Initialize(o)"), 1);
    ASSERT_EQ(Int("h.PyHubnote_Add_Monitor(o)"), 1);
    ASSERT_EQ(script_.Watches(Messages()), 1);
    ASSERT_EQ(script_.Watches(Controls()), 1);
  }

  std::string saved_root_;
  std::string debug_file_;
  std::string root_;
  lumi::DirWatchScript script_;
};

struct Notice {
  const char* name;
  DWORD at;
  DWORD action = FILE_ACTION_MODIFIED;
};

struct RuleCase {
  const char* label;
  std::vector<Notice> notices;
  std::string events;  // repr of the events list
};

TEST_F(HubnoteTest, TwoNoticesOfOneNameWithin250MsMakeOneEvent) {
  DWORD tick = 0;
  lumi::SetDirWatchTickForTesting([&tick] { return tick; });
  Py("h.PyHubnote_SendGeneralInfo(o, 'Video', 'Confirm', 'v-title', 'v-text')\n"
     "h.PyHubnote_SendGeneralInfo(o, 'Photo', 'Reminder', 'sentinel', '')\n");
  WriteFile(root_ + "/Controls/Orbisto.xml", "<Orbisto><Action>Stop</Action></Orbisto>");
  StartMonitoring();
  const std::string upload = "('UPLOAD FEEDBACK', 'Video', 'Confirm', 'v-title', 'v-text')";
  const std::string action = "('ACTION FEEDBACK', 'Stop')";
  const std::vector<RuleCase> cases = {
      {"40 ms apart", {{kVideo, 0}, {kVideo, 40}}, "[" + upload + "]"},
      {"400 ms apart", {{kVideo, 0}, {kVideo, 400}}, "[]"},
      {"a third close to the second", {{kVideo, 0}, {kVideo, 400}, {kVideo, 600}}, "[" + upload + "]"},
      {"250 ms apart", {{kVideo, 0}, {kVideo, 250}}, "[" + upload + "]"},
      {"251 ms apart", {{kVideo, 0}, {kVideo, 251}}, "[]"},
      {"control file in capitals", {{"ORBISTO.XML", 0}, {"ORBISTO.XML", 10}}, "[" + action + "]"},
      // One counter for all names would pair control with video here and
      // give two uploads and no action.
      {"two names interleaved", {{"Orbisto.xml", 0}, {kVideo, 10}, {"Orbisto.xml", 20}, {kVideo, 30}},
       "[" + action + ", " + upload + "]"},  // sorted: the folders keep no order between them
      {"other names", {{"Mirelon.xml", 0}, {"Mirelon.xml", 5}, {kGeneral, 10}, {kGeneral, 15}}, "[]"},
      {"other actions",
       {{kVideo, 0, FILE_ACTION_ADDED}, {kVideo, 5, FILE_ACTION_RENAMED_NEW_NAME}, {kVideo, 10, FILE_ACTION_REMOVED}},
       "[]"},
  };
  DWORD base = 0;
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.label);
    base += 100000;  // far from the case before: its notices pair with nothing here
    Py("events.clear()");
    for (const Notice& n : c.notices) {
      tick = base + n.at;
      const std::string folder = std::string(n.name).find("rbisto") != std::string::npos ||
                                         std::string(n.name).find("RBISTO") != std::string::npos ||
                                         std::string(n.name) == "Mirelon.xml"
                                     ? Controls()
                                     : Messages();
      ASSERT_EQ(script_.NotifyRecords(folder, {{n.action, n.name}}), 1);
    }
    // The monitor keeps the order of each folder's notices, not across the
    // two folders: each folder gets a closing pair of its own, and once both
    // closing events are in, every notice before them has been handled. The
    // control folder's pair reads the control file as the case's did, so it
    // is told apart by count: the case's actions, then one more.
    tick = base + 50000;
    script_.NotifyRecords(Messages(), {{FILE_ACTION_MODIFIED, kPhoto}, {FILE_ACTION_MODIFIED, kPhoto}});
    script_.NotifyRecords(Controls(), {{FILE_ACTION_MODIFIED, "Orbisto.xml"}, {FILE_ACTION_MODIFIED, "Orbisto.xml"}});
    const int actions = c.events.find(action) == std::string::npos ? 0 : 1;
    ASSERT_TRUE(PumpUntil("[e[3] for e in events if e[0] == 'UPLOAD FEEDBACK'][-1:] == ['sentinel'] and "
                          "len([e for e in events if e[0] == 'ACTION FEEDBACK']) == " +
                          std::to_string(actions + 1)));
    Py("events.remove(" + action + ")\n"
       "events.pop(max(i for i, e in enumerate(events) if e[0] == 'UPLOAD FEEDBACK'))");
    EXPECT_EQ(Repr("sorted(events)"), c.events);
  }
  lumi::SetDirWatchTickForTesting(nullptr);
}

TEST_F(HubnoteTest, AFileNotYetReadableIsTriedEvery100MsAndReadAtTheFifthTry) {
  lumi::ScopedVirtualClock clock(kCalendarMs);
  StartMonitoring();
  script_.NotifyRecords(Controls(), {{FILE_ACTION_MODIFIED, "Orbisto.xml"}, {FILE_ACTION_MODIFIED, "Orbisto.xml"}});
  for (int failed = 1; failed <= 4; ++failed) {
    ASSERT_TRUE(WaitForDebugLines("OnShellFileChanged() - read", failed));
    ASSERT_TRUE(clock.clock().WaitForTimedWaiters(1));  // the wait between tries
    if (failed == 4) WriteFile(Controls() + "/Orbisto.xml", "<a><Action>Play</Action></a>");
    clock.clock().Advance(100);
  }
  ASSERT_TRUE(PumpUntil("events"));
  EXPECT_EQ(Repr("events"), "[('ACTION FEEDBACK', 'Play')]");
  EXPECT_EQ(DebugLines("OnShellFileChanged() - read"), 4);
}

TEST_F(HubnoteTest, AFileNeverReadableIsRead30TimesAndGivesNoEvent) {
  lumi::ScopedVirtualClock clock(kCalendarMs);
  Py("h.PyHubnote_SendGeneralInfo(o, 'Photo', 'Reminder', 'sentinel', '')");
  StartMonitoring();
  // A FIFO without a writer in the file's place: every try fails at once
  // instead of waiting for a writer, and the tries keep their pace.
  ASSERT_EQ(mkfifo((Controls() + "/Orbisto.xml").c_str(), 0600), 0);
  script_.NotifyRecords(Controls(), {{FILE_ACTION_MODIFIED, "Orbisto.xml"}, {FILE_ACTION_MODIFIED, "Orbisto.xml"}});
  for (int failed = 1; failed < 30; ++failed) {
    ASSERT_TRUE(WaitForDebugLines("OnShellFileChanged() - read", failed));
    ASSERT_TRUE(clock.clock().WaitForTimedWaiters(1));  // the wait between tries
    clock.clock().Advance(100);
  }
  ASSERT_TRUE(WaitForDebugLines("OnShellFileChanged() - read 30 failed", 1));
  script_.NotifyRecords(Messages(), {{FILE_ACTION_MODIFIED, kPhoto}, {FILE_ACTION_MODIFIED, kPhoto}});
  ASSERT_TRUE(PumpUntil("events"));
  EXPECT_EQ(Repr("[e[3] for e in events]"), "['sentinel']");
  EXPECT_EQ(DebugLines("OnShellFileChanged() - read"), 30);
}

TEST_F(HubnoteTest, AStopDuringTheTriesEndsThemAtOnce) {
  lumi::ScopedVirtualClock clock(kCalendarMs);
  StartMonitoring();
  script_.NotifyRecords(Controls(), {{FILE_ACTION_MODIFIED, "Orbisto.xml"}, {FILE_ACTION_MODIFIED, "Orbisto.xml"}});
  ASSERT_TRUE(WaitForDebugLines("OnShellFileChanged() - read 1 failed", 1));
  ASSERT_TRUE(clock.clock().WaitForTimedWaiters(1));  // the wait between tries
  const uint64_t before = clock.clock().NowMs();
  Py("h.PyHubnote_Uninitialize(o)");  // returns without the clock moving
  EXPECT_EQ(clock.clock().NowMs(), before);
  EXPECT_EQ(DebugLines("OnShellFileChanged() - read"), 1);
  EXPECT_EQ(script_.Watches(Messages()), 0);
}

TEST_F(HubnoteTest, InitializeWhileMonitoringChangesNothingAndAfterAStopWatchesMessagesAlone) {
  StartMonitoring();
  EXPECT_EQ(Int("h.PyHubnote_Initialize(o)"), 1);
  EXPECT_EQ(script_.Watches(Messages()), 1);
  EXPECT_EQ(script_.Watches(Controls()), 1);
  Py("h.PyHubnote_Uninitialize(o)\nh.PyHubnote_Uninitialize(o)");
  EXPECT_EQ(script_.Watches(Messages()), 0);
  EXPECT_EQ(script_.Watches(Controls()), 0);
  EXPECT_EQ(Int("h.PyHubnote_Initialize(o)"), 1);
  EXPECT_EQ(script_.Watches(Messages()), 1);
  EXPECT_EQ(script_.Watches(Controls()), 0);
  // Controls watched before the start: the start makes Messages the only entry.
  Py("h.PyHubnote_Uninitialize(o)");
  EXPECT_EQ(Int("h.PyHubnote_Add_Monitor(o)"), 1);
  EXPECT_EQ(script_.Watches(Controls()), 1);
  EXPECT_EQ(Int("h.PyHubnote_Initialize(o)"), 1);
  EXPECT_EQ(script_.Watches(Controls()), 0);
  EXPECT_EQ(script_.Watches(Messages()), 1);
}

TEST_F(HubnoteTest, CheckGeneralInfoExpirationQueuesFeedbackForAMessageExpiredUnder12Hours) {
  lumi::ScopedVirtualClock clock(kCalendarMs);
  const uint64_t hour = 3600 * 1000;
  struct {
    const char* label;
    uint64_t age_ms;  // time since the message was written
    int expected;
  } cases[] = {
      {"written 20 hours ago", 20 * hour, 1},
      {"written 30 hours ago", 30 * hour, 0},
      {"expired 43199 s ago", (43200 + 43199) * 1000ull, 1},
      {"expired 43200 s ago", (43200 + 43200) * 1000ull, 0},
      {"not expired yet", 1000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Py("events.clear()\n"
       "assert h.PyHubnote_SendGeneralInfo(o, 'Video', 'Confirm', 'done', 'uploaded') == 1\n");
    clock.clock().Advance(c.age_ms);
    EXPECT_EQ(Int("h.PyHubnote_CheckGeneralInfoExpiration(o, 'Video')"), c.expected);
    PumpNow();
    EXPECT_EQ(Repr("events"),
              c.expected ? "[('UPLOAD FEEDBACK', 'Video', 'Confirm', 'done', 'uploaded')]" : "[]");
  }
  EXPECT_EQ(Int("h.PyHubnote_CheckGeneralInfoExpiration(o, 'Photo')"), 0);  // no such message
}

}  // namespace
