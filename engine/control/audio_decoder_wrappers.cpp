// The decoder wrappers. V1 and V2 share layout A's code, V3 and V4 layout
// B's; only the interface id differs. The rows of the private table name
// the method each operation reaches.
#include "control/audio_decoder_wrappers.h"

#include <cstring>
#include <new>
#include <utility>

#include "core/engine_helpers.h"
#include "graph/private_interfaces.h"
#include "media/decoder_interfaces.h"

namespace {

using lumi::CallPrivate;
using lumi::ComPtr;
namespace A = lumi::priv::AudioDecoderControl;  // layout A's rows
namespace B = lumi::priv::AudioEffectControl;   // layout B's rows

// What both layouts share: the decoder interface (one reference) and calls
// by the layout's method rows.
class CVersionWrapper : public CNullAudioDecoder {
 protected:
  // Deriving from the null wrapper means that any operation a layout does not override answers
  // E_NOINTERFACE. The id is passed down to that base, which copies it for InterfaceId(), and the
  // decoder reference is moved in, so this object releases it.
  CVersionWrapper(const GUID& iid, ComPtr<IUnknown> decoder) : CNullAudioDecoder(iid), decoder_(std::move(decoder)) {}
  // The row M selects the interface method. Argument types are deduced from the call, which is why
  // the layouts cast their record pointers to void* first.
  template <typename M, typename... Args>
  HRESULT Call(Args... args) {
    return CallPrivate<M>(decoder_.Get(), args...);
  }

 private:
  // Private, so the layouts can reach the decoder only through Call.
  ComPtr<IUnknown> decoder_;
};

// Overrides all 29 operations and adds nothing to them: arguments go to the decoder unchecked and
// its result comes back as it is.
class CAudioDecoderLayoutA : public CVersionWrapper {
 public:
  CAudioDecoderLayoutA(const GUID& iid, ComPtr<IUnknown> decoder) : CVersionWrapper(iid, std::move(decoder)) {}

  HRESULT GetDecoderCaps(uint8_t* caps) override { return Call<A::GetDecoderCaps>(caps); }
  HRESULT GetSpeakerMode(uint32_t* mode) override { return Call<A::GetSpeakerMode>(mode); }
  HRESULT SetSpeakerMode(uint32_t mode) override { return Call<A::SetSpeakerMode>(mode); }
  HRESULT GetOutputCaps(uint32_t value, uint32_t* caps) override { return Call<A::GetOutputCaps>(value, caps); }
  HRESULT PassThrough5(int32_t* value) override { return Call<A::PassThrough5>(value); }
  HRESULT PassThrough6(uintptr_t a) override { return Call<A::PassThrough6>(a); }
  HRESULT PassThrough7(uintptr_t a, uintptr_t b) override { return Call<A::PassThrough7>(a, b); }
  HRESULT PassThrough8(uintptr_t a, uintptr_t b) override { return Call<A::PassThrough8>(a, b); }
  HRESULT PassThrough9(uintptr_t a, uintptr_t b) override { return Call<A::PassThrough9>(a, b); }
  HRESULT PassThrough10(uintptr_t a) override { return Call<A::PassThrough10>(a); }
  HRESULT PassThrough11(uintptr_t a) override { return Call<A::PassThrough11>(a); }
  HRESULT PassThrough12(uintptr_t a) override { return Call<A::PassThrough12>(a); }
  HRESULT PassThrough13(uintptr_t a) override { return Call<A::PassThrough13>(a); }
  HRESULT PassThrough14(uintptr_t a) override { return Call<A::PassThrough14>(a); }
  HRESULT PassThrough15(uintptr_t a) override { return Call<A::PassThrough15>(a); }
  HRESULT PassThrough16(uintptr_t a, uintptr_t b) override { return Call<A::PassThrough16>(a, b); }
  HRESULT PassThrough17(uintptr_t a, uintptr_t b) override { return Call<A::PassThrough17>(a, b); }
  HRESULT PassThrough18(uintptr_t a, uintptr_t b) override { return Call<A::PassThrough18>(a, b); }
  HRESULT PassThrough19(uintptr_t a) override { return Call<A::PassThrough19>(a); }
  HRESULT PassThrough20(uintptr_t a) override { return Call<A::PassThrough20>(a); }
  HRESULT GetProperty(uint32_t group, uint32_t id, int32_t* value) override {
    return Call<A::GetProperty>(group, id, value);
  }
  HRESULT SetProperty(uint32_t group, uint32_t id, int32_t value) override {
    return Call<A::SetProperty>(group, id, value);
  }
  HRESULT SetMute(int32_t flag) override { return Call<A::SetMute>(flag); }
  HRESULT GetStreamFormat(AudioStreamFormat* record) override {
    return Call<A::GetStreamFormat>(static_cast<void*>(record));
  }
  HRESULT GetInfoRecord(int32_t index, uint32_t* record) override {
    // The decoder writes straight into the caller's three words here, whereas layout B goes
    // through a local buffer.
    return Call<A::GetInfoRecord>(index, static_cast<void*>(record));
  }
  HRESULT GetOutputMode(uint32_t* first, uint32_t* second) override { return Call<A::GetOutputMode>(first, second); }
  HRESULT GetOptionFlag(int32_t* value) override { return Call<A::GetOptionFlag>(value); }
  HRESULT SetDualMode(int32_t mode) override { return Call<A::SetDualMode>(mode); }
  HRESULT GetDualMode(int32_t* mode) override { return Call<A::GetDualMode>(mode); }
};

// Layout B leaves operations 10-17, 23, 24 and 26-29 to the null wrapper.
class CAudioDecoderLayoutB : public CVersionWrapper {
 public:
  // Because mute and stream format are among the operations left out, CAudioControl's
  // GetStreamInfo and GetFormatPair fail with E_NOINTERFACE on V3 and V4, and so does SetMute when
  // no media player host takes it.
  CAudioDecoderLayoutB(const GUID& iid, ComPtr<IUnknown> decoder) : CVersionWrapper(iid, std::move(decoder)) {}

