// Enumerators, helpers, the filter factory and the named-filter adds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "com/com_runtime.h"
#include "core/engine_module.h"
#include "core/filter_catalogue.h"
#include "core/private_filter_table.h"
#include "graph/dshow_helpers.h"
#include "graph/filter_factory.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_object.h"
#include "media/described_filter.h"
#include "paths/paths.h"
#include "support/test_support.h"
#include "sync/sync.h"
#include "types/format.h"
#include "types/text.h"

namespace {

using lumi::ComPtr;
using lumi::MediaType;
using lumi::PinDescription;

// A made-up subtype that every pin built by Pin offers or accepts, so a test output from there
// matches a test input without further setup.
const GUID kSub = {0x55555555, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
// The class id that the factory tests expect to be served by the module installed as Glintor.so,
// and whose display name is checked at the end of this namespace.
const GUID kRow9 = {0x75694556, 0x060A, 0x4393, {0xB9, 0xDF, 0x96, 0xF2, 0x66, 0x30, 0xAF, 0xC3}};

// Builds a video pin. An output both offers and accepts the one type; an input only accepts it, so
// a connection must take its type from the output's list.
PinDescription Pin(const char16_t* name, PIN_DIRECTION dir) {
  PinDescription p;
  p.name = name;
  p.direction = dir;
  if (dir == PINDIR_OUTPUT) p.offered.emplace_back(MEDIATYPE_Video, kSub, GUID_NULL);
  p.accepted.emplace_back(MEDIATYPE_Video, kSub, GUID_NULL);
  return p;
}

// A filter whose removal from a graph always fails.
class Stubborn final : public lumi::DescribedFilter {
 public:
  using DescribedFilter::DescribedFilter;
  DECLARE_IUNKNOWN
  bool joined = false;

 protected:
  // A graph calls JoinFilterGraph when it adds a filter and again, with a null graph, when it
  // removes it. The first call therefore passes and sets joined, and the second is refused with
  // E_ACCESSDENIED. Other methods pass through untouched.
  HRESULT BeforeCall(const char* method) override {
    // Building a string compares the text of the name; comparing the two pointers would depend on
    // where the literals happen to be stored.
    if (std::string(method) == "IBaseFilter::JoinFilterGraph") {
      if (joined) return E_ACCESSDENIED;
      joined = true;
    }
    return S_OK;
  }
};

// Wraps a description in a filter with no class id (GUID_NULL), which is why the save and load
// test further down cannot recreate it.
ComPtr<IBaseFilter> Make(std::vector<PinDescription> pins, const std::u16string& name = u"f") {
  ComPtr<IBaseFilter> f;
  lumi::NewComObject<lumi::DescribedFilter>(nullptr, IID_IBaseFilter, f.OutVoid(),
                                            lumi::FilterDescription{GUID_NULL, name, std::move(pins)});
  return f;
}

// Uses EXPECT rather than ASSERT because ASSERT returns without a value and so cannot stand in a
// function that returns one. A failed creation is reported here, and the test goes on.
ComPtr<IGraphBuilder> NewGraph() {
  ComPtr<IGraphBuilder> g;
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.OutVoid()), S_OK);
  return g;
}

// Encodes two seconds of a generated picture and tone into the test root and returns the path. The
// args are output options, so they must come after both inputs and before the path; -y lets a
// rerun overwrite an older file.
std::string Fixture(const std::string& name, const std::string& args) {
  const std::string path = lumi::test::TestRoot() + "/" + name;
  const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=2:size=64x48:rate=25 "
                              "-f lavfi -i sine=duration=2 " + args + " '" + path + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return path;
}

// Covers three ways to have nothing to enumerate: a null source, an object of the wrong kind and a
// filter with no pin of the wanted direction. In each case end must be 1 straight after
// construction, so a loop testing it never reads info.
TEST(GraphEnumerators, EmptyAndWrongObjectsEndAtOnce) {
  CFilterEnumerator none(nullptr);
  EXPECT_EQ(none.end, 1);
  // Rewinding must not clear the end mark when there is nothing to rewind to.
  none.Reset();
  EXPECT_EQ(none.end, 1);
  auto filter = Make({Pin(u"In", PINDIR_INPUT)});
  CFilterEnumerator not_a_graph(filter.Get());
  EXPECT_EQ(not_a_graph.end, 1);
  OutputPinEnumerator outputs(filter.Get());
  EXPECT_EQ(outputs.end, 1);
  InputPinEnumerator inputs(filter.Get());
  // Stops the test on failure, because info holds a pin only while end is 0.
  ASSERT_EQ(inputs.end, 0);
  EXPECT_STREQ(inputs.info.ansiName, "In");
}

