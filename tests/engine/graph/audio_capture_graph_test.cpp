// The engine's audio capture graph: the first capture device, its buffer
// suggestion, the effect filter and the default renderer; the effect
// filter's control found once per graph; the transport without a graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/filter_catalogue.h"
#include "graph/audio_capture_graph.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "media/filter_registry.h"
#include "media/media_errors.h"
#include "pin_kit.h"
#include "private_filter.h"

namespace {

using graphtest::MakePrivateFilter;
using graphtest::PrivateFilter;
using lumi::ComPtr;
namespace priv = lumi::priv;

const CLSID kCaptureClass = graphtest::Id("{5D1E7A52-2B41-4C8E-9E0B-8C35A1F0C901}");

using graphtest::PcmPin;

// A capture device whose outputs named "Neg..." negotiate buffers; each
// suggestion is recorded with the pin's name.
class CaptureDevice final : public lumi::DescribedFilter {
 public:
  struct Suggestion {
    std::u16string pin;
    ALLOCATOR_PROPERTIES props;
  };
  explicit CaptureDevice(IUnknown* outer)
      : DescribedFilter(outer, lumi::FilterDescription{kCaptureClass, u"Line In",
                                                       {PcmPin(u"Neg Capture", PINDIR_OUTPUT),
                                                        PcmPin(u"Preview", PINDIR_OUTPUT)}}) {}
  ~CaptureDevice() override = default;
  DECLARE_IUNKNOWN
  std::vector<Suggestion> suggestions;

 protected:
  HRESULT QueryPinInterface(lumi::DescribedPin* pin, REFIID iid, void** out) override {
    if (iid != IID_IAMBufferNegotiation || pin->name().rfind(u"Neg", 0) != 0)
      return DescribedFilter::QueryPinInterface(pin, iid, out);
    auto& part = parts_[pin];
    if (!part) part = std::make_unique<Negotiation>(this, pin);
    return GetInterface(static_cast<IAMBufferNegotiation*>(part.get()), out);
  }

 private:
  class Negotiation final : public IAMBufferNegotiation {
   public:
    Negotiation(CaptureDevice* owner, lumi::DescribedPin* pin) : owner_(owner), pin_(pin) {}
    HRESULT QueryInterface(REFIID iid, void** out) override { return pin_->QueryInterface(iid, out); }
    ULONG AddRef() override { return pin_->AddRef(); }
    ULONG Release() override { return pin_->Release(); }
    HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* props) override {
      owner_->suggestions.push_back({pin_->name(), *props});
      return S_OK;
    }
    HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }

   private:
    CaptureDevice* owner_;
    lumi::DescribedPin* pin_;
  };
  std::map<lumi::DescribedPin*, std::unique_ptr<Negotiation>> parts_;
};

class AudioCaptureGraph : public ::testing::Test {
 protected:
  graphtest::FakeEngine engine;
  TAudCaptureGraph capture{&engine};
  ComPtr<IBaseFilter> device;
  CaptureDevice* deviceObject = nullptr;

