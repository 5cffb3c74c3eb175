// Video renderers after a navigator chain's decoder: which renderers are
// tried, in which order, and what a failed attempt leaves. The system's
// renderer classes are fakes in this process: each creation is logged and
// only the classes a case names accept the decoder's video.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/filter_catalogue.h"
#include "core/engine_guids.h"
#include "private_fake.h"
#include "private_filter.h"
#include "types/text.h"
#include "routine_fixture.h"

namespace {

using graphtest::MakeFilter;
using graphtest::Pin;
using graphtest::RoutinesOnGraph;
using lumi::ComPtr;
namespace priv = lumi::priv;

constexpr HRESULT kCannotRender = static_cast<HRESULT>(0x8004027A);
// A subtype made up for these cases. An input that accepts only this one refuses the decoder's
// picture while still being a video input.
const GUID kOther = {0x77777777, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

// The creators below are registered once for the suite and outlive each fixture object, so what
// they write and read is kept in globals that SetUp clears.
std::vector<std::string> g_created;
// Names of the renderers whose input accepts the decoder. It is read when a renderer is created,
// so a case has to fill it before it calls the routines.
std::set<std::string> g_accepting;

// An input that takes the decoder's video, or only something else.
lumi::PinDescription Input(const char16_t* name, bool accepts) {
  lumi::PinDescription p = Pin(name, PINDIR_INPUT);
  if (!accepts) p.accepted = {lumi::MediaType(MEDIATYPE_Video, kOther, GUID_NULL)};
  return p;
}

// Registers a creator that stands in for a system renderer. The name is its entry in g_created,
// its key in g_accepting and its filter name in the graph.
void RegisterRenderer(REFCLSID clsid, const std::string& name, bool withOutput) {
  lumi::RegisterClassObject(clsid, [clsid, name, withOutput](IUnknown* outer, REFIID iid, void** out) {
    // Logged before anything can fail, so a renderer that is created and then refuses the decoder
    // still counts as an attempt.
    g_created.push_back(name);
    std::vector<lumi::PinDescription> pins{Input(u"In", g_accepting.count(name) > 0)};
    if (withOutput) pins.push_back(Pin(u"Output", PINDIR_OUTPUT));
    ComPtr<IBaseFilter> f = MakeFilter(lumi::Utf8ToUtf16(name), pins, {}, clsid);
    // QueryInterface takes the caller's reference before the local one is dropped; without it the
    // filter would be gone on return.
    return outer ? CLASS_E_NOAGGREGATION : f->QueryInterface(iid, out);
  });
}

// The renderer helper: its private interface through an aggregated
// recording fake, and an event sink logging notifications.
class HelperFilter final : public lumi::DescribedFilter, public IMediaEventSink {
 public:
  HelperFilter(IUnknown* outer, bool accepts, std::vector<std::string>* log)
      : DescribedFilter(outer, lumi::FilterDescription{GUID_NULL, u"helper", {Input(u"In0", accepts)}}), log_(log) {
    // The fake is aggregated: its interfaces count on the filter that owns it. The filter
    // therefore holds it through the non-delegating count, because an ordinary AddRef would count
    // on the filter itself and keep it from ever being destroyed. The destructor gives back this
    // one reference.
    fake_ = new lumi::test::PrivateFake(GetOwner(), {priv::RendererHelper::kIid});
    fake_->NonDelegatingAddRef();
    fake_->On<priv::RendererHelper::GetInputPin>(
        [this](int32_t index, IPin** pin) { return graphtest::NthInputPin(this, index, pin); });
  }
  ~HelperFilter() override { fake_->NonDelegatingRelease(); }
  DECLARE_IUNKNOWN
  HRESULT Notify(LONG code, LONG_PTR a, LONG_PTR b) override {
    log_->push_back("notify " + std::to_string(code) + " " + std::to_string(a) + " " + std::to_string(b));
    return S_OK;
  }
  std::vector<lumi::test::PrivateCall> Calls() const { return fake_->Calls(); }

 protected:
  // The private interface comes from the fake's own non-delegating query, since a delegating one
  // would lead back to this filter. The event sink is a second base of this class, so it is handed
  // out here with its reference added by hand; other ids go on to the base.
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == priv::RendererHelper::kIid) return fake_->NonDelegatingQueryInterface(iid, out);
    if (iid != IID_IMediaEventSink) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IMediaEventSink*>(this);
    AddRef();
    return S_OK;
  }

 private:
  std::vector<std::string>* log_;
  lumi::test::PrivateFake* fake_ = nullptr;
};

class RendererChoice : public RoutinesOnGraph {
 protected:
  ComPtr<IBaseFilter> decoder;
  std::vector<std::string> helperLog;
  ComPtr<IBaseFilter> helperFilter;
  HelperFilter* helper = nullptr;

