// The video facet: driver escapes, the hardware-decoding word, the
// dispatcher's deinterlace rows, the capture check before an image, the
// enhanced renderer's colour path and display changes.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "control_fixture.h"
#include "core/display_probes.h"
#include "core/dx_settings.h"
#include "core/registry_helpers.h"
#include "graph/graph_enumerators.h"
#include "core/filter_catalogue.h"
#include "display/display.h"
#include "graph/builder_helpers.h"
#include "paths/paths.h"
#include "probe_filters.h"
#include "support/test_support.h"
#include "quiet_parts.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;

class Video : public EngineOnGraph {
 protected:
  VideoFacet* facet() { return static_cast<VideoFacet*>(engine->GetInterface(MMIF_VIDEO)); }
  void TearDown() override {
    lumi::SetDisplayEscapeHandlerForTesting(nullptr);
    SetDisplayHardwareIdsForTesting(std::nullopt);
    SetPciIdsPathForTesting("");
    RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "DX_IgnoreVGAChange", 0);
    unsetenv("LUMIDISC_OS_VERSION");
    EngineOnGraph::TearDown();
  }
  // The enhanced renderer showing the main video stream, which is where its
  // video processor is looked up.
  ComPtr<IBaseFilter> AddEnhancedRenderer() {
    ComPtr<IBaseFilter> evr;
    EXPECT_EQ(CoCreateInstance(CLSID_EnhancedVideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               evr.OutVoid()),
              S_OK);
    if (!evr) return evr;
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(evr.Get(), u"Enhanced Video Renderer")));
    lumi::PinDescription out = graphtest::Pin(u"Out", PINDIR_OUTPUT);
    out.offered.emplace_back(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, GUID_NULL);
    ComPtr<IBaseFilter> source = graphtest::MakeFilter(u"source", {out});
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(source.Get(), u"source")));
    EXPECT_EQ(graphtest::Link(graph.Get(), source.Get(), u"Out", evr.Get()), S_OK);
    return evr;
  }
};

TEST_F(Video, DriverItemsTravelInTheEscapeRecord) {
  auto* escapes = static_cast<DisplayDriverEscapes*>(engine->GetInterface(MMIF_VIDEO_SUB3));
  ASSERT_NE(escapes, nullptr);
  EXPECT_EQ(escapes->SetDriverItem16(100), E_FAIL);  // no driver answers here
  std::vector<int32_t> sent;
  int32_t status = 0;
  int calls = 0;
  lumi::SetDisplayEscapeHandlerForTesting([&](int escape, int inSize, const char* in, int outSize, char* out) {
    ++calls;
    EXPECT_EQ(escape, 0x6E89);
    EXPECT_EQ(inSize, 256);
    EXPECT_EQ(outSize, 4);
    sent.assign(64, 0);
    std::memcpy(sent.data(), in, 256);
    if (sent[4] == 1) {  // a read: the driver answers in the record
      const int32_t answer = 42;
      std::memcpy(const_cast<char*>(in) + 32, &answer, 4);
    }
    std::memcpy(out, &status, 4);
    return 1;
  });
  EXPECT_EQ(escapes->SetDriverItem16(100), S_OK);
  std::vector<int32_t> expected(64, 0);
  for (auto [i, v] : {std::pair{0, 256}, {2, 15}, {4, 2}, {5, 16}, {8, 100}}) expected[i] = v;
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(escapes->SetDriverItem16(101), E_INVALIDARG);
  EXPECT_EQ(escapes->SetDriverItem256(101), E_INVALIDARG);
  EXPECT_EQ(calls, 1);  // refused values never reach the driver
  int32_t value = 0;
  EXPECT_EQ(escapes->GetDriverItem16(&value), S_OK);
  EXPECT_EQ(value, 42);
  status = 1;
  value = 7;
  EXPECT_EQ(escapes->SetDriverItem1(3, 1), E_FAIL);
  EXPECT_EQ(sent[6], 2);
  EXPECT_EQ(sent[7], 4);
  EXPECT_EQ(sent[10], 3);
  EXPECT_EQ(escapes->GetDriverItem1(&value), E_FAIL);
  EXPECT_EQ(value, 7);
}

TEST_F(Video, HardwareDecodeFlagFromTheStatusWord) {
  auto* settings = AddDecoder({priv::DecoderSettings::kIid});
  uint32_t word = 0;
  settings->fake().On<priv::DecoderSettings::Call6>([&](uintptr_t out) {
    *reinterpret_cast<uint32_t*>(out) = word;
    return S_OK;
  });
  for (auto [status, flag] : {std::pair<uint32_t, int32_t>{0x80000000u, 1}, {0x82000000u, 0}, {0x7FFFFFFFu, 0}}) {
    word = status;
    int32_t first = 0, second = -1;
    EXPECT_EQ(facet()->GetHardwareDecodeState(&first, &second), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, flag) << std::hex << status;
    int32_t preference = -1;
    EXPECT_EQ(facet()->GetHardwareDecodePreference(&preference), 0);
    EXPECT_EQ(preference, flag);
  }
}

