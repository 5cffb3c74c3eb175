// The audio output commands on a built graph: channel masks of the
// secondary audio stream, muting with the engine's kept volume, the
// renderer helper's notifications and module, and the effect queries.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/engine_module.h"
#include "core/filter_catalogue.h"
#include "core/mmapi.h"
#include "paths/paths.h"
#include "private_filter.h"
#include "routine_fixture.h"
#include "support/test_support.h"

namespace {

using graphtest::MakeFilter;
using graphtest::MakePrivateFilter;
using graphtest::Pin;
using graphtest::PrivateFilter;
using lumi::ComPtr;
namespace priv = lumi::priv;

// The configuration number is read per coding: 9 gives 55 under coding 4 but 0 under coding 0. Low
// frequency can add 8, as when configuration 3 of coding 0 goes from 7 to 15, yet configuration 1
// of coding 2 stays at 3 with it set.
TEST(AudioChannelMask, MasksByCodingConfigurationAndLowFrequency) {
  const struct {
    uint32_t coding, configuration;
    bool lfe;
    uint32_t mask;
  } cases[] = {{0, 3, true, 15}, {0, 3, false, 7}, {2, 3, false, 4}, {2, 1, true, 3},    {4, 0, true, 12},
               {4, 9, false, 55}, {0, 9, true, 0},  {0, 15, true, 63}, {0, 16, false, 311}, {4, 12, false, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(AudioChannelMask(c.coding, c.configuration, c.lfe), c.mask)
        << c.coding << " " << c.configuration << " " << c.lfe;
}

// A basic audio that keeps its volume.
class VolumeFilter final : public lumi::DescribedFilter, public IBasicAudio {
 public:
  // Has no class id and no pins, so the mute command has to find it by its IBasicAudio interface.
  VolumeFilter(IUnknown* outer) : DescribedFilter(outer, lumi::FilterDescription{GUID_NULL, u"audio", {}}) {}
  // Both bases bring the IUnknown methods; the macro defines one set that serves the two and
  // passes calls on to the owner.
  DECLARE_IUNKNOWN
  LONG volume = -500;
  HRESULT put_Volume(LONG v) override {
    volume = v;
    return S_OK;
  }
  HRESULT get_Volume(LONG* v) override {
    *v = volume;
    return S_OK;
  }
  HRESULT put_Balance(LONG) override { return S_OK; }
  HRESULT get_Balance(LONG*) override { return E_NOTIMPL; }

 protected:
  // The cast picks the IBasicAudio part of the object, which has its own address, and the added
  // reference is the caller's to release.
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == IID_IBasicAudio) {
      *out = static_cast<IBasicAudio*>(this);
      AddRef();
      return S_OK;
    }
    return DescribedFilter::QueryExtraInterface(iid, out);
  }
};

class AudioCommands : public graphtest::BuilderOnGraph {
 protected:
  graphtest::ScopedSettings settings;
  // Commands read their arguments as 64-bit slots, pointers included. The vector must outlive the
  // call, as data() points into it.
  static std::vector<int64_t> Block(std::initializer_list<int64_t> slots) { return slots; }
};

TEST_F(AudioCommands, SubAudioRateAndMaskFromTheStreamRecord) {
  engine.mediaType = 50;
  PrivateFilter* audio = nullptr;
  auto decoder = Add(MakePrivateFilter(u"sub audio", {Pin(u"In", PINDIR_INPUT)}, {priv::AudioOutputModeA::kIid}, {},
                                       GUID_NULL, &audio),
                     u"sub audio");
  auto source = Add(MakeFilter(u"source", {Pin(u"Out", PINDIR_OUTPUT)}), u"source");
  ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"Out", decoder.Get()), S_OK);
  // Fills the fields the command reads: the rate in thousands at offset 20, low frequency at 24,
  // the configuration at 36. So 48 comes back as 48000, and configuration 3 with low frequency as
  // 7 + 8 = 15.
  audio->fake().On<priv::AudioOutputModeA::GetStreamFormat>([](void* record) {
    auto* bytes = static_cast<uint8_t*>(record);
    const uint32_t rate = 48, lfe = 1, configuration = 3;
    std::memcpy(bytes + 20, &rate, 4);
    std::memcpy(bytes + 24, &lfe, 4);
    std::memcpy(bytes + 36, &configuration, 4);
    return S_OK;
  });
  uint32_t hz = 0, mask = 0;
  auto block = Block({reinterpret_cast<int64_t>(&hz), reinterpret_cast<int64_t>(&mask)});
  EXPECT_EQ(builder.utility->RouteAudioDevices(4, block.data()), S_OK);
  EXPECT_EQ(hz, 48000u);
  EXPECT_EQ(mask, 15u);
  // The stream is still in the graph; the media type alone makes the command refuse.
  engine.mediaType = 1;
  EXPECT_EQ(builder.utility->RouteAudioDevices(4, block.data()), E_UNEXPECTED);
  EXPECT_EQ(builder.utility->RouteAudioDevices(10, block.data()), E_NOTIMPL);
  EXPECT_EQ(builder.utility->RouteAudioDevices(4, nullptr), E_POINTER);
}

