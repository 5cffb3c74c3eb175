// Thin forwarders as one table: each row calls a facet operation and names
// the private method that must receive the same arguments in order.
#include <functional>

#include "control_fixture.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;

// Checks forwarding by data: a row holds a call on an engine facet, the private method it must
// land on and the arguments expected there. The same table runs twice, once with a connected
// filter that answers the private interfaces and once with none, so a new forwarder needs just one
// new row to be covered both ways. The last test stands apart because its operation returns a
// value through a pointer, which the table cannot express.
struct ForwarderRow {
  const char* method;  // "Type3Player.21"
  // Takes the engine as a parameter because the table is built once and outlives the engine of any
  // single test.
  std::function<HRESULT(CMMAPI*)> call;
  std::vector<uint64_t> args;
};

// The cast is unchecked, so the type here must match the interface id passed to GetInterface; the
// same holds for the three helpers below.
DecoderFacet* D1(CMMAPI* e) { return static_cast<DecoderFacet*>(e->GetInterface(MMIF_DECODER)); }
DecoderFacet2* D2(CMMAPI* e) { return static_cast<DecoderFacet2*>(e->GetInterface(MMIF_DECODER2)); }
DecoderFacet3* D3(CMMAPI* e) { return static_cast<DecoderFacet3*>(e->GetInterface(MMIF_OBJECT8)); }
NavigationFacet* Nav(CMMAPI* e) { return static_cast<NavigationFacet*>(e->GetInterface(MMIF_NAVIGATION)); }

// Arguments within a row differ from one another, so swapped or repeated parameters show up:
// Call22(3, 2, 1) must arrive as 3, 2, 1. A facet's method name need not match its target:
// NavigatorCall19 lands on DecoderRequest and DecoderCall7 on DecoderSettings, while the D3 facet
// splits its calls between DecoderCall and Type2NavigatorInfo.
const std::vector<ForwarderRow>& Rows() {
  static const std::vector<ForwarderRow> rows = {
      {"Type3Player.3", [](CMMAPI* e) { return D1(e)->Call3(1, 2, 3, 4, 5, 6); }, {1, 2, 3, 4, 5, 6}},
      {"Type3Player.18", [](CMMAPI* e) { return D1(e)->Call18(7); }, {7}},
      {"Type3Player.20", [](CMMAPI* e) { return D1(e)->Call20(8); }, {8}},
      {"Type3Player.21", [](CMMAPI* e) { return D1(e)->Call21(1, 2, 3); }, {1, 2, 3}},
      {"Type3Player.22", [](CMMAPI* e) { return D1(e)->Call22(3, 2, 1); }, {3, 2, 1}},
      {"Type3Player.6", [](CMMAPI* e) { return D1(e)->Call6(9); }, {9}},
      {"Type3Player.25", [](CMMAPI* e) { return D1(e)->Call25(); }, {}},
      {"Type3Player.29", [](CMMAPI* e) { return D1(e)->Call29(4, 5); }, {4, 5}},
      {"Type3Player.11", [](CMMAPI* e) { return D1(e)->Call11(6); }, {6}},
      {"Type3Player.23", [](CMMAPI* e) { return D1(e)->Call23(7, 8); }, {7, 8}},
      {"Type3Player.24", [](CMMAPI* e) { return D1(e)->Call24(9, 10); }, {9, 10}},
      {"Type18Player.17", [](CMMAPI* e) { return D2(e)->Call17(); }, {}},
      {"Type18Player.18", [](CMMAPI* e) { return D2(e)->Call18(); }, {}},
      {"Type18Player.35", [](CMMAPI* e) { return D2(e)->Call35(1, 2, 3); }, {1, 2, 3}},
      {"DecoderCall.43", [](CMMAPI* e) { return D3(e)->CallA43(1, 2, 3); }, {1, 2, 3}},
      {"DecoderCall.44", [](CMMAPI* e) { return D3(e)->CallA44(1, 2, 3, 4); }, {1, 2, 3, 4}},
      {"DecoderCall.45", [](CMMAPI* e) { return D3(e)->CallA45(4, 3, 2, 1); }, {4, 3, 2, 1}},
      {"DecoderCall.46", [](CMMAPI* e) { return D3(e)->CallA46(1, 2); }, {1, 2}},
      {"DecoderCall.47", [](CMMAPI* e) { return D3(e)->CallA47(3, 4); }, {3, 4}},
      {"DecoderCall.48", [](CMMAPI* e) { return D3(e)->CallA48(5, 6); }, {5, 6}},
      {"DecoderCall.49", [](CMMAPI* e) { return D3(e)->CallA49(7, 8); }, {7, 8}},
      {"DecoderCall.50", [](CMMAPI* e) { return D3(e)->CallA50(9, 10); }, {9, 10}},
      {"DecoderCall.51", [](CMMAPI* e) { return D3(e)->CallA51(11, 12); }, {11, 12}},
      {"Type2NavigatorInfo.42", [](CMMAPI* e) { return D3(e)->CallB42(5); }, {5}},
      {"Type2NavigatorInfo.43", [](CMMAPI* e) { return D3(e)->CallB43(5, 6, 7); }, {5, 6, 7}},
      {"Type2NavigatorInfo.45", [](CMMAPI* e) { return D3(e)->CallB45(8); }, {8}},
      {"DecoderRequest.19", [](CMMAPI* e) { return Nav(e)->NavigatorCall19(1, 2, 3, 4); }, {1, 2, 3, 4}},
      {"DecoderRequest.22", [](CMMAPI* e) { return Nav(e)->NavigatorCall22(6); }, {6}},
      {"DecoderRequest.23", [](CMMAPI* e) { return Nav(e)->NavigatorCall23(7); }, {7}},
      {"DecoderSettings.7", [](CMMAPI* e) { return Nav(e)->DecoderCall7(3); }, {3}},
      {"DecoderSettings.17", [](CMMAPI* e) { return Nav(e)->DecoderCall17(1, 2); }, {1, 2}},
      {"OptionSet.4", [](CMMAPI* e) { return Nav(e)->SetOption(2, 1); }, {2, 1}},
  };
  return rows;
}