  HRESULT GetDecoderCaps(uint8_t* caps) override { return Call<B::GetDecoderCaps>(caps); }
  HRESULT GetSpeakerMode(uint32_t* mode) override { return Call<B::GetSpeakerMode>(mode); }
  HRESULT SetSpeakerMode(uint32_t mode) override { return Call<B::SetSpeakerMode>(mode); }
  HRESULT GetOutputCaps(uint32_t value, uint32_t* caps) override { return Call<B::GetOutputCaps>(value, caps); }
  HRESULT PassThrough5(int32_t* value) override { return Call<B::PassThrough5>(value); }
  HRESULT PassThrough6(uintptr_t a) override { return Call<B::PassThrough6>(a); }
  // Method 15 takes only the second argument.
  HRESULT PassThrough7(uintptr_t, uintptr_t b) override { return Call<B::PassThrough7>(b); }
  HRESULT PassThrough8(uintptr_t a, uintptr_t b) override { return Call<B::PassThrough8>(a, b); }
  HRESULT PassThrough9(uintptr_t a, uintptr_t b) override { return Call<B::PassThrough9>(a, b); }
  HRESULT PassThrough18(uintptr_t a, uintptr_t b) override { return Call<B::PassThrough18>(a, b); }
  HRESULT PassThrough19(uintptr_t a) override { return Call<B::PassThrough19>(a); }
  HRESULT PassThrough20(uintptr_t a) override { return Call<B::PassThrough20>(a); }
  HRESULT GetProperty(uint32_t group, uint32_t id, int32_t* value) override {
    return Call<B::GetProperty>(group, id, value);
  }
  HRESULT SetProperty(uint32_t group, uint32_t id, int32_t value) override {
    return Call<B::SetProperty>(group, id, value);
  }
  // The decoder fills a packed record (a 16-bit word, two 32-bit words, a
  // 16-bit word); the caller receives its 12 bytes as three words.
  HRESULT GetInfoRecord(int32_t index, uint32_t* record) override {
    if (!record) return E_POINTER;
    // The packed fields take 2 + 4 + 4 + 2 = 12 bytes with no padding, so they do not line up with
    // the caller's words: bytes 0 to 3, the first word, hold the 16-bit field and half of the next
    // one. Zeroing covers bytes the decoder leaves unwritten.
    uint8_t packed[12] = {};
    const HRESULT hr = Call<B::GetInfoRecord>(index, static_cast<void*>(packed));
    if (FAILED(hr)) return PassHResult(hr);
    // Copied only after success, so a failed call leaves the caller's record alone.
    std::memcpy(record, packed, sizeof packed);
    return hr;
  }
};

// The MPEG forms answer the option flag themselves and the dual mode
// through the system MPEG audio decoder (modes 0-3: merge, left, right,
// merge).
template <class Layout>
class CMpegAudioDecoder final : public Layout {
 public:
  // Works over either layout: the operations not overridden here still go to the private
  // interface, while `mpeg` serves the dual mode alone.
  CMpegAudioDecoder(const GUID& iid, ComPtr<IUnknown> decoder, IMpegAudioDecoder* mpeg)
      : Layout(iid, std::move(decoder)), mpeg_(mpeg) {}

