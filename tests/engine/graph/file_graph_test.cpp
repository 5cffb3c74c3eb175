// File graphs on the media layer's stand-ins and real files: the generic
// graph of the fall-back route, the file-type recipes' edge cases, picture
// URLs downloaded into the user's own folder, and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/private_interfaces.h"
#include "media_files.h"
#include "private_filter.h"
#include "paths/paths.h"
#include "routine_fixture.h"
#include "support/test_support.h"
#include "test_http_server.h"
#include "types/text.h"

namespace {

using graphtest::MakeFilter;
using graphtest::Pin;
using graphtest::RoutinesOnGraph;
using lumi::ComPtr;

// Converts UTF-8 to UTF-16 and allocates a new BSTR on each call, so two calls with the same text
// do not share a string.
BSTR Path(const std::string& text) { return SysAllocString(lumi::Utf8ToUtf16(text).c_str()); }

class FileGraph : public RoutinesOnGraph {
 protected:
  // A video renderer of the built graph with a connected input.
  bool VideoShown() {
    // The look-up must succeed before the pins are counted, since the renderer is null otherwise.
    // A renderer that sits in the graph with nothing connected does not count as showing video.
    ComPtr<IBaseFilter> renderer;
    return builder.FindVideoRenderer(renderer.ReleaseAndGetAddressOf()) == S_OK &&
           TGraph::CountConnectedPins(renderer.Get(), PINDIR_INPUT) > 0;
  }
  bool AudioRendered() {
    // The same test for sound: a renderer has to be found and also have a connected input.
    ComPtr<IBaseFilter> renderer;
    return builder.FindAudioRenderer(renderer.ReleaseAndGetAddressOf()) == S_OK &&
           TGraph::CountConnectedPins(renderer.Get(), PINDIR_INPUT) > 0;
  }
};

TEST_F(FileGraph, AnMpeg2ProgramStreamOpensThroughTheGenericGraph) {
  ASSERT_EQ(routines->BuildAsfGraph(Path(lumi::test::MediaFixture("mpeg2"))), S_OK);
  EXPECT_TRUE(VideoShown());
  EXPECT_TRUE(AudioRendered());
  EXPECT_EQ(builder.stateWord, 7);  // the system file reader
  EXPECT_EQ(builder.vetDecoders, 1);
  // Decoders nothing used are pruned.
  for (CFilterEnumerator e(builder.graphBuilder); !e.end; e.Next()) {
    if (TGraph::CountPins(e.current, PINDIR_INPUT) > 0) {
      EXPECT_GT(TGraph::CountConnectedPins(e.current, PINDIR_INPUT), 0u);
    }
  }
}

// Three ways to fail: a path that was never created, a file that holds text, and a URL of another
// scheme.
TEST_F(FileGraph, BadInputFailsAndLeavesNothingBehind) {
  const std::string missing = lumi::test::MakeTempDir("files") + "/gone.mpg";
  for (const std::string& path : {missing, lumi::test::MediaFixture("text"), std::string("ftp://127.0.0.1/a.mpg")}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(FAILED(routines->BuildAsfGraph(Path(path))));
    // A failed build must also drop the graph it had begun, so the next build starts from nothing.
    EXPECT_EQ(builder.graphBuilder, nullptr);
  }
}

// The copied sound is playable: the CD+G test below renders the same fixture as song.mp3. The
// failure here therefore comes from the setting and not from the content.
TEST_F(FileGraph, RejectedMp3FailsWithoutTheGenericGraph) {
  settings.Set("DX_RejectedAudioFormat", 2);
  const std::string mp3 = lumi::test::MakeTempDir("mp3") + "/song.mp3";
  std::filesystem::copy_file(lumi::test::MediaFixture("mp2"), mp3);
  EXPECT_EQ(routines->BuildAsfGraph(Path(mp3)), E_FAIL);
  EXPECT_EQ(builder.graphBuilder, nullptr);
}

// A CD+G file source that loads any path and offers graphics.
class CdgSource final : public lumi::DescribedFilter, public IFileSourceFilter {
 public:
  explicit CdgSource(IUnknown* outer)
      : DescribedFilter(outer, lumi::FilterDescription{GUID_NULL, u"cdg source", {Pin(u"Graphics", PINDIR_OUTPUT)}}) {}
  // Both base classes bring in the IUnknown methods; the macro gives this class one set for the
  // two.
  DECLARE_IUNKNOWN
  HRESULT Load(LPCOLESTR, const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

 protected:
  // Adds the file source interface and leaves any other id to the base.
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid != IID_IFileSourceFilter) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IFileSourceFilter*>(this);
    // COM hands out an interface with a reference that belongs to the caller, who releases it.
    AddRef();
    return S_OK;
  }
};

