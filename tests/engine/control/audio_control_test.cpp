// The audio control over test graphs: binding, rebinding and the null
// wrapper, the stream-information masks, the speaker mode's side effects,
// the settings that clear capability bits, channel levels, name lists and
// the dispatcher's rows.
#include <cstring>

#include <unistd.h>

#include "com/com_runtime.h"
#include "compound_files.h"
#include "core/engine_module.h"
#include "paths/paths.h"
#include "support/test_support.h"
#include "types/text.h"
#include "control_fixture.h"
#include "core/command_targets.h"
#include "core/dx_settings.h"
#include "core/engine_parts.h"
#include "core/registry_helpers.h"
#include "quiet_parts.h"
#include "media/decoder_interfaces.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;
using lumi::test::PrivateCall;

// The binding tests tell these interfaces apart by the recorded call names, so a bound kV1 shows
// up as "AudioOutputModeA." calls and a bound kV2 as "AudioDecoderControl." calls.
const GUID kV1 = priv::AudioOutputModeA::kIid;
const GUID kV2 = priv::AudioDecoderControl::kIid;
const GUID kV3 = priv::AudioOutputModeB::kIid;

// Calls on the filter whose names start with `prefix` ("AudioDecoderControl.").
std::vector<PrivateCall> CallsOf(const lumi::test::PrivateFake& fake, const std::string& prefix) {
  std::vector<PrivateCall> out;
  // rfind with position 0 can match only at the start of the name, so this is a prefix test and
  // not a search. "AudioDecoderControl.33" drops "AudioDecoderControl.32", but it would also keep
  // a method whose longer number begins with 33. Ending the prefix with the dot selects a whole
  // interface.
  for (const auto& c : fake.Calls())
    if (c.method.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

// Tests drive the control and then compare what the fakes recorded. Which decoder is bound carries
// over from one call to the next within a test, so the order of adding filters, calling and
// releasing decides the results.
class AudioControlTest : public EngineOnGraph {
 protected:
  // The cast is unchecked and relies on MMIF_AUDIO_CONTROL naming this interface. The engine is
  // asked again on each use, so the tests keep no pointer of their own.
  IAudioControl* audio() const { return static_cast<IAudioControl*>(engine->GetInterface(MMIF_AUDIO_CONTROL)); }

  // The system MPEG audio decoder (stand-in) in the graph.
  ComPtr<IBaseFilter> AddMpegCodec() {
    // Created by class id, as a real graph would get it, and returned so that a test can query the
    // same instance for IMpegAudioDecoder and see what the control did to it.
    ComPtr<IBaseFilter> codec;
    EXPECT_EQ(CoCreateInstance(CLSID_CMpegAudioCodec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, codec.OutVoid()),
              S_OK);
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(codec.Get(), u"MPEG Audio Decoder")));
    return codec;
  }
  // A layout A decoder answering GetStreamFormat with `format`.
  graphtest::PrivateFilter* AddDecoderWithFormat(const AudioStreamFormat& format) {
    graphtest::PrivateFilter* f = AddDecoder({kV2});
    // The handler holds its own copy of the format, because the caller's variable may be gone by
    // the time the control asks. The record arrives untyped and must have room for a whole
    // AudioStreamFormat.
    f->fake().On<priv::AudioDecoderControl::GetStreamFormat>([format](void* record) {
      std::memcpy(record, &format, sizeof format);
      return S_OK;
    });
    return f;
  }
};

