// The host's way into the player's graph and the maker's components: the
// graph found through the published DVD property object, the navigator's
// option on forward and backward play, the effect objects published in the
// running object table, and the graph's own registration.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "control/rot_helper.h"
#include "core/playback_state.h"
#include "display/display.h"
#include "evr_source.h"
#include "fake_navigator.h"
#include "control/wmp_host.h"
#include "core/cmmapi.h"
#include "core/engine_module.h"
#include "core/registry_helpers.h"
#include "core/dx_settings.h"
#include "graph/dshow_helpers.h"
#include "graph/private_interfaces.h"
#include "graph_test_kit.h"
#include "private_filter.h"
#include "recording_navigator.h"
#include "recording_player.h"
#include "registry/registry.h"
#include "support/test_support.h"
#include "sync/sync.h"
#include "types/format.h"

namespace wmptest {
namespace {

namespace priv = lumi::priv;
using controltest::MarkSource;
using controltest::SourceOf;
using lumi::ComPtr;

TEST(EffectObjectNames, PrefixesAndProcessMarker) {
  const char* const prefixes[] = {"!QVWenuDMO ", "!QVWenuWMPDVD "};
  // Both start at 7, so the zeros expected after a failure show that the outputs are cleared.
  uint32_t process = 7, address = 7;
  // Both numbers are hexadecimal: 4D2 is 4 * 256 + 13 * 16 + 2 = 1234. The stray x between address
  // and marker is skipped.
  EXPECT_EQ(RotHelper::ParseName("!QVWenuDMO 0012ABCD x pid 000004D2", prefixes, 2, &process, &address), S_OK);
  EXPECT_EQ(address, 0x12ABCDu);
  EXPECT_EQ(process, 1234u);
  EXPECT_EQ(RotHelper::ParseName("!QVWenuWMPDVD 00000010 pid 00000001", prefixes, 2, &process, &address), S_OK);
  EXPECT_EQ(address, 0x10u);
  // Without the pid marker the last number is not taken as a process, and the address already
  // present is not reported either.
  EXPECT_EQ(RotHelper::ParseName("!QVWenuDMO 0012ABCD x 000004D2", prefixes, 2, &process, &address), E_FAIL);
  EXPECT_EQ(process, 0u);
  EXPECT_EQ(address, 0u);
  // A well-formed name still fails when its prefix is not in the list.
  EXPECT_EQ(RotHelper::ParseName("!QVDVDPROP 0012ABCD pid 000004D2", prefixes, 2, &process, &address), E_FAIL);
}

// Publishes an object in the running object table under a name for the
// test's life.
class Published {
 public:
  // Widens the name character by character, which is right for ASCII only. Registration flags of 0
  // make a weak entry, so the caller must keep the object alive for as long as this one lives.
  Published(IUnknown* object, const std::string& name) {
    GetRunningObjectTable(0, table_.ReleaseAndGetAddressOf());
    const std::u16string wide(name.begin(), name.end());
    ComPtr<IMoniker> moniker;
    CreateItemMoniker(nullptr, wide.c_str(), moniker.ReleaseAndGetAddressOf());
    table_->Register(0, object, moniker.Get(), &cookie_);
  }
  // The table outlives the test, so an entry left behind would be found by the tests after it.
  ~Published() { table_->Revoke(cookie_); }

