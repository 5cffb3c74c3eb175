// Blu-ray graphs: the high-definition catalogue overrides and their order,
// the classes the chains add after them, missing decoders and pins, and the
// secondary stream's decoding mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/filter_catalogue.h"
#include "private_filter.h"
#include "routine_fixture.h"

namespace {

using graphtest::MakeFilter;
using graphtest::MakePrivateFilter;
using graphtest::Pin;
using graphtest::PrivateFilter;
using graphtest::RoutinesOnGraph;
using lumi::ComPtr;
namespace priv = lumi::priv;

// The top bit is set, so the value is negative as an HRESULT and FAILED() holds; the cast is
// needed because the literal itself is unsigned.
constexpr HRESULT kNotEnoughDecoders = static_cast<HRESULT>(0x8004027B);

class HdGraph : public RoutinesOnGraph {
 protected:
  // A failed build leaves its overrides in force, and the class ids they change are shared by the
  // process, so they are put back here even when a test stops early.
  void TearDown() override {
    builder.RestoreClsidOverrides();
    RoutinesOnGraph::TearDown();
  }
};

TEST_F(HdGraph, OverridesAreThePushedHighDefinitionEntriesInOrderAndStayAfterAFailure) {
  // Copies by value, taken before the build, because the catalogue ids are variables that the
  // overrides rewrite. A reference would follow the change and make the comparison at the end
  // meaningless.
  const GUID vsd = CLSID_QVVSD, aud = CLSID_QVAUD, h264 = CLSID_QVH264DEC, vc1 = CLSID_QVVC1DEC,
             mixer = CLSID_QVHBMIXER, uni = CLSID_QVUNIDEC;
  Next(CLSID_QVBDRENAV, MakeFilter(u"navigator", {Pin(u"Video", PINDIR_OUTPUT), Pin(u"Audio", PINDIR_OUTPUT)}));
  // No decoder of either high-definition class can be made here.
  EXPECT_EQ(routines->BuildBdreGraph(), kNotEnoughDecoders);
  EXPECT_EQ(builder.graphBuilder, nullptr);
  // Six overrides, one for each of the ids compared below.
  EXPECT_EQ(builder.clsidOverrides.count(), 6u);
  // The plain name now holds the high-definition value, so code that asks for CLSID_QVVSD gets the
  // other class without knowing it.
  EXPECT_EQ(CLSID_QVVSD, CLSID_HDTR_QVVSD);
  EXPECT_EQ(CLSID_QVAUD, CLSID_HDTR_QVAUD);
  EXPECT_EQ(CLSID_QVH264DEC, CLSID_HDTR_QVH264DEC);
  EXPECT_EQ(CLSID_QVVC1DEC, CLSID_HDTR_QVVC1DEC);
  EXPECT_EQ(CLSID_QVHBMIXER, CLSID_QVHBMIXER_HD);
  EXPECT_EQ(CLSID_QVUNIDEC, CLSID_HDTR_QVUNIDEC);
  // Undone in reverse order, every entry is back.
  builder.RestoreClsidOverrides();
  EXPECT_EQ(CLSID_QVVSD, vsd);
  EXPECT_EQ(CLSID_QVAUD, aud);
  EXPECT_EQ(CLSID_QVH264DEC, h264);
  EXPECT_EQ(CLSID_QVVC1DEC, vc1);
  EXPECT_EQ(CLSID_QVHBMIXER, mixer);
  EXPECT_EQ(CLSID_QVUNIDEC, uni);
}

TEST_F(HdGraph, RecordableChainTakesTheHighDefinitionDecoders) {
  settings.Set("DX_RejectLine21", 1);
  // The navigator has no audio pin, so the chain can succeed with a video decoder and the helper
  // alone.
  Next(CLSID_QVBDRENAV, MakeFilter(u"navigator", {Pin(u"Video", PINDIR_OUTPUT)}));
  // Offered under the high-definition class ids: only they are asked for.
  ComPtr<IBaseFilter> video = MakeFilter(u"hd video", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)});
  Next(CLSID_HDTR_QVVSD, video);
  PrivateFilter* helperObject = nullptr;
  ComPtr<IBaseFilter> helper =
      MakePrivateFilter(u"helper", {Pin(u"In0", PINDIR_INPUT)}, {priv::RendererHelper::kIid}, {}, GUID_NULL, &helperObject);
  Next(CLSID_QVGLINTOR, helper);
  ASSERT_EQ(routines->BuildBdreGraph(), S_OK);
  EXPECT_EQ(PeerOf(video, u"Out"), helper.Get());
  std::vector<std::string> methods;
  // Arguments are dropped here; the test fixes which methods are called and in what order. Since
  // nothing is filtered out, one extra call would fail it too.
  for (const auto& c : helperObject->fake().Calls()) methods.push_back(c.method);
  EXPECT_EQ(methods, (std::vector<std::string>{"RendererHelper.6", "RendererHelper.5", "RendererHelper.7"}));
}

