// The graph utility's display commands: the effect component's display
// modes and where the mixer places the picture.
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "core/engine_parts.h"
#include "core/media_adapters.h"
#include "core/navigation_facet.h"
#include "display/display.h"
#include "graph/command_helpers.h"
#include "graph/graph_builder.h"
#include "graph/private_interfaces.h"
#include "media/dvd_interfaces.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

// The margin above and below a 16:9 picture on a 4:3 screen: (1 - 4 * 9 / (3 * 16)) / 2 = 0.125.
constexpr float kDefaultMargin = 0.125f;

struct ScreenSize {
  int width;
  int height;
};

// A null window gives the device context of the whole screen, which must be handed back after the
// sizes are read.
ScreenSize CurrentScreen() {
  HDC screen = GetDC(nullptr);
  const ScreenSize size{GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, VERTRES)};
  ReleaseDC(nullptr, screen);
  return size;
}

int CurrentRefreshRate() {
  HDC screen = GetDC(nullptr);
  const int rate = GetDeviceCaps(screen, VREFRESH);
  ReleaseDC(nullptr, screen);
  return rate;
}

// One of the effect component's further interfaces; null when it has none.
ComPtr<IUnknown> Part(IUnknown* effect, const GUID& iid) {
  // For optional steps: the caller skips the step when the result is null. Where a missing
  // interface must end the command, NeedPart is used instead.
  ComPtr<IUnknown> part;
  if (FAILED(lumi::QueryPrivate(effect, iid, part))) part.Reset();
  return part;
}

// Captions the navigator chain does not draw itself go through the
// component (display mode 6 and the resolution's enable).
void RouteCaptionsThroughEffect(TGraph* builder, IUnknown* effect) {
  ComPtr<IUnknown> captions;
  // Leaves quietly, changing nothing, when the graph has no such interface, the word cannot be
  // read or its bit 0x4 is set. Callers go on either way.
  uint32_t word = 0;
  if (FAILED(builder->QueryGraphInterface(priv::DecoderSettingsRoot::kIid, captions.OutVoid())) || !captions ||
      FAILED(CallPrivate<priv::DecoderSettingsRoot::GetCaptionWord>(captions.Get(), &word)) || (word & 0x4))
    return;
  // The enable interface is optional: without it the caption mode is still set.
  ComPtr<IUnknown> enable = Part(effect, priv::EffectEnable::kIid);
  CallPrivate<priv::DecoderSettingsRoot::SetCaptionMode>(captions.Get(), 0x80001u);
  if (enable) CallPrivate<priv::EffectEnable::Enable>(enable.Get(), 1);
}

// The video window's size (its position is not wanted).
HRESULT VideoWindowSize(TGraph* builder, int32_t& width, int32_t& height) {
  // On failure `width` and `height` keep the caller's values. ApplyDisplayResolution relies on
  // this when it starts from zero and later tests for zero.
  ComPtr<IVideoWindow> window;
  HRESULT hr = builder->QueryGraphInterface(IID_IVideoWindow, window.OutVoid());
  if (FAILED(hr) || !window) return FAILED(hr) ? PassHResult(hr) : E_NOINTERFACE;
  LONG left = 0, top = 0, w = 0, h = 0;
  if (FAILED(hr = window->GetWindowPosition(&left, &top, &w, &h))) return hr;
  width = w;
  height = h;
  return S_OK;
}

// One part the type needs: its query failure when the component lacks it.
HRESULT NeedPart(IUnknown* effect, const GUID& iid, ComPtr<IUnknown>& part) {
  // Success without an object is turned into E_NOINTERFACE, so a caller that sees S_OK can use
  // `part` without a further test.
  const HRESULT hr = lumi::QueryPrivate(effect, iid, part);
  if (FAILED(hr) || !part) return FAILED(hr) ? hr : E_NOINTERFACE;
  return S_OK;
}

}  // namespace

