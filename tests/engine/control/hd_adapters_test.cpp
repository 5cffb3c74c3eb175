// The high-definition pairs and their extension interfaces over private
// filters whose recording fakes come from the private interface table.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "adapter_fixture.h"
#include "control/hd_adapters.h"
#include "core/mmapi.h"
#include "media/control_interfaces.h"
#include "media/media_guids.h"
#include "types/hresult.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;
using Log = std::vector<std::string>;

// A video renderer's frame stepping, recorded.
class FrameStepFilter final : public lumi::DescribedFilter, public IVideoFrameStep {
 public:
  explicit FrameStepFilter(IUnknown* outer) : DescribedFilter(outer, lumi::FilterDescription{GUID_NULL, u"Stepper", {}}) {}
  DECLARE_IUNKNOWN
  Log* log = nullptr;
  // Each entry holds the frame count and whether an object came with it, so "Step 1 null" is one
  // frame without an object. The entry goes through log, which starts as null, so OpenHd sets it
  // before a test lets the engine step.
  HRESULT Step(DWORD frames, IUnknown* object) override {
    log->push_back("Step " + std::to_string(frames) + (object ? " ptr" : " null"));
    return S_OK;
  }
  HRESULT CanStep(LONG, IUnknown*) override { return S_OK; }
  HRESULT CancelStep() override { return S_OK; }

 protected:
  // Adds the stepping interface to those the base class answers; other identifiers are passed on
  // to DescribedFilter.
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == IID_IVideoFrameStep) {
      *out = static_cast<IVideoFrameStep*>(this);
      // A COM caller releases each interface it is given, so the reference it will release is
      // added here.
      AddRef();
      return S_OK;
    }
    return DescribedFilter::QueryExtraInterface(iid, out);
  }
};

// Fixture for media types whose navigator is a private filter. A test calls OpenHd, registers
// answers on the fake it gets back, calls info() or control(), then checks the fake's recorded
// methods or the navigator's log. A second OpenHd in the same test builds another graph and points
// private_ at the new filter, so answers registered on the earlier fake no longer count.
class HdPairs : public AdapterFixture {
 protected:
  // The navigator, a private filter answering `ids` and, when asked, a
  // frame stepper writing to the navigator's log and an audio renderer.
  lumi::test::PrivateFake& OpenHd(int32_t type, std::vector<GUID> ids, bool renderer = false) {
    // PrivateFilterOf also writes the raw filter pointer to private_, which holds no reference of
    // its own; the counted one goes into extra and on to BuildGraph.
    auto filter = PrivateFilterOf(std::move(ids), &private_);
    std::vector<ComPtr<IBaseFilter>> extra{filter};
    if (renderer) {
      ComPtr<IBaseFilter> stepper;
      lumi::NewComObject<FrameStepFilter>(nullptr, IID_IBaseFilter, stepper.OutVoid());
      // The interface pointer is cast down in two steps to the class created just above. Sharing
      // the navigator's log puts its entries and the stepper's in one list, which is what lets a
      // test check the order between the two objects.
      static_cast<FrameStepFilter*>(static_cast<lumi::DescribedFilter*>(stepper.Get()))->log = &navigator->log;
      ComPtr<IBaseFilter> audio;
      EXPECT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, audio.OutVoid()),
                S_OK);
      extra.push_back(stepper);
      extra.push_back(audio);
    }
    BuildGraph(true, extra);
    Open(type);
    return private_->fake();
  }
  graphtest::PrivateFilter* private_ = nullptr;
};

// At rate 2.0 a forward step first asks the navigator for normal play and then steps, giving two
// log entries. At 1.0 a forward step needs no rate change, while a backward one still has to turn
// the direction round before it steps.
TEST_F(HdPairs, FrameStepReturnsToNormalSpeedFirstThenStepsOneFrame) {
  auto& fake = OpenHd(50, {priv::PlayerInfo::kIid}, true);
  double rate = 2.0;
  // The answer holds rate by reference, so the assignment further down changes what the navigator
  // reports for the later steps.
  fake.On<priv::PlayerInfo::GetRate>([&rate](double* out) {
    *out = rate;
    return S_OK;
  });
  EXPECT_EQ(control()->FrameStepForward(), S_OK);
  EXPECT_EQ(engine->frameStepFlag, 1);
  EXPECT_EQ(engine->trickMute, 1);
  EXPECT_EQ(navigator->log, (Log{"PlayForwards 1 5 null", "Step 1 null"}));
  navigator->log.clear();
  rate = 1.0;
  EXPECT_EQ(control()->FrameStepForward(), S_OK);
  EXPECT_EQ(control()->FrameStepBackward(), S_OK);  // backwards at 1.0 first turns round
  EXPECT_EQ(navigator->log, (Log{"Step 1 null", "PlayBackwards 1 5 null", "Step 1 null"}));
}

