// Navigator graphs: the DVD chain over fake navigator and decoders with the
// media layer's own renderers, the Zeq set and its fall-back, roll-back when
// no set builds, the CD+G disc, the file rendering step's client callback
// and the decoder fixes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine_guids.h"
#include "core/filter_catalogue.h"
#include "graph/builder_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_records.h"
#include "media_test_kit.h"
#include "private_filter.h"
#include "media_files.h"
#include "routine_fixture.h"
#include "types/text.h"

namespace {

using graphtest::MakeFilter;
using graphtest::MakePrivateFilter;
using graphtest::Pin;
using graphtest::PrivateFilter;
using graphtest::RoutinesOnGraph;
using lumi::ComPtr;
namespace priv = lumi::priv;

constexpr HRESULT kNotEnoughDecoders = static_cast<HRESULT>(0x8004027B);
constexpr HRESULT kCannotRender = static_cast<HRESULT>(0x8004027A);
const GUID kZeqNavigator = {0xAABC1235, 0x776D, 0x11D2, {0x80, 0x10, 0x00, 0x10, 0x4B, 0x9B, 0x85, 0x92}};
const GUID kZeqVideoDecoder = {0x0246CA20, 0x776D, 0x11D2, {0x80, 0x10, 0x00, 0x10, 0x4B, 0x9B, 0x85, 0x92}};
const GUID kZeqAudioDecoder = {0x7E2E0DC1, 0x31FD, 0x11D2, {0x9C, 0x21, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}};

// An output pin lists its type as offered and an input pin, below, as taken. Links in these graphs
// are therefore decided by major type and subtype.
lumi::PinDescription Out(const char16_t* name, const GUID& major, const GUID& sub) {
  return lumi::PinDescription{name, PINDIR_OUTPUT, {lumi::MediaType(major, sub, GUID_NULL)}, {}};
}
lumi::PinDescription In(const char16_t* name, const GUID& major, const GUID& sub) {
  return lumi::PinDescription{name, PINDIR_INPUT, {}, {lumi::MediaType(major, sub, GUID_NULL)}};
}

// A request as the navigator saw it: id and the bytes of the first block.
struct SeenRequest {
  uint32_t id;
  // A copy of the bytes, because the sender's block need not outlive the call.
  std::vector<uint8_t> block;
};

// Tests offer filters by class id, run one of the build routines and then look at who is connected
// to whom. What the navigator was asked is kept in requests, in order of arrival.
class NavigatorGraph : public RoutinesOnGraph {
 protected:
  // Points at the navigator offered last and holds no reference, so it is good only while
  // something else keeps that filter alive.
  PrivateFilter* navigatorObject = nullptr;
  std::vector<SeenRequest> requests;

