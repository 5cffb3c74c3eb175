// Audio renderer choice and the audio chains behind a decoder: the engine's
// optional post-processing filters, mixers feeding one or two renderers,
// and the run-time rebuild of a lost chain. Optional filters that cannot be
// added or connected are left out; only the final link decides the result.
#include "core/dx_settings.h"
#include "core/engine_guids.h"
#include "core/engine_helpers.h"
#include "core/engine_parts.h"
#include "core/filter_catalogue.h"
#include "graph/decoder_state_files.h"
#include "graph/dshow_helpers.h"
#include "graph/filter_factory.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_process_flags.h"
#include "graph/graph_utility.h"
#include "graph/graph_routines.h"
#include "graph/private_interfaces.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

constexpr HRESULT kCannotRender = static_cast<HRESULT>(0x8004027A);
constexpr GUID kPostFilter = {0x4A2286E0, 0x7BEF, 0x11CE, {0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02, 0x59, 0x9C}};
constexpr GUID kAudioRendererCategory = {0x65E8773E, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// Without an engine the word is 0, which matches neither 4 nor 0x100000, so callers go on to their
// ordinary renderer choice.
int32_t OutputDeviceWord(TQVGraphBuilder& b) { return b.engine ? b.engine->GetSpeakerMode() : 0; }

// A bit of DX_RejectedAudioInsert or of the engine's rejected-insert word.
bool Rejected(TQVGraphBuilder& b, uint32_t bit) {
  const uint32_t word = b.engine ? b.engine->GetFilterSuppressionMask() : 0;
  // Either source alone can reject a filter. With the setting at 0x1 and the engine's mask at 0x4
  // the joined word is 0x5: bits 0x1 and 0x4 are rejected, 0x2 is still allowed.
  return ((static_cast<uint32_t>(GetDXSetting("DX_RejectedAudioInsert", 0)) | word) & bit) != 0;
}

IAudioControl* AudioControl(TQVGraphBuilder& b) { return b.engine ? b.engine->GetAudioControlFacet() : nullptr; }

// Bit 0x10 of the second word of the audio control's option record.
bool PostFilterForbidden(TQVGraphBuilder& b) {
  IAudioControl* control = AudioControl(b);
  uint32_t record[3] = {};
  // A missing control or a failed read counts as not forbidden.
  return control && SUCCEEDED(control->GetInfoRecord0(record)) && (record[1] & 0x10);
}

void Rebind(TQVGraphBuilder& b) {
  if (IAudioControl* control = AudioControl(b)) control->RebindDecoder();
}

void Remove(TGraph& graph, ComPtr<IBaseFilter>& filter) {
  if (!filter) return;
  // The smart pointer gives its reference up to the raw pointer and is empty afterwards, so it
  // cannot release the filter a second time and a later null check shows that it is gone.
  IBaseFilter* victim = filter.Detach();
  graph.RemoveFilter(&victim);
}

// Puts an optional filter after `end`; on success it becomes the end.
bool Append(TQVGraphBuilder& b, ComPtr<IBaseFilter>& end, REFCLSID clsid, bool direct,
            ComPtr<IBaseFilter>* added = nullptr) {
  ComPtr<IBaseFilter> filter;
  if (FAILED(b.AddFilterByClsid(clsid, filter.ReleaseAndGetAddressOf(), "")) || !filter) return false;
  if (added) *added = filter;
  const HRESULT hr = direct ? ConnectFiltersDirect(end.Get(), filter.Get(), nullptr) : ConnectFilters(end.Get(), filter.Get());
  // On failure `end` stays as it was, so the next optional filter is tried at the same place. If
  // the post filter cannot join behind the decoder, the effect filter is connected to the decoder
  // itself.
  if (FAILED(hr)) {
    Remove(b, filter);
    return false;
  }
  end = filter;
  return true;
}

// Steps 5 and 6 of the renderer chain: time-stretch, then (without a
// showing video renderer) the spatial-audio filter.
void AppendStretchAndSpatial(TQVGraphBuilder& b, ComPtr<IBaseFilter>& end) {
  if (b.audioEffectMode != 1 && !Rejected(b, 0x2)) Append(b, end, CLSID_QVAUTS, false);
  // The spatial filter is off unless the setting is non-zero, while the time-stretch filter above
  // is on unless something rules it out.
  if (GetDXSetting("DX_EnableQVAudSPA", 0) == 0 || Rejected(b, 0x4)) return;
  // The graph walk for a showing renderer only once the filter is wanted.
  ComPtr<IBaseFilter> video;
  // A video renderer in the graph is not enough: without a connected input pin it shows nothing,
  // and the spatial filter may still be added.
  const bool videoShown = b.FindVideoRenderer(video.ReleaseAndGetAddressOf()) == S_OK && video &&
                          TGraph::CountConnectedPins(video.Get(), PINDIR_INPUT) > 0;
  if (!videoShown) Append(b, end, CLSID_QVAUDSPA, false);
}

}  // namespace

