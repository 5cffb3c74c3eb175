// Open-step rules beside the main open tests: the routes and media types of
// the remaining kinds, the whole adapter table, the decoder check by media
// type, the build flag word over the settings store and the hives, and a
// failing exit over a real graph that lets go of the graph's interfaces.
#include <gtest/gtest.h>

#include "quiet_parts.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "core/dx_settings.h"
#include "core/engine_creators.h"
#include "core/engine_module.h"
#include "core/engine_testing.h"
#include "core/filter_catalogue.h"
#include "core/mass_storage.h"
#include "core/registry_helpers.h"
#include "core/source_kind_priority.h"
#include "media_type_listener.h"
#include "graph/graph_builder.h"
#include "media/filter_graph.h"
#include "media/media_guids.h"
#include "media_test_kit.h"
#include "support/test_support.h"
#include "sync/sync.h"
#include "types/hresult.h"
#include "types/text.h"
#include "window/window.h"

namespace {

// Opens engines whose graph build routines answer from a table, so the route a source kind takes
// shows up as a recorded routine name. The fixture installs tagged adapter pairs and a content
// filter creator that yields null, makes one engine and then hooks the routines into its builder.
// Most tests go through OpenKinds, which closes the engine, sets the kinds and opens; others set
// media types or settings by hand and call a single step. Settings are written under this registry
// key before the step that reads them. The routines are unhooked before the engine is released.
constexpr const char* kRoot = "SOFTWARE\\Mirelon\\Kinetra";

// The routines below own the BSTR passed to them and release it before answering. SysFreeString
// ignores null, so a missing path needs no check.
void Free(BSTR text) { SysFreeString(text); }

// Build routines that answer from a table (E_FAIL when unset) and record
// their names; a navigator build can leave a real graph in the builder.
class TableRoutines : public GraphBuildRoutines {
 public:
  explicit TableRoutines(TQVGraphBuilder* builder) : builder_(builder) {}
  std::map<std::string, HRESULT> results;
  std::vector<std::string> calls;
  // Grows in step with calls. Routines that do not hand their mode to Run leave a 0 here.
  std::vector<uint32_t> modes;
  bool makeGraph = false;

  HRESULT BuildNavigatorGraph(uint32_t mode, int32_t) override { return Run("Navigator", mode); }
  HRESULT BuildMpeg1Graph(uint32_t mode, int32_t) override { return Run("Mpeg1", mode); }
  HRESULT BuildCdgGraph(BSTR p) override { return Free(p), Run("Cdg"); }
  HRESULT BuildMpegFileGraph(BSTR p) override { return Free(p), Run("MpegFile"); }
  HRESULT BuildFileGraphA(REFCLSID, BSTR p) override { return Free(p), Run("FileA"); }
  HRESULT BuildFileGraphB(BSTR p) override { return Free(p), Run("FileB"); }
  HRESULT BuildFileGraphC(BSTR p) override { return Free(p), Run("FileC"); }
  HRESULT BuildAvcGraph(BSTR p) override { return Free(p), Run("Avc"); }
  HRESULT BuildAsfGraph(BSTR p) override { return Free(p), Run("Asf"); }
  HRESULT BuildStreamGraph(uint32_t, uint32_t, BSTR p) override { return Free(p), Run("Stream"); }
  HRESULT BuildBdreGraph() override { return Run("Bdre"); }
  HRESULT BuildBdromGraph(BSTR p) override { return Free(p), Run("Bdrom"); }
  HRESULT BuildHdDvdGraph(BSTR p, uint32_t, uint32_t) override { return Free(p), Run("HdDvd"); }
  HRESULT BuildAvchdGraph() override { return Run("Avchd"); }
  HRESULT BuildVMediaGraph(BSTR p) override { return Free(p), Run("VMedia"); }
  // 1 is a success code, so an open carries on past this step.
  HRESULT ApplyDecoderFixes(int32_t) override { return 1; }
  HRESULT LoadDecoderAudioState() override { return 0; }
  // The probes succeed with an empty mask, so they add no kinds to those a test asks for.
  HRESULT ProbeSourceFormat(BSTR p, uint64_t* mask) override { return Free(p), *mask = 0, 0; }
  HRESULT ProbeMpegSource(BSTR p, uint32_t* mask) override { return Free(p), *mask = 0, 0; }
  HRESULT GetDiscInfoForKind(BSTR p, uint64_t*, uint64_t) override { return Free(p), E_NOTIMPL; }
  HRESULT ProbeByNavigatorRequest(BSTR p, uint64_t*) override { return Free(p), E_NOTIMPL; }

