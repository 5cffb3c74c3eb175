// The CD+G, media-file and stream-buffer pairs over a recording seeking
// filter that both halves of a pair share through the graph.
#include <cmath>
#include <cstring>

#include "adapter_fixture.h"
#include "control/seeking_adapters.h"
#include "core/command_targets.h"
#include "core/filter_catalogue.h"
#include "graph/graph_ids.h"
#include "media/media_guids.h"
#include "seeking_filter.h"
#include "types/hresult.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;
using Log = std::vector<std::string>;

// Drives the control and information halves of a seeking pair and compares the calls that arrive
// at the filter with an exact log. Each test builds a graph, opens it under a media type, then
// calls control() or info(). Because the halves share one seeking object, a time format set by one
// is still in force when the other asks. The order of log entries therefore matters as much as the
// returned codes.
class SeekingPairs : public AdapterFixture {
 protected:
  // A source filter of the Stream Buffer Engine's class (source kind 11).
  static ComPtr<IBaseFilter> StreamBufferSource() {
    return graphtest::MakeFilter(u"Stream Buffer Source", {}, {IID_IFileSourceFilter}, CLSID_StreamBufferSource);
  }
  // Puts the recording filter ahead of the extra ones and builds the graph before opening it. The
  // returned pointer carries no reference of its own, so it must not be used once the filter has
  // been released. A second call in the same test builds and opens again with a new recorder.
  SeekingFilter* OpenWith(int32_t type, const CLSID& clsid = GUID_NULL, std::vector<ComPtr<IBaseFilter>> extra = {},
                          bool streamBuffer = false) {
    SeekingFilter* seeking = nullptr;
    extra.insert(extra.begin(), MakeSeekingFilter(&seeking, clsid, streamBuffer));
    BuildGraph(false, extra);
    Open(type);
    return seeking;
  }
};

TEST_F(SeekingPairs, CdgSeeksByTimeCodeAtThirtyFramesAndCutsPositionsTo32Bits) {
  SeekingFilter* seeking = OpenWith(17, CLSID_QVACD);
  ASSERT_NE(dynamic_cast<CMediaControlType17*>(engine->mediaControl.get()), nullptr);
  // 1 min 2 s and 15 of 30 frames is 62.5 s, or 625,000,000 units of 100 ns, the first seek in the
  // log.
  DVD_HMSF_TIMECODE tc{0, 1, 2, 15};
  engine->frameStepFlag = 1;
  EXPECT_EQ(control()->PlayAtTime(&tc, 5, nullptr), S_OK);
  EXPECT_EQ(engine->frameStepFlag, 0);
  EXPECT_EQ(control()->SeekToPosition64(0x100000005ull, 5, nullptr), S_OK);
  EXPECT_EQ(control()->PlayForwards(2.0, 5, nullptr), S_OK);  // the rate stays
  EXPECT_EQ(control()->PlayBackwards(2.0, 5, nullptr), E_NOTIMPL);
  // The second seek lost its upper half: 0x100000005 became 5. Flags 9 are absolute positioning
  // plus return time. No "rate" entry appears although PlayForwards succeeded, which is why
  // GetRate below still reads 1.0.
  EXPECT_EQ(seeking->log, (Log{"seek 625000000 9", "format bytes", "seek 5 9"}));
  double rate = 0;
  EXPECT_EQ(info()->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 1.0);
}

TEST_F(SeekingPairs, CdgLocationComesFromTheAudioCdSource) {
  SeekingFilter* seeking = OpenWith(17, CLSID_QVACD);
  seeking->positionTime = 37'239'990'000;  // 3,723,999 ms
  DVD_PLAYBACK_LOCATION2 location{};
  EXPECT_EQ(info()->GetCurrentLocation(&location), S_OK);
  EXPECT_EQ(location.TitleNum, 1u);
  EXPECT_EQ(location.ChapterNum, 1u);
  EXPECT_EQ(location.TimeCode.bHours, 1);
  EXPECT_EQ(location.TimeCode.bSeconds, 3);
  // 3,723,999 ms is 1 h 2 min 3.999 s; 0.999 * 30 = 29.97 is cut to 29, so the frame never reaches
  // 30.
  EXPECT_EQ(location.TimeCode.bFrames, 29);
  EXPECT_EQ(location.TimeCodeFlags, 2u);
}

