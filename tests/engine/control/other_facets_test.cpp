// The extension, component, source and forwarding facets and the two
// forwarding property facets, over recording private interfaces.
#include <atomic>
#include <cstring>

#include "com/com_runtime.h"
#include "control_fixture.h"
#include "core/component_facets.h"
#include "core/engine_parts.h"
#include "graph/forward_facet.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;

// A reference clock standing at a fixed time.
class FixedClock final : public IReferenceClock {
 public:
  // The count starts at one, so whoever creates the clock owns a reference and has to release it.
  explicit FixedClock(REFERENCE_TIME time) : time_(time) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IReferenceClock) return E_NOINTERFACE;
    *out = static_cast<IReferenceClock*>(this);
    // The caller gets a reference of its own, counted before the pointer is returned.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The new count is kept in a local because refs_ is gone once the object has deleted itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTime(REFERENCE_TIME* time) override {
    *time = time_;
    return S_OK;
  }
  // Nothing can wait on this clock; it only tells the time, so the advise calls are refused.
  HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override { return E_NOTIMPL; }
  HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override { return E_NOTIMPL; }
  HRESULT Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

 private:
  REFERENCE_TIME time_;
  std::atomic<ULONG> refs_{1};
};

class ExtensionFacetTest : public EngineOnGraph {
 protected:
  // The cast from the untyped pointer checks nothing, so the id must belong to an ExtensionFacet.
  ExtensionFacet* facet() const { return static_cast<ExtensionFacet*>(engine->GetInterface(MMIF_OBJECT12)); }
  // Gives the graph a clock fixed at the given time. The ASSERT leaves only this helper when it
  // fails, and the calling test runs on.
  void SetClock(REFERENCE_TIME time) {
    ComPtr<IMediaFilter> filter;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaFilter, filter.OutVoid()), S_OK);
    auto* clock = new FixedClock(time);
    EXPECT_EQ(filter->SetSyncSource(clock), S_OK);
    // Drops the creator's reference; from here on the clock lives by the references the graph took
    // in SetSyncSource.
    clock->Release();
  }
};

// The time 0x0000000500000007 has 7 in its low 32 bits and 5 in its high 32 bits. The method must
// therefore receive 3 (the caller's own argument), 7 and 5, in that order.
TEST_F(ExtensionFacetTest, ClockStampedCallSplitsTheTimeAndCopiesTheRecord) {
  graphtest::PrivateFilter* f = AddPrivate({priv::FilterExtension::kIid});
  f->fake().On<priv::FilterExtension::GetRecord>([](uintptr_t, uintptr_t, uintptr_t, void* record) {
    // Fills the whole 13400-byte record, so that checking its first and last bytes shows a full
    // copy.
    std::memset(record, 0xAB, 13400);
    return S_OK;
  });
  SetClock(0x0000000500000007LL);
  // One byte more than the record; it stays 0 unless the copy runs too far.
  std::vector<uint8_t> record(13400 + 1, 0);
  EXPECT_EQ(facet()->CallWithClockTime(3, record.data()), 0);
  // Stops here on any other count, because the lines below index the first call.
  ASSERT_EQ(f->fake().Calls().size(), 1u);
  EXPECT_EQ(f->fake().Calls()[0].method, "FilterExtension.6");
  EXPECT_EQ(f->fake().Calls()[0].args[0], 3u);
  EXPECT_EQ(f->fake().Calls()[0].args[1], 7u);
  EXPECT_EQ(f->fake().Calls()[0].args[2], 5u);
  EXPECT_EQ(record[0], 0xAB);
  EXPECT_EQ(record[13399], 0xAB);
  EXPECT_EQ(record[13400], 0);  // nothing past the record
}