TEST_F(Video, DeinterlaceRowsReachOnlyTheHdDecoders) {
  graphtest::PrivateFilter* h264 = AddPrivate({priv::DeinterlaceDecoder::kIid}, CLSID_QVH264DEC);
  uintptr_t words[3] = {11, 12, 13};
  EXPECT_EQ(engine->ExecCommand(69, words), S_OK);
  ASSERT_EQ(h264->fake().Calls().size(), 1u);
  EXPECT_EQ(h264->fake().Calls()[0].method, "DeinterlaceDecoder.3");
  EXPECT_EQ(h264->fake().Calls()[0].args, (std::vector<uint64_t>{11, 12, 13}));

  graphtest::PrivateFilter* vc1 = AddPrivate({priv::DeinterlaceDecoder::kIid}, CLSID_QVVC1DEC);
  graphtest::PrivateFilter* other = AddPrivate({priv::DeinterlaceDecoder::kIid}, CLSID_QVVSD);
  EXPECT_EQ(engine->ExecCommand(71, words), S_OK);
  for (auto* f : {h264, vc1}) {
    ASSERT_FALSE(f->fake().Calls().empty());
    EXPECT_EQ(f->fake().Calls().back().method, "DeinterlaceDecoder.5");
    EXPECT_EQ(f->fake().Calls().back().args, (std::vector<uint64_t>{11, 12}));
  }
  EXPECT_TRUE(other->fake().Calls().empty());

  RemoveAllFilters(graph.Get());
  AddPrivate({priv::DeinterlaceDecoder::kIid}, CLSID_QVVSD);
  EXPECT_EQ(engine->ExecCommand(69, words), E_UNEXPECTED);
  EXPECT_EQ(engine->ExecCommand(71, words), E_FAIL);
}

TEST_F(Video, CaptureGraphWithoutAbsoluteSeekingGivesNoImage) {
  builder()->stateWord = 6;
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaSeeking, seeking.OutVoid()), S_OK);
  DWORD caps = AM_SEEKING_CanSeekAbsolute;
  const HRESULT seekingFailure = seeking->CheckCapabilities(&caps);
  ASSERT_TRUE(FAILED(seekingFailure));
  LONG size = 0;
  uintptr_t block[2] = {reinterpret_cast<uintptr_t>(&size), 0};
  EXPECT_EQ(engine->ExecCommand(2, block), seekingFailure);
  builder()->stateWord = 0;
  EXPECT_EQ(engine->ExecCommand(2, block), E_NOINTERFACE);  // no renderer answers basic video
}

TEST_F(Video, WindowOperationsWithoutAGraph) {
  engine->graphBuilder->graphBuilder->Release();
  engine->graphBuilder->graphBuilder = nullptr;
  LONG style = 5;
  EXPECT_EQ(facet()->GetWindowStyle(&style), E_NOINTERFACE);
  EXPECT_EQ(style, 5);
  auto* mixer = static_cast<VideoMixerControl*>(engine->GetInterface(MMIF_VIDEO_SUB4));
  float alpha = 0;
  EXPECT_EQ(mixer->GetMixerAlpha(1, &alpha), E_NOINTERFACE);  // neither mixer present
  engine->graphBuilder->graphBuilder = graph.Get();
  graph->AddRef();
  EXPECT_EQ(mixer->SetMixerZOrder(1, 2), E_NOINTERFACE);
}

}  // namespace
}  // namespace controltest

namespace controltest {
namespace {

// The window operations reach the renderer's video window, fetched once and
// dropped by the facet's reset.
TEST_F(Video, WindowOperationsReachTheRenderersWindow) {
  ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             renderer.OutVoid()),
            S_OK);
  ASSERT_EQ(graph->AddFilter(renderer.Get(), u"VMR9"), S_OK);
  ComPtr<IVideoWindow> window;
  ASSERT_EQ(graph->QueryInterface(IID_IVideoWindow, window.OutVoid()), S_OK);
  EXPECT_EQ(facet()->SetWindowPosition(10, 20, 320, 240), S_OK);
  LONG l = 0, t = 0, w = 0, h = 0, el = 0, et = 0, ew = 0, eh = 0;
  ASSERT_EQ(window->GetWindowPosition(&el, &et, &ew, &eh), S_OK);
  EXPECT_EQ(ew, 320);  // the renderer's own window moved
  EXPECT_EQ(eh, 240);
  EXPECT_EQ(facet()->GetWindowPosition(&l, &t, &w, &h), S_OK);
  EXPECT_EQ(l, el);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  int32_t has = 0;
  EXPECT_EQ(facet()->HasVideoWindow(&has), 0);
  EXPECT_EQ(has, builder()->HasVideoWindow());
  EXPECT_EQ(facet()->Reset(), 0);
  EXPECT_EQ(facet()->PutWidth(400), S_OK);  // fetched again after the reset
  ASSERT_EQ(window->GetWindowPosition(&el, &et, &ew, &eh), S_OK);
  EXPECT_EQ(ew, 400);
}

// While a file plays through the media player's host, the visible flag is
// the host's user value and the owner its parent window; no renderer
// window is looked up.
struct WindowHost final : lumi::test::QuietHost {
  int32_t userValue = 0;
  HWND parent = nullptr;
  HWND mouseTarget = nullptr;
  HRESULT SetUserValue(int32_t v) override {
    userValue = v;
    return S_OK;
  }
  HRESULT GetUserValue(int32_t* v) override {
    *v = userValue;
    return S_OK;
  }
  HRESULT SetParentWindow(HWND w) override {
    parent = w;
    return S_OK;
  }
  HRESULT GetParentWindow(HWND* w) override {
    *w = parent;
    return S_OK;
  }
  HRESULT SetMouseTarget(HWND w) override {
    mouseTarget = w;
    return S_OK;
  }
};

TEST_F(Video, VisibleAndOwnerGoToTheHostsWindow) {
  auto* host = new WindowHost;
  engine->mediaPlayerHost = OwnedPart<CWmpHost>(host, [](CWmpHost* h) { delete static_cast<WindowHost*>(h); });
  const auto window = static_cast<OAHWND>(0x1234);
  EXPECT_EQ(facet()->PutVisible(OATRUE), 0);
  EXPECT_EQ(host->userValue, OATRUE);
  LONG visible = 0;
  EXPECT_EQ(facet()->GetVisible(&visible), S_OK);
  EXPECT_EQ(visible, OATRUE);
  EXPECT_EQ(facet()->GetVisible(nullptr), E_INVALIDARG);
  EXPECT_EQ(facet()->PutOwner(window), S_OK);
  OAHWND owner = 0;
  EXPECT_EQ(facet()->GetOwner(&owner), S_OK);
  EXPECT_EQ(owner, window);
  EXPECT_EQ(facet()->PutMessageDrain(window), S_OK);
  EXPECT_EQ(host->mouseTarget, reinterpret_cast<HWND>(window));
  OAHWND drain = 7;
  EXPECT_EQ(facet()->GetMessageDrain(&drain), S_FALSE);
  EXPECT_EQ(drain, 7);
  // Without the host the same call needs the renderer's window.
  engine->mediaPlayerHost.reset();
  EXPECT_TRUE(FAILED(facet()->PutVisible(OAFALSE)));
}