TEST_F(AudioControlTest, BindsTheFirstVersionInItsOrder) {
  // The filter lists kV3 before kV1, yet version 1 is bound: the control's order of preference
  // decides, not the order in which the filter names its interfaces.
  graphtest::PrivateFilter* f = AddDecoder({kV3, kV1});
  int32_t version = -1;
  EXPECT_EQ(audio()->GetDecoderVersion(&version), S_OK);
  EXPECT_EQ(version, 1);
  EXPECT_EQ(audio()->SetAudioProperty(4, 9), S_OK);
  ASSERT_EQ(CallsOf(f->fake(), "AudioOutputModeA.").size(), 1u);
  EXPECT_EQ(CallsOf(f->fake(), "AudioOutputModeA.")[0].method, "AudioOutputModeA.33");
  // The caller passes only an id and a value; the control puts group 1 in front, so (4, 9) reaches
  // the decoder as {1, 4, 9}.
  EXPECT_EQ(CallsOf(f->fake(), "AudioOutputModeA.")[0].args, (std::vector<uint64_t>{1, 4, 9}));
  EXPECT_TRUE(CallsOf(f->fake(), "AudioOutputModeB.").empty());
}

TEST_F(AudioControlTest, RebindTakesTheMpegFormInItsOwnOrder) {
  graphtest::PrivateFilter* f = AddDecoder({kV1, kV3});
  // Without the system MPEG audio decoder: no wrapper, the next call binds
  // afresh (V1 first).
  EXPECT_EQ(audio()->RebindDecoder(), E_NOINTERFACE);
  int32_t version = -1;
  EXPECT_EQ(audio()->GetDecoderVersion(&version), S_OK);
  EXPECT_EQ(version, 1);
  int32_t enabled = -1;
  EXPECT_EQ(audio()->IsOptionEnabled(&enabled), S_OK);  // layout A method 14 answers S_OK, word 0
  EXPECT_EQ(enabled, 0);

  // With the codec in the graph the same rebind succeeds, and the reported version moves from 1 to
  // 2 although the private filter is unchanged.
  ComPtr<IBaseFilter> codec = AddMpegCodec();
  EXPECT_EQ(audio()->RebindDecoder(), S_OK);
  EXPECT_EQ(audio()->GetDecoderVersion(&version), S_OK);
  EXPECT_EQ(version, 2);
  // The count is taken after binding, so the comparison below covers only the option and dual mode
  // calls and shows that they bypass the private decoder.
  const size_t before = f->fake().Calls().size();
  // The MPEG form answers the option flag itself and the dual mode through
  // the MPEG decoder.
  EXPECT_EQ(audio()->IsOptionEnabled(&enabled), S_OK);
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(audio()->SetDualMode(2), S_OK);
  int32_t mode = -1;
  EXPECT_EQ(audio()->GetDualMode(&mode), S_OK);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(f->fake().Calls().size(), before);
  // Asking the codec directly proves that the mode was stored there and not merely remembered by
  // the control. The starting value 9 is no dual mode, so a read that wrote nothing would fail the
  // check.
  ComPtr<IMpegAudioDecoder> mpeg;
  ASSERT_EQ(codec->QueryInterface(IID_IMpegAudioDecoder, mpeg.OutVoid()), S_OK);
  ULONG dual = 9;
  EXPECT_EQ(mpeg->get_DualMode(&dual), S_OK);
  EXPECT_EQ(dual, AM_MPEG_AUDIO_DUAL_RIGHT);
}

TEST_F(AudioControlTest, NullWrapperStaysUntilReleased) {
  int32_t value = -1;
  // This first call finds no decoder and leaves the null wrapper bound. The null wrapper itself
  // writes no output, so the 2 in the caller's word comes from the control although the call
  // fails.
  EXPECT_EQ(audio()->PassThrough5(&value), E_NOINTERFACE);
  EXPECT_EQ(value, 2);
  // The decoder arrives too late: a failed search is remembered, so later calls keep answering
  // E_NOINTERFACE and the new filter records no call.
  graphtest::PrivateFilter* f = AddDecoder({kV2});
  int32_t bound = -1;
  EXPECT_EQ(audio()->IsDecoderBound(&bound), S_OK);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(audio()->SetMute(1), E_NOINTERFACE);
  EXPECT_TRUE(f->fake().Calls().empty());
  // Releasing drops the null wrapper, and the next call searches the graph again. That is why the
  // same SetMute now succeeds and arrives as method 35.
  EXPECT_EQ(audio()->ReleaseDecoder(), S_OK);
  EXPECT_EQ(audio()->SetMute(1), S_OK);
  ASSERT_EQ(f->fake().Calls().size(), 1u);
  EXPECT_EQ(f->fake().Calls()[0].method, "AudioDecoderControl.35");
}

