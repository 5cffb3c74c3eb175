// Steps the high-definition output chains share: the navigator's named
// pins, the renderer helper's notifications, a decoder into one helper
// input, and a decoder property.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "media/media.h"

namespace hdsteps {

// The navigator's output pin of that name (compared without case).
lumi::ComPtr<IPin> NamedOutput(IBaseFilter* navigator, const char* name);
// A notification through the object's IMediaEventSink.
HRESULT Notify(IUnknown* helper, LONG code, LONG_PTR first, LONG_PTR second);
// Connects a free output of `decoder` to the helper's input pin.
HRESULT ConnectToInput(IGraphBuilder* graph, IBaseFilter* decoder, IPin* input);
// A 4-byte property of the decoder's control interface.
HRESULT SetDecoderProperty(IBaseFilter* decoder, uint32_t id, uint32_t value);

}  // namespace hdsteps
