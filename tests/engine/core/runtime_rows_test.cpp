// The graph run-time commands through the engine's command rows: an engine
// with the product's parts over a graph of fake filters; each row reaches
// its member (not a placeholder) and the member's answer comes back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/cmmapi.h"
#include "core/engine_creators.h"
#include "core/engine_module.h"
#include "core/engine_testing.h"
#include "core/filter_catalogue.h"
#include "core/mmapi.h"
#include "graph/audio_capture_graph.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_external_steps.h"
#include "graph_test_kit.h"
#include "private_filter.h"
#include "display/display.h"
#include "core/media_adapters.h"
#include "media/media_errors.h"

namespace {

using graphtest::MakeFilter;
using graphtest::Pin;
using lumi::ComPtr;

// Gives each test a new engine whose builder works on the fake graph in gb. Tests add fake filters
// to gb, run a command through Exec or an entry of the creator table, and then look at the graph,
// the engine's fields or the fakes.
class RuntimeRows : public ::testing::Test {
 protected:
  CMMAPI* engine = nullptr;
  ComPtr<IGraphBuilder> gb = graphtest::NewGraph();
  void SetUp() override {
    // The singleton and the creator table outlive a test, so both are put back to a known state
    // before the engine is created, and again after it is deleted.
    ResetMMAPISingletonForTesting();
    EngineCreatorTable() = DefaultEngineCreators();
    engine = CMMAPI::Create();
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(builder(), nullptr);
    builder()->graphBuilder = gb.Get();
    // The builder's field is a plain pointer that counts as a reference of its own, next to the
    // one gb holds. A test that clears the field must release this one first.
    gb->AddRef();
  }
  void TearDown() override {
    // The filters leave the graph while the engine still exists; the engine is deleted after that.
    RemoveAllFilters(gb.Get());
    delete engine;
    ResetMMAPISingletonForTesting();
    EngineCreatorTable() = DefaultEngineCreators();
  }
  TQVGraphBuilder* builder() const { return engine->graphBuilder.get(); }
  // Hands the filter back so that a test can make, add and keep it in one statement. The check is
  // EXPECT because the function returns a value.
  ComPtr<IBaseFilter> Add(const ComPtr<IBaseFilter>& f, const char16_t* name) {
    EXPECT_EQ(gb->AddFilter(f.Get(), name), S_OK);
    return f;
  }
  // Compares pointers, not names or class ids, so it finds this very object and not another filter
  // of the same kind.
  bool InGraph(IBaseFilter* f) {
    for (CFilterEnumerator e(gb.Get()); !e.end; e.Next())
      if (e.current == f) return true;
    return false;
  }
  // The block is not const because a row may write its answer into it, as command 101 does with
  // its flags.
  HRESULT Exec(uint32_t command, std::vector<int64_t>& block) { return engine->ExecCommand(command, block.data()); }
};

TEST_F(RuntimeRows, EachRowAnswersWithItsMember) {
  // One command, the words it is called with, and the result its member gives on this graph.
  struct Row {
    uint32_t command;
    std::vector<int64_t> block;
    HRESULT expected;
  };
  // An empty graph: each member's own answer for it.
  std::vector<Row> rows = {
      {44, {0, 0, 0}, E_UNEXPECTED},  // no pins kept for a switch (the allocator's three words)
      {57, {0, 0, 0}, E_UNEXPECTED},  {353, {0, 0}, E_UNEXPECTED},
      {101, {-1}, S_OK},          // no decoder: flags 0
      {84, {0}, 1},               // no audio renderer
      {99, {0}, E_UNEXPECTED},    {339, {5}, E_NOINTERFACE}, {340, {1, 2, 3, 4, 5}, E_NOINTERFACE},
      {51, {-1}, S_OK},           {68, {-1}, S_OK},
      {98, {0, 0}, E_POINTER},    // a null text
      {257, {5, 0}, 1},           // a graph exists
      {336, {0, 0}, E_ABORT},     // the stream interface is looked up in the built graph
  };
  // These locals are passed by address inside the blocks, so they must live until the loop below
  // has run. That is why their rows are added separately from the table above.
  int64_t words[2] = {0, 0};
  int32_t a = 0, b = 0, streams = 1;
  rows.push_back({150, {1, reinterpret_cast<int64_t>(words)}, S_OK});
  rows.push_back({97, {reinterpret_cast<int64_t>(&a), reinterpret_cast<int64_t>(&b)}, E_UNEXPECTED});  // no own splitter
  rows.push_back({97, {0, 0}, E_POINTER});
  rows.push_back({151, {1, reinterpret_cast<int64_t>(&streams)}, S_OK});  // no disc: nothing to tell
  rows.push_back({151, {1, 0}, E_POINTER});
  rows.push_back({29, {0}, E_FAIL});     // no video renderer to reset
  rows.push_back({130, {1}, E_NOINTERFACE});  // no navigator control
  rows.push_back({260, {2, 2}, S_OK});   // the push source's instance dropped
  rows.push_back({260, {3, 10000}, E_NOTIMPL});
  for (Row& row : rows) {
    // Adds the command number to a failure message, since the rows share one EXPECT.
    SCOPED_TRACE(row.command);
    EXPECT_EQ(Exec(row.command, row.block), row.expected);
  }
  // The loop checked only the return code of command 101. Starting from -1 and reading 0 shows
  // that the row also wrote its answer into the block.
  std::vector<int64_t> flags = {-1};
  Exec(101, flags);
  EXPECT_EQ(mmapi_block::Word(flags.data(), 0), 0);
}

TEST_F(RuntimeRows, RemoveAndSwitchTheRendererThroughCommands43And57) {
  auto decoder = Add(MakeFilter(u"decoder", {Pin(u"Video", PINDIR_OUTPUT)}, {}, CLSID_QVVSD), u"decoder");
  auto old = Add(MakeFilter(u"vmr7", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicVideo}, CLSID_VideoMixingRenderer), u"vmr7");
  // The old renderer is connected before command 43 runs, so the command has a live link to undo
  // and not just a loose filter to remove.
  ASSERT_EQ(graphtest::Link(gb.Get(), decoder.Get(), u"Video", old.Get()), S_OK);
  std::vector<int64_t> block = {0};
  EXPECT_EQ(Exec(43, block), S_OK);
  EXPECT_FALSE(InGraph(old.Get()));
  auto vmr9 = MakeFilter(u"vmr9", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicVideo}, CLSID_VideoMixingRenderer9);
  // The fake goes into the instance cache under the class id of the new renderer. Command 57 then
  // has to bring in this object, as InGraph compares pointers.
  ASSERT_EQ(builder()->instanceCache.Add(CLSID_VideoMixingRenderer9, vmr9.Get()), S_OK);
  // On the empty graph of the row table the same command answers E_UNEXPECTED. Here it follows a
  // successful command 43, and it also accepts a null block.
  EXPECT_EQ(engine->ExecCommand(57, nullptr), S_OK);  // no allocator: the renderer runs on its own
  EXPECT_TRUE(InGraph(vmr9.Get()));
  std::vector<int64_t> flags = {0};
  EXPECT_EQ(Exec(101, flags), S_OK);
  EXPECT_EQ(mmapi_block::Word(flags.data(), 0), 1);  // the own video decoder
  // The cache is emptied while the local pointer still holds the filter and before TearDown
  // deletes the engine.
  builder()->ClearFilterInstanceCache();
}

