// The private-interface table: calls by method number reach the recording
// fake with every argument, answers come back unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <ostream>

#include "private_fake.h"

namespace {

using lumi::CallPrivate;
using lumi::ComPtr;
using lumi::QueryPrivate;
using lumi::test::MakePrivateFake;
using lumi::test::PrivateFake;
namespace priv = lumi::priv;

uint64_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

struct RequestCase {
  const char* label;
  GUID iid;
  int number;
  bool hd_dvd;
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.label; }

class NavigatorRequestTest : public ::testing::TestWithParam<RequestCase> {};

// Both request channels take six arguments in the same order; the answer
// writes the first block and a navigator failure code comes back unchanged.
TEST_P(NavigatorRequestTest, SixArgumentsReachTheNumberedMethod) {
  const auto& c = GetParam();
  ComPtr<IUnknown> object;
  PrivateFake* fake = nullptr;
  ASSERT_EQ(MakePrivateFake({}, object, &fake), S_OK);
  ComPtr<IUnknown> iface;
  ASSERT_EQ(QueryPrivate(object.Get(), c.iid, iface), S_OK);

  auto answer = [](uint32_t id, void* first, uint32_t first_size, void*, uint32_t, uint32_t*) -> HRESULT {
    if (id != 43 || first_size != 4) return static_cast<HRESULT>(0x80070057);
    const uint32_t value = 8;
    std::memcpy(first, &value, 4);
    return S_OK;
  };
  if (c.hd_dvd)
    fake->On<priv::HdDvdNavigator::Request>(answer);
  else
    fake->On<priv::NavigatorRequest::Request>(answer);

  uint32_t word = 0;
  uint8_t second[3] = {};
  uint32_t returned = 0;
  HRESULT hr = c.hd_dvd ? CallPrivate<priv::HdDvdNavigator::Request>(iface.Get(), 43u, &word, 4u, second, 3u, &returned)
                        : CallPrivate<priv::NavigatorRequest::Request>(iface.Get(), 43u, &word, 4u, second, 3u, &returned);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(word, 8u);
  hr = c.hd_dvd ? CallPrivate<priv::HdDvdNavigator::Request>(iface.Get(), 44u, nullptr, 0u, nullptr, 0u, nullptr)
                : CallPrivate<priv::NavigatorRequest::Request>(iface.Get(), 44u, nullptr, 0u, nullptr, 0u, nullptr);
  EXPECT_EQ(hr, static_cast<HRESULT>(0x80070057));

  const auto calls = fake->Calls();
  ASSERT_EQ(calls.size(), 2u);
  const std::string name = std::string(c.label) + "." + std::to_string(c.number);
  EXPECT_EQ(calls[0].method, name);
  EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{43, Address(&word), 4, Address(second), 3, Address(&returned)}));
  EXPECT_EQ(calls[1].args, (std::vector<uint64_t>{44, 0, 0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Channels, NavigatorRequestTest,
                         ::testing::Values(RequestCase{"NavigatorRequest", priv::NavigatorRequest::kIid, 13, false},
                                           RequestCase{"HdDvdNavigator", priv::HdDvdNavigator::kIid, 24, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PrivateInterfaceTableTest, IdsAndNumbersAreTheNavigatorsOwn) {
  EXPECT_EQ(lumi::GuidToString(priv::NavigatorRequest::kIid), "{0B865B8A-ABCA-4CC0-B714-E26C5E28071B}");
  EXPECT_EQ(lumi::GuidToString(priv::HdDvdNavigator::kIid), "{CF171977-8388-4F1B-85F6-742C0E04C4A5}");
  EXPECT_EQ(priv::NavigatorRequest::Request::kNumber, 13);
  EXPECT_EQ(priv::HdDvdNavigator::Request::kNumber, 24);
}

// Each id names one interface and each slot one method: a second row for
// either would leave the caller of the first reaching the other's slot.
TEST(PrivateInterfaceTableTest, NoIdOrSlotIsListedTwice) {
  std::map<GUID, std::string> names;
#define LUMI_PRIVATE_ROW(iface, ...) \
  EXPECT_TRUE(names.emplace(priv::iface::kIid, #iface).second) << #iface << " shares its id with " << names[priv::iface::kIid];
  LUMI_PRIVATE_INTERFACES(LUMI_PRIVATE_ROW)
#undef LUMI_PRIVATE_ROW
  std::map<std::pair<GUID, int>, std::string> slots;
#define LUMI_PRIVATE_ROW(iface, number, method, ...)                                                \
  EXPECT_TRUE(slots.emplace(std::make_pair(priv::iface::kIid, number), #iface "." #method).second) \
      << #iface "." #method " shares slot " << number << " with " << slots[{priv::iface::kIid, number}];
  LUMI_PRIVATE_METHODS(LUMI_PRIVATE_ROW)
#undef LUMI_PRIVATE_ROW
}

// A slot the table does not list is still there (the table keeps every
// number in its place), records its number and answers E_NOTIMPL.
TEST(PrivateInterfaceTableTest, UnlistedSlotAnswersNotImplemented) {
  ComPtr<IUnknown> object;
  PrivateFake* fake = nullptr;
  ASSERT_EQ(MakePrivateFake({priv::HdDvdNavigator::kIid}, object, &fake), S_OK);
  ComPtr<IUnknown> iface;
  ASSERT_EQ(QueryPrivate(object.Get(), priv::HdDvdNavigator::kIid, iface), S_OK);
  using Slot20 = priv::Method<priv::HdDvdNavigator::kIid, 20, HRESULT(uint32_t)>;
  EXPECT_EQ(CallPrivate<Slot20>(iface.Get(), 7u), E_NOTIMPL);
  ASSERT_EQ(fake->Calls().size(), 1u);
  EXPECT_EQ(fake->Calls()[0].method, "HdDvdNavigator.20");
  EXPECT_TRUE(fake->Calls()[0].args.empty());
}

// The faces keep COM identity and reference counting; only the interfaces
// asked for are answered.
TEST(PrivateInterfaceTableTest, FacesShareIdentityAndLifetime) {
  const LONG before = CUnknown::ObjectCount();
  {
    ComPtr<IUnknown> object;
    ASSERT_EQ(MakePrivateFake({priv::NavigatorRequest::kIid, priv::NavigatorPath::kIid}, object, nullptr), S_OK);
    ComPtr<IUnknown> request, path, hd, back;
    ASSERT_EQ(QueryPrivate(object.Get(), priv::NavigatorRequest::kIid, request), S_OK);
    ASSERT_EQ(QueryPrivate(request.Get(), priv::NavigatorPath::kIid, path), S_OK);
    EXPECT_NE(request.Get(), path.Get());
    EXPECT_EQ(QueryPrivate(object.Get(), priv::HdDvdNavigator::kIid, hd), E_NOINTERFACE);
    EXPECT_FALSE(hd);
    ASSERT_EQ(path->QueryInterface(IID_IUnknown, back.OutVoid()), S_OK);
    EXPECT_EQ(back.Get(), object.Get());
    object.Reset();
    EXPECT_EQ(CUnknown::ObjectCount(), before + 1);  // the faces still hold it
    uint32_t mask = 0;
    EXPECT_EQ(CallPrivate<priv::NavigatorPath::ProbePath>(path.Get(), u"/media/disc", &mask), S_OK);
  }
  EXPECT_EQ(CUnknown::ObjectCount(), before);
  EXPECT_EQ(CallPrivate<priv::NavigatorRequest::Request>(nullptr, 1u, nullptr, 0u, nullptr, 0u, nullptr), E_POINTER);
}

}  // namespace
