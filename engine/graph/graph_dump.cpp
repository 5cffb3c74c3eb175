// Diagnosis dump of the built graph: a text list of its filters and the
// graph saved as a compound file that graph inspection tools open.
#include <cstdio>
#include <memory>
#include <string>

#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_object.h"
#include "media/storage.h"
#include "paths/paths.h"
#include "types/text.h"

using lumi::ComPtr;

namespace {

constexpr size_t kDumpPathCapacity = 260;

// The deleter covers the early exits; on the normal path WriteFilterList takes the handle back and
// closes it itself.
struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

// One "{CLSID}   name" line per filter, in enumeration order.
HRESULT WriteFilterList(IGraphBuilder* graph, const std::string& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(lumi::ToNativePath(path).c_str(), "w"));
  if (!file) return E_FAIL;
  for (CFilterEnumerator e(graph); !e.end; e.Next()) {
    CLSID clsid = GUID_NULL;
    e.current->GetClassID(&clsid);
    // QueryFilterInfo hands back a counted reference to the graph in pGraph, so it is released
    // once the name is read; otherwise each listed filter would keep the graph alive. A filter
    // that fails the call still gets its line, with an empty name.
    FILTER_INFO info = {};
    std::string name;
    if (SUCCEEDED(e.current->QueryFilterInfo(&info))) {
      name = lumi::Utf16ToUtf8(info.achName);
      if (info.pGraph) info.pGraph->Release();
    }
    std::fprintf(file.get(), "%s   %s%c", lumi::GuidToString(clsid).c_str(), name.c_str(), '\n');
  }
  // release() takes the handle from the unique_ptr so that it is closed once. fclose flushes the
  // buffer, so a full disk shows up here as E_FAIL.
  return std::fclose(file.release()) == 0 ? S_OK : E_FAIL;
}

// The suffix is appended, not swapped in: for "g.txt" the list is "g.txt" and the graph
// "g.txt.grf".
HRESULT SaveGraph(IGraphBuilder* graph, const std::string& path) {
  const std::u16string target = lumi::Utf8ToUtf16(path + ".grf");
  constexpr DWORD kMode = STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE;
  ComPtr<IStorage> storage;
  // The root storage is transacted, so an early return below releases it uncommitted and drops
  // what was written.
  HRESULT hr = StgCreateDocfile(target.c_str(), kMode | STGM_TRANSACTED, 0, storage.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  ComPtr<IStream> stream;
  hr = storage->CreateStream(u"ActiveMovieGraph", kMode, 0, 0, stream.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  ComPtr<IPersistStream> persist;
  hr = graph->QueryInterface(IID_IPersistStream, persist.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  hr = persist->Save(stream.Get(), TRUE);
  if (FAILED(hr)) return PassHResult(hr);
  stream.Reset();
  hr = storage->Commit(STGC_DEFAULT);
  if (FAILED(hr)) return PassHResult(hr);
  return S_OK;
}

}  // namespace

HRESULT TGraph::DumpGraphToFile() {
  std::string path;
  // The setting is both the switch and the target path; missing or empty means no dump.
  if (!RegReadSettingString(HKEY_LOCAL_MACHINE, "DX_DumpGraphToFile", path, kDumpPathCapacity) || path.empty())
    return S_OK;
  if (!graphBuilder) return S_OK;
  if (FAILED(WriteFilterList(graphBuilder, path))) return S_OK;
  SaveGraph(graphBuilder, path);
  // A diagnosis aid: its failures never fail the open or reconfiguration.
  return S_OK;
}