  HRESULT GetOptionFlag(int32_t* value) override {
    // No decoder is asked, so CAudioControl::IsOptionEnabled reports 1 whenever this form is
    // bound.
    if (!value) return E_POINTER;
    *value = 1;
    return S_OK;
  }
  HRESULT SetDualMode(int32_t mode) override {
    static constexpr ULONG kDual[] = {AM_MPEG_AUDIO_DUAL_MERGE, AM_MPEG_AUDIO_DUAL_LEFT, AM_MPEG_AUDIO_DUAL_RIGHT,
                                      AM_MPEG_AUDIO_DUAL_MERGE};
    // The check also guards the index into kDual, where mode 1 selects left and both 0 and 3
    // select merge.
    if (mode < 0 || mode > 3) return E_INVALIDARG;
    if (!mpeg_) return E_NOINTERFACE;
    return mpeg_->put_DualMode(kDual[mode]);
  }
  HRESULT GetDualMode(int32_t* mode) override {
    if (!mode) return E_POINTER;
    if (!mpeg_) return E_NOINTERFACE;
    ULONG value = 0;
    const HRESULT hr = mpeg_->get_DualMode(&value);
    if (FAILED(hr)) return PassHResult(hr);
    // The system values are merge 0, left 1 and right 2, so they serve as modes directly. Mode 3
    // was stored as merge and therefore reads back as 0.
    if (value > AM_MPEG_AUDIO_DUAL_RIGHT) return E_INVALIDARG;
    *mode = static_cast<int32_t>(value);
    return hr;
  }

 private:
  // Declared after the layout's decoder, so released before it.
  ComPtr<IMpegAudioDecoder> mpeg_;
};

template <class Wrapper, typename... Extra>
std::unique_ptr<IAudioDecoderWrapper> Make(const GUID& iid, IUnknown* decoder, Extra... extra) {
  // Every failure in here ends in a null pointer, which both searches in CAudioControl take as a
  // reason to try the next version.
  if (!decoder) return nullptr;
  ComPtr<IUnknown> own;
  // The wrapper calls methods by their place in this exact interface, so it needs the pointer the
  // decoder gives for `iid`, not whichever one the caller holds.
  if (FAILED(decoder->QueryInterface(iid, own.OutVoid())) || !own) return nullptr;
  // Without memory the nothrow form gives null instead of throwing, and the reference in `own` is
  // still released.
  return std::unique_ptr<IAudioDecoderWrapper>(new (std::nothrow) Wrapper(iid, std::move(own), extra...));
}

// The one place that ties versions to layouts; a new version on layout A has to be added here, or
// it gets layout B.
bool IsLayoutA(AudioDecoderVersion version) {
  return version == AudioDecoderVersion::kV1 || version == AudioDecoderVersion::kV2;
}

}  // namespace

const GUID& AudioDecoderInterfaceId(AudioDecoderVersion version) {
  // V1 and V3 have ids of their own although they are called through the method rows of V2 and V4.
  // V4 leaves the switch and takes the final return, which gives every path a result.
  switch (version) {
    case AudioDecoderVersion::kV1: return lumi::priv::AudioOutputModeA::kIid;
    case AudioDecoderVersion::kV2: return lumi::priv::AudioDecoderControl::kIid;
    case AudioDecoderVersion::kV3: return lumi::priv::AudioOutputModeB::kIid;
    case AudioDecoderVersion::kV4: break;
  }
  return lumi::priv::AudioEffectControl::kIid;
}

std::unique_ptr<IAudioDecoderWrapper> MakeAudioDecoderWrapper(AudioDecoderVersion version, IUnknown* decoder,
                                                              IMpegAudioDecoder* mpeg) {
  const GUID& iid = AudioDecoderInterfaceId(version);
  // Two independent choices, MPEG form or plain and layout A or B, lead to four classes. A null
  // `mpeg` means the plain form, which is what Bound() asks for.
  if (mpeg) {
    return IsLayoutA(version) ? Make<CMpegAudioDecoder<CAudioDecoderLayoutA>>(iid, decoder, mpeg)
                              : Make<CMpegAudioDecoder<CAudioDecoderLayoutB>>(iid, decoder, mpeg);
  }
  return IsLayoutA(version) ? Make<CAudioDecoderLayoutA>(iid, decoder) : Make<CAudioDecoderLayoutB>(iid, decoder);
}
