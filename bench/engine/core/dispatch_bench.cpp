// ExecCommand against calling the same row handlers directly, for a field
// row (120) and a forwarded row (39), alternating (target: ratio at most
// 1.5).
#include <benchmark/benchmark.h>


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
int g_requests = 0;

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

// ns per call over kCalls; -1 when a call does not succeed.
double DispatchNs(uint32_t number) {
  CMMAPI& engine = Engine();
  int64_t block[2] = {1, 0};
  bool right = true;
  const double ns = lumi::bench::NsPerRun([&] { right = SUCCEEDED(engine.ExecCommand(number, block)) && right; }, kCalls);
  return right ? ns : -1;
}

double DirectNs(uint32_t number) {
  CMMAPI& engine = Engine();
  const CommandRow* row = FindCommandRow(number);
  if (!row) return -1;
  int64_t block[2] = {1, 0};
  bool right = true;
  const double ns = lumi::bench::NsPerRun([&] { right = SUCCEEDED(row->handler(engine, block)) && right; }, kCalls);
  return right ? ns : -1;
}

// ExecCommand against the row's handler called directly, alternating.
void DispatchAgainstDirect(benchmark::State& state, uint32_t number) {
  lumi::bench::MeasurePair(state, kPairs, [number] { return DispatchNs(number); },
                           [number] { return DirectNs(number); }, 1.5, "a command failed");
}

BENCHMARK_CAPTURE(DispatchAgainstDirect, field_row_120, MMCMD_GET_STREAM_CHANGE_IDLE)->Iterations(1);
BENCHMARK_CAPTURE(DispatchAgainstDirect, forwarded_row_39, MMCMD_PLAYER_REQUEST_9)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  lumi::bench::RunBenchmarks(&argc, argv);
  delete g_engine;
  return 0;
}
