// A request 22 round trip through CPipeServer (a 16-byte request, a 20-byte
// reply) against a raw SOCK_SEQPACKET ping-pong of the same sizes, and
// callback events per second to three registered clients, in one run;
// prints the round-trip ratio (target: under 1.5).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PyRelayorDisc/agent_pipe_protocol.h"
#include "pipe/pipe.h"
#include "support/bench_setup.h"
#include "support/pairs.h"
#include "support/raw_seqpacket.h"
#include "pipe_server.h"

namespace {

namespace ap = lumi::agentpipe;
using Clock = std::chrono::steady_clock;

// Times a real CPipeServer from the client's end of its pipes, with DiscSink in the place of the
// agent's frame. Both benchmarks start a server under a pipe name of their own, open it with
// Connect and finish a first exchange before the clock starts, so setup is not counted. The
// round-trip side sends one request at a time and waits for its reply. The event side queues
// everything from one thread while three others read and answer. The pipes need the state root
// that main makes first.
constexpr int kRounds = 4000;
constexpr int kPairs = 7;  // alternating runs of each side; the medians count
constexpr int kEvents = 3000;

// Answers request 22 with disc type 4; everything else does nothing.
class DiscSink : public IPipeServerCallback {
 public:
  // Set after construction, because the server's constructor already needs the sink. FireEvent
  // uses it without a test, so it has to be set before an event can arrive.
  CPipeServer* server = nullptr;
  HRESULT FireEvent(int32_t id, const void* payload, int32_t length) override {
    return server->QueueCallback(id, payload, length);
  }
  HRESULT Dummy() override { return S_OK; }
  HRESULT GetDriveInfo(int32_t, int32_t*, BSTR*) override { return S_OK; }
  int32_t YouTube_Login(BSTR, BSTR) override { return 0; }
  HRESULT YouTube_Upload(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) override { return S_OK; }
  int32_t YouTube_GetUploading() override { return 0; }
  HRESULT YouTude_GetCategoryCount(int32_t*) override { return S_OK; }
  HRESULT YouTude_GetCategoryID(int32_t, BSTR*) override { return S_OK; }
  HRESULT YouTude_GetCategoryName(int32_t, BSTR*) override { return S_OK; }
  HRESULT Picorra_InitUploadToNewAlbumSession(BSTR) override { return S_OK; }
  HRESULT Picorra_InitUploadToExistingAlbumSession(int32_t) override { return S_OK; }
  HRESULT Picorra_GetAuthcode(BSTR*) override { return S_OK; }
  HRESULT Picorra_GetSmartServer(BSTR*) override { return S_OK; }
  HRESULT Picorra_SetAuthcode(BSTR) override { return S_OK; }
  HRESULT Picorra_SetSmartServer(BSTR) override { return S_OK; }
  HRESULT Picorra_Login(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, int32_t, int32_t, BSTR*) override { return S_OK; }
  HRESULT Picorra_GetAlbums(BSTR, BSTR, int32_t, int32_t*, int32_t*) override { return S_OK; }
  HRESULT Picorra_GetAlbumByIndex(int32_t, tagALBUMINFO*) override { return S_OK; }
  HRESULT Picorra_InsertUploadFile(BSTR) override { return S_OK; }
  HRESULT Picorra_StartUpload() override { return S_OK; }
  HRESULT SendToFrame(UINT, WPARAM, LPARAM) override { return S_OK; }
  // Ignores the drive number. RoundTrip compares the reply with this 4, so the two must change
  // together; type must not be null.
  HRESULT GetDiscInfo(int32_t, int32_t* type) override {
    *type = 4;
    return S_OK;
  }
  HRESULT Reserved22() override { return S_OK; }
  HRESULT Reserved23() override { return S_OK; }
};

// Returns only with an open pipe. When all instances are taken it waits up to 1000 ms for a free
// one; after other errors, such as a server that has not made its pipe yet, it yields and tries
// again.
HANDLE Connect(const std::u16string& name) {
  const std::u16string path = u"\\\\.\\pipe\\" + name;
  for (;;) {
    HANDLE pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return pipe;
    if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(path.c_str(), 1000);
    else std::this_thread::yield();
  }
}

// True when the reply is whole and carries the sink's disc type 4.
bool RoundTrip(HANDLE pipe, const ap::Message<ap::IntBody>& request) {
  DWORD done = 0;
  ap::Message<ap::IntResultReply> reply{};
  // ReadFile overwrites the count left by WriteFile, so the size test applies to the reply. A
  // short reply fails even if its value happens to be right.
  return WriteFile(pipe, &request, sizeof(request), &done, nullptr) &&
         ReadFile(pipe, &reply, sizeof(reply), &done, nullptr) && done == sizeof(reply) && reply.body.value == 4;
}

double ServerRoundTripNs() {
  // Declared before the server and so destroyed after it: the server holds a pointer to the sink
  // while it shuts down.
  DiscSink sink;
  CPipeServer server(&sink);
  sink.server = &server;
  server.InitPipeServerProducerThread(u"bench_ZMCAgent");
  HANDLE pipe = Connect(u"bench_ZMCAgent");
  // A client handle starts in byte mode; message mode makes each read end at the boundary of one
  // reply.
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  auto request = ap::MakeMessage<ap::IntBody>(ap::API_GetDiscInfo);
  RoundTrip(pipe, request);  // the receiver is up
  bool right = true;
  const auto start = Clock::now();
  // RoundTrip stands on the left so that it still runs after a wrong reply. The other way round,
  // && would skip the remaining rounds and the time would look too short.
  for (int i = 0; i < kRounds; ++i) right = RoundTrip(pipe, request) && right;
  const auto stop = Clock::now();
  CloseHandle(pipe);
  // The mean of one round trip: 40 ms for 4000 rounds gives 10000 ns. A single wrong reply turns
  // the whole sample into -1.
  return right ? std::chrono::duration<double, std::nano>(stop - start).count() / kRounds : -1;
}

void BM_RoundTripRatio(benchmark::State& state) {
  lumi::bench::MeasurePair(
      state, kPairs, ServerRoundTripNs, [] { return lumi::bench::RawSeqpacketRoundTripNs(kRounds, 16, 20); }, 1.5,
      "a reply came back wrong");
}
// One iteration is enough, since MeasurePair repeats both sides kPairs times by itself.
BENCHMARK(BM_RoundTripRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

// Three clients each register a callback pipe and answer every event.
void BM_CallbackEventsToThreeClients(benchmark::State& state) {
  double per_second = 0;
  for (auto _ : state) {
    DiscSink sink;
    CPipeServer server(&sink);
    sink.server = &server;
    server.InitPipeServerProducerThread(u"bench_events_ZMCAgent");
    std::vector<HANDLE> clients, callbacks;
    std::vector<std::thread> answerers;
    std::atomic<int> answered{0};
    for (int i = 0; i < 3; ++i) {
      // Each client needs a path of its own, ending in 0, 1 or 2. It is sent in the registration
      // below, so that the server can open the pipe from its side.
      const std::u16string path = u"\\\\.\\pipe\\bench-cb-" + std::u16string(1, static_cast<char16_t>(u'0' + i));
      HANDLE callback = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 10240, 10240, 0, nullptr);
      OVERLAPPED connect{};
      connect.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      // Started overlapped, because the server learns the path only from the request sent further
      // down. A blocking connect would wait here for a server that has not been told where to go.
      ConnectNamedPipe(callback, &connect);
      HANDLE client = Connect(u"bench_events_ZMCAgent");
      ap::Message<ap::TextBody> request = ap::MakeMessage<ap::TextBody>(ap::API_RegisterCallbackPipe);
      ap::PutText(request.body.text, ap::kTextChars, path);
      DWORD done = 0;
      ap::Message<ap::ResultReply> reply{};
      WriteFile(client, &request, sizeof(request), &done, nullptr);
      ReadFile(client, &reply, sizeof(reply), &done, nullptr);
      // Waits until the server has opened the callback pipe, so this client is connected before
      // the first event is queued. The event handle and the OVERLAPPED must stay valid until this
      // returns.
      GetOverlappedResult(callback, &connect, &done, TRUE);
      CloseHandle(connect.hEvent);
      clients.push_back(client);
      callbacks.push_back(callback);
      // The handle is captured by value because the variable ends with this pass of the loop; the
      // counter is shared by reference and outlives the threads, which are joined below.
      answerers.emplace_back([callback, &answered] {
        char event[64];
        auto answer = ap::MakeMessage<ap::AnswerBody>(ap::CB_Answer);
        DWORD n = 0;
        // Stops after exactly kEvents reads, so no closing signal is needed. A failed read ends
        // the thread early and lowers the total.
        for (int e = 0; e < kEvents; ++e) {
          if (!ReadFile(callback, event, sizeof(event), &n, nullptr)) break;
          WriteFile(callback, &answer, sizeof(answer), &n, nullptr);
          ++answered;
        }
      });
    }
    const ap::CallbackThreeBody body = {ap::CB_ZMCAgent_OnDeviceChange, 0x8000, 4, 0};
    const auto start = Clock::now();
    for (int e = 0; e < kEvents; ++e) server.QueueCallback(body.id, &body, sizeof(body));
    // The clock stops only when the slowest client has answered its last event, so delivery is
    // timed and not just queueing.
    for (std::thread& t : answerers) t.join();
    const auto stop = Clock::now();
    // Counts the answers of all three clients: a full run has 3 x 3000 = 9000, and 9000 in half a
    // second gives 18000 per second.
    per_second = answered / std::chrono::duration<double>(stop - start).count();
    // Closed only after the join, as the threads read from the callback pipes until then.
    for (HANDLE h : clients) CloseHandle(h);
    for (HANDLE h : callbacks) CloseHandle(h);
  }
  state.counters["events_per_s"] = per_second;
  std::printf("callback events delivered to three clients: %.0f per second\n", per_second);
}
BENCHMARK(BM_CallbackEventsToThreeClients)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Pipes live under the state root: a fresh one for this run.
  const std::string root = lumi::bench::MakeBenchRoot();
  // An empty root means none could be made; leaving here keeps the benchmarks from running without
  // one.
  if (root.empty()) return 1;
  lumi::bench::RunBenchmarks(&argc, argv);
  // Removed last, when the servers of both benchmarks are gone and their pipes are no longer in
  // use.
  std::system(("rm -rf " + root).c_str());
  return 0;
}
