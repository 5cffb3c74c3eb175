// The decoder state file and presets, the audio device choice through the
// audio-device module, and the DIB helpers of frame capture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "core/engine_guids.h"
#include "core/engine_module.h"
#include "graph/decoder_state_files.h"
#include "graph/dib_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "media/filter_registry.h"
#include "media/storage.h"
#include "paths/paths.h"
#include "support/test_support.h"
#include "types/text.h"
#include "compound_files.h"
#include "graph_test_kit.h"

namespace {

using graphtest::FakeEngine;
using graphtest::ReadStream;
using graphtest::WriteCompound;
using lumi::ComPtr;

// A decoder whose persisted state is `state`; Save fails when told.
class PersistDecoder final : public lumi::DescribedFilter, public IPersistStream {
 public:
  // The filter has no pins, as these tests use only its class id and its persisted state.
  PersistDecoder(IUnknown* outer, std::string state, HRESULT saveAnswer)
      : DescribedFilter(outer, lumi::FilterDescription{CLSID_VendorAudioDecoder, u"audio decoder", {}}),
        state(std::move(state)), saveAnswer_(saveAnswer) {}
  DECLARE_IUNKNOWN
  std::string state;
  std::string loaded;
  // Both base interfaces declare GetClassID, and this one override serves the two of them.
  HRESULT GetClassID(CLSID* clsid) override { return DescribedFilter::GetClassID(clsid); }
  HRESULT IsDirty() override { return S_OK; }
  // Takes at most 64 bytes, which is more than the states used here. The length comes from the
  // read count, so the zeroed rest of the buffer does not get into the string.
  HRESULT Load(IStream* stream) override {
    char buffer[64] = {};
    ULONG read = 0;
    stream->Read(buffer, sizeof buffer, &read);
    loaded.assign(buffer, read);
    return S_OK;
  }
  // The state is written before the answer is returned. A decoder told to fail has therefore
  // already put bytes in the stream, which is what a save that breaks off half-way looks like.
  HRESULT Save(IStream* stream, BOOL) override {
    ULONG written = 0;
    stream->Write(state.data(), static_cast<ULONG>(state.size()), &written);
    return saveAnswer_;
  }
  HRESULT GetSizeMax(ULONGLONG*) override { return E_NOTIMPL; }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid != IID_IPersistStream) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IPersistStream*>(this);
    AddRef();
    return S_OK;
  }

 private:
  HRESULT saveAnswer_;
};

// The optional raw pointer gives access to the loaded and state members; it holds no reference and
// depends on the returned one.
ComPtr<IBaseFilter> MakeDecoder(const std::string& state, HRESULT saveAnswer, PersistDecoder** raw = nullptr) {
  ComPtr<IBaseFilter> f;
  lumi::NewComObject<PersistDecoder>(nullptr, IID_IBaseFilter, f.OutVoid(), state, saveAnswer);
  if (raw) *raw = static_cast<PersistDecoder*>(static_cast<lumi::DescribedFilter*>(f.Get()));
  return f;
}


class StateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = lumi::test::MakeTempDir("engine");
    // Points the engine's module path into a new temporary folder, so files looked up beside the
    // engine are those the test puts there.
    SetEngineModulePathForTesting(folder_ + "/Playvex.so");
    // The state file lives under the process's root, shared by the tests.
    unlink(lumi::ToNativePath(builder.decoderIniPath).c_str());
  }
  void TearDown() override { SetEngineModulePathForTesting(""); }
  std::u16string Beside(const char* name) { return lumi::Utf8ToUtf16(folder_ + "/" + name); }
  bool Exists(const std::u16string& path) { return access(lumi::ToNativePath(path).c_str(), F_OK) == 0; }
  FakeEngine engine;
  // Declared after the engine whose address it takes, so it is also destroyed before it.
  TQVGraphBuilder builder{&engine};
  std::string folder_;
};

