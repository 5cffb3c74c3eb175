// Intelligent connect: insertion from the registry with the site asked in
// order, undo of failed attempts, the unable-to-render retry and the depth
// bound.
#include <gtest/gtest.h>

#include <algorithm>

#include "com/com_runtime.h"
#include "media_test_kit.h"
#include "types/text.h"

namespace lumi::test {
namespace {

// Sub and Clsid ids differ from their own kind in the last byte and from each other in the first
// field, so a media subtype can never equal a filter class.
GUID Sub(uint8_t n) { return {0x33333333, 0, 0, {0, 0, 0, 0, 0, 0, 0, n}}; }
GUID Clsid(uint8_t n) { return {0x44444444, 0, 0, {0, 0, 0, 0, 0, 0, 0, n}}; }

// A missing pin is reported as a test failure here and comes back as null.
ComPtr<IPin> PinOf(IBaseFilter* f, const char16_t* name) {
  ComPtr<IPin> pin;
  EXPECT_EQ(f->FindPin(name, pin.ReleaseAndGetAddressOf()), S_OK);
  return pin;
}

// A converter from subtype `from` to subtype `to`.
FakeFilterSpec Converter(uint8_t id, const std::string& name, uint8_t from, uint8_t to, DWORD merit = MERIT_NORMAL) {
  FakeFilterSpec s{Clsid(id), name,
                   {InPin("In", {Type(MEDIATYPE_Video, Sub(from))}), OutPin("Out", {Type(MEDIATYPE_Video, Sub(to))})}};
  s.merit = merit;
  return s;
}

// Each test gets a new graph whose callbacks go to site_. The site, the registered fakes and the
// fakes added by hand write to one shared log, which the tests read for the order of calls.
class IntelligentConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_ = NewGraph();
    ComPtr<IObjectWithSite> with_site;
    ASSERT_EQ(graph_.As(with_site), S_OK);
    with_site->SetSite(static_cast<IAMGraphBuilderCallback*>(&site_));
  }
  // The site is a plain member and not a heap object, so the graph has to let go of it before the
  // fixture dies. The count is read while with_site still holds the graph, so a result of 1, the
  // site's own reference, shows that clearing the site was enough to return the others.
  void TearDown() override {
    ComPtr<IObjectWithSite> with_site;
    graph_.As(with_site);
    with_site->SetSite(nullptr);
    graph_.Reset();
    for (auto& s : registered_) UnregisterFake(s);
    EXPECT_EQ(site_.refs(), 1u);
  }
  // The spec is kept because a registration outlives the graph. TearDown needs it to unregister
  // the fake, or later tests would find this filter as a candidate.
  void Register(const FakeFilterSpec& s) {
    RegisterFake(s, log_);
    registered_.push_back(s);
  }
  ComPtr<IBaseFilter> Add(const FakeFilterSpec& s, const char16_t* name) {
    auto f = MakeFake(s, log_);
    EXPECT_EQ(graph_->AddFilter(f.Get(), name), S_OK);
    return f;
  }
  // Keeps the log entries that start with "Site:" and cuts off those five characters, in the order
  // they were logged.
  std::vector<std::string> SiteCalls() {
    std::vector<std::string> calls;
    for (const auto& e : log_->Entries()) {
      if (e.rfind("Site:", 0) == 0) calls.push_back(e.substr(5));
    }
    return calls;
  }

  // Must stay declared before site_, whose initializer uses it: members are initialized in
  // declaration order.
  std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
  RecordingSite site_{log_};
  ComPtr<IGraphBuilder> graph_;
  std::vector<FakeFilterSpec> registered_;
};

