// The media-player adapter pair: times and rates in the player's units,
// the host read at each call, the play-state query of the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/wmp_adapters.h"
#include "core/cmmapi.h"
#include "core/media_player_host.h"
#include "media/media.h"

namespace wmptest {
namespace {

// Stands in for the player: the getters answer from fixed or settable values, and the forwarded
// commands write a log line. Their results 21, 22 and 23 differ from each other and from the usual
// codes, so a test that gets one back knows the adapter returned the host's own result.
class RecordingHost : public CWmpHost {
 public:
  std::vector<std::string> log;
  double seekedTo = -1;
  HRESULT seekResult = S_OK;
  double rate = 1.0;
  bool rateAvailable = true;
  // In units of 100 ns, so dividing by 10,000,000 gives the seconds; that is 1 h 2 min 3 s and 15
  // of 30 frames.
  int64_t duration = 37235000000;  // 3723.5 s
  HRESULT SetPosition(double seconds) override {
    seekedTo = seconds;
    return seekResult;
  }
  HRESULT GetDuration(int64_t* d) override { return *d = duration, S_OK; }
  HRESULT GetCurrentPosition(int64_t* p) override { return *p = 125000000, S_OK; }
  // Takes null for each output, since the scan limits may be asked for one direction alone.
  HRESULT GetRateCaps(int32_t* f, int32_t* b, int32_t* a) override {
    if (f) *f = rateAvailable ? 2 : 1;
    if (b) *b = 0;
    if (a) *a = rateAvailable;
    return S_OK;
  }
  HRESULT GetPlayState(int32_t* state) override { return *state = 2, S_OK; }
  HRESULT GetRate(double* r) override { return *r = rate, S_OK; }
  HRESULT PlayForwards(double r, DWORD f, IDvdCmd**) override {
    return log.push_back("PlayForwards " + std::to_string(r) + " " + std::to_string(f)), 21;
  }
  HRESULT SetAudioLanguage(LCID lcid) override { return log.push_back("SetAudioLanguage " + std::to_string(lcid)), 22; }
  HRESULT ShowMenu(int32_t menu) override { return log.push_back("ShowMenu " + std::to_string(menu)), 23; }
};

// Builds an engine with the recording host inside it and both adapters made over that engine. The
// adapters get no host of their own, so a test can remove the engine's host and see the next call
// fail.
class WmpPair : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineCreatorTable() = DefaultEngineCreators();
    engine = CMMAPI::Create();
    ASSERT_NE(engine, nullptr);
    // The engine owns the host from here on. The fixture's pointer is only borrowed and dangles
    // once a test resets mediaPlayerHost.
    engine->mediaPlayerHost = OwnedPart<CWmpHost>(host, [](CWmpHost* h) { delete h; });
    auto pair = EngineCreatorTable().adapterPairs[static_cast<int>(AdapterPairKind::kMediaPlayer)].create(engine);
    control.reset(pair.first);
    info.reset(pair.second);
    ASSERT_NE(control, nullptr);
    ASSERT_NE(info, nullptr);
  }
  // The adapters were made from the engine, so they go before it; the host goes with the engine
  // through its deleter.
  void TearDown() override {
    control.reset();
    info.reset();
    delete engine;
  }
  RecordingHost* host = new RecordingHost;
  CMMAPI* engine = nullptr;
  std::unique_ptr<IMediaControlEx> control;
  std::unique_ptr<IMediaInfoEx> info;
};

TEST_F(WmpPair, TimeCodesAndPlayerSecondsConvertAtThirtyFrames) {
  // 1 * 3600 + 2 * 60 + 3 = 3723 seconds, and 15 frames at 30 a second add 0.5.
  DVD_HMSF_TIMECODE at{1, 2, 3, 15};
  EXPECT_EQ(control->PlayAtTime(&at, 0, nullptr), S_OK);
  EXPECT_DOUBLE_EQ(host->seekedTo, 3723.5);
  host->seekResult = E_UNEXPECTED;  // a failed seek is reported
  EXPECT_EQ(control->PlayAtTime(&at, 0, nullptr), E_UNEXPECTED);
  // The way back: 37235000000 units are 3723.5 s, which split into 1:02:03 and 0.5 * 30 = 15
  // frames.
  DVD_HMSF_TIMECODE total{};
  ULONG flags = 0;
  EXPECT_EQ(info->GetTotalTitleTime(&total, &flags), S_OK);
  EXPECT_EQ(total.bHours, 1);
  EXPECT_EQ(total.bMinutes, 2);
  EXPECT_EQ(total.bSeconds, 3);
  EXPECT_EQ(total.bFrames, 15);
  EXPECT_EQ(flags, 2u);
}

