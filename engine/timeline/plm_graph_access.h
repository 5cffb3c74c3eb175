// How the timeline player reaches the engine's current graph: the
// navigator's request interface, the substitute audio mixer, the video
// renderer, and the event queue its client reads. Each answers a failure
// when the engine has no graph builder.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "media/filter_interfaces.h"
#include "types/hresult.h"

class CMMAPI;

namespace plm {

// The first filter of the graph that answers the navigator's request
// interface.
HRESULT FindNavigatorRequest(CMMAPI* engine, lumi::ComPtr<IUnknown>& out);
// The navigator's request method (13).
HRESULT NavigatorRequest(IUnknown* navigator, uint32_t id, void* in, uint32_t in_size, void* out, uint32_t out_size);
// The substitute audio mixer, through the engine's interface lookup.
HRESULT FindSubstituteAudioMixer(CMMAPI* engine, lumi::ComPtr<IUnknown>& out);
HRESULT FindVideoRenderer(CMMAPI* engine, IBaseFilter** out);
// Posts an engine event to the client through the graph's event sink.
void PostEvent(CMMAPI* engine, int32_t code, intptr_t param1, intptr_t param2);

}  // namespace plm