TEST_F(AudioControlTest, StreamInfoMasks) {
  // The first four fields fill the decoder's AudioStreamFormat; the last two are the rate and mask
  // expected from GetStreamInfo.
  struct Case {
    int32_t format, arrangement, lfe, khz;
    int32_t rate;
    uint32_t mask;
  };
  // The rate is the kHz figure times 1000, so 44 gives 44000. The mask depends on the format code
  // as well as the arrangement: arrangement 6 with lfe 1 gives 0x3 for format 2 but 0x3B for
  // format 1. Format 4 with arrangement 12 must give a mask of 0, and format 3 with arrangement 18
  // gives 0xFF.
  for (const Case& c : {Case{4, 0, 1, 48, 48000, 0xC}, Case{2, 3, 0, 44, 44000, 0x4}, Case{2, 6, 1, 48, 48000, 0x3},
                        Case{1, 6, 1, 48, 48000, 0x3B}, Case{1, 15, 1, 96, 96000, 0x3F}, Case{4, 12, 0, 48, 48000, 0},
                        Case{3, 18, 0, 48, 48000, 0xFF}}) {
    // Both steps are needed for each case. Removing the filters alone would leave the previous
    // decoder bound, and its format would be tested again.
    RemoveAllFilters(graph.Get());
    audio()->ReleaseDecoder();
    AudioStreamFormat format{};
    format.formatCode = c.format;
    format.arrangement = c.arrangement;
    format.lfe = c.lfe;
    format.sampleRateKHz = c.khz;
    AddDecoderWithFormat(format);
    int32_t rate = 0;
    // A start value that no case expects, so the case with mask 0 passes only if the zero is
    // really written.
    uint32_t mask = 0xDEAD;
    EXPECT_EQ(audio()->GetStreamInfo(&rate, &mask), S_OK);
    EXPECT_EQ(rate, c.rate) << c.format << "/" << c.arrangement;
    EXPECT_EQ(mask, c.mask) << c.format << "/" << c.arrangement;
  }
}

// Replaces one entry of the shared command target table, so that the option values meant for the
// graph utility land in a vector that the test can compare.
class SpeakerModeTest : public AudioControlTest {
 protected:
  void SetUp() override {
    AudioControlTest::SetUp();
    // The whole table is copied before its entry is replaced; TearDown depends on this copy.
    saved = CommandTargetTable();
    g_options = &options;
    // The lambda captures nothing and so reaches the running test's vector through the static
    // pointer, which must be set first.
    CommandTargetTable().TGraphUtility_SetDecoderOption54 = [](TGraphUtility*, uint32_t value) -> HRESULT {
      g_options->push_back(value);
      return S_OK;
    };
  }
  void TearDown() override {
    // The table outlives the fixture. Left in place, the replacement would push into the vector of
    // a finished test.
    CommandTargetTable() = saved;
    AudioControlTest::TearDown();
  }
  static std::vector<uint32_t>* g_options;
  std::vector<uint32_t> options;
  CommandTargets saved;
};
std::vector<uint32_t>* SpeakerModeTest::g_options = nullptr;

