// Player requests against a recording navigator: each operation's id,
// blocks, sizes and look-up; the data-queue modes; graph events.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>

#include "core/filter_catalogue.h"
#include "graph/graph_ids.h"
#include "graph/graph_builder.h"
#include "graph/graph_process_flags.h"
#include "graph/graph_records.h"
#include "graph_test_kit.h"
#include "private_fake.h"
#include "registry/registry.h"

namespace {

using graphtest::FakeEngine;
using lumi::ComPtr;
using lumi::test::PrivateFake;
namespace priv = lumi::priv;

// A filter carrying a recording fake of the navigator interfaces.
class NavigatorFilter final : public lumi::DescribedFilter {
 public:
  // The initialiser list copies iids into iids_ before the body moves the same vector into the
  // fake. Filter and fake thus hold the same list, and the copy has to come before the move.
  NavigatorFilter(IUnknown* outer, std::vector<GUID> iids)
      : DescribedFilter(outer, lumi::FilterDescription{CLSID_QVNAVX, u"nav", {}}), iids_(iids) {
    // The fake gets the filter's owner, so that the interfaces it hands out belong to the same COM
    // object as the filter.
    fake = new PrivateFake(GetOwner(), std::move(iids));
    // The reference is taken on the fake itself. A delegating AddRef would count on the owner, and
    // the filter would then keep itself alive.
    fake->NonDelegatingAddRef();
  }
  // Balances the reference taken in the constructor, again on the fake's own count.
  ~NavigatorFilter() override { fake->NonDelegatingRelease(); }
  DECLARE_IUNKNOWN
  PrivateFake* fake;

 protected:
  // Only the ids given at construction are answered by the fake. The base class handles the rest,
  // so a test decides through that list which navigator interfaces a look-up can find.
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    for (const GUID& g : iids_)
      if (g == iid) return fake->NonDelegatingQueryInterface(iid, out);
    return DescribedFilter::QueryExtraInterface(iid, out);
  }

 private:
  std::vector<GUID> iids_;
};

// What the navigator saw of one request.
struct Seen {
  uint32_t id = 0;
  // The two pointers are kept for comparing addresses only. A block may live no longer than the
  // request, so nothing may be read through them afterwards.
  const void* first = nullptr;
  uint32_t firstSize = 0;
  const void* second = nullptr;
  uint32_t secondSize = 0;
  // A copy made while the request is running, which stays readable when the sender's block is
  // gone. It stays empty if peek is 0 or the first block is null.
  std::vector<uint8_t> firstBytes;
};

// Storage whose addresses the table rows hand to the requests. Array lengths matter to the
// expected sizes: text is three char16_t with its terminator, hence 6 bytes in row R25, and data
// gives the 5 bytes of R5.
struct Caller {
  uint32_t first = 0x11;
  uint32_t second = 0x22;
  uint8_t answer[16] = {};
  char16_t text[3] = u"ab";
  uint8_t data[5] = {1, 2, 3, 4, 5};
};

// Lays the words out low byte first, as they stand in memory on the target. For example 0x1234
// becomes 34 12 00 00.
std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> v;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return v;
}

// Gives the bytes of the pointer value itself, not of what it points to. The rows that use it
// expect a size of 8, so they assume 64-bit pointers.
std::vector<uint8_t> PointerBytes(const void* p) {
  uintptr_t value = reinterpret_cast<uintptr_t>(p);
  std::vector<uint8_t> v(sizeof(value));
  std::memcpy(v.data(), &value, sizeof(value));
  return v;
}

// Shared ground for the request tests. A test first picks where the navigator lives, in a graph or
// in the instance cache, then calls the builder or its utility and compares what the recorder put
// into seen. The engine is declared before the builder because the builder is given its address.
class Requests : public ::testing::Test {
 protected:
  FakeEngine engine;
  TQVGraphBuilder builder{&engine};
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> navFilter;
  // Borrowed, with no reference of its own: the filter or the cached object keeps the fake alive.
  PrivateFake* nav = nullptr;
  std::vector<Seen> seen;
  size_t peek = 0;  // bytes of the first block to keep
  // What the recorder returns to the sender of every request it records.
  HRESULT answer = S_OK;