// The method writes 16 bytes and then fails, yet the caller's buffer still holds 0x11. So the
// facet must hand the method other memory than the caller's and copy it over only on success.
TEST_F(ExtensionFacetTest, FailedRecordLeavesTheBufferAndReturnsTheFailure) {
  graphtest::PrivateFilter* f = AddPrivate({priv::FilterExtension::kIid});
  f->fake().On<priv::FilterExtension::GetRecord>([](uintptr_t, uintptr_t, uintptr_t, void* record) {
    std::memset(record, 0xAB, 16);
    return E_FAIL;
  });
  std::vector<uint8_t> record(13400, 0x11);
  EXPECT_EQ(facet()->GetRecord(1, 2, 3, record.data()), E_FAIL);
  EXPECT_EQ(record[0], 0x11);
  // Starting from -1 shows that the facet really wrote the answer.
  int32_t available = -1;
  EXPECT_EQ(facet()->IsAvailable(&available), 0);
  EXPECT_EQ(available, 1);
  // Without a clock no time is taken and no record asked for.
  const size_t calls = f->fake().Calls().size();
  EXPECT_EQ(facet()->CallWithClockTime(1, record.data()), E_NOINTERFACE);
  EXPECT_EQ(f->fake().Calls().size(), calls);
  // With the filter gone the earlier positive answer must not be repeated: the call fails and also
  // sets the output to 0 instead of leaving -1.
  RemoveAllFilters(graph.Get());
  available = -1;
  EXPECT_TRUE(FAILED(facet()->IsAvailable(&available)));
  EXPECT_EQ(available, 0);
}

// The component facet creates its object by this class id. The fake is registered under the same
// id, which is how Open reaches it.
const GUID kComponentClass = {0x889CA1C3, 0xE115, 0x47E1, {0x88, 0xEC, 0x20, 0xDF, 0x64, 0x4E, 0x98, 0x2A}};

class ComponentFacetTest : public EngineOnGraph {
 protected:
  // The base fixture comes first, then the fake, its registration and an Open handler, so each
  // test starts with a class that can be created and no session open.
  void SetUp() override {
    EngineOnGraph::SetUp();
    ASSERT_EQ(lumi::test::MakePrivateFake({priv::ComponentSession::kIid}, component, &fake), S_OK);
    IUnknown* object = component.Get();
    // The lambda holds a plain pointer without a reference. The component member keeps the object
    // alive for as long as the class stays registered.
    lumi::RegisterClassObject(kComponentClass, [object](IUnknown*, REFIID iid, void** out) {
      return object->QueryInterface(iid, out);
    });
    // Sessions are numbered 1, 2 and so on, which lets a test tell from a recorded argument which
    // session a call was made for.
    fake->On<priv::ComponentSession::Open>([this](BSTR, int32_t, int32_t* session, int32_t) {
      *session = ++sessions;
      return S_OK;
    });
  }
  void TearDown() override {
    // Must happen before the fixture's members are destroyed, since the registered lambda points
    // at the component without owning it.
    lumi::UnregisterClassObject(kComponentClass);
    EngineOnGraph::TearDown();
  }
  ComponentFacet* facet() const { return static_cast<ComponentFacet*>(engine->GetInterface(MMIF_COMPONENT)); }
  ComponentFacetLists* lists() const {
    return static_cast<ComponentFacetLists*>(engine->GetInterface(MMIF_COMPONENT_SUB1));
  }
  // Items 1..count, each {n, 10n, 100n, 1000n}.
  void ServeItems(int32_t count) {
    // The count is captured by value because the handler runs after ServeItems has returned.
    fake->On<priv::ComponentSession::GetRecordCount>([count](int32_t, int32_t, int32_t* out) {
      *out = count;
      return S_OK;
    });
    // Fills as many items as the caller asks for, not the count served above, so a right result
    // also shows that the facet passed the count on.
    fake->On<priv::ComponentSession::GetRecords>([](int32_t, int32_t, int32_t n, void* items) {
      auto* w = static_cast<int32_t*>(items);
      // Each item takes four ints, so w moves on by 4: item 2 lies in ints 4 to 7 as {2, 20, 200,
      // 2000}.
      for (int32_t i = 1; i <= n; ++i, w += 4) {
        w[0] = i;
        w[1] = 10 * i;
        w[2] = 100 * i;
        w[3] = 1000 * i;
      }
      return S_OK;
    });
  }
  ComPtr<IUnknown> component;
  lumi::test::PrivateFake* fake = nullptr;
  int32_t sessions = 0;
};

