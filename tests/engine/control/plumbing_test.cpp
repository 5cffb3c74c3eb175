// What the facets share: display-name parsing, the array objects, the
// running object table walk and the dispatcher rows that reach facets.
#include <gtest/gtest.h>

#include <set>

#include "control/array_objects.h"
#include "control/rot_helper.h"
#include "control_fixture.h"
#include "quiet_parts.h"
#include "sync/sync.h"
#include "types/format.h"

namespace controltest {
namespace {

// The address follows the prefix and the process id follows the marker, both in hex of either
// case: 000004D2 is 1234. Text between the address and the marker is allowed but not needed.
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
    // Starting from 7 shows that a failed parse sets both outputs to 0; even the good address in
    // the third case is not reported.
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
  // Eight hex digits, the width the name parser reads.
  const std::string self = lumi::FormatA("%08X", static_cast<unsigned>(GetCurrentProcessId()));
  // The next number up can never equal this process's own id, so the entry counts as foreign.
  const std::string foreign = lumi::FormatA("%08X", static_cast<unsigned>(GetCurrentProcessId() + 1));
  // The foreign entry is registered first and two entries of this process follow, so the right
  // answer is neither the first in the table nor the last.
  struct Entry {
    IBaseFilter* object;
    std::string name;
    DWORD cookie = 0;
  } entries[] = {{other.Get(), "!QVDVDPROP DEADBEEF pid " + foreign},
                 {mine.Get(), "!QVDVDPROP 00000010 pid " + self},
                 {second.Get(), "!QVDVDPROP 00000020 pid " + self}};
  {
    RotHelper empty;
    // Finding nothing is not an error for Find; only the later request for the object fails.
    ASSERT_EQ(empty.Find(), S_OK);
    ComPtr<IBaseFilter> none;
    EXPECT_EQ(empty.QueryObject(IID_IBaseFilter, none.OutVoid()), E_FAIL);
  }
  // Goes by reference so that Register stores each cookie in the array, where the Revoke loop at
  // the end needs it.
  for (Entry& e : entries) {
    // The names are plain ASCII, so copying character by character is a correct conversion.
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
    // The name's digits say 00000010, yet the object returned is the registered filter.
    EXPECT_EQ(found.Get(), mine.Get());
    EXPECT_EQ(helper.Unlock(), S_OK);
  }
  // Takes the entries out of the table again, so that a later walk in this process does not find
  // them.
  for (Entry& e : entries) table->Revoke(e.cookie);
}

TEST(ArrayObjects, CountAndIndexChecks) {
  GuidArray empty(std::vector<GUID>{});
  EXPECT_EQ(empty.Count(), 0u);
  GUID g = GUID_NULL;
  // In an empty array even index 0 equals the count and is refused.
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
  // GetItem returns the number itself and has no room for an error, so an index out of range reads
  // as 0, just like a stored 0 would.
  EXPECT_EQ(ids.GetItem(2), 0);
  // The largest index is what -1 becomes as an unsigned number; it must be refused, not wrap
  // around to an item.
  EXPECT_EQ(ids.GetItem(0xFFFFFFFFu), 0);

  RecordArray records(3);  // items start zeroed
  // Starts out as ones, so zeros afterwards can only come from the array; the OR below is 0 only
  // if all four fields are.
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
  // The first word of the block is the flag value. It is read back from the graph's own event
  // interface, not from the facet.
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
  // Kept to compare with the pointer handed out after the close.
  void* navigation = engine->GetInterface(MMIF_NAVIGATION);
  ASSERT_NE(navigation, nullptr);
  auto* decoder = static_cast<DecoderFacet*>(engine->GetInterface(MMIF_DECODER));
  ASSERT_NE(decoder, nullptr);
  // The failed lookup is not remembered: the same call works as soon as a filter offers the
  // interface.
  EXPECT_EQ(decoder->Call25(), E_NOINTERFACE);  // nothing answers yet
  graphtest::PrivateFilter* first = AddPrivate({lumi::priv::Type3Player::kIid});
  EXPECT_EQ(decoder->Call25(), S_OK);
  EXPECT_EQ(first->fake().Calls().size(), 1u);
  EXPECT_EQ(engine->Close(), 0);
  // Puts the graph back into the engine after the close. The field is a plain pointer, so the
  // AddRef below supplies the reference that goes with it.
  engine->graphBuilder->graphBuilder = graph.Get();
  graph->AddRef();
  // Takes the first player out, so that only the second one can answer the next call.
  RemoveAllFilters(graph.Get());
  graphtest::PrivateFilter* second = AddPrivate({lumi::priv::Type3Player::kIid});
  EXPECT_EQ(decoder->Call25(), S_OK);
  EXPECT_EQ(second->fake().Calls().size(), 1u);  // looked up again on the new graph
  EXPECT_EQ(engine->GetInterface(MMIF_NAVIGATION), navigation);
  // The video facet's inner interfaces are four distinct objects.
  std::set<void*> inner;
  // The set drops duplicates, so five entries for five ids mean that no two ids share a pointer.
  for (int id : {MMIF_VIDEO, MMIF_VIDEO_SUB1, MMIF_VIDEO_SUB2, MMIF_VIDEO_SUB3, MMIF_VIDEO_SUB4})
    inner.insert(engine->GetInterface(id));
  EXPECT_EQ(inner.size(), 5u);
  EXPECT_EQ(inner.count(nullptr), 0u);
}


// ResetFacets resets the facets in one fixed order.
std::vector<std::string>* g_resets = nullptr;
struct ResetNavigation final : lumi::test::QuietNavigation {
  HRESULT Reset() override { return g_resets->push_back("navigation"), 0; }
};
struct ResetAudio final : lumi::test::QuietAudio {
  // The audio part is reset through ReleaseDecoder, so this is the call to record.
  HRESULT ReleaseDecoder() override { return g_resets->push_back("audio"), 0; }
};
struct ResetVideo final : lumi::test::QuietVideo {
  HRESULT Reset() override { return g_resets->push_back("video"), 0; }
};
// Derives straight from the facet with no quiet base, so the remaining calls are stubbed here to
// make it a complete class.
struct ResetDecoder final : DecoderFacet {
  HRESULT Reset() override { return g_resets->push_back("decoder"), 0; }
  HRESULT Call3(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call18(uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call20(uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call21(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call22(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call6(uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call25() override { return E_NOTIMPL; }
  HRESULT Call29(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call11(uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call23(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call24(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
};
struct ResetDecoder2 final : DecoderFacet2 {
  HRESULT Reset() override { return g_resets->push_back("decoder2"), 0; }
  HRESULT Call17() override { return E_NOTIMPL; }
  HRESULT Call18() override { return E_NOTIMPL; }
  HRESULT Call35(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
};
struct ResetEvent final : lumi::test::QuietEvent {
  HRESULT Reset() override { return g_resets->push_back("event"), 0; }
};
struct ResetSource final : lumi::test::QuietSource {
  // The source part is reset by dropping its interfaces, through a method that returns nothing.
  void ReleaseSourceInterfaces() override { g_resets->push_back("source"); }
};
// The three property facets are reset through the same method, so one template serves them all and
// the name tells them apart in the log. Only the pointer is stored, so the name must outlive the
// object, as a literal does.
template <class Base>
struct ResetProperty final : Base {
  explicit ResetProperty(const char* name) : name_(name) {}
  void ReleaseCachedInterface() override { g_resets->push_back(name_); }
  const char* name_;
};

// Hands a fake to the engine as the owned part T. The deleter casts back to the fake's own type
// before deleting, so the right destructor runs whatever T declares. T is named by the caller and
// Fake is deduced.
template <class T, class Fake>
OwnedPart<T> Part(Fake* fake) {
  return OwnedPart<T>(fake, [](T* p) { delete static_cast<Fake*>(p); });
}

TEST_F(Dispatch, ResetFacetsKeepsItsOrder) {
  std::vector<std::string> resets;
  g_resets = &resets;
  engine->navigationFacet = Part<NavigationFacet>(new ResetNavigation);
  engine->audioControl = Part<IAudioControl>(new ResetAudio);
  engine->videoFacet = Part<VideoFacet>(new ResetVideo);
  engine->decoderFacet = Part<DecoderFacet>(new ResetDecoder);
  engine->decoderFacet2 = Part<DecoderFacet2>(new ResetDecoder2);
  engine->eventFacet = Part<EventFacet>(new ResetEvent);
  engine->sourceFacet = Part<SourceFacet>(new ResetSource);
  engine->propertyFacet = Part<PropertyFacet>(new ResetProperty<lumi::test::QuietProperty>("property"));
  engine->propertyFacet2 = Part<PropertyFacet2>(new ResetProperty<lumi::test::QuietProperty2>("property2"));
  engine->propertyFacet3 = Part<PropertyFacet3>(new ResetProperty<lumi::test::QuietProperty3>("property3"));
  engine->ResetFacets();
  EXPECT_EQ(resets, (std::vector<std::string>{"navigation", "audio", "video", "decoder", "decoder2", "event", "source",
                                              "property", "property2", "property3"}));
  // The engine's own teardown resets again: let it reset nothing recorded.
  engine->navigationFacet.reset();
  engine->audioControl.reset();
  engine->videoFacet.reset();
  engine->decoderFacet.reset();
  engine->decoderFacet2.reset();
  engine->eventFacet.reset();
  engine->sourceFacet.reset();
  engine->propertyFacet.reset();
  engine->propertyFacet2.reset();
  engine->propertyFacet3.reset();
  g_resets = nullptr;
}
}  // namespace
}  // namespace controltest
