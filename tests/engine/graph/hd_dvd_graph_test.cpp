// HD DVD graphs: the navigator set up and its outputs routed by the disc's
// layout, the video decoder picked from the layout code when the outputs
// are rebuilt, and the navigator held only while they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../control/recording_navigator.h"
#include "core/dx_settings.h"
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

// The class expected for layout codes 0 and 2, written as an id of its own where the other
// decoders have catalogue names.
const GUID kHdMpeg2Decoder = graphtest::Id("{E4913A80-54B7-45DF-AC7B-568FD1CF95EE}");

// The navigator's handlers capture the fixture and read its fields when they are called, so a test
// can change the layout, its type or its result between two calls without making a new navigator.
class HdDvdGraph : public RoutinesOnGraph {
 protected:
  // Points at the same object that navigator owns and holds no reference of its own.
  // MakeNavigator() replaces both together.
  PrivateFilter* nav = nullptr;
  ComPtr<IBaseFilter> navigator;
  HdDvdLayoutRecord layout;
  int32_t layoutType = 1;  // standard content
  HRESULT layoutResult = S_OK;

  // The class ids are variables shared by the whole process, so overrides left in place would
  // change which decoders the next test asks for. They are undone before the base fixture is taken
  // down.
  void TearDown() override {
    builder.RestoreClsidOverrides();
    RoutinesOnGraph::TearDown();
  }

  // The navigator answering both HD DVD interfaces with the fixture's
  // layout; the DVD interfaces tell the graph it is the source.
  void MakeNavigator(std::vector<lumi::PinDescription> pins) {
    navigator = MakePrivateFilter(u"hd dvd navigator", std::move(pins),
                                  {priv::HdDvdNavigatorInfo::kIid, priv::HdDvdNavigator::kIid}, {}, GUID_NULL, &nav);
    auto* dvd = new controltest::RecordingNavigator();
    // Attach takes over the reference the new object starts with; adding another would leak the
    // recorder.
    nav->dvdNavigator.Attach(static_cast<IDvdControl2*>(dvd));
    // The second word carries the layout type, read from the fixture at the time of the call; the
    // first stays 0.
    nav->fake().On<priv::HdDvdNavigatorInfo::GetPlayerWords>([this](int32_t* words) {
      words[0] = 0;
      words[1] = layoutType;
      return S_OK;
    });
    // The record is filled in even when layoutResult is a failure, so a test of the failing path
    // shows that the result code decides and not an empty record.
    nav->fake().On<priv::HdDvdNavigatorInfo::GetLayout>([this](HdDvdLayoutRecord* record) {
      *record = layout;
      return layoutResult;
    });
  }
  controltest::RecordingNavigator& Dvd() {
    // The cast goes back through IDvdControl2, the base the recorder was attached as, because the
    // stored pointer has to be unwound along the same path to reach the whole object.
    return *static_cast<controltest::RecordingNavigator*>(static_cast<IDvdControl2*>(nav->dvdNavigator.Get()));
  }
  // The renderer helper, in its first mode, with two inputs.
  PrivateFilter* helperObject = nullptr;
  // Also points helperObject at the newest helper, so its call record must be read before another
  // helper is made.
  ComPtr<IBaseFilter> MakeHelper() {
    ComPtr<IBaseFilter> helper =
        MakePrivateFilter(u"helper", {Pin(u"In0", PINDIR_INPUT), Pin(u"In1", PINDIR_INPUT)},
                          {priv::RendererHelper::kIid}, {}, GUID_NULL, &helperObject);
    helperObject->fake().On<priv::RendererHelper::GetMode>([](int32_t* first, int32_t* second) {
      *first = 1;
      *second = 0;
      return S_OK;
    });
    return helper;
  }
  static ComPtr<IBaseFilter> Decoder(const char16_t* name) {
    return MakeFilter(name, {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)});
  }
  // The navigator's HD DVD interface calls ("HdDvdNavigator.7 1", ...).
  std::vector<std::string> NavigatorCalls() {
    std::vector<std::string> calls;
    for (const auto& c : nav->fake().Calls()) {
      // Matches the prefix at position 0. Its dot matters: without it, calls of a longer interface
      // name such as HdDvdNavigatorInfo would pass as well.
      if (c.method.rfind("HdDvdNavigator.", 0) != 0) continue;
      std::string call = c.method;
      // Arguments are stored unsigned; the cast prints a negative one as such, -1 instead of
      // 18446744073709551615.
      for (uint64_t a : c.args) call += " " + std::to_string(static_cast<int64_t>(a));
      calls.push_back(call);
    }
    return calls;
  }
};

