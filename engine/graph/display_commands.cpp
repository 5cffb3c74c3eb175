// The graph utility's display commands: the effect component's display
// modes and where the mixer places the picture.
#include "core/engine_helpers.h"
#include "core/engine_parts.h"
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

constexpr float kDefaultMargin = 0.125f;

struct ScreenSize {
  int width;
  int height;
};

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
  ComPtr<IUnknown> part;
  if (FAILED(lumi::QueryPrivate(effect, iid, part))) part.Reset();
  return part;
}

}  // namespace

HRESULT TGraphUtility::ApplyDisplayMode(int32_t mode) {
  GraphEngine* engine = builder->engine;
  if (CWmpHost* host = engine ? engine->GetMediaPlayerHost() : nullptr) return host->SetPlayerFilterMode2(mode);
  ComPtr<IUnknown> effect;
  HRESULT hr = graph_commands::GraphPrivate(builder, priv::EffectComponent::kIid, effect);
  if (FAILED(hr)) return hr;
  IUnknown* e = effect.Get();
  switch (mode) {
    case 0:
      CallPrivate<priv::EffectComponent::SetRefresh>(e, 0);
      return CallPrivate<priv::EffectComponent::SetOption9>(e, 0);
    case 1:
    case 2:
    case 3:
      return CallPrivate<priv::EffectComponent::SetMode>(e, (mode - 1) * 2);
    case 4: {
      const ScreenSize screen = CurrentScreen();
      return CallPrivate<priv::EffectComponent::SetScreenSize>(e, screen.width, screen.height);
    }
    case 5:
      return CallPrivate<priv::EffectComponent::SetOption9>(e, 0);
    case 6:
    case 17: {
      // Captions the navigator chain does not draw itself go through the
      // component.
      ComPtr<IUnknown> captions;
      uint32_t word = 0;
      if (SUCCEEDED(builder->QueryGraphInterface(priv::DecoderSettingsRoot::kIid, captions.OutVoid())) && captions &&
          SUCCEEDED(CallPrivate<priv::DecoderSettingsRoot::GetCaptionWord>(captions.Get(), &word)) && !(word & 0x4)) {
        ComPtr<IUnknown> enable = Part(e, priv::EffectEnable::kIid);
        CallPrivate<priv::DecoderSettingsRoot::SetCaptionMode>(captions.Get(), 0x80001u);
        if (enable) CallPrivate<priv::EffectEnable::Enable>(enable.Get(), 1);
      }
      hr = CallPrivate<priv::EffectComponent::SetRefresh>(e, CurrentRefreshRate());
      if (ComPtr<IUnknown> output = Part(e, priv::EffectOutput::kIid))
        CallPrivate<priv::EffectOutput::SetOutputKind>(output.Get(), mode == 6 ? 0 : 1);
      return hr;
    }
    case 7: {
      ComPtr<IUnknown> resolution;
      hr = lumi::QueryPrivate(e, priv::PlayerComponentB::kIid, resolution);
      if (FAILED(hr) || !resolution) return FAILED(hr) ? hr : E_NOINTERFACE;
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
  const double across = static_cast<double>(screen.height) * attributes.ulAspectX;
  // No height or no aspect: the margin would divide by zero or give a
  // rectangle of no height.
  if (across == 0 || attributes.ulAspectY == 0) return kDefaultMargin;
  return static_cast<float>((1.0 - static_cast<double>(screen.width) * attributes.ulAspectY / across) * 0.5);
}

HRESULT TGraphUtility::SetMixerOutputRect(int32_t on) {
  const float margin = on ? LetterboxMargin() : 0.0f;
  const float top = on ? margin : 0.0f, bottom = on ? 1.0f - margin : 1.0f;
  ComPtr<IMFVideoMixerControl> evrMixer;
  if (SUCCEEDED(builder->QueryGraphInterface(IID_IMFVideoMixerControl, evrMixer.OutVoid())) && evrMixer) {
    if (on) {
      ComPtr<IMFVideoDisplayControl> display;
      if (SUCCEEDED(builder->QueryGraphInterface(IID_IMFVideoDisplayControl, display.OutVoid())) && display)
        display->SetAspectRatioMode(0);
    }
    const MFVideoNormalizedRect rect{0.0f, top, 1.0f, bottom};
    return evrMixer->SetStreamOutputRect(0, &rect);
  }
  ComPtr<IVMRMixerControl9> mixer;
  if (builder->FindFilterInterface(IID_IVMRMixerControl9, mixer.OutVoid()) != S_OK || !mixer) return E_FAIL;
  if (on) {
    ComPtr<IVMRAspectRatioControl9> aspect;
    if (builder->FindFilterInterface(IID_IVMRAspectRatioControl9, aspect.OutVoid()) == S_OK && aspect)
      aspect->SetAspectRatioMode(0);
  }
  const VMR9NormalizedRect rect{0.0f, top, 1.0f, bottom};
  return mixer->SetOutputRect(0, &rect);
}