TEST_F(SpeakerModeTest, TypeTwoPassesTheChannelCodeAndTheRouteClears) {
  AddDecoder({kV2});
  // The replaced table entry takes a TGraphUtility, so the test first makes sure that the builder
  // has one.
  ASSERT_NE(builder()->utility, nullptr);
  engine->mediaType = 2;
  engine->speakerMode = 7;
  // A value with its upper half set keeps that half and gets 2 in the lower one: 0xFFFF0000
  // becomes 0xFFFF0002. This call leaves the engine's speakerMode at 7, while the plain value 32
  // below clears it to 0.
  EXPECT_EQ(audio()->SetSpeakerMode(0xFFFF0000u), S_OK);
  EXPECT_EQ(engine->speakerMode, 7);
  EXPECT_EQ(audio()->SetSpeakerMode(32), S_OK);
  EXPECT_EQ(engine->speakerMode, 0);
  EXPECT_EQ(audio()->SetSpeakerMode(0x00010020u), S_OK);
  EXPECT_EQ(audio()->SetSpeakerMode(64), S_OK);
  // One option per call, in order. The plain values 32 and 64 turn into 6 and 7, while 0x00010020
  // becomes 0x00010002, so its lower 0x20 is not translated to 6.
  EXPECT_EQ(options, (std::vector<uint32_t>{0xFFFF0002u, 0x06, 0x00010002u, 0x07}));
  // Media type 1 still sets the decoder's mode and returns S_OK but sends no option, so the count
  // stays at four.
  engine->mediaType = 1;
  EXPECT_EQ(audio()->SetSpeakerMode(16), S_OK);
  EXPECT_EQ(options.size(), 4u);
}

TEST_F(SpeakerModeTest, DecoderFailureStopsBeforeTheNavigator) {
  graphtest::PrivateFilter* f = AddDecoder({kV2});
  // The decoder refuses the mode. Its error is returned and no option is sent, yet the engine's
  // speakerMode is cleared from 4 to 0 all the same.
  f->fake().On<priv::AudioDecoderControl::SetSpeakerMode>([](uint32_t) { return E_FAIL; });
  engine->mediaType = 2;
  engine->speakerMode = 4;
  EXPECT_EQ(audio()->SetSpeakerMode(5), E_FAIL);
  EXPECT_EQ(engine->speakerMode, 0);
  EXPECT_TRUE(options.empty());
}

TEST_F(AudioControlTest, OutputCapsBit0x10BySettings) {
  const std::string root = GetSettingsRegistryRoot();
  graphtest::PrivateFilter* f = AddDecoder({kV2});
  // The decoder offers 0x31, which is 0x20, 0x10 and 0x01. Only 0x10 depends on the settings, so
  // each case expects either 0x31 or 0x21.
  f->fake().On<priv::AudioDecoderControl::GetOutputCaps>([](uint32_t, uint32_t* caps) {
    *caps = 0x31;
    return S_OK;
  });
  struct Case {
    int32_t dsauren, removeIfCaps;  // -1: absent
    uint32_t caps;
  };
  // Bit 0x10 survives only with DSAUREN at 1, and then AU_REMOVE_IFCAPS at 2 still takes it away.
  // An absent DSAUREN clears the bit just as 2 does.
  for (const Case& c : {Case{-1, -1, 0x21}, Case{1, -1, 0x31}, Case{2, -1, 0x21}, Case{1, 2, 0x21}, Case{1, 1, 0x31}}) {
    // Both values are deleted in each round, since a value written by an earlier case would
    // otherwise still count where -1 means absent.
    RegDeleteNamedValue(HKEY_LOCAL_MACHINE, root.c_str(), "DSAUREN");
    RegDeleteNamedValue(HKEY_LOCAL_MACHINE, root.c_str(), "AU_REMOVE_IFCAPS");
    if (c.dsauren >= 0) RegWriteDword(HKEY_LOCAL_MACHINE, root.c_str(), "DSAUREN", c.dsauren);
    if (c.removeIfCaps >= 0) RegWriteDword(HKEY_LOCAL_MACHINE, root.c_str(), "AU_REMOVE_IFCAPS", c.removeIfCaps);
    uint32_t caps = 0;
    EXPECT_EQ(audio()->GetOutputCaps(3, &caps), S_OK);
    EXPECT_EQ(caps, c.caps) << c.dsauren << "," << c.removeIfCaps;
  }
  // Registry values are not tied to this fixture, so they are removed here to keep them from
  // steering other tests.
  RegDeleteNamedValue(HKEY_LOCAL_MACHINE, root.c_str(), "DSAUREN");
  RegDeleteNamedValue(HKEY_LOCAL_MACHINE, root.c_str(), "AU_REMOVE_IFCAPS");
  // A failing decoder leaves the caps as they were.
  f->fake().On<priv::AudioDecoderControl::GetOutputCaps>([](uint32_t, uint32_t*) { return E_FAIL; });
  // With DSAUREN absent again, a successful call would clear 0x10. Starting from just that bit
  // shows that the clearing is skipped when the decoder fails.
  uint32_t caps = 0x10;
  EXPECT_EQ(audio()->GetOutputCaps(3, &caps), E_FAIL);
  EXPECT_EQ(caps, 0x10u);
}