// The enhanced renderer's deinterlace path: the mode set reaches its video
// processor and reads back as the actual mode.
TEST_F(Video, DeinterlaceModeOnTheEnhancedRenderer) {
  ASSERT_NE(AddEnhancedRenderer().Get(), nullptr);
  auto* deinterlace = static_cast<VideoDeinterlaceControl*>(engine->GetInterface(MMIF_VIDEO_SUB1));
  ASSERT_NE(deinterlace, nullptr);
  const GUID bob = {0x335AA36E, 0x7884, 0x43A4, {0x9C, 0x91, 0x7F, 0x87, 0xFA, 0xF3, 0xE3, 0x7E}};
  GUID actual = GUID_NULL;
  ASSERT_EQ(deinterlace->GetActualDeinterlaceMode(&actual), S_OK);
  ASSERT_NE(actual, bob);
  EXPECT_EQ(deinterlace->SetDeinterlaceMode(bob), S_OK);
  EXPECT_EQ(deinterlace->GetActualDeinterlaceMode(&actual), S_OK);
  EXPECT_EQ(actual, bob);
  // A mode the processor does not know is its failure, the mode kept.
  EXPECT_EQ(deinterlace->SetDeinterlaceMode(GUID{0x1, 0x2, 0x3, {}}), E_INVALIDARG);
  EXPECT_EQ(deinterlace->GetActualDeinterlaceMode(&actual), S_OK);
  EXPECT_EQ(actual, bob);
  EXPECT_EQ(deinterlace->GetActualDeinterlaceMode(nullptr), E_POINTER);
}

// With nothing open both list interfaces answer from a probe graph: on
// Windows XP the DVD navigator, its video decoder and the VMR-9, whose one
// mode for the decoder's interlaced picture is the bob device. The probe
// graph does not stay.
TEST_F(Video, DeinterlaceListWithNothingOpenComesFromAProbeGraph) {
  builder()->graphBuilder->Release();
  builder()->graphBuilder = nullptr;
  setenv("LUMIDISC_OS_VERSION", "5.1", 1);
  const auto offerProbeFilters = [this] {
    ASSERT_EQ(builder()->instanceCache.Add(CLSID_QVNAVX, graphtest::MakeProbeNavigator().Get()), S_OK);
    ASSERT_EQ(builder()->instanceCache.Add(CLSID_QVVSD, graphtest::MakeProbeDecoder({}, nullptr).Get()), S_OK);
  };
  const std::vector<GUID> expected = {graphtest::kBobDevice, GUID_NULL};

  offerProbeFilters();
  auto* listInterface = static_cast<VideoDeinterlaceModeList*>(engine->GetInterface(MMIF_VIDEO_SUB2));
  ASSERT_NE(listInterface, nullptr);
  GuidArray* raw = nullptr;
  ASSERT_EQ(listInterface->GetDeinterlaceModeList(&raw), S_OK);
  std::unique_ptr<GuidArray> array(raw);
  ASSERT_NE(array, nullptr);
  std::vector<GUID> listed(array->Count());
  for (uint32_t i = 0; i < array->Count(); ++i) EXPECT_EQ(array->GetItem(i, &listed[i]), S_OK);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(builder()->graphBuilder, nullptr);

  offerProbeFilters();
  auto* control = static_cast<VideoDeinterlaceControl*>(engine->GetInterface(MMIF_VIDEO_SUB1));
  ASSERT_NE(control, nullptr);
  std::vector<GUID> modes = {graphtest::Id("{33333333-0000-0000-0000-000000000000}")};
  EXPECT_EQ(control->GetDeinterlaceModes(&modes), S_OK);
  EXPECT_EQ(modes, expected);  // what the caller's list held is gone
  EXPECT_EQ(builder()->graphBuilder, nullptr);
}

}  // namespace
}  // namespace controltest

namespace controltest {
namespace {

// Picture adjustment on the enhanced renderer: with no decoder answering
// colour controls, the navigation facet's colour calls go to the
// renderer's video processor in 16.16 fixed point. The stand-in reports
// brightness -100..100 (default 0), contrast and saturation 0..10
// (default 1).
class EvrColors : public Video {
 protected:
  ComPtr<IBaseFilter> evr;
  ComPtr<IMFVideoProcessor> processor;