// Tries the choices from the most specific to the most general: a renderer the graph already has,
// the one the settings demand, the selected output device, then the system renderers.
HRESULT GraphRoutines::ChooseAudioRenderer(IBaseFilter** renderer, const char* name) {
  if (!renderer) return E_POINTER;
  if (SUCCEEDED(b.GetAudioRendererType(renderer))) return 0;
  // This choice is final: if the filter cannot be added, its error is returned and none of the
  // choices below is tried.
  if (GetDXSetting("DX_AdvFeature", 0) & 1) return b.AddFilterByClsid(CLSID_QVADR, renderer, name);
  const int32_t device = OutputDeviceWord(b);
  // Device word 4 searches with kind 8 and 0x100000 with kind 9. A failed search falls through to
  // the general choices.
  if ((device == 4 || device == 0x100000) && SUCCEEDED(EnumAudioDevices(&b, renderer, device == 4 ? 8 : 9, name)))
    return 0;
  const HRESULT digital = GetDXSetting("DX_BDHDAudioDigitalOutput", 0) == 1
                              ? b.AddFilterByClsid(CLSID_DSoundRender, renderer, name)
                              : EnumAudioDevices(&b, renderer, 1, "");
  if (SUCCEEDED(digital)) return 0;
  if (SUCCEEDED(b.AddFilterByClsid(CLSID_DSoundRender, renderer, name))) return 0;
  // The last resort, so its result is the one the caller sees.
  return b.AddFilterByClsid(CLSID_AudioRender, renderer, name);
}

// Differs from ChooseAudioRenderer in that the build flags, not the settings, pick the renderer,
// and that the final pick has no fallback of its own. Callers that need one add the DirectSound
// renderer themselves.
HRESULT GraphRoutines::ChooseDefaultAudioRenderer(IBaseFilter** renderer) {
  if (!renderer) return E_POINTER;
  if (SUCCEEDED(b.GetAudioRendererType(renderer))) return 0;
  if (b.buildFlags & 0x100) return AddFilterByFriendlyName(b.graphBuilder, kAudioRendererCategory, "ATI Rage", renderer, "");
  const int32_t device = OutputDeviceWord(b);
  if (device == 4 || device == 0x100000) {
    const HRESULT hr = EnumAudioDevices(&b, renderer, device == 4 ? 8 : 9, "");
    if (SUCCEEDED(hr)) return hr;
  }
  const GUID* clsid = &CLSID_DSoundRender;
  // The later tests win, so their order is a priority: flags 0x40 alone give CLSID_AudioRender,
  // 0x60 gives CLSID_DSoundRender, and 0x61 gives CLSID_QVADR.
  if (b.buildFlags & 0x40) clsid = &CLSID_AudioRender;
  if (b.buildFlags & 0x20) clsid = &CLSID_DSoundRender;
  if (b.buildFlags & 0x1) clsid = &CLSID_QVADR;
  return b.AddFilterByClsid(*clsid, renderer, "");
}

