// The graph builder's small shared services: creating the filter graph,
// removing and finding filters, a filter's property page, downloading a
// URL, the displays, and the feature settings the decoder fixes read.
#pragma once

#include <cstdint>
#include <string>

#include "graph/graph_object.h"
#include "graph/graph_records.h"
#include "media/media.h"
#include "window/window.h"

// Clears the graph's vetting and render-chain flags and makes its filter
// graph (registered in the running object table with "DX_ExposeGraph").
HRESULT CreateFilterGraph(TGraph* graph);
HRESULT RemoveFilterFrom(TGraph* graph, IBaseFilter** filter, IFilterGraph* target);
// The filter owning the pin connected to `pin`, with one reference.
HRESULT GetPeerFilter(IPin* pin, lumi::ComPtr<IBaseFilter>& filter);
bool HasRageTheatreAudio(TGraph* graph);
// The filter's pages in the process's property frame, titled with its
// name. E_INVALIDARG for a null filter.
HRESULT ShowFilterPropertyPage(TGraph* graph, HWND owner, IBaseFilter* filter);

// The video window's placement, saved around renderer rebuilds. Owned by
// the caller; left and top are relative to the owner window's top-left
// corner on the screen.
struct VideoWindowState {
  int32_t saved = 0;  // 1 once PlaceVideoWindow took a state
  OAHWND owner = 0;
  OAHWND messageDrain = 0;
  int32_t windowStyle = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t autoShow = OATRUE;
};

// Saves the IVideoWindow state of `graphObject` (hidden first when `hide`
// is set). A failing call is returned and the state left as it was.
HRESULT PlaceVideoWindow(VideoWindowState* state, IUnknown* graphObject, int32_t hide);
// Writes a saved state back (with `show`: also the position, and visible),
// then, with "DX_Notify_WM_Size" set, sends the owner WM_SIZE with its own
// size. E_UNEXPECTED, nothing changed, when the state was never saved; the
// first failing call is returned.
HRESULT PlaceVideoWindowNotify(const VideoWindowState* state, IUnknown* graphObject, int32_t show);

// Copies http, https or ftp `url` (freed by the call) to the file `path`
// in reads of at most 1024 bytes, each logged "ReadByte (%d) \n". E_FAIL
// when the URL cannot be opened or a read fails; a file already begun is
// left as far as it got.
HRESULT DownloadUrlToFile(TGraph* graph, BSTR url, const char* path);

// Compares the engine's stored adapter description with the current one
// (three tries, 500 ms apart). S_FALSE when nothing is stored or no try
// succeeds.
HRESULT CheckDisplayAdapterChanged(TGraph* graph, int32_t* changed);
// Displays in use: DRM connectors that are connected and enabled (the
// display service's walk; tests point it at a tree of their own).
HRESULT CountActiveDisplays(TGraph* graph, int32_t* count);

// Feature switches that the decoder fixes consult.
HRESULT GetFeatureSetting(TGraph* graph, int32_t type, int32_t* enabled);

// The callback the DVD chain hands to a filter: forwards values A and B to
// the builder's digest source. 0, or -1 for a null record.
int32_t RendererCallback(RendererCallbackRecord* record);

// Bytes a captured frame of width x height needs (a 40-byte header and
// 24-bit rows); 0 for a size that cannot be captured.
uint32_t CapturedFrameSize(int32_t width, int32_t height);
// Pauses a running engine around reading its current picture. E_INVALIDARG
// for a buffer shorter than CapturedFrameSize; E_FAIL without a picture.
HRESULT CaptureCurrentFrame(TGraph* graph, int32_t width, int32_t height, uint8_t* buffer, uint32_t bufferSize);