 private:
  // Records the call first and looks up its answer second, so routines that fail are listed too.
  HRESULT Run(const std::string& name, uint32_t mode = 0) {
    calls.push_back(name);
    modes.push_back(mode);
    auto it = results.find(name);
    const HRESULT hr = it == results.end() ? E_FAIL : it->second;
    if (SUCCEEDED(hr) && makeGraph) {
      // The field is emptied before the old graph is released, and the new graph is then written
      // into an empty field. Without this, a second build would overwrite the pointer and leak the
      // first graph.
      if (builder_->graphBuilder) std::exchange(builder_->graphBuilder, nullptr)->Release();
      CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                       reinterpret_cast<void**>(&builder_->graphBuilder));
    }
    return hr;
  }
  TQVGraphBuilder* builder_;
};

// The tag tells which creator made the control. A plain CNullMediaControl has none, which is how
// ControlKind recognises the engine's fallback.
class TaggedControl : public CNullMediaControl {
 public:
  TaggedControl(CMMAPI* engine, int kind) : CNullMediaControl(engine), kind(kind) {}
  int kind;
};

// The kind is a template parameter because the creator table takes plain function pointers with
// the engine as their only argument, leaving nowhere else to carry it.
template <int kKind>
std::pair<IMediaControlEx*, IMediaInfoEx*> MakePair(CMMAPI* engine) {
  // Type 17's pair brings no information half: the null one stands in.
  return {new TaggedControl(engine, kKind), kKind == static_cast<int>(AdapterPairKind::kType17)
                                                ? nullptr
                                                : new CNullMediaInfo(engine)};
}

// An audio decoder control whose capability record is readable and has
// bit 0 of its third byte clear.
class PlainAudioControl : public lumi::test::QuietAudio {
 public:
  HRESULT GetDecoderCaps(uint8_t* record) override {
    std::fill(record, record + 8, 0);
    return 0;
  }
};

// Answers null, as a creator that could not make its filter would; an open that needs the filter
// then fails with E_OUTOFMEMORY.
ClearPlayFilter* NoContentFilter(CMMAPI*, TQVGraphBuilder*, char) { return nullptr; }

class EngineOpenRules : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMMAPISingletonForTesting();
    EngineCreators table = DefaultEngineCreators();
    // Written out by hand, as template arguments must be constants. The position is the
    // AdapterPairKind value, and the loop below runs up to kCount, so a new kind needs an entry
    // here or the loop reads past the 13 makers.
    static constexpr std::pair<IMediaControlEx*, IMediaInfoEx*> (*kMakers[])(CMMAPI*) = {
        &MakePair<0>, &MakePair<1>, &MakePair<2>, &MakePair<3>,  &MakePair<4>,  &MakePair<5>, &MakePair<6>,
        &MakePair<7>, &MakePair<8>, &MakePair<9>, &MakePair<10>, &MakePair<11>, &MakePair<12>};
    for (int kind = 0; kind < static_cast<int>(AdapterPairKind::kCount); ++kind)
      table.adapterPairs[kind].create = kMakers[kind];
    table.contentFilter = {&NoContentFilter, [](ClearPlayFilter* filter) { delete filter; }};
    // Must be in place before the engine is made, because the engine creates its parts from this
    // table while it is constructed.
    EngineCreatorTable() = table;
    ResetSourceKindPriorityTable();
    engine = EngineFromPrimary(GetMultiMMAPI());
    ASSERT_NE(engine, nullptr);
    routines = std::make_unique<TableRoutines>(engine->graphBuilder.get());
    // The builder only borrows this pointer; the fixture keeps ownership.
    engine->graphBuilder->routines = routines.get();
  }
  void TearDown() override {
    // Unhooked first, so nothing done during the release reaches the test's routines. The check
    // covers a SetUp that stopped before it had an engine.
    if (engine) engine->graphBuilder->routines = nullptr;
    ReleaseMultiMMAPI(engine);
    EngineCreatorTable() = DefaultEngineCreators();
    ResetSourceKindPriorityTable();
    SetEngineModulePathForTesting("");
  }
  // The kinds are set after Close so that they reach the open intact. With kindsGiven set, the
  // mask picks the route and not the file name: the same .mpg path goes to "Navigator" for 0x1 and
  // to "Mpeg1" for 0x800.
  HRESULT OpenKinds(SourceKindMask kinds, const char* path = "C:\\Movies\\a.mpg") {
    engine->Close();
    engine->requestedKinds = kinds;
    engine->kindsGiven = 1;
    return engine->Open(path);
  }
  // Gives -1 both for no control and for one that MakePair did not make, since dynamic_cast yields
  // null in either case.
  int ControlKind() {
    auto* control = dynamic_cast<TaggedControl*>(engine->mediaControl.get());
    return control ? control->kind : -1;
  }

  CMMAPI* engine = nullptr;
  std::unique_ptr<TableRoutines> routines;
};

