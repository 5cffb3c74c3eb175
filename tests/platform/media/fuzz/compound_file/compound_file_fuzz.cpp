// Compound files: the storage reader over every stream, and the graph
// file loader on the same bytes.
#include <cstdint>

#include "com/com_runtime.h"
#include "media/media.h"
#include "support/fuzz_input.h"
#include "types/text.h"

// Runs one input through the storage reader and then through the graph loader. Failed calls just
// end or skip a step, since malformed input is expected here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes go through a file because StgOpenStorage opens by name.
  const std::u16string path = lumi::Utf8ToUtf16(lumi::fuzz::PutFile("file.stg", data, size));
  lumi::ComPtr<IStorage> storage;
  if (FAILED(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                            storage.ReleaseAndGetAddressOf())))
    return 0;
  lumi::ComPtr<IEnumSTATSTG> elements;
  if (FAILED(storage->EnumElements(0, nullptr, 0, elements.ReleaseAndGetAddressOf()))) return 0;
  STATSTG stat;
  ULONG got = 0;
  while (elements->Next(1, &stat, &got) == S_OK && got == 1) {
    lumi::ComPtr<IStream> stream;
    // Elements that cannot be opened as a stream, such as nested storages, are passed over.
    if (SUCCEEDED(storage->OpenStream(stat.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                      stream.ReleaseAndGetAddressOf()))) {
      char buffer[4096];
      ULONG read = 0;
      // Reads to the end so that the whole of the stream is visited; zero bytes read marks the
      // end.
      while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read) {
      }
    }
    // The enumerator allocates the name and the caller owns it, so it is freed once OpenStream no
    // longer needs it.
    CoTaskMemFree(stat.pwcsName);
  }
  // A graph file: the graph's own stream loaded into a new graph.
  lumi::ComPtr<IStream> stream;
  lumi::ComPtr<IGraphBuilder> graph;
  lumi::ComPtr<IPersistStream> persist;
  // The loop has released its streams by now, so this exclusive open cannot clash with one of
  // them. The graph is created only if the named stream exists.
  if (SUCCEEDED(storage->OpenStream(u"ActiveMovieGraph", nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0,
                                    stream.ReleaseAndGetAddressOf())) &&
      SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                 graph.OutVoid())) &&
      SUCCEEDED(graph->QueryInterface(IID_IPersistStream, persist.OutVoid())))
    persist->Load(stream.Get());
  return 0;
}
