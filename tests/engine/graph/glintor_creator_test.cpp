// The renderer helper's creator: the settings store goes to the helper
// through its event sink, and a creator's failure is treated differently by
// the cache lookup (nothing cached) and by insertion (the filter is kept).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "com/com_runtime.h"
#include "core/dx_settings.h"
#include "core/engine_module.h"
#include "core/filter_catalogue.h"
#include "graph/dshow_helpers.h"
#include "graph/filter_creators.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_object.h"
#include "graph_test_kit.h"
#include "paths/paths.h"
#include "support/test_support.h"

namespace {

using lumi::ComPtr;

constexpr HRESULT kRefused = static_cast<HRESULT>(0x80041234);
using LastNotify = int (*)(HRESULT, LONG*, LONG_PTR*, LONG_PTR*);

class GlintorCreator : public ::testing::Test {
 protected:
  graphtest::FakeEngine engine;
  TGraph graph{&engine};
  std::string folder;
  LastNotify last = nullptr;
  HMODULE module = nullptr;

  void SetUp() override {
    folder = lumi::test::MakeTempDir("engine");
    SetEngineModulePathForTesting(folder + "/Playvex.so");
    module = graphtest::InstallTestModule("glintor_sink_module.so", folder, "Glintor.so");
    ASSERT_NE(module, nullptr);
    last = reinterpret_cast<LastNotify>(GetProcAddress(module, "GlintorLastNotify"));
    ASSERT_NE(last, nullptr);
  }
  void TearDown() override {
    graph.ClearFilterInstanceCache();
    if (graph.graphBuilder) RemoveAllFilters(graph.graphBuilder);
    graph.loadedModules.UnloadAll();
    if (module) FreeLibrary(module);
    SetEngineModulePathForTesting("");
  }
  // The cache lookup answers `expected` and keeps nothing.
  void ExpectLookupCachesNothing(HRESULT expected) {
    void* out = nullptr;
    EXPECT_EQ(graph.instanceCache.QueryByClsid(CLSID_QVGLINTOR, IID_IBaseFilter, &out), expected);
    EXPECT_EQ(out, nullptr);
    ComPtr<IUnknown> cached;
    EXPECT_EQ(graph.instanceCache.Find(CLSID_QVGLINTOR, cached.ReleaseAndGetAddressOf()), E_FAIL);
  }
  // Insertion into a fresh graph; the filter it added, or null.
  ComPtr<IBaseFilter> InsertIntoNewGraph(const ComPtr<IGraphBuilder>& gb) {
    graph.graphBuilder = gb.Get();
    gb->AddRef();
    ComPtr<IBaseFilter> added;
    EXPECT_TRUE(SUCCEEDED(graph.AddFilterByClsid(CLSID_QVGLINTOR, added.ReleaseAndGetAddressOf(), "")));
    return added;
  }
  // Sets the sink's next answer; the notifications since the last call.
  int Notified(HRESULT nextAnswer, LONG* code = nullptr, LONG_PTR* first = nullptr, LONG_PTR* second = nullptr) {
    LONG c = 0;
    LONG_PTR a = 0, b = 0;
    const int n = last(nextAnswer, &c, &a, &b);
    if (code) *code = c;
    if (first) *first = a;
    if (second) *second = b;
    return n;
  }
};

TEST_F(GlintorCreator, StoreGoesThroughTheSinkAndItsAnswerIsTheResult) {
  IMassStorage* store = nullptr;
  ASSERT_EQ(GetDXSettingsReader(&store), S_OK);
  for (HRESULT answer : {S_OK, kRefused}) {
    SCOPED_TRACE(answer);
    Notified(answer);
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CreateGlintorFilter(&graph, filter.ReleaseAndGetAddressOf()), answer);
    EXPECT_TRUE(filter);  // kept even when the sink refuses
    LONG code = 0;
    LONG_PTR first = 0, second = -1;
    EXPECT_EQ(Notified(S_OK, &code, &first, &second), 1);
    EXPECT_EQ(code, 16);
    EXPECT_EQ(first, reinterpret_cast<LONG_PTR>(store));
    EXPECT_EQ(second, 0);
  }
}

TEST_F(GlintorCreator, AFailedCreatorCachesNothingButInsertionKeepsTheFilter) {
  Notified(kRefused);
  ExpectLookupCachesNothing(kRefused);

  auto gb = graphtest::NewGraph();
  Notified(kRefused);
  ComPtr<IBaseFilter> added = InsertIntoNewGraph(gb);
  ASSERT_TRUE(added);
  int inGraph = 0;
  for (CFilterEnumerator e(gb.Get()); !e.end; e.Next()) inGraph += e.current == added.Get();
  EXPECT_EQ(inGraph, 1);
  EXPECT_EQ(Notified(S_OK), 1);  // the one creation, no second one
}

// Without a settings store the helper gets nothing to read: E_FAIL, the
// sink is never told, the cache lookup keeps nothing, and insertion still
// keeps the filter it made.
TEST_F(GlintorCreator, WithoutAStoreTheCreatorFailsBeforeTheSink) {
  graphtest::NoSettingsStore noStore;
  Notified(S_OK);
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(CreateGlintorFilter(&graph, filter.ReleaseAndGetAddressOf()), E_FAIL);
  EXPECT_EQ(Notified(S_OK), 0);
  ExpectLookupCachesNothing(E_FAIL);
  EXPECT_TRUE(InsertIntoNewGraph(graphtest::NewGraph()));
}

}  // namespace