TEST_F(FileGraph, CdgFilePlaysItsCompanionFoundInAnyCase) {
  const std::string folder = lumi::test::MakeTempDir("cdg");
  // The pass without the companion comes first because both use one folder and the song stays
  // there once it is copied.
  for (bool companion : {false, true}) {
    SCOPED_TRACE(companion);
    if (companion) std::filesystem::copy_file(lumi::test::MediaFixture("mp2"), folder + "/song.mp3");
    ComPtr<IBaseFilter> source;
    lumi::NewComObject<CdgSource>(nullptr, IID_IBaseFilter, source.OutVoid());
    // Both filters are made and offered again on each pass, so the second graph does not depend on
    // filters used by the first.
    Next(CLSID_QVCDGSRC, source);
    lumi::PinDescription rgb{u"Out", PINDIR_OUTPUT, {lumi::MediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, GUID_NULL)}, {}};
    Next(CLSID_QVCDGDEC, MakeFilter(u"cdg decoder", {Pin(u"In", PINDIR_INPUT), rgb}));
    // song.cdg is never created. The source double accepts any path, so the build does not need
    // the file's content.
    ASSERT_EQ(routines->BuildAsfGraph(Path(folder + "/song.cdg")), S_OK);
    EXPECT_TRUE(VideoShown());
    // The picture must show in both passes, while sound is expected exactly when the song lies
    // beside the file.
    EXPECT_EQ(AudioRendered(), companion);
  }
}

TEST_F(FileGraph, PictureUrlsGoToTheUsersOwnFolder) {
  graphtest::TestHttpServer server;
  // The space after \xE0 ends the escape; a hex digit in its place would be read as part of the
  // number.
  const std::string picture = "\xFF\xD8\xFF\xE0 not really a picture";
  server.answers["/a.jpg"] = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(picture.size()) +
                             "\r\nConnection: close\r\n\r\n" + picture;
  // The answer is registered before the server starts, so no request can come in ahead of it.
  server.Start();
  const std::string own = UserKinetraFolder() + "/QVTemp.jpg";
  // A file left by an earlier run would make the content check below pass without any download.
  std::filesystem::remove(own);
  // Nothing here decodes the picture, but it was fetched to the user's file.
  EXPECT_TRUE(FAILED(routines->BuildAsfGraph(Path(server.Url("/a.jpg")))));
  EXPECT_EQ(lumi::test::ReadFile(own), picture);
  EXPECT_FALSE(std::filesystem::exists(lumi::ToNativePath(std::string("C:\\QVTemp.jpg"))));
  // The download worked but the build failed, so the graph must be gone all the same.
  EXPECT_EQ(builder.graphBuilder, nullptr);
  // A failing download is its own error.
  std::filesystem::remove(own);
  // No answer is registered for this path. The old picture was removed first, so the next check
  // shows that a failed download leaves no file.
  EXPECT_EQ(routines->BuildAsfGraph(Path(server.Url("/missing.jpg"))), E_FAIL);
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_EQ(builder.graphBuilder, nullptr);
}

