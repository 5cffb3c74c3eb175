// The navigator pairs of media types 2 and 3: one table test over their
// slot-to-method rows (each slot called through the engine's adapter, the
// method the private fake records, whether the frame-step flag clears),
// then the type-3 record, positions and seeks.
#include <cstring>
#include <string>

#include "adapter_fixture.h"
#include "control/navigator_adapters.h"
#include "core/dvd_time_code.h"
#include "media/media_guids.h"
#include "types/hresult.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;
using Log = std::vector<std::string>;

// Calls control slot `slot` with plain arguments.
HRESULT CallControl(CNullMediaControl& c, int slot) {
  // The pointer arguments are static, so an address kept by the callee or recorded by the fake
  // stays valid after this function has returned.
  static DVD_HMSF_TIMECODE tc{0, 0, 1, 0};
  static BYTE country[2] = {'d', 'e'};
  // The labels are the slot numbers used in the Row tables. Numbers 16 to 18 have no call here and
  // end in E_UNEXPECTED, which matches neither the S_OK nor the E_NOTIMPL that CheckRows accepts,
  // so a mistyped slot in a row fails the test instead of passing unnoticed.
  switch (slot) {
    case 1: return c.ActivateAtPosition({3, 4});
    case 2: return c.Pause(0);
    case 3: return c.PlayAtTime(&tc, 5, nullptr);
    case 4: return c.PlayBackwards(2.0, 5, nullptr);
    case 5: return c.PlayChapter(2, 5, nullptr);
    case 6: return c.PlayForwards(2.0, 5, nullptr);
    case 7: return c.PlayNextChapter(5, nullptr);
    case 8: return c.PlayPrevChapter(5, nullptr);
    case 9: return c.PlayTitle(1, 5, nullptr);
    case 10: return c.ReplayChapter(5, nullptr);
    case 11: return c.SelectAtPosition({3, 4});
    case 12: return c.SelectAudioStream(1, 5, nullptr);
    case 13: return c.SelectKaraokeAudioPresentationMode(1);
    case 14: return c.SelectSubpictureStream(1, 5, nullptr);
    case 15: return c.SetSubpictureState(1, 5, nullptr);
    case 19: return c.ActivateButton();
    case 20: return c.PlayAtTimeInTitle(1, &tc, 5, nullptr);
    case 21: return c.PlayChapterInTitle(1, 2, 5, nullptr);
    case 22: return c.Resume(5, nullptr);
    case 23: return c.ReturnFromSubmenu(5, nullptr);
    case 24: return c.SelectAndActivateButton(1);
    case 25: return c.SelectAngle(1, 5, nullptr);
    case 26: return c.SelectButton(1);
    case 27: return c.SelectDefaultAudioLanguage(9, DVD_AUD_EXT_NotSpecified);
    case 28: return c.SelectDefaultMenuLanguage(9);
    case 29: return c.SelectDefaultSubpictureLanguage(9, DVD_SP_EXT_NotSpecified);
    case 30: return c.SelectParentalCountry(country);
    case 31: return c.SelectParentalLevel(3);
    case 32: return c.SelectRelativeButton(DVD_Relative_Upper);
    case 33: return c.SelectVideoModePreference(1);
    case 34: return c.ShowMenu(DVD_MENU_Root, 5, nullptr);
    case 35: return c.StillOff();
    case 36: return c.PlayChaptersAutoStop(1, 2, 3, 5, nullptr);
    case 37: return c.PlayPeriodInTitleAutoStop(1, &tc, &tc, 5, nullptr);
    case 38: return c.SetDVDDirectory(u"/d");
    case 39: return c.SetGPRM(1, 2, 5, nullptr);
    case 40: return c.SetOption(DVD_ResetOnStop, 1);
    case 41: return c.SetState(nullptr, 5, nullptr);
    case 42: return c.Stop();
    default: return E_UNEXPECTED;
  }
}

