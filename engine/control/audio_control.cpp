// CAudioControl: the engine's audio-settings object. It never talks to the
// decoder itself: it binds one decoder wrapper and calls that.
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "control/audio_decoder_wrappers.h"
#include "control/audio_facet_creators.h"
#include "control/facet_plumbing.h"
#include "core/cmmapi.h"
#include "core/command_targets.h"
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "core/forwarded_operations.h"
#include "core/mmapi.h"
#include "core/registry_helpers.h"
#include "graph/builder_helpers.h"
#include "graph/decoder_state_files.h"
#include "graph/graph_builder.h"
#include "media/decoder_interfaces.h"

namespace {

using lumi::ComPtr;

// Speaker bits of a channel mask, by arrangement code: without and with LFE.
struct MaskPair {
  uint32_t plain;
  uint32_t lfe;
};
// The index is the arrangement code. Bit 0x8 is the LFE speaker, so code 3 gives 0x7 or 0xF. Codes
// 8 to 14 have no speakers listed and give 0, and from 15 on both columns are equal, so the LFE
// flag changes nothing there.
constexpr MaskPair kGenericMasks[] = {
    {0x3, 0xB},     {0x4, 0xC},     {0x3, 0xB},   {0x7, 0xF},   {0x103, 0x10B}, {0x107, 0x10F}, {0x33, 0x3B},
    {0x37, 0x3F},   {0, 0},         {0, 0},       {0, 0},       {0, 0},         {0, 0},         {0, 0},
    {0, 0},         {0x3F, 0x3F},   {0x137, 0x137}, {0x13F, 0x13F}, {0xFF, 0xFF}, {0xFF, 0xFF},
};
// Format 4 (DTS) arrangements 0-9.
constexpr MaskPair kFormat4Masks[] = {
    {0x4, 0xC}, {0x3, 0xB}, {0x3, 0xB}, {0x3, 0xB}, {0x3, 0xB}, {0x7, 0xF}, {0x103, 0x10B}, {0x107, 0x10F},
    {0x33, 0x3B}, {0x37, 0x3F},
};

uint32_t ChannelMaskFromArrangement(int32_t arrangement, bool lfe) {
  // A code outside the table gives 0, the same answer as the empty rows, so the caller sees one
  // value for "no mask".
  if (arrangement < 0 || arrangement >= static_cast<int32_t>(std::size(kGenericMasks))) return 0;
  const MaskPair& pair = kGenericMasks[arrangement];
  return lfe ? pair.lfe : pair.plain;
}

// The decoder's property group of the channel levels, and the property of
// each record entry.
constexpr uint32_t kLevelGroup = 5;
// Entries 2 and 3 are crossed: levels[3] goes with property 9 and levels[2] with property 10. Both
// level methods walk this table, so a level written and read back stays in the same entry.
constexpr std::array<std::pair<int, uint32_t>, 6> kLevelProperties = {
    {{0, 7}, {1, 8}, {3, 9}, {2, 10}, {4, 11}, {5, 12}}};

// The navigator's channel code for a speaker mode (the whole value is
// compared: a mode with upper bytes set falls back to 2).
uint32_t ChannelCode(uint32_t mode) {
  // For example 32 gives 6, but 0x120 gives 2 because its low byte is not looked at alone.
  switch (mode) {
    case 16: return 4;
    case 32: return 6;
    case 64: return 7;
    case 128: return 8;
    default: return 2;
  }
}

// Bounds both the array in NameList and the walk in FillNames, which must agree.
constexpr int kNameSlots = 5;
constexpr size_t kNameBuffer = 260;

struct AudioNameEntry {
  int32_t id = 0;
  std::string name;  // empty when the output filter gave none
};

// Almost everything here goes through Bound(), which finds a decoder in the graph on first use and
// keeps its wrapper. Calls then forward to that wrapper, with range checks, presets or graph steps
// added where the decoder's raw answer is not enough. The name lists are separate state:
// RefreshNameLists fills them from the output filter, and GetNameCount and GetName read only that
// snapshot.
class CAudioControl final : public IAudioControl {
 public:
  explicit CAudioControl(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {}
  ~CAudioControl() override = default;

  // Dropping the wrapper also drops a null one, so the next call through Bound() searches the
  // graph again.
  HRESULT ReleaseDecoder() override {
    wrapper_.reset();
    return S_OK;
  }

  // The decoder fills the caller's bytes first, and what the graph cannot support is then masked
  // out of byte 2, so `caps` needs room for at least three bytes. With 0x05 in that byte and only
  // the renderer control present, the caller gets 0x04.
  HRESULT GetDecoderCaps(uint8_t* caps) override {
    if (!caps) return E_POINTER;
    const HRESULT hr = Bound().GetDecoderCaps(caps);
    if (FAILED(hr)) return PassHResult(hr);
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    if (!HasRageTheatreAudio(builder)) caps[2] &= static_cast<uint8_t>(~0x01);
    if (!builder || !builder->HasAudioRendererControl()) caps[2] &= static_cast<uint8_t>(~0x04);
    return S_OK;
  }
  HRESULT GetSpeakerMode(uint32_t* mode) override { return Bound().GetSpeakerMode(mode); }

  // The order matters: the engine's own mode is reset and the audio detached before the decoder
  // switches, and the navigator hears of the mode only once the decoder has accepted it. If the
  // decoder refuses, the earlier steps are not undone.
  HRESULT SetSpeakerMode(uint32_t mode) override {
    if (mode != 0xFFFF0000u) engine_->SetSpeakerMode(0);
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    // The table entry may be empty, so it is tested together with the builder before the call.
    auto detach = EngineCreatorTable().builderOps.stopAndDetachAudio;
    if (IsWindowsVistaOrLater() && builder && detach) detach(builder, mode);
    const HRESULT hr = Bound().SetSpeakerMode(mode);
    if (FAILED(hr)) return PassHResult(hr);
    if (engine_->mediaType == 2 && builder && builder->utility) {
      // The low byte is replaced by the channel code and the upper 24 bits are kept: mode 0x20
      // becomes 0x06, and 0x120 becomes 0x102.
      const uint32_t value = (mode & 0xFFFFFF00u) | ChannelCode(mode);
      CommandTargetTable().TGraphUtility_SetDecoderOption54(builder->utility, value);  // result unused
    }
    return S_OK;
  }

  HRESULT GetOutputCaps(uint32_t value, uint32_t* caps) override {
    if (!caps) return E_POINTER;
    const HRESULT hr = Bound().GetOutputCaps(value, caps);
    if (FAILED(hr)) return PassHResult(hr);
    // One word for both values: an absent "AU_REMOVE_IFCAPS" leaves what
    // "DSAUREN" put there.
    uint32_t word = 0;
    // Bit 0x10 survives only if this value is present and not 0. With "DSAUREN" at 2 and the
    // second value absent, the word is still 2 at the last test, which clears the bit as well.
    ReadMachineSetting("DSAUREN", word);
    if (word == 0) *caps &= ~0x10u;
    ReadMachineSetting("AU_REMOVE_IFCAPS", word);
    if (word == 2) *caps &= ~0x10u;
    return S_OK;
  }

  HRESULT PassThrough5(int32_t* value) override {
    if (!value) return E_POINTER;
    *value = 2;
    // The preset 2 is what the caller keeps when the null wrapper answers, since that one fails
    // without touching the argument.
    return Bound().PassThrough5(value);
  }
  HRESULT PassThrough6(uintptr_t a) override { return Bound().PassThrough6(a); }
  HRESULT PassThrough7(uintptr_t a, uintptr_t b) override { return Bound().PassThrough7(a, b); }
  HRESULT PassThrough8(uintptr_t a, uintptr_t b) override { return Bound().PassThrough8(a, b); }
  HRESULT PassThrough9(uintptr_t a, uintptr_t b) override { return Bound().PassThrough9(a, b); }
  // Group 1 is fixed here; GetDecoderProperty and SetDecoderProperty reach the same two operations
  // with a group of the caller's choice.
  HRESULT GetAudioProperty(uint32_t id, int32_t* value) override { return Bound().GetProperty(1, id, value); }
  HRESULT SetAudioProperty(uint32_t id, int32_t value) override { return Bound().SetProperty(1, id, value); }
  HRESULT PassThrough10(uintptr_t a) override { return Bound().PassThrough10(a); }
  HRESULT PassThrough11(uintptr_t a) override { return Bound().PassThrough11(a); }
  HRESULT PassThrough12(uintptr_t a) override { return Bound().PassThrough12(a); }
  HRESULT PassThrough13(uintptr_t a) override { return Bound().PassThrough13(a); }
  HRESULT PassThrough14(uintptr_t a) override { return Bound().PassThrough14(a); }
  HRESULT PassThrough15(uintptr_t a) override { return Bound().PassThrough15(a); }
  HRESULT PassThrough16(uintptr_t a, uintptr_t b) override { return Bound().PassThrough16(a, b); }
  HRESULT PassThrough17(uintptr_t a, uintptr_t b) override { return Bound().PassThrough17(a, b); }
  HRESULT PassThrough18(uintptr_t a, uintptr_t b) override { return Bound().PassThrough18(a, b); }
  HRESULT PassThrough19(uintptr_t a) override { return Bound().PassThrough19(a); }
  HRESULT PassThrough20(uintptr_t a) override { return Bound().PassThrough20(a); }
  HRESULT GetDecoderProperty(uint32_t group, uint32_t id, int32_t* value) override {
    return Bound().GetProperty(group, id, value);
  }
  HRESULT SetDecoderProperty(uint32_t group, uint32_t id, int32_t value) override {
    return Bound().SetProperty(group, id, value);
  }

  // While a file plays through the system media player its host mutes.
  HRESULT SetMute(int32_t flag) override {
    // With a host present the decoder is not asked, so this path does not bind one either.
    if (CWmpHost* host = engine_->GetMediaPlayerHost()) return host->SetMute(flag);
    return Bound().SetMute(flag);
  }

  HRESULT IsDecoderBound(int32_t* bound) override {
    // Asking is itself a binding attempt when no wrapper is held. A question asked before the
    // graph has a decoder therefore leaves the null wrapper in place until ReleaseDecoder or
    // RebindDecoder.
    if (!bound) return E_POINTER;
    *bound = Bound().InterfaceId() != GUID{} ? 1 : 0;
    return S_OK;
  }
  HRESULT GetDecoderVersion(int32_t* version) override {
    if (!version) return E_POINTER;
    *version = 0;
    // The number reported is the layout, not the version: V1 and V2 give 1, V3 and V4 give 2. With
    // no decoder the answer is 0 and still S_OK.
    const GUID& id = Bound().InterfaceId();
    if (id == AudioDecoderInterfaceId(AudioDecoderVersion::kV1) ||
        id == AudioDecoderInterfaceId(AudioDecoderVersion::kV2))
      *version = 1;
    else if (id == AudioDecoderInterfaceId(AudioDecoderVersion::kV3) ||
             id == AudioDecoderInterfaceId(AudioDecoderVersion::kV4))
      *version = 2;
    return S_OK;
  }

  HRESULT GetStreamInfo(int32_t* rate, uint32_t* mask) override {
    if (!rate || !mask) return E_POINTER;
    AudioStreamFormat format{};
    // The caller's two values are written only after this succeeds. The rate arrives in kHz, so 48
    // becomes 48000.
    const HRESULT hr = Bound().GetStreamFormat(&format);
    if (FAILED(hr)) return PassHResult(hr);
    const bool lfe = format.lfe != 0;
    *rate = format.sampleRateKHz * 1000;
    *mask = ChannelMaskFromArrangement(format.arrangement, lfe);
    // Format 2 overrides the generic mask and ignores the LFE flag: arrangement 3 is 0x4, every
    // other one 0x3.
    if (format.formatCode == 2) *mask = format.arrangement == 3 ? 0x4 : 0x3;
    // Format 4 numbers its arrangements differently, so its own table replaces the generic mask:
    // arrangement 0 is 0x4 here but 0x3 there. Outside 0 to 9 the generic mask stands, and the
    // range test also guards the array index.
    if (format.formatCode == 4 && format.arrangement >= 0 && format.arrangement <= 9) {
      const MaskPair& pair = kFormat4Masks[format.arrangement];
      *mask = lfe ? pair.lfe : pair.plain;
    }
    return S_OK;
  }

  // The record must have room for three words; the index alone tells this call from
  // GetInfoRecord1.
  HRESULT GetInfoRecord0(uint32_t* record) override { return Bound().GetInfoRecord(0, record); }
  HRESULT GetInfoRecord1(uint32_t* record) override { return Bound().GetInfoRecord(1, record); }

  HRESULT GetOutputMode(uint32_t* mode) override {
    if (!mode) return E_POINTER;
    uint32_t words[2] = {0, 0};
    const HRESULT hr = Bound().GetOutputMode(&words[0], &words[1]);
    if (FAILED(hr)) return PassHResult(hr);
    // Only 0 to 3 is passed on. For a larger first word the call still returns S_OK and leaves
    // *mode alone, so a caller must preset its variable to notice.
    if (words[0] <= 3) *mode = words[0];
    return S_OK;
  }

  HRESULT RefreshNameLists() override {
    // Both lists are emptied before the source is looked up, so a failed refresh leaves counts of
    // 0 and no stale names.
    for (auto* list : {&kind1_, &kind2_}) {
      list->count = 0;
      list->entries.fill({});
    }
    ComPtr<IUnknown> source;
    const HRESULT hr = control::QueryGraph(engine_, lumi::priv::AudioRendererNameSource::kIid, source.OutVoid());
    if (FAILED(hr)) return PassHResult(hr);
    FillNames(source.Get(), 1, kind1_);
    FillNames(source.Get(), 2, kind2_);
    return S_OK;
  }

  HRESULT GetNameCount(int32_t kind, int32_t* count) override {
    const NameList* list = ListOf(kind);
    // Unknown kinds and a null pointer share one error code. Before the first refresh the count of
    // a valid kind is 0.
    if (!count || !list) return E_INVALIDARG;
    *count = list->count;
    return S_OK;
  }

  HRESULT GetName(int32_t kind, uint32_t index, char* buffer, uint32_t length) override {
    const NameList* list = ListOf(kind);
    // Comparing the index with the count, not the array size, keeps unfilled slots out of reach. A
    // length of 0 is refused because the terminator needs one byte.
    if (!list || index >= static_cast<uint32_t>(list->count) || !buffer || length == 0) return E_INVALIDARG;
    const std::string& name = list->entries[index].name;
    // A name that does not fit is cut and the call still returns S_OK. Eight characters into a
    // buffer of 5 copy 4 plus the terminator; a buffer of 9 takes them all.
    const size_t copied = name.size() + 1 <= length ? name.size() : length - 1;
    std::memcpy(buffer, name.data(), copied);
    buffer[copied] = '\0';
    return S_OK;
  }

  HRESULT SetDualMode(int32_t mode) override {
    // Checked before Bound(), so a bad mode neither binds nor reaches a decoder.
    if (mode < 0 || mode > 3) return E_INVALIDARG;
    return Bound().SetDualMode(mode);
  }
  HRESULT GetDualMode(int32_t* mode) override { return ReadRanged(mode, 0, 0, 3, [](IAudioDecoderWrapper& w, int32_t* v) { return w.GetDualMode(v); }); }

  HRESULT SetChannelLevels(const int32_t* levels) override {
    if (!levels) return E_POINTER;
    // `levels` must hold six values. The first refusal ends the loop, and levels already sent stay
    // in force.
    for (const auto& [entry, property] : kLevelProperties) {
      const HRESULT hr = Bound().SetProperty(kLevelGroup, property, levels[entry]);
      if (FAILED(hr)) return PassHResult(hr);
    }
    return S_OK;
  }
  HRESULT GetChannelLevels(int32_t* levels) override {
    if (!levels) return E_POINTER;
    for (const auto& [entry, property] : kLevelProperties) {
      // Values land directly in the caller's array, so after a failure the entries read earlier in
      // the table's order are already overwritten.
      const HRESULT hr = Bound().GetProperty(kLevelGroup, property, &levels[entry]);
      if (FAILED(hr)) return PassHResult(hr);
    }
    return S_OK;
  }

  HRESULT SetGroup3Mode(int32_t mode) override {
    if (mode < 1 || mode > 3) return E_INVALIDARG;
    return Bound().SetProperty(3, 7, mode);
  }
  HRESULT GetGroup3Mode(int32_t* mode) override {
    // The preset 2 lies inside 1 to 3, so a decoder that succeeds without writing a value reads as
    // mode 2.
    return ReadRanged(mode, 2, 1, 3, [](IAudioDecoderWrapper& w, int32_t* v) { return w.GetProperty(3, 7, v); });
  }
  HRESULT SetGroup4Mode(int32_t mode) override {
    if (mode < 4 || mode > 6) return E_INVALIDARG;
    return Bound().SetProperty(4, 8, mode);
  }
  HRESULT GetGroup4Mode(int32_t* mode) override {
    // Works like GetGroup3Mode, with 5 as the preset and 4 to 6 as the accepted range.
    return ReadRanged(mode, 5, 4, 6, [](IAudioDecoderWrapper& w, int32_t* v) { return w.GetProperty(4, 8, v); });
  }

  HRESULT ShowDecoderPropertyPages(intptr_t ownerWindow) override {
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    auto show = EngineCreatorTable().builderOps.showAudioDecoderPropertyPage;
    // The builder shows the pages, not the wrapper, so this works without a binding but needs both
    // the builder and the table entry.
    if (!builder || !show) return E_NOTIMPL;
    return show(builder, ownerWindow);
  }

  // The preset is copied into the per-user state, which the decoder then
  // loads; without a graph no decoder takes it and the next build loads it.
  HRESULT ApplySpeakerPreset(int32_t configuration) override {
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    if (!builder) return E_NOTIMPL;
    // The copy must succeed before the load below, which would otherwise bring the previous
    // settings back into the decoder. Without a builder nothing is copied at all.
    const HRESULT hr = LoadDecoderAudioSettings(builder, configuration);
    if (FAILED(hr)) return PassHResult(hr);
    builder->LoadDecoderAudioState();
    return S_OK;
  }

  HRESULT RebindDecoder() override {
    // The old binding goes first, so any failure below leaves none, and the next call through
    // Bound() makes an ordinary search without the MPEG form.
    wrapper_.reset();
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    if (!builder) return E_NOINTERFACE;
    ComPtr<IBaseFilter> codec;
    if (FAILED(builder->FindFilterByClsid(CLSID_CMpegAudioCodec, codec.ReleaseAndGetAddressOf())) || !codec)
      return E_NOINTERFACE;
    ComPtr<IMpegAudioDecoder> mpeg;
    const HRESULT hr = codec->QueryInterface(IID_IMpegAudioDecoder, mpeg.OutVoid());
    if (FAILED(hr)) return PassHResult(hr);
    // V3 and V4 are tried before V1 and V2, unlike in Bound(). When several versions answer, the
    // two searches can therefore settle on different ones.
    for (AudioDecoderVersion version : {AudioDecoderVersion::kV3, AudioDecoderVersion::kV4, AudioDecoderVersion::kV1,
                                        AudioDecoderVersion::kV2}) {
      ComPtr<IUnknown> found;
      if (FAILED(control::QueryGraph(engine_, AudioDecoderInterfaceId(version), found.OutVoid()))) continue;
      // Passing the codec's interface selects the MPEG form. A null result counts as no answer,
      // and the loop goes on to the next version.
      wrapper_ = MakeAudioDecoderWrapper(version, found.Get(), mpeg.Get());
      if (wrapper_) return S_OK;
    }
    return E_NOINTERFACE;
  }

  HRESULT GetStreamFormat(AudioStreamFormat* record) override { return Bound().GetStreamFormat(record); }

  HRESULT IsOptionEnabled(int32_t* enabled) override {
    if (!enabled) return E_POINTER;
    int32_t word = 0;
    const HRESULT hr = Bound().GetOptionFlag(&word);
    if (FAILED(hr)) return PassHResult(hr);
    *enabled = word == 1 ? 1 : 0;
    return S_OK;
  }

  HRESULT GetFormatPair(int32_t* pair) override {
    if (!pair) return E_POINTER;
    AudioStreamFormat format{};
    const HRESULT hr = Bound().GetStreamFormat(&format);
    if (FAILED(hr)) return PassHResult(hr);
    // `pair` must hold two values, and both stay untouched if the format cannot be read.
    pair[0] = format.pairFirst;
    pair[1] = format.pairSecond;
    return S_OK;
  }

 private:
  struct NameList {
    int32_t count = 0;
    std::array<AudioNameEntry, kNameSlots> entries;
  };

  // The bound wrapper: the first of V1, V2, V3 and V4 the graph answers,
  // else the null wrapper, which stays until ReleaseDecoder or
  // RebindDecoder.
  IAudioDecoderWrapper& Bound() {
    // Any held wrapper ends the search here, the null one included, so the graph is not queried
    // again on every call.
    if (wrapper_) return *wrapper_;
    for (AudioDecoderVersion version : {AudioDecoderVersion::kV1, AudioDecoderVersion::kV2, AudioDecoderVersion::kV3,
                                        AudioDecoderVersion::kV4}) {
      ComPtr<IUnknown> found;
      if (FAILED(control::QueryGraph(engine_, AudioDecoderInterfaceId(version), found.OutVoid()))) continue;
      wrapper_ = MakeAudioDecoderWrapper(version, found.Get());
      if (wrapper_) return *wrapper_;
    }
    // Storing the null wrapper lets callers use the reference without a test: its operations fail
    // with E_NOINTERFACE instead.
    wrapper_ = std::make_unique<CNullAudioDecoder>();
    return *wrapper_;
  }

  // A decoder word read into a preset; written out only inside [low, high]
  // (E_UNEXPECTED outside, the caller's word untouched).
  template <typename Read>
  HRESULT ReadRanged(int32_t* out, int32_t preset, int32_t low, int32_t high, Read read) {
    if (!out) return E_POINTER;
    // The decoder writes to this local, so the caller's word changes only after the range check.
    // For GetGroup4Mode, a 7 from the decoder ends in E_UNEXPECTED.
    int32_t word = preset;
    const HRESULT hr = read(Bound(), &word);
    if (FAILED(hr)) return PassHResult(hr);
    if (word < low || word > high) return E_UNEXPECTED;
    *out = word;
    return S_OK;
  }

  // A kind's walk stops after its fifth identifier.
  static void FillNames(IUnknown* source, int32_t kind, NameList& list) {
    namespace names = lumi::priv::AudioRendererNameSource;
    // RefreshNameLists walks the same source once per kind, so the second walk must start over.
    lumi::CallPrivate<names::Restart>(source);
    while (list.count < kNameSlots) {
      // The identifier comes back as the return value itself: zero or more is an id, a negative
      // value ends the walk.
      const HRESULT id = lumi::CallPrivate<names::Next>(source, kind);
      if (id < 0) break;
      char text[kNameBuffer] = {};
      // The slot is taken before the name is asked for, so an output without a name still counts
      // and keeps its index.
      AudioNameEntry& entry = list.entries[list.count++];
      entry.id = id;
      if (SUCCEEDED(lumi::CallPrivate<names::GetName>(source, static_cast<int32_t>(id), text))) {
        // The source is not told the buffer's size, so the last byte is forced to zero before the
        // text is read as a string.
        text[kNameBuffer - 1] = '\0';
        entry.name = text;
      }
    }
  }

  const NameList* ListOf(int32_t kind) const { return kind == 1 ? &kind1_ : kind == 2 ? &kind2_ : nullptr; }

  static void ReadMachineSetting(const char* name, uint32_t& word) {
    DWORD value = 0;
    DWORD size = sizeof value;
    // `word` changes only if the read succeeds and yields exactly four bytes; otherwise the
    // caller's value stands, which GetOutputCaps builds on.
    if (RegReadValue(HKEY_LOCAL_MACHINE, GetSettingsRegistryRoot().c_str(), name, &value, &size) == 0 &&
        size == sizeof value)
      word = value;
  }

  // Not owned, so the engine must outlive this object.
  CMMAPI* engine_;
  // Empty means no search has been made since the last release; a failed search in Bound() leaves
  // the null wrapper here, not an empty pointer.
  std::unique_ptr<IAudioDecoderWrapper> wrapper_;
  NameList kind1_;
  NameList kind2_;
};

}  // namespace

PartCreator<IAudioControl> AudioControlCreator() { return control::CreatorOf<IAudioControl, CAudioControl>(); }

// The dispatcher's rows: blocks of 8-byte slots, one word a slot.
namespace CAudioControlOps {
HRESULT ShowDecoderPropertyPages(IAudioControl* control, intptr_t window) {
  return control->ShowDecoderPropertyPages(window);
}
HRESULT ApplySpeakerPreset(IAudioControl* control, int32_t configuration) {
  return control->ApplySpeakerPreset(configuration);
}
HRESULT IsOptionEnabled(IAudioControl* control, void* block) {
  if (!block) return E_POINTER;
  int32_t enabled = 0;
  const HRESULT hr = control->IsOptionEnabled(&enabled);
  // Written only on success, so a failed call leaves the caller's block as it was.
  if (SUCCEEDED(hr)) mmapi_block::SetWord(block, 0, enabled);
  return hr;
}
HRESULT GetFormatPair(IAudioControl* control, void* block) {
  if (!block) return E_POINTER;
  int32_t pair[2] = {0, 0};
  const HRESULT hr = control->GetFormatPair(pair);
  if (SUCCEEDED(hr)) {
    // The two words go out one by one because slots are 8 bytes apart while the local array packs
    // its values every 4 bytes.
    mmapi_block::SetWord(block, 0, pair[0]);
    mmapi_block::SetWord(block, 1, pair[1]);
  }
  return hr;
}
HRESULT GetStreamFormat(IAudioControl* control, void* record) {
  if (!record) return E_POINTER;
  // This block is not in slots: it is filled in place as an AudioStreamFormat and must be at least
  // that large.
  return control->GetStreamFormat(static_cast<AudioStreamFormat*>(record));
}
}  // namespace CAudioControlOps
