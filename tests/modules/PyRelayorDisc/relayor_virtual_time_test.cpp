// _PyRelayorDisc in an embedded interpreter on a virtual clock: with no
// agent and no agent program, Initialize spends its ten connection tries
// on the clock, not in real time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "embedded_python.h"
#include "registry/registry.h"
#include "support/test_support.h"
#include "sync/clock.h"

namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class RelayorVirtualTime : public lumi::test::EmbeddedPythonTest {};

TEST_F(RelayorVirtualTime, NoAgentMeansTenTriesOnTheClockThenEveryAnswerWithoutIt) {
  // A copy of the module's files with a valid Agent.ini and no agent program.
  const std::string copy = lumi::test::MakeTempDir("stage");
  fs::create_directories(copy + "/Lib");
  for (const char* name : {"_PyRelayorDisc.so", "PyRelayorDisc.py"}) {
    fs::copy_file(lumi::test::StageDir() + "/Lib/" + name, copy + "/Lib/" + name);
  }
  lumi::test::WriteFile(copy + "/Agent.ini", "[General]\nApplicationName=Lumidisc\n");
  // The module reads its debug switch once, at load.
  ASSERT_TRUE(lumi::RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Ardentis\\Media\\DVD", "DumpMsg", 1));
  const std::string log = lumi::test::MakeTempDir("debug") + "/out.txt";
  setenv("LUMIDISC_DEBUG_OUTPUT", log.c_str(), 1);
  Py("import sys\nsys.path.insert(0, " + Repr("'" + copy + "/Lib'") + ")\n"
     "import _PyRelayorDisc as d\n"
     "x = d.new_PyRelayor()\n");
  ASSERT_EQ(Repr("d.__file__"), "'" + copy + "/Lib/_PyRelayorDisc.so'");

  lumi::ScopedVirtualClock clock(5000);
  EXPECT_EQ(Int("d.PyRelayor_Initialize(x)"), 0);
  EXPECT_EQ(clock.clock().NowMs(), 5000u + 10000u);  // ten tries, a tenth of 10000 ms apart

  EXPECT_EQ(Repr("d.PyRelayor_GetDriveInfo(x, 3)"), "('No DRIVE INFO', '')");
  EXPECT_EQ(Repr("d.PyRelayor_GetDiscInfo(x, 3)"), "'No DISC INFO'");
  EXPECT_EQ(Repr("d.PyRelayor_Picorra_GetAlbums(x, 1)"), "[]");
  EXPECT_EQ(Int("d.PyRelayor_Picorra_StartUpload(x)"), 1);
  Py("d.delete_PyRelayor(x)");
  unsetenv("LUMIDISC_DEBUG_OUTPUT");

  const std::string text = lumi::test::ReadFile(log);
  EXPECT_EQ(Count(text, "[CPipeClient][InitConnection] Server is not ready, ERROR_FILE_NOT_FOUND"), 10u);
  EXPECT_EQ(Count(text, "[PyRelayor][InitConnectionToZMCAgent] Launch ZMCAgent Fail"), 1u);
  EXPECT_EQ(Count(text, "[CMediaLibrary][InitConnection] Connect to Server Fail"), 1u);
  EXPECT_EQ(Count(text, "Connect to Server success"), 0u);
}

}  // namespace