// A media player host, when the engine has one, takes the whole command and its answer is final.
// Otherwise the mode goes to the effect component, and a graph without that component returns the
// look-up's failure.
HRESULT TGraphUtility::ApplyDisplayMode(int32_t mode) {
  GraphEngine* engine = builder->engine;
  if (CWmpHost* host = engine ? engine->GetMediaPlayerHost() : nullptr) return host->SetPlayerFilterMode2(mode);
  ComPtr<IUnknown> effect;
  HRESULT hr = graph_commands::GraphPrivate(builder, priv::EffectComponent::kIid, effect);
  if (FAILED(hr)) return hr;
  IUnknown* e = effect.Get();
  switch (mode) {
    case 0:
      // The result of this call is dropped; the mode's answer is that of the second call.
      CallPrivate<priv::EffectComponent::SetRefresh>(e, 0);
      return CallPrivate<priv::EffectComponent::SetOption9>(e, 0);
    case 1:
    case 2:
    case 3:
      // Modes 1, 2 and 3 become 0, 2 and 4.
      return CallPrivate<priv::EffectComponent::SetMode>(e, (mode - 1) * 2);
    case 4: {
      const ScreenSize screen = CurrentScreen();
      return CallPrivate<priv::EffectComponent::SetScreenSize>(e, screen.width, screen.height);
    }
    case 5:
      return CallPrivate<priv::EffectComponent::SetOption9>(e, 0);
    case 6:
    case 17: {
      RouteCaptionsThroughEffect(builder, e);
      // Modes 6 and 17 differ only in the output kind, 0 or 1. The output part is optional, so the
      // answer is that of the refresh call, kept until the kind has been set.
      hr = CallPrivate<priv::EffectComponent::SetRefresh>(e, CurrentRefreshRate());
      if (ComPtr<IUnknown> output = Part(e, priv::EffectOutput::kIid))
        CallPrivate<priv::EffectOutput::SetOutputKind>(output.Get(), mode == 6 ? 0 : 1);
      return hr;
    }
    case 7: {
      // Takes back what mode 6 set: refresh and output kind go to 0, and the enable too, unless
      // Exchange hands out a state. This interface is required, so without it nothing is changed.
      ComPtr<IUnknown> resolution;
      if (FAILED(hr = NeedPart(e, priv::PlayerComponentB::kIid, resolution))) return hr;
      void* state = nullptr;
      CallPrivate<priv::PlayerComponentB::Exchange>(resolution.Get(), &state);
      if (!state)
        if (ComPtr<IUnknown> enable = Part(e, priv::EffectEnable::kIid))
          CallPrivate<priv::EffectEnable::Enable>(enable.Get(), 0);
      hr = CallPrivate<priv::EffectComponent::SetRefresh>(e, 0);
      if (ComPtr<IUnknown> output = Part(e, priv::EffectOutput::kIid))
        CallPrivate<priv::EffectOutput::SetOutputKind>(output.Get(), 0);
      return hr;
    }
    default:
      return E_NOTIMPL;
  }
}