// Calls information slot `slot` with writable outputs.
HRESULT CallInfo(CNullMediaInfo& i, int slot) {
  // All outputs are static and shared between calls. That is enough because CheckRows looks at the
  // result, the recorded method and the flag, never at what was written here.
  static GPRMARRAY gprms;
  static SPRMARRAY sprms;
  static DVD_AudioAttributes audio;
  static DVD_VideoAttributes video;
  static DVD_SubpictureAttributes sub;
  static DVD_KaraokeAttributes karaoke;
  static DVD_MenuAttributes menu;
  static DVD_TitleAttributes title;
  static DVD_DECODER_CAPS caps;
  static DVD_PLAYBACK_LOCATION2 location;
  static DVD_HMSF_TIMECODE tc;
  static ULONG a, b;
  static LCID lcids[4];
  static BOOL on;
  static RECT rect;
  static DVD_DOMAIN domain;
  static DVD_DISC_SIDE side;
  static DVD_AUDIO_LANG_EXT audioExt;
  static DVD_SUBPICTURE_LANG_EXT subExt;
  static ULONGLONG id;
  static char16_t text[8];
  static BYTE bytes[8];
  static BYTE country[2];
  static DVD_TextCharSet charset;
  static DVD_TextStringType type;
  // As in CallControl, an unmapped number, here 35 to 39, gives E_UNEXPECTED and so fails its row.
  switch (slot) {
    case 1: return i.GetAllGPRMs(&gprms);
    case 2: return i.GetAllSPRMs(&sprms);
    case 3: return i.GetAudioAttributes(0, &audio);
    case 4: return i.GetAudioLanguage(0, &lcids[0]);
    case 5: return i.GetButtonAtPosition({3, 4}, &a);
    case 6: return i.GetButtonRect(1, &rect);
    case 7: return i.GetCmdFromEvent(0, nullptr);
    case 8: return i.GetCurrentAngle(&a, &b);
    case 9: return i.GetCurrentAudio(&a, &b);
    case 10: return i.GetCurrentButton(&a, &b);
    case 11: return i.GetCurrentDomain(&domain);
    case 12: return i.GetCurrentLocation(&location);
    case 13: return i.GetCurrentSubpicture(&a, &b, &on);
    case 14: return i.GetCurrentVideoAttributes(&video);
    case 15: return i.GetDecoderCaps(&caps);
    case 16: return i.GetDefaultAudioLanguage(&lcids[0], &audioExt);
    case 17: return i.GetDefaultMenuLanguage(&lcids[0]);
    case 18: return i.GetDefaultSubpictureLanguage(&lcids[0], &subExt);
    case 19: return i.GetDiscID(nullptr, &id);
    case 20: return i.GetDVDDirectory(text, 8, &a);
    case 21: return i.GetKaraokeAttributes(0, &karaoke);
    case 22: return i.GetSubpictureAttributes(0, &sub);
    case 23: return i.GetCurrentUOPS(&a);
    case 24: return i.GetDVDVolumeInfo(&a, &b, &side, &a);
    case 25: return i.GetMenuLanguages(lcids, 4, &a);
    case 26: return i.GetNumberOfChapters(1, &a);
    case 27: return i.GetPlayerParentalLevel(&a, country);
    // The variable a takes both the first and the last output. The overlap does no harm because
    // neither value is read afterwards.
    case 28: return i.GetSubpictureLanguage(0, &lcids[0]);
    case 29: return i.GetTitleAttributes(1, &menu, &title);
    case 30: return i.GetTitleParentalLevels(1, &a);
    case 31: return i.GetTotalTitleTime(&tc, &a);
    case 32: return i.GetVMGAttributes(&menu);
    case 33: return i.IsAudioStreamEnabled(0, &on);
    case 34: return i.IsSubpictureStreamEnabled(0, &on);
    case 40: return i.GetDVDTextLanguageInfo(0, &a, &lcids[0], &charset);
    case 41: return i.GetDVDTextNumberOfLanguages(&a);
    case 42: return i.GetDVDTextStringAsNative(0, 0, bytes, 8, &a, &type);
    case 43: return i.GetDVDTextStringAsUnicode(0, 0, text, 8, &a, &type);
    case 44: return i.GetState(nullptr);
    default: return E_UNEXPECTED;
  }
}

// One expectation: calling the slot must reach the method with this number on the private
// interface named in the CheckRows call.
struct Row {
  int slot;
  int method;  // 0: E_NOTIMPL, nothing called
  // True if a frameStepFlag of 1 must be 0 after the call. It is not looked at when method is 0,
  // because CheckRows moves on to the next row before the flag check.
  bool clears;
};