 private:
  ComPtr<IRunningObjectTable> table_;
  DWORD cookie_ = 0;
};

// This process's id as eight hexadecimal digits, the form the published names end in.
std::string Self() { return lumi::FormatA("%08X", static_cast<unsigned>(GetCurrentProcessId())); }

// Counts the table entries whose display name contains FilterGraph. Callers compare two counts
// instead of expecting a fixed one, so entries from elsewhere do not matter.
size_t GraphEntries() {
  ComPtr<IRunningObjectTable> table;
  GetRunningObjectTable(0, table.ReleaseAndGetAddressOf());
  ComPtr<IEnumMoniker> walk;
  table->EnumRunning(walk.ReleaseAndGetAddressOf());
  ComPtr<IBindCtx> context;
  CreateBindCtx(0, context.ReleaseAndGetAddressOf());
  size_t count = 0;
  ComPtr<IMoniker> moniker;
  // ReleaseAndGetAddressOf drops the moniker of the last turn before the next one is stored.
  while (walk && walk->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    LPOLESTR name = nullptr;
    if (SUCCEEDED(moniker->GetDisplayName(context.Get(), nullptr, &name)) && name) {
      if (std::u16string(name).find(u"FilterGraph") != std::u16string::npos) ++count;
      // The name comes from the task allocator and belongs to the caller.
      CoTaskMemFree(name);
    }
  }
  return count;
}

// Prepares a host with a player but never hands it the graph. The host has to find the published
// navigator in the running object table and go from that filter to the graph it sits in, so tests
// change what the host sees by adding filters to this graph.
class GraphAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineCreatorTable() = DefaultEngineCreators();
    SetEngineModulePathForTesting(std::string(TEST_LIB_DIR) + "/none/Playvex.so");
    engine = CMMAPI::Create();
    ASSERT_NE(engine, nullptr);
    host = new WmpHostWindow(engine);
    const RECT rect{10, 30, 900, 530};
    ASSERT_EQ(host->CreateHostWindow("QVVideoWindow", nullptr, rect, WS_CHILD), S_OK);
    ASSERT_EQ(host->CreatePlayer(0x1), S_OK);
    // The player's graph holds the maker's navigator, which publishes the
    // DVD property object.
    navigatorFilter = graphtest::MakePrivateFilter(u"navigator", {}, {priv::DecoderSettings::kIid, priv::DecoderRequest::kIid},
                                                   {}, GUID_NULL, &navigator);
    // The filter must be in the graph before the host looks, because the graph is reached through
    // the filter.
    ASSERT_EQ(graph->AddFilter(navigatorFilter.Get(), u"navigator"), S_OK);
    property = std::make_unique<Published>(navigatorFilter.Get(), "!QVDVDPROP 00000001 pid " + Self());
  }
  void TearDown() override {
    // The host goes first, while the graph and the published navigator are still there. The table
    // entry is then revoked before the filters leave the graph.
    delete host;
    delete engine;
    property.reset();
    RemoveAllFilters(graph.Get());
    SetEngineModulePathForTesting("");
  }

  PlayerRegistration registration;
  CMMAPI* engine = nullptr;
  WmpHostWindow* host = nullptr;
  ComPtr<IGraphBuilder> graph = graphtest::NewGraph();
  ComPtr<IBaseFilter> navigatorFilter;
  // Borrowed from navigatorFilter, which owns it; used to script answers and to read the calls
  // made.
  graphtest::PrivateFilter* navigator = nullptr;
  std::unique_ptr<Published> property;
};

TEST_F(GraphAccess, ForwardPlayTellsTheNavigatorWhetherItIsFast) {
  std::vector<uint32_t> options;
  navigator->fake().On<priv::DecoderRequest::Request>(
      [&](uint32_t id, void* data, uint32_t size, void*, uint32_t, uint32_t*) -> HRESULT {
        // Only request 15 with a four-byte value is the play option; other requests succeed and
        // are not recorded.
        if (id == 15 && size == 4) options.push_back(*static_cast<uint32_t*>(data));
        return S_OK;
      });
  // A rate of 2.0 sends 0 and a rate of 4.0 sends 51. Playing backwards sends 51 even at normal
  // speed.
  EXPECT_EQ(host->PlayForwards(2.0, 5, nullptr), S_OK);
  EXPECT_EQ(host->PlayForwards(4.0, 5, nullptr), S_OK);
  EXPECT_EQ(host->PlayBackwards(-1.0, 5, nullptr), S_OK);
  EXPECT_EQ(options, (std::vector<uint32_t>{0, 51, 51}));
  // The play calls made the host look for the graph, and it remembers the one it found.
  EXPECT_EQ(host->playerGraph(), graph.Get());
}

