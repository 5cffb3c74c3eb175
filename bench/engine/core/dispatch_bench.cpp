// ExecCommand against calling the same row handlers directly, for a field
// row (120) and a forwarded row (39), alternating, every answer checked
// (target: ratio at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "core/cmmapi.h"
#include "core/command_targets.h"
#include "core/engine_creators.h"
#include "core/exec_command.h"
#include "core/mmapi_command.h"
#include "graph/graph_builder.h"
#include "graph_test_kit.h"
#include "support/pairs.h"

namespace {

graphtest::FakeEngine g_graphEngine;
CMMAPI* g_engine = nullptr;
int64_t g_requests = 0;

HRESULT CountRequest(TGraphUtility*, int32_t value) {
  g_requests += value;
  return S_OK;
}

CMMAPI& Engine() {
  if (!g_engine) {
    EngineCreatorTable().graphBuilder = {[](CMMAPI*) { return new TQVGraphBuilder(&g_graphEngine); },
                                         [](TQVGraphBuilder* b) { delete b; }};
    g_engine = CMMAPI::Create();
    CommandTargetTable().TGraphUtility_PlayerRequest9 = &CountRequest;
  }
  return *g_engine;
}

constexpr int kCalls = 200000;
constexpr int kPairs = 9;

// ns per call of `call` (one command on a block) over kCalls; -1 when an
// answer was wrong. Every answer is checked: row 120 writes 1 into the
// block's first word (no stream change is pending), so the word is cleared
// before each call and read after it; row 39 hands the word 1 to the
// operation, whose count must grow by one a call. The loop keeps its
// tally in a register, as a caller would: a tally in memory would chain
// every call to the one before.
template <typename Call>
double CheckedNs(uint32_t number, Call call) {
  const bool writes_word = number == MMCMD_GET_STREAM_CHANGE_IDLE;
  int64_t block[2] = {1, 0};
  const int64_t before = g_requests;
  int wrong = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) {
    if (writes_word) block[0] = 0;
    wrong += call(block) != S_OK || block[0] != 1;
  }
  const auto stop = std::chrono::steady_clock::now();
  if (wrong != 0 || g_requests - before != (writes_word ? 0 : kCalls)) return -1;
  return std::chrono::duration<double, std::nano>(stop - start).count() / kCalls;
}

double DispatchNs(uint32_t number) {
  CMMAPI& engine = Engine();
  return CheckedNs(number, [&engine, number](int64_t* block) { return engine.ExecCommand(number, block); });
}

double DirectNs(uint32_t number) {
  CMMAPI& engine = Engine();
  const CommandRow* row = FindCommandRow(number);
  if (!row) return -1;
  return CheckedNs(number, [&engine, row](int64_t* block) { return row->handler(engine, block); });
}

// ExecCommand against the row's handler called directly, alternating.
void DispatchAgainstDirect(benchmark::State& state, uint32_t number) {
  lumi::bench::MeasurePair(state, kPairs, [number] { return DispatchNs(number); },
                           [number] { return DirectNs(number); }, 1.5, "a command gave a wrong answer");
}

BENCHMARK_CAPTURE(DispatchAgainstDirect, field_row_120, MMCMD_GET_STREAM_CHANGE_IDLE)->Iterations(1);
BENCHMARK_CAPTURE(DispatchAgainstDirect, forwarded_row_39, MMCMD_PLAYER_REQUEST_9)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  lumi::bench::RunBenchmarks(&argc, argv);
  delete g_engine;
  return 0;
}
