// The DVD pair over the recording navigator.
#include <cmath>

#include "adapter_fixture.h"
#include "control/dvd_adapters.h"
#include "media/media_guids.h"
#include "types/hresult.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;

// The engine's information adapter as SeekToTime reads it.
class TimingInfo final : public CNullMediaInfo {
 public:
  using CNullMediaInfo::CNullMediaInfo;
  LONGLONG duration = 0;
  // Counts fields, two to a frame: 60 stands for 30 frames per second and 50 for 25.
  ULONG fieldRate = 60;
  HRESULT GetDuration(LONGLONG* out, const GUID* format) override {
    // The format is dereferenced, so the caller must pass one.
    if (*format != TIME_FORMAT_MEDIA_TIME) return E_NOTIMPL;
    *out = duration;
    return S_OK;
  }
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) override {
    attributes->ulFrameRate = fieldRate;
    return S_OK;
  }
};

class DvdPair : public AdapterFixture {
 protected:
  // The casts prove that opening chose the DVD pair and not the null one. A failed ASSERT leaves
  // only this helper, so the test body still goes on.
  void OpenDvd(int32_t type = 1) {
    BuildGraph();
    Open(type);
    ASSERT_NE(dynamic_cast<CMediaControlType1*>(engine->mediaControl.get()), nullptr);
    ASSERT_NE(dynamic_cast<CMediaInfoType1*>(engine->mediaInfo.get()), nullptr);
  }
  // Swaps the opened information adapter for one with known timing. The engine owns the new
  // object, so the returned pointer lasts until the next swap or reset. Call it after OpenDvd,
  // which asserts the original adapter's type.
  TimingInfo* UseTiming(LONGLONG duration, ULONG fieldRate) {
    auto* timing = new TimingInfo(engine);
    timing->duration = duration;
    timing->fieldRate = fieldRate;
    engine->mediaInfo.reset(timing);
    return timing;
  }
};

TEST_F(DvdPair, AGraphWithoutANavigatorKeepsTheNullPair) {
  BuildGraph(false);
  Open(1);
  EXPECT_TRUE(HasNullPair());
}

TEST_F(DvdPair, AdaptersHoldOneReferenceEachAndReleaseItWhenDeleted) {
  OpenDvd();
  // Taken while both adapters are alive, so the count includes the one reference each of them
  // holds.
  const ULONG held = navigator->references();
  engine->mediaControl.reset();
  engine->mediaInfo.reset();
  EXPECT_EQ(navigator->references(), held - 2);
}

