// The media graph layer: this system's own filter graph in place of
// DirectShow, with the same interface names, ids and result codes.
//
// Promises (docs/media-graph.md has the whole contract):
// - CoCreateInstance(CLSID_FilterGraph) gives a graph manager that is safe
//   to call from several threads (one lock per graph; enumerators walk a
//   snapshot). Filters enumerate newest first.
// - Connect, Render and RenderFile use intelligent connect with the site's
//   IAMGraphBuilderCallback and IAMFilterGraphCallback; a failed attempt
//   leaves the graph as it was.
// - The system's own filters exist as stand-ins with their class ids,
//   names, pins, media types and interfaces; the file source recognises
//   real files with libavformat. No samples flow.
// - Graphs save to and load from the "ActiveMovieGraph" stream of a compound
//   file (libgsf).
#pragma once

#include "media/control_interfaces.h"
#include "media/decoder_interfaces.h"
#include "media/device_interfaces.h"
#include "media/dvd_interfaces.h"
#include "media/filter_interfaces.h"
#include "media/filter_registry.h"
#include "media/media_errors.h"
#include "media/media_guids.h"
#include "media/media_types.h"
#include "media/renderer_interfaces.h"
#include "media/storage.h"
