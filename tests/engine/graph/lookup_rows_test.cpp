// The interface lookup rows that reach past the first answering filter
// (audio CD seeking, mixer and renderer pins, the renderer's services), the
// audio control made by its own creator, and rendering free pins by count.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "builder_fixture.h"
#include "core/filter_catalogue.h"
#include "private_filter.h"

namespace {

using graphtest::BuilderOnGraph;
using graphtest::Id;
using graphtest::MakeFilter;
using graphtest::Pin;
using lumi::ComPtr;

// A renderer offering services: each GetService is recorded and answered
// with `answer` (a plain object standing for the service's interface).
class ServiceRenderer final : public lumi::DescribedFilter, public IMFGetService {
 public:
  // The answer object is kept without a reference, so the test must hold it for as long as the
  // renderer can be asked.
  ServiceRenderer(IUnknown* outer, IUnknown* answer)
      : DescribedFilter(outer, lumi::FilterDescription{GUID_NULL, u"evr", {Pin(u"In", PINDIR_INPUT)}}),
        answer_(answer) {}
  // Both bases bring the IUnknown methods; the macro supplies the one set of overrides that serves
  // them.
  DECLARE_IUNKNOWN
  std::vector<std::pair<GUID, GUID>> asked;
  HRESULT GetService(REFGUID service, REFIID iid, void** out) override {
    // The request is recorded before it is answered, and the answer does not depend on it. A wrong
    // service id therefore shows up in this list and not as a failed call.
    asked.push_back({service, iid});
    answer_->AddRef();
    *out = answer_;
    return S_OK;
  }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    // The service interface has its own base in this class, so it needs its own cast; other ids go
    // to the filter base.
    if (iid != IID_IMFGetService) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IMFGetService*>(this);
    AddRef();
    return S_OK;
  }

 private:
  IUnknown* answer_;
};

ComPtr<IBaseFilter> StandIn(REFCLSID clsid) {
  ComPtr<IBaseFilter> f;
  // EXPECT is used because ASSERT cannot return from a function with a result. After a failure the
  // caller receives a null filter.
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.OutVoid()), S_OK);
  return f;
}

// The result is null both when the filter has no input pin and when the pin does not answer the
// id.
ComPtr<IUnknown> FirstInputPinInterface(const ComPtr<IBaseFilter>& f, REFIID iid) {
  InputPinEnumerator in(f.Get());
  ComPtr<IUnknown> itf;
  if (!in.end) in.current->QueryInterface(iid, itf.OutVoid());
  return itf;
}

class LookupRows : public BuilderOnGraph {};

TEST_F(LookupRows, AudioCdSeekingComesFromTheAudioCdSourceOnly) {
  const GUID key = Id("{36B73880-0000-0000-0000-000000000000}");
  // Another filter answering IMediaSeeking is not asked.
  Add(MakeFilter(u"splitter", {}, {IID_IMediaSeeking}), u"splitter");
  ComPtr<IUnknown> out;
  EXPECT_EQ(builder.QueryGraphInterface(key, out.OutVoid()), E_NOINTERFACE);
  // The class id is what sets this filter apart: the splitter answers the same interface but
  // carries GUID_NULL.
  auto cd = Add(MakeFilter(u"audio cd", {}, {IID_IMediaSeeking}, CLSID_QVACD), u"audio cd");
  EXPECT_EQ(builder.QueryGraphInterface(key, out.OutVoid()), S_OK);
  // The two pointers have different static types, so the raw addresses are compared. They match
  // because the test filter answers an extra id with its IBaseFilter pointer.
  EXPECT_EQ(static_cast<void*>(out.Get()), static_cast<void*>(cd.Get()));
}

TEST_F(LookupRows, MixerAndStreamControlComeFromTheRightFiltersPins) {
  // Rows 11 and 12: a pin interface of the overlay mixer, of the video
  // renderer.
  ComPtr<IUnknown> out;
  // Asked first on a graph without either filter, to show that the later answers come from the
  // filters added below.
  EXPECT_EQ(builder.QueryGraphInterface(IID_IMixerPinConfig, out.OutVoid()), E_NOINTERFACE);
  EXPECT_EQ(builder.QueryGraphInterface(IID_IVMRVideoStreamControl, out.OutVoid()), E_NOINTERFACE);
  auto overlay = Add(StandIn(CLSID_OverlayMixer), u"overlay");
  auto vmr = Add(StandIn(CLSID_VideoMixingRenderer), u"vmr");
  EXPECT_EQ(builder.QueryGraphInterface(IID_IMixerPinConfig, out.OutVoid()), S_OK);
  // The expected pointer is fetched straight from the pin, so the lookup must reach that pin and
  // not merely some object answering the id.
  EXPECT_EQ(out.Get(), FirstInputPinInterface(overlay, IID_IMixerPinConfig).Get());
  EXPECT_EQ(builder.QueryGraphInterface(IID_IVMRVideoStreamControl, out.OutVoid()), S_OK);
  EXPECT_EQ(out.Get(), FirstInputPinInterface(vmr, IID_IVMRVideoStreamControl).Get());
}