// Reading and setting are checked separately. A mode of 3 from the navigator makes the getter
// fail, and a mode of 4 from the caller is refused before any navigator call.
TEST_F(HdPairs, NavigatorModesOutsideZeroToTwoAreRefusedEitherWay) {
  auto& fake = OpenHd(50, {priv::PlayerInfo::kIid, priv::SourcePlayer::kIid});
  fake.On<priv::PlayerInfo::GetMode>([](uint32_t* mode) {
    *mode = 3;
    return S_OK;
  });
  ULONG mode = 9;
  EXPECT_EQ(info()->GetNavigatorMode(&mode), E_UNEXPECTED);
  // The caller's 9 is still there, so a refused mode is not written out even though the call to
  // the navigator itself succeeded.
  EXPECT_EQ(mode, 9u);
  EXPECT_EQ(control()->SetNavigatorMode(2), S_OK);
  EXPECT_EQ(control()->SetNavigatorMode(4), E_NOTIMPL);
  // Two entries for three calls: one for the read, one for setting mode 2, and none for mode 4.
  EXPECT_EQ(Methods(fake), (Log{"PlayerInfo.35", "SourcePlayer.29"}));
  ULONG value = 0;
  EXPECT_EQ(info()->GetNavigatorValue(&value), S_OK);  // never asked
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(Methods(fake).size(), 2u);
}

// The time format is checked before the navigator is asked, which the empty call list after the
// byte format shows. For media time the position comes back unscaled, as the number stored in the
// record.
TEST_F(HdPairs, BdRePositionIsMediaTimeOnlyAndReadFromTheRecord) {
  auto& fake = OpenHd(49, {priv::BdReNavigatorInfo::kIid});
  fake.On<priv::BdReNavigatorInfo::GetPositionRecord>([](void* record) {
    const int64_t position = 123'456'789;
    // The adapter takes the position from byte offset 8 of the record, as a 64-bit integer. The
    // record arrives as an untyped pointer, so the value is copied in bytes.
    std::memcpy(static_cast<uint8_t*>(record) + 8, &position, 8);
    return S_OK;
  });
  LONGLONG value = 0;
  EXPECT_EQ(info()->GetCurrentPosition(&value, &TIME_FORMAT_BYTE), E_NOTIMPL);
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_EQ(info()->GetCurrentPosition(&value, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(value, 123'456'789);
}

// The type is opened while the graph has no filter with the needed interface, so the first GetRate
// fails. After such a filter joins the graph the same adapter succeeds without being opened again,
// so a failed look-up must not be remembered as final.
TEST_F(HdPairs, AFailedLazyLookupIsTriedAgainOnTheNextCall) {
  BuildGraph(true);
  Open(49);
  double rate = 0;
  EXPECT_EQ(info()->GetRate(&rate), E_NOINTERFACE);
  graphtest::PrivateFilter* raw = nullptr;
  auto filter = PrivateFilterOf({priv::BdReNavigatorInfo::kIid}, &raw);
  ASSERT_EQ(builder()->graphBuilder->AddFilter(filter.Get(), u"BD-RE"), S_OK);
  filters.push_back(filter);
  EXPECT_EQ(info()->GetRate(&rate), S_OK);
  EXPECT_EQ(Methods(raw->fake()), Log{"BdReNavigatorInfo.27"});
}

// The timeline worker and the client reach the information adapter at
// once, before its interface is held: whichever thread looks it up, every
// call reaches the navigator's own method and answers what it gave, and
// the interface is looked up and released once (a second lookup would
// leak a reference, which the sanitizer build reports).
TEST_F(HdPairs, ThreadsCallingBeforeTheLookupAllReachTheNavigator) {
  auto& fake = OpenHd(50, {priv::PlayerInfo::kIid});
  fake.On<priv::PlayerInfo::GetRate>([](double* out) {
    *out = 1.5;
    return S_OK;
  });
  fake.On<priv::PlayerInfo::GetMode>([](uint32_t* mode) {
    *mode = 2;
    return S_OK;
  });
  // Four threads make 100 rounds of two calls each, 800 calls in total.
  constexpr int kThreads = 4;
  constexpr int kRounds = 100;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // A thread reports itself ready and then waits for go. Without this gate the first thread
      // could finish its look-up before the others exist, and the race would not be exercised.
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        double rate = 0;
        ULONG mode = 0;
        // Threads count right answers in an atomic and leave the checking to the main thread. A
        // wrong status or a wrong value leaves the total short.
        if (info()->GetRate(&rate) == S_OK && rate == 1.5) right.fetch_add(1);
        if (info()->GetNavigatorMode(&mode) == S_OK && mode == 2) right.fetch_add(1);
      }
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();  // all first calls start together
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(right.load(), 2 * kThreads * kRounds);
  // The log is read after the joins, when no worker can still be adding to it.
  const Log methods = Methods(fake);
  ASSERT_EQ(methods.size(), size_t{2 * kThreads * kRounds});
  // 400 entries belong to GetRate; with the total of 800 checked above, the other 400 are left for
  // GetMode.
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "PlayerInfo.32"), kThreads * kRounds);
}