// The name is 106 characters long, which still fits the 128 of FILTER_INFO. The word at offset 100
// would be lost if the wide copy were cut at a shorter length.
TEST(GraphEnumerators, LongNamesAreKeptWholeInTheWideForm) {
  auto graph = NewGraph();
  std::u16string name(100, u'a');
  name += u"needle";
  auto filter = Make({});
  graph->AddFilter(filter.Get(), name.c_str());
  CFilterEnumerator e(graph.Get());
  ASSERT_EQ(e.end, 0);
  EXPECT_NE(std::u16string(e.info.wideName).find(u"needle"), std::u16string::npos);
  // IGraphBuilder derives from IFilterGraph, so the cast yields the pointer type that info carries
  // and the two can be compared.
  EXPECT_EQ(e.info.graph, static_cast<IFilterGraph*>(graph.Get()));
}

TEST(GraphHelpers, RemoveAllFiltersStopsWhenAFilterWillNotLeave) {
  auto graph = NewGraph();
  ComPtr<IBaseFilter> stubborn;
  lumi::NewComObject<Stubborn>(nullptr, IID_IBaseFilter, stubborn.OutVoid(),
                               lumi::FilterDescription{GUID_NULL, u"s", {}});
  auto normal = Make({});
  // The order of these two adds matters: added first, the stubborn filter is enumerated last. The
  // other way round the loop would stop at once and the normal filter would stay, so nothing would
  // show that removal had begun.
  graph->AddFilter(stubborn.Get(), u"stubborn");
  graph->AddFilter(normal.Get(), u"normal");
  // The normal one (newest, enumerated first) goes; the stubborn one stops the loop.
  EXPECT_EQ(RemoveAllFilters(graph.Get()), E_ACCESSDENIED);
  // A new enumerator sees the graph as it is after the removals. Had the normal filter stayed, it
  // would come first here and the name check would fail.
  CFilterEnumerator e(graph.Get());
  ASSERT_EQ(e.end, 0);
  EXPECT_STREQ(e.info.ansiName, "stubborn");
}