  void SetUp() override {
    Video::SetUp();
    evr = AddEnhancedRenderer();
    ASSERT_NE(evr.Get(), nullptr);
    ComPtr<IMFGetService> service;
    ASSERT_EQ(evr->QueryInterface(IID_IMFGetService, service.OutVoid()), S_OK);
    ASSERT_EQ(service->GetService(MR_VIDEO_MIXER_SERVICE, IID_IMFVideoProcessor, processor.OutVoid()), S_OK);
  }
  void TearDown() override {
    SetDisplayHardwareIdsForTesting(std::nullopt);
    ResetDisplayVendorCacheForTesting();
    processor.Reset();
    evr.Reset();
    Video::TearDown();
  }
  static void Vendor(std::vector<std::string> ids) {
    SetDisplayHardwareIdsForTesting(std::move(ids));
    ResetDisplayVendorCacheForTesting();
  }
  NavigationFacet* navigation() { return static_cast<NavigationFacet*>(engine->GetInterface(MMIF_NAVIGATION)); }
  DXVA2_ProcAmpValues Sent() {
    DXVA2_ProcAmpValues values{};
    EXPECT_EQ(processor->GetProcAmpValues(DXVA2_ProcAmp_Brightness | DXVA2_ProcAmp_Contrast | DXVA2_ProcAmp_Hue |
                                              DXVA2_ProcAmp_Saturation,
                                          &values),
              S_OK);
    return values;
  }
};

TEST_F(EvrColors, ValuesReachTheProcessorAndReadBack) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    int32_t brightness, contrast, saturation;  // written, facet scale
    LONG sentBrightness, sentContrast, sentSaturation;
    int32_t readBrightness, readContrast, readSaturation;
  };
  const Case cases[] = {
      // 0 + 100 * 512 / 1024 = 50; 1 + 9 * 64 / 128 = 5.5; 0 + 1 * (128 - 64) / 128 = 0.5.
      {"no vendor", {}, 512, 64, -64, 50 << 16, 0x00058000, 0x00008000, 512, 64, -64},
      // ATI writes on ranges made symmetric about the default (contrast and
      // saturation 0..2), reads on the reported ones: -100 + 100 * 512 / 1024
      // = -50; 1 + 64 / 128 = 1.5; 1 + 128 / 128 = 2; read back 1.5 is
      // 0.5 * 128 / 9 = 7.1 and 2 is 128 / 9 = 14.2.
      {"ATI", {"PCI\\VEN_1002&DEV_6798"}, -512, 64, 128, -(50 << 16), 0x00018000, 0x00020000, -512, 7, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vendor(c.ids);
    uint32_t caps = 0;
    EXPECT_EQ(navigation()->GetColorControlCaps(&caps), 0);
    EXPECT_EQ(caps, 0x19u);
    EXPECT_EQ(navigation()->SetColorControls(static_cast<uintptr_t>(c.brightness), 0, 0,
                                             static_cast<uintptr_t>(c.contrast), static_cast<uintptr_t>(c.saturation),
                                             0),
              S_OK);
    const DXVA2_ProcAmpValues sent = Sent();
    EXPECT_EQ(sent.Brightness, c.sentBrightness);
    EXPECT_EQ(sent.Contrast, c.sentContrast);
    EXPECT_EQ(sent.Saturation, c.sentSaturation);
    EXPECT_EQ(sent.Hue, 0);
    int32_t brightness = 0, contrast = 0, saturation = 0;
    EXPECT_EQ(navigation()->GetColorControls(&brightness, 0, 0, &contrast, &saturation), 0);
    EXPECT_EQ(brightness, c.readBrightness);
    EXPECT_EQ(contrast, c.readContrast);
    EXPECT_EQ(saturation, c.readSaturation);
  }
}

TEST_F(EvrColors, RefusedValuesChangeNothing) {
  Vendor({});
  ASSERT_EQ(navigation()->SetColorControls(512, 0, 0, 64, -64, 0), S_OK);
  // 2048 on the brightness scale is 200, beyond the renderer's 100.
  EXPECT_EQ(navigation()->SetColorControls(2048, 0, 0, 0, 0, 0), E_INVALIDARG);
  const DXVA2_ProcAmpValues sent = Sent();
  EXPECT_EQ(sent.Brightness, 50 << 16);
  EXPECT_EQ(sent.Contrast, 0x00058000);
  int32_t brightness = 3, contrast = 4;
  EXPECT_EQ(navigation()->GetColorControls(&brightness, 0, 0, &contrast, nullptr), E_POINTER);
  EXPECT_EQ(brightness, 3);
  EXPECT_EQ(contrast, 4);
  // Without a renderer there is no colour path.
  ASSERT_EQ(graph->RemoveFilter(evr.Get()), S_OK);
  uint32_t caps = 7;
  EXPECT_EQ(navigation()->GetColorControlCaps(&caps), E_FAIL);
  EXPECT_EQ(caps, 7u);
  EXPECT_EQ(navigation()->SetColorControls(0, 0, 0, 0, 0, 0), E_FAIL);
}

// A display change that arrives again while the first is handled (the
// source player's call below sends one) is refused with 1 and does no
// work; the first finishes and the next one is handled again.
TEST_F(Video, DisplayChangeArrivingDuringOneIsRefused) {
  constexpr LONG kDisplayChange = 0x7E;
  struct Case {
    int32_t type;
    GUID iid;
    const char* method;
  };
  const Case cases[] = {
      {MEDIA_TYPE_BD, priv::SourcePlayer::kIid, "SourcePlayer.56"},
      {MEDIA_TYPE_BDRE, priv::BdReNavigator::kIid, "BdReNavigator.31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    RemoveAllFilters(graph.Get());
    engine->mediaType = c.type;
    graphtest::PrivateFilter* source = AddPrivate({c.iid});
    std::vector<HRESULT> nested;
    auto again = [&](uint32_t, uintptr_t, uintptr_t) {
      nested.push_back(facet()->NotifyOwnerMessage(0, kDisplayChange, 0, 0));
      return S_OK;
    };
    if (c.type == MEDIA_TYPE_BD)
      source->fake().On<priv::SourcePlayer::Set>(again);
    else
      source->fake().On<priv::BdReNavigator::Set>(again);
    for (int round = 1; round <= 2; ++round) {
      EXPECT_EQ(facet()->NotifyOwnerMessage(0, kDisplayChange, 0, 0), 0);
      EXPECT_EQ(nested, std::vector<HRESULT>(round, S_FALSE));
      ASSERT_EQ(source->fake().Calls().size(), static_cast<size_t>(round));
      EXPECT_EQ(source->fake().Calls().back().method, c.method);
      EXPECT_EQ(source->fake().Calls().back().args, (std::vector<uint64_t>{42, 0, 0}));
    }
  }
  // Before Windows 6 the source is not told; the change is still handled
  // to the end, so the next one is not refused.
  setenv("LUMIDISC_OS_VERSION", "5.1", 1);
  graphtest::PrivateFilter* player = AddPrivate({priv::SourcePlayer::kIid});
  engine->mediaType = MEDIA_TYPE_BD;
  EXPECT_EQ(facet()->NotifyOwnerMessage(0, kDisplayChange, 0, 0), 0);
  EXPECT_EQ(facet()->NotifyOwnerMessage(0, kDisplayChange, 0, 0), 0);
  unsetenv("LUMIDISC_OS_VERSION");
  EXPECT_TRUE(player->fake().Calls().empty());
}

// On a DVD with the mixing renderer 9 a display change stores the number
// of displays in use and marks the engine when it differs from the stored
// one.
TEST_F(Video, DisplayChangeOnADvdStoresTheDisplayCount) {
  const std::string sysfs = lumi::test::MakeTempDir("sysfs");
  for (const char* name : {"card0-HDMI-A-1", "card0-DP-1"}) {
    const std::string folder = sysfs + "/class/drm/" + name;
    ASSERT_TRUE(lumi::EnsureFolder(folder));
    lumi::test::WriteFile(folder + "/status", "connected\n");
    lumi::test::WriteFile(folder + "/enabled", "enabled\n");
  }
  lumi::SetDisplaySysfsRootForTesting(sysfs);
  ComPtr<IBaseFilter> vmr9;
  ASSERT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             vmr9.OutVoid()),
            S_OK);
  ASSERT_EQ(graph->AddFilter(vmr9.Get(), u"VMR9"), S_OK);
  engine->mediaType = 1;
  engine->activeDisplayCount = 1;
  EXPECT_EQ(facet()->NotifyOwnerMessage(0, 0x7E, 0, 0), 0);
  EXPECT_EQ(engine->activeDisplayCount, 2);
  EXPECT_EQ(engine->displayCountChanged, 1);
  engine->displayCountChanged = 0;
  EXPECT_EQ(facet()->NotifyOwnerMessage(0, 0x7E, 0, 0), 0);  // handled again, the same count
  EXPECT_EQ(engine->activeDisplayCount, 2);
  EXPECT_EQ(engine->displayCountChanged, 0);
  lumi::SetDisplaySysfsRootForTesting("");
}

