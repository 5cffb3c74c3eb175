// The fixture of tests that run Traylen as a program from a copy of the
// staged tree (the agent's own tests and the agent client modules').
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

#include "types/wintypes.h"

namespace lumi::test {

// Runs Traylen from a copy of the staged tree; usable beside any fixture.
class StagedTraylen {
 public:
  // Clears the agent's HKCU values of an earlier test and the environment's
  // proxies (nothing stands between the agent and the fakes), and copies the
  // staged tree to dir_ + "/stage".
  void PrepareCopy();

  // Starts the copy's Traylen; its process id. With `errors`, the agent's
  // standard error goes to that file.
  pid_t Start(const std::string& errors = "");
  // Its exit code (128 + signal when killed), -1 when it cannot be waited
  // for. With a bound, kTooLate when it has not ended within that many
  // seconds (it is killed then).
  static constexpr int kTooLate = -2;
  static int Wait(pid_t pid, int bound_seconds = 0);
  // The frame is on the bus once the bus answers for it; each look is a
  // bus round trip, bounded in number.
  static bool WaitForFrame();
  // Posts to the agent's frame window over the bus.
  static bool Post(UINT message, WPARAM wparam, LPARAM lparam);
  // Debug output of the agent (and of every module loaded after this) into
  // a file of its own.
  std::string EnableLog(const std::string& name = "debug.log");
  // Waits, bounded in looks, until the file has text.
  static std::string WaitForText(const std::string& path);
  // Waits, bounded in looks, until the file holds `what` `count` times.
  static bool WaitForCount(const std::string& path, const std::string& what, size_t count);
  static std::string ReadIfThere(const std::string& path);
  static size_t Count(const std::string& text, const std::string& what);

  std::string dir_;
};

class TraylenTest : public ::testing::Test, public StagedTraylen {
 protected:
  void SetUp() override { PrepareCopy(); }
};

}  // namespace lumi::test
