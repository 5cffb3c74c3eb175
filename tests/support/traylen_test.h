// The fixture of tests that run Traylen as a program from a copy of the
// staged tree (the agent's own tests and the agent client modules').
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "types/wintypes.h"

namespace lumi::test {

// Runs Traylen from a copy of the staged tree; usable beside any fixture.
class StagedTraylen {
 public:
  // Ends every agent still running, so a failed check leaves none behind.
  ~StagedTraylen();

  // Clears the agent's HKCU values of an earlier test and the environment's
  // proxies (nothing stands between the agent and the fakes), and copies the
  // staged tree to dir_ + "/stage".
  void PrepareCopy();

  // Starts the copy's Traylen; its process id. With `errors`, the agent's
  // standard error goes to that file.
  pid_t Start(const std::string& errors = "");
  // Its exit code (128 + signal when killed), -1 when it cannot be waited
  // for, kTooLate (a failure of the test) when it has not ended within
  // `bound_seconds` of real time (it is killed then).
  static constexpr int kTooLate = -2;
  static int Wait(pid_t pid, int bound_seconds = 60);
  // Kills the agents this process started, its own and those the agent
  // client modules started, and reaps its own.
  void EndAgents();
  // Running children of this process that run the program `name`, other
  // than `except`; with `zombies`, also those ended but not yet reaped.
  static std::vector<pid_t> ChildrenNamed(const std::string& name, pid_t except = -1, bool zombies = false);
  // The frame is on the bus once the bus answers for it. This wait and the
  // two on files below are bounded in real time and fail the test with a
  // message when the bound passes.
  static bool WaitForFrame();
  // Posts to the agent's frame window over the bus.
  static bool Post(UINT message, WPARAM wparam, LPARAM lparam);
  // Debug output of the agent (and of every module loaded after this) into
  // a file of its own.
  std::string EnableLog(const std::string& name = "debug.log");
  // Waits until the file has text.
  static std::string WaitForText(const std::string& path);
  // Waits until the file holds `what` `count` times.
  static bool WaitForCount(const std::string& path, const std::string& what, size_t count);
  static std::string ReadIfThere(const std::string& path);
  static size_t Count(const std::string& text, const std::string& what);

  std::string dir_;

 private:
  std::vector<pid_t> started_;
};

class TraylenTest : public ::testing::Test, public StagedTraylen {
 protected:
  void SetUp() override { PrepareCopy(); }
};

}  // namespace lumi::test
