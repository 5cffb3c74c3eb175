// The navigation facet: forwarders to the decoder's settings, the disc
// navigator, the decoder's video output, the effect component and the
// option set, with the decoder mode, colour controls, zoom, effect routing
// and frame statistics worked out here. While a file plays through the
// system media player the host's operations stand in.
#include "core/navigation_facet.h"

#include <optional>

#include "control/facet_creators.h"
#include "control/facet_plumbing.h"
#include "control/renderer_colors.h"
#include "control/zoom_rect.h"
#include "core/cmmapi.h"
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/graph_builder.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_external_steps.h"
#include "sync/clock.h"

namespace priv = lumi::priv;
using control::CachedInterface;
using control::Forward;
using lumi::ComPtr;

namespace {

// Frame counts and times of the decoder's frame counter, per facet.
struct FrameStatistics {
  // Count and time at which the running stretch of the long window began; the stretch is the
  // present reading minus these.
  uint32_t longStartCount = 0, longStartTime = 0;
  // Totals carried over from earlier stretches, added to the running one when the long figures are
  // worked out.
  uint32_t accumulatedFrames = 0, accumulatedTime = 0;
  // Latest long-window result, kept so that it can still be reported after the window has closed.
  // Times are in milliseconds, as timeGetTime gives them.
  uint32_t longFrames = 0, longElapsed = 0;
  // The short window starts anew at each type 2 query, so it covers the time between two such
  // queries.
  uint32_t shortStartCount = 0, shortStartTime = 0;
  uint32_t shortFrames = 0, shortElapsed = 0;
  // Count of the previous query. A smaller count now means that the decoder's counter began again.
  uint32_t lastCount = 0;
};

// The common pattern is to hand the call to the media player host if Host() finds one, and
// otherwise to fetch a cached interface through the engine and call it. Members without a Host()
// line go to the graph in both cases. Success codes such as S_FALSE carry meaning in several
// members, so callers have to look beyond SUCCEEDED.
class CNavigationFacet final : public NavigationFacet {
 public:
  // engine_ is a plain pointer that is used without a null test from here on, which is why it goes
  // through RequireEngine first. The facet does not own it, so the engine has to outlive the
  // facet.
  explicit CNavigationFacet(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {}
  ~CNavigationFacet() override = default;

  // Belongs to a change of graph: the cached interfaces come from the old one. zoomRect_ and
  // stats_ survive, so GetZoomRect still reports the last rectangle, while the next SetZoomRect is
  // sent even if it repeats that rectangle.
  HRESULT Reset() override {
    for (CachedInterface* c : {&decoderSettings_, &navigatorControl_, &videoOutput_, &effectSwitch_, &effectParams_,
                               &effectEnable_, &optionSet_})
      c->Reset();
    sentZoom_.reset();  // a new graph's renderer has been sent nothing
    return 0;
  }

  HRESULT DecoderCall6(uintptr_t v) override { return Forward<priv::DecoderSettings::Call6>(engine_, decoderSettings_, v); }
  HRESULT DecoderCall7(uintptr_t v) override { return Forward<priv::DecoderSettings::Call7>(engine_, decoderSettings_, v); }
  // Unlike calls 6 and 7, calls 8 and 9 turn every success code of the decoder into 0.
  HRESULT DecoderCall8(uintptr_t v) override {
    if (CWmpHost* host = Host()) return host->NavigatorCall8(v);
    const HRESULT hr = Forward<priv::DecoderSettings::Call8>(engine_, decoderSettings_, v);
    return FAILED(hr) ? hr : 0;
  }
  HRESULT DecoderCall9(uintptr_t v) override {
    if (CWmpHost* host = Host()) return host->NavigatorCall9(v);
    const HRESULT hr = Forward<priv::DecoderSettings::Call9>(engine_, decoderSettings_, v);
    return FAILED(hr) ? hr : 0;
  }

  // Sends the mode to the decoder and then, for some modes, sends a second mode and switches on
  // the effect component. With mode 0x40000 the second part runs; with 0x40004 bit 4 ends the call
  // after the first.
  HRESULT SetDecoderMode(uint32_t mode) override {
    if (CWmpHost* host = Host()) return host->SetAudioOutputMode(mode);
    // S_FALSE passes a SUCCEEDED test although no mode was sent, so a caller that must know has to
    // compare the value.
    if (engine_->eventWord) return S_FALSE;  // locked by the disc's event
    HRESULT hr = decoderSettings_.Fetch(engine_);
    if (FAILED(hr)) return hr;
    // The hook may change the mode in place, so the bit tests below see the adjusted word and not
    // the caller's. Its failure does not stop the call.
    if (auto adjust = Ops().adjustDecoderModeWord) {
      if (TQVGraphBuilder* builder = control::BuilderOf(engine_)) PassHResult(adjust(builder, &mode));
    }
    // This result is returned by the two early exits. The effect path goes on even after a failure
    // here and returns its own result.
    const HRESULT result = lumi::CallPrivate<priv::DecoderSettings::SetMode>(decoderSettings_.get(), mode);
    if (mode & 4) return result;
    // Bit 0x40000 is tested first, so the graph is asked about the effect just when that bit is
    // clear.
    if (!(mode & 0x40000) && !EffectActive(3)) return result;
    // The setting chooses where the enable interface comes from and how errors show. The cached
    // route reports real failures; the search through the filters below answers S_FALSE when a
    // step fails.
    if (GetDXSetting("DX_EnableQVWenu", 0) != 0) {
      hr = effectEnable_.Fetch(engine_);
      if (FAILED(hr)) return hr;
      // Replaces the mode sent above, and has to succeed before the effect is enabled.
      hr = lumi::CallPrivate<priv::DecoderSettings::SetMode>(decoderSettings_.get(), 0x80001u);
      if (FAILED(hr)) return PassHResult(hr);
      return lumi::CallPrivate<priv::EffectEnable::Enable>(effectEnable_.get(), 1);
    }
    ComPtr<IUnknown> component, enable;
    // A graph without the component, or a component without the enable interface, is no error: the
    // first mode stands and the caller gets S_FALSE. Both pointers are released on leaving the
    // scope.
    if (FAILED(control::FindInFilters(engine_, priv::EffectComponent::kIid, component.OutVoid())) ||
        FAILED(component->QueryInterface(priv::EffectEnable::kIid, enable.OutVoid())) || !enable)
      return S_FALSE;
    if (FAILED(lumi::CallPrivate<priv::DecoderSettings::SetMode>(decoderSettings_.get(), 0x80001u))) return S_FALSE;
    return lumi::CallPrivate<priv::EffectEnable::Enable>(enable.Get(), 1);
  }

  // The decoder returns its flags in the HRESULT itself: a result of 5 becomes *flags = 5 with a
  // return of 0. Zero and failures both mean that the decoder has nothing to offer, and the
  // renderer is asked instead.
  HRESULT GetColorControlCaps(uint32_t* flags) override {
    if (!flags) return E_POINTER;
    HRESULT hr = decoderSettings_.Fetch(engine_);
    if (SUCCEEDED(hr)) hr = lumi::CallPrivate<priv::DecoderSettings::GetColorCaps>(decoderSettings_.get());
    if (hr > 0) {
      *flags = static_cast<uint32_t>(hr);
      return 0;
    }
    control::ColorRenderer renderer;
    // E_FAIL here means that neither the decoder nor a renderer can answer.
    if (!control::FindColorRenderer(engine_, &renderer)) return E_FAIL;
    return control::GetRendererColorCaps(engine_, renderer, flags);
  }

  // a and b reach just the decoder. When the renderer answers instead, it is given the brightness,
  // contrast and saturation pointers and whatever a and b refer to stays as it was.
  HRESULT GetColorControls(int32_t* brightness, uintptr_t a, uintptr_t b, int32_t* contrast,
                           int32_t* saturation) override {
    HRESULT hr = decoderSettings_.Fetch(engine_);
    if (SUCCEEDED(hr))
      hr = lumi::CallPrivate<priv::DecoderSettings::GetColors>(decoderSettings_.get(), brightness, a, b, contrast,
                                                               saturation);
    // Other success codes are flattened to 0, and a missing interface takes the same fallback as a
    // decoder that refuses.
    if (SUCCEEDED(hr)) return 0;
    control::ColorRenderer renderer;
    if (!control::FindColorRenderer(engine_, &renderer)) return E_FAIL;
    return control::GetRendererColors(engine_, renderer, brightness, contrast, saturation);
  }

  // Walks the graph's filters instead of using the cached interface, so that several decoders in
  // one graph all receive the colours. The renderer steps in when no filter has the interface or
  // when one of them fails.
  HRESULT SetColorControls(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f) override {
    // Stays E_FAIL if no filter answers, and is then the result when no renderer is found either.
    HRESULT hr = E_FAIL;
    bool answered = false;
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    for (CFilterEnumerator walk(builder ? builder->graphBuilder : nullptr); !walk.end; walk.Next()) {
      ComPtr<IUnknown> settings;
      if (FAILED(walk.current->QueryInterface(priv::DecoderSettings::kIid, settings.OutVoid())) || !settings) continue;
      answered = true;
      hr = lumi::CallPrivate<priv::DecoderSettings::SetColors>(settings.Get(), a, b, c, d, e, f);
      // The first failure ends the walk and is kept in hr, to be returned if there is no renderer
      // to fall back on.
      if (FAILED(hr)) break;
    }
    if (answered && SUCCEEDED(hr)) return hr;
    control::ColorRenderer renderer;
    if (!control::FindColorRenderer(engine_, &renderer)) return PassHResult(hr);
    // The renderer takes three of the six values. Their places match GetColorControls: first
    // brightness, fourth contrast, fifth saturation.
    return control::SetRendererColors(engine_, renderer, static_cast<int32_t>(a), static_cast<int32_t>(d),
                                      static_cast<int32_t>(e));
  }

  HRESULT DecoderCall16(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override {
    return Forward<priv::DecoderSettings::Call16>(engine_, decoderSettings_, a, b, c, d);
  }
  HRESULT DecoderCall17(uintptr_t a, uintptr_t b) override {
    return Forward<priv::DecoderSettings::Call17>(engine_, decoderSettings_, a, b);
  }
  // Shared path for NavigatorRequest3, GetNavigatorMode, SetNavigatorProperty and the graph's
  // navigatorProperty step, so a change here reaches all of them. in and out are plain buffers
  // with their sizes in bytes.
  HRESULT NavigatorProperty(uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize,
                            uint32_t* returned) override {
    return Forward<priv::DecoderRequest::Request>(engine_, navigatorControl_, id, in, inSize, out, outSize, returned);
  }
  HRESULT NavigatorCall19(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override {
    return Forward<priv::DecoderRequest::Call19>(engine_, navigatorControl_, a, b, c, d);
  }

  // Takes one of three routes: the host, the navigator when the graph has no display control, or
  // the display control. A null rect means the full picture. On the display route alone the
  // rectangle is clamped and the caller's copy is rewritten.
  HRESULT SetZoomRect(RECT* rect) override {
    if (CWmpHost* host = Host()) {
      // Remembered before the host answers, so GetZoomRect gives this rectangle even if the host
      // refuses it.
      zoomRect_ = rect ? *rect : control::FullZoomRect();
      return host->SetZoomRect(rect);
    }
    ComPtr<IMFVideoDisplayControl> display;
    if (FAILED(control::QueryGraph(engine_, display)) || !display) {
      HRESULT hr = navigatorControl_.Fetch(engine_);
      if (FAILED(hr)) return hr;
      // The navigator gets the caller's pointer as it is, null included and unclamped. sentZoom_
      // is left alone because it describes the display control.
      hr = lumi::CallPrivate<priv::DecoderRequest::SetZoom>(navigatorControl_.get(), rect);
      zoomRect_ = rect ? *rect : control::FullZoomRect();
      return hr;
    }
    const RECT clamped = control::ClampZoomRect(rect ? *rect : control::FullZoomRect());
    // Writing the clamped rectangle back lets the caller see what is really applied.
    if (rect) *rect = clamped;
    zoomRect_ = clamped;
    // Skips a repeat of the rectangle the display control last accepted. After Reset sentZoom_ is
    // empty, so the first request goes out.
    if (sentZoom_ && control::SameRect(*sentZoom_, clamped)) return 0;
    const MFVideoNormalizedRect source = control::NormalizeZoomRect(clamped);
    // A null destination changes the source part of the picture and leaves the place in the window
    // as it is.
    const HRESULT hr = display->SetVideoPosition(&source, nullptr);
    // Remembered on success alone, so that a refused rectangle is sent again at the next request.
    if (SUCCEEDED(hr)) sentZoom_ = clamped;
    return hr;
  }
  // Answers from memory without asking the renderer, so it gives the last rectangle requested,
  // clamped if the display route was used.
  HRESULT GetZoomRect(RECT* rect) override {
    if (!rect) return E_INVALIDARG;
    *rect = zoomRect_;
    return 0;
  }

  HRESULT NavigatorCall22(uintptr_t v) override { return Forward<priv::DecoderRequest::Call22>(engine_, navigatorControl_, v); }
  HRESULT NavigatorCall23(uintptr_t v) override { return Forward<priv::DecoderRequest::Call23>(engine_, navigatorControl_, v); }

  // The value matters on the decoder route alone: the host gets a fixed mode 6 and an active
  // effect component is simply switched on.
  HRESULT EnableVideoEffect(uintptr_t value) override {
    if (CWmpHost* host = Host()) return host->SetPlayerFilterMode(6);
    if (EffectActive(1)) return Forward<priv::EffectSwitch::Enable>(engine_, effectSwitch_, 1);
    return Forward<priv::DecoderSettingsRoot::SetVideoEffect>(engine_, videoOutput_, uintptr_t{1}, kAll, kAll, value);
  }
  // Takes the same three routes as EnableVideoEffect, so the side that was switched on is the side
  // switched off, provided the component's state has not changed in between.
  HRESULT DisableVideoEffect() override {
    if (CWmpHost* host = Host()) return host->SetPlayerFilterMode(7);
    if (EffectActive(1)) return Forward<priv::EffectSwitch::Enable>(engine_, effectSwitch_, 0);
    return Forward<priv::DecoderSettingsRoot::SetVideoEffect>(engine_, videoOutput_, uintptr_t{0}, kAll, kAll,
                                                              uintptr_t{1});
  }
  HRESULT SetVideoEffect(uintptr_t on, uintptr_t a, uintptr_t b, uintptr_t flags) override {
    if (CWmpHost* host = Host()) return host->SetEffectValue(on, a, b, flags);
    // on = 1 with bit 4 in flags goes to the decoder even while the component is active; on = 0
    // with the same flags goes to the component. The component takes a alone, and on, b and flags
    // are dropped.
    if (!(on == 1 && (flags & 4)) && EffectActive(1))
      return Forward<priv::EffectSwitch::SetValue>(engine_, effectSwitch_, a);
    return Forward<priv::DecoderSettingsRoot::SetVideoEffect>(engine_, videoOutput_, on, a, b, flags);
  }
  HRESULT GetVideoEffect(uint8_t* on, int32_t* value, uintptr_t c, uintptr_t d) override {
    // The host and the component fill on and value; c and d are used by the decoder route alone.
    if (CWmpHost* host = Host()) return host->GetVideoEffect(on, value);
    if (!EffectActive(1))
      return Forward<priv::DecoderSettingsRoot::GetVideoEffect>(engine_, videoOutput_, on, value, c, d);
    if (!on || !value) return E_POINTER;
    const HRESULT hr = effectSwitch_.Fetch(engine_);
    if (FAILED(hr)) return hr;
    // Starting from zero means that a query the component refuses is reported as 0. Such a failure
    // does not change the result, which is 0 once the interface is held.
    uint8_t byte = 0;
    int32_t word = 0;
    PassHResult(lumi::CallPrivate<priv::EffectSwitch::GetOn>(effectSwitch_.get(), &byte));
    PassHResult(lumi::CallPrivate<priv::EffectSwitch::GetValue>(effectSwitch_.get(), &word));
    *on = byte;
    *value = word;
    return 0;
  }

  HRESULT SetEffectParams(uintptr_t id, uintptr_t sub, int32_t x, int32_t y, int32_t z) override {
    if (CWmpHost* host = Host()) return host->SetEffectParams(id, sub, x, y, z);
    return RouteEffectParams(id, sub, x, y, z);
  }
  HRESULT SetEffectPreset(uintptr_t id, uintptr_t sub, int32_t preset) override {
    if (CWmpHost* host = Host()) return host->SetEffectPreset(id, sub, preset);
    // The presets build on one another: 1 sets x, 2 adds y and 3 adds z. Preset 2 thus sends 100,
    // 55, 0, and a number outside 1 to 3 clears all three values.
    switch (preset) {
      case 1: return RouteEffectParams(id, sub, 100, 0, 0);
      case 2: return RouteEffectParams(id, sub, 100, 55, 0);
      case 3: return RouteEffectParams(id, sub, 100, 55, -40);
      default: return RouteEffectParams(id, sub, 0, 0, 0);
    }
  }
  HRESULT GetEffectParams(uintptr_t id, uintptr_t sub, int32_t* x, int32_t* y, int32_t* z) override {
    if (CWmpHost* host = Host()) return host->GetEffectParams(id, sub, x, y, z);
    // The video output must be there even when the component will answer; without it the call
    // fails before the effect is looked at.
    const HRESULT hr = videoOutput_.Fetch(engine_);
    if (FAILED(hr)) return hr;
    // The same test as in RouteEffectParams, so values are read from the side they were written
    // to.
    if (EffectActive(2)) return Forward<priv::EffectParams::Get>(engine_, effectParams_, id, sub, x, y, z);
    return lumi::CallPrivate<priv::DecoderSettingsRoot::GetEffectParams>(videoOutput_.get(), id, sub, x, y, z);
  }
  // Finds out whether the parameters can be read: the values are thrown away and the result is the
  // answer.
  HRESULT ProbeEffectParams(uintptr_t id, uintptr_t sub) override {
    if (CWmpHost* host = Host()) return host->ProbeEffectParams(id, sub);
    int32_t x = 0, y = 0, z = 0;
    return GetEffectParams(id, sub, &x, &y, &z);
  }

  HRESULT GetOption(uint32_t option, int32_t* value) override {
    return Forward<priv::OptionSet::Get>(engine_, optionSet_, option, value);
  }
  HRESULT SetOption(uint32_t option, int32_t value) override {
    return Forward<priv::OptionSet::Set>(engine_, optionSet_, option, value);
  }

  // Type 0 starts both windows, type 1 closes them, and type 2 measures and reports. Another type
  // reports the stored figures without measuring. average and recent are written just on the
  // reporting path, and either may be null.
  HRESULT GetFrameStatistics(int32_t type, double* average, double* recent) override {
    uint32_t count = 0, size = 0;
    // The addresses travel as integers: the count's buffer, its size of 4 bytes and the place for
    // the returned size. Since this comes first, a failed query leaves the statistics as they
    // were.
    HRESULT hr = NavigatorCall19(2, reinterpret_cast<uintptr_t>(&count), 4, reinterpret_cast<uintptr_t>(&size));
    if (FAILED(hr)) return PassHResult(hr);
    FrameStatistics& s = stats_;
    const uint32_t now = timeGetTime();
    int32_t state = 0, speed = 0;
    // state begins at 0, so a query that writes nothing counts as not paused.
    engine_->GetPlayState(1000u, &state, &speed);
    if (state == 1) {  // paused: the long window pauses too
      s.accumulatedFrames = s.longFrames;
      s.accumulatedTime = s.longElapsed;
      s.longStartTime = now;
      return 0;
    }
    if (type == 0) {
      s = FrameStatistics();
      s.longStartCount = s.shortStartCount = s.lastCount = count;
      s.longStartTime = s.shortStartTime = now;
      return 0;
    }
    if (type == 1) {
      // Works out final figures for both windows, which a later query of another type can still
      // report.
      s.shortFrames = count - s.shortStartCount;
      s.longFrames = s.accumulatedFrames + count - s.longStartCount;
      s.longElapsed = s.accumulatedTime + now - s.longStartTime;
      s.shortElapsed = now - s.shortStartTime;
      // The starting points are cleared but the figures stay. Type 0 has to set new starting
      // points before type 2 measures again.
      s.longStartTime = s.lastCount = s.accumulatedFrames = s.accumulatedTime = 0;
      return 0;
    }
    if (type == 2) {
      if (count < s.lastCount) {
        // The decoder restarted its counter: the long-window figures
        // already hold the accumulated stretches.
        s.accumulatedFrames = s.longFrames;
        // With a last count of 900 and a count of 10 now, the long figures so far are carried over
        // and the new stretch starts at 10. A count of 60 at the next query then adds 50 frames.
        s.accumulatedTime = s.longElapsed;
        s.longStartTime = now;
        s.longStartCount = count;
      } else {
        // Unsigned subtraction stays right when timeGetTime wraps: from 0xFFFFFF00 to 0x100 gives
        // 0x200, or 512 ms.
        s.longElapsed = s.accumulatedTime + now - s.longStartTime;
        s.longFrames = s.accumulatedFrames + count - s.longStartCount;
      }
      // Without new frames the former short figures stay, so recent repeats its last rate instead
      // of falling to zero.
      if (count > s.shortStartCount) {
        s.shortElapsed = now - s.shortStartTime;
        s.shortFrames = count - s.shortStartCount;
      }
      // Moves on even when no frame came, so the next short window does not include this idle
      // time.
      s.shortStartTime = now;
      s.shortStartCount = count;
    }
    s.lastCount = count;
    if (average) *average = 0.0;
    if (recent) *recent = 0.0;
    // Milliseconds make the factor 1000: 50 frames in 2000 ms give 25.0 per second. An elapsed
    // time of zero leaves the 0.0 set above and avoids a division by zero.
    if (average && s.longElapsed) *average = static_cast<double>(s.longFrames) * 1000 / s.longElapsed;
    if (recent && s.shortElapsed) *recent = static_cast<double>(s.shortFrames) * 1000 / s.shortElapsed;
    return 0;
  }

  // Asks the decoder first and the demultiplexer second. From both, a value of 0 counts as no
  // answer.
  HRESULT GetDecoderValue(int32_t* flag, int32_t* value) override {
    if (!flag || !value) return E_POINTER;
    // The result can be ignored because held() tells below whether the interface was obtained.
    decoderSettings_.Fetch(engine_);
    if (decoderSettings_.held()) {
      int32_t v = 0;
      const HRESULT hr = lumi::CallPrivate<priv::DecoderSettings::Call16>(
          decoderSettings_.get(), uintptr_t{0}, uintptr_t{0}, reinterpret_cast<uintptr_t>(&v), uintptr_t{1234});
      // A decoder that has the interface but fails ends the call; the demultiplexer is not asked.
      if (FAILED(hr)) return PassHResult(hr);
      *flag = v == -1;
      *value = v;
      if (v != 0) return 0;
    }
    ComPtr<IUnknown> demultiplexer;
    if (SUCCEEDED(control::QueryGraph(engine_, priv::DemultiplexerSetup::kIid, demultiplexer.OutVoid()))) {
      uint32_t w = 0;
      // w carries the answer back although the method sets a property. The word is scaled by 1000,
      // so 192 is reported as 192000.
      if (SUCCEEDED(lumi::CallPrivate<priv::DemultiplexerSetup::SetProperty>(demultiplexer.Get(), 44441u, &w))) {
        *value = static_cast<int32_t>(w * 1000);
        *flag = *value == -1;
        if (w != 0) return 0;
      }
    }
    // Tells the two cases apart: a decoder that gave no usable value, or no decoder interface at
    // all. The outputs may already hold zeros by now.
    return decoderSettings_.held() ? E_NOTIMPL : E_NOINTERFACE;
  }

  HRESULT NavigatorRequest3() override {
    return NavigatorProperty(3, nullptr, 0, nullptr, 0, nullptr);
  }
  HRESULT QueryVideoOutputState(int32_t* flag) override {
    if (CWmpHost* host = Host()) return host->QueryVideoOutputState(flag);
    if (!flag) return E_POINTER;
    *flag = 0;
    uint8_t a = 0;
    int32_t b = 0, c = 0, d = 0;
    // The four values are needed for the call but not used; its success is what sets the flag.
    const HRESULT hr = Forward<priv::DecoderSettingsRoot::GetVideoEffect>(
        engine_, videoOutput_, &a, &b, reinterpret_cast<uintptr_t>(&c), reinterpret_cast<uintptr_t>(&d));
    if (SUCCEEDED(hr)) *flag = 1;
    return hr;
  }
  HRESULT QueryVideoOutputState2(int32_t* flag) override { return QueryVideoOutputState(flag); }
  HRESULT GetNavigatorMode(int32_t* mode) override {
    if (!mode) return E_POINTER;
    *mode = 0;
    uint32_t word = 0;
    const HRESULT hr = NavigatorProperty(4, nullptr, 0, &word, 4, nullptr);
    if (FAILED(hr)) return hr;
    // Values outside 1 to 5 are reported as mode 0 with success, so a word of 7 gives *mode = 0
    // and a return of 0.
    if (word >= 1 && word <= 5) *mode = static_cast<int32_t>(word);
    return 0;
  }

  HRESULT SendNavigatorCommand(int32_t* x, int32_t* y, int32_t command) override {
    return PassHResult(Forward<priv::DecoderSettingsRoot::SendCommand>(engine_, videoOutput_, x, y, command));
  }
  HRESULT SetNavigatorValue(double value) override {
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    // Without a navigator in the graph there is nothing to set, which is answered with S_FALSE and
    // not with an error. SetNavigatorProperty keeps the same rule.
    if (!builder || !builder->HasNavigatorControl()) return S_FALSE;
    return PassHResult(Forward<priv::DecoderSettingsRoot::SetValue>(engine_, videoOutput_, value));
  }
  HRESULT SetNavigatorProperty(int32_t value) override {
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    if (!builder || !builder->HasNavigatorControl()) return S_FALSE;
    return PassHResult(NavigatorProperty(15, &value, 4, nullptr, 0, nullptr));
  }

 private:
  static constexpr uintptr_t kAll = static_cast<uintptr_t>(-1);

  // Entries of this table may be null, so each user here tests the pointer before calling it.
  static const GraphBuilderOps& Ops() { return EngineCreatorTable().builderOps; }
  // Read anew on each call, so a host that comes or goes takes effect at once. Null means that the
  // graph is playing.
  CWmpHost* Host() const { return engine_->mediaPlayerHost.get(); }

  // An effect query that cannot be answered counts as "not active".
  bool EffectActive(int32_t kind) {
    auto query = Ops().isEffectComponentActive;
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    int32_t active = 0;
    if (!query || !builder || FAILED(PassHResult(query(builder, &active, kind)))) return false;
    return active != 0;
  }

  // The active side gets the values and the other side gets zeros, so that the same effect is not
  // applied twice. The zeros go out first, and their result is not passed to the caller.
  HRESULT RouteEffectParams(uintptr_t id, uintptr_t sub, int32_t x, int32_t y, int32_t z) {
    HRESULT hr = videoOutput_.Fetch(engine_);
    if (FAILED(hr)) return hr;
    if (!EffectActive(2)) {
      TQVGraphBuilder* builder = control::BuilderOf(engine_);
      // Compared with S_OK because S_FALSE would pass a SUCCEEDED test.
      if (builder && builder->HasFilterWithClsid(CLSID_QVWenu) == S_OK)
        PassHResult(Forward<priv::EffectParams::Set>(engine_, effectParams_, id, sub, 0, 0, 0));
      return lumi::CallPrivate<priv::DecoderSettingsRoot::SetEffectParams>(videoOutput_.get(), id, sub, x, y, z);
    }
    // Fetched before the decoder is zeroed, so that a missing component leaves the decoder's
    // values in place.
    hr = effectParams_.Fetch(engine_);
    if (FAILED(hr)) return hr;
    lumi::CallPrivate<priv::DecoderSettingsRoot::SetEffectParams>(videoOutput_.get(), id, sub, 0, 0, 0);
    return lumi::CallPrivate<priv::EffectParams::Set>(effectParams_.get(), id, sub, x, y, z);
  }

  CMMAPI* engine_;
  CachedInterface decoderSettings_{priv::DecoderSettings::kIid};
  CachedInterface navigatorControl_{priv::DecoderRequest::kIid};
  CachedInterface videoOutput_{priv::DecoderSettingsRoot::kIid};
  CachedInterface effectSwitch_{priv::EffectSwitch::kIid};
  CachedInterface effectParams_{priv::EffectParams::kIid};
  CachedInterface effectEnable_{priv::EffectEnable::kIid};
  CachedInterface optionSet_{priv::OptionSet::kIid};
  RECT zoomRect_ = control::FullZoomRect();
  // What the display control last accepted, as opposed to zoomRect_, which is what was last asked
  // for. Empty means that nothing has been sent since Reset.
  std::optional<RECT> sentZoom_;
  FrameStatistics stats_;
};

NavigationFacet* NavigationOf(TQVGraphBuilder* builder) {
  // The builder's engine need not be a CMMAPI; with another type the cast gives null and the
  // caller sees no facet.
  auto* engine = builder ? dynamic_cast<CMMAPI*>(builder->engine) : nullptr;
  return engine ? engine->navigationFacet.get() : nullptr;
}

}  // namespace

PartCreator<NavigationFacet> NavigationFacetCreator() {
  return control::CreatorOf<NavigationFacet, CNavigationFacet>();
}

// The steps capture nothing and find the facet through the builder on each call. Without a facet
// they answer E_NOTIMPL.
void InstallNavigationSteps(GraphExternalSteps& steps) {
  steps.decoderCall6 = [](TQVGraphBuilder* builder, uint32_t* status) -> HRESULT {
    NavigationFacet* navigation = NavigationOf(builder);
    return navigation ? navigation->DecoderCall6(reinterpret_cast<uintptr_t>(status)) : E_NOTIMPL;
  };
  steps.navigatorProperty = [](TQVGraphBuilder* builder, uint32_t id, uint32_t value) -> HRESULT {
    NavigationFacet* navigation = NavigationOf(builder);
    // The navigator reads the 4 bytes from the step's own parameter, whose address is good just
    // for the length of this call.
    return navigation ? navigation->NavigatorProperty(id, &value, 4, nullptr, 0, nullptr) : E_NOTIMPL;
  };
}
