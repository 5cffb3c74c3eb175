#include "command_line.h"

#include "types/text.h"

namespace lumi::instavo {

bool ParseCommandLine(CommandLineState& state, const std::vector<std::string>& arguments) {
  // arguments[0] is the program itself. The whole argument is compared, so
  // no copy buffer can cut a longer one down to a known switch.
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string word = AsciiLower(arguments[i]);
    if (word == "/install") {
      state.actionGiven = true;
      state.action = kActionInstall;
    } else if (word == "/uninstall") {
      state.actionGiven = true;
      state.action = kActionUninstall;
    } else if (word == "/mvp") {
      state.mode = kModeMvp;
    } else if (word == "/tv") {
      state.mode = kModeTv;
    } else if (word == "/dvd") {
      state.mode = kModeDvd;
    } else if (word == "/bz") {
      state.mediaCenter = true;
    }
  }
  return state.actionGiven;
}

}  // namespace lumi::instavo
