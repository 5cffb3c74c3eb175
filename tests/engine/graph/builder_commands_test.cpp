// Builder commands on a graph in use: the DVD renderer's reset and rebuild,
// the network MP4 source and the closed-caption pin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/filter_catalogue.h"
#include "fake_navigator.h"
#include "media/media_errors.h"
#include "private_filter.h"
#include "routine_fixture.h"

namespace {

using graphtest::MakeFilter;
using graphtest::MakePrivateFilter;
using graphtest::Pin;
using graphtest::PrivateFilter;
using lumi::ComPtr;
namespace priv = lumi::priv;

// Each test fills a graph with fake filters through Add, queues with Next the instance a routine
// is to pick up, calls one routine and then checks the graph through InGraph, PeerOf and Filters.
// Next has to come before the call that needs it. Where the order of calls matters, handlers on
// the fakes write to a log that is compared as a whole. The derived fixtures build a DVD chain and
// a caption decoder with a mixer on top of this one.
class BuilderCommands : public graphtest::RoutinesOnGraph {
 protected:
  void SetUp() override {
    RoutinesOnGraph::SetUp();
    // The builder gets a borrowed pointer; the fixture's smart pointer still owns the routines, so
    // the base SetUp must have run first.
    builder.routines = routines.get();
  }
};

// ---- DVD renderer ----

class DvdRenderer : public BuilderCommands {
 protected:
  // Holds the reference that came from new in SetUp; TearDown gives it back with the last Release.
  navtest::FakeNavigator* dvd = nullptr;
  // Borrowed view of the object behind `navigator`, usable only while that filter lives.
  PrivateFilter* navigatorObject = nullptr;
  ComPtr<IBaseFilter> navigator, renderer;
  std::vector<std::u16string> folders;
  void SetUp() override {
    BuilderCommands::SetUp();
    dvd = new navtest::FakeNavigator;
    // Offers the private player interface only; the DVD control interface is attached separately
    // below, so that a test can take it away again.
    navigator = Add(MakePrivateFilter(u"navigator", {Pin(u"Video", PINDIR_OUTPUT)},
                                      {priv::Type33Player::kIid}, {}, GUID_NULL, &navigatorObject),
                    u"navigator");
    navigatorObject->dvdNavigator = static_cast<IDvdControl2*>(dvd);
    // Writes to the same log as the fake navigator's own calls, so the order across the two
    // interfaces can be compared in one vector.
    navigatorObject->fake().On<priv::Type33Player::SetDVDDirectory>([this](const char16_t* text) {
      folders.push_back(text);
      dvd->log.push_back("folder");
      return S_OK;
    });
  }
  // The DVD interface is detached through the raw pointer while `navigator` still keeps the filter
  // alive. Releasing the filter first could leave that pointer dangling.
  void TearDown() override {
    navigatorObject->dvdNavigator.Reset();
    navigator.Reset();
    BuilderCommands::TearDown();
    dvd->Release();
  }
  // A failed ASSERT here leaves only this helper, not the calling test.
  void AddRenderer(const CLSID& clsid) {
    renderer = Add(MakeFilter(u"renderer", {Pin(u"In0", PINDIR_INPUT), Pin(u"In1", PINDIR_INPUT)}, {IID_IBasicVideo}, clsid),
                   u"renderer");
    ASSERT_EQ(graphtest::Link(gb.Get(), navigator.Get(), u"Video", renderer.Get()), S_OK);
  }
};

// The old renderer must go and the fresh one must hang on the same Video pin. The log must show
// the option switched on, the folder set, then the option switched off, in that order.
TEST_F(DvdRenderer, ARebuildGivesAVmr9AFreshOneFedFromTheSamePinAroundTheFolderCall) {
  AddRenderer(CLSID_VideoMixingRenderer9);
  auto fresh = MakeFilter(u"fresh", {Pin(u"In0", PINDIR_INPUT), Pin(u"In1", PINDIR_INPUT)}, {IID_IBasicVideo},
                          CLSID_VideoMixingRenderer9);
  // The fresh filter is only queued, not added, so finding it behind the Video pin proves that the
  // routine itself added and linked it.
  Next(CLSID_VideoMixingRenderer9, fresh);
  lumi::BStr text(u"D:\\VIDEO_TS");
  ASSERT_EQ(routines->ConfigureDvdRenderer(text.Get(), 1), 0);
  EXPECT_FALSE(InGraph(renderer));
  EXPECT_EQ(PeerOf(navigator, u"Video"), fresh.Get());
  EXPECT_EQ(folders, std::vector<std::u16string>{u"D:\\VIDEO_TS"});
  // Reset on stop only around the folder call.
  EXPECT_EQ(dvd->log, (std::vector<std::string>{"SetOption 1 1", "folder", "SetOption 1 0"}));
}

// Passes the same second argument, 1, as the VMR-9 test, yet the enhanced renderer keeps its
// place: the renderer's class counts too. The folder is still set once.
TEST_F(DvdRenderer, WithoutRebuildOrForAnotherRendererTheRendererStays) {
  AddRenderer(CLSID_EnhancedVideoRenderer);
  lumi::BStr text(u"E:\\");
  EXPECT_EQ(routines->ConfigureDvdRenderer(text.Get(), 1), 0);
  EXPECT_TRUE(InGraph(renderer));
  EXPECT_EQ(PeerOf(navigator, u"Video"), renderer.Get());
  EXPECT_EQ(folders.size(), 1u);
}

// The player interface is still there, so an empty folder list shows that the missing DVD control
// is noticed before the folder call.
TEST_F(DvdRenderer, AMissingInterfaceStopsBeforeAnyCall) {
  AddRenderer(CLSID_VideoMixingRenderer);
  // Drops the filter's reference only; the fixture's own keeps the fake alive for TearDown.
  navigatorObject->dvdNavigator.Reset();
  lumi::BStr text(u"E:\\");
  EXPECT_TRUE(FAILED(routines->ConfigureDvdRenderer(text.Get(), 1)));
  EXPECT_TRUE(folders.empty());
  EXPECT_TRUE(InGraph(renderer));
}

// ---- Network MP4 source ----

TEST_F(BuilderCommands, TheDlnaSourceReplacesTheSourceWithTheProtocolInformation) {
  auto oldSource = Add(MakeFilter(u"old source", {Pin(u"Out", PINDIR_OUTPUT)}, {IID_IFileSourceFilter}), u"old");
  PrivateFilter* pushObject = nullptr;
  auto push = MakePrivateFilter(u"push", {}, {priv::SourceControl::kIid, priv::SourceOption::kIid}, {},
                                CLSID_QVSTREAM_PUSH, &pushObject);
  Next(CLSID_QVSTREAM_PUSH, push);
  std::vector<std::string> texts;
  // The first two arguments are addresses of narrow strings. They are copied during the call, so
  // the later check does not depend on the pointers staying valid.
  pushObject->fake().On<priv::SourceControl::Call9>([&](void* type, uintptr_t info, int32_t flag) {
    texts.push_back(static_cast<const char*>(type));
    texts.push_back(reinterpret_cast<const char*>(info));
    texts.push_back(std::to_string(flag));
    return S_OK;
  });
  int32_t optionValue = 0;
  // The value argument carries the address of a 32-bit number, not the number itself, so it has to
  // be read inside the call.
  pushObject->fake().On<priv::SourceOption::SetOption>([&](uint32_t, uintptr_t value) {
    optionValue = *reinterpret_cast<const int32_t*>(value);
    return S_OK;
  });
  lumi::BStr url(u"http://192.168.1.20:8200/MediaItems/22.mp4");
  // The fake source cannot load the URL: that failure comes back after the
  // source's set-up calls.
  const HRESULT hr = routines->OpenDlnaMp4Source(1, reinterpret_cast<intptr_t>(url.Get()));
  // The swap has already happened by the time the load fails: the old source is out and the new
  // one stays in, despite the error result.
  EXPECT_FALSE(InGraph(oldSource));
  EXPECT_TRUE(InGraph(push));
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "video/mp4",
                       "DLNA.ORG_PN=AVC_MP4_AAC;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01100000000000000000000000000000;"
                       "LUMIDISC.ORG_PN=AVC_MP4_AAC",
                       "0"}));
  // The arguments of SourceControl.9 are addresses that differ from run to run, so only its name
  // is kept. The other calls add their first argument, as in "SourceOption.3 3".
  std::vector<std::string> methods;
  for (const auto& c : pushObject->fake().Calls())
    methods.push_back(c.method + (c.method == "SourceControl.9" ? "" : " " + std::to_string(c.args.at(0))));
  EXPECT_EQ(methods, (std::vector<std::string>{"SourceControl.9", "SourceControl.16 1", "SourceOption.3 3"}));
  EXPECT_EQ(optionValue, 1);
  EXPECT_EQ(hr, E_NOINTERFACE);
}