TEST_F(EngineOpenRules, RemainingKindsTakeTheirRoutesAndMediaTypes) {
  // Only these seven succeed. A kind sent to another routine gets E_FAIL.
  for (const char* name : {"Navigator", "Mpeg1", "MpegFile", "FileB", "FileC", "HdDvd", "Stream"})
    routines->results[name] = 0;
  struct Case {
    SourceKindMask kinds;
    int32_t mpegSourceFilter, quartics;
    const char* routine;
    int32_t type, subtype;
  };
  // The settings matter as much as the kinds. Kind 0x40 with "DX_MPEG_SourceFilter" 1 goes to
  // "MpegFile", while the same kind with that setting at 0 and bit 41 added goes to "FileC"; both
  // end as type 34, subtype 18.
  const Case cases[] = {
      {0x800, 0, 0, "Mpeg1", 18, 3},
      {0x200000, 0, 0, "FileB", 34, 65},
      {0x800000, 0, 0, "FileB", 34, 65},
      {0x20000000, 0, 0, "HdDvd", 51, 0},
      {0x80000000, 0, 0, "HdDvd", 51, 0},
      {0x8000, 0, 0, "Navigator", 33, 17},              // the 0x4 route: no MPEG file graph
      {0x20, 0, 1, "MpegFile", 34, 17},                 // bit 0 of "DX_QuarticsSupport"
      {0x40, 1, 0, "MpegFile", 34, 18},                 // "DX_MPEG_SourceFilter" 1
      {0x40 | (0x200ull << 32), 0, 0, "FileC", 34, 18},  // the third file route
      {0x80000 | 0x100000, 0, 0, "Stream", 34, 0},      // not 0x80000 alone: the stream graph
  };
  for (const Case& c : cases) {
    // Both values are written for every case, zeros included, or the 1 from one row would still be
    // there for the next.
    RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "DX_MPEG_SourceFilter", c.mpegSourceFilter);
    RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "DX_QuarticsSupport", c.quartics);
    routines->calls.clear();
    ASSERT_EQ(OpenKinds(c.kinds), 0) << std::hex << c.kinds;
    // Comparing the whole list also shows that no other routine was tried before or after the
    // expected one.
    EXPECT_EQ(routines->calls, std::vector<std::string>{c.routine}) << std::hex << c.kinds;
    int32_t type = -1, subtype = -1;
    engine->GetMediaType(&type, &subtype);
    EXPECT_EQ(type, c.type) << std::hex << c.kinds;
    EXPECT_EQ(subtype, c.subtype) << std::hex << c.kinds;
  }
  // Kind 0x2 with 0x4000 builds in mode 0x40000; the MPEG-2 file route
  // bit gives the 0x4 route mode 0x80000.
  SourceKindPriorityTable()[0] = 2;
  // The loop above clears calls but not modes, so the entries of its cases have to go before the
  // two modes can be compared.
  routines->modes.clear();
  ASSERT_EQ(OpenKinds(0x2 | 0x4000), 0);
  ASSERT_EQ(OpenKinds(0x4 | 0x100000), 0);
  EXPECT_EQ(routines->modes, (std::vector<uint32_t>{0x40000, 0x80000}));
}

TEST_F(EngineOpenRules, EveryMediaTypeGetsItsAdapterPair) {
  using K = AdapterPairKind;
  // Types 53 and 52 share the pairs of types 1 and 50. For 4, 0 and 35 there is no tagged pair, so
  // -1 is expected.
  const std::pair<int32_t, int> cases[] = {
      {1, int(K::kType1)},   {53, int(K::kType1)},  {2, int(K::kType2)},   {3, int(K::kType3)},
      {17, int(K::kType17)}, {18, int(K::kType18)}, {33, int(K::kType33)}, {34, int(K::kType34)},
      {49, int(K::kType49)}, {50, int(K::kType50)}, {52, int(K::kType50)}, {51, int(K::kType51)},
      {4, -1},               {0, -1},               {35, -1},
  };
  for (const auto& [type, kind] : cases) {
    // Sets the type directly and runs just the adapter step, with no open and no graph behind it.
    engine->mediaType = type;
    engine->CreateMediaAdapters();
    EXPECT_EQ(ControlKind(), kind) << type;
    EXPECT_NE(engine->GetInterface(MMIF_MEDIA_CONTROL), nullptr) << type;
    // Must hold even for type 17, whose maker returns no information half, and for the types
    // without a pair: a client never gets null for these two interfaces.
    EXPECT_NE(engine->GetInterface(MMIF_MEDIA_INFO), nullptr) << type;
  }
  engine->mediaType = 3;
  engine->altType3 = 1;
  engine->CreateMediaAdapters();
  // The same type 3 gets another pair once altType3 is set.
  EXPECT_EQ(ControlKind(), int(K::kType3Alt));
  engine->Close();
}

