// The dispatcher's operations on the video and event facets.
#include "control/facet_creators.h"

#include "core/event_facet.h"
#include "core/forwarded_operations.h"
#include "core/video_facet.h"

namespace VideoFacetOps {
// The two integers are addresses of LONG values, which is why they are pointer-sized; the facet
// must not be null.
HRESULT GetCurrentImage(VideoFacet* facet, intptr_t size, intptr_t buffer) {
  return facet->GetCurrentImage(reinterpret_cast<LONG*>(size), reinterpret_cast<LONG*>(buffer));
}
// The block is read as an array of pointer-sized words, so the caller must lay it out that way.
HRESULT SetDeinterlace(VideoFacet* facet, void* block) { return facet->SetDeinterlace(static_cast<uintptr_t*>(block)); }
HRESULT GetDeinterlace(VideoFacet* facet, void* block) { return facet->GetDeinterlace(static_cast<uintptr_t*>(block)); }
HRESULT SetDecoderFrameOption(VideoFacet* facet, void* block) {
  return facet->SetDecoderFrameOption(static_cast<uintptr_t*>(block));
}
}  // namespace VideoFacetOps

namespace EventFacetOps {
// Widens the dispatcher's fixed-size integer to the facet's LONG.
HRESULT SetNotifyFlags(EventFacet* facet, int32_t flags) { return facet->SetNotifyFlags(flags); }
}  // namespace EventFacetOps