TEST_F(LookupRows, RendererServicesByTheirServiceIds) {
  // Any COM object would do here, since the test compares its address and calls none of its
  // methods.
  auto service = MakeFilter(u"service object", {});
  ComPtr<IBaseFilter> evrFilter;
  lumi::NewComObject<ServiceRenderer>(nullptr, IID_IBaseFilter, evrFilter.OutVoid(), service.Get());
  // Steps down from the stored interface through the filter base, giving access to the list of
  // requests.
  auto* evr = static_cast<ServiceRenderer*>(static_cast<lumi::DescribedFilter*>(evrFilter.Get()));
  // Row 14 needs the renderer fed (the "Main Video" stream filter).
  auto decoder = Add(MakeFilter(u"decoder", {Pin(u"Out", PINDIR_OUTPUT)}), u"decoder");
  Add(evrFilter, u"evr");
  ASSERT_EQ(graphtest::Link(gb.Get(), decoder.Get(), u"Out", evrFilter.Get()), S_OK);
  const struct {
    const char* name;
    GUID iid, service;
  } rows[] = {
      {"13 display control", IID_IMFVideoDisplayControl, MR_VIDEO_RENDER_SERVICE},
      {"14 processor", IID_IMFVideoProcessor, MR_VIDEO_MIXER_SERVICE},
      {"15 mixer control", IID_IMFVideoMixerControl, MR_VIDEO_MIXER_SERVICE},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Emptied for each row, so the size check below counts the requests of one lookup.
    evr->asked.clear();
    ComPtr<IUnknown> out;
    EXPECT_EQ(builder.QueryGraphInterface(r.iid, out.OutVoid()), S_OK);
    EXPECT_EQ(static_cast<void*>(out.Get()), static_cast<void*>(service.Get()));
    ASSERT_EQ(evr->asked.size(), 1u);
    // The first id is the service and the second the interface. Rows 14 and 15 share a service, so
    // the interface id is what tells them apart.
    EXPECT_EQ(evr->asked[0].first, r.service);
    EXPECT_EQ(evr->asked[0].second, r.iid);
  }
  // An unfed renderer is no stream filter: row 14 fails, 13 still answers.
  RemoveAllFilters(gb.Get());
  Add(evrFilter, u"evr");
  ComPtr<IUnknown> out;
  EXPECT_EQ(builder.QueryGraphInterface(IID_IMFVideoProcessor, out.OutVoid()), E_NOINTERFACE);
  EXPECT_EQ(builder.QueryGraphInterface(IID_IMFVideoDisplayControl, out.OutVoid()), S_OK);
}

TEST(LookupWithoutGraph, AudioControlIsMadeOnceByItsCreator) {
  graphtest::FakeEngine engine;
  TGraph graph(&engine);
  int made = 0;
  graphtest::PrivateFilter* decoder = nullptr;
  // The creator refers to local variables of this test, so it must be unregistered before they go
  // out of scope, as the last line does.
  lumi::RegisterClassObject(CLSID_QVAUD, [&made, &decoder](IUnknown*, REFIID iid, void** out) {
    ++made;
    auto f = graphtest::MakePrivateFilter(u"audio decoder", {}, {lumi::priv::AudioDecoderControl::kIid}, {},
                                          GUID_NULL, &decoder);
    // The query gives the caller its own reference before the local pointer drops the one from the
    // creation.
    return f->QueryInterface(iid, out);
  });
  const GUID control = lumi::priv::AudioDecoderControl::kIid;
  ComPtr<IUnknown> first, second;
  EXPECT_EQ(graph.QueryGraphInterface(control, first.OutVoid()), S_OK);
  EXPECT_EQ(graph.QueryGraphInterface(control, second.OutVoid()), S_OK);
  // Two lookups and one creation: the second was answered with the instance kept from the first,
  // which the pointer comparison confirms.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(first.Get(), second.Get());
  ASSERT_NE(decoder, nullptr);
  // Operation 7 with the mode word, operation 44 with the settings root.
  EXPECT_EQ(decoder->log, (std::vector<std::string>{"mode 0xffff0000", "root"}));
  lumi::UnregisterClassObject(CLSID_QVAUD);
}

TEST_F(LookupRows, RenderFreeOutputPinsRendersOnlyCountPins) {
  auto splitter = Add(MakeFilter(u"splitter", {Pin(u"A", PINDIR_OUTPUT), Pin(u"B", PINDIR_OUTPUT),
                                               Pin(u"C", PINDIR_OUTPUT)}),
                      u"splitter");
  // There is a sink for each of the three outputs, so C stays free after the first call because of
  // the count and not for want of a partner.
  for (const char16_t* name : {u"sink a", u"sink b", u"sink c"}) Add(MakeFilter(name, {Pin(u"In", PINDIR_INPUT)}), name);
  EXPECT_EQ(builder.RenderFreeOutputPins(splitter.Get(), 2), S_OK);
  EXPECT_NE(PeerOf(splitter, u"A"), nullptr);
  EXPECT_NE(PeerOf(splitter, u"B"), nullptr);
  EXPECT_EQ(PeerOf(splitter, u"C"), nullptr);
  // Connected pins are skipped: the next call takes the third.
  EXPECT_EQ(builder.RenderFreeOutputPins(splitter.Get(), 2), S_OK);
  EXPECT_NE(PeerOf(splitter, u"C"), nullptr);
}

}  // namespace