// Deinterlacing needs the graph stopped; a running Blu-ray, HD DVD, AVCHD
// or BD-RE disc is not stopped for it. Other graphs are stopped, given the
// mode (no renderer answers it here: E_FAIL) and put back as they were.
TEST_F(Video, DeinterlaceModeLeavesARunningDiscAlone) {
  auto* deinterlace = static_cast<VideoDeinterlaceControl*>(engine->GetInterface(MMIF_VIDEO_SUB1));
  ASSERT_NE(deinterlace, nullptr);
  StateLogFilter* states = AddStateLog();
  ASSERT_NE(states, nullptr);
  ComPtr<IMediaControl> control;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.OutVoid()), S_OK);
  engine->graphMediaControl = control.Get();
  control->AddRef();
  struct Case {
    int32_t type;
    OAFilterState state;
    HRESULT result;
    bool restarted;  // stopped and put back in its state
  };
  const Case cases[] = {
      {MEDIA_TYPE_BDRE, State_Running, E_ABORT, false}, {MEDIA_TYPE_BD, State_Running, E_ABORT, false},
      {MEDIA_TYPE_HDDVD, State_Running, E_ABORT, false}, {MEDIA_TYPE_AVCHD, State_Running, E_ABORT, false},
      {48, State_Running, E_FAIL, true},                  {MEDIA_TYPE_VMEDIA, State_Running, E_FAIL, true},
      {MEDIA_TYPE_BD, State_Paused, E_FAIL, true},
  };
  const GUID bob = {0x335AA36E, 0x7884, 0x43A4, {0x9C, 0x91, 0x7F, 0x87, 0xFA, 0xF3, 0xE3, 0x7E}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " in state " << c.state);
    engine->mediaType = c.type;
    ASSERT_TRUE(SUCCEEDED(c.state == State_Running ? control->Run() : control->Pause()));
    states->log.clear();
    EXPECT_EQ(deinterlace->SetDeinterlaceMode(bob), c.result);
    OAFilterState after = -1;
    control->GetState(0, &after);
    EXPECT_EQ(after, c.state);
    if (c.restarted) {
      ASSERT_FALSE(states->log.empty());
      EXPECT_EQ(states->log.front(), "Stop");
      EXPECT_EQ(states->log.back(), c.state == State_Running ? "Run" : "Pause");
    } else {
      EXPECT_TRUE(states->log.empty());
    }
  }
  control->Stop();
}

