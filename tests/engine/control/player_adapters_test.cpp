// The player pairs of media types 18 and 33 over recording private players.
#include <cmath>
#include <string>

#include "adapter_fixture.h"
#include "control/player_adapters.h"
#include "media/media_guids.h"
#include "types/hresult.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;
using Log = std::vector<std::string>;

// Opens a chosen media type over a graph with one recording private player, and a navigator if
// asked for.
class PlayerPairs : public AdapterFixture {
 protected:
  lumi::test::PrivateFake& OpenWith(int32_t type, std::vector<GUID> ids, bool navigator = false) {
    // The filter must exist before the graph is built from it, and the graph before the engine
    // opens it. The ids are moved away and cannot be used after this.
    auto filter = PrivateFilterOf(std::move(ids), &private_);
    BuildGraph(navigator, {filter});
    Open(type);
    return private_->fake();
  }
  // Null until OpenWith has run; not an owning pointer.
  graphtest::PrivateFilter* private_ = nullptr;
};

TEST_F(PlayerPairs, Type18PlayTitleOnlyClearsAndTheDirectionsMoveBetweenEntries) {
  auto& fake = OpenWith(18, {priv::Type18Player::kIid});
  // Makes sure that opening type 18 chose this pair, as the checks below hold for it alone.
  ASSERT_NE(dynamic_cast<CMediaControlType18*>(engine->mediaControl.get()), nullptr);
  engine->frameStepFlag = 1;
  // The title and its options go nowhere: the call clears the frame step flag and sends the player
  // nothing.
  EXPECT_EQ(control()->PlayTitle(4, 5, nullptr), S_OK);
  EXPECT_EQ(engine->frameStepFlag, 0);
  EXPECT_TRUE(fake.Calls().empty());
  // Set again to show that the direction calls, unlike PlayTitle, leave the flag alone.
  engine->frameStepFlag = 1;
  EXPECT_EQ(control()->SelectRelativeButton(DVD_Relative_Upper), S_OK);
  EXPECT_EQ(control()->SelectRelativeButton(DVD_Relative_Lower), S_OK);
  EXPECT_EQ(control()->SelectRelativeButton(DVD_Relative_Left), S_OK);
  EXPECT_EQ(control()->SelectRelativeButton(DVD_Relative_Right), S_OK);
  // 5 is one past the last direction. It succeeds without a call, so the log has four entries for
  // five requests.
  EXPECT_EQ(control()->SelectRelativeButton(static_cast<DVD_RELATIVE_BUTTON>(5)), S_OK);
  EXPECT_EQ(engine->frameStepFlag, 1);
  EXPECT_EQ(Methods(fake), (Log{"Type18Player.18", "Type18Player.17", "Type18Player.16", "Type18Player.15"}));
}

TEST_F(PlayerPairs, Type18FrameRatesBecomeFieldRatesAndVolumesDefault) {
  auto& fake = OpenWith(18, {priv::Type18Player::kIid});
  // Captured by reference, so the test can change the rate between two calls without a new
  // handler.
  ULONG playerRate = 299'700;
  fake.On<priv::Type18Player::GetVideoAttributes>([&playerRate](DVD_VideoAttributes* video) {
    video->ulFrameRate = playerRate;
    return S_OK;
  });
  DVD_VideoAttributes video{};
  EXPECT_EQ(info()->GetCurrentVideoAttributes(&video), S_OK);
  // The player's rate is frames per second times 10000. 250000 is 25 frames or 50 fields; 299700
  // is 29.97 frames, whose 59.94 fields are reported as 60.
  EXPECT_EQ(video.ulFrameRate, 60u);
  playerRate = 250'000;
  EXPECT_EQ(info()->GetCurrentVideoAttributes(&video), S_OK);
  EXPECT_EQ(video.ulFrameRate, 50u);

  fake.On<priv::Type18Player::GetVolumes>([](uint16_t* count, uint16_t* current) {
    *count = 9;
    *current = 9;
    return static_cast<HRESULT>(0x80040290);
  });
  // The starting values differ from the expected defaults 1, 0, side A and 1, so each default must
  // really have been written. The 9s from the failed call must not get through, while its error
  // code must.
  ULONG volumes = 0, volume = 7, titles = 0;
  DVD_DISC_SIDE side = DVD_SIDE_B;
  EXPECT_EQ(info()->GetDVDVolumeInfo(&volumes, &volume, &side, &titles), static_cast<HRESULT>(0x80040290));
  EXPECT_EQ((std::vector<ULONG>{volumes, volume, titles}), (std::vector<ULONG>{1, 0, 1}));
  EXPECT_EQ(side, DVD_SIDE_A);
}

TEST_F(PlayerPairs, Type18PositionsInTimeAndBytesOnly) {
  auto& fake = OpenWith(18, {priv::Type18Player::kIid});
  fake.On<priv::Type18Player::GetPositionBytes>([](uint32_t* bytes) {
    *bytes = 0xFFFFFFF0u;
    return S_OK;
  });
  LONGLONG value = 0;
  EXPECT_EQ(info()->GetCurrentPosition(&value, &TIME_FORMAT_BYTE), S_OK);
  // Widening the value as a signed number would give -16 instead.
  EXPECT_EQ(value, 0xFFFFFFF0LL);  // zero-extended
  EXPECT_EQ(info()->GetCurrentPosition(&value, &TIME_FORMAT_FRAME), E_NOTIMPL);
}

