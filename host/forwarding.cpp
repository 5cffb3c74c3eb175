/*
 * Hands command words to an already running instance over a pipe named after the user. It
 * connects, checks whether that instance's window exists, sends the words one at a time and closes
 * the pipe; the caller gets no result, only log lines tell of failure.
 */
#include "host/forwarding.h"

#include "PyRelayorDisc/pipe_client.h"
#include "bus/bus_window.h"
#include "common/dump_msg.h"
#include "paths/paths.h"
#include "types/text.h"

namespace lumi::host {

std::u16string ForwardingPipeName() {
  const std::string user = UserName();
  // An empty name makes the forwarding give up before it tries to connect.
  if (user.empty()) return u"";
  return Utf8ToUtf16(user + "_QXPALMETRY2.5_MOVIE");
}

void ForwardToRunningInstance(std::vector<std::string> arguments, const std::string& window_class,
                              const std::string& show_state, DWORD timeout_ms) {
  CPipeClient client;
  const std::u16string name = ForwardingPipeName();
  if (name.empty() || FAILED(client.InitConnection(name.c_str(), timeout_ms))) {
    DumpMsgA("[QXPalmetryMovie - WinMain] Connect to Server Fail");
    client.Close();
    return;
  }
  DumpMsgA("[QXPalmetryMovie - WinMain] Connect to Server success");
  if (bus::FindWindow(window_class, nullptr).empty()) {
    DumpMsgA("Cannot find ZMC instance");
  } else if (show_state != "MINIMIZE" && show_state != "HIDE") {
    // `arguments` is this function's own copy, so the caller's list stays unchanged and this word
    // goes out last.
    arguments.push_back("WND_EXISTS");
    DumpMsgA("Restore minimize ZMC window");
  }
  const std::u16string wide_class = Utf8ToUtf16(window_class);
  for (size_t i = 1; i < arguments.size(); ++i) {
    DumpMsgA("[[QXPalmetryMovie - WinMain] Command[%d]=%s\n", static_cast<int>(i), arguments[i].c_str());
    client.SendCommand(arguments[i].c_str(), wide_class.c_str());
  }
  client.Close();
}

}  // namespace lumi::host