TEST_F(AudioControlTest, DecoderCapsClearBitsWithoutTheirFilters) {
  graphtest::PrivateFilter* f = AddDecoder({kV2});
  // Both bytes get the same bits, 0x01 and 0x04, so the checks show that only byte 2 depends on
  // other filters in the graph.
  f->fake().On<priv::AudioDecoderControl::GetDecoderCaps>([](uint8_t* caps) {
    caps[2] = 0x05;
    caps[3] = 0x05;
    return S_OK;
  });
  uint8_t caps[8] = {};
  EXPECT_EQ(audio()->GetDecoderCaps(caps), S_OK);
  EXPECT_EQ(caps[2], 0x00);
  EXPECT_EQ(caps[3], 0x05);
  // With the renderer's name source and the capture audio filter both stay.
  AddPrivate({priv::AudioRendererNameSource::kIid});
  ComPtr<IBaseFilter> theatre = graphtest::MakeFilter(u"ATI Rage Theatre Audio", {});
  ASSERT_TRUE(SUCCEEDED(graph->AddFilter(theatre.Get(), u"ATI Rage Theatre Audio")));
  // The decoder reports its caps afresh on each call, so bits cleared by the first call can come
  // back once the filters are present.
  EXPECT_EQ(audio()->GetDecoderCaps(caps), S_OK);
  EXPECT_EQ(caps[2], 0x05);
}