// Both outputs offer the type the decoder accepts, so only the order of the pins decides. A must
// be connected and B left free.
TEST(GraphHelpers, ConnectFiltersDirectTakesTheFirstOutputTheDecoderAccepts) {
  auto graph = NewGraph();
  auto demux = Make({Pin(u"A", PINDIR_OUTPUT), Pin(u"B", PINDIR_OUTPUT)});
  auto decoder = Make({Pin(u"In", PINDIR_INPUT)});
  graph->AddFilter(demux.Get(), u"demux");
  graph->AddFilter(decoder.Get(), u"decoder");
  EXPECT_EQ(ConnectFiltersDirect(demux.Get(), decoder.Get(), nullptr), S_OK);
  ComPtr<IPin> a, b;
  demux->FindPin(u"A", a.ReleaseAndGetAddressOf());
  demux->FindPin(u"B", b.ReleaseAndGetAddressOf());
  EXPECT_TRUE(IsPinConnected(a.Get()));
  EXPECT_FALSE(IsPinConnected(b.Get()));
  // The two helpers report a null differently: a missing filter gives E_INVALIDARG, a missing pin
  // name E_POINTER.
  EXPECT_EQ(ConnectFiltersDirect(nullptr, decoder.Get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(ConnectOutputPinByName(demux.Get(), nullptr, decoder.Get()), E_POINTER);
  // Disconnecting works on the filter as a whole; pin A, fetched before the call, must then report
  // itself as free.
  EXPECT_EQ(DisconnectFilterPins(demux.Get()), S_OK);
  EXPECT_FALSE(IsPinConnected(a.Get()));
}

// Durations are in units of 100 ns, so the two seconds made by Fixture are 20,000,000. The
// tolerance of 1,000,000 is a tenth of a second, which leaves room for whole frames and audio
// blocks at the end of each format.
TEST(GraphHelpers, MediaFileDurationOfRealFilesAndOfNothing) {
  const struct {
    const char* name;
    const char* args;
  } files[] = {{"a.mpg", "-c:v mpeg1video -c:a mp2 -f mpeg"},
               {"b.vob", "-c:v mpeg2video -c:a mp2 -f vob"},
               {"c.avi", "-c:v mjpeg -c:a pcm_s16le"},
               {"d.asf", "-c:v wmv2 -c:a wmav2"}};
  for (const auto& f : files) {
    const std::string path = Fixture(f.name, f.args);
    const int64_t d = GetMediaFileDuration(SysAllocString(lumi::Utf8ToUtf16(path).c_str()));
    EXPECT_NEAR(static_cast<double>(d), 20000000.0, 1000000.0) << f.name;
  }
  const std::string text = lumi::test::TestRoot() + "/readme.txt";
  lumi::test::WriteFile(text, "just words\n");
  // A readable file that is not media, an empty path and a null path all give 0. Callers get no
  // error code and must treat 0 as an unknown duration.
  EXPECT_EQ(GetMediaFileDuration(SysAllocString(lumi::Utf8ToUtf16(text).c_str())), 0);
  EXPECT_EQ(GetMediaFileDuration(SysAllocString(u"")), 0);
  EXPECT_EQ(GetMediaFileDuration(nullptr), 0);
}

TEST(GraphHelpers, TheRunningObjectTableNameUsesEightHexDigits) {
  auto graph = NewGraph();
  uint32_t cookie = 0;
  ASSERT_EQ(RegisterGraphInRot(graph.Get(), &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  // Rebuilds the name the registration is expected to use. Only the low 32 bits of the graph
  // pointer go in, so on a 64-bit build 0x7F12345678 appears as 12345678.
  const std::string name = lumi::FormatA("!FilterGraph %08x pid %08x",
                                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(graph.Get())),
                                         static_cast<uint32_t>(GetCurrentProcessId()));
  ComPtr<IMoniker> moniker;
  // An item moniker takes its delimiter and its name separately, so the leading "!" is cut from
  // the name and passed as the first argument.
  CreateItemMoniker(u"!", lumi::Utf8ToUtf16(name.substr(1)).c_str(), moniker.ReleaseAndGetAddressOf());
  ComPtr<IRunningObjectTable> rot;
  GetRunningObjectTable(0, rot.ReleaseAndGetAddressOf());
  ComPtr<IUnknown> found;
  ASSERT_EQ(rot->GetObject(moniker.Get(), found.ReleaseAndGetAddressOf()), S_OK);
  // COM promises one stable pointer per object only for IUnknown obtained through QueryInterface.
  // Other interface pointers of the same object may differ, so both sides are asked for it before
  // they are compared.
  ComPtr<IUnknown> same, found_identity;
  graph->QueryInterface(IID_IUnknown, same.OutVoid());
  found->QueryInterface(IID_IUnknown, found_identity.OutVoid());
  EXPECT_EQ(found_identity.Get(), same.Get());
  found_identity.Reset();
  // Padding to eight digits fixes the length at 13 + 8 + 5 + 8 = 34 characters, even when the
  // process id is small.
  EXPECT_EQ(name.size(), std::string("!FilterGraph 00000000 pid 00000000").size());
  found.Reset();
  EXPECT_EQ(UnregisterGraphFromRot(cookie), S_OK);
  // The same moniker that found the graph above must now find nothing, which shows the cookie
  // revoked this very entry.
  EXPECT_EQ(rot->GetObject(moniker.Get(), found.ReleaseAndGetAddressOf()), MK_E_UNAVAILABLE);
  EXPECT_EQ(RegisterGraphInRot(nullptr, &cookie), E_INVALIDARG);
}

TEST(GraphHelpers, GraphFilesRoundTripAndForeignFilesFail) {
  const std::string path = lumi::test::TestRoot() + "/g.grf";
  auto graph = NewGraph();
  auto f = Make({Pin(u"In", PINDIR_INPUT)});
  graph->AddFilter(f.Get(), u"only");
  // A filter without a creatable class cannot be saved into a loadable file,
  // but the stream is written; loading it finds no class.
  ASSERT_EQ(SaveGraphToStorage(graph.Get(), lumi::Utf8ToUtf16(path).c_str()), S_OK);
  auto loaded = NewGraph();
  EXPECT_EQ(LoadGraphFromStorage(loaded.Get(), lumi::Utf8ToUtf16(path).c_str()), REGDB_E_CLASSNOTREG);
  lumi::test::WriteFile(path, "plain text");
  // The path now holds a file that is not compound storage. Opening such a file gives
  // STG_E_FILEALREADYEXISTS, and the loader passes that code on unchanged.
  EXPECT_EQ(LoadGraphFromStorage(loaded.Get(), lumi::Utf8ToUtf16(path).c_str()), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(SaveGraphToStorage(nullptr, u"x"), E_INVALIDARG);
}

// Gives each test a temporary folder that poses as the engine's own folder. Tests copy modules
// into it with Install, and the factory is expected to look for them beside the engine module.
class FilterFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = lumi::test::MakeTempDir("engine");
    // Nothing is ever written at this path; it serves to place the engine in folder_.
    SetEngineModulePathForTesting(folder_ + "/Playvex.so");
  }
  // The override outlives the fixture, so it is reset here to keep a later test from searching
  // this test's folder.
  void TearDown() override { SetEngineModulePathForTesting(""); }
  // CTest passes only the first environment variable of a discovered test,
  // so fall back on the build layout (tests/bin beside tests/lib).
  static std::string LibDir() {
    const std::string dir = lumi::test::TestLibDir();
    // Goes up two levels from the program: tests/bin/name gives tests/bin, then tests, and "/lib"
    // is added to that.
    return dir.empty() ? lumi::DirectoryOf(lumi::DirectoryOf(lumi::ProgramPath())) + "/lib" : dir;
  }
  // Copies a built test module into the engine folder under the name the factory looks for. The
  // output stream closes on return, so the copy is complete before a test loads it. A missing
  // source ends only this helper; the test itself goes on.
  void Install(const std::string& test_lib, const std::string& as) {
    std::ifstream in(LibDir() + "/" + test_lib, std::ios::binary);
    ASSERT_TRUE(in.good()) << test_lib;
    std::ofstream out(folder_ + "/" + as, std::ios::binary);
    out << in.rdbuf();
  }
  std::string folder_;
};

TEST_F(FilterFactory, ModeZeroLoadsTheModuleOnceAndAsksItsClassFactory) {
  Install("factory_module.so", "Glintor.so");
  FilterFactoryGraph graph;
  ComPtr<IBaseFilter> a, b;
  ASSERT_EQ(CreateFilterInstance(&graph, kRow9, a.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(CreateFilterInstance(&graph, kRow9, b.ReleaseAndGetAddressOf()), S_OK);
  // Two calls must yield two separate filters, while the count of 1 below shows that they share
  // one loaded module.
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_EQ(graph.loadedModules.count(), 1);
  CLSID clsid;
  a->GetClassID(&clsid);
  EXPECT_EQ(clsid, kRow9);
  // The same path in another letter case is the same module.
  const std::u16string upper = lumi::Utf8ToUtf16(folder_ + "/GLINTOR.DLL");
  const std::u16string lower = lumi::Utf8ToUtf16(folder_ + "/glintor.dll");
  // Only the handles are compared, so the module list must ignore letter case when it matches a
  // path against those it already holds.
  HMODULE first = graph.loadedModules.Load(SysAllocString(upper.c_str()));
  EXPECT_EQ(graph.loadedModules.Load(SysAllocString(lower.c_str())), first);
  // The filters' code lives in the loaded module, so they are released before the graph and its
  // module list go.
  a.Reset();
  b.Reset();
}

TEST_F(FilterFactory, AModuleWithoutTheEntryOrNoModuleGivesEFail) {
  FilterFactoryGraph graph;
  ComPtr<IBaseFilter> f;
  EXPECT_EQ(CreateFilterInstance(&graph, kRow9, f.ReleaseAndGetAddressOf()), E_FAIL);  // no file
  // The second failure has another cause: a file is now there, but it lacks the entry the factory
  // needs. Both causes give the same code and leave the output null.
  Install("no_entry_module.so", "Glintor.so");
  EXPECT_EQ(CreateFilterInstance(&graph, kRow9, f.ReleaseAndGetAddressOf()), E_FAIL);
  EXPECT_EQ(f.Get(), nullptr);
}

TEST_F(FilterFactory, ClassesOutsideTheTableAreActivatedAndTheHostFlagStopsAll) {
  FilterFactoryGraph graph;
  ComPtr<IBaseFilter> f;
  // This class is not in the private table, so it is created by ordinary COM activation and needs
  // no file in folder_.
  EXPECT_EQ(CreateFilterInstance(&graph, CLSID_NullRenderer, f.ReleaseAndGetAddressOf()), S_OK);
  // The maker's COM-activated filters are not part of the system.
  EXPECT_EQ(CreateFilterInstance(&graph, CLSID_QVVSD, f.ReleaseAndGetAddressOf()), REGDB_E_CLASSNOTREG);
  static const int host = 1;
  const void* host_pointer = &host;
  // Setting this pointer is the only change before the last call, so the same class that succeeded
  // above must now be refused.
  graph.mediaPlayerHost = &host_pointer;
  EXPECT_EQ(CreateFilterInstance(&graph, CLSID_NullRenderer, f.ReleaseAndGetAddressOf()), E_FAIL);
}

TEST(FilterInstanceCacheTest, FindRemoveAndClearKeepReferencesRight) {
  FilterInstanceCache cache;
  auto a = Make({}), b = Make({});
  const GUID ka = {1, 0, 0, {}}, kb = {2, 0, 0, {}};
  EXPECT_EQ(cache.Add(ka, a.Get()), S_OK);
  EXPECT_EQ(cache.Add(kb, b.Get()), S_OK);
  // A raw pointer, because Find hands out a reference that the test gives back itself with Release
  // below.
  IUnknown* out = nullptr;
  EXPECT_EQ(cache.Find(ka, &out), S_OK);
  ComPtr<IUnknown> same;
  a->QueryInterface(IID_IUnknown, same.OutVoid());
  // Find must return the pointer that was stored, so it is compared with the filter's own
  // IBaseFilter pointer seen as IUnknown.
  EXPECT_EQ(out, static_cast<IUnknown*>(static_cast<IBaseFilter*>(a.Get())));
  out->Release();
  EXPECT_EQ(cache.Remove(ka), S_OK);
  // Removing a missing key is not an error but S_FALSE, so callers can tell it from a real
  // removal.
  EXPECT_EQ(cache.Remove(ka), S_FALSE);
  // The output may be null when only the presence of a key matters.
  EXPECT_EQ(cache.Find(ka, nullptr), E_FAIL);
  EXPECT_EQ(cache.Clear(), S_OK);
  EXPECT_EQ(cache.Find(kb, nullptr), E_FAIL);
}

// A missing filter gives E_INVALIDARG and a missing graph E_ABORT. A filter that already sits in a
// graph gives S_FALSE, a success code, and keeps both its graph and its name.
TEST(AddFilterNamedTest, NullsAbortAndFiltersInAGraphAreLeftAlone) {
  auto graph = NewGraph(), other = NewGraph();
  auto f = Make({});
  EXPECT_EQ(AddFilterNamed(graph.Get(), nullptr, "x"), E_INVALIDARG);
  EXPECT_EQ(AddFilterNamed(nullptr, f.Get(), "x"), E_ABORT);
  EXPECT_EQ(AddFilterNamed(graph.Get(), f.Get(), "Audio Renderer"), S_OK);
  EXPECT_EQ(AddFilterNamed(other.Get(), f.Get(), "Renamed"), S_FALSE);
  FILTER_INFO info{};
  f->QueryFilterInfo(&info);
  EXPECT_EQ(std::u16string(info.achName), u"Audio Renderer");
  // QueryFilterInfo adds a reference to the graph it returns, and the caller must release it.
  info.pGraph->Release();
}

// Each part is matched without regard to case. "(usb)" sits at the very end of "Speakers (USB)",
// where a search that stops one position early would miss it. An empty part picks the default
// device, and one longer than every name must fail cleanly.
TEST(AddFilterByFriendlyNameTest, FindsAPartAnywhereIncludingTheEnd) {
  const std::vector<std::u16string> devices = {u"Speakers (USB)", u"HDMI Output"};
  // The list is handed over by address, so it must stay alive until the reset at the end of the
  // test.
  lumi::SetSoundDeviceNamesForTesting(&devices);
  const struct {
    const char* part;
    HRESULT result;
    const char16_t* name;
  } cases[] = {
      {"hdmi output", S_OK, u"DirectSound: HDMI Output main"},
      {"(usb)", S_OK, u"DirectSound: Speakers (USB) main"},
      {"", S_OK, u"Default DirectSound Device main"},
      {"a part longer than any device name at all, surely longer", E_FAIL, nullptr},
  };
  for (const auto& c : cases) {
    auto graph = NewGraph();
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(AddFilterByFriendlyName(graph.Get(), CLSID_AudioRendererCategory, c.part, &filter, "main"), c.result)
        << c.part;
    // The failing case leaves the pointer null, so there is no name to check and nothing to
    // release.
    if (!filter) continue;
    FILTER_INFO info{};
    filter->QueryFilterInfo(&info);
    EXPECT_EQ(std::u16string(info.achName), c.name);
    if (info.pGraph) info.pGraph->Release();
    filter->Release();
  }
  lumi::SetSoundDeviceNamesForTesting(nullptr);
}

TEST(GetFilterDisplayNameTest, RowNineNeedsNoRegistry) {
  // The test registers nothing beforehand, so the name has to come from the engine's own data.
  EXPECT_EQ(GetFilterDisplayName(kRow9), "Mirelon Multi-Channels Effect");
}

}  // namespace

namespace {

// A module with live objects stays loaded and listed; one that can go is
// freed (its handle no longer answers).
TEST_F(FilterFactory, UnloadAllKeepsAModuleWhoseObjectsAreAlive) {
  Install("busy_module.so", "Busy.so");
  Install("no_entry_module.so", "Idle.so");
  LoadedModuleList list;
  const std::u16string busy_path = lumi::Utf8ToUtf16(folder_ + "/Busy.so");
  const std::u16string idle_path = lumi::Utf8ToUtf16(folder_ + "/Idle.so");
  HMODULE busy = list.Load(SysAllocString(busy_path.c_str()));
  HMODULE idle = list.Load(SysAllocString(idle_path.c_str()));
  ASSERT_NE(busy, nullptr);
  ASSERT_NE(idle, nullptr);
  // Asks both modules to go. Afterwards the list must hold one entry, still with the busy module's
  // old handle, while the idle path finds nothing.
  list.UnloadAll();
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(list.Find(SysAllocString(busy_path.c_str())), busy);
  // Looking up an export shows that the module is really still loaded, not merely listed.
  EXPECT_NE(GetProcAddress(busy, "DllCanUnloadNow"), nullptr);
  EXPECT_EQ(list.Find(SysAllocString(idle_path.c_str())), nullptr);
}

// The effect helper's cached instance goes first, then its module: the
// list names the module by its Windows file name.
TEST_F(FilterFactory, ReleaseEffectModuleDropsTheCachedHelperAndItsModule) {
  Install("factory_module.so", "Glintor.so");
  TGraph graph(nullptr);
  ComPtr<IBaseFilter> helper;
  ASSERT_EQ(CreateFilterInstance(&graph, CLSID_QVGLINTOR, helper.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(graph.instanceCache.Add(CLSID_QVGLINTOR, helper.Get()), S_OK);
  // Drops the test's own reference so that the cache holds the helper. A reference kept here would
  // leave a live object in the module and could stop it from being unloaded.
  helper.Reset();
  EXPECT_EQ(graph.loadedModules.count(), 1);
  EXPECT_EQ(graph.ReleaseEffectModule(), S_OK);
  EXPECT_EQ(graph.loadedModules.count(), 0);
  ComPtr<IUnknown> none;
  EXPECT_EQ(graph.instanceCache.Find(CLSID_QVGLINTOR, none.ReleaseAndGetAddressOf()), E_FAIL);
}

}  // namespace