class Type33 : public PlayerPairs {
 protected:
  void SetUp() override {
    PlayerPairs::SetUp();
    auto& fake = OpenWith(33, {priv::Type33Player::kIid});
    // Reads durationMs when it is called, so a test can still change the duration after SetUp.
    fake.On<priv::Type33Player::GetDuration>([this](uint32_t* ms, uint32_t* bytes) {
      *ms = durationMs;
      *bytes = 1'200'000'000;
      return S_OK;
    });
  }
  // Two minutes, which puts a time code of one minute at exactly half the bytes.
  uint32_t durationMs = 120'000;
};

// One minute is 60000 of 120000 ms, so the target is 1200000000 / 2 = 600000000. The product 60000
// * 1200000000 does not fit in 32 bits, so the scaling must not be done in that width.
TEST_F(Type33, PlayAtTimeWithoutNavigatorOrSecondInterfaceSeeksTheProportionalByte) {
  DVD_HMSF_TIMECODE tc{0, 1, 0, 0};
  EXPECT_EQ(control()->PlayAtTime(&tc, 5, nullptr), S_OK);
  ASSERT_EQ(Methods(private_->fake()), (Log{"Type33Player.12", "Type33Player.5"}));
  EXPECT_EQ(private_->fake().Calls().back().args, std::vector<uint64_t>{600'000'000});
}

// With no duration there is nothing to divide by: the duration is asked for, no seek follows, and
// the call fails.
TEST_F(Type33, AZeroDurationSendsNothing) {
  durationMs = 0;
  DVD_HMSF_TIMECODE tc{0, 1, 0, 0};
  EXPECT_EQ(control()->PlayAtTime(&tc, 5, nullptr), E_FAIL);
  EXPECT_EQ(Methods(private_->fake()), Log{"Type33Player.12"});
}

TEST_F(Type33, LocationUsesTheConvertedFieldRateAndSixtyWithoutOne) {
  auto& fake = private_->fake();
  fake.On<priv::Type33Player::GetPosition>([](uint32_t* ms, uint32_t* bytes) {
    *ms = 3'723'999;
    *bytes = 0;
    return S_OK;
  });
  HRESULT videoResult = S_OK;
  fake.On<priv::Type33Player::GetVideoAttributes>([&videoResult](DVD_VideoAttributes* video) {
    // The rate is written even when the call fails, so the second half shows that a failed call's
    // rate is ignored.
    video->ulFrameRate = 250'000;
    return videoResult;
  });
  DVD_PLAYBACK_LOCATION2 location{};
  EXPECT_EQ(info()->GetCurrentLocation(&location), S_OK);
  EXPECT_EQ(location.TimeCode.bFrames, 24);
  // Flag 1 stands for 25 frames a second and flag 2 for 30.
  EXPECT_EQ(location.TimeCodeFlags, 1u);
  videoResult = E_FAIL;
  EXPECT_EQ(info()->GetCurrentLocation(&location), S_OK);
  EXPECT_EQ(location.TimeCode.bFrames, 29);
  EXPECT_EQ(location.TimeCodeFlags, 2u);
}

TEST_F(Type33, OnlyMediaTimeAndBytesAreAnswered) {
  LONGLONG value = 5;
  // An unsupported format is refused before the player is asked and leaves the value alone.
  EXPECT_EQ(info()->GetCurrentPosition(&value, &TIME_FORMAT_FRAME), E_NOTIMPL);
  EXPECT_EQ(value, 5);
  EXPECT_TRUE(private_->fake().Calls().empty());
  EXPECT_EQ(info()->GetDuration(&value, &TIME_FORMAT_BYTE), S_OK);
  EXPECT_EQ(value, 1'200'000'000);
}

TEST_F(PlayerPairs, Type33PrefersTheNavigatorThenTheSecondInterface) {
  auto& fake = OpenWith(33, {priv::Type33Player::kIid, priv::Type33Player2::kIid}, true);
  DVD_HMSF_TIMECODE tc{0, 1, 0, 0};
  EXPECT_EQ(control()->PlayAtTime(&tc, 5, nullptr), S_OK);
  EXPECT_EQ(navigator->log, Log{"PlayAtTime 0:01:00 f0 5 null"});
  // The navigator accepted the call, so neither player interface was used.
  EXPECT_TRUE(fake.Calls().empty());

  // Once the navigator fails, the second interface takes over, though the filter offers the first
  // one too. Its byte count is 64 bits wide: half of 12000000000 is 6000000000, more than 32 bits
  // can hold.
  navigator->results["PlayAtTime"] = E_FAIL;
  fake.On<priv::Type33Player2::GetDuration>([](uint32_t* ms, uint64_t* bytes) {
    *ms = 120'000;
    *bytes = 12'000'000'000;
    return S_OK;
  });
  EXPECT_EQ(control()->PlayAtTime(&tc, 5, nullptr), S_OK);
  EXPECT_EQ(Methods(fake), (Log{"Type33Player2.6", "Type33Player2.4"}));
  EXPECT_EQ(fake.Calls().back().args, std::vector<uint64_t>{6'000'000'000});
  // Cut to 32 bits this position would arrive as 5.
  EXPECT_EQ(control()->SeekToPosition64(0x100000005ull, 5, nullptr), S_OK);
  EXPECT_EQ(fake.Calls().back().args, std::vector<uint64_t>{0x100000005ull});
}

}  // namespace
}  // namespace controltest