TEST_F(EngineOpenRules, DecoderCheckByMediaType) {
  const HRESULT missing = static_cast<HRESULT>(0x80040166u);
  const HRESULT rejected = static_cast<HRESULT>(0x8004027Bu);
  // "check" is the return value and "result" the output, and they vary separately. Type 33 with
  // subtype 18 returns 0 but outputs "rejected" when the setting is 1; when the setting is 2 it
  // returns "missing" as well.
  struct Case {
    int32_t required, type, subtype;
    HRESULT check, result;
  };
  const Case cases[] = {
      {0, 1, 0, 0, 0},        {1, 1, 0, missing, 0},  {1, 3, 0, missing, 0},       {1, 4, 0, missing, 0},
      {1, 18, 2, missing, 0}, {1, 33, 17, missing, 0}, {1, 33, 18, 0, rejected},     {2, 33, 18, missing, rejected},
      {1, 33, 19, 0, 0},      {1, 2, 0, 0, 0},         {1, 34, 17, 0, 0},             {3, 50, 0, 0, 0},
  };
  for (const Case& c : cases) {
    RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "DX_MPEG_RequireQVVSD", c.required);
    engine->mediaType = c.type;
    engine->mediaSubtype = c.subtype;
    // Starts at 0 for each case, so a value left by the case before cannot pass for this one's
    // output.
    HRESULT result = 0;
    EXPECT_EQ(engine->CheckMpegDecoderRequirement(&result), c.check) << c.required << " " << c.type;
    EXPECT_EQ(result, c.result) << c.required << " " << c.type;
  }
  // The types were set with no source behind them. 0 and 0 is what a closed engine reports, so the
  // release in TearDown starts from that.
  engine->mediaType = 0;
  engine->mediaSubtype = 0;
}

TEST_F(EngineOpenRules, DecoderCheckPassesWithTheDecoderInTheGraph) {
  TQVGraphBuilder* builder = engine->graphBuilder.get();
  ASSERT_NE(builder, nullptr);
  // The reference goes straight into the builder's field, which owns it from here on.
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&builder->graphBuilder)),
            S_OK);
  lumi::test::FakeFilterSpec spec;
  spec.clsid = CLSID_QVVSD;
  spec.name = "QVVSD";
  auto decoder = lumi::test::MakeFake(spec, std::make_shared<lumi::test::CallLog>());
  // The filter carries the decoder's class id and its name, so it can be found in the graph by
  // either.
  ASSERT_EQ(builder->graphBuilder->AddFilter(decoder.Get(), u"QVVSD"), S_OK);
  struct Case {
    int32_t required, type, subtype;
  };
  // Every case that fails without the decoder passes with it, and type 33's
  // subtype 18 is no longer turned down.
  const Case cases[] = {{1, 1, 0}, {1, 3, 0}, {1, 4, 0}, {1, 18, 2}, {1, 33, 17}, {2, 33, 18}};
  for (const Case& c : cases) {
    RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "DX_MPEG_RequireQVVSD", c.required);
    engine->mediaType = c.type;
    engine->mediaSubtype = c.subtype;
    HRESULT result = 0;
    EXPECT_EQ(engine->CheckMpegDecoderRequirement(&result), 0) << c.type << "/" << c.subtype;
    EXPECT_EQ(result, 0) << c.type << "/" << c.subtype;
  }
  engine->mediaType = 0;
  engine->mediaSubtype = 0;
  engine->Close();
}