// The first mute saves -500 and sets -10000. A second mute must not save the -10000 it finds, or
// unmuting would restore silence.
TEST_F(AudioCommands, MuteKeepsTheVolumeBeforeItAndUnmuteBringsItBack) {
  ComPtr<IBaseFilter> f;
  lumi::NewComObject<VolumeFilter>(nullptr, IID_IBaseFilter, f.OutVoid());
  auto* renderer = static_cast<VolumeFilter*>(static_cast<lumi::DescribedFilter*>(f.Get()));
  Add(f, u"audio");
  auto mute = Block({1});
  auto unmute = Block({0});
  EXPECT_EQ(builder.utility->SetClockAndAudio(2, mute.data()), S_OK);
  EXPECT_EQ(renderer->volume, -10000);
  EXPECT_EQ(engine.savedVolume, -500);
  EXPECT_EQ(engine.muteWord, 1);
  EXPECT_EQ(builder.utility->SetClockAndAudio(2, mute.data()), S_OK);  // again: silence is not kept
  EXPECT_EQ(renderer->volume, -10000);
  EXPECT_EQ(engine.savedVolume, -500);
  EXPECT_EQ(builder.utility->SetClockAndAudio(2, unmute.data()), S_OK);
  EXPECT_EQ(renderer->volume, -500);
  EXPECT_EQ(engine.muteWord, 0);

  // With the filter gone nothing offers IBasicAudio, so muting fails; an unknown command number is
  // told apart by E_NOTIMPL.
  RemoveAllFilters(gb.Get());
  EXPECT_EQ(builder.utility->SetClockAndAudio(2, mute.data()), E_NOINTERFACE);
  EXPECT_EQ(builder.utility->SetClockAndAudio(4, mute.data()), E_NOTIMPL);
}

TEST_F(AudioCommands, UnknownRendererEventsAndHelperWithoutFilter) {
  int64_t slots[2] = {7, 9};
  EXPECT_TRUE(FAILED(builder.utility->SendRendererEvent(2, slots)));
  EXPECT_EQ(builder.utility->SendRendererEvent(6, slots), E_NOTIMPL);
  EXPECT_EQ(builder.utility->NotifyGlintor(6, slots), E_NOTIMPL);
}

// The renderer helper module beside the engine (the test double).
class GlintorModule : public AudioCommands {
 protected:
  std::string folder;
  HMODULE module = nullptr;
  using Calls = int (*)(HRESULT, int32_t*);
  Calls calls = nullptr;
  void SetUp() override {
    AudioCommands::SetUp();
    folder = lumi::test::MakeTempDir("engine");
    // The helper is looked for beside the engine, so this path decides which folder is searched.
    SetEngineModulePathForTesting(folder + "/Playvex.so");
  }
  // Kept out of SetUp so that a test can first see the answer without a module.
  void Install() {
    module = graphtest::InstallTestModule("glintor_sink_module.so", folder, "Glintor.so");
    ASSERT_NE(module, nullptr);
    calls = reinterpret_cast<Calls>(GetProcAddress(module, "GlintorDxNotifyCalls"));
    ASSERT_NE(calls, nullptr);
  }
  void TearDown() override {
    if (module) FreeLibrary(module);
    SetEngineModulePathForTesting("");
    AudioCommands::TearDown();
  }
};