// Opens an engine over a graph that holds one private filter, so that each adapter call can be
// followed to the fake behind it. Type3Player below builds on the same helpers.
class NavigatorPairs : public AdapterFixture {
 protected:
  // Makes a private filter that answers the given interface ids, builds the graph around it and
  // opens the media type. Each call replaces private_, so a fake reference from an earlier call
  // should not be used after the next one.
  lumi::test::PrivateFake& OpenWith(int32_t type, std::vector<GUID> ids, bool alternative = false) {
    auto filter = PrivateFilterOf(std::move(ids), &private_);
    BuildGraph(false, {filter});
    // The flag is written on each call, so a value from an earlier OpenWith cannot leak into the
    // next, and it is in place before Open makes the pair. With type 3, a value of 1 leads to the
    // AltNavigator interfaces and 0 to the Type3Player interface.
    engine->altType3 = alternative ? 1 : 0;
    Open(type);
    return private_->fake();
  }
  // Runs every row through the invoke callback, which maps a slot to a call on the control or the
  // information adapter. iface is the interface name the fake puts in front of the method number
  // in its log.
  template <class Invoke>
  void CheckRows(lumi::test::PrivateFake& fake, const char* iface, const std::vector<Row>& rows, Invoke invoke) {
    for (const Row& row : rows) {
      // The log grows across rows and is not cleared, so each row is judged by how much it added:
      // nothing for an unsupported slot, exactly one entry for a supported one.
      const size_t before = fake.Calls().size();
      // Set again for every row, because a row that clears the flag would otherwise leave 0 behind
      // and the next row with clears false would fail.
      engine->frameStepFlag = 1;
      const HRESULT hr = invoke(row.slot);
      if (row.method == 0) {
        EXPECT_EQ(hr, E_NOTIMPL) << "slot " << row.slot;
        EXPECT_EQ(fake.Calls().size(), before) << "slot " << row.slot;
        continue;
      }
      EXPECT_EQ(hr, S_OK) << "slot " << row.slot;
      // This has to be an ASSERT: the next line reads the last log entry, which does not exist if
      // the log is empty. It leaves only CheckRows, so the calling test goes on with its next
      // table.
      ASSERT_EQ(fake.Calls().size(), before + 1) << "slot " << row.slot;
      // For example, iface DecoderCall and method 17 must have been logged as DecoderCall.17.
      EXPECT_EQ(fake.Calls().back().method, std::string(iface) + "." + std::to_string(row.method)) << "slot " << row.slot;
      EXPECT_EQ(engine->frameStepFlag, row.clears ? 0 : 1) << "slot " << row.slot;
    }
  }
  // A plain pointer that owns nothing. OpenWith drops its own reference when it returns, so the
  // pointer is good only while the graph built from the filter keeps it alive.
  graphtest::PrivateFilter* private_ = nullptr;
};

