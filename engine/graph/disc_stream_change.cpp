// The disc's audio stream changed (event 0x8009): the post filter joins or
// leaves the audio chain below the decoder, which is re-linked while the
// graph is stopped.
#include <algorithm>
#include <vector>

#include "core/engine_helpers.h"
#include "core/engine_parts.h"
#include "core/filter_catalogue.h"
#include "graph/command_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_enumerators.h"
#include "graph/private_interfaces.h"
#include "media/dvd_interfaces.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

// Bounds the walk, so it ends even if the links form a loop. Filters beyond the twelfth are not
// collected or re-linked.
constexpr int kMaxWalk = 12;
// The decoder properties of the audio chain.
constexpr uint32_t kPostProcessing = 64;
constexpr uint32_t kPostMode = 8192;
constexpr uint32_t kPostFilterCount = 0xBAC00001;

// The probe gives its reference back on return, so asking does not keep the filter alive.
bool Answers(IBaseFilter* filter, const GUID& iid) {
  ComPtr<IUnknown> probe;
  return SUCCEEDED(filter->QueryInterface(iid, probe.OutVoid())) && probe;
}

// Follows the first output pin only. Null, for no such pin or no peer, ends the walk in
// HandleDiscStreamChange.
ComPtr<IBaseFilter> FirstDownstream(IBaseFilter* filter) {
  ComPtr<IBaseFilter> next;
  OutputPinEnumerator o(filter);
  if (!o.end) GetConnectedPeer(o.current, next.ReleaseAndGetAddressOf());
  return next;
}

// The decoder's properties; a decoder without the interface takes none.
void SetProperty(IBaseFilter* decoder, uint32_t id, int32_t value) {
  ComPtr<IUnknown> control;
  if (SUCCEEDED(lumi::QueryPrivate(decoder, priv::AudioOutputModeA::kIid, control)) && control)
    CallPrivate<priv::AudioOutputModeA::SetProperty>(control.Get(), 0u, id, value);
}

}  // namespace

