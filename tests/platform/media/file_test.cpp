// Real files: what the file source offers, what the splitters offer, and
// RenderFile with the duration that the graph then reports.
#include <gtest/gtest.h>

#include "com/com_runtime.h"
#include "media_files.h"
#include "media_test_kit.h"
#include "types/text.h"

namespace lumi::test {
namespace {

// Collects the types in the order the pin offers them. The list keeps its own copies, since
// DeleteMediaType frees both the structure and its format block. A pin that gives no enumerator
// yields an empty list.
std::vector<MediaType> OfferedBy(IPin* pin) {
  std::vector<MediaType> list;
  ComPtr<IEnumMediaTypes> e;
  pin->EnumMediaTypes(e.ReleaseAndGetAddressOf());
  AM_MEDIA_TYPE* t = nullptr;
  while (e && e->Next(1, &t, nullptr) == S_OK) {
    list.emplace_back(*t);
    DeleteMediaType(t);
  }
  return list;
}

// Returns null when the filter has no pins or gives no enumerator.
ComPtr<IPin> FirstPin(IBaseFilter* f) {
  ComPtr<IEnumPins> e;
  f->EnumPins(e.ReleaseAndGetAddressOf());
  ComPtr<IPin> pin;
  if (e) e->Next(1, pin.ReleaseAndGetAddressOf(), nullptr);
  return pin;
}

// Creates the file source and loads the path into it without adding it to a graph; the caller does
// that if it needs one.
ComPtr<IBaseFilter> LoadedSource(const std::string& path) {
  ComPtr<IBaseFilter> source;
  EXPECT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, source.OutVoid()),
            S_OK);
  ComPtr<IFileSourceFilter> load;
  EXPECT_EQ(source.As(load), S_OK);
  EXPECT_EQ(load->Load(Utf8ToUtf16(path).c_str(), nullptr), S_OK);
  return source;
}

TEST(MediaFiles, TheFileSourceOffersTheContainerAsAStreamType) {
  const struct {
    const char* kind;
    GUID subtype;
  } cases[] = {{"mpeg1", MEDIASUBTYPE_MPEG1System}, {"mpeg2", MEDIASUBTYPE_MPEG2_PROGRAM},
               {"avi", MEDIASUBTYPE_Avi},           {"asf", MEDIASUBTYPE_Asf},
               {"m1v", MEDIASUBTYPE_MPEG1Video}};
  for (const auto& c : cases) {
    auto source = LoadedSource(MediaFixture(c.kind));
    const auto types = OfferedBy(FirstPin(source.Get()).Get());
    ASSERT_EQ(types.size(), 1u) << c.kind;
    EXPECT_EQ(types[0].Get().majortype, MEDIATYPE_Stream) << c.kind;
    // Compared by name so that a mismatch prints readable subtypes.
    EXPECT_EQ(SubtypeName(types[0].Get().subtype), SubtypeName(c.subtype)) << c.kind;
  }
  // A text file is opened but matches nothing.
  auto text = LoadedSource(MediaFixture("text"));
  EXPECT_TRUE(OfferedBy(FirstPin(text.Get()).Get()).empty());
}

TEST(MediaFiles, MissingFilesAndRepeatedLoadsAreRefused) {
  ComPtr<IBaseFilter> source;
  CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, source.OutVoid());
  ComPtr<IFileSourceFilter> load;
  source.As(load);
  // This is the Win32 "file not found" error 2 wrapped as an HRESULT. The failed load must leave
  // the filter unloaded, because the next call on the same object has to succeed.
  EXPECT_EQ(load->Load(u"C:\\no\\such\\file.mpg", nullptr), static_cast<HRESULT>(0x80070002u));
  ASSERT_EQ(load->Load(Utf8ToUtf16(MediaFixture("mpeg1")).c_str(), nullptr), S_OK);
  // A source takes one file in its life, so the second load is refused even though the file
  // exists.
  EXPECT_EQ(load->Load(Utf8ToUtf16(MediaFixture("mpeg2")).c_str(), nullptr), E_UNEXPECTED);
}