  // The flags are shared by the whole process. Resetting them before and after each test keeps a
  // flag set by request-set code 3 from reaching another test.
  void SetUp() override { ProcessGraphFlags().Reset(); }
  void TearDown() override { ProcessGraphFlags().Reset(); }

  // The handler captures the fixture and reads peek and answer at the time of each request, so a
  // test may change both after the handler is installed. One signature serves both navigator
  // interfaces, and their requests land in seen in the order they were made.
  std::function<priv::NavigatorRequest::Request::Type> Recorder() {
    return [this](uint32_t id, void* first, uint32_t firstSize, void* second, uint32_t secondSize, uint32_t*) {
      Seen s{id, first, firstSize, second, secondSize, {}};
      // The length comes from peek and not from firstSize, because some requests report size 0
      // although they pass a block; R7 sends a four-byte word that way. The copy is unchecked, so
      // peek must not exceed the real length of any block sent while it is set.
      if (first && peek) s.firstBytes.assign(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + peek);
      seen.push_back(s);
      return answer;
    };
  }

  // Puts a navigator filter into a fresh graph and joins that graph to the builder. The list of
  // ids decides which interfaces the filter admits to, while handlers are installed for both kinds
  // regardless.
  void UseGraphNavigator(std::vector<GUID> iids = {priv::NavigatorRequest::kIid, priv::HdDvdNavigator::kIid}) {
    graph = graphtest::NewGraph();
    builder.graphBuilder = graph.Get();
    // The builder's pointer gets a reference of its own, beside the one held by the fixture's
    // graph member.
    graph->AddRef();
    auto* filter = new NavigatorFilter(nullptr, std::move(iids));
    // The filter's reference goes to navFilter, which keeps the filter, and with it the fake
    // behind nav, alive for the test.
    filter->NonDelegatingQueryInterface(IID_IBaseFilter, navFilter.OutVoid());
    nav = filter->fake;
    nav->On<priv::NavigatorRequest::Request>(Recorder());
    nav->On<priv::HdDvdNavigator::Request>(Recorder());
    ASSERT_EQ(graph->AddFilter(navFilter.Get(), u"nav"), S_OK);
  }

  // Offers a navigator through the instance cache alone and leaves the builder without a graph. It
  // answers only to the NavigatorRequest interface. The local reference ends with this function,
  // so from then on the cache's entry is what the requests find.
  void UseCachedNavigator() {
    ComPtr<IUnknown> object;
    ASSERT_EQ(lumi::test::MakePrivateFake({priv::NavigatorRequest::kIid}, object, &nav), S_OK);
    nav->On<priv::NavigatorRequest::Request>(Recorder());
    ASSERT_EQ(builder.instanceCache.Add(CLSID_QVNAVX, object.Get()), S_OK);
  }
};

// One expected request. The first block is described in one of three ways: firstBlock for bytes
// the callee builds itself, callerFirst for a caller pointer passed through, or neither, which
// means a null pointer is expected. A row must not rely on both being set to mean something more.
struct RequestCase {
  const char* name;
  std::function<HRESULT(TGraphUtility&, Caller&)> call;
  uint32_t id;
  uint32_t firstSize;
  uint32_t secondSize;
  std::function<std::vector<uint8_t>(Caller&)> firstBlock;  // expected bytes; null: the caller's own pointer
  std::function<const void*(Caller&)> callerFirst;          // the caller's first pointer, when passed through
  std::function<const void*(Caller&)> second;
  // True if the request may go to a cached navigator when there is no graph. False means it is
  // refused with VFW_E_DVD_GRAPHNOTREADY.
  bool cacheFallback;
};
// Lets the test framework print a row by its name in failure messages instead of dumping the bytes
// of the struct.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class RequestTable : public Requests, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestTable, IdBlocksAndSizesWithAGraphNavigator) {
  const RequestCase& c = GetParam();
  UseGraphNavigator();
  Caller caller;
  // Built from this test's own caller object, since some expected blocks contain the address of
  // one of its members.
  const std::vector<uint8_t> expected = c.firstBlock ? c.firstBlock(caller) : std::vector<uint8_t>{};
  // Setting peek to the expected length keeps the recorder from reading past short blocks. Row R2
  // sends one byte, 0x5A, so exactly one byte is copied and compared.
  peek = expected.size();
  answer = static_cast<HRESULT>(0x80040290);  // the navigator's own code comes back unchanged
  EXPECT_EQ(c.call(*builder.utility, caller), answer);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, c.id);
  EXPECT_EQ(seen[0].firstSize, c.firstSize);
  EXPECT_EQ(seen[0].secondSize, c.secondSize);
  if (c.firstBlock) { EXPECT_EQ(seen[0].firstBytes, expected); }
  if (c.callerFirst) { EXPECT_EQ(seen[0].first, c.callerFirst(caller)); }
  // A row with neither description expects no first block at all, as in R10 and R15.
  if (!c.firstBlock && !c.callerFirst) { EXPECT_EQ(seen[0].first, nullptr); }
  EXPECT_EQ(seen[0].second, c.second ? c.second(caller) : nullptr);
}

