/*
 * Checks how ParseCommandLine turns an argument list into an action, a mode and the media center
 * flag. Each table row is run as one test, with a program name put before its arguments.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace lumi::instavo {
namespace {

struct CommandLineCase {
  std::vector<std::string> arguments;  // after the program name
  bool actionGiven;
  int32_t action;
  int32_t mode;
  bool mediaCenter;
};

// gtest calls this to print a row, so a failing case shows its arguments.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
  for (const std::string& a : c.arguments) *os << a << ' ';
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, ParsesTheSwitches) {
  const CommandLineCase& c = GetParam();
  std::vector<std::string> arguments{"Instavo"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  CommandLineState state;
  // The return value and state.actionGiven must agree: both tell whether an install or uninstall
  // switch was seen.
  EXPECT_EQ(ParseCommandLine(state, arguments), c.actionGiven);
  EXPECT_EQ(state.actionGiven, c.actionGiven);
  EXPECT_EQ(state.action, c.action);
  EXPECT_EQ(state.mode, c.mode);
  EXPECT_EQ(state.mediaCenter, c.mediaCenter);
}

// The last switch of a kind wins: "/uninstall /tv /install" ends with action 1, and "/mvp" after
// "/dvd" puts the mode back to 0. Without an action switch the action stays -1, though mode and
// flag are still set. Case does not matter.
INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineTest,
    ::testing::Values(
        CommandLineCase{{}, false, -1, 0, false},
        CommandLineCase{{"/install", "/dvd", "/bz"}, true, 1, 1, true},
        CommandLineCase{{"/UnInstall", "/DVD"}, true, 0, 1, false},
        CommandLineCase{{"/install", "/uninstall", "/dvd"}, true, 0, 1, false},
        CommandLineCase{{"/uninstall", "/tv", "/install"}, true, 1, 2, false},
        CommandLineCase{{"/dvd", "/mvp", "/uninstall"}, true, 0, 0, false},
        CommandLineCase{{"/dvd"}, false, -1, 1, false},
        CommandLineCase{{"/BZ"}, false, -1, 0, true},
        // Whole-word comparison: extra characters or a minus are no switch.
        CommandLineCase{{"/installx", "-install", "/install ", "/dv", "install", "/dvd/bz", "/uninstall2"},
                        false, -1, 0, false}));

// The first element is skipped even when it spells a switch.
TEST(CommandLine, ProgramNameIsNoSwitch) {
  CommandLineState state;
  EXPECT_FALSE(ParseCommandLine(state, {"/install"}));
  EXPECT_FALSE(state.actionGiven);
}

}  // namespace
}  // namespace lumi::instavo