// 0xC5 is 1100 0101 in binary; dropping the top two bits leaves 00 0101, which is 5. Mode 4 gives
// E_INVALIDARG here, where type 50 answers E_NOTIMPL. SeekToTime takes a fraction of the total
// time, so 1.5 is out of range.
TEST_F(HdPairs, HdDvdValueKeepsTheLowSixBitsAndModeFourIsInvalid) {
  auto& fake = OpenHd(51, {priv::HdDvdNavigatorInfo::kIid, priv::HdDvdNavigator::kIid});
  fake.On<priv::HdDvdNavigatorInfo::GetNavigatorByte>([](uint8_t* value) {
    *value = 0xC5;
    return S_OK;
  });
  ULONG value = 0;
  EXPECT_EQ(info()->GetNavigatorValue(&value), S_OK);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(control()->SetNavigatorMode(4), E_INVALIDARG);
  EXPECT_EQ(control()->SeekToTime(1.5, 5, nullptr), E_INVALIDARG);
}

// A navigator that cannot give its byte, or no information interface at
// all, is a failure the caller sees, never S_OK; the value stays as it was.
TEST_F(HdPairs, HdDvdValueReportsTheNavigatorsFailure) {
  auto& fake = OpenHd(51, {priv::HdDvdNavigatorInfo::kIid, priv::HdDvdNavigator::kIid});
  // The fake writes a byte and fails all the same, so an adapter that used the byte without
  // checking the result would be caught.
  fake.On<priv::HdDvdNavigatorInfo::GetNavigatorByte>([](uint8_t* value) {
    *value = 0xC5;
    return E_UNEXPECTED;
  });
  ULONG value = 9;
  EXPECT_EQ(info()->GetNavigatorValue(&value), E_UNEXPECTED);
  EXPECT_EQ(value, 9u);

  // Opened again without the information interface, so this time the look-up fails and not the
  // call.
  OpenHd(51, {priv::HdDvdNavigator::kIid});
  EXPECT_TRUE(FAILED(info()->GetNavigatorValue(&value)));
  EXPECT_EQ(value, 9u);
}

// The total time is 10 seconds, so 0.25 gives 2500 ms: 2 whole seconds and 500 ms over. A field
// rate of 60 means 30 frames per second, and 500 ms of those are 15 frames, hence 0:00:02 f15.
TEST_F(HdPairs, HdDvdSeekToTimeLeavesTheFrameStepFlag) {
  OpenHd(51, {priv::HdDvdNavigator::kIid});
  navigator->totalTime = {0, 0, 10, 0};  // 10,000 ms
  navigator->fieldRate = 60;
  // Set beforehand, because a seek that cleared the flag would go unnoticed if it were already 0.
  engine->frameStepFlag = 1;
  EXPECT_EQ(control()->SeekToTime(0.25, 5, nullptr), S_OK);
  EXPECT_EQ(engine->frameStepFlag, 1);
  EXPECT_EQ(navigator->log.back(), "PlayAtTime 0:00:02 f15 5 null");  // 2500 ms at 30 frames per second
}