TEST_F(RuntimeRows, AspectRatioWordReachesTheRenderer) {
  ComPtr<IBaseFilter> vmr9 = graphtest::NewSystemFilter(CLSID_VideoMixingRenderer9);
  ASSERT_TRUE(vmr9);
  Add(vmr9, u"vmr9");
  ComPtr<IVMRAspectRatioControl9> control;
  ASSERT_EQ(vmr9->QueryInterface(IID_IVMRAspectRatioControl9, control.OutVoid()), S_OK);
  // 7 is neither expected value, so reading 1 shows that the mode was really fetched. The second
  // read starts from 1 and must come back as 0.
  DWORD mode = 7;
  std::vector<int64_t> on = {1}, off = {0};
  EXPECT_EQ(Exec(89, on), S_OK);
  control->GetAspectRatioMode(&mode);
  EXPECT_EQ(mode, 1u);
  EXPECT_EQ(Exec(89, off), S_OK);
  control->GetAspectRatioMode(&mode);
  EXPECT_EQ(mode, 0u);
}

TEST_F(RuntimeRows, AnOpenWithoutAudioLosesTheAudioChainButKeepsTheSource) {
  // The open step's entries are the graph layer's own.
  const GraphBuilderOps& ops = EngineCreatorTable().builderOps;
  ASSERT_NE(ops.removeAudioOutputChain, nullptr);
  auto source = Add(MakeFilter(u"source", {Pin(u"Out", PINDIR_OUTPUT)}), u"source");
  auto decoder = Add(MakeFilter(u"mpeg audio", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}, {},
                                CLSID_CMpegAudioCodec),
                     u"mpeg audio");
  // The renderer is given IBasicAudio but no class id, while the decoder above is given a class id
  // and no interfaces. The chain therefore holds one filter of each description, and both must go.
  auto renderer = Add(MakeFilter(u"audio renderer", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicAudio}), u"audio renderer");
  ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"Out", decoder.Get()), S_OK);
  ASSERT_EQ(graphtest::Link(gb.Get(), decoder.Get(), u"Out", renderer.Get()), S_OK);
  // The chain is source, decoder, renderer. Removal has to stop at the source, which is not part
  // of the audio output.
  ops.removeAudioOutputChain(builder());
  EXPECT_TRUE(InGraph(source.Get()));
  EXPECT_FALSE(InGraph(decoder.Get()));
  EXPECT_FALSE(InGraph(renderer.Get()));
  // The utility also records that a decoder was taken out, apart from the change in the graph
  // itself.
  EXPECT_EQ(builder()->utility->audioDecoderRemoved, 1);
}

