// The graph base object: the interface lookup table, the stream-filter
// search, the filter-instance cache and the class-id override stack.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "com/com_runtime.h"
#include "core/filter_catalogue.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_object.h"
#include "graph_test_kit.h"

namespace {

using graphtest::FakeEngine;
using graphtest::Id;
using graphtest::MakeFilter;
using graphtest::Pin;
using lumi::ComPtr;

// A graph whose class creator makes a filter answering `answers` and counts
// its calls.
class CountingGraph : public TGraph {
 public:
  explicit CountingGraph(GraphEngine* e) : TGraph(e) {}
  // Interface ids that the created filter will answer; left empty, the filter refuses the ids the
  // tests ask for.
  std::vector<GUID> answers;
  // Atomic because the racing test runs the creator on two threads at once.
  std::atomic<int> created{0};
  std::atomic<int> waitFor{0};  // creators meet here before they return
  bool leaveEmpty = false;
  // Stands in for the real class creator. It clears the output first, so the leaveEmpty path
  // reports S_FALSE with a null filter: a success code without an instance.
  HRESULT RunFilterCreator(REFCLSID, IBaseFilter** filter) override {
    *filter = nullptr;
    // Must come before the wait below. With waitFor at 2, the first thread spins at a count of 1
    // until the second raises it; with the default 0 nobody waits.
    ++created;
    while (created.load() < waitFor.load()) std::this_thread::yield();
    if (leaveEmpty) return S_FALSE;
    MakeFilter(u"made", {}, answers).CopyTo(filter);
    return S_OK;
  }
};

// Push saves the current value of a GUID and then overwrites it. The two pushes on target and the
// 18 on others fill all 20 places, so the next one must fail and leave its GUID unchanged.
TEST(ClsidOverrideStack, TwentyEntriesThenOutOfMemoryAndReverseRestore) {
  GUID target = Id("{11111111-0000-0000-0000-000000000001}");
  const GUID original = target;
  const GUID a = Id("{AAAAAAAA-0000-0000-0000-000000000000}");
  const GUID b = Id("{BBBBBBBB-0000-0000-0000-000000000000}");
  ClsidOverrideStack stack;
  EXPECT_EQ(stack.Push(&target, a), S_OK);
  EXPECT_EQ(stack.Push(&target, b), S_OK);
  EXPECT_EQ(target, b);
  GUID others[18];
  for (auto& o : others) EXPECT_EQ(stack.Push(&o, a), S_OK);
  GUID last = original;
  EXPECT_EQ(stack.Push(&last, b), static_cast<HRESULT>(0x8007000E));
  EXPECT_EQ(last, original);
  // Undoing starts from the newest entry: target goes from b back to a, then from a to its
  // original value. Running forwards would restore the original first and then leave a behind.
  EXPECT_EQ(stack.RestoreAll(), S_OK);
  EXPECT_EQ(target, original);  // pushed twice: the value before the first push
  EXPECT_EQ(stack.count(), 0u);
}

// Holds a graph object without a filter graph until a test calls UseGraph. The engine is declared
// before the graph because the graph keeps its address and must be destroyed first.
class GraphLookup : public ::testing::Test {
 protected:
  FakeEngine engine;
  CountingGraph graph{&engine};
  ComPtr<IGraphBuilder> gb;