TEST_F(GraphAccess, AProhibitedAngleChangeIsRefusedWithoutAsking) {
  auto* navigatorObject = new controltest::RecordingNavigator;  // one reference, the holder's
  ComPtr<IDvdControl2> holder;
  // Attach takes over the first reference without adding one, so the navigator is not leaked.
  holder.Attach(navigatorObject);
  controltest::RecordingNavigator& dvd = *navigatorObject;
  // Reports one prohibited operation, the bit for changing the angle. The comma stores the value
  // and then returns S_OK.
  dvd.uops = [](ULONG* value) { return *value = 0x400000, S_OK; };
  ComPtr<IBaseFilter> dvdFilter;
  ASSERT_EQ(lumi::NewComObject<controltest::NavigatorOnlyFilter>(nullptr, IID_IBaseFilter, dvdFilter.OutVoid(),
                                                                  navigatorObject, GUID_NULL),
            S_OK);
  ASSERT_EQ(graph->AddFilter(dvdFilter.Get(), u"dvd"), S_OK);
  EXPECT_EQ(host->SelectAngle(2, 5, nullptr), static_cast<HRESULT>(0x80040276u));
  EXPECT_EQ(host->SelectSubpictureStream(1, 5, nullptr), S_OK);  // only the angle bit is set
  bool asked = false;
  // Log lines carry the arguments after the method name, so only the beginning is compared. The
  // refusal must come from the host's look at the prohibited operations, not from the navigator.
  for (const std::string& line : dvd.log) asked = asked || line.rfind("SelectAngle", 0) == 0;
  EXPECT_FALSE(asked);
}

TEST_F(GraphAccess, AnExposedGraphIsRegisteredUntilClose) {
  // Has to be set before GetPlayerGraph, which registers the graph on finding it.
  ASSERT_TRUE(lumi::RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot(), "DX_ExposeGraph", 1));
  const size_t before = GraphEntries();
  ASSERT_EQ(host->GetPlayerGraph(), S_OK);
  EXPECT_EQ(GraphEntries(), before + 1);
  EXPECT_NE(host->graphCookie(), 0u);
  EXPECT_EQ(host->Close(), S_OK);
  EXPECT_EQ(GraphEntries(), before);
  // The registry keeps the value after the test, and later hosts would register their graphs as
  // well.
  RegDeleteNamedValue(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "DX_ExposeGraph");
}

TEST_F(GraphAccess, EffectPresetsGoToEveryPublishedEffectObject) {
  graphtest::PrivateFilter* effect = nullptr;
  // This object is in no graph: the host can reach it only through the running object table.
  ComPtr<IBaseFilter> effectObject = graphtest::MakePrivateFilter(
      u"effect", {}, {priv::PlayerComponentA::kIid, priv::EffectPreset::kIid}, {}, GUID_NULL, &effect);
  Published published(effectObject.Get(), "!QVWenuDMO 0012ABCD x pid " + Self());
  // The 7 and 8 arrive unchanged, while the 3 does not appear among the five arguments; the last
  // three are filled in by the host.
  EXPECT_EQ(host->SetEffectPreset(7, 8, 3), S_OK);
  const auto calls = effect->fake().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "EffectPreset.3");
  EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{7, 8, 100, 55, 0xD8}));
}

TEST_F(GraphAccess, WithoutEffectObjectsTheForwardersFail) {
  // The navigator is published at this point, but under the DVD property prefix, so it does not
  // count as an effect object.
  EXPECT_EQ(host->SetEffectPreset(7, 8, 3), E_FAIL);
  EXPECT_EQ(host->SetPlayerFilterMode(4), E_FAIL);
  uint32_t flags = 9;
  EXPECT_EQ(host->GetPlayerFilterFlags(&flags), E_FAIL);
}