  void SetUp() override { ASSERT_EQ(lumi::UnregisterFilter(kCaptureClass, CLSID_AudioInputDeviceCategory), S_OK); }
  void TearDown() override {
    capture.ReleaseGraph();
    capture.ClearFilterInstanceCache();
    lumi::UnregisterFilter(kCaptureClass, CLSID_AudioInputDeviceCategory);
    lumi::UnregisterClassObject(kCaptureClass);
  }
  // One capture device in the category; every bind hands out `device`.
  void RegisterDevice() {
    ASSERT_EQ(lumi::NewComObject<CaptureDevice>(nullptr, IID_IBaseFilter, device.OutVoid()), S_OK);
    deviceObject = static_cast<CaptureDevice*>(static_cast<lumi::DescribedFilter*>(device.Get()));
    IBaseFilter* shared = device.Get();
    lumi::RegisterClassObject(kCaptureClass, [shared](IUnknown*, REFIID iid, void** out) {
      return shared->QueryInterface(iid, out);
    });
    lumi::RegisteredFilter entry;
    entry.clsid = kCaptureClass;
    entry.category = CLSID_AudioInputDeviceCategory;
    entry.friendly_name = u"Line In (Test Card)";
    ASSERT_EQ(lumi::RegisterFilter(entry), S_OK);
  }
  // The effect filter the next build adds, answering the control.
  ComPtr<IBaseFilter> NextEffect(PrivateFilter** raw, bool withOutput = true) {
    std::vector<lumi::PinDescription> pins = {PcmPin(u"In", PINDIR_INPUT)};
    if (withOutput) pins.push_back(PcmPin(u"Out", PINDIR_OUTPUT));
    auto effect = MakePrivateFilter(u"effect", std::move(pins), {priv::AudioOutputModeB::kIid}, {}, CLSID_QVAUDFX, raw);
    EXPECT_EQ(capture.instanceCache.Add(CLSID_QVAUDFX, effect.Get()), S_OK);
    return effect;
  }
  std::vector<std::string> Calls(PrivateFilter* f) {
    std::vector<std::string> v;
    for (const auto& c : f->fake().Calls()) {
      std::string s = c.method;
      for (uint64_t a : c.args) s += " " + std::to_string(static_cast<int64_t>(a));
      v.push_back(s);
    }
    return v;
  }
};