// Without the module the command fails and leaves the slot at 7. With it the command succeeds
// either way and the slot carries the module's answer: 0 for S_OK, 1 for E_FAIL. Each use of calls
// sets the next answer and reports on the notifications received.
TEST_F(GlintorModule, TheModulesAnswerDecidesTheWord) {
  int64_t slot = 7;
  EXPECT_EQ(builder.utility->NotifyGlintor(1, &slot), static_cast<HRESULT>(0x8007000E));  // no module anywhere
  EXPECT_EQ(slot, 7);
  Install();
  int32_t value = 0;
  calls(S_OK, &value);
  EXPECT_EQ(builder.utility->NotifyGlintor(1, &slot), S_OK);
  EXPECT_EQ(slot, 0);  // the module took it
  EXPECT_EQ(calls(E_FAIL, &value), 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(builder.utility->NotifyGlintor(1, &slot), S_OK);
  EXPECT_EQ(slot, 1);
}

// The word starts at 7 to show that it is set to 0 even on failure. Kind 1 is active once the
// component is present, while kind 3 needs a state pointer as well.
TEST_F(AudioCommands, EffectComponentActivityByKind) {
  int32_t active = 7;
  EXPECT_TRUE(FAILED(builder.IsEffectComponentActive(&active, 1)));  // no component in the graph
  EXPECT_EQ(active, 0);
  PrivateFilter* effect = nullptr;
  Add(MakePrivateFilter(u"effect", {}, {priv::EffectComponent::kIid, priv::PlayerComponentB::kIid}, {}, GUID_NULL, &effect),
      u"effect");
  EXPECT_EQ(builder.IsEffectComponentActive(&active, 1), S_OK);
  EXPECT_EQ(active, 1);
  EXPECT_EQ(builder.IsEffectComponentActive(&active, 4), S_OK);
  EXPECT_EQ(active, 0);
  EXPECT_EQ(builder.IsEffectComponentActive(&active, 2), S_OK);
  EXPECT_EQ(active, 0);  // no count, no state
  effect->fake().On<priv::PlayerComponentB::Exchange>([](void* state) {
    // Static, so that the address handed out stays valid after the lambda returns.
    static int something;
    *static_cast<void**>(state) = &something;
    return S_OK;
  });
  EXPECT_EQ(builder.IsEffectComponentActive(&active, 3), S_OK);
  EXPECT_EQ(active, 1);
}

// Two separate reasons leave the word alone: bit 0x100000 is already set in 0x110000, or, for
// 0x10000, the media type is not a high-definition one.
TEST_F(AudioCommands, ADecoderModeWordAlreadyRenderedStaysAsItIs) {
  engine.mediaType = 50;
  uint32_t flags = 0x110000;
  EXPECT_EQ(builder.AdjustDecoderModeWord(&flags), S_OK);
  EXPECT_EQ(flags, 0x110000u);
  flags = 0x10000;
  engine.mediaType = 1;  // only the high-definition graphs
  EXPECT_EQ(builder.AdjustDecoderModeWord(&flags), S_OK);
  EXPECT_EQ(flags, 0x10000u);
  EXPECT_EQ(builder.AdjustDecoderModeWord(nullptr), E_POINTER);
}

TEST_F(AudioCommands, DeinterlaceOptionAnswersItsByte) {
  PrivateFilter* stream = nullptr;
  Add(MakePrivateFilter(u"stream", {}, {priv::EffectStream::kIid}, {}, GUID_NULL, &stream), u"stream");
  stream->fake().On<priv::EffectStream::GetByte>([](uint8_t* b) {
    *b = 0xA5;
    return S_OK;
  });
  uint32_t out = 0;
  EXPECT_EQ(builder.utility->SetDeinterlaceOption(&out, 3), S_OK);
  EXPECT_EQ(out, 0xA5u);
  // The option number 3 must reach the stream as the sole argument of its first call; at() throws
  // if no call was made.
  EXPECT_EQ(stream->fake().Calls().at(0).args, std::vector<uint64_t>{3});
}

}  // namespace