// The entries are function pointers, so each is checked for null before it is called; calling a
// null one would end the whole test program. The results are those of a graph with no filters in
// it.
TEST_F(RuntimeRows, TheFacetEntriesReachTheGraphMembers) {
  const GraphBuilderOps& ops = EngineCreatorTable().builderOps;
  ASSERT_NE(ops.getRendererStreamIndex, nullptr);
  // The start value 7 shows that both outcomes write the index: 0 on success, -1 when there is no
  // renderer.
  int32_t index = 7;
  EXPECT_EQ(ops.getRendererStreamIndex(builder(), 1, &index), S_OK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(ops.getRendererStreamIndex(builder(), 2, &index), E_FAIL);  // no renderer
  EXPECT_EQ(index, -1);
  uint32_t flags = 0x110000;
  ASSERT_NE(ops.adjustDecoderModeWord, nullptr);
  EXPECT_EQ(ops.adjustDecoderModeWord(builder(), &flags), S_OK);
  EXPECT_EQ(flags, 0x110000u);
  // The call below fails but still sets the value, from 7 to 0, so a caller that ignores the
  // result reads "not active".
  int32_t active = 7;
  ASSERT_NE(ops.isEffectComponentActive, nullptr);
  EXPECT_TRUE(FAILED(ops.isEffectComponentActive(builder(), &active, 1)));  // no effect component
  EXPECT_EQ(active, 0);
  ASSERT_NE(ops.restartRendererHelper, nullptr);
  EXPECT_TRUE(FAILED(ops.restartRendererHelper(builder())));
  ASSERT_NE(ops.resizeVideo, nullptr);
  EXPECT_TRUE(FAILED(ops.resizeVideo(builder())));
  // The utility's removal below a filter is installed for the decoder steps.
  ASSERT_NE(ExternalGraphSteps().removeDownstream, nullptr);
  ASSERT_NE(ExternalGraphSteps().releaseCustomAllocators, nullptr);
  ASSERT_NE(ExternalGraphSteps().disconnectDownstream, nullptr);
  // Reconfigurations and the stream change on a graph without a source.
  ASSERT_NE(ops.reconfigureOnEventA, nullptr);
  EXPECT_EQ(ops.reconfigureOnEventA(builder(), CLSID_QVH264DEC), E_FAIL);
  ASSERT_NE(ops.reconfigureOnEventB, nullptr);
  EXPECT_EQ(ops.reconfigureOnEventB(builder()), E_FAIL);
  ASSERT_NE(ops.reconfigureOnEventC, nullptr);
  EXPECT_EQ(ops.reconfigureOnEventC(builder(), CLSID_QVVSD, GUID_NULL), E_FAIL);
  ASSERT_NE(ops.handleDiscStreamChange, nullptr);
  EXPECT_EQ(ops.handleDiscStreamChange(builder(), 0), VFW_E_NOT_FOUND);  // no audio decoder
  ASSERT_NE(ops.showAudioDecoderPropertyPage, nullptr);
  EXPECT_EQ(ops.showAudioDecoderPropertyPage(builder(), 0), E_FAIL);  // no Zeq decoder
  ASSERT_NE(ops.setCaptionState, nullptr);
  // Without a graph a speaker-mode change has nothing to re-plumb.
  ASSERT_NE(ops.stopAndDetachAudio, nullptr);
  // Gives back the reference SetUp took and then clears the field, so no pointer is left without a
  // reference behind it. gb still keeps the graph alive for TearDown. This comes last because the
  // calls above need the graph. The answer is S_FALSE, a success code, and not an error.
  builder()->graphBuilder->Release();
  builder()->graphBuilder = nullptr;
  EXPECT_EQ(ops.stopAndDetachAudio(builder(), 2), S_FALSE);
}

TEST_F(RuntimeRows, TheAudioCaptureGraphIsInterface23AndRows93And94ReachIt) {
  auto* capture = static_cast<IAudCaptureGraph*>(engine->GetInterface(MMIF_AUDIO_CAPTURE));
  ASSERT_NE(capture, nullptr);
  // Both sides are converted to the interface type first, because the address of a base inside an
  // object can differ from the object's own.
  EXPECT_EQ(capture, static_cast<IAudCaptureGraph*>(engine->audioCaptureGraph.get()));
  // The two words land in order: 4 in bufferCount and 1764 in bufferSize.
  std::vector<int64_t> pair = {4, 1764};
  EXPECT_EQ(Exec(93, pair), S_OK);
  EXPECT_EQ(engine->audioCaptureGraph->bufferCount, 4);
  EXPECT_EQ(engine->audioCaptureGraph->bufferSize, 1764);
  // No capture graph built: the volume finds no graph.
  std::vector<int64_t> mute = {1};
  // The command and the direct Run call give the same specific error, so the row passes the
  // member's code through without replacing it.
  EXPECT_EQ(Exec(94, mute), VFW_E_DVD_GRAPHNOTREADY);
  EXPECT_EQ(capture->Run(), VFW_E_DVD_GRAPHNOTREADY);
}

// The engine's information adapter with a source of 1440 x 1080.
struct SourceInformation final : CNullMediaInfo {
  SourceInformation() : CNullMediaInfo(nullptr) {}
  // Fills in just the two size fields; the rest of the caller's structure stays as it was.
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) override {
    attributes->ulSourceResolutionX = 1440;
    attributes->ulSourceResolutionY = 1080;
    return S_OK;
  }
};