TEST_F(SeekingPairs, FileSeekToTimeTruncatesAndSetsMediaTimeAgainAfterAByteSeek) {
  SeekingFilter* seeking = OpenWith(34);
  ASSERT_NE(dynamic_cast<CMediaControlType34*>(engine->mediaControl.get()), nullptr);
  seeking->durationTime = 100'010'000;  // 10,001 ms
  EXPECT_EQ(control()->SeekToPosition(7, 5, nullptr), S_OK);
  EXPECT_EQ(control()->SeekToTime(0.25, 5, nullptr), S_OK);
  // A quarter of 10,001 ms is 2500.25, cut to whole milliseconds: 2500 ms is 25,000,000 units.
  // Without the second format change that number would be taken as a byte offset.
  EXPECT_EQ(seeking->log, (Log{"caps 1", "format bytes", "seek 7 9", "caps 1", "format time", "seek 25000000 9"}));
  seeking->log.clear();
  // NaN compares false with everything, so a test for "below 0 or above 1" alone would let it
  // through. Refusal comes before the filter is touched, hence the empty log.
  for (double bad : {std::nan(""), -0.5, 1.5}) EXPECT_EQ(control()->SeekToTime(bad, 5, nullptr), E_INVALIDARG);
  EXPECT_TRUE(seeking->log.empty());
}