TEST_F(FileGraph, MpegFileGraphTakesTheSystemSplitterAndDecoderWhenTheOwnAreMissing) {
  ASSERT_EQ(routines->BuildMpegFileGraph(Path(lumi::test::MediaFixture("mpeg2"))), S_OK);
  EXPECT_TRUE(VideoShown());
  EXPECT_TRUE(AudioRendered());
  EXPECT_EQ(builder.HasFilterWithClsid(CLSID_MMSPLITTER), S_OK);
  EXPECT_EQ(builder.stateWord, 7);
  // A good graph is still standing when this build fails. Afterwards there is none, so a failure
  // does not bring the earlier graph back.
  EXPECT_TRUE(FAILED(routines->BuildMpegFileGraph(Path(lumi::test::MediaFixture("text")))));
  EXPECT_EQ(builder.graphBuilder, nullptr);
}

// The builds run one after another on the same builder without any clean-up between them, so each
// must cope with the graph the last one left.
TEST_F(FileGraph, FileRoutinesRenderThroughTheChosenSource) {
  const std::string mpeg2 = lumi::test::MediaFixture("mpeg2");
  ASSERT_EQ(routines->BuildFileGraphA(CLSID_AsyncReader, Path(mpeg2)), S_OK);
  EXPECT_TRUE(VideoShown());
  EXPECT_EQ(builder.stateWord, 7);
  ASSERT_EQ(routines->BuildFileGraphC(Path(mpeg2)), S_OK);
  EXPECT_TRUE(VideoShown());
  EXPECT_TRUE(FAILED(routines->BuildFileGraphC(Path(lumi::test::MediaFixture("text")))));
  EXPECT_EQ(builder.graphBuilder, nullptr);
}

}  // namespace

