// The client tests' AgentDouble as a program, for the module tests in
// pytest: it serves "\\.\pipe\<user>_Lumidisc_ZMCAgent" under the
// $LUMIDISC_ROOT it is started with and takes commands on stdin, one a line,
// answering each with one line on stdout:
//   queue <id> <hex>     answer the next request <id> with these bytes
//   reply <id> <hex>     answer every later request <id> with these bytes
//   event <hex>          write an event to every callback pipe held
//                        -> "answers <hex or -> ..." (- : no answer came)
//   requests             -> "requests <hex> ..." (every request so far)
//   clear                forget the requests
//   callbacks <n>        wait until n callback pipes are held -> "callbacks <n>"
// Without an answer set, a request gets a well-formed reply of its size
// with zeros (result 0); request 1 also opens the callback pipe it names.
// "ready" is printed once the pipe listens; every other command prints "ok".
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "PyRelayorDisc/agent_pipe_protocol.h"
#include "agent_double.h"
#include "paths/paths.h"
#include "types/text.h"

namespace {

using lumi::test::AgentDouble;
using lumi::test::Bytes;
using lumi::test::IntAt;
using lumi::test::MessageBytes;

std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text.empty() ? "-" : text;
}

Bytes FromHex(const std::string& text) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::mutex g_lock;
std::map<int32_t, std::deque<Bytes>> g_queued;
std::map<int32_t, Bytes> g_fixed;

AgentDouble::Answer Answer(const Bytes& request) {
  const int32_t id = request.size() >= 4 ? IntAt(request, 0) : 0;
  AgentDouble::Answer answer;
  answer.open_callback = id == lumi::agentpipe::API_RegisterCallbackPipe;
  std::lock_guard<std::mutex> lock(g_lock);
  auto queued = g_queued.find(id);
  if (queued != g_queued.end() && !queued->second.empty()) {
    answer.writes.push_back(queued->second.front());
    queued->second.pop_front();
  } else if (g_fixed.count(id)) {
    answer.writes.push_back(g_fixed[id]);
  } else {
    const int32_t length = static_cast<int32_t>(std::max<size_t>(lumi::agentpipe::ReplyBodyBytes(id), 8));
    answer.writes.push_back(MessageBytes(8 + length).Int(0, id).Int(4, length).Int(8, id).bytes());
  }
  return answer;
}

}  // namespace

int main() {
  const std::u16string name = lumi::Utf8ToUtf16(lumi::UserName()) + u"_Lumidisc_ZMCAgent";
  AgentDouble agent(name, Answer, 8);
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "queue" || command == "reply") {
      int32_t id = 0;
      std::string hex;
      words >> id >> hex;
      std::lock_guard<std::mutex> lock(g_lock);
      if (command == "queue") {
        g_queued[id].push_back(FromHex(hex));
      } else {
        g_fixed[id] = FromHex(hex);
      }
      std::cout << "ok" << std::endl;
    } else if (command == "event") {
      std::string hex;
      words >> hex;
      const Bytes message = FromHex(hex);
      std::string answers = "answers";
      for (size_t i = 0, n = agent.CallbackCount(); i < n; ++i) answers += " " + Hex(agent.SendEvent(message, i));
      std::cout << answers << std::endl;
    } else if (command == "requests") {
      std::string all = "requests";
      for (const Bytes& request : agent.Requests()) all += " " + Hex(request);
      std::cout << all << std::endl;
    } else if (command == "clear") {
      agent.ClearRequests();
      std::cout << "ok" << std::endl;
    } else if (command == "callbacks") {
      size_t count = 0;
      words >> count;
      agent.WaitForCallbacks(count, 20000);
      std::cout << "callbacks " << agent.CallbackCount() << std::endl;
    } else {
      std::cout << "unknown " << command << std::endl;
    }
  }
  return 0;
}
