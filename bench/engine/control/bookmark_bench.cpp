// Bookmark figures, each timed in alternation with its peer; prints every
// pair's ratio.
// - Thumbnail encode and decode of a 192 x 108 picture against libjpeg-turbo
//   compressing (quality 75, in memory) and decompressing it (target < 10).
// - Save and Load of 20 bookmarks with thumbnails against writing and
//   reading the same streams through the compound-file layer (target < 1.3).
// - Content-filter call-out 0 against the navigator request it sends
//   (target < 1.5), the navigator serving it under its own lock; beside
//   it, the nanoseconds the call-out path adds to a request that costs
//   nothing but its call.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/bookmark_list.h"
#include "control/content_filter.h"
#include "control/thumbnail_codec.h"
#include "core/cmmapi.h"
#include "core/engine_helpers.h"
#include "paths/paths.h"
#include "fake_navigator.h"
#include "graph/graph_builder.h"
#include "graph_test_kit.h"
#include "graph/private_interfaces.h"
#include "media/described_filter.h"
#include "support/bench_setup.h"
#include "support/pairs.h"
#include "types/text.h"

namespace {

using lumi::ComPtr;
constexpr int kWidth = 192, kHeight = 108, kBookmarks = 20;

// A frame with edges and gradients, as a captured video frame has.
const std::vector<uint8_t>& Picture() {
  static const std::vector<uint8_t> pixels = [] {
    const uint32_t stride = thumbnail::Stride(kWidth);
    std::vector<uint8_t> p(stride * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* px = &p[y * stride + 3 * x];
        px[0] = static_cast<uint8_t>(x + y);
        px[1] = static_cast<uint8_t>((x / 16 + y / 16) % 2 ? 200 : 40);
        px[2] = static_cast<uint8_t>(255 - x);
      }
    return p;
  }();
  return pixels;
}

std::vector<uint8_t> EncodeOnce() {
  CThumbnailEncoder encoder;
  uint8_t* stream = nullptr;
  const int32_t length = encoder.Encode(Picture().data(), kWidth, kHeight, &stream);
  std::vector<uint8_t> out(stream, stream + length);
  delete[] stream;
  return out;
}

// Every timed body answers whether it was right.
bool IsJpeg(const uint8_t* bytes, size_t size) { return size > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

bool EncodeThumbnail() {
  CThumbnailEncoder encoder;
  uint8_t* stream = nullptr;
  const int32_t length = encoder.Encode(Picture().data(), kWidth, kHeight, &stream);
  // The encoder is deterministic: every run gives the stream of the first.
  static const std::vector<uint8_t> first = EncodeOnce();
  const bool right = stream && length > 0 && static_cast<size_t>(length) == first.size() &&
                     std::equal(first.begin(), first.end(), stream);
  delete[] stream;
  return right;
}

bool DecodeThumbnail() {
  static const std::vector<uint8_t> stream = EncodeOnce();
  CThumbnailDecoder decoder;
  uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  decoder.Decode(stream.data(), stream.size(), &width, &height, &pixels);
  const bool right = pixels && width == kWidth && height == kHeight;
  delete[] pixels;
  return right;
}

std::vector<uint8_t> JpegCompress() {
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  jpeg_start_compress(&c, TRUE);
  const uint32_t stride = thumbnail::Stride(kWidth);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&Picture()[c.next_scanline * stride]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  free(out);
  return bytes;
}

bool EncodeJpeg() {
  const std::vector<uint8_t> bytes = JpegCompress();
  return IsJpeg(bytes.data(), bytes.size());
}

bool DecodeJpeg() {
  static const std::vector<uint8_t> jpeg = JpegCompress();
  static std::vector<uint8_t> pixels(thumbnail::Stride(kWidth) * kHeight);
  jpeg_decompress_struct d{};
  jpeg_error_mgr error{};
  d.err = jpeg_std_error(&error);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &pixels[d.output_scanline * thumbnail::Stride(kWidth)];
    jpeg_read_scanlines(&d, &row, 1);
  }
  const bool right = d.output_width == kWidth && d.output_scanline == kHeight;
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return right;
}

// ---- the bookmark file ----

graphtest::FakeEngine g_graphEngine;
CMMAPI* g_engine = nullptr;
navtest::FakeNavigator* g_navigator = nullptr;
ComPtr<IGraphBuilder> g_graph;

CMMAPI& Engine() {
  if (!g_engine) {
    EngineCreatorTable().graphBuilder = {[](CMMAPI*) { return new TQVGraphBuilder(&g_graphEngine); },
                                         [](TQVGraphBuilder* b) { delete b; }};
    g_engine = CMMAPI::Create();
    g_graph = graphtest::NewGraph();
    g_engine->graphBuilder->graphBuilder = g_graph.Get();
    g_graph->AddRef();
    g_navigator = new navtest::FakeNavigator;
    g_navigator->discId = 0xDEADBEEF;
    ComPtr<IBaseFilter> filter;
    navtest::MakeNavigatorFilter(g_navigator, filter.ReleaseAndGetAddressOf());
    g_graph->AddFilter(filter.Get(), u"navigator");
  }
  return *g_engine;
}
CBookmarkList& List() { return *static_cast<CBookmarkList*>(Engine().bookmarkList.get()); }

// One bookmark's record: a name, a 144-byte position and a thumbnail.
const std::vector<uint8_t>& Record() {
  static const std::vector<uint8_t> record = [] {
    CBookmark bookmark(nullptr);
    bookmark.TakeName(SysAllocString(u"Chapter title"));
    bookmark.position.assign(144, 0x5A);
    BITMAPINFOHEADER header{40, kWidth, kHeight, 1, 24, 0, 0, 0, 0, 0, 0};
    const uint8_t* h = reinterpret_cast<const uint8_t*>(&header);
    bookmark.thumbnail.assign(h, h + sizeof header);
    const std::vector<uint8_t> stream = EncodeOnce();
    bookmark.thumbnail.insert(bookmark.thumbnail.end(), stream.begin(), stream.end());
    return bookmark.Record();
  }();
  return record;
}

std::u16string StreamName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "Bookmark%03d", i);
  return lumi::Utf8ToUtf16(name);
}