TEST_F(IntelligentConnect, InsertsARegisteredConverterAskingTheSiteInOrder) {
  // The preferred merit puts this decoder ahead of the normal one, so the site is asked about it
  // first. "Unrelated" has the same merit but takes subtype 9, so the site never hears of it.
  Register(Converter(1, "Refused Decoder", 1, 2, MERIT_PREFERRED));
  Register(Converter(2, "Fake Decoder", 1, 2, MERIT_NORMAL));
  Register(Converter(3, "Unrelated", 9, 2, MERIT_PREFERRED));
  site_.refused = {"Refused Decoder"};
  auto src = Add({GUID_NULL, "src", {OutPin("Out", {Type(MEDIATYPE_Video, Sub(1))})}}, u"Source");
  auto dst = Add({GUID_NULL, "dst", {InPin("In", {Type(MEDIATYPE_Video, Sub(2))})}}, u"Renderer");

  ASSERT_EQ(graph_->Connect(PinOf(src.Get(), u"Out").Get(), PinOf(dst.Get(), u"In").Get()), S_OK);
  EXPECT_EQ(SiteCalls(), (std::vector<std::string>{"SelectedFilter Refused Decoder", "SelectedFilter Fake Decoder",
                                                   "CreatedFilter " + GuidToString(Clsid(2))}));
  const GraphSnapshot snap = Snapshot(graph_.Get());
  EXPECT_EQ(snap.filters, (std::vector<std::string>{"Fake Decoder", "Renderer", "Source"}));
  // Subtype 1 enters the decoder and subtype 2 leaves it, so each link carries its own type.
  EXPECT_EQ(snap.connections,
            (std::vector<std::string>{"Fake Decoder.Out -> Renderer.In (" + GuidToString(Sub(2)) + ")",
                                      "Source.Out -> Fake Decoder.In (" + GuidToString(Sub(1)) + ")"}));
  EXPECT_EQ(site_.iunknown_queries, 0);
}

TEST_F(IntelligentConnect, UsesAFilterAlreadyInTheGraphBeforeTheRegistry) {
  // The registered converter has the higher merit and could do the same job. Merit must not matter
  // while a filter in the graph fits, so the site hears nothing and the count stays at three.
  Register(Converter(4, "Registered", 1, 2, MERIT_PREFERRED));
  auto src = Add({GUID_NULL, "src", {OutPin("Out", {Type(MEDIATYPE_Video, Sub(1))})}}, u"Source");
  Add(Converter(5, "present", 1, 2), u"Present");
  auto dst = Add({GUID_NULL, "dst", {InPin("In", {Type(MEDIATYPE_Video, Sub(2))})}}, u"Renderer");
  ASSERT_EQ(graph_->Connect(PinOf(src.Get(), u"Out").Get(), PinOf(dst.Get(), u"In").Get()), S_OK);
  EXPECT_TRUE(SiteCalls().empty());
  EXPECT_EQ(Snapshot(graph_.Get()).filters.size(), 3u);
}

TEST_F(IntelligentConnect, AFailedAttemptLeavesTheGraphAsItWas) {
  // The decoder takes the source but offers nothing the renderer accepts.
  Register(Converter(6, "Dead End", 1, 3));
  auto src = Add({GUID_NULL, "src", {OutPin("Out", {Type(MEDIATYPE_Video, Sub(1))})}}, u"Source");
  auto dst = Add({GUID_NULL, "dst", {InPin("In", {Type(MEDIATYPE_Video, Sub(2))})}}, u"Renderer");
  // The text form of the snapshot is compared as a whole, so a leftover filter or link would both
  // show up as a difference.
  const std::string before = Snapshot(graph_.Get()).ToString();
  EXPECT_EQ(graph_->Connect(PinOf(src.Get(), u"Out").Get(), PinOf(dst.Get(), u"In").Get()), VFW_E_CANNOT_CONNECT);
  EXPECT_EQ(Snapshot(graph_.Get()).ToString(), before);
  const auto joins = log_->Of("IBaseFilter::JoinFilterGraph");
  // A filter is told to join when it is added and again, with no graph, when it is removed, which
  // makes two calls.
  EXPECT_EQ(std::count(joins.begin(), joins.end(), "Dead End"), 2);  // it came and went
}