TEST_P(RequestTable, WithoutAGraphOnlyGraphOrCacheRequestsReachTheCachedNavigator) {
  const RequestCase& c = GetParam();
  UseCachedNavigator();
  Caller caller;
  // The answer stays at S_OK and peek at 0 here, so success comes from the cached navigator and
  // only the id is compared.
  const HRESULT hr = c.call(*builder.utility, caller);
  if (c.cacheFallback) {
    EXPECT_EQ(hr, S_OK);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, c.id);
  } else {
    // A navigator is cached in this case too, so the refusal has to come before the cache is
    // consulted, and the recorder must see nothing.
    EXPECT_EQ(hr, VFW_E_DVD_GRAPHNOTREADY);
    EXPECT_TRUE(seen.empty());
  }
}

// These two serve the rows that pass the address of one of the caller's words straight through.
const void* First(Caller& c) { return &c.first; }
const void* Second(Caller& c) { return &c.second; }

// Columns after the call are id, first size, second size, built first block, caller's first
// pointer, second pointer and cache fallback. Sizes are those reported to the navigator, which can
// be 0 although a block is passed. R22 shows the word order: 0x0000000500000004 is sent as the
// words 4 and 5, 8 bytes in all. R33 and R55 make the same call with a last argument of 5 and 0,
// and that alone selects the id. Row names become test names, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Navigator, RequestTable,
    ::testing::Values(
        RequestCase{"R2", [](TGraphUtility& u, Caller&) { return u.PlayerRequest2(0x5A); }, 2, 1, 0,
                    [](Caller&) { return std::vector<uint8_t>{0x5A}; }, nullptr, nullptr, true},
        RequestCase{"R5", [](TGraphUtility& u, Caller& c) { return u.PlayerRequest5(c.data, 5); }, 5, 5, 0, nullptr,
                    [](Caller& c) -> const void* { return c.data; }, nullptr, false},
        RequestCase{"R6", [](TGraphUtility& u, Caller& c) { return u.PlayerRequest6(&c.first, &c.second); }, 6, 4, 4,
                    nullptr, First, Second, false},
        RequestCase{"R7", [](TGraphUtility& u, Caller&) { return u.PlayerRequest7(); }, 7, 0, 0,
                    [](Caller&) { return Bytes({3}); }, nullptr, nullptr, false},
        RequestCase{"R8", [](TGraphUtility& u, Caller& c) { return u.PlayerRequest8(&c.first); }, 8, 4, 0, nullptr,
                    First, nullptr, false},
        RequestCase{"R9", [](TGraphUtility& u, Caller&) { return u.PlayerRequest9(0x1234); }, 9, 4, 0,
                    [](Caller&) { return Bytes({0x1234}); }, nullptr, nullptr, false},
        RequestCase{"R10", [](TGraphUtility& u, Caller&) { return u.PlayerRequest10(); }, 10, 0, 0, nullptr, nullptr,
                    nullptr, false},
        RequestCase{"R15", [](TGraphUtility& u, Caller& c) { return u.PlayerRequest15(&c.second); }, 15, 0, 0, nullptr,
                    nullptr, Second, false},
        RequestCase{"R16", [](TGraphUtility& u, Caller&) { return u.PlayerRequest16(7); }, 16, 0, 0,
                    [](Caller&) { return Bytes({7}); }, nullptr, nullptr, false},
        RequestCase{"R17", [](TGraphUtility& u, Caller&) { return u.PlayerRequest17(8); }, 17, 0, 0,
                    [](Caller&) { return Bytes({8}); }, nullptr, nullptr, false},
        RequestCase{"R18", [](TGraphUtility& u, Caller& c) { return u.PlayerRequest18(reinterpret_cast<uintptr_t>(&c)); },
                    18, 8, 0, [](Caller& c) { return PointerBytes(&c); }, nullptr, nullptr, false},
        RequestCase{"R21", [](TGraphUtility& u, Caller& c) { return u.PlayerRequest21(&c.first, &c.second); }, 21, 4,
                    4, nullptr, First, Second, false},
        RequestCase{"R22", [](TGraphUtility& u, Caller&) { return u.PlayerRequest22(0x0000000500000004ull); }, 22, 8,
                    0, [](Caller&) { return Bytes({4, 5}); }, nullptr, nullptr, false},
        RequestCase{"R23", [](TGraphUtility& u, Caller&) { return u.PlayerRequest23(9); }, 23, 0, 0,
                    [](Caller&) { return Bytes({9}); }, nullptr, nullptr, false},
        RequestCase{"R25", [](TGraphUtility& u, Caller& c) { return u.PlayerRequest25(c.text); }, 25, 6, 0, nullptr,
                    [](Caller& c) -> const void* { return c.text; }, nullptr, false},
        RequestCase{"R26", [](TGraphUtility& u, Caller&) { return u.PlayerRequest26(10); }, 26, 4, 0,
                    [](Caller&) { return Bytes({10}); }, nullptr, nullptr, false},
        RequestCase{"R33", [](TGraphUtility& u, Caller& c) { return u.PlayerRequest13B(c.text, c.answer, 5); }, 33, 8,
                    16, [](Caller& c) { return PointerBytes(c.text); }, nullptr,
                    [](Caller& c) -> const void* { return c.answer; }, true},
        RequestCase{"R55", [](TGraphUtility& u, Caller& c) { return u.PlayerRequest13B(c.text, c.answer, 0); }, 55, 8,
                    16, [](Caller& c) { return PointerBytes(c.text); }, nullptr,
                    [](Caller& c) -> const void* { return c.answer; }, true},
        RequestCase{"R34", [](TGraphUtility& u, Caller& c) { return u.PlayerRequest34(&c.first, &c.second); }, 34, 0,
                    1580, nullptr, First, Second, true},
        RequestCase{"Set7", [](TGraphUtility& u, Caller& c) { return u.PlayerRequestSet(7, &c.first); }, 61, 0, 0,
                    nullptr, First, nullptr, true},
        RequestCase{"Set1", [](TGraphUtility& u, Caller& c) { return u.PlayerRequestSet(1, &c.first); }, 35, 4, 0,
                    nullptr, First, nullptr, false},
        RequestCase{"Set2", [](TGraphUtility& u, Caller& c) { return u.PlayerRequestSet(2, c.answer); }, 37, 0, 356,
                    nullptr, nullptr, [](Caller& c) -> const void* { return c.answer; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Request-set codes that read pointers out of the caller's pair.
TEST_F(Requests, RequestSetPairsAndTheFlagOfCodeThree) {
  UseGraphNavigator();
  Caller caller;
  PlayerRequestPair pair;
  pair.first = reinterpret_cast<uintptr_t>(caller.data);
  pair.second = reinterpret_cast<uintptr_t>(caller.answer);
  TGraphUtility& u = *builder.utility;

  // Code 4 passes the address of the pair itself as first block, whereas code 5 passes the pointer
  // stored in it. Both use the pair's second word as the pointer to the second block.
  EXPECT_EQ(u.PlayerRequestSet(4, &pair), S_OK);
  EXPECT_EQ(u.PlayerRequestSet(5, &pair), S_OK);
  PlayerRequestPair sized;
  sized.first = reinterpret_cast<uintptr_t>(caller.data);
  // For code 6 the second word is a byte count and not an address; it comes back as the first
  // size, 5.
  sized.second = 5;
  EXPECT_EQ(u.PlayerRequestSet(6, &sized), S_OK);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].id, 38u);
  EXPECT_EQ(seen[0].first, &pair);
  EXPECT_EQ(seen[0].firstSize, 4u);
  EXPECT_EQ(seen[0].second, caller.answer);
  EXPECT_EQ(seen[0].secondSize, 4u);
  EXPECT_EQ(seen[1].id, 42u);
  EXPECT_EQ(seen[1].first, caller.data);
  EXPECT_EQ(seen[1].firstSize, 0u);
  EXPECT_EQ(seen[1].second, caller.answer);
  EXPECT_EQ(seen[1].secondSize, 1u);
  EXPECT_EQ(seen[2].id, 59u);
  EXPECT_EQ(seen[2].first, caller.data);
  EXPECT_EQ(seen[2].firstSize, 5u);

  seen.clear();
  // The calls so far were judged by address. Code 3 needs the content too, and 4 bytes fit both
  // blocks it sends.
  peek = 4;
  // The value 2 shows that any non-zero word counts as on: the process flag and the block of
  // request 58 both hold 1. Request 41, sent second, gets the caller's own pointer.
  uint32_t on = 2;
  EXPECT_EQ(u.PlayerRequestSet(3, &on), S_OK);
  EXPECT_EQ(ProcessGraphFlags().playerRequest.load(), 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].id, 58u);
  EXPECT_EQ(seen[0].firstBytes, Bytes({1}));
  EXPECT_EQ(seen[1].id, 41u);
  EXPECT_EQ(seen[1].first, &on);
  uint32_t off = 0;
  EXPECT_EQ(u.PlayerRequestSet(3, &off), S_OK);
  EXPECT_EQ(ProcessGraphFlags().playerRequest.load(), 0);

  // Drops the records of code 3, so that the emptiness check below speaks for the two refused
  // calls alone.
  seen.clear();
  EXPECT_EQ(u.PlayerRequestSet(8, &on), E_NOTIMPL);
  EXPECT_EQ(u.PlayerRequestSet(5, nullptr), E_POINTER);
  EXPECT_TRUE(seen.empty());
}