TEST_F(HdDvdGraph, RebuiltOutputsTakeTheVideoDecoderOfTheLayoutCode) {
  struct Case {
    uint32_t code;
    const GUID* decoder;  // null: no video output
  };
  // Read after the overrides: the high-definition entries.
  const Case cases[] = {{3, &CLSID_HDTR_QVH264DEC}, {4, &CLSID_HDTR_QVVC1DEC}, {5, nullptr},
                        {0, &kHdMpeg2Decoder},      {2, &kHdMpeg2Decoder}};
  // Pushed once before the loop, so the five cases run under the same overrides and the decoders
  // are requested by their high-definition ids.
  routines->PushHdOverrides();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    MakeNavigator({Pin(u"Video", PINDIR_OUTPUT)});
    Add(navigator, u"navigator");
    // Set for every code, so that with code 5 the missing connection comes from the code and not
    // from a missing video stream.
    layout.videoStream = 1;
    layout.primaryCode = c.code;
    ComPtr<IBaseFilter> helper = MakeHelper();
    Next(CLSID_QVGLINTOR, helper);
    const ComPtr<IBaseFilter> h264 = Decoder(u"h264"), vc1 = Decoder(u"vc1"), mpeg2 = Decoder(u"mpeg2");
    // Offering the three decoders in each round makes a wrong choice visible as a wrong peer
    // instead of a failed build.
    Next(CLSID_HDTR_QVH264DEC, h264);
    Next(CLSID_HDTR_QVVC1DEC, vc1);
    Next(kHdMpeg2Decoder, mpeg2);

    ASSERT_EQ(routines->ApplyPlaybackRateMode(0, 0), S_OK);
    // Turns the class of the case into the filter offered for it: code 4 names CLSID_HDTR_QVVC1DEC
    // and so expects vc1, while code 5 has no class and expects an unconnected pin.
    IBaseFilter* expected = !c.decoder                        ? nullptr
                            : *c.decoder == kHdMpeg2Decoder    ? mpeg2.Get()
                            : *c.decoder == CLSID_HDTR_QVVC1DEC ? vc1.Get()
                                                               : h264.Get();
    EXPECT_EQ(PeerOf(navigator, u"Video"), expected);
    if (expected) {
      EXPECT_EQ(PeerOf(ComPtr<IBaseFilter>(expected), u"Out"), helper.Get());
    }
    // Held while the outputs were rebuilt, let go at the end.
    const auto calls = NavigatorCalls();
    ASSERT_FALSE(calls.empty());
    // Just the first and last calls are pinned: method 7 with 1 takes the hold and with 0 ends it.
    // What happens between them is left open.
    EXPECT_EQ(calls.front(), "HdDvdNavigator.7 1");
    EXPECT_EQ(calls.back(), "HdDvdNavigator.7 0");

    // The next code needs an empty graph and no cached instance, or it could meet the decoders of
    // this round.
    RemoveAllFilters(builder.graphBuilder);
    builder.ClearFilterInstanceCache();
  }
}