// The player's graph with the video render service the enhanced renderer
// offers: an outer object around a graph of the media layer.
class ServiceGraph final : public IMFGetService {
 public:
  explicit ServiceGraph(IBaseFilter* evr) : evr_(evr) {
    // Creates the graph as an aggregated object with this one as its outer. Aggregation requires
    // asking for IUnknown, and that private pointer is the only one that controls the inner
    // graph's own life.
    CoCreateInstance(CLSID_FilterGraph, this, CLSCTX_INPROC_SERVER, IID_IUnknown, inner_.OutVoid());
  }
  // Answers for identity and for the service itself and leaves the rest to the inner graph.
  // Interfaces obtained there count their references on this object, so holding IGraphBuilder
  // keeps the whole pair alive.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IMFGetService) {
      *out = static_cast<IMFGetService*>(this);
      AddRef();
      return S_OK;
    }
    return inner_->QueryInterface(iid, out);
  }
  ULONG AddRef() override { return ++refs_; }
  // The count starts at zero, so the first ComPtr makes it one and the last release deletes. The
  // private destructor rules out a stack object.
  ULONG Release() override {
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  // Asks the renderer anew at each call and keeps nothing, so the service found is the renderer's
  // own.
  HRESULT GetService(REFGUID service, REFIID iid, void** out) override {
    ComPtr<IMFGetService> own;
    const HRESULT hr = evr_->QueryInterface(IID_IMFGetService, own.OutVoid());
    return FAILED(hr) ? hr : own->GetService(service, iid, out);
  }
  // A constructor cannot return a failure, so the test asks here before it uses the graph.
  bool made() const { return static_cast<bool>(inner_); }

 private:
  ~ServiceGraph() {
    inner_.Reset();
  }
  std::atomic<ULONG> refs_{0};
  ComPtr<IBaseFilter> evr_;
  ComPtr<IUnknown> inner_;
};

