// The engine's open step through its builder's real routines: a folder the
// format detector double calls a DVD, built over fake DVD filters with the
// media layer's renderers; the probes behind DetectSourceKind and commands
// 77 and 109.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/cmmapi.h"
#include "core/cmmapi_wide_api.h"
#include "core/engine_module.h"
#include "core/engine_testing.h"
#include "core/filter_catalogue.h"
#include "core/registry_helpers.h"
#include "core/source_kind_priority.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_process_flags.h"
#include "graph/graph_routines.h"
#include "private_filter.h"
#include "support/test_support.h"

namespace {

using graphtest::MakeFilter;
using graphtest::MakePrivateFilter;
using graphtest::PrivateFilter;
using lumi::ComPtr;
namespace priv = lumi::priv;

lumi::PinDescription Out(const char16_t* name, const GUID& major, const GUID& sub) {
  return lumi::PinDescription{name, PINDIR_OUTPUT, {lumi::MediaType(major, sub, GUID_NULL)}, {}};
}
lumi::PinDescription In(const char16_t* name, const GUID& major, const GUID& sub) {
  return lumi::PinDescription{name, PINDIR_INPUT, {}, {lumi::MediaType(major, sub, GUID_NULL)}};
}

IBaseFilter* Peer(IBaseFilter* f, const char16_t* pinName) {
  ComPtr<IPin> pin;
  if (FAILED(f->FindPin(pinName, pin.ReleaseAndGetAddressOf()))) return nullptr;
  ComPtr<IBaseFilter> peer;
  if (FAILED(GetConnectedPeer(pin.Get(), peer.ReleaseAndGetAddressOf()))) return nullptr;
  return peer.Get();
}

class EngineRoutines : public ::testing::Test {
 protected:
  CMMAPI* engine = nullptr;
  std::string folder;

  void SetUp() override {
    // The engine's folder holds the file-system manager and the detector.
    folder = lumi::test::MakeTempDir("engine");
    std::filesystem::create_symlink(TEST_DORVANE_DIR "/Dorvane.so", folder + "/Dorvane.so");
    std::filesystem::create_symlink(TEST_DETECTOR_DIR "/QVFormatDetector.so", folder + "/QVFormatDetector.so");
    SetEngineModulePathForTesting(folder + "/Playvex.so");
    setenv("LUMI_TEST_DETECTOR", "code 1", 1);
    ResetMMAPISingletonForTesting();
    EngineCreatorTable() = DefaultEngineCreators();
    ResetSourceKindPriorityTable();
    ProcessGraphFlags().Reset();
    engine = EngineFromPrimary(GetMultiMMAPI());
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(dynamic_cast<GraphRoutines*>(engine->graphBuilder->routines), nullptr);
  }
  void TearDown() override {
    ReleaseMultiMMAPI(engine);
    RegDeleteNamedValue(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "DX_VideoRendererType");
    SetEngineModulePathForTesting("");
    unsetenv("LUMI_TEST_DETECTOR");
    ProcessGraphFlags().Reset();
  }
  void Offer(REFCLSID clsid, const ComPtr<IBaseFilter>& f) {
    ASSERT_EQ(engine->graphBuilder->instanceCache.Add(clsid, f.Get()), S_OK);
  }
  // A navigator whose path probe answers kind 0x8; the instance cache
  // keeps it for the engine.
  PrivateFilter* OfferProbingNavigator() {
    PrivateFilter* navigator = nullptr;
    ComPtr<IBaseFilter> nav =
        MakePrivateFilter(u"navigator", {}, {priv::NavigatorRequest::kIid}, {}, CLSID_QVNAVX, &navigator);
    navigator->fake().On<priv::NavigatorRequest::ProbePath>([](const char*, uint32_t* mask) {
      *mask = 0x8;
      return S_OK;
    });
    Offer(CLSID_QVNAVX, nav);
    return navigator;
  }
};

TEST_F(EngineRoutines, AFolderTheDetectorCallsADvdOpensAsADvdGraph) {
  ComPtr<IBaseFilter> nav = MakePrivateFilter(u"navigator",
                                              {Out(u"Video", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO),
                                               Out(u"AC3", MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3)},
                                              {priv::NavigatorRequest::kIid}, {}, CLSID_QVNAVX);
  ComPtr<IBaseFilter> video = MakeFilter(u"video decoder",
                                         {In(u"In", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO),
                                          Out(u"Video Out", MEDIATYPE_Video, MEDIASUBTYPE_YUY2)},
                                         {}, CLSID_QVVSD);
  ComPtr<IBaseFilter> audio = MakeFilter(u"audio decoder",
                                         {In(u"In", MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3),
                                          Out(u"Out", MEDIATYPE_Audio, MEDIASUBTYPE_PCM)},
                                         {}, CLSID_QVAUD);
  Offer(CLSID_QVNAVX, nav);
  Offer(CLSID_QVVSD, video);
  Offer(CLSID_QVAUD, audio);
  // VMR9 first: the enhanced renderer's presenter helper is not here.
  RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "DX_VideoRendererType", 3);