TEST_F(EngineOpenRules, FlagWordReadsTheStoreThenTheMachineHiveOnly) {
  const std::string dir = lumi::test::MakeTempDir("engine");
  // The saved store sits beside the module, so this path must point to the temporary folder before
  // Reload looks for the file.
  SetEngineModulePathForTesting(dir + "/Playvex.so");
  lumi::ComPtr<IMassStorage> store;
  ASSERT_EQ(CreateMassStorage(store.ReleaseAndGetAddressOf()), S_OK);
  for (const auto& [name, value] : std::vector<std::pair<const char*, int32_t>>{
           {"UMS21", 0}, {"DX_ASFReader", 1}, {"DSAUREN", 1}, {"AU_REMOVE_IFCAPS", 2}}) {
    GUID id;
    // The store is keyed by GUID, so a setting's name is translated first.
    ASSERT_EQ(DXSettingsStore::LookupId(name, &id), S_OK) << name;
    ASSERT_EQ(store->PutValue(&id, value), S_OK);
  }
  ASSERT_EQ(store->Save(lumi::Utf8ToUtf16(dir + "/QVAud.dat").c_str()), S_OK);
  // Save only writes the file; the engine reads the shared settings store, which picks the new
  // values up here.
  ASSERT_EQ(GetDXSettingsStore().Reload(), S_OK);
  // The store wins over the machine hive; the user hive is never read.
  RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "UMS21", 1);
  // These two contradict the store on purpose: it has 0 for "UMS21" and 1 for "DX_ASFReader", the
  // reverse of the hive, so the flag word shows which source was used.
  RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "DX_ASFReader", 0);
  RegWriteDword(HKEY_CURRENT_USER, kRoot, "DX_UseZeqFilter", 1);
  RegWriteDword(HKEY_CURRENT_USER, kRoot, "DSAUREN", 1);
  // Replaces the engine's own audio control. The deleter comes along because the object was made
  // with new here and not by the creator table.
  engine->audioControl = OwnedPart<IAudioControl>(new PlainAudioControl, [](IAudioControl* c) { delete c; });
  EXPECT_EQ(engine->ReloadSettings(), 0);
  // "DSAUREN" and "AU_REMOVE_IFCAPS" come from the machine hive alone:
  // neither the store's nor the user's values count, so 0x20.
  EXPECT_EQ(engine->buildFlags, 0x80u | 0x200u | 0x20u);
  RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "AU_REMOVE_IFCAPS", 2);
  EXPECT_EQ(engine->ReloadSettings(), 0);
  // 0x20 is gone and 0x40 has taken its place, so a reload builds the word afresh instead of
  // adding bits to the old one.
  EXPECT_EQ(engine->buildFlags, 0x80u | 0x200u | 0x40u);
}

TEST_F(EngineOpenRules, FailingExitAfterABuildLetsGoOfTheGraphInterfaces) {
  routines->results["Navigator"] = 0;
  // A real graph is needed here: without one the engine would have no media control to keep, and
  // the null checks at the end would prove nothing.
  routines->makeGraph = true;
  ASSERT_EQ(OpenKinds(0x1), 0);
  ASSERT_NE(engine->graphMediaControl, nullptr);  // the open step kept the graph's media control
  // A DVD whose content filter cannot be made.
  RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "CLEARPLAY_ENABLE", 1);
  // Cleared so that the single "Navigator" found afterwards belongs to the second open, which
  // shows that it failed after its build and not before.
  routines->calls.clear();
  EXPECT_EQ(OpenKinds(0x1), E_OUTOFMEMORY);
  // The close before the open released the first graph, so the kinds given
  // after it reached the build.
  EXPECT_EQ(routines->calls, std::vector<std::string>{"Navigator"});
  int32_t type = -1;
  // The subtype output may be null when only the type is wanted.
  engine->GetMediaType(&type, nullptr);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(ControlKind(), -1);
  EXPECT_EQ(engine->graphMediaControl, nullptr);
  EXPECT_EQ(engine->dvdControl, nullptr);
  EXPECT_EQ(engine->dvdInfo, nullptr);
}

TEST_F(EngineOpenRules, MediaTypeClassReachesATitledWindowOfThisProcess) {
  RegWriteString(HKEY_LOCAL_MACHINE, kRoot, "DX_WINDCAP_FOR_MTYPE", "Local media type");
  // The listener's title must equal the registry text, and it has to exist before the first open
  // to receive that open's message.
  MediaTypeListener listener("Local media type");
  routines->results["Navigator"] = 0;
  routines->results["Bdrom"] = 0;
  ASSERT_EQ(OpenKinds(0x1), 0);
  // Written with ull because kind bit 32 does not fit a 32-bit int.
  ASSERT_EQ(OpenKinds(0x1ull << 32), 0);
  engine->Close();
  engine->Close();  // sent once per source
  // The first open sends 1. The second starts with a Close, which sends 0, and then sends 3. The
  // first explicit Close sends the last 0 and the second finds nothing open, so it adds no fifth
  // entry.
  EXPECT_EQ(listener.classes(), (std::vector<int>{1, 0, 3, 0}));
}

}  // namespace