// --- extension interfaces --------------------------------------------------------------

class Extensions : public HdPairs {};

// Walks through several types on one engine. An extension is handed out while a type that has it
// is open and is null after another type is opened, so callers have to ask again after each open.
TEST_F(Extensions, OnlyTheirOwnTypesHandThemOut) {
  OpenHd(49, {priv::BdReNavigatorInfo::kIid});
  // The adapter has more than one base class, and each base can lie at its own address. The cast
  // goes to the concrete class first and then to the extension base, which gives the exact address
  // GetInterface has to return.
  EXPECT_EQ(engine->GetInterface(MMIF_INFO_EXT_49), static_cast<IMediaInfoExt49*>(dynamic_cast<CMediaInfoType49*>(info())));
  EXPECT_EQ(engine->GetInterface(MMIF_INFO_EXT_BD), nullptr);
  OpenHd(52, {priv::PlayerInfo::kIid});
  EXPECT_NE(engine->GetInterface(MMIF_INFO_EXT_BD), nullptr);
  OpenHd(51, {priv::HdDvdNavigator::kIid});
  EXPECT_NE(engine->GetInterface(MMIF_CONTROL_EXT_HDDVD), nullptr);
  EXPECT_EQ(engine->GetInterface(MMIF_INFO_EXT_49), nullptr);
  Open(1);
  EXPECT_EQ(engine->GetInterface(MMIF_INFO_EXT_49), nullptr);
  EXPECT_EQ(engine->GetInterface(MMIF_CONTROL_EXT_HDDVD), nullptr);
}

// Fixture with one disc item whose description and name the tests can change. The answers read the
// members through this at each call, so a change takes effect at the next GetItem.
class BdReItems : public HdPairs {
 protected:
  void SetUp() override {
    HdPairs::SetUp();
    auto& fake = OpenHd(49, {priv::BdReNavigatorInfo::kIid});
    fake.On<priv::BdReNavigatorInfo::GetItem>([this](uint32_t, void* d) {
      std::memcpy(d, &description, sizeof description);
      return S_OK;
    });
    fake.On<priv::BdReNavigatorInfo::GetItemName>([this](uint32_t, char16_t* text) {
      // Copies the characters alone, so the adapter has to end the string itself.
      std::memcpy(text, name.data(), name.size() * sizeof(char16_t));  // no terminator of its own
      return S_OK;
    });
    ext = static_cast<IMediaInfoExt49*>(engine->GetInterface(MMIF_INFO_EXT_49));
    ASSERT_NE(ext, nullptr);
  }
  lumi::test::PrivateFake& fake() { return private_->fake(); }
  // Kind 0, two values and item id 7. The values differ from each other so that swapped fields
  // would show.
  DiscItemDescription description{0, 0x0102, 0x0304, 7};
  std::u16string name = u"Item";
  IMediaInfoExt49* ext = nullptr;
};