  // A DVD navigator: video, sub-picture and audio outputs.
  ComPtr<IBaseFilter> OfferNavigator(REFCLSID clsid) {
    ComPtr<IBaseFilter> nav = MakePrivateFilter(
        u"navigator",
        {Out(u"Video", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO),
         Out(u"SubPicture", MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE),
         Out(u"AC3", MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3)},
        {priv::NavigatorRequest::kIid}, {}, clsid, &navigatorObject);
    // The handler captures the fixture, so the navigator must not be asked anything after the
    // fixture is gone.
    navigatorObject->fake().On<priv::NavigatorRequest::Request>(
        [this](uint32_t id, void* first, uint32_t size, void*, uint32_t, uint32_t*) {
          const auto* bytes = static_cast<const uint8_t*>(first);
          // With a null pointer the size is taken as 0, whatever was passed, so the request is
          // still recorded, with an empty block.
          requests.push_back({id, std::vector<uint8_t>(bytes, bytes + (first ? size : 0))});
          return S_OK;
        });
    Next(clsid, nav);
    return nav;
  }
  ComPtr<IBaseFilter> OfferVideoDecoder(REFCLSID clsid) {
    // Both inputs take video and differ only in subtype, so the sub-picture stream cannot end up
    // on the pin meant for the MPEG-2 stream.
    ComPtr<IBaseFilter> f = MakeFilter(u"video decoder",
                                       {In(u"Video In", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO),
                                        In(u"SP In", MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE),
                                        Out(u"Video Out", MEDIATYPE_Video, MEDIASUBTYPE_YUY2)},
                                       {}, clsid);
    Next(clsid, f);
    return f;
  }
  ComPtr<IBaseFilter> OfferAudioDecoder(REFCLSID clsid) {
    ComPtr<IBaseFilter> f = MakeFilter(u"audio decoder",
                                       {In(u"In", MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3),
                                        Out(u"Out", MEDIATYPE_Audio, MEDIASUBTYPE_PCM)},
                                       {}, clsid);
    Next(clsid, f);
    return f;
  }
  std::vector<IBaseFilter*> BuiltFilters() {
    std::vector<IBaseFilter*> v;
    // No reference is added for the pointers collected here; they serve for comparing with filters
    // that are still held elsewhere.
    for (CFilterEnumerator e(builder.graphBuilder); !e.end; e.Next()) v.push_back(e.current);
    return v;
  }
  bool Built(const ComPtr<IBaseFilter>& f) {
    for (IBaseFilter* x : BuiltFilters())
      if (x == f.Get()) return true;
    return false;
  }
};

TEST_F(NavigatorGraph, DiscChainSendsVideoAndSubPictureToTheVideoDecoderAndTheRestToAudio) {
  settings.Set("DX_VideoRendererType", 3);
  settings.Set("DX_DigestMode", 1);
  WindowsVersion("6.0");
  ComPtr<IBaseFilter> nav = OfferNavigator(CLSID_QVNAVX);
  ComPtr<IBaseFilter> video = OfferVideoDecoder(CLSID_QVVSD);
  ComPtr<IBaseFilter> audio = OfferAudioDecoder(CLSID_QVAUD);
  builder.buildFlags = 0x00800000 | 0x02000000;

  // 0xC0000 is 0x40000 and 0x80000 together. Further down, a build with 0x80000 alone succeeds
  // with just an audio decoder on offer, and one with 0x40000 alone with just a video decoder.
  ASSERT_EQ(routines->BuildNavigatorGraph(0xC0000, 1), S_OK);

  EXPECT_EQ(PeerOf(nav, u"Video"), video.Get());
  EXPECT_EQ(PeerOf(nav, u"SubPicture"), video.Get());
  EXPECT_EQ(PeerOf(nav, u"AC3"), audio.Get());
  IBaseFilter* renderer = PeerOf(video, u"Video Out");
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(GetFilterClsid(renderer), CLSID_VideoMixingRenderer9);
  IBaseFilter* sound = PeerOf(audio, u"Out");
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(GetFilterClsid(sound), CLSID_DSoundRender);
  EXPECT_EQ(builder.stateWord, 1);
  EXPECT_EQ(ProcessGraphFlags().digestGraph.load(), 1);

  // The order matters as much as the content: 40 first, then 49 with the callback, then 58, which
  // is sent here with the digest on.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].id, 40u);
  // A 32-bit 1 as it lies in little-endian memory.
  EXPECT_EQ(requests[0].block, (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(requests[1].id, 49u);
  ASSERT_EQ(requests[1].block.size(), 16u);
  NavigatorCallbackBlock block;
  // The bytes are copied into a real block because the vector holds plain bytes; the size check
  // above makes sure there are enough of them.
  std::memcpy(&block, requests[1].block.data(), sizeof block);
  EXPECT_EQ(block.callback, reinterpret_cast<uintptr_t>(&RendererCallback));
  // The context is the builder itself, which lets a plain function find the graph it is called
  // for.
  EXPECT_EQ(block.context, reinterpret_cast<uintptr_t>(&builder));
  EXPECT_EQ(requests[2].id, 58u);
  EXPECT_EQ(requests[2].block, (std::vector<uint8_t>{1, 0, 0, 0}));
}

TEST_F(NavigatorGraph, ForcedDigestModeTwoTurnsTheDigestOff) {
  settings.Set("DX_DigestMode", 1);
  settings.Set("DX_ForceDigestMode", 2);
  // Set to 1 beforehand, so that the 0 expected below can come only from the build. The flag
  // belongs to the process and not to the builder.
  ProcessGraphFlags().digestGraph = 1;
  OfferNavigator(CLSID_QVNAVX);
  OfferAudioDecoder(CLSID_QVAUD);
  builder.buildFlags = 0x02000000;
  ASSERT_EQ(routines->BuildNavigatorGraph(0x80000, 1), S_OK);
  EXPECT_EQ(ProcessGraphFlags().digestGraph.load(), 0);
  // Request 58 went out in the disc chain test with digest mode 1; with the forced mode 2 it must
  // be absent, though DX_DigestMode is still 1.
  for (const auto& r : requests) EXPECT_NE(r.id, 58u);
}

TEST_F(NavigatorGraph, ZeqSetBuildsWithStateWordFour) {
  settings.Set("DX_VideoRendererType", 3);
  ComPtr<IBaseFilter> nav = OfferNavigator(kZeqNavigator);
  ComPtr<IBaseFilter> video = OfferVideoDecoder(kZeqVideoDecoder);
  OfferAudioDecoder(kZeqAudioDecoder);
  builder.buildFlags = 0x2000;
  ASSERT_EQ(routines->BuildNavigatorGraph(0xC0000, 1), S_OK);
  EXPECT_TRUE(Built(nav));
  EXPECT_EQ(PeerOf(nav, u"Video"), video.Get());
  // The state word tells which set was built: 4 for the Zeq set, 1 for the own set, and 2 for the
  // CD+G graph further down.
  EXPECT_EQ(builder.stateWord, 4);
}

TEST_F(NavigatorGraph, AFailingZeqSetLeavesAnEmptyGraphForTheOwnSet) {
  settings.Set("DX_VideoRendererType", 3);
  ComPtr<IBaseFilter> zeq = OfferNavigator(kZeqNavigator);  // no Zeq decoders
  // Made by hand with a single video output, so the own set has no audio or sub-picture stream to
  // place and the one video decoder is enough.
  ComPtr<IBaseFilter> own = MakePrivateFilter(u"own navigator",
                                              {Out(u"Video", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO)},
                                              {priv::NavigatorRequest::kIid}, {}, CLSID_QVNAVX);
  Next(CLSID_QVNAVX, own);
  ComPtr<IBaseFilter> video = OfferVideoDecoder(CLSID_QVVSD);
  builder.buildFlags = 0x2000;
  ASSERT_EQ(routines->BuildNavigatorGraph(0x40000, 0), S_OK);
  // The Zeq navigator could be made, but its decoders could not, so it must not linger in the
  // graph in which the own set is then built.
  EXPECT_FALSE(Built(zeq));
  EXPECT_TRUE(Built(own));
  EXPECT_EQ(PeerOf(own, u"Video"), video.Get());
  EXPECT_EQ(builder.stateWord, 1);
}

TEST_F(NavigatorGraph, NoFilterSetLeavesNoExtraState) {
  ComPtr<IBaseFilter> nav = OfferNavigator(CLSID_QVNAVX);  // a navigator but no decoder at all
  builder.buildFlags = 0x2000;
  EXPECT_EQ(routines->BuildNavigatorGraph(0xC0000, 1), kNotEnoughDecoders);
  // A failed build gives up the graph as well, so after an error the builder holds none and a
  // caller must not go on using it.
  EXPECT_EQ(builder.graphBuilder, nullptr);
  EXPECT_EQ(builder.digestSource, nullptr);
  EXPECT_EQ(builder.stateWord, 0);
  // This build starts from the null graph that the failure above left behind, and must fail in the
  // same way and clean up again.
  EXPECT_EQ(routines->BuildMpeg1Graph(0xC0000, 0), kNotEnoughDecoders);
  EXPECT_EQ(builder.graphBuilder, nullptr);
}

TEST_F(NavigatorGraph, AudioOutputModeOneBuildsAudioOnly) {
  // The video decoder is on offer and 0xC0000 is asked for as before, so only this mode can be the
  // reason that the decoder stays out.
  engine.audioOutputMode = 1;
  ComPtr<IBaseFilter> nav = OfferNavigator(CLSID_QVNAVX);
  ComPtr<IBaseFilter> video = OfferVideoDecoder(CLSID_QVVSD);
  ComPtr<IBaseFilter> audio = OfferAudioDecoder(CLSID_QVAUD);
  ASSERT_EQ(routines->BuildNavigatorGraph(0xC0000, 1), S_OK);
  EXPECT_FALSE(Built(video));
  EXPECT_EQ(PeerOf(nav, u"AC3"), audio.Get());
}

// A source that loads any path and offers audio and a second stream.
class DiscSource final : public lumi::DescribedFilter, public IFileSourceFilter {
 public:
  // The class id in the description is GUID_NULL; a test picks the class the source stands for
  // when it passes it to Next.
  DiscSource(IUnknown* outer, std::vector<lumi::PinDescription> pins)
      : DescribedFilter(outer, lumi::FilterDescription{GUID_NULL, u"cd source", std::move(pins)}) {}
  // Both bases bring IUnknown's methods; the macro defines them once for the whole object and
  // passes them on to its owner.
  DECLARE_IUNKNOWN
  HRESULT Load(LPCOLESTR name, const AM_MEDIA_TYPE*) override {
    // A null path is kept as empty text, and loading succeeds in either case, so a failing build
    // is never this source's doing.
    loaded = name ? name : u"";
    return S_OK;
  }
  HRESULT GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  std::u16string loaded;

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid != IID_IFileSourceFilter) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IFileSourceFilter*>(this);
    // The pointer handed out carries a reference of its own, which the caller releases.
    AddRef();
    return S_OK;
  }
};

TEST_F(NavigatorGraph, CdgDiscWithoutItsDecoderOpensAsAudio) {
  // The setting is written under HKEY_LOCAL_MACHINE, unlike the renderer and digest settings of
  // the other tests, which name no root.
  settings.Set("DX_SupportCDGDisc", 1, HKEY_LOCAL_MACHINE);
  ComPtr<IBaseFilter> source;
  lumi::NewComObject<DiscSource>(nullptr, IID_IBaseFilter, source.OutVoid(),
                                 std::vector<lumi::PinDescription>{Out(u"Audio", MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3),
                                                                   Out(u"Graphics", MEDIATYPE_Video, MEDIASUBTYPE_RGB24)});
  Next(CLSID_QVACD, source);
  ComPtr<IBaseFilter> audio = OfferAudioDecoder(CLSID_QVAUD);
  ASSERT_EQ(routines->BuildCdgGraph(SysAllocString(u"E:\\")), S_OK);
  EXPECT_EQ(static_cast<DiscSource*>(static_cast<lumi::DescribedFilter*>(source.Get()))->loaded, u"E:\\");
  EXPECT_EQ(PeerOf(source, u"Audio"), audio.Get());
  EXPECT_NE(PeerOf(audio, u"Out"), nullptr);
  // S_OK would mean that the CD+G decoder is in the graph. None was offered, and the build must
  // still succeed with the audio stream alone.
  EXPECT_NE(builder.HasFilterWithClsid(CLSID_QVCDGDEC), S_OK);
  EXPECT_EQ(builder.stateWord, 2);
}

TEST_F(NavigatorGraph, CdgSourceThatCannotLoadRollsBack) {
  // No filter is offered for CLSID_QVACD, so the graph has no source; the null graph builder below
  // shows that the part already built was given up.
  EXPECT_TRUE(FAILED(routines->BuildCdgGraph(SysAllocString(u"E:\\"))));
  EXPECT_EQ(builder.graphBuilder, nullptr);
}

// The client's graph callback, recording what it is told.
class RecordingClient final : public IQVGraphCallback2 {
 public:
  HRESULT Reserved0() override { return S_OK; }
  HRESULT UnableToRender(MediaTypeCodeList* codes, int32_t*) override {
    // The receiver owns the list of codes, so each of the callbacks has to delete it, even when it
    // does not read it.
    delete codes;
    return S_OK;
  }
  HRESULT RenderFailed(HRESULT result, MediaTypeCodeList* codes) override {
    failed.push_back(result);
    Keep(codes);
    return S_OK;
  }
  HRESULT RenderPartial(MediaTypeCodeList* codes, int32_t* proceed) override {
    ++partial;
    Keep(codes);
    *proceed = answer;
    return S_OK;
  }
  // Replaces what was seen before, so seen holds the codes of the last call only. The list is
  // deleted here and must not be touched by the caller afterwards.
  void Keep(MediaTypeCodeList* codes) {
    seen.clear();
    for (int32_t i = 0; i < codes->Count(); ++i) seen.push_back(codes->At(i));
    delete codes;
  }
  std::vector<HRESULT> failed;
  int partial = 0;
  // 1 lets rendering go on after a partial result; the test sets 0 to stop it.
  int32_t answer = 1;
  std::vector<int32_t> seen;
};

TEST_F(NavigatorGraph, RenderSourceFileTellsTheClientAndHonoursItsAnswer) {
  const std::string text = lumi::test::MediaFixture("text");
  // No client: the graph's own result.
  const HRESULT plain = routines->RenderSourceFile(SysAllocString(lumi::Utf8ToUtf16(text).c_str()), GUID_NULL);
  EXPECT_TRUE(FAILED(plain));
  RecordingClient client;
  engine.client = &client;
  // Put in place by hand, so that the codes the client receives can be told from any that
  // rendering the text file might produce.
  builder.mediaTypeCodesOfFailedPin = {5, 7};
  EXPECT_EQ(routines->RenderSourceFile(SysAllocString(lumi::Utf8ToUtf16(text).c_str()), GUID_NULL), plain);
  EXPECT_EQ(client.failed, std::vector<HRESULT>{plain});
  EXPECT_EQ(client.seen, (std::vector<int32_t>{5, 7}));

  // A given source whose pins left codes behind: the client may stop.
  client.answer = 0;
  ComPtr<IBaseFilter> source;
  // The source loads any path and has no pins, so nothing can fail to connect and the outcome
  // hangs on the client's answer of 0.
  lumi::NewComObject<DiscSource>(nullptr, IID_IBaseFilter, source.OutVoid(),
                                 std::vector<lumi::PinDescription>{});
  const GUID kSourceClass = {0x12121212, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
  Next(kSourceClass, source);
  EXPECT_EQ(routines->RenderSourceFile(SysAllocString(u"C:\\a.xyz"), kSourceClass), kCannotRender);
  EXPECT_EQ(client.partial, 1);
  // The client is a local object and dies before the fixture does, so the engine must let go of it
  // first.
  engine.client = nullptr;
}

TEST_F(NavigatorGraph, RenderSourceFileWithoutAGraphIsUnexpected) {
  builder.graphBuilder->Release();
  // The reference was just released, so the pointer is cleared as well; otherwise a later clean-up
  // would release the graph a second time.
  builder.graphBuilder = nullptr;
  EXPECT_EQ(routines->RenderSourceFile(SysAllocString(u"C:\\a.mpg"), GUID_NULL), E_UNEXPECTED);
}

// Puts a decoder and a renderer in the graph but leaves them unconnected, since the missing link
// is itself one of the cases tested.
class DecoderFixes : public RoutinesOnGraph {
 protected:
  std::shared_ptr<lumi::test::CallLog> log = std::make_shared<lumi::test::CallLog>();
  ComPtr<IBaseFilter> decoder, renderer;
  void SetUp() override {
    // Has to come first, because Add needs the graph that the base fixture sets up.
    RoutinesOnGraph::SetUp();
    lumi::test::FakeFilterSpec spec;
    spec.name = "decoder";
    spec.pins = {Pin(u"Video Out", PINDIR_OUTPUT)};
    decoder = Add(lumi::test::MakeFake(spec, log), u"decoder");
    // IID_IBasicVideo is what DirectShow's video renderers answer, and this filter is given it for
    // that role.
    renderer = Add(MakeFilter(u"renderer", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicVideo}), u"renderer");
  }
};

TEST_F(DecoderFixes, NothingToDoLeavesTheGraphAlone) {
  // 1 means that nothing was changed, 0 that the link was made anew, and a failure code that it
  // could not be.
  EXPECT_EQ(routines->ApplyDecoderFixes(34), 1);  // the renderer has no decoder connected
  ASSERT_EQ(graphtest::Link(gb.Get(), decoder.Get(), u"Video Out", renderer.Get()), S_OK);
  // The step succeeds and reports a status with the top bit set; with that status the link is left
  // as it is. The next test has the status at 0 and gets a reconnection.
  ExternalGraphSteps().decoderCall6 = [](TQVGraphBuilder*, uint32_t* status) {
    *status = 0x80000000u;
    return S_OK;
  };
  EXPECT_EQ(routines->ApplyDecoderFixes(34), 1);
  EXPECT_EQ(PeerOf(decoder, u"Video Out"), renderer.Get());
}

TEST_F(DecoderFixes, ReconnectsTheDecoderAndReportsACutLink) {
  ASSERT_EQ(graphtest::Link(gb.Get(), decoder.Get(), u"Video Out", renderer.Get()), S_OK);
  // A navigation facet that cannot answer leaves the status word at 0.
  ExternalGraphSteps().decoderCall6 = [](TQVGraphBuilder*, uint32_t*) { return E_FAIL; };
  EXPECT_EQ(routines->ApplyDecoderFixes(34), 0);
  EXPECT_EQ(PeerOf(decoder, u"Video Out"), renderer.Get());
  // Connect is made to fail only now, because the link above and the first reconnection both
  // needed it to work.
  static_cast<lumi::test::FakeFilter*>(static_cast<lumi::DescribedFilter*>(decoder.Get()))
      ->Fail("IPin::Connect", E_FAIL);
  EXPECT_TRUE(FAILED(routines->ApplyDecoderFixes(34)));
  // The old link is cut before the new one is tried, so a refused connection leaves the pin with
  // no peer at all.
  EXPECT_EQ(PeerOf(decoder, u"Video Out"), nullptr);
}

}  // namespace
