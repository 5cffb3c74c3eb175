// The video facet: driver escapes, the hardware-decoding word, the
// dispatcher's deinterlace rows and the capture check before an image.
#include <cstring>

#include "control_fixture.h"
#include "core/filter_catalogue.h"
#include "display/display.h"
#include "quiet_parts.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;

class Video : public EngineOnGraph {
 protected:
  VideoFacet* facet() { return static_cast<VideoFacet*>(engine->GetInterface(MMIF_VIDEO)); }
  void TearDown() override {
    lumi::SetDisplayEscapeHandlerForTesting(nullptr);
    EngineOnGraph::TearDown();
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
  ComPtr<IBaseFilter> evr;
  ASSERT_EQ(CoCreateInstance(CLSID_EnhancedVideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, evr.OutVoid()),
            S_OK);
  ASSERT_TRUE(SUCCEEDED(graph->AddFilter(evr.Get(), u"Enhanced Video Renderer")));
  // The renderer shows the main video stream.
  lumi::PinDescription out = graphtest::Pin(u"Out", PINDIR_OUTPUT);
  out.offered.emplace_back(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, GUID_NULL);
  ComPtr<IBaseFilter> source = graphtest::MakeFilter(u"source", {out});
  ASSERT_TRUE(SUCCEEDED(graph->AddFilter(source.Get(), u"source")));
  ASSERT_EQ(graphtest::Link(graph.Get(), source.Get(), u"Out", evr.Get()), S_OK);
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

}  // namespace
}  // namespace controltest