// The kind decides which half of the record receives the item. The same record is used twice, so
// the second call also has to clear what the first one put in the other half.
TEST_F(BdReItems, AKindZeroItemFillsTheFirstHalfAndKindTwoTheSecond) {
  DiscItemRecord record{};
  ASSERT_EQ(ext->GetItem(3, &record), S_OK);
  EXPECT_EQ(record.firstHalf.size, 40u);
  EXPECT_EQ(record.firstHalf.firstValue, 0x0102u);
  EXPECT_EQ(record.firstHalf.secondValue, 0x0304u);
  EXPECT_EQ(record.firstHalf.itemId, 7);
  // The half that is not used still gets its size; its values and id are zero and its name is
  // null.
  EXPECT_EQ(record.secondHalf.size, 40u);
  EXPECT_EQ(record.secondHalf.firstValue, 0u);
  EXPECT_EQ(record.secondHalf.itemId, 0);
  ASSERT_NE(record.firstName, nullptr);
  EXPECT_EQ(std::u16string(record.firstName), u"Item");
  EXPECT_EQ(record.secondName, nullptr);

  description.kind = 2;
  ASSERT_EQ(ext->GetItem(3, &record), S_OK);  // the old names are freed
  EXPECT_EQ(record.firstHalf.firstValue, 0u);
  EXPECT_EQ(record.secondHalf.firstValue, 0x0102u);
  EXPECT_EQ(record.secondHalf.itemId, 7);
  EXPECT_EQ(record.firstName, nullptr);
  EXPECT_EQ(std::u16string(record.secondName), u"Item");
  ClearDiscItemRecord(&record);
  ULONG count = 0;
  EXPECT_EQ(ext->GetItemCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
}

// The navigator fills 256 characters and writes no zero after them. The name has to come back at
// exactly that length, neither cut by one nor running on into whatever follows the buffer.
TEST_F(BdReItems, ANameFillingAll256CharactersEndsThere) {
  name.assign(256, u'n');
  DiscItemRecord record{};
  ASSERT_EQ(ext->GetItem(0, &record), S_OK);
  EXPECT_EQ(std::u16string(record.firstName), name);
  ClearDiscItemRecord(&record);
}

// The item is read first, as method 8, to learn its kind. Its kind is 0, so a request with kind 1
// stops there and the selecting method 9 is not called.
TEST_F(BdReItems, SelectingWithTheWrongKindNeverReachesTheNavigator) {
  EXPECT_EQ(ext->SelectItem(3, 9, 1), E_INVALIDARG);
  EXPECT_EQ(Methods(fake()), Log{"BdReNavigatorInfo.8"});
  EXPECT_EQ(ext->SelectItem(3, 9, 0), S_OK);
  // One read from the refused request, then a read and a selection from the accepted one.
  ASSERT_EQ(fake().Calls().size(), 3u);
  EXPECT_EQ(fake().Calls()[2].method, "BdReNavigatorInfo.9");
  // The third argument is the item id 7 from the description, not the kind 0 that the caller
  // passed.
  EXPECT_EQ(fake().Calls()[2].args, (std::vector<uint64_t>{3, 9, 7}));
  EXPECT_EQ(ext->GetItem(0, nullptr), E_POINTER);
}

// The first two command values are cut to 16 bits, so 0x12345 becomes 0x2345 and 0x20001 becomes
// 0x0001, while the last two pass unchanged. A path of 300 characters is kept up to its first 259.
TEST_F(Extensions, HdDvdCommandsCutTheirFirstTwoValuesAndTheDiscPath) {
  auto& fake = OpenHd(51, {priv::HdDvdNavigator::kIid});
  auto* ext = static_cast<IMediaControlExtHDDVD*>(engine->GetInterface(MMIF_CONTROL_EXT_HDDVD));
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->Command14(0x12345, 0x20001, 0xA, 0xB), S_OK);
  ASSERT_EQ(Methods(fake), Log{"HdDvdNavigator.14"});
  EXPECT_EQ(fake.Calls()[0].args, (std::vector<uint64_t>{0x2345, 0x0001, 0xA, 0xB}));

  const std::u16string path(300, u'p');
  EXPECT_EQ(ext->SetDiscPath(path.c_str()), S_OK);
  EXPECT_EQ(std::u16string(engine->navigatorText), path.substr(0, 259));
  EXPECT_EQ(ext->SetDiscPath(nullptr), E_POINTER);
  // Goes through the navigator object, so it shows in that log and not among the fake's calls.
  EXPECT_EQ(ext->SelectButton6(), S_OK);
  EXPECT_EQ(navigator->log, Log{"SelectRelativeButton 6"});
  EXPECT_EQ(ext->Reserved13(1), E_NOTIMPL);
}