TEST_F(SeekingPairs, InformationReadsBytesOnlyInBytes) {
  SeekingFilter* seeking = OpenWith(34);
  seeking->durationTime = 100'010'000;
  seeking->durationBytes = 5'000'000;
  EXPECT_EQ(control()->SeekToPosition(7, 5, nullptr), S_OK);  // the shared object is now in bytes
  LONGLONG value = 0;
  // The recorder answers in its current format, so getting the time value here proves that the
  // information half changed the format first.
  EXPECT_EQ(info()->GetDuration(&value, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(value, 100'010'000);
  EXPECT_EQ(info()->GetDuration(&value, &TIME_FORMAT_BYTE), S_OK);
  EXPECT_EQ(value, 5'000'000);
  EXPECT_EQ(info()->GetDuration(&value, nullptr), E_POINTER);
}

TEST_F(SeekingPairs, FileSeekToPosition64KeepsAll64BitsAlsoThroughCommand18) {
  SeekingFilter* seeking = OpenWith(34);
  EXPECT_EQ(control()->SeekToPosition64(0x100000005ull, 5, nullptr), S_OK);
  ResetCommandTargets();
  // The halves combine to 1 * 4294967296 + 5 = 4294967301, the same position as the direct call.
  int64_t words[2] = {5, 1};  // the command block's two slots: low and high half
  EXPECT_EQ(engine->ExecCommand(18, words), S_OK);
  // The second seek has no format entry because the shared object is already in bytes; the
  // capability check is repeated for each seek.
  EXPECT_EQ(seeking->log, (Log{"caps 1", "format bytes", "seek 4294967301 9", "caps 1", "seek 4294967301 9"}));
}

TEST_F(SeekingPairs, ARefusedByteFormatEndsByteSeeksAndByteQueries) {
  SeekingFilter* seeking = OpenWith(34);
  seeking->bytesSupported = false;
  EXPECT_EQ(control()->SeekToPosition(7, 5, nullptr), E_ABORT);
  LONGLONG value = 0;
  // Each half finds out for itself: the query still gets E_ABORT after the control half was
  // refused, and only its next byte query gets E_INVALIDARG.
  EXPECT_EQ(info()->GetCurrentPosition(&value, &TIME_FORMAT_BYTE), E_ABORT);
  // Support comes back, yet the calls below fail without reaching the filter: a refusal is
  // remembered for the life of the pair.
  seeking->bytesSupported = true;
  seeking->log.clear();
  EXPECT_EQ(control()->SeekToPosition(7, 5, nullptr), E_INVALIDARG);
  EXPECT_EQ(control()->SeekToPosition64(7, 5, nullptr), E_INVALIDARG);
  EXPECT_EQ(info()->GetCurrentPosition(&value, &TIME_FORMAT_BYTE), E_INVALIDARG);
  EXPECT_TRUE(seeking->log.empty());
}

TEST_F(SeekingPairs, ScanLimitsFollowTheSplitterAndTheAudioDecoder) {
  graphtest::PrivateFilter* raw = nullptr;
  auto splitter = PrivateFilterOf({priv::ScanLimits::kIid}, &raw, CLSID_QVMSPLTER);
  raw->fake().On<priv::ScanLimits::Query>([](uint32_t id, uint32_t* value) {
    *value = id == 5 ? 8 : 4;
    return S_OK;
  });
  OpenWith(34, GUID_NULL, {splitter});
  ULONG forward = 0, backward = 0;
  EXPECT_EQ(info()->GetScanSpeedLimits(&forward, &backward), S_OK);
  EXPECT_EQ(forward, 32u);
  EXPECT_EQ(backward, 4u);

  auto mobile = graphtest::MakeFilter(u"3GPP", {}, {}, CLSID_QV3GPP);
  auto decoder = graphtest::MakeFilter(u"Audio", {}, {GetGraphIds().audioDecoderRate});
  OpenWith(34, GUID_NULL, {mobile, decoder});
  // S_FALSE still fills both values: 2 and 0 replace the 32 and 4 left from the first graph.
  EXPECT_EQ(info()->GetScanSpeedLimits(&forward, &backward), S_FALSE);
  EXPECT_EQ(forward, 2u);
  EXPECT_EQ(backward, 0u);
}

TEST_F(SeekingPairs, AudioAttributesComeFromTheDecodersStreamFormat) {
  OpenWith(34);
  CommandTargetTable().CAudioControl_GetStreamFormat = [](IAudioControl*, void* record) -> HRESULT {
    // The code 4 has to be translated, since in the DVD enumeration 4 is an MPEG-2 format and not
    // DTS. The channel count is the low byte of 0x106, which gives 6.
    const uint32_t values[3] = {4, 48000, 0x106};
    std::memcpy(record, values, sizeof values);
    return S_OK;
  };
  DVD_AudioAttributes attributes{};
  attributes.bQuantization = 24;  // not the decoder's: kept
  EXPECT_EQ(info()->GetAudioAttributes(0, &attributes), S_OK);
  EXPECT_EQ(attributes.AudioFormat, DVD_AudioFormat_DTS);
  EXPECT_EQ(attributes.dwFrequency, 48000u);
  EXPECT_EQ(attributes.bNumberOfChannels, 6);
  EXPECT_EQ(attributes.Language, 0x7Fu);
  EXPECT_EQ(attributes.bQuantization, 24);
  // A file has only stream 0 here, so index 1 is refused as an argument. The decoder's own
  // failure, below, is passed on unchanged.
  EXPECT_EQ(info()->GetAudioAttributes(1, &attributes), E_INVALIDARG);
  CommandTargetTable().CAudioControl_GetStreamFormat = [](IAudioControl*, void*) -> HRESULT { return E_NOTIMPL; };
  EXPECT_EQ(info()->GetAudioAttributes(0, &attributes), E_NOTIMPL);
}

TEST_F(SeekingPairs, FileSubpictureStreamsGoThroughTheSubtitleFilter) {
  graphtest::PrivateFilter* raw = nullptr;
  auto subtitles = PrivateFilterOf({priv::SubtitleControl::kIid}, &raw);
  raw->fake().On<priv::SubtitleControl::GetStream>([](uint32_t* count, uint32_t* current, int32_t* off) {
    *count = 2;
    *current = 0;
    *off = 0;
    return S_OK;
  });
  OpenWith(34, GUID_NULL, {subtitles});
  EXPECT_EQ(control()->SelectSubpictureStream(1, 5, nullptr), S_OK);
  EXPECT_EQ(control()->SelectSubpictureStream(2, 5, nullptr), E_NOTIMPL);
  EXPECT_EQ(control()->SetSubpictureState(0, 5, nullptr), S_OK);
  // Selecting stream 1 reads the count (14) and then sets the stream (10). Selecting stream 2
  // stops after the read, since a count of 2 allows only 0 and 1. The state change is the single
  // call 12.
  EXPECT_EQ(Methods(raw->fake()), (Log{"SubtitleControl.14", "SubtitleControl.10", "SubtitleControl.14",
                                       "SubtitleControl.12"}));
  // Navigator operations a file has no counterpart for stay unsupported.
  EXPECT_EQ(control()->ShowMenu(DVD_MENU_Root, 5, nullptr), E_NOTIMPL);
}

TEST_F(SeekingPairs, FileSubpictureStateSucceedsWithoutASubtitleFilter) {
  OpenWith(34);
  EXPECT_EQ(control()->SetSubpictureState(1, 5, nullptr), S_OK);
  // Unlike the state, a stream cannot be chosen without the filter: even index 0 is refused.
  EXPECT_EQ(control()->SelectSubpictureStream(0, 5, nullptr), E_NOTIMPL);
}

TEST_F(SeekingPairs, StreamBufferRateFallsBackToTheGraphThenResetsTheNavigatorProperty) {
  SeekingFilter* seeking = OpenWith(34, GUID_NULL, {StreamBufferSource()}, true);
  ASSERT_NE(dynamic_cast<CMediaControlType34Alt*>(engine->mediaControl.get()), nullptr);
  engine->frameStepFlag = 1;
  EXPECT_EQ(control()->PlayForwards(2.0, 5, nullptr), S_OK);
  EXPECT_EQ(engine->frameStepFlag, 0);
  seeking->rateResult = E_FAIL;  // both the stream buffer and the graph (which forwards to it) refuse
  EXPECT_EQ(control()->PlayBackwards(2.0, 5, nullptr), E_FAIL);
  // The refused rate appears twice because the graph's attempt ends at the same filter; the
  // accepted rate 2 needed only one.
  EXPECT_EQ(seeking->log, (Log{"rate 2", "rate -2", "rate -2"}));
  EXPECT_EQ(control()->SetSubpictureState(1, 5, nullptr), E_NOTIMPL);
}

// The source's class alone is not enough: with no recorder in the graph, nothing answers stream
// buffer seeking.
TEST_F(SeekingPairs, WithoutStreamBufferSeekingNoPairIsMade) {
  BuildGraph(false, {StreamBufferSource()});
  Open(34);
  EXPECT_TRUE(HasNullPair());
}

}  // namespace
}  // namespace controltest