  void UseGraph() {
    gb = graphtest::NewGraph();
    ASSERT_TRUE(gb);
    graph.graphBuilder = gb.Get();
    // The graph object stores a plain pointer, so it is given a reference of its own in addition
    // to the one gb holds.
    gb->AddRef();
  }
  // Adds a source and a filter answering `ids` fed by it.
  ComPtr<IBaseFilter> AddFed(const std::u16string& name, std::vector<GUID> ids) {
    // The source exists only to feed the tested filter, so that its input pin is connected when
    // the lookup searches the graph.
    auto src = MakeFilter(name + u" src", {Pin(u"Out", PINDIR_OUTPUT)});
    auto f = MakeFilter(name, {Pin(u"In", PINDIR_INPUT)}, std::move(ids));
    EXPECT_EQ(gb->AddFilter(src.Get(), (name + u" src").c_str()), S_OK);
    EXPECT_EQ(gb->AddFilter(f.Get(), name.c_str()), S_OK);
    EXPECT_EQ(graphtest::Link(gb.Get(), src.Get(), u"Out", f.Get()), S_OK);
    return f;
  }
};

// Runs every row three ways: without a graph, with a connected filter that answers the id, and
// with one that does not. Rows 1 to 7 succeed without a graph because the creator can supply the
// object; the others report that no graph is ready.
TEST_F(GraphLookup, RowsByGraphAndMatch) {
  struct Row {
    const char* name;
    GUID iid;
    HRESULT noGraph, withMatch, withoutMatch;
  };
  // Returned when the id can only be served by a filter graph and none is set. The caller's output
  // must then stay as it was.
  const HRESULT kNotReady = static_cast<HRESULT>(0x80040279);
  const Row rows[] = {
      {"1 main video", Id("{E972830F-9A57-49D4-90A0-D3D289C71CF2}"), S_OK, S_OK, E_ABORT},
      {"2 main audio", Id("{1BA1F10E-CEE0-42E2-ACC6-548AB71AC3C1}"), S_OK, S_OK, E_ABORT},
      {"3 renderer control", Id("{A1EB433F-33D1-42BD-9DC1-EFFD95E7F98B}"), S_OK, S_OK, S_OK},
      {"4 wenu", Id("{B0737489-B48D-440E-869E-C968EC353A76}"), S_OK, S_OK, E_ABORT},
      {"5 source player", Id("{BEE8197C-D04A-4497-B5A6-DA697705CCD1}"), S_OK, S_OK, E_ABORT},
      {"6 regulator", Id("{9AF5F27A-F914-4176-A3AA-EF6F03DC1EA1}"), S_OK, S_OK, E_ABORT},
      {"7 stream push", Id("{19DC86B7-47E8-4807-8C1B-C9979414EED9}"), S_OK, S_OK, E_ABORT},
      {"9 dvd control", IID_IDvdControl2, kNotReady, S_OK, E_NOINTERFACE},
      {"9 digest", Id("{204D5E75-FBE8-440D-B404-E83CB8CD6496}"), kNotReady, S_OK, E_NOINTERFACE},
      {"10 audio cd seeking", Id("{36B73880-0000-0000-0000-000000000000}"), kNotReady, E_NOINTERFACE, E_NOINTERFACE},
      {"11 mixer pin", IID_IMixerPinConfig, kNotReady, E_NOINTERFACE, E_NOINTERFACE},
      {"12 stream control", IID_IVMRVideoStreamControl, kNotReady, E_NOINTERFACE, E_NOINTERFACE},
      {"13 display control", IID_IMFVideoDisplayControl, kNotReady, E_NOINTERFACE, E_NOINTERFACE},
      {"15 mixer control", IID_IMFVideoMixerControl, kNotReady, E_NOINTERFACE, E_NOINTERFACE},
      {"16 video window", IID_IVideoWindow, kNotReady, E_NOINTERFACE, E_NOINTERFACE},
      {"17 unknown id", Id("{12345678-1234-1234-1234-123456789ABC}"), kNotReady, E_NOINTERFACE, E_NOINTERFACE},
      {"17 media control", IID_IMediaControl, kNotReady, S_OK, S_OK},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeEngine e;
    CountingGraph g(&e);
    // The creator can supply the id in all three runs, so a failing result comes from the lookup's
    // own rules and not from a missing object.
    g.answers = {r.iid};
    // A recognisable non-null value, so that even a write of null to the output would be noticed.
    void* sentinel = reinterpret_cast<void*>(0x1234);
    void* out = sentinel;
    HRESULT hr = g.QueryGraphInterface(r.iid, &out);
    EXPECT_EQ(hr, r.noGraph);
    if (hr == kNotReady) { EXPECT_EQ(out, sentinel); }  // untouched
    if (SUCCEEDED(hr)) static_cast<IUnknown*>(out)->Release();

    for (bool match : {true, false}) {
      SCOPED_TRACE(match ? "with match" : "without match");
      CountingGraph withGraph(&e);
      withGraph.answers = {r.iid};
      auto gbx = graphtest::NewGraph();
      withGraph.graphBuilder = gbx.Get();
      gbx->AddRef();
      auto src = MakeFilter(u"src", {Pin(u"Out", PINDIR_OUTPUT)});
      // Without a match the creator could still answer, yet most of rows 1 to 7 expect E_ABORT:
      // once a graph exists, its filters are what counts. Row 3 is the exception and still
      // succeeds.
      auto f = MakeFilter(u"f", {Pin(u"In", PINDIR_INPUT)}, match ? std::vector<GUID>{r.iid} : std::vector<GUID>{});
      gbx->AddFilter(src.Get(), u"src");
      gbx->AddFilter(f.Get(), u"f");
      ASSERT_EQ(graphtest::Link(gbx.Get(), src.Get(), u"Out", f.Get()), S_OK);
      // Cleared for each run, so the checks below see what this call wrote and not a pointer left
      // from an earlier one.
      out = nullptr;
      hr = withGraph.QueryGraphInterface(r.iid, &out);
      EXPECT_EQ(hr, match ? r.withMatch : r.withoutMatch);
      if (SUCCEEDED(hr)) {
        ASSERT_NE(out, nullptr);
        static_cast<IUnknown*>(out)->Release();
      } else {
        EXPECT_EQ(out, nullptr);
      }
      // Connected pins hold references to each other, so the filters are taken out to break those
      // links before the graph is released.
      RemoveAllFilters(gbx.Get());
    }
  }
}

// The first lookup creates the object and the second must find it in the cache: one creation, and
// the same pointer both times.
TEST_F(GraphLookup, WithoutGraphAudioControlIsCreatedOnceAndCached) {
  const GUID audio = Id("{66AA0EC6-10E5-494C-AE9B-5541264CE597}");
  graph.answers = {audio};
  ComPtr<IUnknown> first, second;
  EXPECT_EQ(graph.QueryGraphInterface(audio, first.OutVoid()), S_OK);
  EXPECT_EQ(graph.QueryGraphInterface(audio, second.OutVoid()), S_OK);
  EXPECT_EQ(graph.created.load(), 1);
  EXPECT_EQ(first.Get(), second.Get());
}

// The graph here is empty, so both answers must come from the creator and the cache. Having a
// graph does not switch this id over to a search.
TEST_F(GraphLookup, WithGraphRendererControlStillComesFromCache) {
  UseGraph();
  const GUID adr = Id("{A1EB433F-33D1-42BD-9DC1-EFFD95E7F98B}");
  graph.answers = {adr};
  ComPtr<IUnknown> a, b;
  EXPECT_EQ(graph.QueryGraphInterface(adr, a.OutVoid()), S_OK);
  EXPECT_EQ(graph.QueryGraphInterface(adr, b.OutVoid()), S_OK);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(graph.created.load(), 1);
}

// The filter graph itself offers IVideoWindow, as the first query proves, but the lookup must hold
// it back until some filter answers IID_IBasicVideo. Otherwise a caller would get a window with no
// video behind it.
TEST_F(GraphLookup, VideoWindowOnlyWithBasicVideoFilter) {
  UseGraph();
  ComPtr<IVideoWindow> direct;
  ASSERT_EQ(gb->QueryInterface(IID_IVideoWindow, direct.OutVoid()), S_OK);  // the graph would answer
  ComPtr<IUnknown> out;
  EXPECT_EQ(graph.QueryGraphInterface(IID_IVideoWindow, out.OutVoid()), E_NOINTERFACE);
  AddFed(u"renderer", {IID_IBasicVideo});
  EXPECT_EQ(graph.QueryGraphInterface(IID_IVideoWindow, out.OutVoid()), S_OK);
}

// Navigator pins "Primary Video" and "Secondary Video"; the primary one
// feeds its decoder through an intermediate filter.
TEST_F(GraphLookup, MainVideoFollowsPrimaryVideoInEitherOrder) {
  const GUID control = Id("{E972830F-9A57-49D4-90A0-D3D289C71CF2}");
  for (bool primaryFirst : {true, false}) {
    SCOPED_TRACE(primaryFirst ? "primary decoder first" : "secondary decoder first");
    FakeEngine e;
    // This media type has a stream table that leads to the primary pin; the 34 set further down
    // has none.
    e.mediaType = 50;
    TGraph g(&e);
    auto gbx = graphtest::NewGraph();
    g.graphBuilder = gbx.Get();
    gbx->AddRef();
    auto nav = MakeFilter(u"nav", {Pin(u"Primary Video", PINDIR_OUTPUT), Pin(u"Secondary Video", PINDIR_OUTPUT)});
    auto mid = MakeFilter(u"mid", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)});
    auto primary = MakeFilter(u"primary", {Pin(u"In", PINDIR_INPUT)}, {control});
    auto secondary = MakeFilter(u"secondary", {Pin(u"In", PINDIR_INPUT)}, {control});
    gbx->AddFilter(nav.Get(), u"nav");
    gbx->AddFilter(mid.Get(), u"mid");
    // Changes the order in which the two decoders are enumerated. A lookup that simply took the
    // first candidate would pass in one round and fail in the other.
    if (primaryFirst) gbx->AddFilter(primary.Get(), u"primary");
    gbx->AddFilter(secondary.Get(), u"secondary");
    if (!primaryFirst) gbx->AddFilter(primary.Get(), u"primary");
    // The primary decoder is reached only through mid, so the lookup has to trace the connection
    // past an intermediate filter to learn which navigator pin feeds it.
    ASSERT_EQ(graphtest::Link(gbx.Get(), nav.Get(), u"Primary Video", mid.Get()), S_OK);
    ASSERT_EQ(graphtest::Link(gbx.Get(), mid.Get(), u"Out", primary.Get()), S_OK);
    ASSERT_EQ(graphtest::Link(gbx.Get(), nav.Get(), u"Secondary Video", secondary.Get()), S_OK);
    ComPtr<IBaseFilter> got;
    ASSERT_EQ(g.QueryGraphInterface(control, got.OutVoid()), S_OK);
    EXPECT_EQ(got.Get(), primary.Get());
    // Without a stream table for the media type the first candidate in
    // enumeration order wins.
    IBaseFilter* firstDecoder = nullptr;
    // Finds the expected winner by walking the graph instead of assuming an order. The pointer is
    // borrowed and stays valid because primary and secondary hold their own references.
    for (CFilterEnumerator en(gbx.Get()); !en.end && !firstDecoder; en.Next())
      if (en.current == primary.Get() || en.current == secondary.Get()) firstDecoder = en.current;
    e.mediaType = 34;
    ASSERT_EQ(g.QueryGraphInterface(control, got.OutVoid()), S_OK);
    EXPECT_EQ(got.Get(), firstDecoder);
    RemoveAllFilters(gbx.Get());
  }
}

