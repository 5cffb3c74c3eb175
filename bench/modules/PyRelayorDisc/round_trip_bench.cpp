// Round trips of the agent client, each against its floor, in one run,
// the two sides in alternation and every answer checked:
// - a CPipeClient request/reply (request 22: a 16-byte request, a 20-byte
//   reply) against a raw SOCK_SEQPACKET ping-pong of the same sizes
//   (target: ratio at most 1.2);
// - PyRelayor_GetDiscInfo from an embedded interpreter against
//   CPipeClient::GetDiscInfo from C++, both to the same fake agent (the
//   client tests' AgentDouble) (target: ratio under 1.3);
// - an event from the fake agent's write to the script callable's return
//   and the answer read back, against a raw SOCK_SEQPACKET event and answer
//   of the same sizes plus a bare PyGILState_Ensure call of that callable,
//   the callable's calls counted on both sides (target: ratio under 1.5).
#include <Python.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PyRelayorDisc/agent_pipe_protocol.h"
#include "PyRelayorDisc/pipe_client.h"
#include "paths/paths.h"
#include "pipe/pipe.h"
#include "support/bench_setup.h"
#include "support/pairs.h"
#include "support/raw_seqpacket.h"
#include "agent_double.h"
#include "types/text.h"

namespace {

using namespace lumi::agentpipe;

constexpr int kRounds = 4000;
constexpr int kPairs = 7;  // alternating runs of each side; the medians count

// The agent's side as a plain socket at the pipe's path (as an outside
// server would be), so that the client's own cost is what is compared.
// It answers every request with {22, 12} {22, 5, 0}.
void Serve(int listener) {
  const int fd = accept(listener, nullptr, nullptr);
  char request[64];
  auto reply = MakeMessage<IntResultReply>(API_GetDiscInfo);
  reply.body.value = 5;
  while (recv(fd, request, sizeof(request), 0) > 0) {
    if (send(fd, &reply, sizeof(reply), MSG_NOSIGNAL) <= 0) break;
  }
  close(fd);
}

double ClientRoundTripNs() {
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = lumi::PipeSocketPath("\\\\.\\pipe\\bench_agent");
  std::strcpy(addr.sun_path, path.c_str());
  unlink(path.c_str());
  bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  listen(listener, 4);
  std::thread thread(Serve, listener);
  CPipeClient client;
  while (client.InitConnection(u"bench_agent", 10) != S_OK) {
  }
  int32_t type = 0;
  bool right = true;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) right = client.GetDiscInfo(0, &type) == S_OK && type == 5 && right;
  const auto stop = std::chrono::steady_clock::now();
  client.Close();
  thread.join();
  close(listener);
  unlink(path.c_str());
  return right ? std::chrono::duration<double, std::nano>(stop - start).count() / kRounds : -1;
}