// The local reference ends with the method; an added renderer stays because the graph holds its
// own. Any device word other than the two special ones gives E_NOINTERFACE, meaning that no
// particular renderer was prepared.
HRESULT GraphRoutines::PrepareAudioRenderer() {
  ComPtr<IBaseFilter> renderer;
  if (SUCCEEDED(b.GetAudioRendererType(renderer.ReleaseAndGetAddressOf()))) return 0;
  const int32_t device = OutputDeviceWord(b);
  if (device == 4) return EnumAudioDevices(&b, renderer.ReleaseAndGetAddressOf(), 8, "");
  if (device == 0x100000) return EnumAudioDevices(&b, renderer.ReleaseAndGetAddressOf(), 9, "");
  return E_NOINTERFACE;
}

HRESULT GraphRoutines::ConnectAudioRendererChain(IBaseFilter* decoder) {
  // 1 is S_FALSE, so a caller that tests with SUCCEEDED takes a missing decoder for success.
  if (!decoder) return 1;
  // The renderer goes into the graph before the links are made and is not connected by hand here:
  // rendering the last filter's outputs tries filters already in the graph first and so can find
  // it.
  ComPtr<IBaseFilter> renderer;
  if (FAILED(ChooseDefaultAudioRenderer(renderer.ReleaseAndGetAddressOf())) &&
      FAILED(b.AddFilterByClsid(CLSID_DSoundRender, renderer.ReleaseAndGetAddressOf(), "")))
    return kCannotRender;
  if (!renderer) return kCannotRender;
  ComPtr<IBaseFilter> end(decoder);
  if ((b.buildFlags & 0x800000) && !PostFilterForbidden(b)) {
    Append(b, end, kPostFilter, false);
    // The rebind happens just when the effect filter has joined the chain; a failed post filter
    // above does not prevent it.
    if (Append(b, end, CLSID_QVAUDFX, false)) Rebind(b);
  }
  AppendStretchAndSpatial(b, end);
  const HRESULT hr = b.RenderFreeOutputPins(end.Get(), 10);
  // Only the missing-hardware code sets the engine's no-audio mark; any other failure is just
  // returned. The digest chain sets it for every failed final link.
  if (hr == VFW_E_NO_AUDIO_HARDWARE && b.engine) b.engine->SetNoAudio(1);
  return hr;
}

HRESULT GraphRoutines::ConnectDigestAudioChain(IBaseFilter* decoder) {
  if (!decoder) return 1;
  ComPtr<IBaseFilter> renderer;
  if ((FAILED(ChooseDefaultAudioRenderer(renderer.ReleaseAndGetAddressOf())) &&
       FAILED(b.AddFilterByClsid(CLSID_DSoundRender, renderer.ReleaseAndGetAddressOf(), ""))) ||
      !renderer) {
    if (b.engine) b.engine->SetNoAudio(1);
    return kCannotRender;
  }
  ComPtr<IBaseFilter> end(decoder);
  if ((b.buildFlags & 0x800000) && !PostFilterForbidden(b)) {
    Append(b, end, kPostFilter, false);
    if (!Rejected(b, 0x1) && Append(b, end, CLSID_QVAUDFX, false)) Rebind(b);
  }
  // The mixer is tried only behind a connected digest filter. If the mixer cannot be linked it is
  // removed, and the chain goes on from the digest filter.
  if (Append(b, end, CLSID_QVDIGEST, true)) {
    ComPtr<IBaseFilter> mixer;
    if (SUCCEEDED(b.AddFilterByClsid(CLSID_QVHBMIXER, mixer.ReleaseAndGetAddressOf(), "")) && mixer) {
      ComPtr<IUnknown> control;
      // The mode is set before the mixer's input is connected, so the link is made with the mode
      // already in force. A mixer without this interface is still used.
      if (lumi::QueryPrivate(mixer.Get(), priv::MixerControl::kIid, control) == S_OK)
        CallPrivate<priv::MixerControl::SetMode>(control.Get(), 8);
      if (SUCCEEDED(ConnectFiltersDirect(end.Get(), mixer.Get(), nullptr))) end = mixer;
      else Remove(b, mixer);
    }
  }
  AppendStretchAndSpatial(b, end);
  // The renderer chosen at the top is linked explicitly here, unlike in ConnectAudioRendererChain,
  // so the result tells whether that very renderer was reached.
  const HRESULT hr = ConnectFilters(end.Get(), renderer.Get());
  if (FAILED(hr) && b.engine) b.engine->SetNoAudio(1);
  return hr;
}