TEST_F(DvdPair, SeekToTimeRoundsTheFractionToTheNearestMillisecond) {
  OpenDvd();
  // Durations are in 100-nanosecond units. The rounding is visible only in the frame number: 234
  // ms × 30 / 1000 is 7.02, while 233 ms would give 6.99 and so frame 6.
  UseTiming(24'670'000, 60);  // 2467 ms; half is 1233.5 ms
  // Set beforehand so that the zero checked below can only come from the seek.
  engine->frameStepFlag = 1;
  EXPECT_EQ(control()->SeekToTime(0.5, 5, nullptr), S_OK);
  // 1234 ms at 30 frames per second: frame 7 (truncating to 1233 gives 6).
  EXPECT_EQ(navigator->log, std::vector<std::string>{"PlayAtTime 0:00:01 f7 5 null"});
  EXPECT_EQ(engine->frameStepFlag, 0);

  navigator->log.clear();
  UseTiming(72'000'000'000, 50);  // two hours at 25 frames per second
  EXPECT_EQ(control()->SeekToTime(0.5, 1, nullptr), S_OK);
  // A fraction of exactly 1.0 is still accepted and lands on the full two hours.
  EXPECT_EQ(control()->SeekToTime(1.0, 1, nullptr), S_OK);
  EXPECT_EQ(navigator->log, (std::vector<std::string>{"PlayAtTime 1:00:00 f0 1 null", "PlayAtTime 2:00:00 f0 1 null"}));
}

TEST_F(DvdPair, SeekToTimeRefusesFractionsOutsideZeroToOneBeforeAnything) {
  OpenDvd();
  UseTiming(24'670'000, 60);
  // NaN is listed because it compares false with both bounds, so a plain "below 0 or above 1" test
  // would let it through.
  for (double bad : {std::nan(""), -0.5, 1.5}) {
    engine->frameStepFlag = 1;
    EXPECT_EQ(control()->SeekToTime(bad, 5, nullptr), E_INVALIDARG) << bad;
    // The flag keeps its 1, which shows the check comes before the seek's side effects.
    EXPECT_EQ(engine->frameStepFlag, 1);
  }
  EXPECT_TRUE(navigator->log.empty());
}

TEST_F(DvdPair, PositionAndDurationAreMediaTimeOnly) {
  OpenDvd();
  // The same time code is used under both flags, so only the frame rate differs. 1:02:03 is 3,723
  // s; 29 frames add 1,160 ms at 25 per second, running past the second, and 966 ms at 30, where
  // 966.67 is cut and not rounded.
  navigator->location.TimeCode = {1, 2, 3, 29};
  navigator->location.TimeCodeFlags = 1;
  navigator->totalTime = {1, 2, 3, 29};
  navigator->totalFlags = 2;
  LONGLONG value = 0;
  EXPECT_EQ(info()->GetCurrentPosition(&value, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(value, 37'241'600'000);  // 3,724,160 ms at 25 frames per second
  EXPECT_EQ(info()->GetDuration(&value, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(value, 37'239'660'000);  // 3,723,966 ms at 30
  // Emptied so that the later check proves the refused calls never reach the navigator.
  navigator->log.clear();
  EXPECT_EQ(info()->GetCurrentPosition(&value, &TIME_FORMAT_BYTE), E_NOTIMPL);
  EXPECT_EQ(info()->GetCurrentPosition(&value, nullptr), E_POINTER);
  EXPECT_EQ(info()->GetDuration(nullptr, &TIME_FORMAT_MEDIA_TIME), E_POINTER);
  EXPECT_TRUE(navigator->log.empty());
  // The navigator's own failure code must come back unchanged.
  navigator->results["GetCurrentLocation"] = static_cast<HRESULT>(0x80040290);
  EXPECT_EQ(info()->GetCurrentPosition(&value, &TIME_FORMAT_MEDIA_TIME), static_cast<HRESULT>(0x80040290));
}

TEST_F(DvdPair, RateComesFromTheReservedRequestAndWhilePausedFromTheSizeWord) {
  OpenDvd();
  navigator->rate = 1.5;
  double rate = 0;
  EXPECT_EQ(info()->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 1.5);
  EXPECT_EQ(navigator->log, std::vector<std::string>{"GetDVDTextStringAsNative 12345 0 ptr 0 ptr null"});
  // From here the size word decides: 5000 must read as 2.0 although the navigator's rate is still
  // 1.5.
  graphState.state = State_Paused;
  navigator->rateSize = 5000;
  EXPECT_EQ(info()->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 2.0);
  navigator->rateSize = 0;  // no division by zero: the navigator's rate stands
  EXPECT_EQ(info()->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 1.5);
  EXPECT_EQ(info()->GetRate(nullptr), E_POINTER);
}

TEST_F(DvdPair, PauseAndPlayOperationsClearTheFrameStepFlagAsListed) {
  OpenDvd();
  struct Case {
    std::function<HRESULT()> call;
    bool clears;
  } cases[] = {
      {[&] { return control()->Pause(1); }, false},
      {[&] { return control()->Pause(0); }, true},
      {[&] { return control()->PlayBackwards(2.0, 5, nullptr); }, false},
      {[&] { return control()->PlayForwards(2.0, 5, nullptr); }, true},
      {[&] { return control()->PlayTitle(2, 5, nullptr); }, true},
      {[&] { return control()->SelectAudioStream(2, 5, nullptr); }, false},
  };
  for (const auto& k : cases) {
    // Raised before every call, so a call that should leave the flag alone is told apart from one
    // that clears it. Pause shows both: an argument of 1 keeps it, 0 clears it.
    engine->frameStepFlag = 1;
    EXPECT_EQ(k.call(), S_OK);
    EXPECT_EQ(engine->frameStepFlag, k.clears ? 0 : 1);
  }
  EXPECT_EQ(navigator->log, (std::vector<std::string>{"Pause 1", "Pause 0", "PlayBackwards 2 5 null",
                                                      "PlayForwards 2 5 null", "PlayTitle 2 5 null",
                                                      "SelectAudioStream 2 5 null"}));
  EXPECT_EQ(control()->PlayAtTime(nullptr, 5, nullptr), E_POINTER);
}

TEST_F(DvdPair, SubpictureStateAlsoSwitchesTheSubtitleFilterOnlyForVideoMediaDiscs) {
  graphtest::PrivateFilter* raw = nullptr;
  auto subtitles = PrivateFilterOf({priv::SubtitleControl::kIid}, &raw);
  BuildGraph(true, {subtitles});
  Open(1);
  EXPECT_EQ(control()->SetSubpictureState(1, 5, nullptr), S_OK);
  EXPECT_TRUE(raw->fake().Calls().empty());
  // The same graph is opened again as another media type, so the type alone explains why the
  // subtitle filter is now called.
  Open(53);
  EXPECT_EQ(control()->SetSubpictureState(1, 5, nullptr), S_OK);
  ASSERT_EQ(Methods(raw->fake()), std::vector<std::string>{"SubtitleControl.12"});
  EXPECT_EQ(raw->fake().Calls()[0].args, std::vector<uint64_t>{1});
  // The navigator gets the call under both types; the subtitle filter is an addition, not a
  // replacement.
  EXPECT_EQ(navigator->log,
            (std::vector<std::string>{"SetSubpictureState 1 5 null", "SetSubpictureState 1 5 null"}));
}

TEST_F(DvdPair, InformationSlotsForwardAndTheTextQueriesStayUnsupported) {
  OpenDvd();
  ULONG chapters = 0;
  EXPECT_EQ(info()->GetNumberOfChapters(4, &chapters), S_OK);
  BYTE buffer[4];
  ULONG actual = 0;
  EXPECT_EQ(info()->GetDVDTextStringAsNative(0, 0, buffer, 4, &actual, nullptr), E_NOTIMPL);
  IDvdState* state = nullptr;
  EXPECT_EQ(info()->GetState(&state), E_NOTIMPL);
  // The refused text query leaves no entry here, even though GetRate uses that same navigator
  // method internally.
  EXPECT_EQ(navigator->log, std::vector<std::string>{"GetNumberOfChapters 4 ptr"});
}

}  // namespace
}  // namespace controltest