void BM_RoundTripRatio(benchmark::State& state) {
  lumi::bench::MeasurePair(
      state, kPairs, ClientRoundTripNs, [] { return lumi::bench::RawSeqpacketRoundTripNs(kRounds, 16, 20); }, 1.2,
      "a reply came back wrong");
}
BENCHMARK(BM_RoundTripRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the module against the same fake agent -------------------------------------

using lumi::test::AgentDouble;
using lumi::test::Bytes;
using lumi::test::MessageBytes;

constexpr int kModuleRounds = 2000;
constexpr int kEvents = 300;

std::u16string AgentName() { return lumi::Utf8ToUtf16(lumi::UserName()) + u"_Lumidisc_ZMCAgent"; }

// Reply 22 {6, 0} and reply 1 {0} (opening the callback pipe), built once.
AgentDouble::Answer Answer(const Bytes& request) {
  static const Bytes disc = MessageBytes(20).Int(0, 22).Int(4, 12).Int(8, 22).Int(12, 6).bytes();
  static const Bytes registered = MessageBytes(16).Int(0, 1).Int(4, 8).Int(8, 1).bytes();
  AgentDouble::Answer answer;
  if (lumi::test::IntAt(request, 0) == API_RegisterCallbackPipe) {
    answer.writes.push_back(registered);
    answer.open_callback = true;
  } else {
    answer.writes.push_back(disc);
  }
  return answer;
}

std::unique_ptr<AgentDouble> g_agent;
PyObject* g_get_disc_info = nullptr;  // _PyRelayorDisc.PyRelayor_GetDiscInfo
PyObject* g_disc_args = nullptr;      // (object, 4)
PyObject* g_callable = nullptr;       // the script callable of the events
PyObject* g_calls = nullptr;          // the list whose item 0 counts its calls

const char* const kSetUp = R"(
import os, shutil, sys, tempfile
stage = sys.argv[1]
folder = tempfile.mkdtemp(prefix='relayor_bench.')
os.mkdir(os.path.join(folder, 'Lib'))
for name in ('_PyRelayorDisc.so', 'PyRelayorDisc.py'):
    shutil.copy(os.path.join(stage, 'Lib', name), os.path.join(folder, 'Lib', name))
with open(os.path.join(folder, 'Agent.ini'), 'w') as ini:
    ini.write('[General]\nApplicationName=Lumidisc\n')
sys.path.insert(0, os.path.join(folder, 'Lib'))
import _PyRelayorDisc
relayor = _PyRelayorDisc.new_PyRelayor()
calls = [0]
def on_event(what, detail, drive):
    calls[0] += 1
_PyRelayorDisc.PyRelayor_SetCallback(relayor, on_event)
connected = _PyRelayorDisc.PyRelayor_Initialize(relayor)
get_disc_info = _PyRelayorDisc.PyRelayor_GetDiscInfo
disc_args = (relayor, 4)
)";

// The fake agent answers disc type 6: "DISC DVD_VIDEO".
double ModuleGetDiscInfoNs() {
  PyGILState_STATE gil = PyGILState_Ensure();
  bool right = true;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kModuleRounds; ++i) {
    PyObject* text = PyObject_Call(g_get_disc_info, g_disc_args, nullptr);
    right = text && PyUnicode_Check(text) && PyUnicode_CompareWithASCIIString(text, "DISC DVD_VIDEO") == 0 && right;
    Py_XDECREF(text);
  }
  const auto stop = std::chrono::steady_clock::now();
  PyErr_Clear();
  PyGILState_Release(gil);
  return right ? std::chrono::duration<double, std::nano>(stop - start).count() / kModuleRounds : -1;
}

double ClientGetDiscInfoNs(CPipeClient& client) {
  int32_t type = 0;
  bool right = true;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kModuleRounds; ++i) right = client.GetDiscInfo(4, &type) == S_OK && type == 6 && right;
  const auto stop = std::chrono::steady_clock::now();
  return right ? std::chrono::duration<double, std::nano>(stop - start).count() / kModuleRounds : -1;
}

// A sink that calls no script: what the client's own event path costs.
struct QuietSink : IPipeClientCallback {
  HRESULT ZMCAgent_OnDummy(int32_t) override { return S_OK; }
  HRESULT ZMCAgent_OnDeviceChange(int32_t, int32_t, int32_t) override { return S_OK; }
  HRESULT ZMCAgent_OnUSBPrinterChange(int32_t) override { return S_OK; }
  HRESULT ZMCAgent_OnYouTubeStatusChange(int32_t) override { return S_OK; }
  HRESULT ZMCAgent_OnPicorraStatusChange(int32_t, int32_t) override { return S_OK; }
};

// The fake agent serves a fixed number of connections and never takes one
// back, and the events of the second client go to the callback pipe it
// registered: so the C++ clients are made once, on their first use, and
// every repetition of a benchmark reuses them (main ends them before the
// fake agent).
struct Clients {
  CPipeClient disc;
  bool disc_connected = false;
  QuietSink sink;
  CPipeClient quiet{&sink};
  bool quiet_connected = false;
};
std::unique_ptr<Clients> g_clients;

