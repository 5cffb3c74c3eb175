// What the facets share: display-name parsing, the array objects, the
// running object table walk and the dispatcher rows that reach facets.
#include <gtest/gtest.h>

#include <set>

#include "control/array_objects.h"
#include "control/rot_helper.h"
#include "control_fixture.h"
#include "sync/sync.h"
#include "types/format.h"

namespace controltest {
namespace {

TEST(RotHelperNames, ParsesPrefixAndMarkerDigits) {
  struct Case {
    const char* name;
    HRESULT result;
    uint32_t process, address;
  };
  const Case cases[] = {
      {"!QVDVDPROP 00a1B2c3 x pid 000004D2", S_OK, 1234, 0xA1B2C3},
      {"!QVDVDPROP 00A1b2C3 pid 000004d2", S_OK, 1234, 0xA1B2C3},
      {"!QVDVDPROP 00a1B2c3 x pid 04D2", E_FAIL, 0, 0},  // the text ends inside the digits
      {"!QVDVDPROP 00a1B2c3 no marker", E_FAIL, 0, 0},
      {"pid 000004D2 without prefix", E_FAIL, 0, 0},
      {"!QVDVDPROP 0a1", E_FAIL, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t process = 7, address = 7;
    EXPECT_EQ(RotHelper::ParseName(c.name, &process, &address), c.result);
    EXPECT_EQ(process, c.process);
    EXPECT_EQ(address, c.address);
  }
}

// A published object is found by its moniker, never by the digits of its
// name: a name whose digits point nowhere still yields the real object.
TEST(RotHelperWalk, KeepsTheFirstObjectOfThisProcess) {
  ComPtr<IRunningObjectTable> table;
  ASSERT_EQ(GetRunningObjectTable(0, table.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IBaseFilter> other = graphtest::MakeFilter(u"other", {});
  ComPtr<IBaseFilter> mine = graphtest::MakeFilter(u"mine", {});
  ComPtr<IBaseFilter> second = graphtest::MakeFilter(u"second", {});
  const std::string self = lumi::FormatA("%08X", static_cast<unsigned>(GetCurrentProcessId()));
  const std::string foreign = lumi::FormatA("%08X", static_cast<unsigned>(GetCurrentProcessId() + 1));
  struct Entry {
    IBaseFilter* object;
    std::string name;
    DWORD cookie = 0;
  } entries[] = {{other.Get(), "!QVDVDPROP DEADBEEF pid " + foreign},
                 {mine.Get(), "!QVDVDPROP 00000010 pid " + self},
                 {second.Get(), "!QVDVDPROP 00000020 pid " + self}};
  {
    RotHelper empty;
    ASSERT_EQ(empty.Find(), S_OK);
    ComPtr<IBaseFilter> none;
    EXPECT_EQ(empty.QueryObject(IID_IBaseFilter, none.OutVoid()), E_FAIL);
  }
  for (Entry& e : entries) {
    std::u16string wide(e.name.begin(), e.name.end());
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(CreateItemMoniker(nullptr, wide.c_str(), moniker.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(table->Register(0, e.object, moniker.Get(), &e.cookie), S_OK);
  }
  {
    RotHelper helper;
    EXPECT_EQ(helper.Find(), S_OK);
    ComPtr<IBaseFilter> found;
    EXPECT_EQ(helper.QueryObject(IID_IBaseFilter, found.OutVoid()), S_OK);
    EXPECT_EQ(found.Get(), mine.Get());
    EXPECT_EQ(helper.Unlock(), S_OK);
  }
  for (Entry& e : entries) table->Revoke(e.cookie);
}

TEST(ArrayObjects, CountAndIndexChecks) {
  GuidArray empty(std::vector<GUID>{});
  EXPECT_EQ(empty.Count(), 0u);
  GUID g = GUID_NULL;
  EXPECT_EQ(empty.GetItem(0, &g), E_INVALIDARG);

  const GUID a = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  GuidArray guids(std::vector<GUID>{a, GUID_NULL});
  EXPECT_EQ(guids.Count(), 2u);
  EXPECT_EQ(guids.GetItem(0, &g), S_OK);
  EXPECT_EQ(g, a);
  const GUID untouched = {9, 9, 9, {9}};
  g = untouched;
  EXPECT_EQ(guids.GetItem(2, &g), E_INVALIDARG);  // index = count copies nothing
  EXPECT_EQ(g, untouched);

  IntArray ids(std::vector<int32_t>{5, -6});
  EXPECT_EQ(ids.Count(), 2u);
  EXPECT_EQ(ids.GetItem(1), -6);
  EXPECT_EQ(ids.GetItem(2), 0);
  EXPECT_EQ(ids.GetItem(0xFFFFFFFFu), 0);

  RecordArray records(3);  // items start zeroed
  ArrayRecord r{{1, 1, 1}, 1};
  EXPECT_EQ(records.GetItem(2, &r), S_OK);
  EXPECT_EQ(r.words[0] | r.words[1] | r.words[2] | r.zero, 0);
  PairArray pairs(std::vector<ArrayPair>{{3, 4}});
  ArrayPair p{};
  EXPECT_EQ(pairs.GetItem(0, &p), S_OK);
  EXPECT_EQ(p.second, 4);
}

using Dispatch = EngineOnGraph;

// Row 4 sets the graph's notification flags through the event facet.
TEST_F(Dispatch, Row4SetsTheNotifyFlags) {
  uintptr_t block[4] = {1, 0, 0, 0};
  EXPECT_EQ(engine->ExecCommand(4, block), S_OK);
  ComPtr<IMediaEventEx> events;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaEventEx, events.OutVoid()), S_OK);
  LONG flags = 0;
  EXPECT_EQ(events->GetNotifyFlags(&flags), S_OK);
  EXPECT_EQ(flags, 1);
}

// The facets' caches follow the graph: after a close the next call looks
// its interface up again, and the ids keep handing out the same facets.
TEST_F(Dispatch, FacetsSurviveAClose) {
  void* navigation = engine->GetInterface(MMIF_NAVIGATION);
  ASSERT_NE(navigation, nullptr);
  auto* decoder = static_cast<DecoderFacet*>(engine->GetInterface(MMIF_DECODER));
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->Call25(), E_NOINTERFACE);  // nothing answers yet
  graphtest::PrivateFilter* first = AddPrivate({lumi::priv::Type3Navigator::kIid});
  EXPECT_EQ(decoder->Call25(), S_OK);
  EXPECT_EQ(engine->Close(), 0);
  engine->graphBuilder->graphBuilder = graph.Get();
  graph->AddRef();
  RemoveAllFilters(graph.Get());
  graphtest::PrivateFilter* second = AddPrivate({lumi::priv::Type3Navigator::kIid});
  EXPECT_EQ(decoder->Call25(), S_OK);
  EXPECT_EQ(first->fake().Calls().size(), 1u);
  EXPECT_EQ(second->fake().Calls().size(), 1u);
  EXPECT_EQ(engine->GetInterface(MMIF_NAVIGATION), navigation);
  // The video facet's inner interfaces are four distinct objects.
  std::set<void*> inner;
  for (int id : {MMIF_VIDEO, MMIF_VIDEO_SUB1, MMIF_VIDEO_SUB2, MMIF_VIDEO_SUB3, MMIF_VIDEO_SUB4})
    inner.insert(engine->GetInterface(id));
  EXPECT_EQ(inner.size(), 5u);
  EXPECT_EQ(inner.count(nullptr), 0u);
}

}  // namespace
}  // namespace controltest