  // Only the overlay mixer gets an output, because it needs a further renderer behind it: when it
  // accepts, "overlay" is followed by "renderer" in the log.
  static void SetUpTestSuite() {
    RegisterRenderer(CLSID_VideoMixingRenderer, "VMR7", false);
    RegisterRenderer(CLSID_VideoMixingRenderer9, "VMR9", false);
    RegisterRenderer(CLSID_EnhancedVideoRenderer, "EVR", false);
    RegisterRenderer(CLSID_OverlayMixer, "overlay", true);
    RegisterRenderer(CLSID_VideoRenderer, "renderer", false);
  }
  void SetUp() override {
    RoutinesOnGraph::SetUp();
    g_created.clear();
    g_accepting.clear();
    decoder = Add(MakeFilter(u"decoder", {Pin(u"Video Out", PINDIR_OUTPUT)}), u"decoder");
    Next(CLSID_QVEVR, MakeFilter(u"presenter", {}));
  }
  void MakeHelper(bool accepts) {
    lumi::NewComObject<HelperFilter>(nullptr, IID_IBaseFilter, helperFilter.OutVoid(), accepts, &helperLog);
    // The cast is valid because the line above created exactly this class. The pointer is
    // borrowed; helperFilter holds the reference, so the helper's records can still be read after
    // it has left the graph.
    helper = static_cast<HelperFilter*>(static_cast<lumi::DescribedFilter*>(helperFilter.Get()));
    Next(CLSID_QVGLINTOR, helperFilter);
  }
  // Filters left in the graph besides the decoder (and the presenter
  // helper, which is never pruned here).
  std::vector<std::string> Left() {
    std::vector<std::string> names;
    for (IBaseFilter* f : Filters()) {
      FILTER_INFO info{};
      f->QueryFilterInfo(&info);
      // QueryFilterInfo adds a reference to the graph it reports, which has to be released for
      // each filter or the graph would never be freed.
      if (info.pGraph) info.pGraph->Release();
      if (f != decoder.Get()) names.push_back(lumi::Utf16ToUtf8(info.achName));
    }
    return names;
  }
};

struct AttemptCase {
  int type;
  const char* version;
  std::set<std::string> accepting;
  std::vector<std::string> attempts;
  HRESULT result;
};

// Each row gives the setting, the Windows version, the accepting renderers, the expected attempts
// and the result. Type 3 on 6.0 with VMR7 accepting tries VMR9, then VMR7, and stops. When all
// refuse, the list ends with EVR on 6.0 and VMR9 on 5.1, even if that class was refused before:
// type 5 on 6.0 creates EVR twice.
TEST_F(RendererChoice, TriesRenderersInTheOrderOfTheTypeEndingWithTheVersionsLastResort) {
  const std::vector<AttemptCase> cases = {
      {1, "6.0", {}, {"overlay", "EVR"}, kCannotRender},
      {2, "6.0", {}, {"VMR7", "overlay", "EVR"}, kCannotRender},
      {3, "6.0", {}, {"VMR9", "VMR7", "overlay", "EVR"}, kCannotRender},
      {3, "6.0", {"VMR7"}, {"VMR9", "VMR7"}, 0},
      {5, "6.0", {}, {"EVR", "VMR9", "VMR7", "overlay", "EVR"}, kCannotRender},
      {5, "6.0", {"EVR"}, {"EVR"}, 0},
      {5, "5.1", {}, {"VMR9", "VMR7", "overlay", "VMR9"}, kCannotRender},
      {0, "5.1", {}, {"VMR9"}, kCannotRender},
      {4, "6.0", {}, {"EVR", "VMR9", "VMR7", "overlay", "EVR"}, kCannotRender},  // no helper module here
      {7, "6.0", {"EVR"}, {"EVR"}, 0},
      {1, "5.1", {"overlay", "renderer"}, {"overlay", "renderer"}, 0},
      {2, "5.1", {"VMR9"}, {"VMR7", "overlay", "VMR9"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " on " + c.version);
    settings.Set("DX_VideoRendererType", static_cast<DWORD>(c.type));
    WindowsVersion(c.version);
    g_created.clear();
    g_accepting = c.accepting;
    Next(CLSID_QVEVR, MakeFilter(u"presenter", {}));
    EXPECT_EQ(routines->ConnectDvdVideoRenderer(decoder.Get()), c.result);
    EXPECT_EQ(g_created, c.attempts);
    // A refusing renderer never stays; a connected one does.
    if (FAILED(c.result)) {
      EXPECT_TRUE(Left().empty());
    }
    // The decoder's output must be connected exactly when the call succeeds, so neither a success
    // without a link nor a link left by a failure passes.
    EXPECT_EQ(PeerOf(decoder, u"Video Out") != nullptr, SUCCEEDED(c.result));
    for (IBaseFilter* f : Filters())
      if (f != decoder.Get()) gb->RemoveFilter(f);
    // The rows share one graph and one builder. Filters other than the decoder are removed and the
    // cache is emptied, so that a renderer from one row cannot be reused in the next and be
    // missing from g_created.
    builder.ClearFilterInstanceCache();
  }
}

// The notifications and the method calls are kept in separate logs, so each sequence is checked
// for its own order and not against the other.
TEST_F(RendererChoice, RendererHelperGetsItsNotificationsAndMethodsBeforeTheDecoderConnects) {
  settings.Set("DX_VideoRendererType", 4);
  WindowsVersion("6.0");
  MakeHelper(true);
  ASSERT_EQ(routines->ConnectDvdVideoRenderer(decoder.Get()), 0);
  EXPECT_EQ(helperLog, (std::vector<std::string>{"notify 14 1 0", "notify 27 0 1", "notify 13 1 0", "notify 22 0 3"}));
  std::vector<std::string> methods;
  for (const auto& call : helper->Calls()) methods.push_back(call.method + " " + std::to_string(call.args.at(0)));
  EXPECT_EQ(methods, (std::vector<std::string>{"RendererHelper.5 0", "RendererHelper.7 0"}));
  EXPECT_EQ(PeerOf(decoder, u"Video Out"), helperFilter.Get());
  // The helper accepted, so no system renderer was even created.
  EXPECT_TRUE(g_created.empty());
}

// Type 4 tries the helper first. When its input refuses, its last call must be slot 6 with 0 and
// 1, it must leave the graph, and the search goes on to the system renderers, where VMR9 accepts
// at the first attempt.
TEST_F(RendererChoice, ARefusingHelperIsToldToLetGoAndLeavesTheGraph) {
  settings.Set("DX_VideoRendererType", 4);
  WindowsVersion("5.1");
  MakeHelper(false);
  g_accepting = {"VMR9"};
  ASSERT_EQ(routines->ConnectDvdVideoRenderer(decoder.Get()), 0);
  EXPECT_EQ(helperLog.at(2), "notify 13 0 0");  // Windows 5: no enhanced renderer
  const auto calls = helper->Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().method, "RendererHelper.6");
  EXPECT_EQ(calls.back().args, (std::vector<uint64_t>{0, 1}));
  EXPECT_FALSE(InGraph(helperFilter));
  EXPECT_EQ(g_created, (std::vector<std::string>{"VMR9"}));
}

