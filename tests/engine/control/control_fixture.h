// A real engine with the product's facets, whose graph builder works on a
// fresh test graph; filters that answer private interfaces record calls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cmmapi.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_external_steps.h"
#include "private_filter.h"

namespace controltest {

using lumi::ComPtr;

// A filter without pins that notes each state change the graph hands it
// ("Stop", "Pause", "Run"), so a test sees a restart, not only its end.
class StateLogFilter final : public lumi::DescribedFilter {
 public:
  using DescribedFilter::DescribedFilter;
  DECLARE_IUNKNOWN
  std::vector<std::string> log;

 protected:
  HRESULT BeforeCall(const char* method) override {
    for (const char* change : {"Stop", "Pause", "Run"})
      if (std::string(method) == std::string("IMediaFilter::") + change) log.emplace_back(change);
    return S_OK;
  }
};

class EngineOnGraph : public ::testing::Test {
 protected:
  CMMAPI* engine = nullptr;
  ComPtr<IGraphBuilder> graph = graphtest::NewGraph();
  GraphBuilderOps savedOps;

  void SetUp() override {
    EngineCreatorTable() = DefaultEngineCreators();
    savedOps = EngineCreatorTable().builderOps;
    engine = CMMAPI::Create();
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->graphBuilder.get(), nullptr);
    engine->graphBuilder->graphBuilder = graph.Get();
    graph->AddRef();
  }
  void TearDown() override {
    RemoveAllFilters(graph.Get());
    delete engine;
    EngineCreatorTable().builderOps = savedOps;
  }
  TQVGraphBuilder* builder() const { return engine->graphBuilder.get(); }
  GraphBuilderOps& ops() { return EngineCreatorTable().builderOps; }

  // A filter in the graph answering the private interfaces `ids`.
  graphtest::PrivateFilter* AddPrivate(std::vector<GUID> ids, const CLSID& clsid = GUID_NULL,
                                       std::vector<lumi::PinDescription> pins = {}) {
    graphtest::PrivateFilter* raw = nullptr;
    ComPtr<IBaseFilter> f = graphtest::MakePrivateFilter(u"private", std::move(pins), std::move(ids), {}, clsid, &raw);
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(f.Get(), nullptr)));
    return raw;
  }
  // A state-logging filter in the graph (the graph holds it).
  StateLogFilter* AddStateLog() {
    ComPtr<IBaseFilter> f;
    lumi::NewComObject<StateLogFilter>(nullptr, IID_IBaseFilter, f.OutVoid(),
                                       lumi::FilterDescription{GUID_NULL, u"state log", {}});
    EXPECT_TRUE(f && SUCCEEDED(graph->AddFilter(f.Get(), u"state log")));
    return f ? static_cast<StateLogFilter*>(static_cast<lumi::DescribedFilter*>(f.Get())) : nullptr;
  }
  // The same fed by a source's pin, as the video decoder is: the engine
  // looks its interfaces up on the filter of the main video stream.
  graphtest::PrivateFilter* AddDecoder(std::vector<GUID> ids) {
    graphtest::PrivateFilter* f = AddPrivate(std::move(ids), GUID_NULL, {graphtest::Pin(u"In", PINDIR_INPUT)});
    ComPtr<IBaseFilter> source = graphtest::MakeFilter(u"source", {graphtest::Pin(u"Out", PINDIR_OUTPUT)});
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(source.Get(), nullptr)));
    EXPECT_EQ(graphtest::Link(graph.Get(), source.Get(), u"Out", static_cast<IBaseFilter*>(f)), S_OK);
    return f;
  }
};

inline std::vector<std::string> Methods(const lumi::test::PrivateFake& fake) {
  std::vector<std::string> names;
  for (const auto& c : fake.Calls()) names.push_back(c.method);
  return names;
}

}  // namespace controltest