TEST_F(Requests, HdDvdRequests) {
  TGraphUtility& u = *builder.utility;
  // No HD DVD navigator: the word is kept for later ones, S_FALSE.
  EXPECT_EQ(u.HdNavRequest(77), S_FALSE);
  // The word given while no navigator was there must survive in the engine.
  EXPECT_EQ(engine.hdDvdWord, 77);

  // This filter denies the NavigatorRequest interface, so the requests below can only have
  // travelled through the HD DVD one.
  UseGraphNavigator({priv::HdDvdNavigator::kIid});
  peek = 4;
  Caller caller;
  EXPECT_EQ(u.HdNavRequest4100(&caller.first), S_OK);
  EXPECT_EQ(u.HdNavRequest(5), S_OK);
  PlayerRequestPair text;
  text.first = reinterpret_cast<uintptr_t>(caller.text);
  // Counts char16_t units, terminator included. The navigator is told bytes, so 3 becomes a second
  // size of 6.
  text.second = 3;
  // An unknown call code is refused without a request, which is why four calls leave three
  // records.
  EXPECT_EQ(u.HdNavCall(2, &text), E_NOTIMPL);
  EXPECT_EQ(u.HdNavCall(1, &text), S_OK);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].id, 4100u);
  EXPECT_EQ(seen[0].second, &caller.first);
  EXPECT_EQ(seen[0].secondSize, 4u);
  EXPECT_EQ(seen[1].id, 4101u);
  EXPECT_EQ(seen[1].firstBytes, Bytes({5}));
  EXPECT_EQ(seen[1].firstSize, 4u);
  EXPECT_EQ(seen[2].id, 4108u);
  EXPECT_EQ(seen[2].first, nullptr);
  EXPECT_EQ(seen[2].second, caller.text);
  EXPECT_EQ(seen[2].secondSize, 6u);
}