// Returns 1 when the chain already has the wanted shape, and 0 after it has been re-linked. The
// look-ups come before the graph is stopped, so a failure in one of them does not interrupt
// playback.
HRESULT TGraphUtility::HandleDiscStreamChange(intptr_t parameter) {
  const int32_t mediaType = graph_commands::MediaTypeOf(builder);
  if (mediaType == 49 || mediaType == 50 || mediaType == 52) return E_NOTIMPL;
  GraphEngine* engine = builder->engine;
  const bool wantPost = engine && engine->GetAudioPostFilterFlag() != 0;
  // Adding the post filter needs parameter 6; taking it out is done for any parameter.
  if (wantPost && parameter != 6) return E_NOTIMPL;

  ComPtr<IBaseFilter> decoder;
  HRESULT hr = mediaType == 51 ? builder->FindFirstWithInterface(priv::AudioOutputModeA::kIid, decoder.ReleaseAndGetAddressOf())
                               : builder->FindFilterByClsid(CLSID_QVAUD, decoder.ReleaseAndGetAddressOf());
  // A look-up that succeeds without giving a filter is reported as E_FAIL.
  if (FAILED(hr) || !decoder) return FAILED(hr) ? PassHResult(hr) : E_FAIL;

  // The chain below the decoder (the decoder first), without other audio
  // decoders; the post filter is noted apart.
  std::vector<ComPtr<IBaseFilter>> chain;
  ComPtr<IBaseFilter> post;
  ComPtr<IBaseFilter> current = decoder;
  for (int i = 0; i < kMaxWalk && current; ++i) {
    if (GetFilterClsid(current.Get()) == CLSID_CMpegAudioCodec)
      post = current;
    else if (!Answers(current.Get(), priv::AudioOutputModeB::kIid) &&
             !Answers(current.Get(), priv::AudioEffectControl::kIid))
      chain.push_back(current);
    current = FirstDownstream(current.Get());
  }
  auto isEffect = [](const ComPtr<IBaseFilter>& f) { return GetFilterClsid(f.Get()) == CLSID_QVAUDFX; };
  if (wantPost) {
    if (post) return 1;
    hr = builder->AddFilterByClsid(CLSID_CMpegAudioCodec, post.ReleaseAndGetAddressOf(), "");
    if (FAILED(hr)) return PassHResult(hr);
    // The effect filter is added only when the chain has none. A chain of decoder and mixer thus
    // becomes decoder, post filter, effect, mixer.
    std::vector<ComPtr<IBaseFilter>> added = {post};
    if (std::none_of(chain.begin(), chain.end(), isEffect)) {
      ComPtr<IBaseFilter> effect;
      hr = builder->AddFilterByClsid(CLSID_QVAUDFX, effect.ReleaseAndGetAddressOf(), "");
      if (FAILED(hr)) return PassHResult(hr);
      added.push_back(effect);
    }
    // Straight below the decoder.
    chain.insert(chain.begin() + 1, added.begin(), added.end());
  } else if (!post) {
    return 1;
  }

  ComPtr<IBaseFilter> head;
  // The filter feeding the decoder has to be found now, while its link still exists; disconnecting
  // the decoder would lose it.
  hr = GetUpstreamFilter(decoder.Get(), head.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> hdNavigator;
  if (mediaType == 51) {
    hr = graph_commands::FilterPrivate(builder, priv::HdDvdNavigator::kIid, hdNavigator);
    if (FAILED(hr)) return hr;
    hr = CallPrivate<priv::HdDvdNavigator::Hold>(hdNavigator.Get(), int32_t{1});
    if (FAILED(hr)) return PassHResult(hr);
  }
  // From here each return lets the navigator go. The guard gets its pointer only after the hold
  // succeeded, and is declared after `hdNavigator`, so it is destroyed first and still has a live
  // object to call.
  graph_commands::HdNavigatorRelease release;
  release.navigator = hdNavigator.Get();

  ComPtr<IDvdState> dvdState;
  if (mediaType == 1) {
    ComPtr<IDvdInfo2> info;
    hr = builder->QueryGraphInterface(IID_IDvdInfo2, info.OutVoid());
    // The disc position is taken before the stop, to be put back once the new chain stands.
    if (SUCCEEDED(hr) && info) hr = info->GetState(dvdState.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return PassHResult(hr);
  }

  hr = StopGraph();
  if (FAILED(hr)) return hr;
  // With the render-chain flag the decoder takes the head's place and stays
  // fed by it.
  if (builder->renderChainFlag == 1) {
    // Leaving the decoder out of the chain spares its pins from the disconnect, and linking then
    // starts at its output.
    head = decoder;
    chain.erase(chain.begin());
  }
  // The mixer's own pins are not disconnected here, but it stays in the chain for linking.
  for (const auto& f : chain)
    if (GetFilterClsid(f.Get()) != CLSID_QVHBMIXER) DisconnectFilterPins(f.Get());

  if (wantPost) {
    SetProperty(decoder.Get(), kPostProcessing, 1);
    SetProperty(decoder.Get(), kPostMode, 2);
  } else {
    SetProperty(decoder.Get(), kPostProcessing, 0);
    // The post filter and effects leave the list only after they were disconnected, so they get no
    // new link and are left for PruneUnconnectedFilters.
    chain.erase(std::remove_if(chain.begin(), chain.end(),
                               [&](const ComPtr<IBaseFilter>& f) { return f.Get() == post.Get() || isEffect(f); }),
                chain.end());
  }
  // A filter that does not take the link is passed over; the next one is
  // tried from the same end.
  IBaseFilter* from = head.Get();
  // With filters A, B and C below the head, if B refuses, the head is linked to A and A to C.
  for (const auto& f : chain)
    if (SUCCEEDED(ConnectFiltersDirect(from, f.Get(), nullptr))) from = f.Get();
  SetProperty(decoder.Get(), kPostFilterCount, wantPost ? 1 : 0);
  builder->PruneUnconnectedFilters();
  // The audio control is bound again only when the new chain is complete.
  if (IAudioControl* audio = engine ? engine->GetAudioControlFacet() : nullptr) audio->RebindDecoder();

  if (builder->renderChainFlag == 1) {
    // With the render-chain flag, playback starts again from position 0.
    ComPtr<IMediaSeeking> seeking;
    if (SUCCEEDED(builder->QueryGraphInterface(IID_IMediaSeeking, seeking.OutVoid())) && seeking) {
      LONGLONG start = 0;
      seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, nullptr, 0);
    }
  }
  // The saved position goes back before the graph runs; the block flag makes the call wait until
  // the navigator is done.
  if (dvdState) {
    ComPtr<IDvdControl2> control;
    if (SUCCEEDED(builder->QueryGraphInterface(IID_IDvdControl2, control.OutVoid())) && control)
      control->SetState(dvdState.Get(), DVD_CMD_FLAG_Block, nullptr);
  }
  RunGraph();
  // The navigator is let go once the graph has been told to run. Clearing the pointer stops the
  // guard from doing it a second time.
  if (release.navigator) {
    CallPrivate<priv::HdDvdNavigator::Hold>(release.navigator, int32_t{0});
    release.navigator = nullptr;
  }
  builder->DumpGraphToFile();
  return 0;
}
