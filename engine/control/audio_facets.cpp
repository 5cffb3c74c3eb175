// The audio facet and the three property facets.
#include "core/audio_facets.h"

#include <cmath>
#include <cstring>

#include "control/audio_facet_creators.h"
#include "control/facet_plumbing.h"
#include "core/cmmapi.h"
#include "core/engine_helpers.h"
#include "graph/graph_builder.h"
#include "media/control_interfaces.h"
#include "media/decoder_interfaces.h"

namespace priv = lumi::priv;
using control::CachedInterface;
using control::Forward;
using lumi::ComPtr;

namespace {

// Volume and mute control, plus access to decoder properties, for whatever the engine is playing.
// The audio facet asks for the media player host on each call and uses it when there is one;
// otherwise it works on the graph's IBasicAudio, in hundredths of a decibel from -10000 (silence)
// to 0 (full). The property facet binds a named decoder filter's IKsControl and keeps it, while
// the other two forward numbered calls through a cached interface. Those three hold on to what
// they found until ReleaseCachedInterface is called, so that call has to come when the graph goes
// away.
constexpr LONG kSilence = -10000;

// IBasicAudio is looked up on every call and released; the volume saved at
// the last mute survives source changes.
class CAudioFacet final : public AudioFacet {
 public:
  explicit CAudioFacet(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {}
  ~CAudioFacet() = default;

  // On the graph, mute is just a volume of -10000, so the old level has to be read into
  // savedVolume_ before silence is written. The host keeps its own mute state and leaves
  // savedVolume_ untouched.
  HRESULT Mute() override {
    int32_t muted = 0;
    // Without this early return a second Mute would save -10000 as the old level, and Unmute would
    // then restore silence. If the state can't be read, muting is still tried.
    if (SUCCEEDED(IsMuted(&muted)) && muted) return 0;
    if (CWmpHost* host = engine_->GetMediaPlayerHost()) return host->SetMute(1);
    ComPtr<IBasicAudio> audio;
    HRESULT hr = Audio(audio);
    if (SUCCEEDED(hr)) hr = audio->get_Volume(&savedVolume_);
    if (SUCCEEDED(hr)) hr = audio->put_Volume(kSilence);
    return FAILED(hr) ? PassHResult(hr) : 0;
  }
  // Writes back the level the last graph Mute saved. It doesn't check whether sound is muted, so
  // on the graph each call sets the volume to savedVolume_.
  HRESULT Unmute() override {
    if (CWmpHost* host = engine_->GetMediaPlayerHost()) return host->SetMute(0);
    ComPtr<IBasicAudio> audio;
    HRESULT hr = Audio(audio);
    if (SUCCEEDED(hr)) hr = audio->put_Volume(savedVolume_);
    return FAILED(hr) ? PassHResult(hr) : 0;
  }
  HRESULT IsMuted(int32_t* muted) override {
    if (!muted) return E_POINTER;
    if (CWmpHost* host = engine_->GetMediaPlayerHost()) return host->GetMute(muted);
    // The graph has no mute flag, so muted means the volume is exactly kSilence; a volume set to
    // 0.0 therefore also reads as muted. On failure *muted is left as it was.
    LONG volume = 0;
    const HRESULT hr = Volume(volume);
    if (FAILED(hr)) return hr;
    *muted = volume == kSilence ? 1 : 0;
    return 0;
  }
  HRESULT GetVolume(float* volume) override {
    if (!volume) return E_POINTER;
    if (CWmpHost* host = engine_->GetMediaPlayerHost()) return host->GetVolume(volume);
    // The inverse of SetVolume's mapping, linear in IBasicAudio's units: -2500 gives (-2500 +
    // 10000) * 0.0001 = 0.75, and -10000 gives 0.
    LONG value = 0;
    const HRESULT hr = Volume(value);
    if (FAILED(hr)) return hr;
    *volume = static_cast<float>(value + 10000) * 0.0001f;
    return 0;
  }
  // On the graph the value must lie in 0.0 to 1.0 (IBasicAudio's range);
  // the host clamps what it is given.
  HRESULT SetVolume(float volume) override {
    if (CWmpHost* host = engine_->GetMediaPlayerHost()) return host->SetVolume(volume);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too
    // instead of reaching the cast to LONG.
    if (!(volume >= 0.0f && volume <= 1.0f)) return E_INVALIDARG;
    ComPtr<IBasicAudio> audio;
    HRESULT hr = Audio(audio);
    // Maps 0.0 to 1.0 onto -10000 to 0: 0.25 becomes (0.25 - 1) * 10000 = -7500. The result is
    // truncated toward zero.
    if (SUCCEEDED(hr)) hr = audio->put_Volume(static_cast<LONG>((volume - 1.0f) * 10000.0f));
    return FAILED(hr) ? PassHResult(hr) : 0;
  }

 private:
  HRESULT Audio(ComPtr<IBasicAudio>& audio) { return control::QueryGraph(engine_, audio); }
  // Shared by IsMuted and GetVolume. `volume` is meaningful only when the result is a success, so
  // both check that before using it.
  HRESULT Volume(LONG& volume) {
    ComPtr<IBasicAudio> audio;
    HRESULT hr = Audio(audio);
    if (SUCCEEDED(hr)) hr = audio->get_Volume(&volume);
    return FAILED(hr) ? PassHResult(hr) : hr;
  }

  CMMAPI* engine_;
  // Starts at 0, which is full volume, so a graph Unmute before any Mute sets full volume.
  LONG savedVolume_ = 0;
};

// Property sets of the two hardware stream decoders.
constexpr GUID kQDecodeSet = {0xC6EFE5EB, 0x855A, 0x4F1B, {0xB7, 0xAA, 0x87, 0xB5, 0xE1, 0xDC, 0x41, 0x13}};
// Bind pairs this set with the kVjtprosName filter and kQDecodeSet with kQDecodeName; the id
// numbers are the same for both.
constexpr GUID kVjtprosSet = {0xF0E03B6B, 0x49A9, 0x4B3B, {0xBE, 0xEC, 0x1C, 0x3E, 0xFF, 0xE4, 0x07, 0x77}};
constexpr char16_t kQDecodeName[] = u"QDecode Source";
constexpr char16_t kVjtprosName[] = u"VJTPROS";

// Reads and writes integer properties of whichever of the two decoder filters the graph holds.
// Every property access goes through Access, which binds on first use; the Limit getters answer
// with constants and need no graph.
class CPropertyFacet final : public PropertyFacet {
 public:
  explicit CPropertyFacet(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {}
  ~CPropertyFacet() = default;

  // Maps item numbers to property ids, with some items being the read and write side of one id: 2
  // reads and 3 writes id 15, while 9 reads and 8 writes id 19. Writes take their input from
  // *value, so the pointer is required in both directions. The last argument is ignored.
  HRESULT Property(int32_t item, int32_t* value, uintptr_t) override {
    switch (item) {
      // Only reports whether a decoder is bound or present in the graph; it doesn't bind one, so a
      // later read can still fail if the filter has no IKsControl.
      case 1: {
        if (!value) return E_POINTER;
        *value = has_ || HasFilter(kQDecodeName) || HasFilter(kVjtprosName) ? 1 : 0;
        return 0;
      }
      case 2: return Read(15, value);
      case 3: return Write(15, value);
      case 4: return Write(16, value);
      case 5:
        if (!value) return E_POINTER;
        *value = 10;
        return 0;
      case 6: return Write(17, value);
      case 7: return Write(20, value);
      case 8: return Write(19, value);
      case 9: return Read(19, value);
      default: return E_NOTIMPL;
    }
  }
  // Property 7 is written in the "QDecode Source" set whichever filter bound.
  HRESULT SetProperty7(int32_t value) override { return Access(kQDecodeSet, 7, KSPROPERTY_TYPE_SET, &value); }
  HRESULT GetProperty7(int32_t* value) override { return Read(7, value); }
  HRESULT SetProperty8(int32_t value) override { return Write(8, &value); }
  HRESULT GetProperty8(int32_t* value) override { return Read(8, value); }
  HRESULT SetProperty14(int32_t value) override { return Write(14, &value); }
  HRESULT GetProperty14(int32_t* value) override { return Read(14, value); }
  HRESULT GetProperty9(int32_t* value) override { return Read(9, value); }
  HRESULT SetProperty9(int32_t value) override { return Write(9, &value); }
  HRESULT GetProperty10(int32_t* value) override { return Read(10, value); }
  HRESULT SetProperty10(int32_t value) override { return Write(10, &value); }
  HRESULT GetProperty11(int32_t* value) override { return Read(11, value); }
  HRESULT SetProperty11(int32_t value) override { return Write(11, &value); }
  HRESULT GetProperty13(int32_t* value) override { return Read(13, value); }
  HRESULT SetProperty13(int32_t value) override { return Write(13, &value); }
  HRESULT GetProperty12(int32_t* value) override { return Read(12, value); }
  HRESULT SetProperty12(int32_t value) override { return Write(12, &value); }
  HRESULT GetLimit2500(int32_t* value) override { return Constant(value, 2500); }
  HRESULT GetLimit15A(int32_t* value) override { return Constant(value, 15); }
  HRESULT GetLimit15B(int32_t* value) override { return Constant(value, 15); }
  HRESULT GetLimit31A(int32_t* value) override { return Constant(value, 31); }
  HRESULT GetLimit31B(int32_t* value) override { return Constant(value, 31); }

  // Bind returns early while both of these are set, so without this call a new graph would still
  // be served by the old graph's decoder. propertySet_ can stay, because the next successful Bind
  // overwrites it.
  void ReleaseCachedInterface() override {
    has_ = 0;
    ksControl_.Reset();
  }

 private:
  static HRESULT Constant(int32_t* value, int32_t constant) {
    if (!value) return E_POINTER;
    *value = constant;
    return 0;
  }
  // Needs a builder, a successful lookup and a non-null filter. The reference is dropped on
  // return, so nothing is cached here.
  bool HasFilter(const char16_t* name) {
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    ComPtr<IBaseFilter> filter;
    return builder && SUCCEEDED(builder->FindFilterByName(name, filter.ReleaseAndGetAddressOf())) && filter;
  }
  // Binds once per graph: the named decoder's IKsControl and its set.
  HRESULT Bind() {
    if (has_ && ksControl_) return S_OK;
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    if (!builder) return E_FAIL;
    ComPtr<IBaseFilter> filter;
    // The set must match the filter that is found, so it changes together with the name. "VJTPROS"
    // is tried only when "QDecode Source" is absent, not when that filter lacks IKsControl.
    GUID set = kQDecodeSet;
    if (FAILED(builder->FindFilterByName(kQDecodeName, filter.ReleaseAndGetAddressOf())) || !filter) {
      set = kVjtprosSet;
      if (FAILED(builder->FindFilterByName(kVjtprosName, filter.ReleaseAndGetAddressOf())) || !filter) return E_FAIL;
    }
    ComPtr<IKsControl> control;
    const HRESULT hr = filter->QueryInterface(IID_IKsControl, control.OutVoid());
    if (FAILED(hr)) return PassHResult(hr);
    // The members change only after every lookup has succeeded, so a failed Bind leaves the facet
    // unbound and the next access tries again.
    ksControl_ = std::move(control);
    propertySet_ = set;
    has_ = 1;
    return S_OK;
  }
  // One KsProperty call on a 4-byte integer. `set` may differ from the bound one, which is how
  // SetProperty7 keeps to its fixed set.
  HRESULT Access(const GUID& set, ULONG id, ULONG flags, int32_t* value) {
    if (!value) return E_POINTER;
    HRESULT hr = Bind();
    if (FAILED(hr)) return hr;
    KSPROPERTY property{set, id, flags};
    // The driver works on a local copy, so *value changes only after a successful get and is never
    // altered by a set.
    int32_t data = flags == KSPROPERTY_TYPE_SET ? *value : 0;
    ULONG returned = 0;
    hr = ksControl_->KsProperty(&property, sizeof property, &data, sizeof data, &returned);
    if (FAILED(hr)) return PassHResult(hr);
    if (flags == KSPROPERTY_TYPE_GET) *value = data;
    return 0;
  }
  HRESULT Read(ULONG id, int32_t* value) { return BoundAccess(id, KSPROPERTY_TYPE_GET, value); }
  HRESULT Write(ULONG id, int32_t* value) { return BoundAccess(id, KSPROPERTY_TYPE_SET, value); }
  // The set chosen at binding.
  HRESULT BoundAccess(ULONG id, ULONG flags, int32_t* value) {
    if (!value) return E_POINTER;
    // Binding first settles propertySet_ before it is passed on; the second Bind inside Access
    // then returns at once.
    const HRESULT hr = Bind();
    if (FAILED(hr)) return hr;
    return Access(propertySet_, id, flags, value);
  }

  CMMAPI* engine_;
  int32_t has_ = 0;
  ComPtr<IKsControl> ksControl_;
  GUID propertySet_{};
};

// Ok turns any success code into 0, so a caller can't tell S_FALSE from S_OK here, unlike in
// CPropertyFacet3. Reserved0 fails without touching the cache.
class CPropertyFacet2 final : public PropertyFacet2 {
 public:
  explicit CPropertyFacet2(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {}
  ~CPropertyFacet2() override = default;

  HRESULT Reserved0(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call3(uintptr_t a, uintptr_t b) override { return Ok(Forward<priv::DecoderProperty2::Call3>(engine_, cache_, a, b)); }
  HRESULT Call4(uintptr_t a, uintptr_t b) override { return Ok(Forward<priv::DecoderProperty2::Call4>(engine_, cache_, a, b)); }
  HRESULT Call5(uintptr_t a, uintptr_t b, uintptr_t c) override {
    return Ok(Forward<priv::DecoderProperty2::Call5>(engine_, cache_, a, b, c));
  }
  HRESULT Call6(uintptr_t v) override { return Ok(Forward<priv::DecoderProperty2::Call6>(engine_, cache_, v)); }
  HRESULT Call7(uintptr_t v) override { return Ok(Forward<priv::DecoderProperty2::Call7>(engine_, cache_, v)); }
  HRESULT Call8(uintptr_t v) override { return Ok(Forward<priv::DecoderProperty2::Call8>(engine_, cache_, v)); }
  HRESULT Call9(uintptr_t v) override { return Ok(Forward<priv::DecoderProperty2::Call9>(engine_, cache_, v)); }
  void ReleaseCachedInterface() override { cache_.Reset(); }

 private:
  // 0 on success, else the failure.
  static HRESULT Ok(HRESULT hr) { return FAILED(hr) ? PassHResult(hr) : 0; }
  CMMAPI* engine_;
  CachedInterface cache_{priv::DecoderProperty2::kIid};
};

// The method's result is returned unchanged.
class CPropertyFacet3 final : public PropertyFacet3 {
 public:
  explicit CPropertyFacet3(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {}
  ~CPropertyFacet3() override = default;

  HRESULT Reserved0(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call3(uintptr_t v) override { return Forward<priv::DecoderProperty3::Call3>(engine_, cache_, v); }
  HRESULT Call4(uintptr_t a, uintptr_t b) override { return Forward<priv::DecoderProperty3::Call4>(engine_, cache_, a, b); }
  HRESULT Call5(uintptr_t v) override { return Forward<priv::DecoderProperty3::Call5>(engine_, cache_, v); }
  HRESULT Call6(uintptr_t a, uintptr_t b) override { return Forward<priv::DecoderProperty3::Call6>(engine_, cache_, a, b); }
  void ReleaseCachedInterface() override { cache_.Reset(); }

 private:
  CMMAPI* engine_;
  // Asks for the kFilters lookup explicitly, where CPropertyFacet2 leaves the default.
  CachedInterface cache_{priv::DecoderProperty3::kIid, CachedInterface::Lookup::kFilters};
};

}  // namespace

// The classes sit in the unnamed namespace, so other source files can reach them only through
// these creators.
PartCreator<AudioFacet> AudioFacetCreator() { return control::CreatorOf<AudioFacet, CAudioFacet>(); }
PartCreator<PropertyFacet> PropertyFacetCreator() { return control::CreatorOf<PropertyFacet, CPropertyFacet>(); }
PartCreator<PropertyFacet2> PropertyFacet2Creator() { return control::CreatorOf<PropertyFacet2, CPropertyFacet2>(); }
PartCreator<PropertyFacet3> PropertyFacet3Creator() { return control::CreatorOf<PropertyFacet3, CPropertyFacet3>(); }