// Before any Open, a query gives E_UNEXPECTED and Close succeeds. Neither reaches the component,
// as the call log checked below starts with the first Open.
TEST_F(ComponentFacetTest, SessionOpensOnceAtATime) {
  int32_t flag = 0;
  EXPECT_EQ(facet()->IsFlagSet(&flag), E_UNEXPECTED);
  EXPECT_EQ(facet()->Close(), 0);
  EXPECT_EQ(facet()->Open(SysAllocString(u"first")), 0);
  // A second Open closes the running session before it opens the next. The log therefore reads
  // open (7), close (8), open (7), and the close carries session 1.
  EXPECT_EQ(facet()->Open(SysAllocString(u"second")), 0);
  EXPECT_EQ(Methods(*fake), (std::vector<std::string>{"ComponentSession.7", "ComponentSession.8", "ComponentSession.7"}));
  EXPECT_EQ(fake->Calls()[1].args, (std::vector<uint64_t>{1, 0}));
  // The component answers 9 and the facet must turn any such nonzero word into 1.
  fake->On<priv::ComponentSession::GetFlag>([](int32_t, int32_t* word) {
    *word = 9;
    return S_OK;
  });
  EXPECT_EQ(facet()->IsFlagSet(&flag), S_OK);
  EXPECT_EQ(flag, 1);
  // The query went to session 2, the one opened last.
  EXPECT_EQ(fake->Calls().back().args[0], 2u);
}

TEST_F(ComponentFacetTest, RangesInTicksAndItemsAsRecordsAndPairs) {
  ASSERT_EQ(facet()->Open(SysAllocString(u"disc")), 0);
  int32_t count = -1;
  // The range limits are scaled by 10000, from milliseconds to 100 ns ticks: 1000 becomes 10000000
  // and 2000 becomes 20000000.
  EXPECT_EQ(facet()->GetRangeRecordCount(4, 1000, 2000, &count), S_OK);
  EXPECT_EQ(fake->Calls().back().method, "ComponentSession.10");
  EXPECT_EQ(fake->Calls().back().args[2], 10000000u);
  EXPECT_EQ(fake->Calls().back().args[3], 20000000u);
  ServeItems(5);
  std::vector<ArrayRecord> records;
  EXPECT_EQ(facet()->GetRecords(7, &records), S_OK);
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[4].words[0], 5);
  EXPECT_EQ(records[4].words[2], 500);
  // The fifth item's fourth word was 5000, but the record's last field stays 0: only the first
  // three words are taken over.
  EXPECT_EQ(records[4].zero, 0);
  // Five items make two pairs of first words; the odd one is dropped.
  PairArray* pairs = nullptr;
  EXPECT_EQ(lists()->GetPairArray(&pairs), 0);
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(pairs->Count(), 2u);
  ArrayPair p{};
  // Pair 0 joins items 1 and 2, so pair 1 holds the first words of items 3 and 4.
  EXPECT_EQ(pairs->GetItem(1, &p), S_OK);
  EXPECT_EQ(p.first, 3);
  EXPECT_EQ(p.second, 4);
  // The array is handed over to the caller, who has to delete it.
  delete pairs;
  // A failing count empties the list and returns the failure.
  fake->On<priv::ComponentSession::GetRecordCount>([](int32_t, int32_t, int32_t*) { return E_FAIL; });
  // The list still holds the five records from before, so an empty list afterwards proves that it
  // was cleared.
  EXPECT_EQ(facet()->GetRecords(7, &records), E_FAIL);
  EXPECT_TRUE(records.empty());
}