// `data` is input for some types and output for others, and its needed length depends on the type:
// one word for type 7, four for type 9, eight for type 1. No length is passed, so the caller must
// supply enough.
HRESULT TGraphUtility::ApplyDisplayResolution(int32_t type, uint32_t* data) {
  GraphEngine* engine = builder->engine;
  if (CWmpHost* host = engine ? engine->GetMediaPlayerHost() : nullptr) return host->ApplyDisplaySetting(type, data);
  // The type is checked before the pointer, so an unknown type gives E_NOTIMPL even with null
  // data. It also limits what can reach the default case below.
  if (!((type >= 1 && type <= 9) || (type >= 16 && type <= 20))) return E_NOTIMPL;
  if (!data) return E_POINTER;
  ComPtr<IUnknown> effect;
  HRESULT hr = graph_commands::GraphPrivate(builder, priv::EffectComponent::kIid, effect);
  if (FAILED(hr)) return hr;
  IUnknown* e = effect.Get();
  ComPtr<IUnknown> part;
  switch (type) {
    case 1: {
      if (FAILED(hr = NeedPart(e, priv::EffectRequest::kIid, part))) return hr;
      data[0] = 32;  // the record's own size leads it
      uint32_t returned = 0;
      // The record is passed with a length of 32 bytes, so the caller's block must hold eight
      // words.
      return CallPrivate<priv::EffectRequest::Request>(part.Get(), 1u, nullptr, 0u, static_cast<void*>(data), 32u,
                                                       &returned);
    }
    case 2: {
      if (FAILED(hr = NeedPart(e, priv::ResolutionControl::kIid, part))) return hr;
      IUnknown* r = part.Get();
      // A first word of 0 switches the resolution off. The component's enable is cleared as well,
      // but only when its count is 0.
      if (!data[0]) {
        int32_t count = 0;
        CallPrivate<priv::EffectComponent::GetCount>(e, &count);
        if (!count)
          if (ComPtr<IUnknown> enable = Part(e, priv::EffectEnable::kIid))
            CallPrivate<priv::EffectEnable::Enable>(enable.Get(), 0);
        return CallPrivate<priv::ResolutionControl::Enable>(r, 0);
      }
      RouteCaptionsThroughEffect(builder, e);
      // A word of 999 leaves that setting alone: the record 1, 999, 5 changes only value 8, to 5.
      constexpr uint32_t kUnchanged = 999;
      if (data[1] != kUnchanged) CallPrivate<priv::ResolutionControl::SetValue6>(r, data[1]);
      if (data[2] != kUnchanged) CallPrivate<priv::ResolutionControl::SetValue8>(r, data[2]);
      const ScreenSize screen = CurrentScreen();
      int32_t width = screen.width, height = screen.height;
      // The screen's size is the default; the setting replaces it with the video window's. If that
      // size cannot be read the command ends here, before a size is set or the resolution enabled.
      if (GetDXSetting("DX_Nuvaro_Resolution", 0) == 1 && FAILED(hr = VideoWindowSize(builder, width, height)))
        return hr;
      // The size is given before the enable, so the resolution is switched on with its values in
      // place.
      CallPrivate<priv::ResolutionControl::SetSize>(r, width, height, 0);
      return CallPrivate<priv::ResolutionControl::Enable>(r, 1);
    }
    case 3: {
      ComPtr<IUnknown> exchange;
      if (FAILED(hr = NeedPart(e, priv::ResolutionControl::kIid, part)) ||
          FAILED(hr = NeedPart(e, priv::PlayerComponentB::kIid, exchange)))
        return hr;
      CallPrivate<priv::ResolutionControl::GetValue7>(part.Get(), &data[1]);
      CallPrivate<priv::ResolutionControl::GetValue9>(part.Get(), &data[2]);
      hr = CallPrivate<priv::PlayerComponentB::Exchange>(exchange.Get(), static_cast<void*>(data));
      // Any success code is returned as plain S_OK.
      return FAILED(hr) ? hr : S_OK;
    }
    case 4: {
      if (FAILED(hr = NeedPart(e, priv::ResolutionControl::kIid, part))) return hr;
      // Zero stands for a size not found. Each source below may leave it so, and the one test
      // after the switch turns that into E_FAIL.
      int32_t width = 0, height = 0;
      switch (data[0]) {
        case 8: {
          const ScreenSize screen = CurrentScreen();
          width = screen.width, height = screen.height;
          break;
        }
        case 9:
          // The result can be ignored, because a failure leaves both sizes at zero.
          VideoWindowSize(builder, width, height);
          break;
        case 16: {
          // The size comes from the video attributes of the disc, not from the screen or window.
          // Without an adapter, or when its call fails, both sizes stay zero.
          IMediaInfoEx* information = engine ? engine->GetInformationAdapter() : nullptr;
          DVD_VideoAttributes attributes{};
          if (information && SUCCEEDED(information->GetCurrentVideoAttributes(&attributes))) {
            width = static_cast<int32_t>(attributes.ulSourceResolutionX);
            height = static_cast<int32_t>(attributes.ulSourceResolutionY);
          }
          break;
        }
        default:
          return E_FAIL;
      }
      if (!width || !height) return E_FAIL;
      return CallPrivate<priv::ResolutionControl::SetSize>(part.Get(), width, height, 0);
    }
    case 5:
    case 6:
      if (FAILED(hr = NeedPart(e, priv::EffectDisplay::kIid, part))) return hr;
      return type == 5 ? CallPrivate<priv::EffectDisplay::SetDisplayValue>(part.Get(), data[0])
                       : CallPrivate<priv::EffectDisplay::SetDisplayValue2>(part.Get(), data[0]);
    case 7: {
      int32_t value = 0;
      if (FAILED(CallPrivate<priv::EffectComponent::GetCount>(e, &value))) return E_FAIL;
      // Only yes or no is handed back: a count of 3 gives 1, and zero or a negative count gives 0.
      data[0] = value > 0 ? 1 : 0;
      return S_OK;
    }
    case 8:
      if (FAILED(hr = NeedPart(e, priv::PlayerComponentA::kIid, part))) return hr;
      return CallPrivate<priv::PlayerComponentA::SetDisplayValue2>(part.Get(), data[0]);
    case 9:
      if (FAILED(hr = NeedPart(e, priv::EffectPreset::kIid, part))) return hr;
      return CallPrivate<priv::EffectPreset::SetQuad>(part.Get(), data[0], data[1], data[2], data[3]);
    case 16:
      if (FAILED(hr = NeedPart(e, priv::EffectPreset::kIid, part))) return hr;
      return CallPrivate<priv::EffectPreset::SetPair>(part.Get(), data[0], data[1]);
    case 17:
      if (FAILED(hr = NeedPart(e, priv::EffectControl::kIid, part))) return hr;
      return CallPrivate<priv::EffectControl::SetDiscMode>(part.Get(), static_cast<int32_t>(data[0]));
    case 18:
      if (FAILED(hr = NeedPart(e, priv::DisplayByteControl::kIid, part))) return hr;
      // Only the low byte is used, so 0x1FF is set as 0xFF.
      return CallPrivate<priv::DisplayByteControl::Set>(part.Get(), static_cast<uint8_t>(data[0] & 0xFF));
    default: {  // 19 and 20: a value read back into the record's word
      if (FAILED(hr = NeedPart(e, priv::DisplayByteControl::kIid, part))) return hr;
      // Method 4 hands out a word, method 5 a byte: a zeroed word takes
      // either whole.
      uint32_t value = 0;
      uint8_t* into = reinterpret_cast<uint8_t*>(&value);
      hr = type == 19 ? CallPrivate<priv::DisplayByteControl::Get>(part.Get(), into)
                      : CallPrivate<priv::DisplayByteControl::Get2>(part.Get(), into);
      // The word is written even when the call failed; it is then 0 if the call stored nothing.
      // The failure itself is returned.
      data[0] = type == 19 ? value : (value & 0xFF);
      return hr;
    }
  }
}

