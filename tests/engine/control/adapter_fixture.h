// A real engine (the dispatcher tests' fixture: real builder, stand-in
// facets) whose graph the adapter tests build from recording fakes: the
// DVD navigator, private filters answering the maker's interfaces
// (PrivateFake) and seeking filters. Open(type) installs the media type's
// pair through the engine's own open step.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cmmapi.h"
#include "dispatch_fixture.h"
#include "graph/private_interfaces.h"
#include "private_filter.h"
#include "recording_navigator.h"

namespace controltest {

using lumi::ComPtr;

class AdapterFixture : public dispatchtest::EngineFixture {
 protected:
  void SetUp() override {
    dispatchtest::EngineFixture::SetUp();
    navigator = new RecordingNavigator;
  }
  void TearDown() override {
    dispatchtest::EngineFixture::TearDown();
    filters.clear();
    if (navigator) navigator->Release();
  }

 public:
  // A fresh graph holding the navigator (unless told not to) and `extra`.
  void BuildGraph(bool withNavigator = true, std::vector<ComPtr<IBaseFilter>> extra = {},
                  const CLSID& navigatorClsid = GUID_NULL) {
    ComPtr<IGraphBuilder> graph = graphtest::NewGraph();
    ASSERT_TRUE(graph);
    if (withNavigator) {
      ComPtr<IBaseFilter> filter;
      ASSERT_EQ(lumi::NewComObject<NavigatorOnlyFilter>(nullptr, IID_IBaseFilter, filter.OutVoid(), navigator,
                                                         navigatorClsid),
                S_OK);
      extra.insert(extra.begin(), filter);
    }
    int n = 0;
    for (auto& f : extra) {
      const std::u16string name = u"Filter " + std::u16string(1, static_cast<char16_t>(u'A' + n++));
      ASSERT_EQ(graph->AddFilter(f.Get(), name.c_str()), S_OK);
      filters.push_back(f);
    }
    if (IGraphBuilder* previous = std::exchange(builder()->graphBuilder, graph.Detach())) previous->Release();
  }

  // Installs the pair of `type` as an open does, and puts the recording
  // graph state in place of the graph's media control.
  void Open(int32_t type) {
    engine->mediaType = type;
    ASSERT_EQ(engine->CreateMediaAdapters(), 0);
    if (engine->graphMediaControl) engine->graphMediaControl->Release();
    engine->graphMediaControl = &graphState;
  }

  CNullMediaControl* control() const { return dynamic_cast<CNullMediaControl*>(engine->mediaControl.get()); }
  CNullMediaInfo* info() const { return dynamic_cast<CNullMediaInfo*>(engine->mediaInfo.get()); }
  bool HasNullPair() const {
    return typeid(*engine->mediaControl) == typeid(CNullMediaControl) &&
           typeid(*engine->mediaInfo) == typeid(CNullMediaInfo);
  }

  RecordingNavigator* navigator = nullptr;
  dispatchtest::StateGraph graphState;
  std::vector<ComPtr<IBaseFilter>> filters;
};

// A private filter answering `ids` (PrivateFake records every call).
inline ComPtr<IBaseFilter> PrivateFilterOf(std::vector<GUID> ids, graphtest::PrivateFilter** raw,
                                           const CLSID& clsid = GUID_NULL) {
  return graphtest::MakePrivateFilter(u"Private", {}, std::move(ids), {}, clsid, raw);
}

// The recorded calls of a fake as "Interface.number" names.
inline std::vector<std::string> Methods(const lumi::test::PrivateFake& fake) {
  std::vector<std::string> names;
  for (const auto& call : fake.Calls()) names.push_back(call.method);
  return names;
}

}  // namespace controltest
