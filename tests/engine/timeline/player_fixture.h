// A timeline player on a real engine: the engine's graph holds a test
// filter answering the navigator's requests and the substitute audio
// mixer (each request recorded with its sizes), the information adapter
// is a fake whose location the test sets, D: and E: are mapped as CD/DVD
// drives, and projects are files the tests write through a model of
// their own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "core/engine_creators.h"
#include "core/engine_testing.h"
#include "drives/drives.h"
#include "graph/graph_builder.h"
#include "graph/graph_process_flags.h"
#include "graph/graph_records.h"
#include "graph_test_kit.h"
#include "private_filter.h"
#include "support/test_support.h"
#include "timeline/plm_player.h"
#include "timeline_fixtures.h"

namespace player_test {

using plm_test::TC;
namespace priv = lumi::priv;

// GUIDs of the discs in D: and E:.
inline GUID G(uint32_t n) { return {n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}; }

// An information adapter whose location (the source clock) the test sets.
class FakeInfo : public CNullMediaInfo {
 public:
  using CNullMediaInfo::CNullMediaInfo;
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override {
    ++location_calls;
    if (FAILED(location_result.load())) return location_result;
    std::memset(location, 0, sizeof *location);
    // The time this reading tells is taken before the hook runs: the hook
    // acts just after the source was read.
    const PLMTimecode code = source;
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> hold(hook_lock);
      hook.swap(on_next_reading);
    }
    if (hook) hook();
    std::memcpy(&location->TimeCode, &code, sizeof code);
    return 0;
  }
  // The disc's stream counts.
  HRESULT GetCurrentAudio(ULONG* available, ULONG* current) override {
    *available = audio_streams;
    *current = 0;
    return 0;
  }
  HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) override {
    *available = subpicture_streams;
    *current = 0;
    *disabled = FALSE;
    return 0;
  }
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) override {
    std::memset(attributes, 0, sizeof *attributes);
    attributes->ulAspectX = aspect_x;
    attributes->ulAspectY = aspect_y;
    return 0;
  }
  std::atomic<PLMTimecode> source{0};
  std::atomic<HRESULT> location_result{0};
  std::atomic<int> location_calls{0};
  ULONG aspect_x = 4, aspect_y = 3;
  ULONG audio_streams = 0, subpicture_streams = 0;
  // Runs once, inside the next reading of the location.
  void OnNextReading(std::function<void()> hook) {
    std::lock_guard<std::mutex> hold(hook_lock);
    on_next_reading = std::move(hook);
  }
  std::mutex hook_lock;
  std::function<void()> on_next_reading;
};

// A new video renderer of the class `clsid` in `graph`; empty when it
// cannot be made or added.
inline lumi::ComPtr<IBaseFilter> AddRenderer(IGraphBuilder* graph, const CLSID& clsid) {
  lumi::ComPtr<IBaseFilter> renderer;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid())) ||
      FAILED(graph->AddFilter(renderer.Get(), u"Renderer"))) {
    renderer.Reset();
  }
  return renderer;
}

struct Request {
  uint32_t id;
  uint32_t in_size;
  uint32_t out_size;
  std::vector<uint8_t> in;  // the bytes of in (12 for 36 and 38)
};

class PlayerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessGraphFlags().Reset();
    ResetMMAPISingletonForTesting();
    EngineCreatorTable() = DefaultEngineCreators();
    setenv("LD_LIBRARY_PATH", lumi::test::StageDir().c_str(), 1);
    folder = lumi::test::MakeTempDir("player");
    for (char letter : {'D', 'E'}) {
      const std::string dir = lumi::test::MakeTempDir(std::string("drive") + letter);
      lumi::DriveMapEntry entry;
      entry.path = dir;
      entry.type = "cdrom";
      ASSERT_TRUE(lumi::SetDriveMapEntry(letter, entry));
    }
    engine = EngineFromPrimary(GetMultiMMAPI());
    ASSERT_NE(engine, nullptr);
    graph = graphtest::NewGraph();
    ASSERT_TRUE(graph);
    builder()->graphBuilder = graph.Get();
    graph->AddRef();
    // No reference clock: the only thread waiting on the virtual clock is
    // the player's worker.
    lumi::ComPtr<IMediaFilter> filter;
    graph->QueryInterface(IID_IMediaFilter, filter.OutVoid());
    if (filter) filter->SetSyncSource(nullptr);
    navigator = graphtest::MakePrivateFilter(
        u"Navigator", {}, {priv::NavigatorRequest::kIid, priv::SubstituteAudioMixer::kIid}, {}, GUID_NULL, &nav);
    ASSERT_EQ(graph->AddFilter(navigator.Get(), u"Navigator"), S_OK);
    nav->fake().On<priv::NavigatorRequest::Request>(
        [this](uint32_t id, void* in, uint32_t in_size, void* out, uint32_t out_size, uint32_t*) {
          return Answer(id, in, in_size, out, out_size);
        });
    nav->fake().On<priv::SubstituteAudioMixer::GetMainLevel>([this](double* level, int32_t) {
      *level = main_level;
      return S_OK;
    });
    nav->fake().On<priv::SubstituteAudioMixer::SetLevels>([this](double main, double substitute) {
      std::lock_guard<std::mutex> hold(lock);
      levels.push_back({main, substitute});
      return S_OK;
    });
    nav->fake().On<priv::SubstituteAudioMixer::Start>(
        [this](int32_t, int32_t, int32_t delay, const char16_t*, uint32_t*, double main, double substitute, int32_t) {
          std::lock_guard<std::mutex> hold(lock);
          starts.push_back({main, substitute});
          start_delays.push_back(delay);
          return S_OK;
        });
    nav->fake().On<priv::SubstituteAudioMixer::Open>([](const char16_t*, int32_t* opened) {
      *opened = 1;
      return S_OK;
    });
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&engine->graphMediaControl));
    info = new FakeInfo(engine);
    engine->mediaInfo.reset(info);
    player = static_cast<IPLMPlayer*>(engine->GetInterface(32));
    ASSERT_NE(player, nullptr);
    object = static_cast<CPLMPlayer*>(player);
  }

  void TearDown() override {
    if (engine) ReleaseMultiMMAPI(engine);
    EngineCreatorTable() = DefaultEngineCreators();
    ProcessGraphFlags().Reset();
    for (char letter : {'D', 'E'}) lumi::SetDriveMapEntry(letter, lumi::DriveMapEntry{});
  }

  TQVGraphBuilder* builder() { return engine->graphBuilder.get(); }

  HRESULT Answer(uint32_t id, void* in, uint32_t in_size, void* out, uint32_t out_size) {
    Request r{id, in_size, out_size, {}};
    if ((id == 36 || id == 38) && in) {
      const uint8_t* bytes = static_cast<const uint8_t*>(in);
      r.in.assign(bytes, bytes + (id == 38 ? 4 : 12));
    }
    if (id == 38 && out) {
      const uint8_t* bytes = static_cast<const uint8_t*>(out);
      r.in.insert(r.in.end(), bytes, bytes + 4);
    }
    {
      std::lock_guard<std::mutex> hold(lock);
      requests.push_back(r);
    }
    if (id == 33) {
      const auto* block = static_cast<const NavigatorPointerBlock*>(in);
      const std::u16string root = reinterpret_cast<const char16_t*>(block->pointer);
      auto it = discs.find(root);
      if (it == discs.end()) return E_FAIL;
      std::memcpy(out, &it->second, sizeof(GUID));
      return S_OK;
    }
    if (id == 38) return jump_result;
    return S_OK;
  }

  std::vector<Request> Requests(uint32_t id = 0) {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<Request> out;
    for (const Request& r : requests)
      if (id == 0 || r.id == id) out.push_back(r);
    return out;
  }
  void ClearRequests() {
    std::lock_guard<std::mutex> hold(lock);
    requests.clear();
  }

  // Engine events the player posted, as {code, param1, param2}.
  std::vector<std::array<intptr_t, 3>> Events() {
    std::vector<std::array<intptr_t, 3>> out;
    lumi::ComPtr<IMediaEvent> events;
    if (FAILED(graph->QueryInterface(IID_IMediaEvent, events.OutVoid()))) return out;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      if (code >= EV_PLM_CLIP_MEDIA && code <= EV_PLM_PRIMARY_CLIP) out.push_back({code, p1, p2});
      events->FreeEventParams(code, p1, p2);
    }
    return out;
  }

  // A primary clip of the disc `disc` on the master track.
  static CPLMClipInfo Primary(PLMTimecode start, PLMTimecode stop, int32_t title, PLMTimecode scene_start,
                              PLMTimecode scene_stop, const GUID& disc, const char* name) {
    CPLMClipInfo clip = plm_test::Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, start, stop, name);
    clip.primary.disc_guid = disc;
    clip.primary.title = title;
    clip.primary.scene_start = scene_start;
    clip.primary.scene_stop = scene_stop;
    return clip;
  }

  // Writes the project that `build` makes into a file; its path.
  template <class Build>
  std::string WriteProject(const std::string& name, Build build) {
    auto model = plm_test::NewEngine();
    EXPECT_TRUE(model);
    build(*model);
    const std::string path = folder + "/" + name;
    EXPECT_EQ(model->WriteXml(plm_test::U(path)), 1);
    return path;
  }

  // A project of one primary clip A (0 to 10 s of title 1 from 00:01:00:00,
  // disc G(1)) and a second track of `track_type` holding `clip`.
  std::string ProjectWithOneClipOverA(const std::string& name, int32_t track_type, const CPLMClipInfo& clip) {
    return WriteProject(name, [&](CPLMEngine& model) {
      const int32_t m = model.AddTrack(plm_test::Track(PLM_TRACK_MASTER_AUDIOVIDEO, "Main"));
      model.AddClip(m, Primary(TC(0, 0, 0, 0), TC(0, 0, 10, 0), 1, TC(0, 1, 0, 0), TC(0, 1, 10, 0), G(1), "A"), -1);
      model.AddClip(model.AddTrack(plm_test::Track(track_type, "Second")), clip, -1);
    });
  }

  // A project with primary clips A, B, C back to back (10 s each) over
  // title 2 from 00:10:00:00 on, made for the disc G(2).
  std::string ThreeClipProject() {
    return WriteProject("abc.xml", [](CPLMEngine& model) {
      const int32_t m = model.AddTrack(plm_test::Track(PLM_TRACK_MASTER_AUDIOVIDEO, "Main"));
      model.AddClip(m, Primary(TC(0, 0, 0, 0), TC(0, 0, 10, 0), 2, TC(0, 10, 0, 0), TC(0, 10, 10, 0), G(2), "A"), -1);
      model.AddClip(m, Primary(TC(0, 0, 10, 0), TC(0, 0, 20, 0), 2, TC(0, 20, 0, 0), TC(0, 20, 10, 0), G(2), "B"), -1);
      model.AddClip(m, Primary(TC(0, 0, 20, 0), TC(0, 0, 30, 0), 2, TC(0, 30, 0, 0), TC(0, 30, 10, 0), G(2), "C"), -1);
    });
  }

  // Opens `path` over a graph that is built already (no disc open).
  HRESULT OpenOverBuiltGraph(const std::string& path) {
    builder()->stateWord = 1;
    return player->OpenProject(plm_test::U(path).c_str());
  }

  std::string folder;
  CMMAPI* engine = nullptr;
  lumi::ComPtr<IGraphBuilder> graph;
  lumi::ComPtr<IBaseFilter> navigator;
  graphtest::PrivateFilter* nav = nullptr;
  FakeInfo* info = nullptr;
  IPLMPlayer* player = nullptr;
  CPLMPlayer* object = nullptr;
  std::map<std::u16string, GUID> discs{{u"D:\\", G(1)}, {u"E:\\", G(2)}};
  std::atomic<HRESULT> jump_result{S_OK};
  double main_level = 1.0;
  std::mutex lock;
  std::vector<Request> requests;
  std::vector<std::pair<double, double>> levels;
  std::vector<std::pair<double, double>> starts;
  std::vector<int32_t> start_delays;
};

}  // namespace player_test