using Forwarders = EngineOnGraph;

TEST_F(Forwarders, EachRowReachesItsMethodWithItsArguments) {
  // Video decoder interfaces are looked up on the filter fed by the main
  // video stream: a connected input.
  auto* forwarder = AddDecoder({priv::Type3Player::kIid, priv::Type18Player::kIid, priv::DecoderCall::kIid,
                                priv::Type2NavigatorInfo::kIid, priv::DecoderRequest::kIid, priv::DecoderSettings::kIid,
                                priv::OptionSet::kIid});
  // One filter answers all seven interfaces, so a call sent to the wrong one is still recorded and
  // shows up as a wrong method name.
  for (const ForwarderRow& row : Rows()) {
    SCOPED_TRACE(row.method);
    const size_t before = forwarder->fake().Calls().size();
    EXPECT_EQ(row.call(engine), S_OK);
    const auto calls = forwarder->fake().Calls();
    // Exactly one new call per row, so a forwarder that calls twice or not at all fails. It has to
    // be an assertion, because back() below needs a non-empty list.
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().method, row.method);
    EXPECT_EQ(calls.back().args, row.args);
  }
}

// Without a filter answering, every row answers the lookup's failure and
// stays usable.
TEST_F(Forwarders, WithoutTheInterfaceEachRowAnswersTheLookupFailure) {
  for (const ForwarderRow& row : Rows()) {
    SCOPED_TRACE(row.method);
    // Any failure code will do; what matters is that the call returns an error when no filter is
    // there.
    EXPECT_TRUE(FAILED(row.call(engine)));
  }
}

TEST_F(Forwarders, DecoderWordIsCopiedOnlyOnSuccess) {
  // A marker value: it must still be 77 after the failed lookup, which shows that the caller's
  // word is not touched on failure.
  int32_t word = 77;
  EXPECT_TRUE(FAILED(D3(engine)->GetB44(&word)));
  EXPECT_EQ(word, 77);
  // This filter has no pins, so the lookup of this interface does not depend on a connected video
  // stream.
  auto* info = AddPrivate({priv::Type2NavigatorInfo::kIid});
  info->fake().On<priv::Type2NavigatorInfo::GetWord>([](int32_t* w) {
    // The caller's word holds 77 at this point, so seeing 2 proves the facet passes a word of its
    // own and copies the result, 5, back afterwards.
    EXPECT_EQ(*w, 2);  // preset
    *w = 5;
    return S_OK;
  });
  EXPECT_EQ(D3(engine)->GetB44(&word), 0);
  EXPECT_EQ(word, 5);
  // The filter still answers here, so the error comes from the null pointer and not from a failed
  // lookup.
  EXPECT_EQ(D3(engine)->GetB44(nullptr), E_POINTER);
}

}  // namespace
}  // namespace controltest