// The same file through the compound-file layer alone.
bool WriteDirect() {
  static const bool folder = lumi::EnsureFolder(UserKinetraFolder() + "/Bookmarks");
  benchmark::DoNotOptimize(folder);
  const std::u16string path = List().PathFor(0xDEADBEEF);
  ComPtr<IStorage> storage;
  if (FAILED(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE | STGM_TRANSACTED, 0,
                              storage.ReleaseAndGetAddressOf())))
    return false;
  std::vector<uint8_t> header(CBookmarkList::kMagic, CBookmarkList::kMagic + CBookmarkList::kMagicBytes);
  const uint32_t count = kBookmarks;
  header.insert(header.end(), reinterpret_cast<const uint8_t*>(&count), reinterpret_cast<const uint8_t*>(&count) + 4);
  auto put = [&](const std::u16string& name, const std::vector<uint8_t>& bytes) {
    ComPtr<IStream> stream;
    ULONG written = 0;
    return SUCCEEDED(storage->CreateStream(name.c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0,
                                           stream.ReleaseAndGetAddressOf())) &&
           SUCCEEDED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) &&
           written == bytes.size();
  };
  bool right = put(u"Header", header);
  for (int i = 1; i <= kBookmarks; ++i) right = put(StreamName(i), Record()) && right;
  return SUCCEEDED(storage->Commit(STGC_DEFAULT)) && right;
}