// The own audio renderer with its timer control.
class TimerRenderer final : public lumi::DescribedFilter, public IReferenceClockTimerControl {
 public:
  explicit TimerRenderer(IUnknown* outer)
      : DescribedFilter(outer, lumi::FilterDescription{CLSID_QVADR, u"timer renderer", {Pin(u"In", PINDIR_INPUT)}}) {}
  DECLARE_IUNKNOWN
  std::vector<REFERENCE_TIME> set;
  // Keeps each value in call order, so a test sees a first 0 as well as the final resolution.
  HRESULT SetDefaultTimerResolution(REFERENCE_TIME resolution) override {
    set.push_back(resolution);
    return S_OK;
  }
  HRESULT GetDefaultTimerResolution(REFERENCE_TIME*) override { return E_NOTIMPL; }

 protected:
  // The timer interface is a second base with its own address inside the object, hence the cast
  // before the pointer goes out. The caller receives a counted reference.
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid != IID_IReferenceClockTimerControl) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IReferenceClockTimerControl*>(this);
    AddRef();
    return S_OK;
  }
};

TEST_F(BuilderCommands, DlnaOperationsTwoThreeAndOthers) {
  EXPECT_EQ(routines->OpenDlnaMp4Source(2, 2), 0);
  EXPECT_EQ(routines->OpenDlnaMp4Source(4, 0), E_NOTIMPL);
  EXPECT_EQ(routines->OpenDlnaMp4Source(0, 0), E_NOTIMPL);
  // The timer resolution is set (first 0) and the answer stays E_NOTIMPL.
  ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(lumi::NewComObject<TimerRenderer>(nullptr, IID_IBaseFilter, renderer.OutVoid()), S_OK);
  Add(renderer, u"own audio renderer");
  EXPECT_EQ(routines->OpenDlnaMp4Source(3, 10000), E_NOTIMPL);
  // Unchecked downcast, valid because this very object was created as a TimerRenderer above.
  auto* timer = static_cast<TimerRenderer*>(static_cast<lumi::DescribedFilter*>(renderer.Get()));
  // In units of 100 ns, 10000 is 1 ms.
  EXPECT_EQ(timer->set, (std::vector<REFERENCE_TIME>{0, 10000}));
}