// A device change (DBT_DEVNODES_CHANGED) that brings another display
// adapter: the graph hears 0x8706, the engine stores the adapter's name and
// the facet forgets its video window, except on the high-definition discs
// (49 to 52) or when DX_IgnoreVGAChange is set.
TEST_F(Video, DeviceChangeWithAnotherAdapter) {
  SetPciIdsPathForTesting("/nonexistent/pci.ids");  // the name is made from the ids
  SetDisplayHardwareIdsForTesting(std::vector<std::string>{"PCI\\VEN_10DE&DEV_1C03"});
  const std::u16string present = u"PCI VEN_10DE DEV_1C03";
  // The facet's window is fetched from the first graph; the builder then
  // moves to a second one, where a fetch after a reset lands.
  ComPtr<IGraphBuilder> second = graphtest::NewGraph();
  ComPtr<IVideoWindow> windows[2];
  for (int i = 0; i < 2; ++i) {
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               renderer.OutVoid()),
              S_OK);
    ASSERT_EQ((i ? second : graph)->AddFilter(renderer.Get(), u"VMR9"), S_OK);
    ASSERT_EQ(renderer->QueryInterface(IID_IVideoWindow, windows[i].OutVoid()), S_OK);
  }
  auto use = [&](IGraphBuilder* g) {
    g->AddRef();
    std::exchange(builder()->graphBuilder, g)->Release();
  };
  ComPtr<IMediaEvent> secondEvents;
  ASSERT_EQ(second->QueryInterface(IID_IMediaEvent, secondEvents.OutVoid()), S_OK);
  struct Case {
    const char* name;
    int32_t type;
    LONG_PTR wParam;
    const char16_t* stored;
    DWORD ignore;
    bool changed;  // event sent and name stored
    bool reset;
  };
  const Case cases[] = {
      {"new adapter", 34, 7, u"Old adapter", 0, true, true},
      {"new adapter, type 48", 48, 7, u"Old adapter", 0, true, true},
      {"new adapter, BD-RE", 49, 7, u"Old adapter", 0, true, false},
      {"new adapter, AVCHD", 52, 7, u"Old adapter", 0, true, false},
      {"new adapter, type 53", 53, 7, u"Old adapter", 0, true, true},
      {"new adapter ignored", 34, 7, u"Old adapter", 1, true, false},
      {"same adapter", 34, 7, present.c_str(), 0, false, false},
      {"another device event", 34, 0x8000, u"Old adapter", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use(graph.Get());
    facet()->Reset();
    for (auto& w : windows) ASSERT_EQ(w->put_Width(50), S_OK);
    ASSERT_EQ(facet()->PutWidth(100), S_OK);
    use(second.Get());
    engine->mediaType = c.type;
    SysFreeString(engine->displayAdapterDescription);
    engine->displayAdapterDescription = SysAllocString(c.stored);
    RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "DX_IgnoreVGAChange", c.ignore);
    EXPECT_EQ(facet()->NotifyOwnerMessage(0, 0x219, c.wParam, 0), 0);
    std::vector<std::vector<LONG_PTR>> events;  // code and parameters
    for (LONG code = 0, guard = 0; guard < 8; ++guard) {
      LONG_PTR p1 = 0, p2 = 0;
      if (secondEvents->GetEvent(&code, &p1, &p2, 0) != S_OK) break;
      events.push_back({code, p1, p2});
      secondEvents->FreeEventParams(code, p1, p2);
    }
    const std::vector<std::vector<LONG_PTR>> expected =
        c.changed ? std::vector<std::vector<LONG_PTR>>{{0x8706, 0, 0}} : std::vector<std::vector<LONG_PTR>>{};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(std::u16string(engine->displayAdapterDescription), c.changed ? present : std::u16string(c.stored));
    ASSERT_EQ(facet()->PutWidth(300), S_OK);
    LONG widths[2] = {0, 0};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(windows[i]->get_Width(&widths[i]), S_OK);
    // Reset: the first window keeps 100 and the second's is fetched.
    EXPECT_EQ(widths[0], c.reset ? 100 : 300);
    EXPECT_EQ(widths[1], c.reset ? 300 : 50);
  }
  use(graph.Get());
  RemoveAllFilters(second.Get());
}

// A renderer filter of the engine's helper kind that answers IOverlay.
class OverlayRenderer final : public lumi::DescribedFilter, public IOverlay {
 public:
  OverlayRenderer(IUnknown* outer, lumi::FilterDescription d) : DescribedFilter(outer, std::move(d)) {}
  DECLARE_IUNKNOWN
  COLORKEY key{};
  HRESULT GetPalette(DWORD*, void**) override { return E_NOTIMPL; }
  HRESULT SetPalette(DWORD, void*) override { return E_NOTIMPL; }
  HRESULT GetDefaultColorKey(COLORKEY*) override { return E_NOTIMPL; }
  HRESULT GetColorKey(COLORKEY* out) override {
    *out = key;
    return S_OK;
  }
  HRESULT SetColorKey(COLORKEY*) override { return E_NOTIMPL; }
  HRESULT GetWindowHandle(HWND*) override { return E_NOTIMPL; }
  HRESULT GetClipList(RECT*, RECT*, void**) override { return E_NOTIMPL; }
  HRESULT GetVideoPosition(RECT*, RECT*) override { return E_NOTIMPL; }
  HRESULT Advise(IUnknown*, DWORD) override { return E_NOTIMPL; }
  HRESULT Unadvise() override { return E_NOTIMPL; }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == IID_IOverlay) {
      *out = static_cast<IOverlay*>(this);
    } else if (iid == priv::RendererHelper::kIid) {
      *out = static_cast<IBaseFilter*>(this);
    } else {
      return DescribedFilter::QueryExtraInterface(iid, out);
    }
    AddRef();
    return S_OK;
  }
};