bool ReadDirect() {
  const std::u16string path = List().PathFor(0xDEADBEEF);
  ComPtr<IStorage> storage;
  if (FAILED(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                            storage.ReleaseAndGetAddressOf())))
    return false;
  std::vector<uint8_t> buffer(65536);
  bool right = true;
  for (int i = 0; i <= kBookmarks; ++i) {
    ComPtr<IStream> stream;
    ULONG read = 0;
    const size_t expected = i ? Record().size() : CBookmarkList::kMagicBytes + 4;
    right = SUCCEEDED(storage->OpenStream(i ? StreamName(i).c_str() : u"Header", nullptr,
                                          STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.ReleaseAndGetAddressOf())) &&
            SUCCEEDED(stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read)) && read == expected &&
            right;
  }
  return right;
}

// The list holds the 20 bookmarks of the file the direct side writes.
void ListSetUp() {
  static const bool loaded = WriteDirect() && SUCCEEDED(List().Load());
  if (!loaded) std::abort();
}
bool SaveList() {
  List().MarkDirty();
  return List().Save() == S_OK;
}
bool LoadList() {
  uint32_t count = 0;
  return SUCCEEDED(List().Load()) && SUCCEEDED(List().GetCount(&count)) && count == kBookmarks;
}

// ---- call-out 0 ----

ComPtr<IUnknown> g_request;
// The module calls through the pointer it was registered, as the direct
// side calls through the interface pointer it holds.
ClearPlayCallout g_calloutZero = nullptr;
std::unique_ptr<ClearPlayFilter, void (*)(ClearPlayFilter*)> g_filter(nullptr, nullptr);

// The navigator's request interface (slot 13 after ten unused slots),
// serving a request as a navigator does: under the navigator's own lock,
// since requests come from the engine's threads and the module's, keeping
// request 31's value. Without the lock (`guarded` false) it is a bare
// function, for the figure of what the call-out path adds by itself.
struct NavigatorRequests final : IUnknown {
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = iid == lumi::priv::NavigatorRequest::kIid || iid == IID_IUnknown ? this : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  virtual HRESULT Unused3() { return E_NOTIMPL; }
  virtual HRESULT Unused4() { return E_NOTIMPL; }
  virtual HRESULT Unused5() { return E_NOTIMPL; }
  virtual HRESULT Unused6() { return E_NOTIMPL; }
  virtual HRESULT Unused7() { return E_NOTIMPL; }
  virtual HRESULT Unused8() { return E_NOTIMPL; }
  virtual HRESULT Unused9() { return E_NOTIMPL; }
  virtual HRESULT Unused10() { return E_NOTIMPL; }
  virtual HRESULT Unused11() { return E_NOTIMPL; }
  virtual HRESULT Unused12() { return E_NOTIMPL; }
  virtual HRESULT Request(uint32_t id, void* in, uint32_t inSize, void*, uint32_t, uint32_t*) {
    if (!guarded) return Serve(id, in, inSize);
    std::lock_guard<std::mutex> hold(lock);
    return Serve(id, in, inSize);
  }
  HRESULT Serve(uint32_t id, const void* in, uint32_t inSize) {
    if (id != 31) return E_NOTIMPL;
    if (!in || inSize != 4) return E_INVALIDARG;
    std::memcpy(&value, in, 4);
    ++served;
    return S_OK;
  }
  bool guarded = true;
  std::mutex lock;
  uint32_t value = 0;
  uint64_t served = 0;  // requests 31 kept
};
NavigatorRequests g_requests;

// A filter of the engine's graph that hands out the request interface.
class RequestFilter final : public lumi::DescribedFilter {
 public:
  explicit RequestFilter(IUnknown* outer) : DescribedFilter(outer, lumi::FilterDescription{GUID_NULL, u"requests", {}}) {}
  DECLARE_IUNKNOWN

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == lumi::priv::NavigatorRequest::kIid) return g_requests.QueryInterface(iid, out);
    return DescribedFilter::QueryExtraInterface(iid, out);
  }
};

