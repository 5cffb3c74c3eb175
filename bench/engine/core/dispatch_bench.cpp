// ExecCommand against calling the same row handlers directly, for a field
// row (120) and a forwarded row (39); prints the ratios (target: under 1.5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/cmmapi.h"
#include "core/command_targets.h"
#include "core/engine_creators.h"
#include "core/exec_command.h"
#include "core/mmapi_command.h"
#include "graph/graph_builder.h"
#include "graph_test_kit.h"
#include "support/ratio_reporter.h"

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

void Dispatch(benchmark::State& state, uint32_t number) {
  CMMAPI& engine = Engine();
  int64_t block[2] = {1, 0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.ExecCommand(number, block));
    benchmark::ClobberMemory();
  }
}

void Direct(benchmark::State& state, uint32_t number) {
  CMMAPI& engine = Engine();
  const CommandRow* row = FindCommandRow(number);
  int64_t block[2] = {1, 0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(row->handler(engine, block));
    benchmark::ClobberMemory();
  }
}

BENCHMARK_CAPTURE(Dispatch, field_row_120, MMCMD_GET_STREAM_CHANGE_IDLE);
BENCHMARK_CAPTURE(Direct, field_row_120, MMCMD_GET_STREAM_CHANGE_IDLE);
BENCHMARK_CAPTURE(Dispatch, forwarded_row_39, MMCMD_PLAYER_REQUEST_9);
BENCHMARK_CAPTURE(Direct, forwarded_row_39, MMCMD_PLAYER_REQUEST_9);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumi::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* row : {"field_row_120", "forwarded_row_39"}) {
    const double dispatch = reporter.times[std::string("Dispatch/") + row];
    const double direct = reporter.times[std::string("Direct/") + row];
    if (direct > 0) std::printf("dispatch/direct %s: %.2f (target < 1.5)\n", row, dispatch / direct);
  }
  delete g_engine;
  benchmark::Shutdown();
  return 0;
}