TEST_F(HdGraph, PrimaryAndSecondaryVideoNeedTheirPins) {
  // Has the primary pin and lacks the secondary one, which separates the three calls below.
  ComPtr<IBaseFilter> navigator = Add(MakeFilter(u"navigator", {Pin(u"Primary Video", PINDIR_OUTPUT)}), u"nav");
  ComPtr<IBaseFilter> helper = Add(MakeFilter(u"helper", {Pin(u"In0", PINDIR_INPUT)}), u"helper");
  // No secondary stream wanted: nothing to do.
  EXPECT_EQ(routines->ConnectSecondaryVideo(navigator.Get(), GUID_NULL, helper.Get()), 1);
  // Now a decoder class is given, but the navigator has no "Secondary Video" pin, so this is an
  // error instead of the earlier 1.
  EXPECT_EQ(routines->ConnectSecondaryVideo(navigator.Get(), CLSID_QVVSD, helper.Get()), E_UNEXPECTED);
  // Here the pin exists and the class is missing. The primary stream is not optional, so GUID_NULL
  // fails where the secondary call accepted it.
  EXPECT_EQ(routines->ConnectPrimaryVideo(navigator.Get(), GUID_NULL, helper.Get()), E_UNEXPECTED);
}

TEST_F(HdGraph, SecondaryDecodingModeWithoutAccelerationIsTwoAndTheFlagsAreCleared) {
  settings.Set("UIUseHVA", 0);
  // Bits 27, 26 and 0 are set. The routine must clear the upper two and keep the lowest, which
  // gives the 0x1 expected below.
  engine.buildFlags = 0x0C000001;
  ComPtr<IBaseFilter> navigator = Add(MakeFilter(u"navigator", {Pin(u"Secondary Video", PINDIR_OUTPUT)}), u"nav");
  PrivateFilter* helperObject = nullptr;
  ComPtr<IBaseFilter> helper = Add(MakePrivateFilter(u"helper", {Pin(u"In0", PINDIR_INPUT), Pin(u"In1", PINDIR_INPUT)},
                                                     {priv::RendererHelper::kIid}, {}, GUID_NULL, &helperObject),
                                   u"helper");
  PrivateFilter* decoderObject = nullptr;
  ComPtr<IBaseFilter> decoder = MakePrivateFilter(u"decoder", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)},
                                                  {priv::DecoderRequest::kIid}, {}, GUID_NULL, &decoderObject);
  // No overrides are pushed in this test, so the plain class id is the one to offer.
  Next(CLSID_QVVSD, decoder);
  EXPECT_EQ(routines->ConnectSecondaryVideo(navigator.Get(), CLSID_QVVSD, helper.Get()), S_OK);
  EXPECT_EQ(engine.buildFlags, 0x1u);
  // After the decoder's own start-up requests, property 9 is the mode.
  ASSERT_FALSE(decoderObject->log.empty());
  // Looking at the last entry keeps the test independent of how many requests the decoder received
  // earlier.
  EXPECT_EQ(decoderObject->log.back(), "req 9 2");
  EXPECT_EQ(PeerOf(decoder, u"Out"), helper.Get());
  // Stream 1 of the helper.
  std::vector<uint64_t> started;
  for (const auto& c : helperObject->fake().Calls())
    if (c.method == "RendererHelper.5") started.push_back(c.args.at(0));
  // Comparing the whole list also shows that the stream was started once and that stream 0 was
  // left alone.
  EXPECT_EQ(started, std::vector<uint64_t>{1});
}

}  // namespace
