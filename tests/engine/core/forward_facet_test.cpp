// The builder's forwarding facet as the engine reaches it: the facet the
// channel-mixer step makes is the one behind the time-range interfaces and
// command 78, and the language mode picks its values by LCID.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/engine_guids.h"
#include "core/filter_catalogue.h"
#include "core/exec_command.h"
#include "core/mmapi_command.h"
#include "dispatch_fixture.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_external_steps.h"
#include "graph/private_interfaces.h"
#include "private_filter.h"
#include "recording_facet.h"
#include "types/hresult.h"

namespace dispatchtest {
namespace {

using graphtest::FacetCall;
using graphtest::FacetLog;
using graphtest::Pin;
using lumi::ComPtr;
namespace priv = lumi::priv;

// Each test gets its own call log, and the facets made through the seam or by InstallFacet write
// to it.
class ForwardFacetTest : public EngineFixture {
 protected:
  FacetLog facets;
  void SetUp() override {
    EngineFixture::SetUp();
    ResetCommandTargets();
    ExternalGraphSteps().Reset();
    // The seam holds a bare pointer to this fixture's log, so TearDown has to clear it before the
    // log is destroyed.
    graphtest::SeamFacetLog() = &facets;
  }
  void TearDown() override {
    // The filters are removed while the builder can still be reached, hence before the base class
    // is torn down.
    if (builder()->graphBuilder) RemoveAllFilters(builder()->graphBuilder);
    EngineFixture::TearDown();
    ExternalGraphSteps().Reset();
    graphtest::SeamFacetLog() = nullptr;
  }
  // Puts a facet straight into the builder, so a test can do without a graph and the channel-mixer
  // step.
  void InstallFacet() { builder()->forwardFacet = std::make_unique<graphtest::RecordingFacet>(&facets); }
};

TEST_F(ForwardFacetTest, TheChannelMixersFacetIsTheOneTheEngineReaches) {
  ComPtr<IGraphBuilder> graph = graphtest::NewGraph();
  builder()->graphBuilder = graph.Get();
  // The builder keeps a raw pointer, so it is given a reference of its own besides the one the
  // ComPtr drops at scope end.
  graph->AddRef();
  auto decoder = graphtest::MakeFilter(u"audio decoder", {Pin(u"Out", PINDIR_OUTPUT)});
  ASSERT_EQ(graph->AddFilter(decoder.Get(), u"audio decoder"), S_OK);
  // The mixer answers to the ForwardMixerB interface, which is what the lastVariantB check below
  // relies on.
  auto mixer = graphtest::MakePrivateFilter(u"mixer", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)},
                                            {priv::ForwardMixerB::kIid});
  ASSERT_EQ(builder()->instanceCache.Add(CLSID_QVAUDCM, mixer.Get()), S_OK);
  auto renderer = graphtest::MakeFilter(u"renderer", {Pin(u"In", PINDIR_INPUT)});
  ASSERT_EQ(builder()->instanceCache.Add(CLSID_NullRenderer, renderer.Get()), S_OK);
  ExternalGraphSteps().makeForwardFacet = graphtest::MakeRecordingFacet;

  // Both interfaces are fetched before a facet exists and used again after it comes and goes, so
  // they must look it up at each call.
  auto* info = static_cast<IMMAPITimeRangeInfo*>(engine->GetInterface(MMIF_TIME_RANGE_INFO));
  auto* ranges = static_cast<IMMAPITimeRanges*>(engine->GetInterface(MMIF_TIME_RANGES));
  ASSERT_NE(info, nullptr);
  ASSERT_NE(ranges, nullptr);
  EXPECT_EQ(info->Call13(5, 6), E_NOTIMPL);  // no chain yet

  ASSERT_EQ(builder()->InsertAudioChannelMixer(decoder.Get()), S_OK);
  EXPECT_TRUE(facets.lastVariantB);
  EXPECT_EQ(info->Call13(5, 6), S_OK);
  EXPECT_EQ(ranges->SetValueOff(4), S_OK);
  int32_t count = -1;
  EXPECT_EQ(info->GetCountB(&count), S_OK);
  int64_t block[1] = {};
  mmapi_block::SetWord(block, 0, 1031);
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_LANGUAGE_MODE, block), S_OK);
  // The step itself sends {1, 9, 1} first. The next four come from Call13, SetValueOff, GetCountB
  // and the language command, where 1031 becomes {1, 10, 11}. The Call13 made before the chain
  // existed left no trace.
  EXPECT_EQ(facets.calls, (std::vector<FacetCall>{{1, 9, 1}, {13, 5, 6}, {2, 0, 4}, {8, 0, 0}, {1, 10, 11}}));

  // Tear-down frees the facet; the engine then has none.
  EXPECT_EQ(builder()->ReleaseExtras(), S_OK);
  EXPECT_EQ(facets.deleted, 1);
  EXPECT_EQ(info->Call13(5, 6), E_NOTIMPL);
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_LANGUAGE_MODE, block), E_NOTIMPL);
  EXPECT_EQ(facets.calls.size(), 5u);
}

// Only 1031 and 1041 reach the facet, as values 11 and 10. Without a facet even the unsupported
// 1033 gives E_NOTIMPL, so the facet is tested before the LCID.
TEST_F(ForwardFacetTest, LanguageModeByLcid) {
  struct Case {
    bool facet;
    int32_t lcid;
    HRESULT facetAnswer;
    HRESULT expected;
    std::vector<FacetCall> calls;
  };
  const Case cases[] = {
      {true, 1031, S_OK, S_OK, {{1, 10, 11}}},
      {true, 1041, S_OK, S_OK, {{1, 10, 10}}},
      {true, 1041, E_UNEXPECTED, E_UNEXPECTED, {{1, 10, 10}}},  // the facet's failure comes back
      {true, 1033, S_OK, E_INVALIDARG, {}},
      {true, 0, S_OK, E_INVALIDARG, {}},
      {true, -1031, S_OK, E_INVALIDARG, {}},
      {false, 1031, S_OK, E_NOTIMPL, {}},
      {false, 1033, S_OK, E_NOTIMPL, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "facet " << c.facet << " lcid " << c.lcid);
    facets.calls.clear();
    facets.answer = c.facetAnswer;
    // The previous row's facet goes first, otherwise the rows without a facet would still find
    // one.
    builder()->forwardFacet.reset();
    if (c.facet) InstallFacet();
    EXPECT_EQ(utility()->SetLanguageMode(c.lcid), c.expected);
    EXPECT_EQ(facets.calls, c.calls);
  }
}

}  // namespace
}  // namespace dispatchtest
