// The graph utility's display commands: where the mixer places the picture.
#include "core/engine_helpers.h"
#include "core/navigation_facet.h"
#include "display/display.h"
#include "graph/graph_builder.h"
#include "media/dvd_interfaces.h"

using lumi::ComPtr;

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

}  // namespace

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