// Covers the round trip: save to the state file, fail to overwrite it, then load it into a decoder
// in a graph. The text "state one" must come through unchanged at each point.
TEST_F(StateFiles, SavedStateLoadsBackAndAFailedSaveKeepsTheOldFile) {
  auto good = MakeDecoder("state one", S_OK);
  ASSERT_EQ(SaveAudioDecoderState(&builder, good.Get()), S_OK);
  EXPECT_EQ(ReadStream(builder.decoderIniPath, u"Zeq_Audio"), "state one");
  // A decoder that fails half-way: the error comes back, the old state stays.
  auto broken = MakeDecoder("partial", STG_E_MEDIUMFULL);
  EXPECT_EQ(SaveAudioDecoderState(&builder, broken.Get()), STG_E_MEDIUMFULL);
  EXPECT_EQ(ReadStream(builder.decoderIniPath, u"Zeq_Audio"), "state one");
  // A filter that keeps no state.
  auto plain = graphtest::MakeFilter(u"plain", {});
  // The filter does not offer IPersistStream. That is reported as S_FALSE, not as an error.
  EXPECT_EQ(SaveAudioDecoderState(&builder, plain.Get()), S_FALSE);

  // The builder loads the file into the vendor's decoder of its graph.
  auto gb = graphtest::NewGraph();
  // The member is a plain pointer that owns a reference, hence the AddRef on the next line.
  builder.graphBuilder = gb.Get();
  gb->AddRef();
  PersistDecoder* raw = nullptr;
  auto target = MakeDecoder("", S_OK, &raw);
  ASSERT_EQ(gb->AddFilter(target.Get(), u"audio decoder"), S_OK);
  EXPECT_EQ(builder.LoadDecoderAudioState(), S_OK);
  EXPECT_EQ(raw->loaded, "state one");
  RemoveAllFilters(gb.Get());
}

// A preset is a named stream in the settings file, and its first 12 bytes become the decoder
// state. The failing configurations come both before and after the good one, to show that they
// neither create the state file nor alter it.
TEST_F(StateFiles, PresetsCopyTwelveBytesOrLeaveTheStateFileAlone) {
  // 18 characters long, so the copy must stop after "STEREO-PRESE" and drop the last six.
  const std::string state2 = "STEREO-PRESET-TAIL";
  WriteCompound(Beside("Zeq_AudioSettings.ini"), {{u"Zeq_2CH_STEREO", state2}, {u"Zeq_6CH", "short"}});
  // Configuration 4 names no stream: failure, and no state file appears.
  EXPECT_TRUE(FAILED(LoadDecoderAudioSettings(&builder, 4)));
  EXPECT_FALSE(Exists(builder.decoderIniPath));
  EXPECT_EQ(LoadDecoderAudioSettings(&builder, 2), S_OK);
  EXPECT_EQ(ReadStream(builder.decoderIniPath, u"Zeq_Audio"), state2.substr(0, 12));
  // A preset too short for a state, or one that is missing, changes nothing.
  EXPECT_TRUE(FAILED(LoadDecoderAudioSettings(&builder, 32)));
  EXPECT_TRUE(FAILED(LoadDecoderAudioSettings(&builder, 16)));
  EXPECT_EQ(ReadStream(builder.decoderIniPath, u"Zeq_Audio"), state2.substr(0, 12));
}

// Nothing was written to the new folder, so the storage error for the absent preset file must come
// back as it is, without a state file being created.
TEST_F(StateFiles, MissingPresetFileIsReturned) {
  EXPECT_EQ(LoadDecoderAudioSettings(&builder, 1), STG_E_FILENOTFOUND);
  EXPECT_FALSE(Exists(builder.decoderIniPath));
}