HRESULT GraphRoutines::ConnectBdreAudioRenderer(IBaseFilter* decoder) {
  ComPtr<IBaseFilter> renderer;
  HRESULT hr = ChooseAudioRenderer(renderer.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return PassHResult(hr);
  hr = ConnectFiltersDirect(decoder, renderer.Get(), nullptr);
  if (FAILED(hr)) return PassHResult(hr);
  // Processing is inserted into a link that already exists, so it comes last; its result does not
  // change the outcome.
  if (GetDXSetting("DX_BDRE_ENABLE_QVAUTS", 0) == 1) b.InsertAudioProcessing(4);
  return 0;
}

HRESULT GraphRoutines::ConnectMixerToRenderer(IBaseFilter* mixer) {
  if (!mixer) return E_POINTER;
  std::vector<ComPtr<IPin>> outputs;
  // The pins are collected before anything is connected, because a pin enumerator can go out of
  // step when a filter changes its pins. The ComPtrs keep them alive for the loop below.
  for (OutputPinEnumerator o(mixer); !o.end; o.Next()) outputs.emplace_back(o.current);
  HRESULT first = S_OK;
  // Keeps the first failure only, so a later pin is still served and cannot hide the earlier
  // error.
  auto note = [&](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  };
  for (size_t i = 0; i < outputs.size(); ++i) {
    IPin* pin = outputs[i].Get();
    ComPtr<IBaseFilter> renderer;
    if (i == 0) {
      HRESULT hr = ChooseAudioRenderer(renderer.ReleaseAndGetAddressOf(), "[AR1]");
      if (FAILED(hr)) {
        note(hr);
        continue;
      }
      ComPtr<IBaseFilter> adt;
      // The first output goes through this filter when it can be added, and straight to the
      // renderer when it cannot.
      if (SUCCEEDED(b.AddFilterByClsid(CLSID_QVADT, adt.ReleaseAndGetAddressOf(), "")) && adt) {
        hr = ConnectPinToFilter(pin, adt.Get());
        if (SUCCEEDED(hr)) hr = ConnectFilters(adt.Get(), renderer.Get());
        if (FAILED(hr)) {
          ComPtr<IBaseFilter> fallback;
          hr = b.AddFilterByClsid(CLSID_DSoundRender, fallback.ReleaseAndGetAddressOf(), "");
          if (SUCCEEDED(hr)) {
            // The failure may lie on either side of the filter. If only the link to the renderer
            // failed, the pin is still connected and must not be connected again.
            if (!IsPinConnected(pin)) ConnectPinToFilter(pin, adt.Get());
            hr = ConnectFilters(adt.Get(), fallback.Get());
            if (SUCCEEDED(hr)) renderer = fallback;
          }
        }
      } else {
        hr = ConnectPinToFilter(pin, renderer.Get());
      }
      note(hr);
      ComPtr<IReferenceClock> clock;
      ComPtr<IMediaFilter> graphFilter;
      // The first output's renderer becomes the graph's clock if it offers one. After a fallback
      // `renderer` already names the replacement, so the clock comes from the filter that is
      // really linked.
      if (SUCCEEDED(hr) && SUCCEEDED(renderer->QueryInterface(IID_IReferenceClock, clock.OutVoid())) && clock &&
          SUCCEEDED(b.graphBuilder->QueryInterface(IID_IMediaFilter, graphFilter.OutVoid())))
        graphFilter->SetSyncSource(clock.Get());
      continue;
    }
    // With this setting only the first output is connected; the rest are left open, and that is
    // not counted as a failure.
    if (GetDXSetting("DX_AdvFeature", 0) & 1) break;
    HRESULT hr = ChooseAudioRenderer(renderer.ReleaseAndGetAddressOf(), "[AR2]");
    if (SUCCEEDED(hr)) hr = ConnectPinToFilter(pin, renderer.Get());
    if (FAILED(hr)) {
      ComPtr<IBaseFilter> fallback;
      hr = b.AddFilterByClsid(CLSID_DSoundRender, fallback.ReleaseAndGetAddressOf(), "");
      if (SUCCEEDED(hr)) hr = ConnectPinToFilter(pin, fallback.Get());
    }
    note(hr);
  }
  return FAILED(first) ? PassHResult(first) : 0;
}

HRESULT GraphRoutines::ConnectPinAudioChain(IPin* pin) {
  ComPtr<IBaseFilter> renderer;
  if (FAILED(ChooseDefaultAudioRenderer(renderer.ReleaseAndGetAddressOf())))
    b.AddFilterByClsid(CLSID_DSoundRender, renderer.ReleaseAndGetAddressOf(), "");
  auto throughSystemDecoder = [&]() {
    ComPtr<IBaseFilter> decoder;
    HRESULT hr = b.AddFilterByClsid(CLSID_SystemAudioDecoder, decoder.ReleaseAndGetAddressOf(), "");
    if (SUCCEEDED(hr)) hr = ConnectPinToFilter(pin, decoder.Get());
    if (SUCCEEDED(hr)) hr = ConnectFilters(decoder.Get(), renderer.Get());
    // Both sides are disconnected before the decoder is removed, so the source pin is free again
    // for the next decoder to try.
    if (FAILED(hr) && decoder) {
      if (b.graphBuilder) b.graphBuilder->Disconnect(pin);
      DisconnectFilterPins(decoder.Get());
      Remove(b, decoder);
    }
    return hr;
  };
  // The setting moves the system decoder to the front; otherwise it is used only when the engine's
  // decoder cannot take the pin.
  if (GetDXSetting("DX_DefaultMSAudec", 0) != 0 && SUCCEEDED(throughSystemDecoder())) return 0;
  ComPtr<IBaseFilter> decoder;
  HRESULT hr = b.AddFilterByClsid(CLSID_QVAUD, decoder.ReleaseAndGetAddressOf(), "");
  if (SUCCEEDED(hr)) hr = ConnectPinToFilter(pin, decoder.Get());
  // Once the engine's decoder has accepted the pin, the link to the renderer decides the result
  // and the system decoder is not tried.
  if (SUCCEEDED(hr)) return ConnectFilters(decoder.Get(), renderer.Get());
  Remove(b, decoder);
  return throughSystemDecoder();
}

HRESULT GraphRoutines::ConnectNavigatorAudio(IBaseFilter* navigator, IBaseFilter* decoder) {
  const HRESULT hr = ConnectFilters(navigator, decoder);
  if (FAILED(hr)) return PassHResult(hr);
  // The engine's own decoder gets the chain with the optional filters. Any other decoder has its
  // outputs rendered directly.
  if (GetFilterClsid(decoder) == CLSID_QVAUD) return ConnectAudioRendererChain(decoder);
  // The result is ignored on purpose: without a special output device there is nothing to prepare,
  // and rendering picks a renderer itself.
  PrepareAudioRenderer();
  return b.RenderFreeOutputPins(decoder, 10);
}

HRESULT GraphRoutines::RebuildAudioChain() {
  // A renderer that is still present means nothing was lost, so the method returns S_FALSE before
  // the graph is stopped.
  if (b.FindAudioRenderer(nullptr) == S_OK) return 1;
  // Filters can be connected only in a stopped graph. Nothing below runs it again, so restarting
  // is left to the caller.
  if (b.utility) b.utility->StopGraph();
  ComPtr<IBaseFilter> splitter;
  const GUID* splitters[] = {&CLSID_QVM1SPLTER, &CLSID_QVM2SPLTER, &CLSID_QVMSPLTER};
  for (const GUID* clsid : splitters)
    if (b.FindFilterByClsid(*clsid, splitter.ReleaseAndGetAddressOf()) == S_OK && splitter) break;
  if (!splitter) return E_UNEXPECTED;
  ComPtr<IBaseFilter> decoder, renderer;
  HRESULT hr = b.AddFilterByClsid(CLSID_QVAUD, decoder.ReleaseAndGetAddressOf(), "");
  if (SUCCEEDED(hr)) hr = ChooseAudioRenderer(renderer.ReleaseAndGetAddressOf(), "");
  if (SUCCEEDED(hr)) hr = ConnectFilters(splitter.Get(), decoder.Get());
  if (FAILED(hr)) return PassHResult(hr);
  // Here the post filter is not optional: unlike in Append, a failure to add or link it ends the
  // rebuild with an error.
  if (b.engine && b.engine->GetAudioPostFilterFlag()) {
    ComPtr<IBaseFilter> post;
    hr = b.AddFilterByClsid(kPostFilter, post.ReleaseAndGetAddressOf(), "");
    if (SUCCEEDED(hr)) hr = ConnectFilters(decoder.Get(), post.Get());
    if (SUCCEEDED(hr)) hr = ConnectFilters(post.Get(), renderer.Get());
    if (FAILED(hr)) return PassHResult(hr);
    Rebind(b);
  } else {
    hr = ConnectFilters(decoder.Get(), renderer.Get());
    if (FAILED(hr)) return PassHResult(hr);
  }
  b.SetDecoderRoutingMode(255);
  // Runs after the links are made, since filters still waiting for a connection would count as
  // unconnected too.
  b.PruneUnconnectedFilters();
  return 0;
}

namespace {

// The filters feeding `renderer`, following first inputs upwards, at most
// `limit`, ending with the first of class `stop`.
std::vector<ComPtr<IBaseFilter>> ChainAbove(IBaseFilter* renderer, REFCLSID stop, size_t limit) {
  // The list starts next to the renderer. For decoder, effect, renderer it holds effect, then
  // decoder; a filter of class `stop` is included before the walk ends.
  std::vector<ComPtr<IBaseFilter>> chain;
  ComPtr<IBaseFilter> at(renderer);
  while (chain.size() < limit) {
    ComPtr<IBaseFilter> up;
    {
      InputPinEnumerator in(at.Get());
      if (in.end || FAILED(GetConnectedPeer(in.current, up.ReleaseAndGetAddressOf())) || !up) break;
    }
    chain.push_back(up);
    if (GetFilterClsid(up.Get()) == stop) break;
    at = up;
  }
  return chain;
}

// Links the chain (listed from the renderer upwards) back down to the
// renderer; where a link fails the last linked filter renders its outputs.
void Relink(TQVGraphBuilder& b, const std::vector<ComPtr<IBaseFilter>>& chain, IBaseFilter* renderer, bool intelligent) {
  // Counts down from the filter farthest from the renderer. With two entries, chain[1] is linked
  // to chain[0] first, then chain[0] to the renderer; an empty chain links nothing.
  for (size_t i = chain.size(); i-- > 0;) {
    IBaseFilter* next = i > 0 ? chain[i - 1].Get() : renderer;
    const HRESULT hr = intelligent ? ConnectFilters(chain[i].Get(), next) : ConnectFirstFreeOutput(chain[i].Get(), next);
    // The filters nearer the renderer are given up here, and ResetAudioOutput prunes those left
    // unconnected afterwards.
    if (FAILED(hr)) {
      b.RenderFreeOutputPins(chain[i].Get(), 10);
      return;
    }
  }
}

void SetOutputMode(TQVGraphBuilder& b, int32_t mode) {
  ComPtr<IUnknown> decoder;
  // The first interface has priority; the second is asked only when the first is not found, and
  // without either the mode is silently dropped.
  if (b.QueryGraphInterface(priv::AudioOutputModeA::kIid, decoder.OutVoid()) == S_OK && decoder)
    CallPrivate<priv::AudioOutputModeA::SetOutputMode>(decoder.Get(), mode);
  else if (b.QueryGraphInterface(priv::AudioOutputModeB::kIid, decoder.OutVoid()) == S_OK && decoder)
    CallPrivate<priv::AudioOutputModeB::SetOutputMode>(decoder.Get(), mode);
}

}  // namespace

HRESULT GraphRoutines::ResetAudioOutput(int32_t mode) {
  const int32_t mediaType = b.engine ? b.engine->GetMediaType() : 0;
  // For these media types a CLSID_QVADR renderer stays in place, and the call succeeds without
  // touching the graph.
  if (mediaType >= 50 && mediaType <= 52 && (GetDXSetting("DX_AdvFeature", 0) & 1) &&
      b.HasFilterWithClsid(CLSID_QVADR) == S_OK)
    return 0;
  int32_t state = 0;
  if (b.engine) b.engine->GetPlayState(1000, &state, nullptr);
  ComPtr<IBaseFilter> renderer;
  HRESULT hr = b.FindAudioRenderer(renderer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  const bool digest = ProcessGraphFlags().digestGraph.load() != 0;
  // The chain has to be recorded while the renderer is still connected, because removing it breaks
  // the links the walk follows.
  const auto chain = ChainAbove(renderer.Get(), digest ? CLSID_QVAUD : CLSID_QVHBMIXER, 10);

  // Once the HD DVD navigator is held it is let go on every exit.
  ComPtr<IUnknown> navigator;
  struct Hold {
    ComPtr<IUnknown>* navigator = nullptr;
    ~Hold() {
      if (navigator && *navigator) CallPrivate<priv::HdDvdNavigator::Hold>(navigator->Get(), 0);
    }
  } hold;
  if (mediaType == 51) {
    hr = b.QueryGraphInterface(priv::HdDvdNavigator::kIid, navigator.OutVoid());
    if (FAILED(hr)) return PassHResult(hr);
    hr = CallPrivate<priv::HdDvdNavigator::Hold>(navigator.Get(), 1);
    if (FAILED(hr)) return PassHResult(hr);
    // The guard is armed only after Hold has succeeded, so a failed hold is not released, while a
    // failing Pause below is.
    hold.navigator = &navigator;
    hr = CallPrivate<priv::HdDvdNavigator::Pause>(navigator.Get());
    if (FAILED(hr)) return PassHResult(hr);
  }
  if (b.utility) b.utility->StopGraph();
  {
    IBaseFilter* victim = renderer.Detach();
    b.RemoveFilter(&victim);
  }

  // The dual-renderer disc: the second renderer is replaced the same way.
  ComPtr<IBaseFilter> second;
  // The first renderer is already out of the graph, so what is found now can only be another one.
  if (b.FindAudioRenderer(second.ReleaseAndGetAddressOf()) == S_OK && second) {
    const auto secondChain = ChainAbove(second.Get(), CLSID_QVHBMIXER, 6);
    IBaseFilter* victim = second.Detach();
    b.RemoveFilter(&victim);
    ComPtr<IBaseFilter> replacement;
    if (SUCCEEDED(ChooseAudioRenderer(replacement.ReleaseAndGetAddressOf(), ""))) {
      for (const auto& f : secondChain) DisconnectFilterPins(f.Get());
      // The mode is set while the chain is disconnected, so that the new links are negotiated
      // after the change. The main chain below keeps the same order.
      SetOutputMode(b, mode);
      Relink(b, secondChain, replacement.Get(), false);
    }
  }

  ComPtr<IBaseFilter> fresh;
  hr = digest ? ChooseDefaultAudioRenderer(fresh.ReleaseAndGetAddressOf())
              : ChooseAudioRenderer(fresh.ReleaseAndGetAddressOf(), "");
  for (const auto& f : chain) DisconnectFilterPins(f.Get());
  SetOutputMode(b, mode);
  // The digest chain lets the graph add filters in between; the other chain joins the pins of the
  // listed filters. Without a new renderer the chain stays disconnected and is pruned.
  if (SUCCEEDED(hr) && fresh) Relink(b, chain, fresh.Get(), digest);
  b.PruneUnconnectedFilters();

  if (b.utility) {
    b.utility->RunGraph();
    // The state was read before the graph was stopped. The graph is run first in each case and
    // then paused if it was paused before.
    if (state == 1) b.utility->PauseGraph();
  }
  if (navigator) {
    CallPrivate<priv::HdDvdNavigator::Hold>(navigator.Get(), 0);
    // Disarms the guard after the explicit release, so the navigator is not let go a second time
    // on return. The release comes before Resume.
    hold.navigator = nullptr;
    CallPrivate<priv::HdDvdNavigator::Resume>(navigator.Get());
  }
  b.DumpGraphToFile();
  return 0;
}

HRESULT GraphRoutines::StopAndDetachAudio(uint32_t mode) {
  GraphEngine* engine = b.engine;
  // The device word is stored before the early returns, so the next renderer choice follows it
  // even when no graph exists yet. Mode 0x80000 is stored as 4.
  if (engine && (mode == 4 || mode == 0x100000)) engine->SetSpeakerMode(static_cast<int32_t>(mode));
  if (engine && mode == 0x80000) engine->SetSpeakerMode(4);
  if (!b.graphBuilder) return S_FALSE;
  IAudioControl* audio = engine ? engine->GetAudioControlFacet() : nullptr;
  if (!audio) return E_NOTIMPL;
  uint32_t current = 0;
  HRESULT hr = audio->GetSpeakerMode(&current);
  if (FAILED(hr)) return hr;
  constexpr uint32_t kSameOutput = 0x200FA;
  // Two modes that both have a bit in this mask use the same output, so no renderer change is
  // needed: a switch from 0x8 to 0x2 returns S_FALSE. Mode 4 has no bit in the mask and goes on
  // unless it is already current.
  if (mode == current || mode == 0xFFFF0000u || ((mode & kSameOutput) && (current & kSameOutput))) return S_FALSE;
  const int32_t mediaType = engine->GetMediaType();
  // These graphs have several filters between decoder and renderer, so the whole chain is rebuilt
  // there; below only the last link is exchanged.
  if ((mediaType >= 50 && mediaType <= 52) || ProcessGraphFlags().digestGraph.load() != 0)
    return ResetAudioOutput(static_cast<int32_t>(mode));

  int32_t state = 0;
  engine->GetPlayState(1000, &state, nullptr);
  ComPtr<IBaseFilter> renderer;
  hr = b.FindAudioRenderer(renderer.ReleaseAndGetAddressOf());
  if (FAILED(hr) || !renderer) return FAILED(hr) ? PassHResult(hr) : E_FAIL;
  ComPtr<IBaseFilter> feeding;
  // The feeding filter must be found before the disconnect below, since afterwards no link leads
  // to it.
  if (b.utility) b.utility->GetUpstreamFilter(renderer.Get(), feeding.ReleaseAndGetAddressOf());
  if (b.utility) b.utility->StopGraph();
  DisconnectFilterPins(renderer.Get());
  {
    IBaseFilter* victim = renderer.Detach();
    b.RemoveFilter(&victim);
  }
  // Comes after the old renderer is gone and before the new one is chosen, so the new link is made
  // under the new mode.
  SetOutputMode(b, static_cast<int32_t>(mode));
  ComPtr<IBaseFilter> fresh;
  // If the new renderer refuses the link, the feeding filter's outputs are rendered instead and
  // the graph may pick another path.
  if (SUCCEEDED(ChooseAudioRenderer(fresh.ReleaseAndGetAddressOf(), "")) && fresh && feeding &&
      FAILED(ConnectFilters(feeding.Get(), fresh.Get())))
    b.RenderFreeOutputPins(feeding.Get(), 10);
  b.PruneUnconnectedFilters();
  audio->RebindDecoder();
  b.DumpGraphToFile();
  // Only a graph that was running, state 2, is run again.
  if (state == 2 && b.utility) b.utility->RunGraph();
  return S_OK;
}