// ---- Closed-caption pin ----

class CaptionPin : public BuilderCommands {
 protected:
  ComPtr<IBaseFilter> decoder, mixer;
  void SetUp() override {
    BuilderCommands::SetUp();
    decoder = Add(MakeFilter(u"decoder", {Pin(u"Video", PINDIR_OUTPUT), Pin(u"~Closed Caption Out", PINDIR_OUTPUT)}, {},
                             CLSID_QVVSD),
                  u"decoder");
    mixer = Add(MakeFilter(u"mixer", {Pin(u"In0", PINDIR_INPUT), Pin(u"In1", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)},
                           {}, CLSID_OverlayMixer),
                u"mixer");
  }
};

// Off breaks only the link from line21 to the mixer. The line-21 decoder stays in the graph, still
// fed by the caption pin, which is why switching on again needs no second queued filter.
TEST_F(CaptionPin, OnAddsTheLine21DecoderBetweenDecoderAndMixerAndOffTakesItsOutputAway) {
  auto line21 = MakeFilter(u"line21", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}, {IID_IAMLine21Decoder},
                           CLSID_QVLINE21);
  Next(CLSID_QVLINE21, line21);
  EXPECT_EQ(routines->AddClosedCaptionPin(1), 0);
  EXPECT_EQ(PeerOf(decoder, u"~Closed Caption Out"), line21.Get());
  EXPECT_EQ(PeerOf(line21, u"Out"), mixer.Get());
  // Again: already connected, nothing changes.
  EXPECT_EQ(routines->AddClosedCaptionPin(1), 0);
  EXPECT_EQ(PeerOf(line21, u"Out"), mixer.Get());
  EXPECT_EQ(routines->AddClosedCaptionPin(0), 0);
  EXPECT_EQ(PeerOf(line21, u"Out"), nullptr);
  EXPECT_EQ(PeerOf(decoder, u"~Closed Caption Out"), line21.Get());
  // On again with the decoder in the graph: only its output is linked.
  EXPECT_EQ(routines->AddClosedCaptionPin(1), 0);
  EXPECT_EQ(PeerOf(line21, u"Out"), mixer.Get());
}

// The two gaps give different results: no mixer is a failure, while a decoder without a caption
// output counts as success with nothing done.
TEST_F(CaptionPin, WithoutMixerOrCaptionOutputNothingHappens) {
  // The fixture's pointer keeps the mixer alive, so the same object can go back in below.
  gb->RemoveFilter(mixer.Get());
  EXPECT_TRUE(FAILED(routines->AddClosedCaptionPin(1)));
  Add(mixer, u"mixer");
  gb->RemoveFilter(decoder.Get());
  auto plain = Add(MakeFilter(u"decoder", {Pin(u"Video", PINDIR_OUTPUT)}, {}, CLSID_QVVSD), u"plain decoder");
  EXPECT_EQ(routines->AddClosedCaptionPin(1), 0);
  EXPECT_EQ(Filters().size(), 2u);  // no line-21 decoder added
}

}  // namespace