// The total is the sum of two counts, each taken as 0 when its call fails. Here A writes 123456
// and fails while B answers 2, so the total is 0 + 2 = 2 and the call still returns 0.
TEST_F(ComponentFacetTest, IdCountsStartAtZero) {
  ASSERT_EQ(facet()->Open(SysAllocString(u"disc")), 0);
  fake->On<priv::ComponentSession::GetIdCountA>([](int32_t, int32_t* count) {
    *count = 123456;  // written, then failed
    return E_FAIL;
  });
  fake->On<priv::ComponentSession::GetIdCountB>([](int32_t, int32_t* count) {
    *count = 2;
    return S_OK;
  });
  fake->On<priv::ComponentSession::GetIdsB>([](int32_t, int32_t*, int32_t n, int32_t* ids) {
    // The ids are 40 and 41, so the item at index 1 must be 41.
    for (int32_t i = 0; i < n; ++i) ids[i] = 40 + i;
    return S_OK;
  });
  int32_t count = -1;
  EXPECT_EQ(facet()->GetIdCount(&count), 0);
  EXPECT_EQ(count, 2);
  IntArray* ids = nullptr;
  EXPECT_EQ(lists()->GetIdArray(&ids), 0);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(ids->Count(), 2u);
  EXPECT_EQ(ids->GetItem(1), 41);
  delete ids;
}

TEST_F(ComponentFacetTest, WithoutTheClassEveryOperationFails) {
  // No session has been opened yet, so the facet has no component to fall back on and must fail to
  // create one.
  lumi::UnregisterClassObject(kComponentClass);
  int32_t flag = 7;
  EXPECT_TRUE(FAILED(facet()->Open(SysAllocString(u"x"))));
  EXPECT_TRUE(FAILED(facet()->IsFlagSet(&flag)));
  // A failed query leaves the caller's value as it was.
  EXPECT_EQ(flag, 7);
  // The list interface belongs to the engine's own facet, so the id gives the same pointer with or
  // without the class.
  EXPECT_EQ(engine->GetInterface(MMIF_COMPONENT_SUB1), static_cast<void*>(lists()));
}

class SourceFacetTest : public EngineOnGraph {
 protected:
  SourceFacet* facet() const { return static_cast<SourceFacet*>(engine->GetInterface(MMIF_SOURCE)); }
};

TEST_F(SourceFacetTest, ControlOperationsByNumber) {
  graphtest::PrivateFilter* f =
      AddPrivate({priv::SourceControl::kIid, priv::SourceControlEx::kIid, priv::SourceOption::kIid});
  uintptr_t words[2] = {0x1234, 0x5678};
  // The numbers 0 and 14 are refused without a call to the filter.
  EXPECT_EQ(facet()->Control(0, words, 0), E_NOTIMPL);
  EXPECT_EQ(facet()->Control(14, words, 0), E_NOTIMPL);
  EXPECT_TRUE(f->fake().Calls().empty());
  // Operation 9 makes two calls in a fixed order, first on SourceControlEx and then on
  // SourceControl, and the second gets the word the pointer leads to, not the pointer.
  EXPECT_EQ(facet()->Control(9, words, 0), S_OK);
  EXPECT_EQ(Methods(f->fake()), (std::vector<std::string>{"SourceControlEx.3", "SourceControl.16"}));
  EXPECT_EQ(f->fake().Calls()[1].args, (std::vector<uint64_t>{0x1234}));
  EXPECT_EQ(facet()->Control(5, words, 0), S_OK);
  EXPECT_EQ(f->fake().Calls().back().args, (std::vector<uint64_t>{0x1234, 0x5678}));
  // Operation 5 above reads two words through the pointer; operation 4 passes the pointer itself
  // on, followed by the size 9 and a 0.
  EXPECT_EQ(facet()->Control(4, words, 9), S_OK);
  EXPECT_EQ(f->fake().Calls().back().args, (std::vector<uint64_t>{reinterpret_cast<uintptr_t>(words), 9, 0}));
  // Operation 13 goes to a third interface and puts a 3 in front as its first argument.
  EXPECT_EQ(facet()->Control(13, words, 0), S_OK);
  EXPECT_EQ(f->fake().Calls().back().method, "SourceOption.3");
  EXPECT_EQ(f->fake().Calls().back().args[0], 3u);
  // Operations that read through the pointer refuse a null one.
  const size_t calls = f->fake().Calls().size();
  for (int op : {5, 8, 9, 10}) EXPECT_EQ(facet()->Control(op, nullptr, 0), E_POINTER) << op;
  EXPECT_EQ(f->fake().Calls().size(), calls);
}