  ASSERT_EQ(engine->Open((folder + "/disc").c_str()), 0);
  int32_t type = 0, subtype = -1;
  engine->GetMediaType(&type, &subtype);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(subtype, 0);
  EXPECT_EQ(engine->openKinds, 0x1u);
  EXPECT_EQ(Peer(nav.Get(), u"Video"), video.Get());
  EXPECT_EQ(Peer(nav.Get(), u"AC3"), audio.Get());
  IBaseFilter* renderer = Peer(video.Get(), u"Video Out");
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(GetFilterClsid(renderer), CLSID_VideoMixingRenderer9);
  IBaseFilter* sound = Peer(audio.Get(), u"Out");
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(GetFilterClsid(sound), CLSID_DSoundRender);
  EXPECT_EQ(engine->graphBuilder->stateWord, 1);
  engine->Close();
  EXPECT_EQ(engine->openKinds, 0u);
}

TEST_F(EngineRoutines, DetectSourceKindAndCommandsReachTheProbes) {
  OfferProbingNavigator();
  SourceKindMask kinds = 0;
  EXPECT_EQ(engine->DetectSourceKind("E:\\", &kinds), S_OK);
  EXPECT_EQ(kinds, 0x8u);

  // Command 77: the whole classification (the detector says DVD).
  lumi::BStr path(u"E:\\");
  uint64_t mask = 0;
  uintptr_t record[2] = {reinterpret_cast<uintptr_t>(path.Get()), reinterpret_cast<uintptr_t>(&mask)};
  EXPECT_EQ(engine->ExecCommand(77, record), S_OK);
  EXPECT_EQ(mask, 0x1u);
  EXPECT_EQ(path.Str(), u"E:\\");  // the caller's string stays

  // Command 109: no reader identifies the disc.
  uint64_t id = 7;
  record[1] = reinterpret_cast<uintptr_t>(&id);
  EXPECT_EQ(engine->ExecCommand(109, record), E_FAIL);
  EXPECT_EQ(id, 0u);
}

// Slot 80 and wide slot 6 without an out word answer the probe's refusal,
// and nothing is asked of the navigator; with a word the same path is
// probed.
TEST_F(EngineRoutines, DetectSourceKindWithoutAnOutWordProbesNothing) {
  PrivateFilter* navigator = OfferProbingNavigator();
  ASSERT_TRUE(engine->wideApi);
  EXPECT_EQ(engine->DetectSourceKind("E:\\", nullptr), E_INVALIDARG);
  EXPECT_EQ(engine->wideApi->DetectSourceKind(SysAllocString(u"E:\\"), nullptr), E_INVALIDARG);
  EXPECT_TRUE(navigator->fake().Calls().empty());

  uint32_t kinds = 0;
  EXPECT_EQ(engine->wideApi->DetectSourceKind(SysAllocString(u"E:\\"), &kinds), S_OK);
  EXPECT_EQ(kinds, 0x8u);
  EXPECT_FALSE(navigator->fake().Calls().empty());
}

TEST_F(EngineRoutines, TheFacetsRateModeRebuildReachesTheRoutine) {
  // With no HD DVD source in the graph the routine itself answers: no
  // layout interface, nothing held.
  const auto apply = EngineCreatorTable().builderOps.applyPlaybackRateMode;
  ASSERT_NE(apply, nullptr);
  EXPECT_NE(apply(engine->graphBuilder.get(), 0, 0), E_NOTIMPL);
}

}  // namespace