TEST_F(RuntimeRows, TheDisplayResolutionRowReachesTheEffectComponent) {
  namespace priv = lumi::priv;
  // MakePrivateFilter sets this plain pointer to the fake behind the filter. It stays usable
  // because the graph holds the filter until TearDown.
  graphtest::PrivateFilter* effect = nullptr;
  Add(graphtest::MakePrivateFilter(u"effect", {},
                                   {priv::EffectComponent::kIid, priv::ResolutionControl::kIid, priv::EffectDisplay::kIid},
                                   {}, GUID_NULL, &effect),
      u"effect");
  // The test screen size is shared state, so it is set back to zeros before the final comparison.
  // The checks in between are EXPECT, which do not leave the test early.
  lumi::SetScreenMetricsForTesting(800, 600, 60);
  engine->mediaInfo = std::make_unique<SourceInformation>();
  // The block carries the address of this record, not a copy. Changing words[0] later therefore
  // changes the request, and the same block can be sent again with 8 and then 16.
  uint32_t words[4] = {0x51, 0, 0, 0};
  std::vector<int64_t> value = {5, reinterpret_cast<int64_t>(words)};
  EXPECT_EQ(Exec(145, value), S_OK);
  words[0] = 8;  // the screen's size
  std::vector<int64_t> screen = {4, reinterpret_cast<int64_t>(words)};
  EXPECT_EQ(Exec(145, screen), S_OK);
  words[0] = 16;  // the source's, from the engine's adapter
  EXPECT_EQ(Exec(145, screen), S_OK);
  std::vector<int64_t> noRecord = {6, 0}, unknown = {11, reinterpret_cast<int64_t>(words)};
  EXPECT_EQ(Exec(145, noRecord), E_POINTER);
  EXPECT_EQ(Exec(145, unknown), E_NOTIMPL);
  lumi::SetScreenMetricsForTesting(0, 0, 0);
  std::vector<std::string> calls;
  // Turns each recorded call into text, the method and then its arguments, such as
  // "ResolutionControl.4 800 600 0". One comparison then covers the order, the arguments and the
  // number of calls, and shows that the two refused requests never reached the filter.
  for (const auto& call : effect->fake().Calls()) {
    std::string line = call.method;
    for (uint64_t a : call.args) line += " " + std::to_string(a);
    calls.push_back(line);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"EffectDisplay.13 81", "ResolutionControl.4 800 600 0",
                                             "ResolutionControl.4 1440 1080 0"}));
}

}  // namespace