TEST_F(SourceFacetTest, LookupFailureThenTheNextCallFinds) {
  uintptr_t word = 1;
  // No filter offers the interface yet. This failure must not be remembered, because the same call
  // has to work once the filter is added.
  EXPECT_TRUE(FAILED(facet()->Control(10, &word, 0)));
  graphtest::PrivateFilter* f = AddPrivate({priv::SourceControl::kIid, priv::SourceOptions::kIid});
  EXPECT_EQ(facet()->Control(10, &word, 0), S_OK);
  // S_FALSE is a success code other than 0, so it shows that the facet flattens successes; the
  // failure below comes back unchanged.
  f->fake().On<priv::SourceOptions::Call17>([](uintptr_t) { return S_FALSE; });
  EXPECT_EQ(facet()->OptionCall17(4), 0);  // 0 on success
  f->fake().On<priv::SourceOptions::Call29>([](uintptr_t, uintptr_t) { return E_ACCESSDENIED; });
  EXPECT_EQ(facet()->OptionCall29(1, 2), E_ACCESSDENIED);
}

// The forwarding property facets as rows: each call and the method that
// receives the same arguments.
TEST_F(EngineOnGraph, PropertyForwardersReachTheirMethods) {
  // One filter offers both interfaces, so the calls of both facets end up in one log and its last
  // entry is the call just made.
  graphtest::PrivateFilter* f = AddPrivate({priv::DecoderProperty2::kIid, priv::DecoderProperty3::kIid});
  auto* p2 = static_cast<PropertyFacet2*>(engine->GetInterface(MMIF_OBJECT37));
  auto* p3 = static_cast<PropertyFacet3*>(engine->GetInterface(MMIF_OBJECT39));
  struct Row {
    std::function<HRESULT()> call;
    const char* method;
    std::vector<uint64_t> args;
  };
  // No argument value occurs twice in the table, so a swapped argument or a call sent to the wrong
  // method shows up in the comparison.
  const std::vector<Row> rows = {
      {[&] { return p2->Call3(1, 2); }, "DecoderProperty2.3", {1, 2}},
      {[&] { return p2->Call4(3, 4); }, "DecoderProperty2.4", {3, 4}},
      {[&] { return p2->Call5(5, 6, 7); }, "DecoderProperty2.5", {5, 6, 7}},
      {[&] { return p2->Call6(8); }, "DecoderProperty2.6", {8}},
      {[&] { return p2->Call7(9); }, "DecoderProperty2.7", {9}},
      {[&] { return p2->Call8(10); }, "DecoderProperty2.8", {10}},
      {[&] { return p2->Call9(11); }, "DecoderProperty2.9", {11}},
      {[&] { return p3->Call3(12); }, "DecoderProperty3.3", {12}},
      {[&] { return p3->Call4(13, 14); }, "DecoderProperty3.4", {13, 14}},
      {[&] { return p3->Call5(15); }, "DecoderProperty3.5", {15}},
      {[&] { return p3->Call6(16, 17); }, "DecoderProperty3.6", {16, 17}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.call(), S_OK) << row.method;
    // Ends the test before back() is used on an empty log.
    ASSERT_FALSE(f->fake().Calls().empty());
    EXPECT_EQ(f->fake().Calls().back().method, row.method);
    EXPECT_EQ(f->fake().Calls().back().args, row.args) << row.method;
  }
  EXPECT_EQ(p2->Reserved0(1, 2, 3), E_NOTIMPL);
  EXPECT_EQ(p3->Reserved0(1, 2, 3, 4, 5, 6), E_NOTIMPL);
  // Facet 2 answers 0 for any success, facet 3 the method's own result.
  f->fake().On<priv::DecoderProperty2::Call6>([](uintptr_t) { return S_FALSE; });
  f->fake().On<priv::DecoderProperty3::Call3>([](uintptr_t) { return S_FALSE; });
  EXPECT_EQ(p2->Call6(1), 0);
  EXPECT_EQ(p3->Call3(1), S_FALSE);
}