// The colour key comes from the overlay mixer's pin, else the VMR-7's
// stream (as an RGB key), else the renderer's overlay.
TEST_F(Video, ColorKeyFromMixerStreamOrOverlay) {
  auto sameKey = [](const COLORKEY& a, const COLORKEY& b) {
    return a.KeyType == b.KeyType && a.PaletteIndex == b.PaletteIndex && a.LowColorValue == b.LowColorValue &&
           a.HighColorValue == b.HighColorValue;
  };
  COLORKEY key{};
  EXPECT_TRUE(FAILED(facet()->GetColorKey(&key)));  // nothing answers

  ComPtr<IBaseFilter> overlay;
  lumi::NewComObject<OverlayRenderer>(nullptr, IID_IBaseFilter, overlay.OutVoid(),
                                      lumi::FilterDescription{GUID_NULL, u"overlay renderer", {}});
  ASSERT_NE(overlay.Get(), nullptr);
  static_cast<OverlayRenderer*>(static_cast<lumi::DescribedFilter*>(overlay.Get()))->key = {CK_INDEX, 5, 0x11, 0x22};
  ASSERT_EQ(graph->AddFilter(overlay.Get(), u"overlay renderer"), S_OK);
  EXPECT_EQ(facet()->GetColorKey(&key), S_OK);
  EXPECT_TRUE(sameKey(key, {CK_INDEX, 5, 0x11, 0x22}));

  ComPtr<IBaseFilter> vmr7;
  ASSERT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             vmr7.OutVoid()),
            S_OK);
  ASSERT_EQ(graph->AddFilter(vmr7.Get(), u"VMR7"), S_OK);
  {
    InputPinEnumerator in(vmr7.Get());
    ASSERT_FALSE(in.end);
    ComPtr<IVMRVideoStreamControl> stream;
    ASSERT_EQ(in.current->QueryInterface(IID_IVMRVideoStreamControl, stream.OutVoid()), S_OK);
    DDCOLORKEY pair{0x0A0B0C, 0x0D0E0F};
    ASSERT_EQ(stream->SetColorKey(&pair), S_OK);
  }
  EXPECT_EQ(facet()->GetColorKey(&key), S_OK);
  EXPECT_TRUE(sameKey(key, {2, 0, 0x0A0B0C, 0x0D0E0F}));

  ComPtr<IBaseFilter> mixer;
  ASSERT_EQ(CoCreateInstance(CLSID_OverlayMixer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mixer.OutVoid()),
            S_OK);
  ASSERT_EQ(graph->AddFilter(mixer.Get(), u"Overlay Mixer"), S_OK);
  {
    InputPinEnumerator in(mixer.Get());
    ASSERT_FALSE(in.end);
    ComPtr<IMixerPinConfig> config;
    ASSERT_EQ(in.current->QueryInterface(IID_IMixerPinConfig, config.OutVoid()), S_OK);
    COLORKEY mixerKey{CK_RGB, 0, 0x123456, 0x654321};
    ASSERT_EQ(config->SetColorKey(&mixerKey), S_OK);
  }
  EXPECT_EQ(facet()->GetColorKey(&key), S_OK);
  EXPECT_TRUE(sameKey(key, {CK_RGB, 0, 0x123456, 0x654321}));
  EXPECT_EQ(facet()->GetColorKey(nullptr), E_POINTER);
}

// With both mixing renderers present each mixer call reaches both, on the
// input stream the kind maps to; the later (VMR-9) result and read win.
class Mixers : public Video {
 protected:
  VideoMixerControl* mixer = nullptr;
  ComPtr<IVMRMixerControl> vmr7;
  ComPtr<IVMRMixerControl9> vmr9;

  void SetUp() override {
    Video::SetUp();
    mixer = static_cast<VideoMixerControl*>(engine->GetInterface(MMIF_VIDEO_SUB4));
    ASSERT_NE(mixer, nullptr);
    // Kind 2 feeds the second input, kind 3 a third one the renderers do
    // not have; other kinds have no stream.
    ops().getRendererStreamIndex = [](TQVGraphBuilder*, int32_t kind, int32_t* index) -> HRESULT {
      if (kind != 2 && kind != 3) return E_NOTIMPL;
      *index = kind - 1;
      return S_OK;
    };
    vmr7 = AddRenderer<IVMRMixerControl>(CLSID_VideoMixingRenderer, u"VMR7");
    vmr9 = AddRenderer<IVMRMixerControl9>(CLSID_VideoMixingRenderer9, u"VMR9");
  }
  void TearDown() override {
    vmr7.Reset();
    vmr9.Reset();
    Video::TearDown();
  }
  // A renderer with two mixer streams.
  template <class Mixer>
  ComPtr<Mixer> AddRenderer(REFCLSID clsid, const char16_t* name) {
    ComPtr<IBaseFilter> f;
    ComPtr<Mixer> m;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.OutVoid()), S_OK);
    if (!f) return m;
    EXPECT_EQ(graph->AddFilter(f.Get(), name), S_OK);
    ComPtr<IVMRFilterConfig> config7;
    ComPtr<IVMRFilterConfig9> config9;
    if (SUCCEEDED(f->QueryInterface(IID_IVMRFilterConfig9, config9.OutVoid())) && config9) {
      EXPECT_EQ(config9->SetNumberOfStreams(2), S_OK);
    } else if (SUCCEEDED(f->QueryInterface(IID_IVMRFilterConfig, config7.OutVoid())) && config7) {
      EXPECT_EQ(config7->SetNumberOfStreams(2), S_OK);
    }
    EXPECT_EQ(f->QueryInterface(InterfaceId<Mixer>::Get(), m.OutVoid()), S_OK);
    return m;
  }
};

TEST_F(Mixers, SettingsReachBothRenderersOnTheKindsStream) {
  ASSERT_TRUE(vmr7 && vmr9);
  EXPECT_EQ(mixer->SetMixerAlpha(2, 0.5f), S_OK);
  EXPECT_EQ(mixer->SetMixerZOrder(2, 7), S_OK);
  const NORMALIZEDRECT rect{0.1f, 0.2f, 0.6f, 0.7f};
  EXPECT_EQ(mixer->SetMixerOutputRect(2, &rect), S_OK);
  EXPECT_EQ(mixer->SetMixerBackgroundColor(0x123456), S_OK);
  auto check = [&](auto* m, const char* which) {
    SCOPED_TRACE(which);
    float alpha = 0, mainAlpha = 0;
    DWORD z = 0;
    NORMALIZEDRECT r{};
    COLORREF color = 0;
    EXPECT_EQ(m->GetAlpha(1, &alpha), S_OK);
    EXPECT_EQ(alpha, 0.5f);
    EXPECT_EQ(m->GetAlpha(0, &mainAlpha), S_OK);
    EXPECT_EQ(mainAlpha, 1.0f);  // the main stream keeps its own
    EXPECT_EQ(m->GetZOrder(1, &z), S_OK);
    EXPECT_EQ(z, 7u);
    EXPECT_EQ(m->GetOutputRect(1, &r), S_OK);
    EXPECT_EQ(r.left, 0.1f);
    EXPECT_EQ(r.bottom, 0.7f);
    EXPECT_EQ(m->GetBackgroundClr(&color), S_OK);
    EXPECT_EQ(color, 0x123456u);
  };
  check(vmr7.Get(), "VMR-7");
  check(vmr9.Get(), "VMR-9");
  // A kind without a stream is the mapping's failure; nothing is touched.
  EXPECT_EQ(mixer->SetMixerAlpha(4, 0.25f), E_NOTIMPL);
  float alpha = 0;
  EXPECT_EQ(vmr9->GetAlpha(1, &alpha), S_OK);
  EXPECT_EQ(alpha, 0.5f);
}