namespace {

using graphtest::MakePrivateFilter;
using graphtest::PrivateFilter;
namespace priv = lumi::priv;

// RGB32 video of the given height.
lumi::MediaType Rgb(int32_t height) {
  // The height is a parameter because the font size follows from it. The other fields of the
  // header stay 0.
  lumi::MediaType t(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 400;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biBitCount = 32;
  t.SetFormat(FORMAT_VideoInfo, &info, sizeof info);
  return t;
}

class Subtitles : public RoutinesOnGraph {
 protected:
  ComPtr<IBaseFilter> decoder, renderer, subtitle;
  PrivateFilter* control = nullptr;
  // A copy of the last font record the filter was given, for the test to look at after the call.
  SubtitleFontRecord written;
  void SetUp() override {
    RoutinesOnGraph::SetUp();
    settings.Set("DX_EnableQVSubTitle", 1);
    decoder = Add(MakeFilter(u"decoder", {lumi::PinDescription{u"Out", PINDIR_OUTPUT, {Rgb(300)}, {}}}), u"decoder");
    ASSERT_EQ(CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid()),
              S_OK);
    Add(renderer, u"renderer");
    // The decoder feeds the renderer directly at first; this is the link the subtitle filter has
    // to break into, or leave alone.
    ASSERT_EQ(graphtest::Link(gb.Get(), decoder.Get(), u"Out", renderer.Get()), S_OK);
  }
  void OfferSubtitle(bool connects) {
    // The input takes either the decoder's own RGB32 type or a text type that the decoder does not
    // offer, and the second makes the connection fail.
    const lumi::MediaType takes = connects ? Rgb(300) : lumi::MediaType(MEDIATYPE_Text, GUID_NULL, GUID_NULL);
    subtitle = MakePrivateFilter(u"subtitle",
                                 {lumi::PinDescription{u"In", PINDIR_INPUT, {}, {takes}},
                                  lumi::PinDescription{u"Out", PINDIR_OUTPUT, {Rgb(300)}, {}}},
                                 {priv::SubtitleControl::kIid}, {}, GUID_NULL, &control);
    control->fake().On<priv::SubtitleControl::IsStreamEnabled>([](uint32_t, int32_t* on) {
      *on = 1;
      return S_OK;
    });
    // The font starts at 20 x 10, twice as high as wide, so a test can see both the new height and
    // whether the proportion was kept.
    control->fake().On<priv::SubtitleControl::GetFont>([](SubtitleFontRecord* font) {
      font->height = 20;
      font->width = 10;
      return S_OK;
    });
    control->fake().On<priv::SubtitleControl::SetFont>([this](const SubtitleFontRecord* font) {
      // Copies the record itself, since the pointer is good just for the length of the call.
      written = *font;
      return S_OK;
    });
    Next(CLSID_QVSUBTITLE, subtitle);
  }
};

TEST_F(Subtitles, GoesBetweenDecoderAndRendererWithAFontForTheVideoHeight) {
  OfferSubtitle(true);
  EXPECT_EQ(routines->InsertSubtitleFilter(0), S_OK);
  EXPECT_EQ(PeerOf(decoder, u"Out"), subtitle.Get());
  EXPECT_EQ(PeerOf(subtitle, u"Out"), renderer.Get());
  EXPECT_EQ(written.height, 16);  // 300 lines / 18
  // Half the height, in the proportion of the 20 x 10 font: 16 x 10 / 20 = 8.
  EXPECT_EQ(written.width, 8);
  // A second call finds the filter there and leaves the graph alone.
  EXPECT_EQ(routines->InsertSubtitleFilter(0), 1);
}

TEST_F(Subtitles, ARefusingFilterLeavesTheGraphAsItWas) {
  OfferSubtitle(false);
  // The answer is 1, a success code, because playback goes on without subtitles. The direct link
  // must be back in place, as the last check shows.
  EXPECT_EQ(routines->InsertSubtitleFilter(0), 1);
  EXPECT_FALSE(InGraph(subtitle));
  EXPECT_EQ(PeerOf(decoder, u"Out"), renderer.Get());
}

TEST_F(Subtitles, NothingWithoutTheSettingOrTheDecoderClass) {
  OfferSubtitle(true);
  EXPECT_EQ(routines->InsertSubtitleFilter(2), 1);  // no decoder of class 2 here
  EXPECT_EQ(routines->InsertSubtitleFilter(4), 1);
  // Class 0 works with the setting on, so turning the setting off is what stops the insertion
  // here.
  settings.Set("DX_EnableQVSubTitle", 0);
  EXPECT_EQ(routines->InsertSubtitleFilter(0), 1);
  EXPECT_FALSE(InGraph(subtitle));
  EXPECT_EQ(PeerOf(decoder, u"Out"), renderer.Get());
}

}  // namespace