TEST_F(AudioCaptureGraph, BuildsDeviceEffectAndRendererAndSuggestsBuffersOnlyWhereNegotiated) {
  RegisterDevice();
  PrivateFilter* effectObject = nullptr;
  auto effect = NextEffect(&effectObject);
  capture.bufferCount = 4;
  capture.bufferSize = 1764;
  ASSERT_EQ(capture.BuildGraph(), S_OK);
  ASSERT_NE(capture.graphBuilder, nullptr);
  // The device is connected straight into the effect filter, whose output
  // reached an audio renderer.
  ComPtr<IPin> out;
  ASSERT_EQ(device->FindPin(u"Neg Capture", out.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IBaseFilter> peer;
  ASSERT_EQ(GetConnectedPeer(out.Get(), peer.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(peer.Get(), effect.Get());
  ComPtr<IBaseFilter> renderer;
  EXPECT_EQ(capture.FindAudioRenderer(renderer.ReleaseAndGetAddressOf()), S_OK);
  // Only the negotiating pin was offered 4 buffers of 1764 bytes, aligned 1.
  ASSERT_EQ(deviceObject->suggestions.size(), 1u);
  EXPECT_EQ(deviceObject->suggestions[0].pin, u"Neg Capture");
  EXPECT_EQ(deviceObject->suggestions[0].props.cBuffers, 4);
  EXPECT_EQ(deviceObject->suggestions[0].props.cbBuffer, 1764);
  EXPECT_EQ(deviceObject->suggestions[0].props.cbAlign, 1);
  EXPECT_EQ(deviceObject->suggestions[0].props.cbPrefix, 0);
  EXPECT_EQ(capture.stateWord, 0);
  EXPECT_STREQ(capture.classTag, "TAudCaptureGraph");
}

TEST_F(AudioCaptureGraph, WithoutCaptureDeviceTheBuildFailsAndLeavesNoGraph) {
  EXPECT_EQ(capture.BuildGraph(), E_FAIL);
  EXPECT_EQ(capture.graphBuilder, nullptr);
  // Nothing to run: the look-up's answer for a missing graph.
  EXPECT_EQ(capture.Run(), VFW_E_DVD_GRAPHNOTREADY);
  EXPECT_EQ(capture.Pause(), VFW_E_DVD_GRAPHNOTREADY);
  EXPECT_EQ(capture.Stop(), VFW_E_DVD_GRAPHNOTREADY);
  EXPECT_EQ(capture.SetBasicAudio(1), VFW_E_DVD_GRAPHNOTREADY);
}

TEST_F(AudioCaptureGraph, AFailingStepReleasesWhatWasBuilt) {
  RegisterDevice();
  // An effect filter whose input takes nothing the device offers.
  lumi::PinDescription deaf{u"In", PINDIR_INPUT, {}, {lumi::MediaType(MEDIATYPE_Video, GUID_NULL, GUID_NULL)}};
  auto effect = graphtest::MakeFilter(u"effect", {deaf}, {}, CLSID_QVAUDFX);
  ASSERT_EQ(capture.instanceCache.Add(CLSID_QVAUDFX, effect.Get()), S_OK);
  const HRESULT hr = capture.BuildGraph();
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(capture.graphBuilder, nullptr);
  FILTER_INFO info{};
  ASSERT_EQ(device->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.pGraph, nullptr);  // taken out of the released graph
}

TEST_F(AudioCaptureGraph, ControlCallsForwardTheirWordsAndFollowARebuild) {
  // Before any build the control's look-up fails.
  EXPECT_EQ(capture.CaptureFilterCall22(1, 2, 3), E_INVALIDARG);
  RegisterDevice();
  PrivateFilter* first = nullptr;
  auto firstEffect = NextEffect(&first);  // kept alive past the rebuild
  ASSERT_EQ(capture.BuildGraph(), S_OK);
  EXPECT_EQ(capture.CaptureFilterCall3(7), S_OK);
  EXPECT_EQ(capture.CaptureFilterCall4(-2), S_OK);
  EXPECT_EQ(capture.CaptureFilterCall5(9), S_OK);
  EXPECT_EQ(capture.CaptureFilterCall22(1, 2, 3), S_OK);
  EXPECT_EQ(capture.CaptureFilterCall23(4, 5, -6), S_OK);
  // Each word in its slot as given (a negative word keeps its 32 bits).
  const std::vector<std::string> expected = {
      "AudioOutputModeB.3 7",          "AudioOutputModeB.4 4294967294", "AudioOutputModeB.5 9",
      "AudioOutputModeB.22 1 2 3",     "AudioOutputModeB.23 4 5 -6"};
  EXPECT_EQ(Calls(first), expected);
  // A negative answer comes back; a positive one is S_OK.
  first->fake().On<priv::AudioOutputModeB::SetSpeakerMode>([](uint32_t) { return E_ACCESSDENIED; });
  EXPECT_EQ(capture.CaptureFilterCall5(1), E_ACCESSDENIED);
  first->fake().On<priv::AudioOutputModeB::SetSpeakerMode>([](uint32_t) { return S_FALSE; });
  EXPECT_EQ(capture.CaptureFilterCall5(1), S_OK);
  // A rebuild puts a new effect filter in: the calls go to it.
  PrivateFilter* second = nullptr;
  auto secondEffect = NextEffect(&second);
  ASSERT_EQ(capture.BuildGraph(), S_OK);
  const size_t before = first->fake().Calls().size();
  EXPECT_EQ(capture.CaptureFilterCall3(11), S_OK);
  EXPECT_EQ(first->fake().Calls().size(), before);
  EXPECT_EQ(Calls(second), std::vector<std::string>{"AudioOutputModeB.3 11"});
  // Released, the control goes with the graph.
  capture.ReleaseGraph();
  EXPECT_EQ(capture.captureControl, nullptr);
  EXPECT_EQ(capture.CaptureFilterCall3(11), E_INVALIDARG);
}

TEST_F(AudioCaptureGraph, TransportAndMuteOnABuiltGraph) {
  RegisterDevice();
  PrivateFilter* effect = nullptr;
  NextEffect(&effect);
  ASSERT_EQ(capture.BuildGraph(), S_OK);
  EXPECT_EQ(capture.Run(), S_OK);
  EXPECT_EQ(capture.Pause(), S_OK);
  EXPECT_EQ(capture.Stop(), S_OK);
  ComPtr<IBasicAudio> audio;
  ASSERT_EQ(capture.graphBuilder->QueryInterface(IID_IBasicAudio, audio.OutVoid()), S_OK);
  LONG volume = 1;
  EXPECT_EQ(capture.SetBasicAudio(5), S_OK);
  ASSERT_EQ(audio->get_Volume(&volume), S_OK);
  EXPECT_EQ(volume, -10000);
  EXPECT_EQ(capture.SetBasicAudio(0), S_OK);
  ASSERT_EQ(audio->get_Volume(&volume), S_OK);
  EXPECT_EQ(volume, 0);
}

}  // namespace