TEST_F(Mixers, ReadsAnswerTheVmr9) {
  ASSERT_TRUE(vmr7 && vmr9);
  ASSERT_EQ(vmr7->SetAlpha(1, 0.25f), S_OK);
  ASSERT_EQ(vmr9->SetAlpha(1, 0.75f), S_OK);
  ASSERT_EQ(vmr7->SetZOrder(1, 3), S_OK);
  ASSERT_EQ(vmr9->SetZOrder(1, 4), S_OK);
  const NORMALIZEDRECT r7{0, 0, 0.5f, 0.5f}, r9{0.5f, 0.5f, 1, 1};
  ASSERT_EQ(vmr7->SetOutputRect(1, &r7), S_OK);
  ASSERT_EQ(vmr9->SetOutputRect(1, &r9), S_OK);
  ASSERT_EQ(vmr7->SetBackgroundClr(0x111111), S_OK);
  ASSERT_EQ(vmr9->SetBackgroundClr(0x222222), S_OK);
  float alpha = 0;
  DWORD z = 0;
  NORMALIZEDRECT r{};
  COLORREF color = 0;
  EXPECT_EQ(mixer->GetMixerAlpha(2, &alpha), S_OK);
  EXPECT_EQ(alpha, 0.75f);
  EXPECT_EQ(mixer->GetMixerZOrder(2, &z), S_OK);
  EXPECT_EQ(z, 4u);
  EXPECT_EQ(mixer->GetMixerOutputRect(2, &r), S_OK);
  EXPECT_EQ(r.left, 0.5f);
  EXPECT_EQ(mixer->GetMixerBackgroundColor(&color), S_OK);
  EXPECT_EQ(color, 0x222222u);
  // The main video (kind 1) is the first input without asking the mapping.
  ASSERT_EQ(vmr9->SetAlpha(0, 0.125f), S_OK);
  EXPECT_EQ(mixer->GetMixerAlpha(1, &alpha), S_OK);
  EXPECT_EQ(alpha, 0.125f);
}

// Each present mixer is called; the VMR-9's result is the one returned.
TEST_F(Mixers, TheVmr9sResultWins) {
  RemoveAllFilters(graph.Get());
  vmr7 = AddRenderer<IVMRMixerControl>(CLSID_VideoMixingRenderer, u"VMR7");
  ComPtr<IBaseFilter> plain9;  // a VMR-9 not in mixing mode
  ASSERT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             plain9.OutVoid()),
            S_OK);
  ASSERT_EQ(graph->AddFilter(plain9.Get(), u"VMR9"), S_OK);
  ASSERT_TRUE(vmr7);
  EXPECT_EQ(mixer->SetMixerZOrder(1, 2), VFW_E_VMR_NOT_IN_MIXER_MODE);
  DWORD z = 0;
  EXPECT_EQ(vmr7->GetZOrder(0, &z), S_OK);
  EXPECT_EQ(z, 2u);  // the VMR-7 was set all the same
  // The other way round the VMR-9 answers.
  RemoveAllFilters(graph.Get());
  ComPtr<IBaseFilter> plain7;
  ASSERT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             plain7.OutVoid()),
            S_OK);
  ASSERT_EQ(graph->AddFilter(plain7.Get(), u"VMR7"), S_OK);
  vmr9 = AddRenderer<IVMRMixerControl9>(CLSID_VideoMixingRenderer9, u"VMR9");
  ASSERT_TRUE(vmr9);
  EXPECT_EQ(mixer->SetMixerZOrder(1, 3), S_OK);
  EXPECT_EQ(vmr9->GetZOrder(0, &z), S_OK);
  EXPECT_EQ(z, 3u);
}

TEST_F(Mixers, ProcAmpGoesToTheVmr9s) {
  ASSERT_TRUE(vmr7 && vmr9);
  VMR9ProcAmpControlRange range{sizeof range, ProcAmpControl9_Brightness};
  EXPECT_EQ(mixer->GetProcAmpRange(2, &range), S_OK);
  EXPECT_EQ(range.MinValue, -100.0f);  // the stand-in's brightness range
  EXPECT_EQ(range.MaxValue, 100.0f);
  ComPtr<IVMRMixerControl9> other = AddRenderer<IVMRMixerControl9>(CLSID_VideoMixingRenderer9, u"VMR9 b");
  ASSERT_TRUE(other);
  VMR9ProcAmpControl sent{sizeof sent, ProcAmpControl9_Brightness};
  sent.Brightness = 20.0f;
  EXPECT_EQ(mixer->SetProcAmp(2, &sent), S_OK);
  for (IVMRMixerControl9* m : {vmr9.Get(), other.Get()}) {
    VMR9ProcAmpControl read{sizeof read};
    EXPECT_EQ(m->GetProcAmpControl(1, &read), S_OK);
    EXPECT_EQ(read.Brightness, 20.0f);
  }
  VMR9ProcAmpControl read{sizeof read};
  EXPECT_EQ(mixer->GetProcAmp(2, &read), S_OK);
  EXPECT_EQ(read.Brightness, 20.0f);
  // The kind's stream is the one asked: the renderers refuse a third input.
  EXPECT_EQ(mixer->GetProcAmp(3, &read), E_INVALIDARG);
  EXPECT_EQ(mixer->GetProcAmpRange(3, &range), E_INVALIDARG);
  EXPECT_EQ(mixer->SetProcAmp(3, &sent), E_INVALIDARG);
  EXPECT_EQ(mixer->SetProcAmp(4, &sent), E_NOTIMPL);
}

}  // namespace
}  // namespace controltest