TEST_F(IntelligentConnect, ConnectRefusesPinsOfTheWrongDirectionOrInUse) {
  // Both pins use subtype 1, so the refusals below can come only from direction or from an
  // existing connection, not from the types.
  auto src = Add({GUID_NULL, "src", {OutPin("Out", {Type(MEDIATYPE_Video, Sub(1))})}}, u"Source");
  auto dst = Add({GUID_NULL, "dst", {InPin("In", {Type(MEDIATYPE_Video, Sub(1))})}}, u"Renderer");
  auto out = PinOf(src.Get(), u"Out"), in = PinOf(dst.Get(), u"In");
  EXPECT_EQ(graph_->Connect(in.Get(), out.Get()), VFW_E_INVALID_DIRECTION);
  EXPECT_EQ(graph_->Render(in.Get()), VFW_E_INVALID_DIRECTION);
  ASSERT_EQ(graph_->Connect(out.Get(), in.Get()), S_OK);
  EXPECT_EQ(graph_->Connect(out.Get(), in.Get()), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(graph_->Render(out.Get()), VFW_E_ALREADY_CONNECTED);
}

// The site asks for another try each time, so without a bound on the retry this Render would not
// end. The single logged call shows that the second failure is returned without asking again.
TEST_F(IntelligentConnect, TheUnableToRenderRetryHappensAtMostOnce) {
  site_.unable_to_render_result = S_OK;  // "try again", every time it is asked
  auto src = Add({GUID_NULL, "src", {OutPin("Lonely", {Type(MEDIATYPE_Video, Sub(7))})}}, u"Source");
  EXPECT_EQ(graph_->Render(PinOf(src.Get(), u"Lonely").Get()), VFW_E_CANNOT_RENDER);
  EXPECT_EQ(SiteCalls(), (std::vector<std::string>{"UnableToRender Lonely"}));
}

TEST_F(IntelligentConnect, RenderStopsAtARendererAndReportsUnrenderedBranches) {
  // The splitter's Video output reaches "Sink", which has no output pin, so that branch ends
  // there. Nothing takes subtype 9, so the Orphan output stays open and turns the result into a
  // partial success, not an error.
  Register({Clsid(8), "Splitter",
            {InPin("In", {Type(MEDIATYPE_Stream, Sub(1))}), OutPin("Video", {Type(MEDIATYPE_Video, Sub(2))}),
             OutPin("Orphan", {Type(MEDIATYPE_Video, Sub(9))})}});
  Register({Clsid(9), "Sink", {InPin("In", {Type(MEDIATYPE_Video, Sub(2))})}});
  auto src = Add({GUID_NULL, "src", {OutPin("Out", {Type(MEDIATYPE_Stream, Sub(1))})}}, u"Source");
  EXPECT_EQ(graph_->Render(PinOf(src.Get(), u"Out").Get()), VFW_S_PARTIAL_RENDER);
  const auto calls = SiteCalls();
  ASSERT_FALSE(calls.empty());
  // Only the last call is checked, because the site is also asked about the filters tried before
  // it.
  EXPECT_EQ(calls.back(), "UnableToRender Orphan");
  EXPECT_EQ(Snapshot(graph_.Get()).filters, (std::vector<std::string>{"Sink", "Splitter", "Source"}));
}

TEST_F(IntelligentConnect, InsertsAtMostTheDepthBoundOfFilters) {
  // Chains of converters 1 -> 2 -> ... ; subtype n+1 needs n converters.
  for (uint8_t i = 1; i <= 7; ++i) Register(Converter(20 + i, "C" + std::to_string(i), i, i + 1));
  // Connects subtype 1 to the target in a graph of its own, so the filter count shows what this
  // one attempt left behind.
  auto run = [&](uint8_t target) {
    auto graph = NewGraph();
    auto src = MakeFake({GUID_NULL, "src", {OutPin("Out", {Type(MEDIATYPE_Video, Sub(1))})}}, nullptr);
    auto dst = MakeFake({GUID_NULL, "dst", {InPin("In", {Type(MEDIATYPE_Video, Sub(target))})}}, nullptr);
    graph->AddFilter(src.Get(), u"src");
    graph->AddFilter(dst.Get(), u"dst");
    const HRESULT hr = graph->Connect(PinOf(src.Get(), u"Out").Get(), PinOf(dst.Get(), u"In").Get());
    const size_t filters = Snapshot(graph.Get()).filters.size();
    return std::make_pair(hr, filters);
  };
  // A target of 1 + kMaxConnectDepth needs exactly kMaxConnectDepth converters, which are counted
  // together with the two end filters. One subtype further needs one converter too many: the
  // connect fails and just the two end filters remain.
  EXPECT_EQ(run(1 + kMaxConnectDepth), std::make_pair(S_OK, size_t(2 + kMaxConnectDepth)));
  EXPECT_EQ(run(2 + kMaxConnectDepth), std::make_pair(VFW_E_CANNOT_CONNECT, size_t(2)));
}

}  // namespace
}  // namespace lumi::test