TEST(FilterInstanceCache, QueryByClsidRules) {
  FakeEngine e;
  // Its answers stay empty, so the filter it creates refuses itf in the first real lookup below.
  CountingGraph g(&e);
  const GUID cls = Id("{C0C0C0C0-0000-0000-0000-000000000001}");
  const GUID itf = Id("{C0C0C0C0-0000-0000-0000-0000000000FF}");
  void* out = nullptr;
  EXPECT_EQ(g.instanceCache.QueryByClsid(cls, itf, nullptr), E_INVALIDARG);
  EXPECT_EQ(g.instanceCache.QueryByClsid(GUID_NULL, itf, &out), REGDB_E_CLASSNOTREG);
  // The instance does not answer: the error, nothing cached.
  EXPECT_EQ(g.instanceCache.QueryByClsid(cls, itf, &out), E_NOINTERFACE);
  ComPtr<IUnknown> none;
  EXPECT_EQ(g.instanceCache.Find(cls, none.ReleaseAndGetAddressOf()), E_FAIL);
  // A creator that leaves no instance is followed by the plain factory.
  g.leaveEmpty = true;
  int factoryCalls = 0;
  // Captures the counter by reference, so the class must be unregistered before this test returns.
  lumi::RegisterClassObject(cls, [&factoryCalls, itf](IUnknown*, REFIID iid, void** o) {
    ++factoryCalls;
    auto f = MakeFilter(u"factory", {}, {itf});
    // QueryInterface adds the reference the caller receives; the local one ends with this
    // function.
    return f->QueryInterface(iid, o);
  });
  ComPtr<IUnknown> made;
  EXPECT_EQ(g.instanceCache.QueryByClsid(cls, itf, made.OutVoid()), S_OK);
  // Exactly one call shows that the empty result of the creator led on to the registered class.
  EXPECT_EQ(factoryCalls, 1);
  lumi::UnregisterClassObject(cls);
}

// Both threads miss in the cache and each creates a filter. Only one may be stored, and the thread
// that comes second must drop its own and return the stored one, so that both callers share a
// single instance.
TEST(FilterInstanceCache, RacingLookupsKeepOneNode) {
  FakeEngine e;
  CountingGraph g(&e);
  const GUID cls = Id("{C0C0C0C0-0000-0000-0000-000000000002}");
  g.answers = {IID_IBaseFilter};
  g.waitFor = 2;  // both threads create before either caches
  ComPtr<IBaseFilter> a, b;
  std::thread t1([&] { g.instanceCache.QueryByClsid(cls, IID_IBaseFilter, a.OutVoid()); });
  std::thread t2([&] { g.instanceCache.QueryByClsid(cls, IID_IBaseFilter, b.OutVoid()); });
  // Both threads must finish before a and b are read, since each thread writes one of them.
  t1.join();
  t2.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a.Get(), b.Get());
  // Confirms that the race really took place: with a single creation the equal pointers would
  // prove nothing.
  EXPECT_EQ(g.created.load(), 2);
  EXPECT_EQ(g.instanceCache.Remove(cls), S_OK);
  EXPECT_EQ(g.instanceCache.Remove(cls), S_FALSE);  // one node only
}

}  // namespace