class ForwardFacetTest : public EngineOnGraph {
 protected:
  // Builds the facet for mixer A or, with variantB, for mixer B. A null factory is recorded as a
  // failure and gives a null facet instead of a call through it, so callers must check the result
  // before using it.
  std::unique_ptr<ForwardFacet> Make(bool variantB) {
    auto make = ExternalGraphSteps().makeForwardFacet;
    EXPECT_NE(make, nullptr);
    return make ? make(builder(), variantB) : nullptr;
  }
};

TEST_F(ForwardFacetTest, SlotsReachTheMixersMethods) {
  // The filter offers both mixers, so only the variant chosen in Make decides which one gets the
  // call.
  graphtest::PrivateFilter* f = AddPrivate({priv::ForwardMixerA::kIid, priv::ForwardMixerB::kIid});
  auto a = Make(false);
  auto b = Make(true);
  ASSERT_TRUE(a && b);
  // A slot's method number is three higher, after the three methods of IUnknown: Call1 reaches
  // method 4 and Call14 reaches method 17.
  EXPECT_EQ(a->Call1(9, 1), 0);
  EXPECT_EQ(f->fake().Calls().back().method, "ForwardMixerA.4");
  EXPECT_EQ(f->fake().Calls().back().args, (std::vector<uint64_t>{9, 1}));
  int32_t count = 0;
  EXPECT_EQ(b->GetCountC(&count), 0);
  EXPECT_EQ(f->fake().Calls().back().method, "ForwardMixerB.13");
  EXPECT_EQ(b->Call14(1, 2), 0);
  EXPECT_EQ(f->fake().Calls().back().method, "ForwardMixerB.17");
  const size_t calls = f->fake().Calls().size();
  // Variant A has nothing behind these two slots and refuses them without touching the mixer.
  EXPECT_EQ(a->GetCountA(&count), E_NOTIMPL);
  EXPECT_EQ(a->Call14(1, 2), E_NOTIMPL);
  EXPECT_EQ(f->fake().Calls().size(), calls);
  // Slot 4 reports 0 whatever its method answers; the others pass failures.
  f->fake().On<priv::ForwardMixerA::Call7>([] { return E_FAIL; });
  f->fake().On<priv::ForwardMixerA::Call8>([](intptr_t, intptr_t) { return E_FAIL; });
  EXPECT_EQ(a->Call4(), 0);
  EXPECT_EQ(a->Call5(1, 2), E_FAIL);
}

TEST_F(ForwardFacetTest, WithoutTheMixerTheLookupFailureReturns) {
  auto a = Make(false);
  ASSERT_TRUE(a);
  // Call4 hides what its method answers, but not that the mixer could not be found.
  EXPECT_TRUE(FAILED(a->Call4()));
  EXPECT_TRUE(FAILED(a->Call0(1, 2)));
}

}  // namespace
}  // namespace controltest