Clients& TheClients() {
  if (!g_clients) g_clients = std::make_unique<Clients>();
  return *g_clients;
}

CPipeClient* DiscClient() {
  Clients& clients = TheClients();
  if (!clients.disc_connected) clients.disc_connected = clients.disc.InitConnection(AgentName().c_str(), 10000) == S_OK;
  return clients.disc_connected ? &clients.disc : nullptr;
}

// The client of callback pipe 1 (the module's is 0).
bool QuietClientReady() {
  Clients& clients = TheClients();
  if (!clients.quiet_connected) {
    clients.quiet_connected = clients.quiet.InitConnection(AgentName().c_str(), 10000) == S_OK &&
                              clients.quiet.InitPipeCallbackReceiverThread() == S_OK &&
                              g_agent->WaitForCallbacks(2, 10000);
  }
  return clients.quiet_connected;
}

void BM_ModuleGetDiscInfoRatio(benchmark::State& state) {
  // A failure is reported after the timed loop: a repetition that skips
  // before it would stop the whole program under repetitions.
  CPipeClient* const client = DiscClient();
  const bool connected = client != nullptr;
  lumi::bench::PairFigures figures;
  for (auto _ : state) {
    if (!connected) continue;
    figures = lumi::bench::PairedRuns(kPairs, ModuleGetDiscInfoNs, [client] { return ClientGetDiscInfoNs(*client); });
  }
  if (!connected) {
    state.SkipWithError("no connection to the fake agent");
    return;
  }
  if (figures.ours <= 0 || figures.anchor <= 0) {
    state.SkipWithError("an answer came back wrong");
    return;
  }
  lumi::bench::SetPair(state, figures.ours, figures.anchor, 1.3);
}
BENCHMARK(BM_ModuleGetDiscInfoRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

// How many times the script callable has run.
long ScriptCalls() {
  PyGILState_STATE gil = PyGILState_Ensure();
  const long calls = PyLong_AsLong(PyList_GetItem(g_calls, 0));
  PyGILState_Release(gil);
  return calls;
}

// Event 3 {0x8000, 4, 0}: 24 bytes; its answer 16. To the module's client
// (callback pipe 0), whose every event must reach the script callable, or
// to another (1), whose events reach no script.
// Every event must come back answered 0.
double EventNs(size_t callback) {
  static const Bytes event = MessageBytes(24).Int(0, 3).Int(4, 16).Int(8, 3).Int(12, 0x8000).Int(16, 4).bytes();
  static const Bytes answered = MessageBytes(16).Int(0, 1).Int(4, 8).Int(8, 1).Int(12, 0).bytes();
  const long calls_before = ScriptCalls();
  bool right = true;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kEvents; ++i) right = g_agent->SendEvent(event, callback) == answered && right;
  const auto stop = std::chrono::steady_clock::now();
  right = right && ScriptCalls() - calls_before == (callback == 0 ? kEvents : 0);
  return right ? std::chrono::duration<double, std::nano>(stop - start).count() / kEvents : -1;
}

// One call of the script callable from a native thread, as the receiver
// makes it; false when the call failed.
bool CallScriptOnce() {
  PyGILState_STATE gil = PyGILState_Ensure();
  PyObject* args = Py_BuildValue("(ssi)", "DEVICE CHANGED", "DEVICE ARRIVAL", 4);
  PyObject* result = args ? PyObject_CallObject(g_callable, args) : nullptr;
  const bool called = result != nullptr;
  Py_XDECREF(result);
  Py_XDECREF(args);
  PyGILState_Release(gil);
  return called;
}

// The callable called from a native thread in a loop of its own; -1 when a
// call failed.
double BareCallNs() {
  double ns = 0;
  bool right = true;
  const long calls_before = ScriptCalls();
  std::thread caller([&ns, &right] {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kEvents; ++i) right = CallScriptOnce() && right;
    ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kEvents;
  });
  caller.join();
  return right && ScriptCalls() - calls_before == kEvents ? ns : -1;
}

