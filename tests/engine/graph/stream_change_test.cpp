// Builder commands that re-wire a graph in use: the player filter mode, the
// stream-buffer source's decoders and the renderer's deinterlace modes.
#include <gtest/gtest.h>

#include <vector>

#include "core/filter_catalogue.h"
#include "private_filter.h"
#include "routine_fixture.h"

namespace {

using graphtest::MakeFilter;
using graphtest::MakePrivateFilter;
using graphtest::Pin;
using graphtest::PrivateFilter;
using lumi::ComPtr;
namespace priv = lumi::priv;

class StreamChange : public graphtest::BuilderOnGraph {};

// ---- Filter mode ----

TEST_F(StreamChange, FilterModesReachTheEffectsInterfaces) {
  PrivateFilter* effect = nullptr;
  Add(MakePrivateFilter(u"effect", {}, {priv::EffectComponent::kIid, priv::EffectStream::kIid, priv::EffectSwitch::kIid}, {},
                        GUID_NULL, &effect),
      u"effect");
  const struct {
    int32_t mode;
    const char* method;
    uint64_t value;
  } cases[] = {{2, "EffectStream.7", 0},  {3, "EffectStream.7", 1},  {4, "EffectSwitch.4", 0},
               {5, "EffectSwitch.4", 1},  {6, "EffectSwitch.10", 1}, {7, "EffectSwitch.10", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(builder.utility->SetFilterMode(c.mode), S_OK);
    const auto calls = effect->fake().Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().method, c.method);
    EXPECT_EQ(calls.back().args, std::vector<uint64_t>{c.value});
  }
  const size_t before = effect->fake().Calls().size();
  EXPECT_EQ(builder.utility->SetFilterMode(0), E_NOTIMPL);
  EXPECT_EQ(builder.utility->SetFilterMode(8), E_NOTIMPL);
  EXPECT_EQ(effect->fake().Calls().size(), before);
}

TEST_F(StreamChange, AModeWhoseInterfaceIsMissingGivesTheQueryError) {
  EXPECT_TRUE(FAILED(builder.utility->SetFilterMode(2)));  // no effect component at all
  PrivateFilter* effect = nullptr;
  Add(MakePrivateFilter(u"effect", {}, {priv::EffectComponent::kIid, priv::EffectStream::kIid}, {}, GUID_NULL, &effect),
      u"effect");
  EXPECT_EQ(builder.utility->SetFilterMode(4), E_NOINTERFACE);
  EXPECT_EQ(builder.utility->SetFilterMode(6), E_NOINTERFACE);
  EXPECT_EQ(builder.utility->SetFilterMode(3), S_OK);
}

TEST_F(StreamChange, DecodeWithoutOutputLeavesNoVideoRendererAndNoClock) {
  auto effect = Add(MakePrivateFilter(u"effect", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)},
                                      {priv::EffectComponent::kIid}),
                    u"effect");
  auto renderer = Add(MakeFilter(u"renderer", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicVideo}), u"renderer");
  auto source = Add(MakeFilter(u"source", {Pin(u"Out", PINDIR_OUTPUT)}), u"source");
  ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"Out", effect.Get()), S_OK);
  ASSERT_EQ(graphtest::Link(gb.Get(), effect.Get(), u"Out", renderer.Get()), S_OK);
  EXPECT_EQ(builder.utility->SetFilterMode(1), S_OK);
  EXPECT_FALSE(InGraph(renderer));
  ComPtr<IBaseFilter> none;
  EXPECT_NE(builder.FindVideoRenderer(none.ReleaseAndGetAddressOf()), S_OK);
  IBaseFilter* sink = PeerOf(effect, u"Out");
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(GetFilterClsid(sink), CLSID_NullRenderer);
  ComPtr<IMediaFilter> filter;
  ASSERT_EQ(gb->QueryInterface(IID_IMediaFilter, filter.OutVoid()), S_OK);
  ComPtr<IReferenceClock> clock;
  filter->GetSyncSource(clock.ReleaseAndGetAddressOf());
  EXPECT_EQ(clock.Get(), nullptr);
}

// ---- Stream-buffer decoders ----

TEST_F(StreamChange, OnlyTheStreamBufferSourceChangesItsDecoders) {
  auto source = Add(MakeFilter(u"source", {Pin(u"Out", PINDIR_OUTPUT)}, {IID_IFileSourceFilter}), u"source");
  auto decoder = Add(MakeFilter(u"decoder", {Pin(u"In", PINDIR_INPUT)}, {}, CLSID_QVVSD), u"decoder");
  ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"Out", decoder.Get()), S_OK);
  builder.stateWord = 1;  // a DVD graph
  EXPECT_EQ(builder.utility->HandleVideoStreamChange(1), 1);
  EXPECT_TRUE(InGraph(decoder));
  EXPECT_EQ(PeerOf(source, u"Out"), decoder.Get());

  builder.stateWord = 11;
  auto system = MakeFilter(u"system decoder", {Pin(u"In", PINDIR_INPUT)}, {},
                           graphtest::Id("{212690FB-83E5-4526-8FD7-74478B7939CD}"));
  Next(graphtest::Id("{212690FB-83E5-4526-8FD7-74478B7939CD}"), system);
  EXPECT_EQ(builder.utility->HandleVideoStreamChange(1), S_OK);
  EXPECT_FALSE(InGraph(decoder));
  EXPECT_TRUE(InGraph(source));
  EXPECT_TRUE(InGraph(system));
  EXPECT_EQ(PeerOf(source, u"Out"), system.Get());  // the source's output rendered again
}

// ---- Deinterlace modes ----

TEST_F(StreamChange, TheDecodersModesEndWithANullGuid) {
  PrivateFilter* decoder = nullptr;
  Add(MakePrivateFilter(u"decoder", {}, {priv::DeinterlaceModes::kIid}, {}, GUID_NULL, &decoder), u"decoder");
  const GUID modes[] = {graphtest::Id("{11111111-0000-0000-0000-000000000001}"),
                        graphtest::Id("{11111111-0000-0000-0000-000000000002}"),
                        graphtest::Id("{11111111-0000-0000-0000-000000000003}")};
  decoder->fake().On<priv::DeinterlaceModes::GetModes>([&modes](uint32_t* count, GUID** out) {
    *count = 3;
    *out = static_cast<GUID*>(CoTaskMemAlloc(sizeof modes));
    std::memcpy(*out, modes, sizeof modes);
    return S_OK;
  });
  std::vector<GUID> list = {graphtest::Id("{22222222-0000-0000-0000-000000000000}")};
  EXPECT_EQ(builder.utility->GetDeinterlaceModes(&list), S_OK);
  ASSERT_EQ(list.size(), 5u);  // appended after what the list held
  EXPECT_EQ(list[1], modes[0]);
  EXPECT_EQ(list[3], modes[2]);
  EXPECT_EQ(list[4], GUID_NULL);
  EXPECT_EQ(builder.utility->GetDeinterlaceModes(nullptr), E_POINTER);
}

}  // namespace
