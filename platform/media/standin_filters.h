// Stand-ins for the system's own filters: right class ids, names, pins,
// media types and interfaces; no samples flow through them.
#pragma once

#include "media/described_filter.h"
#include "media/filter_registry.h"

namespace lumi {
// Registers every stand-in, the graph, the system clock and the device
// enumerator as in-process classes. Idempotent; runs when the library loads.
LUMI_MEDIA_API void RegisterMediaClasses();
}  // namespace lumi