TEST(MediaFiles, TheMpeg2SplitterOffersTheStreamsOfTheFile) {
  auto graph = NewGraph();
  auto source = LoadedSource(MediaFixture("mpeg2"));
  ComPtr<IBaseFilter> splitter;
  ASSERT_EQ(CoCreateInstance(CLSID_MMSPLITTER, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, splitter.OutVoid()),
            S_OK);
  graph->AddFilter(source.Get(), u"Source Filter");
  graph->AddFilter(splitter.Get(), u"Mpeg-2 Splitter");
  // The splitter was given no path and can learn about the streams only through this connection,
  // so its output pins are looked up afterwards.
  ASSERT_EQ(graph->ConnectDirect(FirstPin(source.Get()).Get(), FirstPin(splitter.Get()).Get(), nullptr), S_OK);
  ComPtr<IPin> video, audio;
  ASSERT_EQ(splitter->FindPin(u"Video", video.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(splitter->FindPin(u"Audio", audio.ReleaseAndGetAddressOf()), S_OK);
  const auto v = OfferedBy(video.Get()), a = OfferedBy(audio.Get());
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Get().subtype, MEDIASUBTYPE_MPEG2_VIDEO);
  const auto* info = MediaTypeFormat<MPEG2VIDEOINFO>(v[0].Get(), FORMAT_MPEG2Video);
  ASSERT_EQ(info, nullptr);  // the block is the header without a sequence header: shorter than the struct
  // 132 bytes is MPEG2VIDEOINFO up to its trailing sequence header array: 112 for the
  // VIDEOINFOHEADER2 and five 4-byte fields. The whole struct has one more 4-byte element, 136 in
  // all, which is why the typed accessor returned null.
  ASSERT_GE(v[0].Get().cbFormat, 132u);
  // The cast is valid because VIDEOINFOHEADER2 is the first member of the block and lies within
  // the length checked above.
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER2*>(v[0].Get().pbFormat)->bmiHeader.biWidth, 64);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].Get().majortype, MEDIATYPE_Audio);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(a[0].Get().pbFormat)->nSamplesPerSec, 44100u);
}

TEST(MediaFiles, RenderFileBuildsAGraphWhoseDurationIsTheFiles) {
  for (const char* kind : {"mpeg1", "mpeg2", "avi", "asf"}) {
    auto graph = NewGraph();
    const HRESULT hr = graph->RenderFile(Utf8ToUtf16(MediaFixture(kind)).c_str(), nullptr);
    EXPECT_TRUE(hr == S_OK || hr == VFW_S_PARTIAL_RENDER) << kind << " " << std::hex << hr << "\n" << Snapshot(graph.Get()).ToString();
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(graph.As(seeking), S_OK);
    // Durations are in 100 ns units, so the expected 20000000 is 2 s and the margin of 1000000 is
    // 0.1 s.
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK) << kind;
    // Two seconds, give or take a frame or a packet of the container.
    EXPECT_NEAR(static_cast<double>(duration), 20000000.0, 1000000.0) << kind;
  }
}

TEST(MediaFiles, AnMpeg2FileRendersThroughTheSystemFilters) {
  auto graph = NewGraph();
  const std::string path = MediaFixture("mpeg2");
  // A plain S_OK, not the partial success accepted in the previous test, means that both the video
  // and the audio stream found a renderer.
  ASSERT_EQ(graph->RenderFile(Utf8ToUtf16(path).c_str(), nullptr), S_OK);
  const GraphSnapshot snap = Snapshot(graph.Get());
  // The list is newest first. Read backwards it gives the build order: the source, named after its
  // path, then the splitter, the video branch and last the audio branch.
  EXPECT_EQ(snap.filters, (std::vector<std::string>{"Default DirectSound Device", "Microsoft DTV-DVD Audio Decoder",
                                                    "Video Renderer", "Microsoft DTV-DVD Video Decoder",
                                                    "MPEG-2 Splitter", path}));
  // One link joins source and splitter, and each of the two branches adds two: splitter to decoder
  // and decoder to renderer.
  EXPECT_EQ(snap.connections.size(), 5u);
}

TEST(MediaFiles, ATextFileRendersNothingAndLeavesNothing) {
  auto graph = NewGraph();
  // The file can be opened, but its source offers no type to connect with. RenderFile must then
  // also remove the source filter it had added, so the graph ends empty.
  EXPECT_EQ(graph->RenderFile(Utf8ToUtf16(MediaFixture("text")).c_str(), nullptr), VFW_E_UNSUPPORTED_STREAM);
  EXPECT_TRUE(Snapshot(graph.Get()).filters.empty());
}

}  // namespace
}  // namespace lumi::test
