// A CPipeClient request/reply round trip (request 22: a 16-byte request, a
// 20-byte reply) against a raw SOCK_SEQPACKET ping-pong of the same sizes,
// in the same run; prints the ratio (target: under 1.5).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "PyRelayorDisc/agent_pipe_protocol.h"
#include "PyRelayorDisc/pipe_client.h"
#include "paths/paths.h"
#include "pipe/pipe.h"
#include "support/bench_setup.h"
#include "support/raw_seqpacket.h"

namespace {

using namespace lumi::agentpipe;

constexpr int kRounds = 4000;
constexpr int kPairs = 7;  // alternating runs; the fastest of each kind counts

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
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) client.GetDiscInfo(0, &type);
  const auto stop = std::chrono::steady_clock::now();
  client.Close();
  thread.join();
  close(listener);
  unlink(path.c_str());
  return std::chrono::duration<double, std::nano>(stop - start).count() / kRounds;
}

void BM_RoundTripRatio(benchmark::State& state) {
  lumi::bench::RoundTripComparison best;
  for (auto _ : state) best = lumi::bench::FastestAgainstRawSeqpacket(kPairs, kRounds, ClientRoundTripNs);
  const double client = best.ours_ns, raw = best.raw_ns;
  state.counters["client_ns"] = client;
  state.counters["raw_ns"] = raw;
  state.counters["ratio"] = client / raw;
  std::printf("CPipeClient round trip %.0f ns, raw seqpacket %.0f ns, ratio %.2f (target < 1.5)\n", client, raw,
              client / raw);
}
BENCHMARK(BM_RoundTripRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Pipes live under the state root: a fresh one for this run.
  const std::string root = lumi::bench::MakeBenchRoot();
  if (root.empty()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::system(("rm -rf " + root).c_str());
  return 0;
}
