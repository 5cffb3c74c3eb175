// The decoder-picking file recipes: the CVD chain's choice of video coding,
// the MPEG-4 decoder taken out of a path that does not need it, and a
// Windows Media file with no source to render.
#include <gtest/gtest.h>

#include <vector>

#include "core/filter_catalogue.h"
#include "graph/dshow_helpers.h"
#include "private_filter.h"
#include "routine_fixture.h"

namespace {

using graphtest::MakeFilter;
using graphtest::Pin;
using graphtest::RoutinesOnGraph;
using lumi::ComPtr;

// Packs four characters into the first field of the media subtype GUID that belongs to a FOURCC,
// first character in the lowest byte: "XVID" (0x58 0x56 0x49 0x44) gives 0x44495658. The string is
// indexed without a length check, so it must hold at least four characters.
GUID FourCc(const char* code) {
  return {static_cast<uint32_t>(code[0]) | static_cast<uint32_t>(code[1]) << 8 | static_cast<uint32_t>(code[2]) << 16 |
              static_cast<uint32_t>(code[3]) << 24,
          0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// Builds a pin description whose video subtypes keep the order of `codes`. An output pin lists
// them as offered and an input pin as accepted, so the same helper can describe both ends of a
// link.
lumi::PinDescription VideoPin(const char16_t* name, PIN_DIRECTION direction, const std::vector<const char*>& codes) {
  lumi::PinDescription p;
  p.name = name;
  p.direction = direction;
  for (const char* code : codes) {
    (direction == PINDIR_OUTPUT ? p.offered : p.accepted).emplace_back(MEDIATYPE_Video, FourCc(code), GUID_NULL);
  }
  return p;
}

// The overlay is only created here. A test that needs it as a target must add it to the graph
// itself, and the last two tests leave it out.
class FileRecipe : public RoutinesOnGraph {
 protected:
  // An overlay mixer taking the kit's video type: the target of the chains.
  ComPtr<IBaseFilter> overlay = MakeFilter(u"overlay", {Pin(u"In", PINDIR_INPUT)}, {}, CLSID_OverlayMixer);
};

// Reader and decoder both name DIVX first and both take either coding, so an XVID connection can
// only come from the routine's own order of preference, not from the order of the pin's types.
TEST_F(FileRecipe, CvdChainConnectsTheFirstListedCodingTheSplitterOffers) {
  Add(overlay, u"overlay");
  ComPtr<IBaseFilter> splitter =
      Add(MakeFilter(u"reader", {VideoPin(u"Raw Video", PINDIR_OUTPUT, {"DIVX", "XVID"})}, {}, CLSID_WMAsfReader),
          u"reader");
  ComPtr<IBaseFilter> cvd = Add(MakeFilter(u"cvd", {VideoPin(u"In", PINDIR_INPUT, {"DIVX", "XVID"}),
                                                    Pin(u"Out", PINDIR_OUTPUT)},
                                           {}, CLSID_QVCVD),
                                u"cvd");
  ASSERT_EQ(routines->ConnectCvdChain(splitter.Get(), cvd.Get()), S_OK);
  ComPtr<IPin> out;
  ASSERT_EQ(splitter->FindPin(u"Raw Video", out.ReleaseAndGetAddressOf()), S_OK);
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(out->ConnectionMediaType(&type), S_OK);
  EXPECT_EQ(type.subtype, FourCc("XVID"));  // listed before DIVX
  // ConnectionMediaType hands the caller a copy of the type, and its format block, if any, is the
  // caller's to free.
  FreeMediaType(type);
  EXPECT_EQ(PeerOf(cvd, u"Out"), overlay.Get());
}

// Each refusal has a coding that both pins know, so a missing common type cannot explain it: the
// first splitter offers XVID and the second H264, and the decoder accepts both.
TEST_F(FileRecipe, CvdChainRefusesOtherSplittersAndCodings) {
  Add(overlay, u"overlay");
  ComPtr<IBaseFilter> cvd = Add(MakeFilter(u"cvd", {VideoPin(u"In", PINDIR_INPUT, {"XVID", "H264"}),
                                                    Pin(u"Out", PINDIR_OUTPUT)},
                                           {}, CLSID_QVCVD),
                                u"cvd");
  ComPtr<IBaseFilter> mp4 =
      Add(MakeFilter(u"3gpp", {VideoPin(u"Video", PINDIR_OUTPUT, {"XVID"})}, {}, CLSID_QV3GPP), u"3gpp");
  EXPECT_EQ(routines->ConnectCvdChain(mp4.Get(), cvd.Get()), E_FAIL);
  ComPtr<IBaseFilter> avi =
      Add(MakeFilter(u"avi", {VideoPin(u"Video", PINDIR_OUTPUT, {"H264"})}, {}, CLSID_AviSplitter), u"avi");
  EXPECT_EQ(routines->ConnectCvdChain(avi.Get(), cvd.Get()), E_FAIL);
  // Checked after both calls, so neither refusal may leave a half-built chain on the decoder.
  EXPECT_EQ(TGraph::CountConnectedPins(cvd.Get(), PINDIR_INPUT), 0u);
}

TEST_F(FileRecipe, Mpeg4DecoderLeavesAPathItsSplitterFeedsDirectly) {
  EXPECT_EQ(routines->RewireMpeg4Decoder(), 1);  // none in the graph
  Add(overlay, u"overlay");
  ComPtr<IBaseFilter> splitter = Add(MakeFilter(u"splitter", {Pin(u"Out", PINDIR_OUTPUT)}), u"splitter");
  ComPtr<IBaseFilter> decoder = Add(
      MakeFilter(u"divx", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}, {}, CLSID_DIVXDECODER), u"divx");
  // Starts from splitter, decoder, overlay in a row. The rewiring has to undo both links, join the
  // splitter's output straight to the overlay and take the decoder out of the graph.
  ASSERT_EQ(ConnectFilters(splitter.Get(), decoder.Get()), S_OK);
  ASSERT_EQ(ConnectFilters(decoder.Get(), overlay.Get()), S_OK);
  EXPECT_EQ(routines->RewireMpeg4Decoder(), S_OK);
  EXPECT_EQ(PeerOf(splitter, u"Out"), overlay.Get());
  EXPECT_FALSE(InGraph(decoder));
}

TEST_F(FileRecipe, WindowsMediaWithNoSourceSettingRendersNothing) {
  settings.Set("DX_WMF_SourceFilter", 3, HKEY_LOCAL_MACHINE);
  // No hardware decoder here: the decoder choice's failure is the result.
  EXPECT_EQ(routines->BuildWmvGraph(SysAllocString(u"/media/clip.wmv")), E_FAIL);
  ComPtr<IBaseFilter> source;
  // The failure code alone would not show that the source was skipped, so the graph is searched
  // for one as well.
  EXPECT_NE(builder.FindSourceFilter(source.ReleaseAndGetAddressOf()), S_OK);
}

TEST_F(FileRecipe, Mp4WithNoSourceSettingKeepsTheDecoderChoiceAndTellsTheSplitterOfTheHardwareSource) {
  settings.Set("DX_MP4_SourceFilter", 2, HKEY_LOCAL_MACHINE);
  Add(MakeFilter(u"hardware source", {}), u"QDecode Source");
  graphtest::PrivateFilter* splitterObject = nullptr;
  Next(CLSID_QV3GPP, graphtest::MakePrivateFilter(u"3gpp", {Pin(u"In", PINDIR_INPUT)},
                                                  {lumi::priv::SplitterOption::kIid}, {}, GUID_NULL,
                                                  &splitterObject));
  std::vector<std::pair<uint32_t, int32_t>> options;
  // Records each option the splitter is given, with -1 standing for a null value pointer. It has
  // to be in place before the build, which is what sets the options.
  splitterObject->fake().On<lumi::priv::SplitterOption::Set>([&](uint32_t id, int32_t* value) {
    options.emplace_back(id, value ? *value : -1);
    return S_OK;
  });
  // No hardware decoder and no CVD decoder here: the choice's failure.
  EXPECT_EQ(routines->BuildMp4Graph(SysAllocString(u"/media/clip.mp4")), E_FAIL);
  // Exactly one option call is expected, id 3 with value 1, and it must have been made although
  // the build as a whole fails.
  EXPECT_EQ(options, (std::vector<std::pair<uint32_t, int32_t>>{{3, 1}}));
  ComPtr<IBaseFilter> source;
  EXPECT_NE(builder.FindSourceFilter(source.ReleaseAndGetAddressOf()), S_OK);
}

}  // namespace