TEST_F(HdDvdGraph, TheNavigatorIsLetGoWhenAStepAfterTheHoldFails) {
  settings.Set("HDD_Rate", 1);
  MakeNavigator({Pin(u"Video", PINDIR_OUTPUT)});
  Add(navigator, u"navigator");
  // Makes the layout query fail, which comes after the hold has been taken.
  layoutResult = E_FAIL;
  std::vector<IBaseFilter*> tornDown;
  // The hook's lambda captures nothing, so it reaches the local vector through a static pointer,
  // which is valid only while this test runs.
  static std::vector<IBaseFilter*>* seen = nullptr;
  seen = &tornDown;
  ExternalGraphSteps().removeDownstream = [](TQVGraphBuilder*, IBaseFilter* filter) -> HRESULT {
    seen->push_back(filter);
    return S_OK;
  };
  // The 7 passed here comes back as the first argument of method 8 in the expected calls.
  EXPECT_EQ(routines->ApplyPlaybackRateMode(1, 7), E_FAIL);
  // The complete list is compared: hold, rate request, release. The release must appear although
  // the routine returns E_FAIL, or the navigator would stay held after an error.
  EXPECT_EQ(NavigatorCalls(), (std::vector<std::string>{"HdDvdNavigator.7 1", "HdDvdNavigator.8 7 0 0",
                                                        "HdDvdNavigator.7 0"}));
  // The reselection tore the outputs down before it asked the navigator.
  EXPECT_EQ(tornDown, std::vector<IBaseFilter*>{navigator.Get()});
  // The speed was set once, to 10000, before the failure.
  EXPECT_EQ(engine.playForwards, std::vector<int32_t>{10000});
}

TEST_F(HdDvdGraph, WithoutTheLayoutInterfaceNothingIsHeld) {
  // Answering IDvdControl2 is enough to be taken as the source, so the routine gets as far as
  // asking for the layout interface and fails there, before it touches the speed.
  Add(MakeFilter(u"plain source", {Pin(u"Video", PINDIR_OUTPUT)}, {IID_IDvdControl2}), u"source");
  EXPECT_EQ(routines->ApplyPlaybackRateMode(0, 0), E_NOINTERFACE);
  EXPECT_TRUE(engine.playForwards.empty());
}

TEST_F(HdDvdGraph, LayoutTypesRouteTheirOwnChain) {
  MakeNavigator({Pin(u"Video", PINDIR_OUTPUT), Pin(u"Audio", PINDIR_OUTPUT)});
  Add(navigator, u"navigator");
  layoutType = 3;
  // Type 3 returns 1, a success code other than S_OK, and the navigator is still the sole filter
  // in the graph.
  EXPECT_EQ(routines->RouteSourceOutputs(navigator.Get(), 0x40000000, 0), 1);
  EXPECT_EQ(Filters().size(), 1u);
  // Advanced content: the primary decoder of its code into the helper's
  // first input, the helper set up for the disc first.
  layoutType = 2;
  layout.primaryCode = 4;
  ComPtr<IBaseFilter> helper = MakeHelper();
  Next(CLSID_QVGLINTOR, helper);
  ComPtr<IBaseFilter> vc1 = Decoder(u"vc1");
  // No overrides are pushed in this test, so the decoder is offered under the plain class id and
  // not the high-definition one.
  Next(CLSID_QVVC1DEC, vc1);
  EXPECT_EQ(routines->RouteSourceOutputs(navigator.Get(), 0, 0), S_OK);
  EXPECT_EQ(PeerOf(navigator, u"Video"), vc1.Get());
  EXPECT_EQ(PeerOf(vc1, u"Out"), helper.Get());
  std::vector<std::string> methods;
  for (const auto& c : helperObject->fake().Calls()) {
    std::string call = c.method;
    for (uint64_t a : c.args) call += " " + std::to_string(a);
    // Method 7 is left out of the comparison, so the number and place of its calls are not fixed
    // by this test.
    if (c.method != "RendererHelper.7") methods.push_back(call);
  }
  // The order is part of the check: methods 16, 6 and 11 set the helper up before method 5 is
  // called with stream 0.
  EXPECT_EQ(methods, (std::vector<std::string>{"RendererHelper.16 32924", "RendererHelper.6 2147483647 0",
                                               "RendererHelper.11 1", "RendererHelper.5 0"}));
}