TEST_F(NavigatorPairs, SlotsReachTheirNavigatorMethods) {
  {
    auto& fake = OpenWith(2, {priv::DecoderCall::kIid, priv::Type2NavigatorInfo::kIid});
    // The method numbers do not follow the slot order (slot 11 goes to 23, slot 25 to 22), so each
    // row has to be written out. Direction matters for the flag: slot 6, playing forwards, clears
    // it, while slot 4, playing backwards, leaves it set. In the alternative type-3 table below
    // both clear it.
    CheckRows(fake, "DecoderCall",
              {{1, 4, false}, {2, 6, true}, {3, 7, true}, {4, 9, false}, {5, 10, true}, {6, 13, true},
               {7, 14, true}, {8, 16, true}, {9, 17, true}, {11, 23, false}, {12, 24, false}, {13, 29, false},
               {14, 33, false}, {15, 39, false}, {19, 5, false}, {20, 8, true}, {21, 11, true}, {22, 19, true},
               {23, 20, false}, {24, 0, false}, {25, 22, false}, {26, 0, false}, {27, 26, false}, {28, 27, false},
               {29, 28, false}, {30, 0, false}, {31, 0, false}, {32, 32, false}, {33, 34, false}, {34, 40, false},
               {35, 41, true}, {38, 35, false}},
              [&](int slot) { return CallControl(*control(), slot); });
    std::vector<Row> info;
    // Up to slot 24 the method is the slot plus 2, so slot 1 reaches 3 and slot 24 reaches 26.
    // Slot 17 is the one exception and stays unsupported.
    for (int slot = 1; slot <= 24; ++slot) info.push_back({slot, slot == 17 ? 0 : slot + 2, false});
    // From slot 25 the fixed distance no longer holds: 25 goes to 31 and 28 to 35, and slots 27,
    // 30 and 32 have no method. None of the information slots touches the frame-step flag.
    for (Row r : std::vector<Row>{{25, 31, false}, {26, 32, false}, {27, 0, false}, {28, 35, false}, {29, 36, false},
                                  {30, 0, false}, {31, 38, false}, {32, 0, false}, {33, 40, false}, {34, 41, false}})
      info.push_back(r);
    // The local vector info hides the fixture's method of the same name, so the adapter has to be
    // reached through this.
    CheckRows(fake, "Type2NavigatorInfo", info, [&](int slot) { return CallInfo(*this->info(), slot); });
  }
  {
    auto& fake = OpenWith(3, {priv::AltNavigatorControl::kIid, priv::AltNavigatorInfo::kIid}, true);
    // Sorted by method instead of slot: the second column runs from 3 to 41 without a gap, and
    // every slot known to CallControl appears once. Keeping that order makes a missing or doubled
    // row easy to spot.
    CheckRows(fake, "AltNavigatorControl",
              {{1, 3, false}, {19, 4, false}, {2, 5, true}, {3, 6, true}, {20, 7, true}, {4, 8, true}, {5, 9, true},
               {21, 10, true}, {36, 11, true}, {6, 12, true}, {7, 13, true}, {37, 14, true}, {8, 15, true},
               {9, 16, true}, {10, 17, true}, {22, 18, true}, {23, 19, false}, {24, 20, false}, {25, 21, false},
               {11, 22, false}, {12, 23, false}, {26, 24, false}, {27, 25, false}, {28, 26, false}, {29, 27, false},
               {13, 28, false}, {30, 29, false}, {31, 30, false}, {32, 31, false}, {14, 32, false}, {33, 33, false},
               {38, 34, false}, {39, 35, false}, {40, 36, false}, {41, 37, false}, {15, 38, false}, {34, 39, false},
               {35, 40, true}, {42, 41, false}},
              [&](int slot) { return CallControl(*control(), slot); });
    // CallControl has no number for this method, so its missing support in the alternative pair is
    // checked by a direct call.
    EXPECT_EQ(control()->AcceptParentalLevelChange(1), E_NOTIMPL);
    // Again sorted by method, 3 to 41 without a gap, with each slot of CallInfo appearing once.
    CheckRows(fake, "AltNavigatorInfo",
              {{1, 3, false},   {2, 4, false},   {3, 5, false},   {4, 6, false},   {5, 7, false},   {6, 8, false},
               {7, 9, false},   {8, 10, false},  {9, 11, false},  {10, 12, false}, {11, 13, false}, {12, 14, false},
               {13, 15, false}, {23, 16, false}, {14, 17, false}, {15, 18, false}, {16, 19, false}, {17, 20, false},
               {18, 21, false}, {19, 22, false}, {20, 23, false}, {40, 24, false}, {41, 25, false}, {42, 26, false},
               {43, 27, false}, {24, 28, false}, {21, 29, false}, {25, 30, false}, {26, 31, false}, {27, 32, false},
               {44, 33, false}, {22, 34, false}, {28, 35, false}, {29, 36, false}, {30, 37, false}, {31, 38, false},
               {32, 39, false}, {33, 40, false}, {34, 41, false}},
              [&](int slot) { return CallInfo(*info(), slot); });
  }
}

TEST_F(NavigatorPairs, TheWindowPointIsConvertedOnlyByTypeTwo) {
  auto& fake = OpenWith(2, {priv::DecoderCall::kIid});
  // No video facet here: the conversion fails and the point goes as given.
  EXPECT_EQ(control()->ActivateAtPosition({3, 4}), S_OK);
  // The fake records the point as one 64-bit argument with x in the low half and y in the high
  // half, so {3, 4} becomes 3 + 4 * 2^32. The cast must come before the shift, since shifting a
  // 32-bit int by 32 is undefined.
  EXPECT_EQ(fake.Calls().back().args, (std::vector<uint64_t>{3 | uint64_t{4} << 32}));
}