TEST_F(Requests, Request60NeedsOneSourceKindAndANonZeroAnswer) {
  UseGraphNavigator();
  // Starts at a value other than 0, so that the check after the refused calls proves they clear
  // the answer.
  uint64_t result = 99;
  // Kinds 3 and -1 are refused before the navigator is asked; 1 and 2 get through to it.
  EXPECT_EQ(builder.PlayerRequest60(4, 3, &result), E_FAIL);
  EXPECT_EQ(builder.PlayerRequest60(4, -1, &result), E_FAIL);
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(builder.PlayerRequest60(4, 1, &result), E_FAIL);  // the navigator left the answer 0
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, 60u);
  EXPECT_EQ(seen[0].firstSize, 4u);
  EXPECT_EQ(seen[0].second, &result);
  EXPECT_EQ(seen[0].secondSize, 8u);
  // This handler takes the recorder's place and fills in an answer. Its low 32 bits are all zero,
  // so a check for a non-zero answer that looked at the low word alone would turn it down.
  nav->On<priv::NavigatorRequest::Request>([](uint32_t, void*, uint32_t, void* second, uint32_t, uint32_t*) {
    *static_cast<uint64_t*>(second) = 0x100000000ull;
    return S_OK;
  });
  EXPECT_EQ(builder.PlayerRequest60(4, 2, &result), S_OK);
  EXPECT_EQ(result, 0x100000000ull);
}