// Audio renderers through the test audio-device module.
class AudioDevices : public StateFiles {
 protected:
  void SetUp() override {
    StateFiles::SetUp();
    // Uses the configured library folder if there is one, otherwise the lib folder next to the
    // directory that holds the test program.
    const std::string dir = lumi::test::TestLibDir().empty()
                                ? lumi::DirectoryOf(lumi::DirectoryOf(lumi::ProgramPath())) + "/lib"
                                : lumi::test::TestLibDir();
    std::ifstream in(dir + "/audio_mixer_module.so", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::ofstream out(folder_ + "/QVVistaAudioMixer.so", std::ios::binary);
    out << in.rdbuf();
    // Closed explicitly so that the whole module is on disk before it is loaded.
    out.close();
    // Held open by the test so the configuration survives the engine's
    // load and unload.
    module_ = LoadLibraryA((folder_ + "/QVVistaAudioMixer.so").c_str());
    ASSERT_NE(module_, nullptr);
    gb_ = graphtest::NewGraph();
    builder.graphBuilder = gb_.Get();
    gb_->AddRef();
    lumi::SetSoundDeviceNamesForTesting(&sound_);
  }
  void TearDown() override {
    // The list belongs to this fixture, so it is unregistered before the fixture goes away. The
    // renderers then leave the graph before the module is unloaded.
    lumi::SetSoundDeviceNamesForTesting(nullptr);
    RemoveAllFilters(gb_.Get());
    if (module_) FreeLibrary(module_);
    StateFiles::TearDown();
  }
  using SetDevices = void (*)(int32_t, const char16_t* const*, const char16_t* const*, const int32_t*, const char16_t*,
                              int32_t);
  // The three lists run in parallel and only the length of names is passed on, so ids and kinds
  // must be just as long.
  void Devices(std::vector<const char16_t*> names, std::vector<const char16_t*> ids, std::vector<int32_t> kinds,
               const char16_t* preferred, int32_t answer) {
    auto set = reinterpret_cast<SetDevices>(GetProcAddress(module_, "TestSetDevices"));
    ASSERT_NE(set, nullptr);
    set(static_cast<int32_t>(names.size()), names.data(), ids.data(), kinds.data(), preferred, answer);
  }
  // Reads the name under which the filter was added to the graph. QueryFilterInfo also hands out a
  // reference to the graph, which must be released or the graph would leak.
  std::u16string Chosen(IBaseFilter* f) {
    FILTER_INFO info{};
    f->QueryFilterInfo(&info);
    if (info.pGraph) info.pGraph->Release();
    return info.achName;
  }
  // The names for which a sound device is said to exist. "Nowhere" in the second row is not among
  // them, so that row has to move on to its next device.
  std::vector<std::u16string> sound_ = {u"Speakers (USB)", u"HDMI Output"};
  ComPtr<IGraphBuilder> gb_;
  HMODULE module_ = nullptr;
};

// Each row sets up the module's devices and asks for a renderer of one kind. In the first row
// "{ID-B}" matches "{id-b}" regardless of case, which picks the second device. Its name becomes
// "DirectSound: Speakers (USB)", and the "main" passed in is appended after a space.
TEST_F(AudioDevices, PreferredByIdThenByKindWithBothNameForms) {
  struct Case {
    const char* name;
    std::vector<const char16_t*> names, ids;
    std::vector<int32_t> kinds;
    const char16_t* preferred;
    int32_t answer;
    int32_t kind;
    HRESULT result;
    // Name expected in the graph, or null when no renderer should be found.
    const char16_t* chosen;
  };
  const Case cases[] = {
      {"preferred id in another case", {u"HDMI Output", u"Speakers (USB)"}, {u"{ID-A}", u"{id-b}"}, {1, 2},
       u"{ID-B}", 1, 1, S_OK, u"DirectSound: Speakers (USB) main"},
      {"no preferred device: first of the kind", {u"Nowhere", u"HDMI Output", u"Speakers (USB)"},
       {u"a", u"b", u"c"}, {1, 1, 1}, nullptr, 0, 1, S_OK, u"DirectSound: HDMI Output main"},
      // The module answers false but leaves a stale id of a device of
      // another kind: the preferred pass is skipped.
      {"stale preferred record", {u"HDMI Output", u"Speakers (USB)"}, {u"x", u"y"}, {2, 1}, u"x", 0, 1, S_OK,
       u"DirectSound: Speakers (USB) main"},
      {"bare name only", {u"Default"}, {u"d"}, {1}, nullptr, 0, 1, S_OK, u"Default DirectSound Device main"},
      {"no device of the kind", {u"HDMI Output"}, {u"h"}, {2}, nullptr, 0, 1, E_FAIL, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the devices of the previous row; the test's own hold on the module keeps them in
    // place during the call.
    Devices(c.names, c.ids, c.kinds, c.preferred, c.answer);
    ComPtr<IBaseFilter> renderer;
    EXPECT_EQ(EnumAudioDevices(&builder, renderer.ReleaseAndGetAddressOf(), c.kind, "main"), c.result);
    if (c.chosen) {
      ASSERT_TRUE(renderer);
      EXPECT_EQ(Chosen(renderer.Get()), c.chosen);
    }
    RemoveAllFilters(gb_.Get());
  }
}

// Uses no fixture, because the fixture would copy the module into the folder. Here the folder
// stays empty.
TEST(AudioDevicesWithoutModule, MissingModuleGivesEFail) {
  const std::string folder = lumi::test::MakeTempDir("engine");
  SetEngineModulePathForTesting(folder + "/Playvex.so");
  FakeEngine engine;
  TQVGraphBuilder builder(&engine);
  ComPtr<IBaseFilter> renderer;
  EXPECT_EQ(EnumAudioDevices(&builder, renderer.ReleaseAndGetAddressOf(), 1, ""), E_FAIL);
  SetEngineModulePathForTesting("");
}

// A 4x2 bottom-up 24-bit DIB whose pixel (x, y) has blue = 10x + y (top
// row y = 0), green = 0xAA.
std::vector<uint8_t> SmallDib() {
  BITMAPINFOHEADER h = {};
  h.biSize = 40;
  h.biWidth = 4;
  // A positive height means that the rows are stored from the bottom up.
  h.biHeight = 2;
  h.biPlanes = 1;
  h.biBitCount = 24;
  // Four pixels of 3 bytes make 12 per row, already a multiple of 4, so the rows need no padding.
  std::vector<uint8_t> dib(40 + 2 * 12, 0);
  std::memcpy(dib.data(), &h, 40);
  for (int y = 0; y < 2; ++y) {
    // The top row, y = 0, starts at byte 52, and the bottom row directly after the header at byte
    // 40.
    uint8_t* row = dib.data() + 40 + (1 - y) * 12;  // bottom-up
    for (int x = 0; x < 4; ++x) {
      row[x * 3] = static_cast<uint8_t>(10 * x + y);
      row[x * 3 + 1] = 0xAA;
      row[x * 3 + 2] = 0;
    }
  }
  return dib;
}

TEST(DibHelpers, StretchDropsAndRepeatsPixelsWithoutBlending) {
  const auto dib = SmallDib();
  // Half width: columns 0 and 2 kept; double height: each row twice.
  auto out = StretchDibToSize(dib.data(), dib.size(), 2, 4, 24);
  ASSERT_TRUE(out);
  // Two pixels take 6 bytes, which are rounded up to the next multiple of 4.
  EXPECT_EQ(out->Stride(), 8u);
  // Blue values with the top row first. Blending columns 0 and 1 would give 5 in place of 0, so
  // these numbers show that whole pixels are taken over.
  const uint8_t expected[4][2] = {{0, 20}, {0, 20}, {1, 21}, {1, 21}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(out->bits[y * 8 + x * 3], expected[y][x]) << x << "," << y;
      EXPECT_EQ(out->bits[y * 8 + x * 3 + 1], 0xAA);
    }
  // A short block, an unknown header and a zero size give nothing.
  EXPECT_FALSE(StretchDibToSize(dib.data(), dib.size() - 1, 2, 4, 24));
  // 20 bytes do not even hold the 40-byte header, so its fields must not be relied on.
  EXPECT_FALSE(StretchDibToSize(dib.data(), 20, 2, 4, 24));
  EXPECT_FALSE(StretchDibToSize(dib.data(), dib.size(), 0, 4, 24));
}

// Goes from 24 to 32 bits and back at the same size, which must reproduce the pixels exactly. The
// second part packs an 8-bit bitmap with its palette.
TEST(DibHelpers, PackedDibIsBottomUpWithAFortyByteHeader) {
  const auto dib = SmallDib();
  auto bitmap = StretchDibToSize(dib.data(), dib.size(), 4, 2, 32);
  ASSERT_TRUE(bitmap);
  const auto packed = BitmapToPackedDib(bitmap.get(), nullptr);
  // 32 bits per pixel become 24; the same picture comes back.
  ASSERT_EQ(packed.size(), dib.size());
  BITMAPINFOHEADER h;
  std::memcpy(&h, packed.data(), 40);
  EXPECT_EQ(h.biBitCount, 24);
  // Two rows of 12 bytes. The source header left this field at 0, which is why only the bytes
  // after the header are compared below.
  EXPECT_EQ(h.biSizeImage, 24u);
  EXPECT_EQ(std::vector<uint8_t>(packed.begin() + 40, packed.end()), std::vector<uint8_t>(dib.begin() + 40, dib.end()));
  lumi::DibSection indexed;
  indexed.width = 3;
  indexed.height = 1;
  indexed.bitCount = 8;
  // Three palette indexes and one byte that pads the row to 4.
  indexed.bits = {2, 0, 1, 0};
  const std::vector<lumi::DibColour> palette = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
  const auto eight = BitmapToPackedDib(&indexed, &palette);
  // The colour table is written with all 256 entries although the palette has three, so the pixels
  // start at byte 1064 and the total is 1068.
  ASSERT_EQ(eight.size(), 40u + 256 * 4 + 4);
  // Entry 2 of the table starts at byte 48 and holds the third colour, whose first component is 7.
  EXPECT_EQ(eight[40 + 2 * 4], 7);
  EXPECT_EQ(eight[40 + 256 * 4], 2);
  EXPECT_TRUE(BitmapToPackedDib(nullptr, nullptr).empty());
}

}  // namespace