TEST_F(HdDvdGraph, BuildSetsUpTheNavigatorAndMarksTheHelperOnlyWhereTheKeyExists) {
  engine.navigatorText = u"advanced";
  for (bool keyExists : {false, true}) {
    SCOPED_TRACE(keyExists);
    // Removes what an earlier round or test left, so the first round really runs without the key.
    RegDeleteTreeA(HKEY_CURRENT_USER, kDefaultSettingsRoot);
    // The value itself is unrelated; writing it is what makes the key exist.
    if (keyExists) RegWriteDword(HKEY_CURRENT_USER, kDefaultSettingsRoot, "Other", 0);
    MakeNavigator({Pin(u"Video", PINDIR_OUTPUT)});
    layoutType = 0;  // nothing to route
    Next(CLSID_QVHDDVDNAV, navigator);
    ASSERT_EQ(routines->BuildHdDvdGraph(SysAllocString(u"/disc/HVDVD_TS"), 0x60000000, 0), S_OK);
    EXPECT_EQ(builder.clsidOverrides.count(), 6u);
    EXPECT_EQ(Dvd().log, std::vector<std::string>{"SetDVDDirectory text"});
    EXPECT_EQ(std::count(nav->log.begin(), nav->log.end(), "text"), 1);
    DWORD value = 0, size = sizeof value;
    // A missing value is an expected outcome, so the read result is kept as a flag and compared
    // with keyExists.
    const bool written =
        RegReadValue(HKEY_CURRENT_USER, kDefaultSettingsRoot, "GlintorHDDVD", &value, &size) == ERROR_SUCCESS;
    EXPECT_EQ(written, keyExists);
    if (written) {
      EXPECT_EQ(value, 1u);
    }
    // The build pushes its overrides anew in each round, and the second round expects a count of
    // six again, so those of the first must be undone here.
    builder.ReleaseExtras();
    builder.RestoreClsidOverrides();
  }
  RegDeleteTreeA(HKEY_CURRENT_USER, kDefaultSettingsRoot);
}

TEST_F(HdDvdGraph, ANavigatorWithoutTheDvdInterfaceRollsBackAndKeepsTheOverrides) {
  // This navigator answers the HD DVD interface alone and has no DVD object attached, which makes
  // the build fail after the navigator has been created.
  Next(CLSID_QVHDDVDNAV, MakePrivateFilter(u"nav", {}, {priv::HdDvdNavigator::kIid}));
  EXPECT_EQ(routines->BuildHdDvdGraph(SysAllocString(u"/disc"), 0x20000000, 0), E_NOINTERFACE);
  EXPECT_EQ(builder.graphBuilder, nullptr);
  // The graph is gone but the six overrides are still in force; TearDown() is what undoes them.
  EXPECT_EQ(builder.clsidOverrides.count(), 6u);
}

TEST_F(HdDvdGraph, VideoMediaDiscNeedsOnlyItsNavigator) {
  // No navigator: the build fails with nothing left.
  EXPECT_TRUE(FAILED(routines->BuildVMediaGraph(SysAllocString(u"/disc"))));
  EXPECT_EQ(builder.graphBuilder, nullptr);
  // A navigator whose streams nothing takes still makes the graph.
  MakeNavigator({Pin(u"Video", PINDIR_OUTPUT)});
  Next(CLSID_QVVMEDIANAV, navigator);
  ASSERT_EQ(routines->BuildVMediaGraph(SysAllocString(u"/disc")), S_OK);
  EXPECT_NE(builder.graphBuilder, nullptr);
  // Setting the directory is the one DVD call expected, even though no decoder was offered for the
  // video pin.
  EXPECT_EQ(Dvd().log, std::vector<std::string>{"SetDVDDirectory text"});
}

}  // namespace