// The least an event can cost: a raw round trip of the event's sizes whose
// answering thread calls the script callable before it replies, as the
// module's receiver must. Timing the two apart, each in a tight loop of its
// own, leaves out what the interleaving costs any receiver (a thread woken
// from its read, cold to the interpreter) and made the pair unlike.
double RawEventWithCallNs() {
  const long calls_before = ScriptCalls();
  const double ns = lumi::bench::RawSeqpacketRoundTripNs(kEvents, 24, 16, CallScriptOnce);
  return ns > 0 && ScriptCalls() - calls_before == kEvents ? ns : -1;
}

void BM_ModuleEventRatio(benchmark::State& state) {
  const bool connected = QuietClientReady();
  std::vector<double> clients, raws, bares, separate;
  lumi::bench::PairFigures figures;
  for (auto _ : state) {
    if (!connected) continue;
    figures = lumi::bench::PairedRuns(
        kPairs,
        [&clients] {
          clients.push_back(EventNs(1));
          return EventNs(0);
        },
        [&raws, &bares, &separate] {
          raws.push_back(lumi::bench::RawSeqpacketRoundTripNs(kEvents, 24, 16));
          bares.push_back(BareCallNs());
          separate.push_back(bares.back() > 0 ? raws.back() + bares.back() : -1);
          return RawEventWithCallNs();
        });
  }
  if (!connected) {
    state.SkipWithError("no second client on the fake agent");
    return;
  }
  const double client = lumi::bench::MedianOf(clients);
  state.counters["raw_ns"] = lumi::bench::MedianOf(raws);
  state.counters["bare_call_ns"] = lumi::bench::MedianOf(bares);
  state.counters["raw_plus_bare_ns"] = lumi::bench::MedianOf(separate);
  if (figures.ours <= 0 || *std::min_element(clients.begin(), clients.end()) <= 0) {
    state.SkipWithError("an event came back without its answer 0 or its script call");
    return;
  }
  if (*std::min_element(bares.begin(), bares.end()) <= 0) {
    state.SkipWithError("a bare call of the script callable failed");
    return;
  }
  state.counters["client_alone_ns"] = client;
  lumi::bench::SetPair(state, figures.ours, figures.anchor, 1.5);
}
BENCHMARK(BM_ModuleEventRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Pipes live under the state root: a fresh one for this run.
  const lumi::bench::BenchRoot root;
  if (!root.ok()) return 1;
  // The fake agent serves the module and the C++ client alike.
  g_agent = std::make_unique<AgentDouble>(AgentName(), Answer, 4);
  Py_Initialize();
  PyObject* args = Py_BuildValue("[ss]", "relayor_bench", LUMI_BENCH_STAGE_DIR);
  PySys_SetObject("argv", args);
  Py_XDECREF(args);
  if (PyRun_SimpleString(kSetUp) != 0) return 1;
  PyObject* main_dict = PyModule_GetDict(PyImport_AddModule("__main__"));
  g_get_disc_info = PyDict_GetItemString(main_dict, "get_disc_info");
  g_disc_args = PyDict_GetItemString(main_dict, "disc_args");
  g_callable = PyDict_GetItemString(main_dict, "on_event");
  g_calls = PyDict_GetItemString(main_dict, "calls");
  PyObject* connected = PyDict_GetItemString(main_dict, "connected");
  if (!g_get_disc_info || !g_disc_args || !g_callable || !g_calls || !connected || PyLong_AsLong(connected) != 1) return 1;
  // Other threads take the interpreter lock from here on.
  PyThreadState* main_state = PyEval_SaveThread();
  if (!g_agent->WaitForCallbacks(1, 10000)) return 1;

  lumi::bench::RunBenchmarks(&argc, argv);
  g_clients.reset();
  PyEval_RestoreThread(main_state);
  PyRun_SimpleString("_PyRelayorDisc.delete_PyRelayor(relayor)\nshutil.rmtree(folder, ignore_errors=True)\n");
  g_agent.reset();
  return 0;
}