TEST_F(AudioControlTest, ChannelLevelsMapToGroupFiveInTheirOrder) {
  graphtest::PrivateFilter* f = AddDecoder({kV2});
  // Six different values, so that a level sent to the wrong property shows up in the comparison.
  const int32_t levels[6] = {10, 11, 12, 13, 14, 15};
  EXPECT_EQ(audio()->SetChannelLevels(levels), S_OK);
  std::vector<std::vector<uint64_t>> sets;
  for (const auto& c : CallsOf(f->fake(), "AudioDecoderControl.33")) sets.push_back(c.args);
  // The levels go to group 5, properties 7 to 12, with the third and fourth swapped: property 9
  // gets levels[3], which is 13, and property 10 gets levels[2], which is 12.
  EXPECT_EQ(sets, (std::vector<std::vector<uint64_t>>{
                      {5, 7, 10}, {5, 8, 11}, {5, 9, 13}, {5, 10, 12}, {5, 11, 14}, {5, 12, 15}}));
  // Reading stops at the first failure, which is returned.
  f->fake().On<priv::AudioDecoderControl::GetProperty>([](uint32_t, uint32_t id, int32_t* value) {
    // Properties 7 and 8 are read first and give 700 and 800. Property 9 belongs to read[3], so
    // its failure leaves that element alone, and read[2] keeps -1 because property 10 is no longer
    // asked for.
    if (id == 9) return E_FAIL;
    *value = static_cast<int32_t>(id) * 100;
    return S_OK;
  });
  int32_t read[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(audio()->GetChannelLevels(read), E_FAIL);
  EXPECT_EQ(read[0], 700);
  EXPECT_EQ(read[1], 800);
  EXPECT_EQ(read[2], -1);
  EXPECT_EQ(read[3], -1);
}

TEST_F(AudioControlTest, NameListsKeepFiveAndCutNames) {
  graphtest::PrivateFilter* f = AddPrivate({priv::AudioRendererNameSource::kIid});
  // Restart and Next share this counter through the handlers. Without a restart between the kinds,
  // kind 2 would begin at 5, get -1 at once and end up empty.
  auto next = std::make_shared<int>(0);
  f->fake().On<priv::AudioRendererNameSource::Restart>([next] {
    *next = 0;
    return S_OK;
  });
  // Kind 1 has seven identifiers (100...106), kind 2 one (200).
  f->fake().On<priv::AudioRendererNameSource::Next>([next](int32_t kind) -> HRESULT {
    const int i = (*next)++;
    if (kind == 1) return i < 7 ? 100 + i : -1;
    return i < 1 ? 200 : -1;
  });
  f->fake().On<priv::AudioRendererNameSource::GetName>([](int32_t id, char* text) {
    // An identifier whose name cannot be read still takes its place in the list. It appears below
    // as index 1 of kind 1 with an empty name, so the later indexes do not shift.
    if (id == 101) return E_FAIL;  // no name
    std::strcpy(text, id == 100 ? "Speakers" : "Line");
    return S_OK;
  });
  EXPECT_EQ(audio()->RefreshNameLists(), S_OK);
  int32_t count = -1;
  EXPECT_EQ(audio()->GetNameCount(1, &count), S_OK);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(audio()->GetNameCount(2, &count), S_OK);
  EXPECT_EQ(count, 1);
  // No sixth identifier was asked for.
  int kindOneNexts = 0;
  // Method 9 is Next, and its only argument is the kind. Five calls for kind 1 show that the
  // refresh stops at its limit without waiting for the -1 that ends a list.
  for (const auto& c : CallsOf(f->fake(), "AudioRendererNameSource.9"))
    if (c.args == std::vector<uint64_t>{1}) ++kindOneNexts;
  EXPECT_EQ(kindOneNexts, 5);
  char buffer[16];
  // Filled with 'x' so that the terminator must come from GetName. A length of 4 leaves room for
  // three characters and the zero, hence "Spe".
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(audio()->GetName(1, 0, buffer, 4), S_OK);
  EXPECT_STREQ(buffer, "Spe");
  EXPECT_EQ(audio()->GetName(1, 0, buffer, sizeof buffer), S_OK);
  EXPECT_STREQ(buffer, "Speakers");
  EXPECT_EQ(audio()->GetName(1, 1, buffer, sizeof buffer), S_OK);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(audio()->GetName(2, 0, buffer, sizeof buffer), S_OK);
  EXPECT_STREQ(buffer, "Line");
  // Each row breaks one rule: an index equal to the count of 5, an index equal to the count of 1,
  // an unknown kind, and a length of 0 that cannot even hold the terminator.
  for (auto [kind, index, length] : {std::tuple{1, 5u, 16u}, std::tuple{2, 1u, 16u}, std::tuple{3, 0u, 16u},
                                     std::tuple{1, 0u, 0u}}) {
    EXPECT_EQ(audio()->GetName(kind, index, buffer, length), E_INVALIDARG) << kind << " " << index << " " << length;
  }
  EXPECT_EQ(audio()->GetName(1, 0, nullptr, 4), E_INVALIDARG);
  EXPECT_EQ(audio()->GetNameCount(0, &count), E_INVALIDARG);
  EXPECT_EQ(audio()->GetNameCount(1, nullptr), E_INVALIDARG);
  // Without the name source the lists empty and the lookup's failure returns.
  RemoveAllFilters(graph.Get());
  EXPECT_TRUE(FAILED(audio()->RefreshNameLists()));
  // The lists are cleared even though the refresh fails, so the old names do not linger; an empty
  // list is a valid answer and not an error.
  EXPECT_EQ(audio()->GetNameCount(1, &count), S_OK);
  EXPECT_EQ(count, 0);
}

TEST_F(AudioControlTest, RangedReadsKeepTheCallersWordOutsideTheirRange) {
  graphtest::PrivateFilter* f = AddDecoder({kV2});
  f->fake().On<priv::AudioDecoderControl::GetDualMode>([](int32_t* mode) {
    *mode = 5;
    return S_OK;
  });
  int32_t mode = 42;
  // The decoder succeeds but reports 5, which is outside the range. The control turns this into
  // E_UNEXPECTED and does not hand the value on, so the caller's 42 stays.
  EXPECT_EQ(audio()->GetDualMode(&mode), E_UNEXPECTED);
  EXPECT_EQ(mode, 42);
  // Group 3 reads its preset 2 when the decoder leaves the word alone.
  EXPECT_EQ(audio()->GetGroup3Mode(&mode), S_OK);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(audio()->GetGroup4Mode(&mode), S_OK);
  EXPECT_EQ(mode, 5);
  const size_t before = f->fake().Calls().size();
  // The setters check the value before calling the decoder. Groups 3 and 4 have different ranges:
  // group 4 refuses 3 but accepts 6 below.
  EXPECT_EQ(audio()->SetDualMode(4), E_INVALIDARG);
  EXPECT_EQ(audio()->SetGroup3Mode(4), E_INVALIDARG);
  EXPECT_EQ(audio()->SetGroup4Mode(3), E_INVALIDARG);
  EXPECT_EQ(f->fake().Calls().size(), before);
  EXPECT_EQ(audio()->SetGroup4Mode(6), S_OK);
  // The group setter becomes a property write: group 4, property 8, value 6.
  EXPECT_EQ(f->fake().Calls().back().args, (std::vector<uint64_t>{4, 8, 6}));
}

TEST_F(AudioControlTest, DispatcherRowsFillTheirSlots) {
  graphtest::PrivateFilter* f = AddDecoder({kV2});
  f->fake().On<priv::AudioDecoderControl::GetOptionFlag>([](int32_t* word) {
    *word = 1;
    return S_OK;
  });
  f->fake().On<priv::AudioDecoderControl::GetStreamFormat>([](void* record) {
    auto* format = static_cast<AudioStreamFormat*>(record);
    format->formatCode = 3;
    format->pairFirst = 7;
    format->pairSecond = 9;
    return S_OK;
  });
  // The slots are 64 bits wide and start at -1. Writing only the lower 32 bits would leave the
  // upper half set and the comparison with 1 would fail.
  int64_t block[4] = {-1, -1, -1, -1};
  EXPECT_EQ(engine->ExecCommand(48, block), S_OK);
  EXPECT_EQ(block[0], 1);
  // Command 49 returns the format's pair in the first two slots, while 48 returns the option flag
  // and 52 the format code in the first slot alone.
  EXPECT_EQ(engine->ExecCommand(49, block), S_OK);
  EXPECT_EQ(block[0], 7);
  EXPECT_EQ(block[1], 9);
  EXPECT_EQ(engine->ExecCommand(52, block), S_OK);
  EXPECT_EQ(block[0], 3);
}

// Presets come from "Zeq_AudioSettings.ini" beside the engine into the
// per-user state file; without a graph no decoder takes them.
TEST_F(AudioControlTest, SpeakerPresetIsStoredOrItsFailureReturned) {
  // The builder gives up its reference and its pointer, so the preset code sees no graph; the
  // fixture's own reference keeps the graph alive for the end of the test.
  RemoveAllFilters(graph.Get());
  builder()->graphBuilder->Release();
  builder()->graphBuilder = nullptr;
  const std::string folder = lumi::test::MakeTempDir("preset");
  SetEngineModulePathForTesting(folder + "/Playvex.so");
  const std::u16string state = builder()->decoderIniPath;
  // A state file left from an earlier run could satisfy the check below, so it goes first.
  unlink(lumi::ToNativePath(state).c_str());
  graphtest::WriteCompound(lumi::Utf8ToUtf16(folder + "/Zeq_AudioSettings.ini"),
                           {{u"Zeq_2CH_STEREO", "STEREO-PRESET-TAIL"}});
  EXPECT_EQ(audio()->ApplySpeakerPreset(2), S_OK);
  // Only the first twelve bytes of the stored preset reach the state file: "STEREO-PRESET-TAIL" is
  // cut to "STEREO-PRESE".
  EXPECT_EQ(graphtest::ReadStream(state, u"Zeq_Audio"), "STEREO-PRESE");
  // "Zeq_6CH" is not in the file: that failure, and the state stays.
  EXPECT_TRUE(FAILED(audio()->ApplySpeakerPreset(32)));
  EXPECT_EQ(graphtest::ReadStream(state, u"Zeq_Audio"), "STEREO-PRESE");
  // Command 23 takes the speaker mode from the first slot and passes the same failure on.
  int64_t block[1] = {32};
  EXPECT_TRUE(FAILED(engine->ExecCommand(23, block)));
  SetEngineModulePathForTesting("");
  // The builder's pointer counts as a reference of its own, so it is put back together with an
  // AddRef to balance the later release.
  builder()->graphBuilder = graph.Get();
  graph->AddRef();
}

// Keeps the mute values in the order received; calls other than SetMute fall to QuietHost.
struct RecordingHost final : lumi::test::QuietHost {
  std::vector<int32_t> mutes;
  HRESULT SetMute(int32_t on) override {
    mutes.push_back(on);
    return S_OK;
  }
};

TEST_F(AudioControlTest, MuteGoesToTheMediaPlayerHostWithoutBinding) {
  graphtest::PrivateFilter* f = AddDecoder({kV2});
  auto* host = new RecordingHost;
  // The engine now owns the host. The deleter casts back to the allocated type before deleting,
  // and the raw pointer may be used only until the reset below.
  engine->mediaPlayerHost = OwnedPart<CWmpHost>(host, [](CWmpHost* h) { delete static_cast<RecordingHost*>(h); });
  EXPECT_EQ(audio()->SetMute(1), S_OK);
  EXPECT_EQ(audio()->SetMute(0), S_OK);
  EXPECT_EQ(host->mutes, (std::vector<int32_t>{1, 0}));
  // With a host present, muting neither searches for a decoder nor calls one, although a suitable
  // filter is in the graph.
  EXPECT_TRUE(f->fake().Calls().empty());
  engine->mediaPlayerHost.reset();
  // Nothing was bound: the decoder is found now.
  int32_t bound = 0;
  EXPECT_EQ(audio()->IsDecoderBound(&bound), S_OK);
  EXPECT_EQ(bound, 1);
}

TEST_F(AudioControlTest, NullOutputsAreRefusedBeforeAnyCall) {
  graphtest::PrivateFilter* f = AddDecoder({kV2});
  EXPECT_EQ(audio()->GetDecoderCaps(nullptr), E_POINTER);
  EXPECT_EQ(audio()->GetOutputCaps(0, nullptr), E_POINTER);
  EXPECT_EQ(audio()->PassThrough5(nullptr), E_POINTER);
  EXPECT_EQ(audio()->GetStreamInfo(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(audio()->GetOutputMode(nullptr), E_POINTER);
  EXPECT_EQ(audio()->SetChannelLevels(nullptr), E_POINTER);
  EXPECT_EQ(audio()->GetFormatPair(nullptr), E_POINTER);
  EXPECT_EQ(engine->ExecCommand(48, nullptr), E_POINTER);
  // The decoder was available throughout, so an empty record shows that the pointer check comes
  // before the decoder is called, for the dispatcher's row too.
  EXPECT_TRUE(f->fake().Calls().empty());
}

}  // namespace
}  // namespace controltest
