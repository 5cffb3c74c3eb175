// The media-player path against the player it drives, on one engine: the
// engine's play-state query through the host (the client polls it every
// 10 ms) against get_playState on the same player, and the event sink's
// Invoke of PlayStateChange against calling PlayStateChange directly. The
// player is the stand-in system player playing a small MPEG file made for
// the run; its answers cost the same on both sides. Every call's answer is
// checked on both sides (the playing state; paused reaching the client).
// One run; both time ratios are printed at the end (targets under 2 and
// under 3).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "control/wmp_adapters.h"
#include "control/wmp_event_sink.h"
#include "control/wmp_host.h"
#include "core/cmmapi.h"
#include "media/media.h"
#include "support/bench_setup.h"
#include "support/pairs.h"

namespace {

// Counts the play states it is given, so that each event timed can be
// checked to have reached the client.
struct QuietCallback final : IQVWMPCallback {
  long playStates = 0;
  int32_t lastPlayState = -1;
  HRESULT Reserved0() override { return S_OK; }
  HRESULT Notify(int32_t, void*, intptr_t) override { return S_OK; }
  HRESULT OnPlayStateChange(int32_t state) override {
    ++playStates;
    lastPlayState = state;
    return S_OK;
  }
  HRESULT OnOpenStateChange(int32_t) override { return S_OK; }
  HRESULT OnMediaError() override { return S_OK; }
  HRESULT OnPlaybackEnd() override { return S_OK; }
};

struct Container final : IMMAPICallbackContainer {
  IQVWMPCallback* callback;
  explicit Container(IQVWMPCallback* c) : callback(c) {}
  HRESULT GetCallback(BSTR, void** out) override { return *out = callback, S_OK; }
};

// Two seconds of 64 x 48 MPEG-1 video, made with ffmpeg in the run's root.
std::u16string MakeMovie(const std::string& root) {
  const std::string path = root + "/movie.mpg";
  const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=2:size=64x48:rate=25 "
                              "-c:v mpeg1video -f mpeg '" + path + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "ffmpeg could not make %s\n", path.c_str());
  return std::u16string(path.begin(), path.end());
}

struct Bench {
  QuietCallback callback;
  Container container{&callback};
  CMMAPI* engine = nullptr;
  explicit Bench(const std::string& root) {
    EngineCreatorTable() = DefaultEngineCreators();
    engine = CMMAPI::Create();
    engine->mediaPlayerHost = EngineCreatorTable().mediaPlayerHost.Make(engine);
    auto pair = EngineCreatorTable().adapterPairs[static_cast<int>(AdapterPairKind::kMediaPlayer)].create(engine);
    engine->mediaControl.reset(pair.first);
    engine->mediaInfo.reset(pair.second);
    const RECT rect{10, 30, 900, 530};
    host()->CreateHostWindow("QVVideoWindow", nullptr, rect, WS_CHILD);
    host()->CreatePlayer(0x20000);
    host()->SetCallback(&container);
    host()->OpenMedia(SysAllocString(MakeMovie(root).c_str()));
    host()->Play(-1);
  }
  ~Bench() { delete engine; }
  WmpHostWindow* host() { return static_cast<WmpHostWindow*>(engine->mediaPlayerHost.get()); }
};

Bench* g_bench = nullptr;

// Each query answers whether it gave the state the set-up left the player
// in: playing, which the engine folds to running (2) at the rate Play set
// (1.0, in ten-thousandths).
bool EngineQuery() {
  int32_t state = 0, speed = 0;
  return g_bench->engine->GetPlayState(10, &state, &speed) == S_OK && state == 2 && speed == 10000;
}

bool PlayerQuery() {
  WMPPlayState state = wmppsUndefined;
  return g_bench->host()->player()->get_playState(&state) == S_OK && state == wmppsPlaying;
}

// Paused: the sink reports it to the client once and re-applies nothing;
// each side answers whether the client got it and the sink kept it.
bool PausedReached(long before) {
  const QuietCallback& callback = g_bench->callback;
  return callback.playStates == before + 1 && callback.lastPlayState == wmppsPaused &&
         g_bench->host()->sink()->lastPlayState() == wmppsPaused;
}

bool SinkInvoke() {
  const long before = g_bench->callback.playStates;
  VARIANT arg{};
  arg.vt = VT_I4;
  arg.lVal = wmppsPaused;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  // The sink answers every event so, handled or not.
  const HRESULT hr = static_cast<IDispatch*>(g_bench->host()->sink())
                         ->Invoke(WmpEventId::kPlayStateChange, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                                  nullptr, nullptr);
  return hr == DISP_E_MEMBERNOTFOUND && PausedReached(before);
}

bool SinkDirect() {
  const long before = g_bench->callback.playStates;
  g_bench->host()->sink()->PlayStateChange(wmppsPaused);
  return PausedReached(before);
}

// Each single call, failing the benchmark on a wrong answer.
void BM_EngineGetPlayState(benchmark::State& state) { lumi::bench::TimeCheckedCalls(state, EngineQuery); }
BENCHMARK(BM_EngineGetPlayState);

void BM_PlayerGetPlayState(benchmark::State& state) { lumi::bench::TimeCheckedCalls(state, PlayerQuery); }
BENCHMARK(BM_PlayerGetPlayState);

void BM_SinkInvoke(benchmark::State& state) { lumi::bench::TimeCheckedCalls(state, SinkInvoke); }
BENCHMARK(BM_SinkInvoke);

void BM_SinkDirect(benchmark::State& state) { lumi::bench::TimeCheckedCalls(state, SinkDirect); }
BENCHMARK(BM_SinkDirect);

// CMMAPI::GetPlayState on the host path against get_playState, alternating.
void BM_PairGetPlayState(benchmark::State& state) {
  lumi::bench::MeasureCallPair(state, 15, 20000, EngineQuery, PlayerQuery, 2);
}
BENCHMARK(BM_PairGetPlayState)->Iterations(1);

// CWmpEventSink::Invoke(PlayStateChange) against PlayStateChange, alternating.
void BM_PairInvoke(benchmark::State& state) {
  lumi::bench::MeasureCallPair(state, 15, 20000, SinkInvoke, SinkDirect, 3);
}
BENCHMARK(BM_PairInvoke)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  const lumi::bench::BenchRoot root;
  if (!root.ok()) return 1;
  int status = 0;
  {
    Bench bench(root.path());
    g_bench = &bench;
    status = lumi::bench::RunBenchmarks(&argc, argv);
    g_bench = nullptr;
  }
  return status;
}