TEST_F(NavigatorPairs, AFailedLazyLookupIsTriedAgain) {
  BuildGraph(false);
  Open(2);
  // The graph has no filter with the private interface yet, so the lookup made by this first call
  // fails. That failure must not be remembered by the adapter.
  EXPECT_EQ(control()->PlayTitle(1, 5, nullptr), E_NOINTERFACE);
  graphtest::PrivateFilter* raw = nullptr;
  auto filter = PrivateFilterOf({priv::DecoderCall::kIid}, &raw);
  // The filter joins the graph after Open, and the engine is not opened again. The second
  // PlayTitle can succeed only if the existing adapter searches the graph once more.
  ASSERT_EQ(builder()->graphBuilder->AddFilter(filter.Get(), u"Navigator"), S_OK);
  filters.push_back(filter);
  EXPECT_EQ(control()->PlayTitle(1, 5, nullptr), S_OK);
  // One entry in all: the failed attempt left no trace and the repeated one reached method 17, as
  // in the type-2 row for slot 9.
  EXPECT_EQ(Methods(raw->fake()), Log{"DecoderCall.17"});
}

// Type 3 without the alternative flag, over a fake player whose answers come from the two members
// below. The handlers read them through this at call time, so a test can change them after SetUp
// and the next query sees the new value.
class Type3Player : public NavigatorPairs {
 protected:
  void SetUp() override {
    NavigatorPairs::SetUp();
    auto& fake = OpenWith(3, {priv::Type3Player::kIid});
    // Makes sure the ordinary type-3 information adapter was chosen. A fatal failure in SetUp
    // keeps the test body from running against the wrong pair.
    ASSERT_NE(dynamic_cast<CMediaInfoType3*>(engine->mediaInfo.get()), nullptr);
    // Copies all five values, 20 bytes, so the caller's buffer must have room for the whole
    // record.
    fake.On<priv::Type3Player::GetRecord>([this](uint32_t* values) {
      std::memcpy(values, record, sizeof record);
      return S_OK;
    });
    fake.On<priv::Type3Player::GetVideoAttributes>([this](DVD_VideoAttributes* video) {
      // The rate is written even when videoResult is a failure. The fallback test therefore shows
      // that the adapter goes by the result and ignores a 50 that came with an error.
      video->ulFrameRate = 50;
      return videoResult;
    });
  }
  // The first value packs the title in bits 8 to 15 (0x03) and the chapter in bits 16 to 23
  // (0x05). The second is the duration in milliseconds, two hours, and the fourth the position,
  // 3,723,999 ms or 1:02:03.999.
  uint32_t record[5] = {0x00050300, 7'200'000, 0, 3'723'999, 0};
  HRESULT videoResult = S_OK;
};

