// Both agent client modules in an embedded interpreter against the real
// Traylen, from a copy of the staged tree on a private session bus.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <string>

#include "bus/bus_window.h"
#include "embedded_python.h"
#include "paths/paths.h"
#include "support/disc_fixtures.h"
#include "support/private_bus.h"
#include "support/test_support.h"
#include "support/traylen_test.h"

namespace {

constexpr const char* kServerConnect = "[CPipeClient][Thread_PipeCallbackReceiver] There is a server connect now";

// Waits until no child of this process runs `name` (zombies included, so
// "none" means ended and reaped), other than `except`. Real-time bound.
bool NoChildNamed(const std::string& name, pid_t except) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    if (lumi::test::StagedTraylen::ChildrenNamed(name, except, true).empty()) return true;
    sched_yield();
  } while (std::chrono::steady_clock::now() < end);
  ADD_FAILURE() << "a " << name << " started by this test still runs or is not reaped after 60 s";
  return false;
}

bool FrameGone() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    if (lumi::bus::FindWindow("Lumidisc Tray Icon class", "QX Lumidisc agent").empty()) return true;
  } while (std::chrono::steady_clock::now() < end);
  ADD_FAILURE() << "the agent's frame was still on the bus after 60 s";
  return false;
}

class RelayorWithTraylen : public lumi::test::EmbeddedPythonTest, public lumi::test::StagedTraylen {
 protected:
  void SetUp() override {
    EmbeddedPythonTest::SetUp();
    PrepareCopy();
  }
};

TEST_F(RelayorWithTraylen, StartConnectDrivesEventsAndTheAgentsEnd) {
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  const std::string log = EnableLog("relayor.log");  // before the modules load: they read the switch once
  const std::string e = dir_ + "/discE", f = dir_ + "/discF";
  lumi::test::WriteDiscFile(e, "VIDEO_TS/VIDEO_TS.IFO", "DVDVIDEO-VMG");
  lumi::test::WriteDiscFile(f, "AUDIO_TS/AUDIO_TS.IFO", "DVDAUDIO-AMG");
  ASSERT_TRUE(lumi::SetDriveMapEntry('E', {e, "", "cdrom", "", "MOVIES"}));
  ASSERT_TRUE(lumi::SetDriveMapEntry('F', {f, "", "cdrom", "", ""}));
  Py("import sys\nsys.path.insert(0, " + Repr("'" + dir_ + "/stage/Lib'") + ")\n"
     "import _PyRelayorDisc as d, _PyRelayor as o\n"
     "x, y = d.new_PyRelayor(), o.new_PyRelayor()\n"
     "ex, ey = [], []\n"
     "d.PyRelayor_SetCallback(x, lambda *a: ex.append(a))\n"
     "o.PyRelayor_SetCallback(y, lambda *a: ey.append(a))\n");

  // No agent running: the module starts the copy's Traylen and connects.
  // The agent listens on its pipe before its frame is on the bus.
  ASSERT_EQ(Int("d.PyRelayor_Initialize(x)"), 1);
  ASSERT_TRUE(WaitForFrame());
  ASSERT_TRUE(Post(0x0010, 0, 0));  // WM_CLOSE
  ASSERT_TRUE(FrameGone());
  ASSERT_TRUE(NoChildNamed("Traylen", -1));  // ended and reaped
  EXPECT_EQ(Repr("d.PyRelayor_GetDiscInfo(x, 4)"), "'No DISC INFO'");
  EXPECT_EQ(Int("d.PyRelayor_Uninitialize(x)"), 1);
  const size_t earlier_connects = Count(ReadIfThere(log), kServerConnect);

  // The test's own agent: both modules connect to it; the agents they
  // started end at once and are reaped.
  const pid_t agent = Start();  // ended by the fixture should a check fail
  ASSERT_TRUE(WaitForFrame());
  ASSERT_EQ(Int("d.PyRelayor_Initialize(x)"), 1);
  ASSERT_EQ(Int("o.PyRelayor_Initialize(y)"), 1);
  EXPECT_TRUE(NoChildNamed("Traylen", agent));

  EXPECT_EQ(Repr("d.PyRelayor_GetDriveInfo(x, 4)"), "('DRIVE CDROM', 'MOVIES (E:)')");
  EXPECT_EQ(Repr("d.PyRelayor_GetDiscInfo(x, 4)"), "'DISC DVD_VIDEO'");
  EXPECT_EQ(Repr("d.PyRelayor_GetDiscInfo(x, 5)"), "'DISC DVD_AUDIO'");
  EXPECT_EQ(Repr("o.PyRelayor_GetDiscInfo(y, 5)"), "'DISC EMPTY'");
  EXPECT_EQ(Repr("d.PyRelayor_GetDriveInfo(x, 25)"), "('DRIVE UNKNOWN', '')");
  EXPECT_EQ(Repr("d.PyRelayor_GetDiscInfo(x, 25)"), "'DISC EMPTY'");
  EXPECT_EQ(Repr("d.PyRelayor_GetDriveInfo(x, 26)"), "('No DRIVE INFO', '')");

  // Events, once the agent holds both callback pipes.
  ASSERT_TRUE(WaitForCount(log, kServerConnect, earlier_connects + 2));
  ASSERT_TRUE(Post(1038, 0x8000, 4));  // WM_AGENT_VOLUME_CHANGE
  ASSERT_TRUE(PumpUntil("len(ex) >= 1 and len(ey) >= 1"));
  ASSERT_TRUE(Post(1039, 0x8004, 0));  // WM_AGENT_INTERFACE_CHANGE
  ASSERT_TRUE(PumpUntil("len(ex) >= 2 and len(ey) >= 2"));
  const std::string events =
      "[('DEVICE CHANGED', 'DEVICE ARRIVAL', 4), ('USB PRINTER CHANGED', 'USB PRINTER REMOVE COMPLETE')]";
  EXPECT_EQ(Repr("ex"), events);
  EXPECT_EQ(Repr("ey"), events);

  EXPECT_EQ(Int("d.PyRelayor_Picorra_SetAuthCode(x, 'code')"), 0);  // this agent answers E_NOTIMPL
  // The agent frees a client's slots when it goes: four rounds on one object.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Int("d.PyRelayor_Uninitialize(x)"), 1);
    EXPECT_EQ(Int("d.PyRelayor_Initialize(x)"), 1);
    EXPECT_EQ(Repr("d.PyRelayor_GetDiscInfo(x, 4)"), "'DISC DVD_VIDEO'");
  }

  // Every agent the rounds started has met ours and ended; none may take
  // over once ours goes.
  ASSERT_TRUE(NoChildNamed("Traylen", agent));
  ASSERT_TRUE(Post(0x0010, 0, 0));  // WM_CLOSE to the test's own agent
  EXPECT_EQ(Wait(agent), 0);
  EXPECT_EQ(Repr("d.PyRelayor_GetDiscInfo(x, 4)"), "'No DISC INFO'");
  Py("d.delete_PyRelayor(x)\no.delete_PyRelayor(y)\n");
  EXPECT_TRUE(NoChildNamed("Traylen", -1));
  unsetenv("LUMIDISC_DEBUG_OUTPUT");
}

}  // namespace
