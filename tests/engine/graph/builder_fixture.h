// A playback builder on a fresh graph. AddFilterByClsid takes a cached
// instance first, so a test hands a step the filter it is to add with
// Next(); settings go to the user's settings key.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/dx_settings.h"
#include "core/registry_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_external_steps.h"
#include "graph_test_kit.h"

namespace graphtest {

inline void Setting(const char* name, DWORD value) {
  RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), name, value);
}

class BuilderOnGraph : public ::testing::Test {
 protected:
  FakeEngine engine;
  TQVGraphBuilder builder{&engine};
  ComPtr<IGraphBuilder> gb = NewGraph();

  void SetUp() override {
    builder.graphBuilder = gb.Get();
    gb->AddRef();
    ExternalGraphSteps().Reset();
  }
  void TearDown() override {
    if (builder.graphBuilder) RemoveAllFilters(builder.graphBuilder);
    builder.ClearFilterInstanceCache();
    ExternalGraphSteps().Reset();
  }
  // The next AddFilterByClsid of the class takes this instance.
  void Next(REFCLSID clsid, const ComPtr<IBaseFilter>& filter) {
    ASSERT_EQ(builder.instanceCache.Add(clsid, filter.Get()), S_OK);
  }
  ComPtr<IBaseFilter> Add(const ComPtr<IBaseFilter>& f, const char16_t* name) {
    EXPECT_EQ(gb->AddFilter(f.Get(), name), S_OK);
    return f;
  }
  std::vector<IBaseFilter*> Filters() {
    std::vector<IBaseFilter*> v;
    for (CFilterEnumerator e(gb.Get()); !e.end; e.Next()) v.push_back(e.current);
    return v;
  }
  bool InGraph(const ComPtr<IBaseFilter>& f) {
    auto v = Filters();
    return std::find(v.begin(), v.end(), f.Get()) != v.end();
  }
  // The filter connected to the named pin, or null when the pin is free.
  static IBaseFilter* PeerOf(const ComPtr<IBaseFilter>& f, const char16_t* pinName) {
    ComPtr<IPin> pin;
    if (FAILED(f->FindPin(pinName, pin.ReleaseAndGetAddressOf()))) return nullptr;
    ComPtr<IBaseFilter> peer;
    if (FAILED(GetConnectedPeer(pin.Get(), peer.ReleaseAndGetAddressOf()))) return nullptr;
    return peer.Get();  // the graph keeps it alive
  }
};

}  // namespace graphtest