// Exact comparison works because eighths such as 0.125 and 0.625 have exact float values.
bool Same(const MFVideoNormalizedRect& a, const MFVideoNormalizedRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(GraphAccess, ZoomGoesToTheRenderServiceOnlyWhenItChangesAndNullIsTheWholePicture) {
  ComPtr<IBaseFilter> evr;
  ASSERT_EQ(CoCreateInstance(CLSID_EnhancedVideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, evr.OutVoid()),
            S_OK);
  ComPtr<IUnknown> outer(new ServiceGraph(evr.Get()));
  ASSERT_TRUE(static_cast<ServiceGraph*>(outer.Get())->made());
  ComPtr<IGraphBuilder> player;
  ASSERT_EQ(outer->QueryInterface(IID_IGraphBuilder, player.OutVoid()), S_OK);
  // The navigator moves from the fixture's graph to the service graph. As the host follows the
  // published navigator to its graph, this alone makes it find the render service.
  ASSERT_EQ(graph->RemoveFilter(navigatorFilter.Get()), S_OK);
  ASSERT_EQ(player->AddFilter(navigatorFilter.Get(), u"navigator"), S_OK);

  // A quarter of the picture from an eighth in: 3960/31680 = 3600/28800 = 0.125.
  RECT quarter{3960, 3600, 15840, 14400};
  // The last two numbers act as width and height: 15840/31680 = 14400/28800 = 0.5, and 0.125 + 0.5
  // gives the expected far edges of 0.625.
  EXPECT_EQ(host->SetZoomRect(&quarter), S_OK);
  EXPECT_TRUE(Same(SourceOf(evr.Get()), {0.125f, 0.125f, 0.625f, 0.625f}));
  // Puts a recognisable rectangle into the renderer behind the host's back. If it is still there
  // after the next call, the host sent nothing.
  MarkSource(evr.Get());
  EXPECT_EQ(host->SetZoomRect(&quarter), S_OK);  // unchanged: not sent
  EXPECT_TRUE(Same(SourceOf(evr.Get()), {0.1f, 0.1f, 0.2f, 0.2f}));
  EXPECT_EQ(host->SetZoomRect(nullptr), S_OK);  // back to the whole picture: sent
  EXPECT_TRUE(Same(SourceOf(evr.Get()), {0.0f, 0.0f, 1.0f, 1.0f}));
  MarkSource(evr.Get());
  // Null is compared as the whole picture, so a second null counts as no change.
  EXPECT_EQ(host->SetZoomRect(nullptr), S_OK);  // the whole picture again: not sent
  EXPECT_TRUE(Same(SourceOf(evr.Get()), {0.1f, 0.1f, 0.2f, 0.2f}));
  // TearDown empties only the fixture's graph, so the navigator is taken out of this one here.
  ASSERT_EQ(player->RemoveFilter(navigatorFilter.Get()), S_OK);
}

TEST_F(GraphAccess, WithoutTheRenderServiceTheNavigatorGetsTheZoomAndNullIsTheWholePicture) {
  std::vector<std::string> sent;
  // A null passed straight through would be recorded as the word null, which sets it apart from a
  // full rectangle.
  navigator->fake().On<priv::DecoderRequest::SetZoom>([&](RECT* rect) -> HRESULT {
    sent.push_back(rect ? lumi::FormatA("%d %d %d %d", rect->left, rect->top, rect->right, rect->bottom) : "null");
    return S_OK;
  });
  RECT part{100, 200, 300, 400};
  // The plain graph offers no render service, so the rectangle goes to the navigator in its own
  // units. Null is replaced by 0 0 31680 28800, the full scale that the fractions in the test
  // before are taken from.
  EXPECT_EQ(host->SetZoomRect(&part), S_OK);
  EXPECT_EQ(host->SetZoomRect(nullptr), S_OK);
  EXPECT_EQ(sent, (std::vector<std::string>{"100 200 300 400", "0 0 31680 28800"}));
}

// The decoder-mode word through the builder's adjustment, and whether the
// effect component is active, as the tests choose.
uint32_t g_adjustAdds = 0;
// Global, like the word above, because the replaced table entries are lambdas without captures and
// have no other way to see a test's choice.
int32_t g_effectActive = 0;

// Replaces two of the builder operations, so that a test decides how the mode word is adjusted and
// whether the effect component is active.
class AudioOutputMode : public GraphAccess {
 protected:
  void SetUp() override {
    GraphAccess::SetUp();
    // Globals outlive the fixture, so each test starts from zero.
    g_adjustAdds = 0;
    g_effectActive = 0;
    // Must follow the base SetUp, which fills the whole table with defaults and would undo this.
    // The same refill removes the replacement for the next fixture.
    EngineCreatorTable().builderOps.adjustDecoderModeWord = [](TQVGraphBuilder*, uint32_t* word) {
      *word |= g_adjustAdds;
      return S_OK;
    };
    // Active is reported for kind 3 alone, so a query for another kind would not switch the
    // effects on.
    EngineCreatorTable().builderOps.isEffectComponentActive = [](TQVGraphBuilder*, int32_t* active, int32_t kind) {
      *active = kind == 3 ? g_effectActive : 0;
      return S_OK;
    };
  }
  // The modes the navigator received, in hexadecimal and in order. They add up over a whole test
  // and are not cleared between calls.
  std::vector<std::string> Modes() {
    std::vector<std::string> modes;
    for (const auto& call : navigator->fake().Calls())
      if (call.method == "DecoderSettings.10") modes.push_back(lumi::FormatA("%X", static_cast<unsigned>(call.args[0])));
    return modes;
  }
};

TEST_F(AudioOutputMode, TheLockFlagRefusesAndTheAdjustedModeGoesToTheNavigator) {
  // While this is set, the mode is refused with S_FALSE, which still passes a SUCCEEDED check, and
  // nothing is sent.
  engine->eventWord = 1;
  EXPECT_EQ(host->SetAudioOutputMode(2), S_FALSE);
  EXPECT_TRUE(Modes().empty());
  engine->eventWord = 0;
  g_adjustAdds = 4;  // the adjusted word has bit 0x4: no effect walk
  EXPECT_EQ(host->SetAudioOutputMode(2), S_OK);
  EXPECT_EQ(Modes(), (std::vector<std::string>{"6"}));
}

TEST_F(AudioOutputMode, TheEffectObjectsAreSwitchedOnWhenAskedOrActive) {
  graphtest::PrivateFilter* effect = nullptr;
  ComPtr<IBaseFilter> effectObject = graphtest::MakePrivateFilter(
      u"effect", {}, {priv::PlayerComponentA::kIid, priv::EffectEnable::kIid}, {}, GUID_NULL, &effect);
  Published published(effectObject.Get(), "!QVWenuDMO 0012ABCD x pid " + Self());
  // Adds up over the test as well, so a second switching-on appears as a second 1.
  auto enables = [&] {
    std::vector<uint64_t> on;
    for (const auto& call : effect->fake().Calls())
      if (call.method == "EffectEnable.3") on.push_back(call.args[0]);
    return on;
  };
  // Neither bit 0x40000 nor an active component: the navigator only.
  EXPECT_EQ(host->SetAudioOutputMode(2), S_OK);
  EXPECT_TRUE(enables().empty());
  // Asked for by the bit: the navigator gets 40000, the effect object is switched on, and then the
  // navigator gets 80001.
  EXPECT_EQ(host->SetAudioOutputMode(0x40000), S_OK);
  EXPECT_EQ(enables(), (std::vector<uint64_t>{1}));
  // The mode 2 below lacks the bit, but the active component leads to the same walk.
  g_effectActive = 1;
  EXPECT_EQ(host->SetAudioOutputMode(2), S_OK);
  EXPECT_EQ(enables(), (std::vector<uint64_t>{1, 1}));
  // One mode from the first call, then two from each call that switched the effects on.
  EXPECT_EQ(Modes(), (std::vector<std::string>{"2", "40000", "80001", "2", "80001"}));
}

TEST_F(AudioOutputMode, AnEffectObjectThatCannotBeSwitchedEndsTheWalkWithFalse) {
  // Can be found as an effect object but lacks the interface that switches it on.
  ComPtr<IBaseFilter> effectObject =
      graphtest::MakePrivateFilter(u"effect", {}, {priv::PlayerComponentA::kIid}, {}, GUID_NULL, nullptr);
  Published published(effectObject.Get(), "!QVWenuDMO 0012ABCD x pid " + Self());
  EXPECT_EQ(host->SetAudioOutputMode(0x40000), S_FALSE);
  // The 80001 that follows a successful walk is missing: the navigator keeps the mode it was first
  // given.
  EXPECT_EQ(Modes(), (std::vector<std::string>{"40000"}));
}

TEST_F(GraphAccess, DisplaySettingsGoToTheEffectObjectsKindByKind) {
  // Fixed sizes, so that the 1280 and 720 in the calls below do not depend on the machine.
  lumi::SetScreenMetricsForTesting(1280, 720, 50);
  graphtest::PrivateFilter* effect = nullptr;
  ComPtr<IBaseFilter> effectObject = graphtest::MakePrivateFilter(
      u"effect", {},
      {priv::PlayerComponentA::kIid, priv::PlayerComponentB::kIid, priv::EffectPreset::kIid,
       priv::DisplayByteControl::kIid},
      {}, GUID_NULL, &effect);
  Published published(effectObject.Get(), "!QVWenuDMO 0012ABCD x pid " + Self());
  // The byte that kind 19 is to read back.
  effect->fake().On<priv::DisplayByteControl::Get>([](uint8_t* byte) { return *byte = 0xAB, S_OK; });
  size_t read = 0;
  // Returns only what came since the last look and moves the mark forward, so each expectation
  // covers one call of the host.
  auto calls = [&] {  // the calls since the last look
    std::vector<std::string> seen;
    const auto all = effect->fake().Calls();
    for (size_t i = read; i < all.size(); ++i) {
      std::string line = all[i].method;
      for (uint64_t a : all[i].args) line += " " + std::to_string(a);
      seen.push_back(line);
    }
    read = all.size();
    return seen;
  };

  // The third value goes first, then the screen size, and the switch comes last, when the rest is
  // in place. The 999 reaches nobody.
  uint32_t on[3] = {1, 999, 7};
  EXPECT_EQ(host->ApplyDisplaySetting(2, on), S_OK);
  EXPECT_EQ(calls(), (std::vector<std::string>{"PlayerComponentB.8 7", "PlayerComponentB.4 1280 720 0",
                                               "PlayerComponentB.3 1"}));
  // Switching off sends the switch alone; the 5 and 6 are ignored.
  uint32_t off[3] = {0, 5, 6};
  EXPECT_EQ(host->ApplyDisplaySetting(2, off), S_OK);
  EXPECT_EQ(calls(), (std::vector<std::string>{"PlayerComponentB.3 0"}));
  uint32_t quad[4] = {1, 2, 3, 4};
  EXPECT_EQ(host->ApplyDisplaySetting(9, quad), S_OK);
  EXPECT_EQ(calls(), (std::vector<std::string>{"EffectPreset.6 1 2 3 4"}));
  // Only the low byte is sent: 0x1FF becomes 0xFF, which is 255.
  uint32_t byte[1] = {0x1FF};
  EXPECT_EQ(host->ApplyDisplaySetting(18, byte), S_OK);
  EXPECT_EQ(calls(), (std::vector<std::string>{"DisplayByteControl.3 255"}));
  // This kind reads instead of writing. The whole word is replaced, so the 0x100 left over from
  // before is gone too.
  EXPECT_EQ(host->ApplyDisplaySetting(19, byte), S_OK);
  EXPECT_EQ(byte[0], 0xABu);
  // Skips the read just made, so the final check for no calls covers the two failures only.
  calls();
  EXPECT_EQ(host->ApplyDisplaySetting(7, byte), E_FAIL);  // no such kind: nothing used
  EXPECT_EQ(host->ApplyDisplaySetting(2, nullptr), E_POINTER);
  EXPECT_TRUE(calls().empty());
  // The metrics are global and would otherwise stay in force for later tests.
  lumi::SetScreenMetricsForTesting(0, 0, 0);
}

TEST_F(GraphAccess, TheDiscStateIsSavedUnderTheDiscAndRestoredWithABlockingSetState) {
  auto* dvd = new navtest::FakeNavigator;
  ComPtr<IDvdControl2> holder;
  // The holder takes over the first reference and keeps the navigator alive while the test changes
  // it directly.
  holder.Attach(dvd);
  ComPtr<IBaseFilter> dvdFilter;
  ASSERT_EQ(navtest::MakeNavigatorFilter(dvd, dvdFilter.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(graph->AddFilter(dvdFilter.Get(), u"dvd"), S_OK);
  const std::string file = lumi::test::TestRoot() + "/wmp-state.bmk";
  // The engine's field holds a BSTR, so the old one is freed with SysFreeString and the new one
  // has to be allocated to match.
  SysFreeString(engine->stateFile);
  engine->stateFile = SysAllocString(lumi::Utf8ToUtf16(file).c_str());

  // With a disc id of 0 there is nothing to save under, so saving must fail.
  dvd->discId = 0;
  EXPECT_EQ(host->SaveDvdState(), E_FAIL);
  dvd->discId = 0x1234ABCD;
  dvd->position = "title3-ch7";
  ASSERT_EQ(host->SaveDvdState(), S_OK);
  // Reads the file directly with the disc's id, which proves the key and the content without the
  // host's own restore.
  navtest::FakeDvdState stored("", 0);
  ASSERT_EQ(LoadDiscStreamSettings(engine, engine->stateFile, 0x1234ABCD, &stored), S_OK);
  EXPECT_EQ(stored.position, "title3-ch7");

  // Moves away from the saved place, so the SetState below can only have got title3-ch7 from the
  // file.
  dvd->position = "title1-ch1";
  dvd->log.clear();
  ASSERT_EQ(host->RestoreDvdState(), S_OK);
  // The 4 is the blocking command flag: the restore waits for the navigator to finish.
  EXPECT_EQ(dvd->log, (std::vector<std::string>{"SetState title3-ch7 4"}));
  // Another disc has nothing saved: the failure comes back, nothing is set.
  dvd->discId = 0x5678;
  // Emptied so that an empty log afterwards means no SetState was tried for the unknown disc.
  dvd->log.clear();
  EXPECT_TRUE(FAILED(host->RestoreDvdState()));
  EXPECT_TRUE(dvd->log.empty());
  ASSERT_EQ(graph->RemoveFilter(dvdFilter.Get()), S_OK);
}

}  // namespace
}  // namespace wmptest
