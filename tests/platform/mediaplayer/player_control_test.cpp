// The stand-in system media player on real media files and virtual time:
// items from the probe, events posted to its window, the position on the
// clock, the end timer, error items and settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "event_recorder.h"
#include "media_files.h"
#include "sync/clock.h"
#include "window/window.h"

namespace wmpstandin {
namespace {

using Events = std::vector<std::string>;
using lumi::ComPtr;

// The Win32 code 2, file not found, in HRESULT form. The cast is needed because the literal is
// unsigned and HRESULT is signed.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);

std::u16string Wide(const std::string& text) { return lumi::Utf8ToUtf16(text); }

// Owns one BSTR and lends it through the conversion. Used as a temporary argument, the string
// lives until the end of the full expression, so it covers the call and nothing after it.
class Bstr {
 public:
  explicit Bstr(const std::u16string& text) : value_(SysAllocString(text.c_str())) {}
  ~Bstr() { SysFreeString(value_); }
  operator BSTR() const { return value_; }

 private:
  BSTR value_;
};

// Each test gets a new control with the recorder already advised on its IWMPEvents point. Time
// moves only through the virtual clock, and events reach the recorder only when the thread pumps,
// so a test decides when both happen.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_WindowsMediaPlayer, nullptr, CLSCTX_INPROC_SERVER, IID_IWMPPlayer,
                               player.OutVoid()),
              S_OK);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(player->QueryInterface(IID_IConnectionPointContainer, container.OutVoid()), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(IID_IWMPEvents, point.ReleaseAndGetAddressOf()), S_OK);
    // Advised before a test can open anything, so the recorder sees the control's events from the
    // first one. The cookie is kept for the Unadvise in TearDown.
    ASSERT_EQ(point->Advise(&recorder, &cookie), S_OK);
    ASSERT_EQ(player->get_controls(controls.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(player->get_settings(settings.ReleaseAndGetAddressOf()), S_OK);
  }
  void TearDown() override {
    // The point is null when a test has already let go of it or when SetUp stopped early; then
    // there is nothing to unadvise here.
    if (point) point->Unadvise(cookie);
    point.Reset();
    controls.Reset();
    settings.Reset();
    player.Reset();
    // Runs what is still queued while the recorder and the virtual clock exist; both are members
    // and go only after TearDown.
    lumi::PumpMessages();
  }

  // Delivers what is queued and empties the list, so each expectation covers just the events since
  // the last call.
  Events Pumped() {
    lumi::PumpMessages();
    return recorder.Take();
  }
  // The clock moves first, so a timer that has become due is handled by the pump that follows.
  Events After(uint64_t ms) {
    clock.Advance(ms);
    return Pumped();
  }
  HRESULT Open(const std::string& path) { return player->put_URL(Bstr(Wide(path))); }
  // Makes an item through newMedia without opening it in the player, so the current item stays as
  // it was.
  ComPtr<IWMPMedia> Item(const std::string& url) {
    ComPtr<IWMPMedia> media;
    ComPtr<IWMPPlayer4> player4;
    EXPECT_EQ(player->QueryInterface(IID_IWMPPlayer4, player4.OutVoid()), S_OK);
    EXPECT_EQ(player4->newMedia(Bstr(Wide(url)), media.ReleaseAndGetAddressOf()), S_OK);
    return media;
  }
  double Position() {
    // Starts at a value no position has, so a getter that succeeds without writing is noticed.
    double seconds = -1;
    EXPECT_EQ(controls->get_currentPosition(&seconds), S_OK);
    return seconds;
  }
  WMPPlayState State() {
    WMPPlayState state = wmppsUndefined;
    EXPECT_EQ(player->get_playState(&state), S_OK);
    return state;
  }
  // The length of the current item as the player reports it, or 0 without one. Tests compare with
  // this because a fixture's length is only near two seconds.
  double Duration() {
    ComPtr<IWMPMedia> media;
    EXPECT_EQ(player->get_currentMedia(media.ReleaseAndGetAddressOf()), S_OK);
    double seconds = 0;
    if (media) media->get_duration(&seconds);
    return seconds;
  }

  // Declared first, so the virtual clock is in place before the player is made and outlives the
  // other members.
  lumi::ScopedVirtualClock scoped;
  lumi::VirtualClock& clock = scoped.clock();
  EventRecorder recorder;
  ComPtr<IWMPPlayer> player;
  ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  ComPtr<IWMPControls> controls;
  ComPtr<IWMPSettings> settings;
};