// Each extension slot reaches one navigator method, with its words as given.
TEST_F(Extensions, BdSlotsReachTheirNavigatorMethods) {
  auto& fake = OpenHd(50, {priv::PlayerInfo::kIid, priv::SourcePlayer::kIid});
  auto* bd = static_cast<IMediaInfoExtBD*>(engine->GetInterface(MMIF_INFO_EXT_BD));
  ASSERT_NE(bd, nullptr);
  // Each row sets one of the three member pointers, picked by the number of arguments the slot
  // takes, and leaves the others null.
  struct Row {
    HRESULT (IMediaInfoExtBD::*one)(uintptr_t);
    HRESULT (IMediaInfoExtBD::*two)(uintptr_t, uintptr_t);
    HRESULT (IMediaInfoExtBD::*three)(uintptr_t, uintptr_t, uintptr_t);
    const char* method;
  };
  using E = IMediaInfoExtBD;
  const Row rows[] = {
      {&E::Call1, nullptr, nullptr, "PlayerInfo.33"},     {nullptr, &E::Call2, nullptr, "SourcePlayer.27"},
      {nullptr, &E::Call3, nullptr, "PlayerInfo.29"},     {&E::Call4, nullptr, nullptr, "SourcePlayer.45"},
      {&E::Call5, nullptr, nullptr, "PlayerInfo.13"},     {&E::Call6, nullptr, nullptr, "PlayerInfo.14"},
      {nullptr, nullptr, &E::Call7, "SourcePlayer.11"},   {&E::Call8, nullptr, nullptr, "SourcePlayer.4"},
      {nullptr, nullptr, &E::Call9, "SourcePlayer.57"},   {nullptr, nullptr, &E::Call10, "SourcePlayer.58"},
      {nullptr, &E::Call11, nullptr, "SourcePlayer.59"},  {nullptr, nullptr, &E::Call12, "SourcePlayer.9"},
      {nullptr, nullptr, &E::Call13, "SourcePlayer.10"},  {nullptr, nullptr, &E::Call14, "SourcePlayer.12"},
      {nullptr, nullptr, &E::Call15, "SourcePlayer.13"},  {nullptr, nullptr, &E::Call16, "SourcePlayer.14"},
      {nullptr, nullptr, &E::Call17, "SourcePlayer.15"},  {nullptr, nullptr, &E::Call18, "SourcePlayer.16"},
      {&E::Call19, nullptr, nullptr, "PlayerInfo.10"},    {nullptr, &E::Call20, nullptr, "PlayerInfo.11"},
      {nullptr, &E::Call21, nullptr, "PlayerInfo.12"},    {&E::Call22, nullptr, nullptr, "PlayerInfo.17"},
      {nullptr, &E::Call23, nullptr, "PlayerInfo.18"},    {nullptr, &E::Call24, nullptr, "PlayerInfo.19"},
      {&E::Call25, nullptr, nullptr, "PlayerInfo.20"},    {nullptr, &E::Call26, nullptr, "PlayerInfo.21"},
      {nullptr, &E::Call27, nullptr, "PlayerInfo.22"},    {&E::Call28, nullptr, nullptr, "PlayerInfo.23"},
      {nullptr, &E::Call29, nullptr, "PlayerInfo.24"},    {nullptr, &E::Call30, nullptr, "PlayerInfo.25"},
      {nullptr, &E::Call31, nullptr, "PlayerInfo.36"},    {&E::Call32, nullptr, nullptr, "SourcePlayer.60"},
      {&E::Call33, nullptr, nullptr, "SourcePlayer.22"},  {nullptr, &E::Call34, nullptr, "PlayerInfo.5"},
      {&E::Call35, nullptr, nullptr, "PlayerInfo.42"},
  };
  for (const Row& row : rows) {
    const size_t before = fake.Calls().size();
    std::vector<uint64_t> args;
    HRESULT hr = E_FAIL;
    // The comma joins the call and its expected arguments into one statement under the if. The
    // numbers 11, 22 and 33 differ, so arguments passed in the wrong order would fail the
    // comparison.
    if (row.one) hr = (bd->*row.one)(11), args = {11};
    if (row.two) hr = (bd->*row.two)(11, 22), args = {11, 22};
    if (row.three) hr = (bd->*row.three)(11, 22, 33), args = {11, 22, 33};
    EXPECT_EQ(hr, S_OK) << row.method;
    // The call count must rise by exactly one. The assertion ends the test otherwise, since back()
    // below would then describe an earlier row's call.
    ASSERT_EQ(fake.Calls().size(), before + 1) << row.method;
    EXPECT_EQ(fake.Calls().back().method, row.method);
    EXPECT_EQ(fake.Calls().back().args, args) << row.method;
  }
  EXPECT_EQ(bd->Reserved0(1, 2, 3), E_NOTIMPL);
}

}  // namespace
}  // namespace controltest
