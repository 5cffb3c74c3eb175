// A set/wait round trip between two threads (each sets the other's
// auto-reset event and waits on its own) while 64 unrelated threads wait on
// events of their own, against the same round trip with nobody else
// waiting. A signal wakes only the waits on its object, so the bystanders
// cost next to nothing (target: ratio at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "support/bench_setup.h"
#include "support/pairs.h"
#include "sync/sync.h"

namespace {

constexpr int kRounds = 20000;
constexpr int kPairs = 7;
constexpr int kBystanders = 64;

double RoundTripNs() {
  HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  lumi::Thread echo([&] {
    for (int i = 0; i < kRounds; ++i) {
      WaitForSingleObject(ping, INFINITE);
      SetEvent(pong);
    }
  });
  bool right = true;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    SetEvent(ping);
    right = WaitForSingleObject(pong, INFINITE) == WAIT_OBJECT_0 && right;
  }
  const auto stop = std::chrono::steady_clock::now();
  echo.Join();
  CloseHandle(ping);
  CloseHandle(pong);
  return right ? std::chrono::duration<double, std::nano>(stop - start).count() / kRounds : -1;
}

// Threads that each wait on an event of their own until released.
class Bystanders {
 public:
  explicit Bystanders(int count) {
    for (int i = 0; i < count; ++i) {
      HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      events_.push_back(event);
      threads_.push_back(std::make_unique<lumi::Thread>([event] { WaitForSingleObject(event, INFINITE); }));
    }
  }
  ~Bystanders() {
    for (HANDLE event : events_) SetEvent(event);
    for (auto& thread : threads_) thread->Join();
    for (HANDLE event : events_) CloseHandle(event);
  }

 private:
  std::vector<HANDLE> events_;
  std::vector<std::unique_ptr<lumi::Thread>> threads_;
};

void BM_SetWaitRoundTripWithBystanders(benchmark::State& state) {
  lumi::bench::MeasurePair(
      state, kPairs,
      [] {
        Bystanders bystanders(kBystanders);
        return RoundTripNs();
      },
      [] { return RoundTripNs(); }, 1.5, "a wait did not end signalled");
}
BENCHMARK(BM_SetWaitRoundTripWithBystanders)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return lumi::bench::RunBenchmarks(&argc, argv); }