TEST_F(PlayerTest, ItemsCarryWhatTheProbeFound) {
  struct Case {
    std::string url;
    LONG width, height;
    double duration;
    HRESULT error;
  };
  const std::string missing = lumi::test::MediaFixture("mpeg1") + ".gone";
  // The sound-only file has a length but no picture size. A missing file and one that is not
  // recognised differ only in the error code, and the DVD and http addresses get the same code as
  // the unrecognised file.
  const Case cases[] = {
      {lumi::test::MediaFixture("mpeg1"), 64, 48, 2.0, S_OK},
      {lumi::test::MediaFixture("avi"), 64, 48, 2.0, S_OK},
      {lumi::test::MediaFixture("mp2"), 0, 0, 2.0, S_OK},
      {missing, 0, 0, 0.0, kFileNotFound},
      {lumi::test::MediaFixture("text"), 0, 0, 0.0, VFW_E_UNSUPPORTED_STREAM},
      {"wmpdvd://D?contentdir=D:\\VIDEO_TS", 0, 0, 0.0, VFW_E_UNSUPPORTED_STREAM},
      {"http://example.com/a.mpg", 0, 0, 0.0, VFW_E_UNSUPPORTED_STREAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ComPtr<IWMPMedia> media = Item(c.url);
    ASSERT_TRUE(media);
    LONG width = -1, height = -1;
    double duration = -1;
    EXPECT_EQ(media->get_imageSourceWidth(&width), S_OK);
    EXPECT_EQ(media->get_imageSourceHeight(&height), S_OK);
    EXPECT_EQ(media->get_duration(&duration), S_OK);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_NEAR(duration, c.duration, 0.1);
    ComPtr<IWMPMedia2> media2;
    ASSERT_EQ(media->QueryInterface(IID_IWMPMedia2, media2.OutVoid()), S_OK);
    ComPtr<IWMPErrorItem> error;
    EXPECT_EQ(media2->get_error(error.ReleaseAndGetAddressOf()), S_OK);
    // get_error succeeds either way; a good item is told by the null error object, which must
    // match the expected code exactly.
    ASSERT_EQ(static_cast<bool>(error), FAILED(c.error));
    if (!error) continue;
    LONG code = 0, condition = -1;
    EXPECT_EQ(error->get_errorCode(&code), S_OK);
    EXPECT_EQ(code, c.error);
    ComPtr<IWMPErrorItem2> error2;
    ASSERT_EQ(error->QueryInterface(IID_IWMPErrorItem2, error2.OutVoid()), S_OK);
    EXPECT_EQ(error2->get_condition(&condition), S_OK);
    EXPECT_EQ(condition, 0);
  }
}

TEST_F(PlayerTest, OpeningPostsItsEventsOnlyWhenTheThreadPumps) {
  ASSERT_EQ(Open(lumi::test::MediaFixture("mpeg1")), S_OK);
  EXPECT_TRUE(recorder.events.empty());
  // The state is already Ready although no event has been delivered: the player changes at once,
  // and only the telling waits for the pump.
  EXPECT_EQ(State(), wmppsReady);
  EXPECT_EQ(Pumped(), (Events{"Open 8", "Item a.mpg", "Open 13", "Play 10"}));
  ASSERT_EQ(controls->play(), S_OK);
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(Pumped(), (Events{"Play 3"}));
  BSTR url = nullptr;
  ASSERT_EQ(player->get_URL(&url), S_OK);
  EXPECT_EQ(lumi::Utf16ToUtf8(url), lumi::test::MediaFixture("mpeg1"));
  SysFreeString(url);
}

TEST_F(PlayerTest, AMissingOrUnrecognisedFileIsAMediaErrorAndStaysReady) {
  const std::string missing = lumi::test::MediaFixture("mpeg1") + ".gone";
  ASSERT_EQ(Open(missing), S_OK);
  // Compared with a good file, the media error stands where "Open 13" would be, and the player
  // still reports Ready.
  EXPECT_EQ(Pumped(), (Events{"Open 8", "Item a.mpg.gone", "Error a.mpg.gone", "Play 10"}));
  // Playing a broken item succeeds as a call but only repeats the media error; no play state
  // follows. Seeking, in contrast, fails outright.
  EXPECT_EQ(controls->play(), S_OK);
  EXPECT_EQ(Pumped(), (Events{"Error a.mpg.gone"}));
  EXPECT_EQ(State(), wmppsReady);
  EXPECT_EQ(controls->put_currentPosition(1.0), E_FAIL);

  ASSERT_EQ(Open(lumi::test::MediaFixture("text")), S_OK);
  EXPECT_EQ(Pumped(), (Events{"Open 8", "Item notes.mpg", "Error notes.mpg", "Play 10"}));
}

TEST_F(PlayerTest, ThePositionFollowsTheClockAtTheRateAndHoldsAtTheEnd) {
  ASSERT_EQ(Open(lumi::test::MediaFixture("mpeg1")), S_OK);
  ASSERT_EQ(controls->play(), S_OK);
  Pumped();
  clock.Advance(500);
  EXPECT_DOUBLE_EQ(Position(), 0.5);
  // A new rate counts only from here on: 500 ms at rate 1 gave 0.5 s, and the next 250 ms at rate
  // 2 add another 0.5 s, making 1.0.
  ASSERT_EQ(settings->put_rate(2.0), S_OK);
  clock.Advance(250);
  EXPECT_DOUBLE_EQ(Position(), 1.0);
  ASSERT_EQ(controls->pause(), S_OK);
  // A whole second passes while paused, and the position below is still 1.0.
  EXPECT_EQ(After(1000), (Events{"Play 2"}));
  EXPECT_DOUBLE_EQ(Position(), 1.0);
  ASSERT_EQ(controls->put_currentPosition(0.25), S_OK);
  EXPECT_EQ(Pumped(), (Events{"Position 1.000 0.250"}));
  EXPECT_EQ(State(), wmppsPaused);
  ASSERT_EQ(settings->put_rate(1.0), S_OK);
  ASSERT_EQ(controls->play(), S_OK);
  clock.Advance(10000);  // not pumped: the end timer has not looked yet
  // From 0.25 s the clock alone would give 10.25 s; the position is held at the item's length
  // until the pump handles the end.
  EXPECT_DOUBLE_EQ(Position(), Duration());
  // "Play 3" was queued by play() before the clock moved, so it comes ahead of the end's two
  // changes. After the stop the position is back at 0.
  EXPECT_EQ(Pumped(), (Events{"Play 3", "Play 8", "Play 1"}));
  EXPECT_DOUBLE_EQ(Position(), 0.0);
}

TEST_F(PlayerTest, TheEndTimerPlaysThePlaylistOnAndStopsAfterTheLastItem) {
  ComPtr<IWMPPlaylist> list;
  ASSERT_EQ(player->get_currentPlaylist(list.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(list->insertItem(0, Item(lumi::test::MediaFixture("mpeg1")).Get()), S_OK);
  ASSERT_EQ(list->insertItem(1, Item(lumi::test::MediaFixture("mp2")).Get()), S_OK);
  // Handing over the list opens its first item, so no URL has to be set; the events below are
  // those of an opened file followed by play.
  ASSERT_EQ(player->put_currentPlaylist(list.Get()), S_OK);
  ASSERT_EQ(controls->play(), S_OK);
  EXPECT_EQ(Pumped(), (Events{"Open 8", "Item a.mpg", "Open 13", "Play 10", "Play 3"}));
  // Rounded up to whole milliseconds, the clock's unit. The first step ends 50 ms before the item
  // does, and the next 100 ms carry the clock just past its end.
  const auto first = static_cast<uint64_t>(std::ceil(Duration() * 1000));
  EXPECT_TRUE(After(first - 50).empty());
  // Moving on to the next item goes straight to "Play 3", without the "Play 10" that opening by
  // hand gives.
  EXPECT_EQ(After(100), (Events{"Play 8", "Open 8", "Item f.mp2", "Open 13", "Play 3"}));
  // The second item starts when the end is handled, so the time by which the clock overran the
  // first item is not carried over.
  EXPECT_EQ(Position(), 0.0);
  const auto second = static_cast<uint64_t>(std::ceil(Duration() * 1000));
  EXPECT_EQ(After(second + 100), (Events{"Play 8", "Play 1"}));
  EXPECT_EQ(State(), wmppsStopped);
}

TEST_F(PlayerTest, TransportChecksItsArgumentsAndTheState) {
  ASSERT_EQ(Open(lumi::test::MediaFixture("mpeg1")), S_OK);
  ComPtr<IWMPControls2> controls2;
  ASSERT_EQ(controls->QueryInterface(IID_IWMPControls2, controls2.OutVoid()), S_OK);
  Pumped();
  // Stopping in Ready succeeds and posts nothing.
  EXPECT_EQ(controls->stop(), S_OK);  // Ready: nothing to stop
  EXPECT_TRUE(Pumped().empty());
  EXPECT_EQ(controls2->step(2), E_INVALIDARG);
  // 25 pictures a second: one step is 40 ms, and the item stays paused.
  EXPECT_EQ(controls2->step(1), S_OK);
  EXPECT_NEAR(Position(), 0.04, 1e-9);
  EXPECT_EQ(Pumped(), (Events{"Play 2"}));
  // The first step back reaches 0 from 0.04, and the second stays there instead of going negative.
  EXPECT_EQ(controls2->step(-1), S_OK);
  EXPECT_EQ(controls2->step(-1), S_OK);
  EXPECT_DOUBLE_EQ(Position(), 0.0);
  // NaN has to be refused by a check of its own, since every ordered comparison with it is false
  // and a range test such as "below zero" lets it through.
  EXPECT_EQ(controls->put_currentPosition(std::numeric_limits<double>::quiet_NaN()), E_INVALIDARG);
  EXPECT_EQ(controls->put_currentPosition(-1.0), E_INVALIDARG);
  // A seek past the end is accepted and cut to the item's length, unlike a negative one, which is
  // refused.
  EXPECT_EQ(controls->put_currentPosition(60.0), S_OK);
  EXPECT_DOUBLE_EQ(Position(), Duration());
  EXPECT_EQ(controls->next(), S_OK);  // the only item: stays
  EXPECT_EQ(controls->previous(), S_OK);
  // The list also covers the two steps back and the refused seeks since the last pump, so a count
  // of one shows that they posted nothing.
  EXPECT_EQ(Pumped().size(), 1u);  // the seek's PositionChange only
  ASSERT_EQ(controls->play(), S_OK);
  ASSERT_EQ(controls->stop(), S_OK);
  EXPECT_EQ(Pumped(), (Events{"Play 3", "Play 1"}));
  EXPECT_DOUBLE_EQ(Position(), 0.0);
  // An item of another playlist is not played.
  EXPECT_EQ(controls->playItem(Item(lumi::test::MediaFixture("mp2")).Get()), E_INVALIDARG);
  EXPECT_EQ(controls->playItem(nullptr), E_INVALIDARG);
}

TEST_F(PlayerTest, SettingsAreKeptAndReadBack) {
  LONG volume = 0;
  EXPECT_EQ(settings->get_volume(&volume), S_OK);
  EXPECT_EQ(volume, 50);
  EXPECT_EQ(settings->put_volume(33), S_OK);
  // A volume outside 0 to 100 is refused rather than cut to the range, and the 33 set before
  // stays.
  EXPECT_EQ(settings->put_volume(101), E_INVALIDARG);
  EXPECT_EQ(settings->put_volume(-1), E_INVALIDARG);
  EXPECT_EQ(settings->get_volume(&volume), S_OK);
  EXPECT_EQ(volume, 33);
  VARIANT_BOOL mute = VARIANT_FALSE;
  EXPECT_EQ(settings->put_mute(VARIANT_TRUE), S_OK);
  EXPECT_EQ(settings->get_mute(&mute), S_OK);
  EXPECT_EQ(mute, VARIANT_TRUE);
  // The mode is matched without regard to case and read back in lower case.
  EXPECT_EQ(player->put_uiMode(Bstr(u"MINI")), S_OK);
  EXPECT_EQ(player->put_uiMode(Bstr(u"bogus")), E_INVALIDARG);
  BSTR mode = nullptr;
  EXPECT_EQ(player->get_uiMode(&mode), S_OK);
  EXPECT_EQ(lumi::Utf16ToUtf8(mode), "mini");
  SysFreeString(mode);
  EXPECT_EQ(settings->put_rate(std::numeric_limits<double>::quiet_NaN()), E_INVALIDARG);
  EXPECT_EQ(settings->put_rate(0.0), E_INVALIDARG);

  // Seeded with the opposite of the expected answer, so a getter that succeeds without writing
  // fails the test.
  VARIANT_BOOL available = VARIANT_TRUE;
  const Bstr rate(u"Rate");
  EXPECT_EQ(settings->get_isAvailable(rate, &available), S_OK);
  EXPECT_EQ(available, VARIANT_FALSE);  // no item yet
  ASSERT_EQ(Open(lumi::test::MediaFixture("mpeg1")), S_OK);
  EXPECT_EQ(settings->get_isAvailable(rate, &available), S_OK);
  EXPECT_EQ(available, VARIANT_TRUE);
  // An item with an error takes the rate away again, although it is the current item.
  ASSERT_EQ(Open(lumi::test::MediaFixture("mpeg1") + ".gone"), S_OK);
  EXPECT_EQ(settings->get_isAvailable(rate, &available), S_OK);
  EXPECT_EQ(available, VARIANT_FALSE);
}

TEST_F(PlayerTest, EachAudioStreamIsOneLanguage) {
  ComPtr<IWMPControls3> controls3;
  ASSERT_EQ(controls->QueryInterface(IID_IWMPControls3, controls3.OutVoid()), S_OK);
  struct Case {
    const char* kind;
    LONG languages;
  };
  for (const Case& c : {Case{"mpeg1", 1}, Case{"m1v", 0}}) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(Open(lumi::test::MediaFixture(c.kind)), S_OK);
    LONG count = -1, index = -1, lcid = -1;
    EXPECT_EQ(controls3->get_audioLanguageCount(&count), S_OK);
    EXPECT_EQ(count, c.languages);
    EXPECT_EQ(controls3->get_currentAudioLanguageIndex(&index), S_OK);
    // Language numbers start at 1, so the current index equals the count in both cases: 1 for the
    // file with one audio stream and 0 for the one without sound.
    EXPECT_EQ(index, c.languages);
    EXPECT_EQ(controls3->getAudioLanguageID(c.languages + 1, &lcid), E_INVALIDARG);
    EXPECT_EQ(controls3->put_currentAudioLanguageIndex(c.languages + 1), E_INVALIDARG);
    if (c.languages) {
      EXPECT_EQ(controls3->getAudioLanguageID(1, &lcid), S_OK);
      EXPECT_EQ(lcid, 0);
    }
  }
}

TEST_F(PlayerTest, TheDispatchPointGetsTheEventsWithTheirPublishedArguments) {
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(player->QueryInterface(IID_IConnectionPointContainer, container.OutVoid()), S_OK);
  ComPtr<IConnectionPoint> dispatchPoint;
  ASSERT_EQ(container->FindConnectionPoint(DIID__WMPOCXEvents, dispatchPoint.ReleaseAndGetAddressOf()), S_OK);
  DispatchRecorder dispatch;
  DWORD dispatchCookie = 0;
  ASSERT_EQ(dispatchPoint->Advise(&dispatch, &dispatchCookie), S_OK);
  // The two points hand out different cookies, even though each has just one sink here.
  EXPECT_NE(dispatchCookie, cookie);
  // Seeded with a non-zero value to show that a refused Advise sets the cookie to zero. The
  // refusal comes from the recorder, which does not answer for IDispatch.
  DWORD refused = 9;
  EXPECT_EQ(dispatchPoint->Advise(&recorder, &refused), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(refused, 0u);

  ASSERT_EQ(Open(lumi::test::MediaFixture("mpeg1")), S_OK);
  ASSERT_EQ(controls->play(), S_OK);
  ASSERT_EQ(controls->put_currentPosition(0.5), S_OK);
  Pumped();
  // The same events in the same order as on the other point, each led by its dispatch id. The seek
  // starts from 0 because the clock has not moved since play().
  EXPECT_EQ(dispatch.calls, (Events{"5001 i4:8", "5806 item:a.mpg", "5001 i4:13", "5101 i4:10", "5101 i4:3",
                                    "5202 r8:0 r8:500"}));
  EXPECT_EQ(dispatchPoint->Unadvise(dispatchCookie), S_OK);
  EXPECT_EQ(dispatchPoint->Unadvise(dispatchCookie), CONNECT_E_NOCONNECTION);
  // Unadvise must drop the point's reference, as the recorder lives on this function's stack and
  // ends with it.
  EXPECT_EQ(dispatch.refs, 0u);
}

TEST_F(PlayerTest, ReleasingTheControlDropsTheEventsNotYetFired) {
  ASSERT_EQ(Open(lumi::test::MediaFixture("mpeg1")), S_OK);
  ASSERT_EQ(controls->play(), S_OK);
  // The events of opening and playing are still queued here. With these four released the test
  // holds no reference to the control, and TearDown finds no point to unadvise.
  point.Reset();
  controls.Reset();
  settings.Reset();
  player.Reset();  // the sink is still advised: the control lets go of it
  EXPECT_TRUE(Pumped().empty());
  // Well past the two-second item's end: the end timer must be gone with the control, or its
  // events would show up here.
  EXPECT_TRUE(After(5000).empty());
  EXPECT_EQ(recorder.refs, 0u);
}

TEST_F(PlayerTest, NoDiscMenusAndNoCdDrive) {
  ComPtr<IWMPPlayer3> player3;
  ASSERT_EQ(player->QueryInterface(IID_IWMPPlayer3, player3.OutVoid()), S_OK);
  ComPtr<IWMPDVD> dvd;
  ASSERT_EQ(player3->get_dvd(dvd.ReleaseAndGetAddressOf()), S_OK);
  VARIANT_BOOL available = VARIANT_TRUE;
  EXPECT_EQ(dvd->get_isAvailable(Bstr(u"titleMenu"), &available), S_OK);
  EXPECT_EQ(available, VARIANT_FALSE);
  // The menu call fails with the DVD domain error, in line with the answer that it is not
  // available.
  EXPECT_EQ(dvd->titleMenu(), VFW_E_DVD_INVALIDDOMAIN);
  ComPtr<IWMPCdromCollection> cds;
  ASSERT_EQ(player->get_cdromCollection(cds.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IWMPCdrom> cd;
  EXPECT_EQ(cds->getByDriveSpecifier(Bstr(u"D:"), cd.ReleaseAndGetAddressOf()), E_INVALIDARG);
  EXPECT_FALSE(cd);
}

}  // namespace
}  // namespace wmpstandin