namespace {

// The bytes a test expects at an offset, written out by hand.
void Expect32(const std::vector<uint8_t>& block, size_t offset, uint32_t value) {
  uint32_t got = 0;
  // Keeps the copy below inside the block. A failure leaves this helper but not the test.
  ASSERT_LE(offset + 4, block.size());
  std::memcpy(&got, &block[offset], 4);
  EXPECT_EQ(got, value) << "at offset " << offset;
}

// Gives the format block of the first type the pin offers. A missing pin, a pin without types and
// a type without a block all give an empty vector, which then fails the caller's comparison.
std::vector<uint8_t> PinFormat(IBaseFilter* filter, const char16_t* name) {
  ComPtr<IPin> pin;
  if (FAILED(filter->FindPin(name, pin.ReleaseAndGetAddressOf()))) return {};
  MediaTypeEnumerator t(pin.Get());
  if (t.end || !t.current->pbFormat) return {};
  const uint8_t* format = t.current->pbFormat;
  // The bytes are copied out because the pin and the enumerator are released on return.
  return std::vector<uint8_t>(format, format + t.current->cbFormat);
}

class StreamGraph : public RoutinesOnGraph {};

TEST_F(StreamGraph, OnlyTheH264NetworkStreamIsServed) {
  EXPECT_EQ(routines->BuildStreamGraph(0xC0000, 0, Path("http://127.0.0.1:1/a.ts")), E_FAIL);
  EXPECT_EQ(builder.graphBuilder, nullptr);
  settings.Set("DX_ForceStreamSource", 1);
  Next(CLSID_QVSTREAM_PUSH, MakeFilter(u"push", {}, {}, CLSID_QVSTREAM_PUSH));
  // This word is the one the next test uses with a .ts address; with .mp4 the answer is E_NOTIMPL,
  // and the graph is dropped.
  EXPECT_EQ(routines->BuildStreamGraph(0x8080000, 0, Path("http://127.0.0.1:1/a.mp4")), E_NOTIMPL);
  EXPECT_EQ(builder.graphBuilder, nullptr);
}

TEST_F(StreamGraph, TransportStreamPinsCarryTheirFormatBlocksByteForByte) {
  settings.Set("DX_ForceStreamSource", 1);  // the push source, loaded by nobody
  lumi::PinDescription ts{u"Out", PINDIR_OUTPUT, {lumi::MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT, GUID_NULL)}, {}};
  Next(CLSID_QVSTREAM_PUSH, MakeFilter(u"push", {ts}, {}, CLSID_QVSTREAM_PUSH));
  ComPtr<IBaseFilter> demux;
  // The test keeps its own reference to the demultiplexer, so the pins can be examined after the
  // build whatever became of the graph.
  ASSERT_EQ(CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, demux.OutVoid()),
            S_OK);
  Next(CLSID_QVDEMUX, demux);
  // The result is not checked. What counts is the format blocks that the build left on the
  // demultiplexer's pins.
  routines->BuildStreamGraph(0x8080000, 0, Path("http://127.0.0.1:1/live.ts"));

  const std::vector<uint8_t> video = PinFormat(demux.Get(), u"Video");
  // Stops the test on a wrong size, because the code below indexes the block up to byte 211.
  ASSERT_EQ(video.size(), 212u);
  Expect32(video, 8, 720);
  Expect32(video, 12, 480);
  Expect32(video, 32, 8000000);
  Expect32(video, 40, 333667);
  Expect32(video, 44, 0);
  Expect32(video, 56, 4);
  Expect32(video, 60, 3);
  Expect32(video, 72, 40);
  Expect32(video, 76, 720);
  Expect32(video, 80, 480);
  Expect32(video, 88, 0x00780061);
  Expect32(video, 92, 0x00310000);
  Expect32(video, 96, 2000);
  Expect32(video, 100, 0xD842);
  Expect32(video, 104, 16);
  Expect32(video, 108, 2);
  // Equal to the length of the 22-byte header compared next, at bytes 132 to 153.
  Expect32(video, 116, 22);
  const std::vector<uint8_t> header = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0x84, 0x80, 0x2E,
                                       0x00, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x3D, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(video.begin() + 132, video.begin() + 154), header);
  // Every other byte is 0.
  const std::vector<size_t> set = {8, 12, 32, 40, 56, 60, 72, 76, 80, 88, 92, 96, 100, 104, 108, 116};
  for (size_t i = 0; i < 132; ++i) {
    bool inField = false;
    // Each listed field covers four bytes, so 8 stands for bytes 8 to 11. Offset 44 is not listed,
    // and its bytes are checked for 0 here as well.
    for (size_t s : set) inField = inField || (i >= s && i < s + 4);
    if (!inField) {
      EXPECT_EQ(video[i], 0) << "at offset " << i;
    }
  }
  // The 58 bytes after the header, up to the end of the block.
  for (size_t i = 154; i < 212; ++i) EXPECT_EQ(video[i], 0) << "at offset " << i;

  const std::vector<uint8_t> audio = PinFormat(demux.Get(), u"Audio");
  // Comparing whole vectors checks the length of 23 bytes too, so a missing pin, which gives an
  // empty vector, fails here without a size check of its own.
  EXPECT_EQ(audio, (std::vector<uint8_t>{0x00, 0x20, 2, 0, 0x80, 0xBB, 0, 0, 0x70, 0x17, 0, 0, 144, 0, 16, 0, 5, 0,
                                         1, 0, 0, 0, 0}));
}

}  // namespace