// One row of DataQueueModes. Zero in id or queueLength means that the request or the registry
// value must be absent.
struct QueueCase {
  int32_t mediaType;
  int32_t mode;
  HRESULT result;
  uint32_t id;              // 0: no request
  // Holds bytes, and may cover only the start of the block.
  std::vector<uint8_t> firstWords;
  uint32_t firstSize;
  DWORD queueLength;        // 0: nothing written
};

TEST_F(Requests, DataQueueModes) {
  // With media type 50, mode 8 writes the length 100 to the registry and sends nothing. The rows
  // for types 1 and 51 send a request and write nothing, except type 1 with mode 2, which is
  // refused with neither effect.
  const QueueCase cases[] = {
      {50, 8, S_OK, 0, {}, 0, 100},
      {1, 1, S_OK, 1, Bytes({0x10000002, 100}), 16, 0},
      {1, 15, S_OK, 1, Bytes({0x10000000, 0}), 16, 0},
      {51, 1, S_OK, 4105, Bytes({512000}), 4, 0},
      {1, 2, E_INVALIDARG, 0, {}, 0, 0},
  };
  UseGraphNavigator();
  const char* key = "SOFTWARE\\Mirelon\\Common\\QVBDNav";
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.mediaType << " mode " << c.mode);
    seen.clear();
    // The registry outlives each pass of the loop. Without this the 100 written by the first row
    // would still be found in the second, which expects no value.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key);
    engine.mediaType = c.mediaType;
    // Compares just the listed bytes: for media type 1 that is 8 of the 16 the request reports.
    peek = c.firstWords.size();
    answer = S_OK;
    EXPECT_EQ(builder.SetDataQueueMode(c.mode), c.result);
    DWORD written = 0;
    const bool wrote = lumi::RegReadDword(HKEY_LOCAL_MACHINE, key, "BDDataQueueLen", written);
    EXPECT_EQ(wrote, c.queueLength != 0);
    if (wrote) { EXPECT_EQ(written, c.queueLength); }
    if (c.id == 0) {
      EXPECT_TRUE(seen.empty());
      // Nothing was sent, so there is no record to look into.
      continue;
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, c.id);
    EXPECT_EQ(seen[0].firstSize, c.firstSize);
    EXPECT_EQ(seen[0].firstBytes, c.firstWords);
  }
}

TEST_F(Requests, DataQueueModeWithoutAnyNavigatorWritesNothing) {
  // Media type 50 with mode 8 is the pair that writes 100 when a navigator is present, so the
  // missing navigator is what stops the write here. The value must be absent when the test starts,
  // because nothing in it deletes the key.
  engine.mediaType = 50;
  EXPECT_TRUE(FAILED(builder.SetDataQueueMode(8)));
  DWORD written = 0;
  EXPECT_FALSE(lumi::RegReadDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Mirelon\\Common\\QVBDNav", "BDDataQueueLen", written));
}

TEST_F(Requests, EventsReachTheGraphOnlyOnceBuilt) {
  TGraphUtility& u = *builder.utility;
  EXPECT_TRUE(FAILED(u.NotifyGraphEvent(0x8706, 0, 0)));
  EXPECT_TRUE(FAILED(u.RunGraph()));
  graph = graphtest::NewGraph();
  builder.graphBuilder = graph.Get();
  graph->AddRef();
  ComPtr<IMediaEvent> events;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, events.OutVoid()), S_OK);
  // The parameter has bit 31 set. Squeezed through a signed 32-bit type it would return as a
  // negative 64-bit number and fail the comparison below.
  EXPECT_EQ(u.NotifyGraphEvent(0x8500, static_cast<intptr_t>(0x9A000000), 0), S_OK);
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // A timeout of 0 does not wait, so the event must already be in the graph's queue when the
  // notifying call returns.
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, 0x8500);
  EXPECT_EQ(p1, static_cast<LONG_PTR>(0x9A000000));
  // Event parameters fetched with GetEvent have to be given back through this call.
  events->FreeEventParams(code, p1, p2);
}