TEST_F(WmpPair, ByteTimesAreRefusedAndMediaTimeIsTheDefault) {
  LONGLONG value = 0;
  EXPECT_EQ(info->GetDuration(&value, &TIME_FORMAT_BYTE), E_INVALIDARG);
  EXPECT_EQ(info->GetCurrentPosition(&value, &TIME_FORMAT_BYTE), E_INVALIDARG);
  // A null format means media time, so the host's number comes back unscaled.
  EXPECT_EQ(info->GetDuration(&value, nullptr), S_OK);
  EXPECT_EQ(value, 37235000000);
  EXPECT_EQ(info->GetCurrentPosition(&value, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(value, 125000000);
  engine->mediaPlayerHost.reset();
  host = nullptr;
  EXPECT_EQ(info->GetDuration(&value, &TIME_FORMAT_BYTE), E_INVALIDARG);  // before the host is looked at
}

TEST_F(WmpPair, ScanLimitsFollowTheRateSetting) {
  ULONG forward = 0;
  // The downcast is unchecked: it holds only while the info object of this pair derives from
  // CNullMediaInfo.
  EXPECT_EQ(static_cast<CNullMediaInfo*>(info.get())->GetScanSpeedLimits(&forward, nullptr), S_OK);
  EXPECT_EQ(forward, 2u);
  host->rateAvailable = false;
  // Starts at 9 so that the expected 0 can only come from a write.
  ULONG backward = 9;
  EXPECT_EQ(static_cast<CNullMediaInfo*>(info.get())->GetScanSpeedLimits(&forward, &backward), S_OK);
  EXPECT_EQ(forward, 1u);
  EXPECT_EQ(backward, 0u);
  // One missing output is accepted, as above, but with both missing there is nothing to answer.
  EXPECT_EQ(static_cast<CNullMediaInfo*>(info.get())->GetScanSpeedLimits(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(WmpPair, ForwardingSlotsReachTheHostAndFailOnceItIsGone) {
  EXPECT_EQ(control->PlayForwards(2.0, 5, nullptr), 21);
  EXPECT_EQ(control->SelectDefaultAudioLanguage(0x0411, DVD_AUD_EXT_NotSpecified), 22);
  EXPECT_EQ(control->ShowMenu(DVD_MENU_Root, 5, nullptr), 23);
  // 0x0411 is 1041 in decimal, and the root menu has the value 3. The flags reach PlayForwards
  // only, because the host's other two methods take none.
  EXPECT_EQ(host->log, (std::vector<std::string>{"PlayForwards 2.000000 5", "SetAudioLanguage 1041", "ShowMenu 3"}));
  engine->mediaPlayerHost.reset();
  ULONG a = 0, c = 0;
  DVD_DOMAIN domain{};
  DVD_HMSF_TIMECODE time{};
  EXPECT_EQ(control->PlayForwards(2.0, 5, nullptr), E_FAIL);
  EXPECT_EQ(control->PlayTitle(1, 5, nullptr), E_FAIL);
  EXPECT_EQ(control->SelectAngle(1, 5, nullptr), E_FAIL);
  EXPECT_EQ(control->PlayAtTime(&time, 5, nullptr), E_FAIL);
  EXPECT_EQ(info->GetCurrentAudio(&a, &c), E_FAIL);
  EXPECT_EQ(info->GetCurrentDomain(&domain), E_FAIL);
  // The null output is refused before the missing host is noticed, otherwise this would be E_FAIL
  // too.
  EXPECT_EQ(info->GetCurrentDomain(nullptr), E_INVALIDARG);
  EXPECT_EQ(control->SeekToTime(0.5, 0, nullptr), E_NOTIMPL);
}

TEST_F(WmpPair, PlayStateQueryGivesTheFoldedStateAndTheRateInTenThousandths) {
  // The rate is scaled by 10,000, so 1.5 becomes 15000.
  host->rate = 1.5;
  int32_t state = 0, speed = 0;
  EXPECT_EQ(WmpGetPlaybackRate(info.get(), 10, &state, &speed), S_OK);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(speed, 15000);
  EXPECT_EQ(WmpGetPlaybackRate(info.get(), 10, nullptr, nullptr), E_INVALIDARG);
  // Through the engine's primary query.
  state = speed = 0;
  // Ownership moves to the engine, which leaves the fixture's pointer empty and its reset in
  // TearDown without effect.
  engine->mediaInfo.reset(info.release());
  EXPECT_EQ(engine->GetPlayState(10, &state, &speed), S_OK);
  EXPECT_EQ(speed, 15000);
  engine->mediaPlayerHost.reset();
  EXPECT_EQ(WmpGetPlaybackRate(engine->mediaInfo.get(), 10, &state, &speed), E_FAIL);
}

// Needs no fixture: the creator is taken from a fresh table, and the null engine must give two
// null pointers, not half a pair.
TEST(WmpPairConstruction, ANullEngineMakesNoPair) {
  auto pair = DefaultEngineCreators().adapterPairs[static_cast<int>(AdapterPairKind::kMediaPlayer)].create(nullptr);
  EXPECT_EQ(pair.first, nullptr);
  EXPECT_EQ(pair.second, nullptr);
}

}  // namespace
}  // namespace wmptest