TEST_F(RendererChoice, AllRefusingLeavesNoRendererBehind) {
  settings.Set("DX_VideoRendererType", 3);
  WindowsVersion("6.0");
  EXPECT_EQ(routines->ConnectDvdVideoRenderer(decoder.Get()), kCannotRender);
  EXPECT_EQ(g_created, (std::vector<std::string>{"VMR9", "VMR7", "overlay", "EVR"}));
  EXPECT_TRUE(Left().empty());
  EXPECT_EQ(PeerOf(decoder, u"Video Out"), nullptr);
}

// A missing decoder answers 1, which is a success code, and no renderer is created.
TEST_F(RendererChoice, NoDecoderIsNothingToDo) {
  EXPECT_EQ(routines->ConnectDvdVideoRenderer(nullptr), 1);
  EXPECT_TRUE(g_created.empty());
}

// The two settings begin with different renderers: type 2 would create VMR7 first, type 3 begins
// with VMR9. A log holding only VMR9 shows that the forced type won.
TEST_F(RendererChoice, ForcedTypeOverridesTheSettingAndTheLineDecoderComesFirst) {
  settings.Set("DX_VideoRendererType", 2);
  settings.Set("DX_ForceVideoRenderer", 3);
  WindowsVersion("6.0");
  builder.buildFlags = 0x80;
  ComPtr<IBaseFilter> line21 = MakeFilter(u"line21", {});
  Next(CLSID_QVLINE21, line21);
  g_accepting = {"VMR9"};
  EXPECT_EQ(routines->ConnectDvdVideoRenderer(decoder.Get()), 0);
  EXPECT_EQ(g_created, (std::vector<std::string>{"VMR9"}));
  EXPECT_TRUE(InGraph(line21));
}

// The same kind of table without VMR7 and the overlay mixer. Type 2 on 5.1 therefore has nothing
// of its own to try and goes straight to the last resort, VMR9, which is created only once.
TEST_F(RendererChoice, DigestGraphsTryTheMixingRenderersOnly) {
  const std::vector<AttemptCase> cases = {
      {5, "6.0", {}, {"EVR", "VMR9", "EVR"}, kCannotRender},
      {3, "6.0", {}, {"VMR9", "EVR"}, kCannotRender},
      {2, "5.1", {}, {"VMR9"}, kCannotRender},
      {3, "5.1", {"VMR9"}, {"VMR9"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " on " + c.version);
    settings.Set("DX_VideoRendererType", static_cast<DWORD>(c.type));
    WindowsVersion(c.version);
    g_created.clear();
    g_accepting = c.accepting;
    Next(CLSID_QVEVR, MakeFilter(u"presenter", {}));
    const HRESULT hr = routines->ConnectDigestVideoRenderer(decoder.Get());
    // Only success or failure is compared here, so the result column does not fix the exact error
    // code for digest graphs.
    EXPECT_EQ(SUCCEEDED(hr), SUCCEEDED(c.result));
    EXPECT_EQ(g_created, c.attempts);
    for (IBaseFilter* f : Filters())
      if (f != decoder.Get()) gb->RemoveFilter(f);
    builder.ClearFilterInstanceCache();
  }
}

}  // namespace
