// The host's way into the player's graph and the maker's components: the
// graph found through the published DVD property object, the navigator's
// option on forward and backward play, the effect objects published in the
// running object table, and the graph's own registration.
#include <gtest/gtest.h>

#include <string>

#include "control/rot_helper.h"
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
#include "sync/sync.h"
#include "types/format.h"

namespace wmptest {
namespace {

namespace priv = lumi::priv;
using lumi::ComPtr;

TEST(EffectObjectNames, PrefixesAndProcessMarker) {
  const char* const prefixes[] = {"!QVWenuDMO ", "!QVWenuWMPDVD "};
  uint32_t process = 7, address = 7;
  EXPECT_EQ(RotHelper::ParseName("!QVWenuDMO 0012ABCD x pid 000004D2", prefixes, 2, &process, &address), S_OK);
  EXPECT_EQ(address, 0x12ABCDu);
  EXPECT_EQ(process, 1234u);
  EXPECT_EQ(RotHelper::ParseName("!QVWenuWMPDVD 00000010 pid 00000001", prefixes, 2, &process, &address), S_OK);
  EXPECT_EQ(address, 0x10u);
  EXPECT_EQ(RotHelper::ParseName("!QVWenuDMO 0012ABCD x 000004D2", prefixes, 2, &process, &address), E_FAIL);
  EXPECT_EQ(process, 0u);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(RotHelper::ParseName("!QVDVDPROP 0012ABCD pid 000004D2", prefixes, 2, &process, &address), E_FAIL);
}

// Publishes an object in the running object table under a name for the
// test's life.
class Published {
 public:
  Published(IUnknown* object, const std::string& name) {
    GetRunningObjectTable(0, table_.ReleaseAndGetAddressOf());
    const std::u16string wide(name.begin(), name.end());
    ComPtr<IMoniker> moniker;
    CreateItemMoniker(nullptr, wide.c_str(), moniker.ReleaseAndGetAddressOf());
    table_->Register(0, object, moniker.Get(), &cookie_);
  }
  ~Published() { table_->Revoke(cookie_); }

 private:
  ComPtr<IRunningObjectTable> table_;
  DWORD cookie_ = 0;
};

std::string Self() { return lumi::FormatA("%08X", static_cast<unsigned>(GetCurrentProcessId())); }

size_t GraphEntries() {
  ComPtr<IRunningObjectTable> table;
  GetRunningObjectTable(0, table.ReleaseAndGetAddressOf());
  ComPtr<IEnumMoniker> walk;
  table->EnumRunning(walk.ReleaseAndGetAddressOf());
  ComPtr<IBindCtx> context;
  CreateBindCtx(0, context.ReleaseAndGetAddressOf());
  size_t count = 0;
  ComPtr<IMoniker> moniker;
  while (walk && walk->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    LPOLESTR name = nullptr;
    if (SUCCEEDED(moniker->GetDisplayName(context.Get(), nullptr, &name)) && name) {
      if (std::u16string(name).find(u"FilterGraph") != std::u16string::npos) ++count;
      CoTaskMemFree(name);
    }
  }
  return count;
}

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
    ASSERT_EQ(graph->AddFilter(navigatorFilter.Get(), u"navigator"), S_OK);
    property = std::make_unique<Published>(navigatorFilter.Get(), "!QVDVDPROP 00000001 pid " + Self());
  }
  void TearDown() override {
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
  graphtest::PrivateFilter* navigator = nullptr;
  std::unique_ptr<Published> property;
};

TEST_F(GraphAccess, ForwardPlayTellsTheNavigatorWhetherItIsFast) {
  std::vector<uint32_t> options;
  navigator->fake().On<priv::DecoderRequest::Request>(
      [&](uint32_t id, void* data, uint32_t size, void*, uint32_t, uint32_t*) -> HRESULT {
        if (id == 15 && size == 4) options.push_back(*static_cast<uint32_t*>(data));
        return S_OK;
      });
  EXPECT_EQ(host->PlayForwards(2.0, 5, nullptr), S_OK);
  EXPECT_EQ(host->PlayForwards(4.0, 5, nullptr), S_OK);
  EXPECT_EQ(host->PlayBackwards(-1.0, 5, nullptr), S_OK);
  EXPECT_EQ(options, (std::vector<uint32_t>{0, 51, 51}));
  EXPECT_EQ(host->playerGraph(), graph.Get());
}

TEST_F(GraphAccess, AProhibitedAngleChangeIsRefusedWithoutAsking) {
  auto* navigatorObject = new controltest::RecordingNavigator;  // one reference, the holder's
  ComPtr<IDvdControl2> holder;
  holder.Attach(navigatorObject);
  controltest::RecordingNavigator& dvd = *navigatorObject;
  dvd.uops = [](ULONG* value) { return *value = 0x400000, S_OK; };
  ComPtr<IBaseFilter> dvdFilter;
  ASSERT_EQ(lumi::NewComObject<controltest::NavigatorOnlyFilter>(nullptr, IID_IBaseFilter, dvdFilter.OutVoid(),
                                                                  navigatorObject, GUID_NULL),
            S_OK);
  ASSERT_EQ(graph->AddFilter(dvdFilter.Get(), u"dvd"), S_OK);
  EXPECT_EQ(host->SelectAngle(2, 5, nullptr), static_cast<HRESULT>(0x80040276u));
  EXPECT_EQ(host->SelectSubpictureStream(1, 5, nullptr), S_OK);  // only the angle bit is set
  bool asked = false;
  for (const std::string& line : dvd.log) asked = asked || line.rfind("SelectAngle", 0) == 0;
  EXPECT_FALSE(asked);
}

TEST_F(GraphAccess, AnExposedGraphIsRegisteredUntilClose) {
  ASSERT_TRUE(lumi::RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot(), "DX_ExposeGraph", 1));
  const size_t before = GraphEntries();
  ASSERT_EQ(host->GetPlayerGraph(), S_OK);
  EXPECT_EQ(GraphEntries(), before + 1);
  EXPECT_NE(host->graphCookie(), 0u);
  EXPECT_EQ(host->Close(), S_OK);
  EXPECT_EQ(GraphEntries(), before);
  RegDeleteNamedValue(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "DX_ExposeGraph");
}

TEST_F(GraphAccess, EffectPresetsGoToEveryPublishedEffectObject) {
  graphtest::PrivateFilter* effect = nullptr;
  ComPtr<IBaseFilter> effectObject = graphtest::MakePrivateFilter(
      u"effect", {}, {priv::PlayerComponentA::kIid, priv::EffectPreset::kIid}, {}, GUID_NULL, &effect);
  Published published(effectObject.Get(), "!QVWenuDMO 0012ABCD x pid " + Self());
  EXPECT_EQ(host->SetEffectPreset(7, 8, 3), S_OK);
  const auto calls = effect->fake().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "EffectPreset.3");
  EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{7, 8, 100, 55, 0xD8}));
}

TEST_F(GraphAccess, WithoutEffectObjectsTheForwardersFail) {
  EXPECT_EQ(host->SetEffectPreset(7, 8, 3), E_FAIL);
  EXPECT_EQ(host->SetPlayerFilterMode(4), E_FAIL);
  uint32_t flags = 9;
  EXPECT_EQ(host->GetPlayerFilterFlags(&flags), E_FAIL);
}

}  // namespace
}  // namespace wmptest