// What a source-control call saw: its arguments and the word a pointer
// argument points to.
struct ControlCall {
  uint32_t id;
  uintptr_t value;
  uintptr_t second;
  // Stays 0 if the value was a plain number.
  int32_t pointed;
};

// Values above 0xFFFF are taken for pointers and read at once, while the caller's word still
// exists. Small values such as 0 are kept as numbers and never followed, so handlers using this
// must not be sent larger plain numbers.
ControlCall RecordControl(uint32_t id, uintptr_t value, uintptr_t second) {
  return {id, value, second, value > 0xFFFF ? *reinterpret_cast<int32_t*>(value) : 0};
}

TEST_F(Requests, SourceControlCallsOfTheDiscSources) {
  TGraphUtility& u = *builder.utility;
  EXPECT_TRUE(FAILED(u.GetSourceControlA()));
  graph = graphtest::NewGraph();
  builder.graphBuilder = graph.Get();
  graph->AddRef();
  ComPtr<IBaseFilter> source;
  const GUID bdre = GraphIdFromText("{0B84BDD6-9C55-43ED-BBAB-75D5C6008687}");
  // One filter offers both source interfaces, so the A and B calls find the same object but arrive
  // at different handlers.
  ASSERT_EQ(lumi::NewComObject<NavigatorFilter>(nullptr, IID_IBaseFilter, source.OutVoid(),
                                                std::vector<GUID>{bdre, GetGraphIds().sourcePlayer}),
            S_OK);
  // The downcast is valid because the object was created as a NavigatorFilter just above. The
  // pointer lives as long as source does.
  PrivateFake* fake = static_cast<NavigatorFilter*>(source.Get())->fake;
  std::vector<ControlCall> bdreCalls, playerCalls;
  // Both handlers capture the vectors by reference, so no control call may reach the fake after
  // this test body ends.
  fake->On<priv::BdReNavigator::Set>([&](uint32_t id, uintptr_t value, uintptr_t second) {
    bdreCalls.push_back(RecordControl(id, value, second));
    return S_OK;
  });
  fake->On<priv::SourcePlayer::Set>([&](uint32_t id, uintptr_t value, uintptr_t second) {
    playerCalls.push_back(RecordControl(id, value, second));
    // S_FALSE sets the player's result apart from an ordinary S_OK, proving that it is handed back
    // unchanged.
    return S_FALSE;
  });
  ASSERT_EQ(graph->AddFilter(source.Get(), u"source"), S_OK);

  EXPECT_EQ(u.GetSourceControlA(), S_OK);
  EXPECT_EQ(u.SetSourceControlPhase(1), S_OK);
  EXPECT_EQ(u.GetSourceControlB(), S_FALSE);  // the player's own result
  EXPECT_EQ(u.SetSourcePlayerPhase(2), S_FALSE);
  ASSERT_EQ(bdreCalls.size(), 2u);
  EXPECT_EQ(bdreCalls[0].id, 1u);
  EXPECT_EQ(bdreCalls[0].value, 0u);
  EXPECT_EQ(bdreCalls[1].id, 5u);
  // The phase travels by address: the source-control call sends id 5 with a pointer to 1, and the
  // player call below sends id 2 with a pointer to 2.
  EXPECT_EQ(bdreCalls[1].pointed, 1);
  EXPECT_EQ(bdreCalls[1].second, 0u);
  ASSERT_EQ(playerCalls.size(), 2u);
  EXPECT_EQ(playerCalls[0].id, 1u);
  EXPECT_EQ(playerCalls[1].id, 2u);
  EXPECT_EQ(playerCalls[1].pointed, 2);
}

}  // namespace