TEST_F(Type3Player, LocationReadsTitleAndChapterBytesAndTheFieldRate) {
  DVD_PLAYBACK_LOCATION2 location{};
  ASSERT_EQ(info()->GetCurrentLocation(&location), S_OK);
  EXPECT_EQ(location.TitleNum, 3u);
  EXPECT_EQ(location.ChapterNum, 5u);
  // The field rate of 50 means 25 frames a second. The 999 ms left after 1:02:03 make 999 * 25 /
  // 1000 = 24.975, cut down to frame 24.
  EXPECT_EQ((std::vector<int>{location.TimeCode.bHours, location.TimeCode.bMinutes, location.TimeCode.bSeconds,
                              location.TimeCode.bFrames}),
            (std::vector<int>{1, 2, 3, 24}));
  // Flag 1 marks a time code of 25 frames a second, flag 2 one of 30.
  EXPECT_EQ(location.TimeCodeFlags, 1u);
  videoResult = E_FAIL;  // the rate falls back to 60
  ASSERT_EQ(info()->GetCurrentLocation(&location), S_OK);
  // A field rate of 60 gives 30 frames a second, and 999 * 30 / 1000 = 29.97 is cut down to 29.
  EXPECT_EQ(location.TimeCode.bFrames, 29);
  EXPECT_EQ(location.TimeCodeFlags, 2u);
  LONGLONG value = 0;
  EXPECT_EQ(info()->GetCurrentPosition(&value, &TIME_FORMAT_MEDIA_TIME), S_OK);
  // Media time counts units of 100 ns, so the record's milliseconds are multiplied by 10,000:
  // 3,723,999 becomes 37,239,990,000.
  EXPECT_EQ(value, 37'239'990'000);
  EXPECT_EQ(info()->GetDuration(&value, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(value, 72'000'000'000);
  EXPECT_EQ(info()->GetDuration(&value, &TIME_FORMAT_BYTE), E_NOTIMPL);
}

TEST_F(Type3Player, AFailingSeekLeavesTheFrameStepFlagAndPlayAtTimeDropsTheFlags) {
  private_->fake().On<priv::Type3Player::PlayAtTime>([](DVD_HMSF_TIMECODE*, uint32_t) { return E_FAIL; });
  engine->frameStepFlag = 1;
  // The seek ends in the player's PlayAtTime, whose E_FAIL comes back to the caller unchanged.
  EXPECT_EQ(control()->SeekToTime(0.5, 5, nullptr), E_FAIL);  // duration and rate from the info adapter
  EXPECT_EQ(engine->frameStepFlag, 1);
  // Registering the same method again replaces the failing handler, so the same seek now succeeds
  // and may clear the flag.
  private_->fake().On<priv::Type3Player::PlayAtTime>([](DVD_HMSF_TIMECODE*, uint32_t) { return S_OK; });
  EXPECT_EQ(control()->SeekToTime(0.5, 5, nullptr), S_OK);
  EXPECT_EQ(engine->frameStepFlag, 0);
  DVD_HMSF_TIMECODE tc{0, 0, 1, 0};
  EXPECT_EQ(control()->PlayAtTime(&tc, DVD_CMD_FLAG_Flush, nullptr), S_OK);
  // Argument 0 is the time and argument 1 the flags: the player receives 0 although the caller
  // asked for a flush.
  EXPECT_EQ(private_->fake().Calls().back().args[1], 0u);
  EXPECT_EQ(control()->SeekToTime(-0.5, 5, nullptr), E_INVALIDARG);
}

TEST_F(Type3Player, ChapterCountIgnoresTheTitle) {
  // The player's count takes no title, so the adapter has nothing to pass it on to. Titles 1 and 5
  // both get 12, widened from one byte to a ULONG.
  private_->fake().On<priv::Type3Player::GetChapterCount>([](uint8_t* count) {
    *count = 12;
    return S_OK;
  });
  ULONG first = 0, fifth = 0;
  EXPECT_EQ(info()->GetNumberOfChapters(1, &first), S_OK);
  EXPECT_EQ(info()->GetNumberOfChapters(5, &fifth), S_OK);
  EXPECT_EQ(first, 12u);
  EXPECT_EQ(fifth, 12u);
}

TEST_F(NavigatorPairs, AlternativePositionInBytesCountsSectors) {
  graphtest::PrivateFilter* raw = nullptr;
  auto requests = PrivateFilterOf({priv::NavigatorRequest::kIid}, &raw);
  raw->fake().On<priv::NavigatorRequest::Request>(
      [](uint32_t id, void* first, uint32_t, void* second, uint32_t, uint32_t*) {
        // Request 8 and all other requests answer with different numbers, so the result shows
        // which one was used: 1000 sectors of 2048 bytes make 2,048,000, while 5000 would make
        // 10,240,000.
        uint32_t sectors = id == 8 ? 1000 : 5000;
        // Either output may be null, depending on which one the request uses.
        if (first) std::memcpy(first, &sectors, 4);
        if (second) std::memcpy(second, &sectors, 4);
        return S_OK;
      });
  auto navigator = PrivateFilterOf({priv::AltNavigatorInfo::kIid}, &private_);
  // OpenWith places only one filter, so the graph is built by hand here: the information interface
  // and the request interface sit on two separate filters. The flag again has to be set before
  // Open.
  BuildGraph(false, {navigator, requests});
  engine->altType3 = 1;
  Open(3);
  LONGLONG value = 0;
  EXPECT_EQ(info()->GetCurrentPosition(&value, &TIME_FORMAT_BYTE), S_OK);
  EXPECT_EQ(value, 2'048'000);
  EXPECT_EQ(info()->GetCurrentPosition(&value, &TIME_FORMAT_FRAME), E_NOTIMPL);
}

}  // namespace
}  // namespace controltest