// The filter and the direct calls reach the same interface.
void ContentFilterSetUp() {
  if (g_filter) return;
  Engine();
  ComPtr<IBaseFilter> navigator;
  lumi::NewComObject<RequestFilter>(nullptr, IID_IBaseFilter, navigator.OutVoid());
  g_graph->AddFilter(navigator.Get(), nullptr);
  TQVGraphBuilder* builder = Engine().graphBuilder.get();
  builder->QueryGraphInterface(lumi::priv::NavigatorRequest::kIid, g_request.OutVoid());
  const ContentFilterCreator creator = ContentFilterPartCreator();
  g_filter = {creator.create(&Engine(), builder, 'D'), creator.destroy};
  g_calloutZero = ContentFilterCallout(0);
}

// Each side answers whether its request reached the navigator.
bool CalloutZero() {
  const uint64_t before = g_requests.served;
  return g_calloutZero(7, 0, 0, 0) == 0 && g_requests.served == before + 1;
}
bool DirectRequest() {
  const uint64_t before = g_requests.served;
  uint32_t value = 7;
  return SUCCEEDED(lumi::CallPrivate<lumi::priv::NavigatorRequest::Request>(
             g_request.Get(), 31u, static_cast<void*>(&value), 4u, static_cast<void*>(nullptr), 0u,
             static_cast<uint32_t*>(nullptr))) &&
         g_requests.served == before + 1;
}

// Each side checks every run; the two are timed in alternation.
void BM_PairThumbnailEncode(benchmark::State& state) {
  lumi::bench::MeasureCallPair(state, 15, 50, EncodeThumbnail, EncodeJpeg, 10);
}
void BM_PairThumbnailDecode(benchmark::State& state) {
  lumi::bench::MeasureCallPair(state, 15, 50, DecodeThumbnail, DecodeJpeg, 10);
}
void BM_PairBookmarkSave(benchmark::State& state) {
  ListSetUp();
  lumi::bench::MeasureCallPair(state, 9, 3, SaveList, WriteDirect, 1.3);
}
void BM_PairBookmarkLoad(benchmark::State& state) {
  ListSetUp();
  lumi::bench::MeasureCallPair(state, 15, 20, LoadList, ReadDirect, 1.3);
}
void BM_PairCalloutZero(benchmark::State& state) {
  ContentFilterSetUp();
  g_requests.guarded = true;
  lumi::bench::MeasureCallPair(state, 15, 200000, CalloutZero, DirectRequest, 1.5);
}
// What the call-out path adds to a request, in ns, where the navigator's
// side costs nothing but the call.
void BM_CalloutZeroAddedTime(benchmark::State& state) {
  ContentFilterSetUp();
  g_requests.guarded = false;
  lumi::bench::PairFigures figures;
  for (auto _ : state)
    figures = lumi::bench::PairedRuns(
        15, [] { return lumi::bench::CheckedNsPerCall(CalloutZero, 200000); },
        [] { return lumi::bench::CheckedNsPerCall(DirectRequest, 200000); });
  g_requests.guarded = true;
  if (figures.ours <= 0 || figures.anchor <= 0) return state.SkipWithError("a call gave a wrong answer");
  state.counters["callout_ns"] = figures.ours;
  state.counters["direct_ns"] = figures.anchor;
  state.counters["added_ns"] = figures.ours - figures.anchor;
}
BENCHMARK(BM_PairThumbnailEncode)->Iterations(1);
BENCHMARK(BM_PairThumbnailDecode)->Iterations(1);
BENCHMARK(BM_PairBookmarkSave)->Iterations(1);
BENCHMARK(BM_PairBookmarkLoad)->Iterations(1);
BENCHMARK(BM_PairCalloutZero)->Iterations(1);
BENCHMARK(BM_CalloutZeroAddedTime)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  lumi::bench::MakeBenchRoot();
  const int status = lumi::bench::RunBenchmarks(&argc, argv);
  g_filter.reset();
  g_request.Reset();
  delete g_engine;
  if (g_navigator) g_navigator->Release();
  return status;
}
