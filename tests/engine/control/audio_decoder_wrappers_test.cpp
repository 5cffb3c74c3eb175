// The decoder wrappers as one table: each operation and the method it
// reaches on layout A and layout B (0: the null wrapper's E_NOINTERFACE,
// no call), then the MPEG forms and the null wrapper.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "com/com_runtime.h"
#include "control/audio_decoder_wrappers.h"
#include "media/media.h"
#include "private_fake.h"

namespace {

namespace priv = lumi::priv;
using lumi::ComPtr;
using lumi::test::PrivateFake;

// Pairs one wrapper call with the method number and arguments expected on each layout. The same
// rows also drive the null wrapper, and op serves to label failures.
struct WrapperRow {
  int op;
  std::function<HRESULT(IAudioDecoderWrapper&)> call;
  int methodA;
  std::vector<uint64_t> argsA;
  int methodB;  // 0: not mapped
  std::vector<uint64_t> argsB;
};

// Output targets shared by all rows. They have static storage so that their addresses can be
// written into the table as expected arguments and stay the same for the whole run.
uint8_t g_caps[8];
uint32_t g_word;
int32_t g_value;
AudioStreamFormat g_format;
uint32_t g_record[3];
uint32_t g_second;

// The expected argument lists hold 64-bit words, so a pointer is compared by its address, widened
// from uintptr_t.
uint64_t P(const void* p) { return reinterpret_cast<uintptr_t>(p); }

const std::vector<WrapperRow>& Rows() {
  // Built once, on first use. Where both layouts have a method, the arguments may still differ:
  // operation 7 sends {7, 70} on layout A but only {70} on layout B. A method number of 0 goes
  // with an empty argument list.
  static const std::vector<WrapperRow> rows = {
      {1, [](IAudioDecoderWrapper& w) { return w.GetDecoderCaps(g_caps); }, 17, {P(g_caps)}, 3, {P(g_caps)}},
      {2, [](IAudioDecoderWrapper& w) { return w.GetSpeakerMode(&g_word); }, 6, {P(&g_word)}, 4, {P(&g_word)}},
      {3, [](IAudioDecoderWrapper& w) { return w.SetSpeakerMode(32); }, 7, {32}, 5, {32}},
      {4, [](IAudioDecoderWrapper& w) { return w.GetOutputCaps(3, &g_word); }, 8, {3, P(&g_word)}, 6, {3, P(&g_word)}},
      {5, [](IAudioDecoderWrapper& w) { return w.PassThrough5(&g_value); }, 9, {P(&g_value)}, 7, {P(&g_value)}},
      {6, [](IAudioDecoderWrapper& w) { return w.PassThrough6(6); }, 10, {6}, 8, {6}},
      {7, [](IAudioDecoderWrapper& w) { return w.PassThrough7(7, 70); }, 11, {7, 70}, 15, {70}},
      {8, [](IAudioDecoderWrapper& w) { return w.PassThrough8(8, 80); }, 12, {8, 80}, 16, {8, 80}},
      {9, [](IAudioDecoderWrapper& w) { return w.PassThrough9(9, 90); }, 13, {9, 90}, 17, {9, 90}},
      {10, [](IAudioDecoderWrapper& w) { return w.PassThrough10(10); }, 24, {10}, 0, {}},
      {11, [](IAudioDecoderWrapper& w) { return w.PassThrough11(11); }, 25, {11}, 0, {}},
      {12, [](IAudioDecoderWrapper& w) { return w.PassThrough12(12); }, 36, {12}, 0, {}},
      {13, [](IAudioDecoderWrapper& w) { return w.PassThrough13(13); }, 37, {13}, 0, {}},
      {14, [](IAudioDecoderWrapper& w) { return w.PassThrough14(14); }, 38, {14}, 0, {}},
      {15, [](IAudioDecoderWrapper& w) { return w.PassThrough15(15); }, 39, {15}, 0, {}},
      {16, [](IAudioDecoderWrapper& w) { return w.PassThrough16(16, 160); }, 40, {16, 160}, 0, {}},
      {17, [](IAudioDecoderWrapper& w) { return w.PassThrough17(17, 170); }, 41, {17, 170}, 0, {}},
      {18, [](IAudioDecoderWrapper& w) { return w.PassThrough18(18, 180); }, 29, {18, 180}, 19, {18, 180}},
      {19, [](IAudioDecoderWrapper& w) { return w.PassThrough19(19); }, 30, {19}, 20, {19}},
      {20, [](IAudioDecoderWrapper& w) { return w.PassThrough20(20); }, 31, {20}, 21, {20}},
      {21, [](IAudioDecoderWrapper& w) { return w.GetProperty(5, 7, &g_value); }, 32, {5, 7, P(&g_value)}, 22,
       {5, 7, P(&g_value)}},
      {22, [](IAudioDecoderWrapper& w) { return w.SetProperty(5, 8, 11); }, 33, {5, 8, 11}, 23, {5, 8, 11}},
      {23, [](IAudioDecoderWrapper& w) { return w.SetMute(1); }, 35, {1}, 0, {}},
      {24, [](IAudioDecoderWrapper& w) { return w.GetStreamFormat(&g_format); }, 5, {P(&g_format)}, 0, {}},
      {25, [](IAudioDecoderWrapper& w) { return w.GetInfoRecord(1, g_record); }, 42, {1, P(g_record)}, 24, {1}},
      {26, [](IAudioDecoderWrapper& w) { return w.GetOutputMode(&g_word, &g_second); }, 27, {P(&g_word), P(&g_second)},
       0, {}},
      {27, [](IAudioDecoderWrapper& w) { return w.GetOptionFlag(&g_value); }, 14, {P(&g_value)}, 0, {}},
      {28, [](IAudioDecoderWrapper& w) { return w.SetDualMode(2); }, 16, {2}, 0, {}},
      {29, [](IAudioDecoderWrapper& w) { return w.GetDualMode(&g_value); }, 15, {P(&g_value)}, 0, {}},
  };
  return rows;
}

// One fake decoder with a wrapper around it. The object owns the fake, so the raw pointer is good
// only as long as the struct. The wrapper is declared last and is therefore destroyed first, while
// the object still exists.
struct Decoder {
  ComPtr<IUnknown> object;
  PrivateFake* fake = nullptr;
  std::unique_ptr<IAudioDecoderWrapper> wrapper;
  Decoder(AudioDecoderVersion version, IMpegAudioDecoder* mpeg = nullptr) {
    // The fake answers only the interface of the requested version, so a wrapper that asked for
    // another one could not be made. EXPECT is used because a constructor cannot contain ASSERT.
    EXPECT_EQ(lumi::test::MakePrivateFake({AudioDecoderInterfaceId(version)}, object, &fake), S_OK);
    wrapper = MakeAudioDecoderWrapper(version, object.Get(), mpeg);
  }
};

TEST(AudioDecoderWrappers, EachOperationReachesItsLayoutsMethod) {
  // The flag picks the expected columns: two versions share layout A and two share layout B, so
  // the four versions run through the same rows with different interface names.
  struct Layout {
    AudioDecoderVersion version;
    const char* name;
    bool a;
  };
  for (const Layout& l : {Layout{AudioDecoderVersion::kV1, "AudioOutputModeA", true},
                          Layout{AudioDecoderVersion::kV2, "AudioDecoderControl", true},
                          Layout{AudioDecoderVersion::kV3, "AudioOutputModeB", false},
                          Layout{AudioDecoderVersion::kV4, "AudioEffectControl", false}}) {
    for (const WrapperRow& row : Rows()) {
      // A new decoder for each row starts with no recorded calls, which lets the test demand
      // exactly one call afterwards.
      Decoder d(l.version);
      ASSERT_NE(d.wrapper, nullptr);
      EXPECT_EQ(d.wrapper->InterfaceId(), AudioDecoderInterfaceId(l.version));
      const int method = l.a ? row.methodA : row.methodB;
      const HRESULT hr = row.call(*d.wrapper);
      const auto calls = d.fake->Calls();
      // The operation has no counterpart on this layout. It must fail without reaching the
      // decoder, and the remaining checks would index an empty call list.
      if (method == 0) {
        EXPECT_EQ(hr, E_NOINTERFACE) << l.name << " op " << row.op;
        EXPECT_TRUE(calls.empty()) << l.name << " op " << row.op;
        continue;
      }
      EXPECT_EQ(hr, S_OK) << l.name << " op " << row.op;
      ASSERT_EQ(calls.size(), 1u) << l.name << " op " << row.op;
      // The interface name and number must both match: operation 1 is "AudioOutputModeA.17" on kV1
      // but "AudioOutputModeB.3" on kV3.
      EXPECT_EQ(calls[0].method, std::string(l.name) + "." + std::to_string(method)) << "op " << row.op;
      // Layout B's operation 25 passes its own packed record.
      if (!(l.a == false && row.op == 25)) EXPECT_EQ(calls[0].args, l.a ? row.argsA : row.argsB) << l.name << " op " << row.op;
      else EXPECT_EQ(calls[0].args[0], 1u);
    }
  }
}

TEST(AudioDecoderWrappers, LayoutBCopiesThePackedRecordAsThreeWords) {
  Decoder d(AudioDecoderVersion::kV4);
  // The fake writes the decoder's own packed form; the wrapper has to hand the caller the same
  // twelve bytes as three words.
  d.fake->On<priv::AudioEffectControl::GetInfoRecord>([](int32_t, void* record) {
    // A 16-bit word, two 32-bit words and a 16-bit word, packed.
    const uint8_t packed[12] = {0x22, 0x11, 0x66, 0x55, 0x44, 0x33, 0xAA, 0x99, 0x88, 0x77, 0xCC, 0xBB};
    std::memcpy(record, packed, sizeof packed);
    return S_OK;
  });
  uint32_t words[3] = {};
  EXPECT_EQ(d.wrapper->GetInfoRecord(0, words), S_OK);
  // The words cut across the packed fields. Bytes 22 11 66 55 read in little-endian order give
  // 0x55661122: the 16-bit field 0x1122 below, and the lower half of the next field, 0x33445566,
  // above.
  EXPECT_EQ(words[0], 0x55661122u);
  EXPECT_EQ(words[1], 0x99AA3344u);
  EXPECT_EQ(words[2], 0xBBCC7788u);
  // Replaces the handler with a failing one. The error must come back without the caller's record
  // being overwritten.
  d.fake->On<priv::AudioEffectControl::GetInfoRecord>([](int32_t, void*) { return E_FAIL; });
  uint32_t kept[3] = {1, 2, 3};
  EXPECT_EQ(d.wrapper->GetInfoRecord(0, kept), E_FAIL);
  EXPECT_EQ(kept[0], 1u);
}

TEST(AudioDecoderWrappers, MpegFormsAnswerTheOptionAndTheDualMode) {
  ComPtr<IMpegAudioDecoder> mpeg;
  ASSERT_EQ(CoCreateInstance(CLSID_CMpegAudioCodec, nullptr, CLSCTX_INPROC_SERVER, IID_IMpegAudioDecoder,
                             mpeg.OutVoid()),
            S_OK);
  // One version of each layout is enough to show that the MPEG form does not depend on the layout.
  // On layout B these operations have no method at all, so the answers can only come from the
  // wrapper and the MPEG decoder.
  for (AudioDecoderVersion version : {AudioDecoderVersion::kV1, AudioDecoderVersion::kV4}) {
    Decoder d(version, mpeg.Get());
    int32_t flag = 0;
    EXPECT_EQ(d.wrapper->GetOptionFlag(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    ULONG dual = 0;
    // Mode 3 merges, as mode 0 does.
    for (auto [mode, expected] : {std::pair{2, AM_MPEG_AUDIO_DUAL_RIGHT}, std::pair{3, AM_MPEG_AUDIO_DUAL_MERGE},
                                  std::pair{1, AM_MPEG_AUDIO_DUAL_LEFT}}) {
      // Each mode is checked twice, in the MPEG decoder and through the wrapper. Mode 3 is
      // therefore read back as 0, the merge value, and not as the 3 that was set.
      EXPECT_EQ(d.wrapper->SetDualMode(mode), S_OK);
      EXPECT_EQ(mpeg->get_DualMode(&dual), S_OK);
      EXPECT_EQ(dual, static_cast<ULONG>(expected)) << mode;
      int32_t read = -1;
      EXPECT_EQ(d.wrapper->GetDualMode(&read), S_OK);
      EXPECT_EQ(read, static_cast<int32_t>(expected));
    }
    // The loop ends with mode 1, so the decoder holds the left channel here. A refused 4 must
    // leave that setting alone.
    EXPECT_EQ(d.wrapper->SetDualMode(4), E_INVALIDARG);
    EXPECT_EQ(mpeg->get_DualMode(&dual), S_OK);
    EXPECT_EQ(dual, static_cast<ULONG>(AM_MPEG_AUDIO_DUAL_LEFT));
    EXPECT_TRUE(d.fake->Calls().empty());
    // The rest is the version's.
    EXPECT_EQ(d.wrapper->SetSpeakerMode(4), S_OK);
    // The empty record just above makes this count exact: SetSpeakerMode is the only call that
    // reached the private decoder.
    EXPECT_EQ(d.fake->Calls().size(), 1u);
  }
}

TEST(AudioDecoderWrappers, NullWrapperAnswersNoInterfaceAndTouchesNothing) {
  CNullAudioDecoder null;
  EXPECT_EQ(null.InterfaceId(), GUID{});
  for (const WrapperRow& row : Rows()) {
    // The pattern is written again before each row, so an output touched by any one operation
    // shows up under that row's number.
    std::memset(g_caps, 0x5A, sizeof g_caps);
    g_word = g_second = 0x5A5A5A5A;
    g_value = 0x5A5A5A5A;
    EXPECT_EQ(row.call(null), E_NOINTERFACE) << "op " << row.op;
    EXPECT_EQ(g_caps[0], 0x5A);
    EXPECT_EQ(g_word, 0x5A5A5A5Au);
    EXPECT_EQ(g_second, 0x5A5A5A5Au);
    EXPECT_EQ(g_value, 0x5A5A5A5A) << "op " << row.op;
  }
}

TEST(AudioDecoderWrappers, AnObjectThatDoesNotAnswerMakesNoWrapper) {
  ComPtr<IUnknown> object;
  PrivateFake* fake = nullptr;
  ASSERT_EQ(lumi::test::MakePrivateFake({priv::AudioEffectControl::kIid}, object, &fake), S_OK);
  // The object exists but answers only the kV4 interface, so asking for kV2 gives no wrapper. A
  // null object gives the same result, so callers must check the returned pointer.
  EXPECT_EQ(MakeAudioDecoderWrapper(AudioDecoderVersion::kV2, object.Get()), nullptr);
  EXPECT_EQ(MakeAudioDecoderWrapper(AudioDecoderVersion::kV2, nullptr), nullptr);
}

}  // namespace