// The share of the screen's height left free above the picture, and again below it, when the
// picture fills the full width in its own aspect ratio. The default is returned when the navigator
// or a usable aspect is lacking.
float TGraphUtility::LetterboxMargin() {
  NavigationFacet* navigation = builder->engine ? builder->engine->GetNavigationFacet() : nullptr;
  if (!navigation) return kDefaultMargin;
  DVD_VideoAttributes attributes{};
  static_assert(sizeof attributes >= 52, "the navigator writes 52 bytes");
  uint32_t returned = 0;
  if (FAILED(navigation->NavigatorCall19(4, reinterpret_cast<uintptr_t>(&attributes), 52,
                                         reinterpret_cast<uintptr_t>(&returned))))
    return kDefaultMargin;
  const ScreenSize screen = CurrentScreen();
  // Working in double keeps the products from overflowing. On a 1024 x 768 screen a 16:9 picture
  // gives 768 * 16 = 12,288 here and 1024 * 9 = 9,216 below, a ratio of 0.75 and so a margin of
  // 0.125. On 1920 x 1080 the two are equal and the margin is 0.
  const double across = static_cast<double>(screen.height) * attributes.ulAspectX;
  // No height or no aspect: the margin would divide by zero or give a
  // rectangle of no height.
  if (across == 0 || attributes.ulAspectY == 0) return kDefaultMargin;
  return static_cast<float>((1.0 - static_cast<double>(screen.width) * attributes.ulAspectY / across) * 0.5);
}

// Sets the picture's rectangle in shares of the output, from 0 to 1, using the full width either
// way. Off restores the whole area without asking the navigator.
HRESULT TGraphUtility::SetMixerOutputRect(int32_t on) {
  const float margin = on ? LetterboxMargin() : 0.0f;
  // A margin of 0.125 puts the top at 0.125 and the bottom at 0.875.
  const float top = on ? margin : 0.0f, bottom = on ? 1.0f - margin : 1.0f;
  ComPtr<IMFVideoMixerControl> evrMixer;
  // The Enhanced Video Renderer's mixer is tried first. Once it is found its result is final, and
  // the older VMR-9 mixer is used only when it is not there.
  if (SUCCEEDED(builder->QueryGraphInterface(IID_IMFVideoMixerControl, evrMixer.OutVoid())) && evrMixer) {
    if (on) {
      // Mode 0 turns off the renderer's own aspect correction, so that the rectangle alone shapes
      // the picture and no second set of bars is added. A missing interface does not stop the
      // command.
      ComPtr<IMFVideoDisplayControl> display;
      if (SUCCEEDED(builder->QueryGraphInterface(IID_IMFVideoDisplayControl, display.OutVoid())) && display)
        display->SetAspectRatioMode(0);
    }
    const MFVideoNormalizedRect rect{0.0f, top, 1.0f, bottom};
    return evrMixer->SetStreamOutputRect(0, &rect);
  }
  ComPtr<IVMRMixerControl9> mixer;
  // Only S_OK counts as found here; another success code is treated as no mixer.
  if (builder->FindFilterInterface(IID_IVMRMixerControl9, mixer.OutVoid()) != S_OK || !mixer) return E_FAIL;
  if (on) {
    // The same step as for the other renderer: its own letterboxing is turned off before the
    // rectangle is set.
    ComPtr<IVMRAspectRatioControl9> aspect;
    if (builder->FindFilterInterface(IID_IVMRAspectRatioControl9, aspect.OutVoid()) == S_OK && aspect)
      aspect->SetAspectRatioMode(0);
  }
  const VMR9NormalizedRect rect{0.0f, top, 1.0f, bottom};
  return mixer->SetOutputRect(0, &rect);
}
