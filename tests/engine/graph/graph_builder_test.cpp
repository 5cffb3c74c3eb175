// The builder object, its intelligent-connect callbacks and the start-up
// settings its creators and callbacks give the maker's filters.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/dx_settings.h"
#include "core/engine_guids.h"
#include "core/filter_catalogue.h"
#include "core/registry_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/filter_creators.h"
#include "graph/graph_builder.h"
#include "graph/graph_ids.h"
#include "media/filter_registry.h"
#include "paths/paths.h"
#include "types/text.h"
#include "com/com_runtime.h"
#include "graph_test_kit.h"
#include "private_filter.h"

namespace {

using graphtest::FakeEngine;
using graphtest::Id;
using graphtest::MakeFilter;
using graphtest::Pin;
using lumi::ComPtr;

// A subtype that yields no code. Placed between two known subtypes, it shows that an unknown one
// is skipped without ending the list or leaving a gap in it.
const GUID kSubUnknown = {0x55555555, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// An engine client that keeps the codes of each pin that could not be rendered. The code lists are
// handed over with the call, so each callback that receives one deletes it.
class RecordingClient final : public IQVGraphCallback2 {
 public:
  std::vector<std::vector<int32_t>> lists;
  // Written to the flag of UnableToRender; the tests here leave it at 0.
  int32_t retry = 0;
  HRESULT Reserved0() override { return S_OK; }
  HRESULT UnableToRender(MediaTypeCodeList* codes, int32_t* flag) override {
    // The codes are copied out first because the list is deleted before the call returns.
    std::vector<int32_t> v;
    for (int32_t i = 0; i < codes->Count(); ++i) v.push_back(codes->At(i));
    lists.push_back(v);
    delete codes;
    *flag = retry;
    return S_OK;
  }
  HRESULT RenderFailed(HRESULT, MediaTypeCodeList* codes) override {
    delete codes;
    return S_OK;
  }
  HRESULT RenderPartial(MediaTypeCodeList* codes, int32_t*) override {
    delete codes;
    return S_OK;
  }
};

TEST(GraphBuilder, ConstructionTagsAndDecoderStatePath) {
  FakeEngine engine;
  TQVGraphBuilder builder(&engine);
  EXPECT_STREQ(builder.classTag, "TQVGraphBuilder");
  EXPECT_STREQ(builder.utility->classTag, "TGraphUtility");
  const std::string roaming = lumi::KnownFolderPath(lumi::KnownFolder::RoamingAppData);
  // The stored path keeps backslashes below the roaming folder, yet the directory is looked up on
  // disk with forward slashes. The two spellings must go on naming the same place.
  EXPECT_EQ(builder.decoderIniPath, lumi::Utf8ToUtf16(roaming + "/Mirelon\\Vistamo\\Zeq_AudioDecoder.ini"));
  struct stat st {};
  ASSERT_EQ(stat((roaming + "/Mirelon/Vistamo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(builder.vmr7Allocator.words[0], 0u);
  EXPECT_EQ(builder.digestSource, nullptr);
}

TEST(GraphBuilderCallback, InterfacesItAnswers) {
  FakeEngine engine;
  TQVGraphBuilder builder(&engine);
  // A marker value: a refused query must leave the caller's pointer as it was, and writing even
  // null would show. IUnknown itself is among the interfaces refused.
  void* out = reinterpret_cast<void*>(0x42);
  EXPECT_EQ(builder.callback.QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x42));
  EXPECT_EQ(builder.callback.QueryInterface(IID_IAMFilterGraphCallback, &out), S_OK);
  EXPECT_EQ(out, static_cast<IAMFilterGraphCallback*>(&builder.callback));
  EXPECT_EQ(builder.callback.QueryInterface(IID_IAMGraphBuilderCallback, &out), S_OK);
  // One reference for each of the two successful queries and none for the refused one. The
  // callback is part of the builder, so the two releases below balance the count and do not end
  // its life.
  EXPECT_EQ(builder.callback.refs(), 2);
  builder.callback.Release();
  builder.callback.Release();
}

// A candidate is turned down with E_UNEXPECTED only while vetDecoders is set, either for its class
// id or for its registered name. The name must match as a whole: "ZEQHALVORO" is refused,
// "Zeqhalvoro Audio" is not.
TEST(GraphBuilderCallback, VettingByClassAndExactName) {
  struct Case {
    const char* name;
    GUID clsid;
    int32_t vet;
    HRESULT expected;
  };
  const GUID plainName = Id("{D0D0D0D0-0000-0000-0000-000000000001}");
  const GUID audioName = Id("{D0D0D0D0-0000-0000-0000-000000000002}");
  const GUID refused = Id("{AABC1235-776D-11D2-8010-00104B9B8592}");
  lumi::RegisteredFilter reg;
  reg.clsid = plainName;
  // The name under test comes from this registration, found by class id. The filters made below
  // are all called "candidate", so their own name cannot decide a case.
  reg.friendly_name = u"ZEQHALVORO";
  ASSERT_EQ(lumi::RegisterFilter(reg), S_OK);
  reg.clsid = audioName;
  reg.friendly_name = u"Zeqhalvoro Audio";
  ASSERT_EQ(lumi::RegisterFilter(reg), S_OK);
  const Case cases[] = {
      {"exact name, not vetting", plainName, 0, S_OK},
      {"exact name, vetting", plainName, 1, E_UNEXPECTED},
      {"longer name, vetting", audioName, 1, S_OK},
      {"refused class, vetting", refused, 1, E_UNEXPECTED},
      {"refused class, not vetting", refused, 0, S_OK},
  };
  FakeEngine engine;
  TQVGraphBuilder builder(&engine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    builder.vetDecoders = c.vet;
    auto f = MakeFilter(u"candidate", {Pin(u"In", PINDIR_INPUT)}, {}, c.clsid);
    graphtest::FixedMoniker moniker(f.Get());
    EXPECT_EQ(builder.callback.SelectedFilter(&moniker), c.expected);
  }
  // The last case left vetDecoders at 0, so a null moniker is an error even when nothing is being
  // vetted.
  EXPECT_EQ(builder.callback.SelectedFilter(nullptr), E_POINTER);
}

TEST(GraphBuilderCallback, SecondVideoRendererRefusedSameOneAccepted) {
  FakeEngine engine;
  TQVGraphBuilder builder(&engine);
  auto gb = graphtest::NewGraph();
  builder.graphBuilder = gb.Get();
  // The builder's member is a raw pointer that needs a reference of its own, beside the one `gb`
  // holds.
  gb->AddRef();
  // VMR9s as the renderer search knows them: an input, no output, the
  // allocator-notify interface.
  auto vmr9 = MakeFilter(u"VMR9", {Pin(u"VMR Input0", PINDIR_INPUT)}, {IID_IVMRSurfaceAllocatorNotify9},
                         CLSID_VideoMixingRenderer9);
  // Same class, pin and interface as the first renderer, so only the identity of the object can
  // tell the two apart.
  auto other = MakeFilter(u"VMR9 b", {Pin(u"VMR Input0", PINDIR_INPUT)}, {IID_IVMRSurfaceAllocatorNotify9},
                          CLSID_VideoMixingRenderer9);
  ASSERT_EQ(gb->AddFilter(vmr9.Get(), u"VMR9"), S_OK);
  // The first moniker yields the very filter already in the graph, which must still be accepted;
  // the second yields another renderer while that one is present.
  graphtest::FixedMoniker same(vmr9.Get()), second(other.Get());
  EXPECT_EQ(builder.callback.SelectedFilter(&same), S_OK);
  EXPECT_EQ(builder.callback.SelectedFilter(&second), E_UNEXPECTED);
  RemoveAllFilters(gb.Get());
}

// Intelligent connect asks the builder's callback, set as the graph's site,
// about a pin nobody renders.
TEST(GraphBuilderCallback, UnrenderablePinCodesReachTheClient) {
  for (bool withClient : {true, false}) {
    SCOPED_TRACE(withClient ? "client" : "no client");
    FakeEngine engine;
    RecordingClient client;
    if (withClient) engine.client = &client;
    TQVGraphBuilder builder(&engine);
    // A marker that shows whether the list was replaced. With a client it becomes the pin's codes;
    // without one it must still read 99.
    builder.mediaTypeCodesOfFailedPin = {99};
    auto gb = graphtest::NewGraph();
    builder.graphBuilder = gb.Get();
    gb->AddRef();
    ComPtr<IObjectWithSite> site;
    ASSERT_EQ(gb->QueryInterface(IID_IObjectWithSite, site.OutVoid()), S_OK);
    // From here on the graph puts its questions about pins to the builder's callback; without this
    // step the client would hear nothing.
    ASSERT_EQ(site->SetSite(static_cast<IAMGraphBuilderCallback*>(&builder.callback)), S_OK);
    lumi::PinDescription out;
    out.name = u"Out";
    out.direction = PINDIR_OUTPUT;
    // The codes follow the order in which the pin offers its types: XVID gives 7, the unknown
    // subtype gives nothing, DIV3 gives 5, hence {7, 5}.
    out.offered.emplace_back(MEDIATYPE_Video, MEDIASUBTYPE_XVID, GUID_NULL);
    out.offered.emplace_back(MEDIATYPE_Video, kSubUnknown, GUID_NULL);
    out.offered.emplace_back(MEDIATYPE_Video, MEDIASUBTYPE_DIV3, GUID_NULL);
    auto src = MakeFilter(u"src", {out});
    ASSERT_EQ(gb->AddFilter(src.Get(), u"src"), S_OK);
    ComPtr<IPin> pin;
    ASSERT_EQ(src->FindPin(u"Out", pin.ReleaseAndGetAddressOf()), S_OK);
    // The source is the only filter added and no renderer is supplied, so the render fails, and
    // that failure is what sets off the callback.
    EXPECT_TRUE(FAILED(gb->Render(pin.Get())));
    if (withClient) {
      ASSERT_EQ(client.lists.size(), 1u);
      EXPECT_EQ(client.lists[0], (std::vector<int32_t>{7, 5}));
      EXPECT_EQ(builder.mediaTypeCodesOfFailedPin, (std::vector<int32_t>{7, 5}));
    } else {
      EXPECT_EQ(builder.mediaTypeCodesOfFailedPin, (std::vector<int32_t>{99}));
    }
    // Ends the graph's hold on the callback while the builder that contains it still exists; the
    // builder goes at the end of each pass.
    site->SetSite(nullptr);
    RemoveAllFilters(gb.Get());
  }
}

// The requests up to "req 4099 445" are the same in each case, and the tail depends on two inputs.
// A DTS value of 5 is sent on as "req 40961 5", while 0 and 10000 send nothing. The two decoder
// options go out only as a pair: {3, 4} gives "req 29 3" and "req 24 4", but {3, 0} gives neither.
TEST(GraphBuilderCallback, CreatedDecoderGetsItsStartUpRequests) {
  struct Case {
    const char* name;
    int32_t dts;
    int32_t options[2];
    std::vector<std::string> tail;  // after "req 4099 445"
  };
  const Case cases[] = {
      {"dts 0, no options", 0, {0, 0}, {}},
      {"dts 10000", 10000, {0, 0}, {}},
      {"dts 5, one option", 5, {3, 0}, {"req 40961 5"}},
      {"both options", 0, {3, 4}, {"req 29 3", "req 24 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written on each pass before the callback runs, since the value outlives the pass and would
    // otherwise carry over from the previous case.
    RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "HDD_SUPPORTDTS", static_cast<DWORD>(c.dts));
    FakeEngine engine;
    engine.subpictureOption = 2;
    engine.decoderOptions[0] = c.options[0];
    engine.decoderOptions[1] = c.options[1];
    engine.speakerMode = 0x80000;
    TQVGraphBuilder builder(&engine);
    graphtest::PrivateFilter* rec = nullptr;
    // One filter answers both the decoder and the audio interface, so a single log also fixes the
    // order between the two groups of calls.
    auto decoder = graphtest::MakePrivateFilter(
        u"decoder", {}, {lumi::priv::DecoderRequest::kIid, lumi::priv::AudioDecoderControl::kIid}, {}, GUID_NULL, &rec);
    EXPECT_EQ(builder.callback.CreatedFilter(decoder.Get()), S_OK);
    std::vector<std::string> expected = {"req 2", "req 7", "req 43 1", "req 9 2", "req 4098 1", "req 13 2", "req 4099 445"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    // The audio decoder settings follow: mode word, root, the speaker mode.
    expected.insert(expected.end(), {"mode 0xffff0000", "root", "mode 0x80000"});
    // The logs are compared whole: an extra, missing or reordered call fails the test.
    EXPECT_EQ(rec->log, expected);
  }
}

// Each creator against the calls its filter must receive, in order.
TEST(FilterCreators, CallLogsPerCreator) {
  using Creator = HRESULT (*)(TGraph*, IBaseFilter**);
  // With `answers` false the filter is still created but refuses the private interfaces, so its
  // log must stay empty. What the creator returns then differs: S_FALSE for the navigators tested
  // this way, S_OK for the vsd decoder.
  struct Case {
    const char* name;
    Creator creator;
    const GUID* clsid;
    bool answers;  // the filter answers the private interfaces
    HRESULT result;
    std::vector<std::string> log;
  };
  // The sequence shared by the vsd, H.264 and universal decoders. The settings root comes before
  // the requests.
  const std::vector<std::string> video = {"root",      "req 2",      "req 7",    "req 43 1",
                                          "req 9 2",   "req 4098 1", "req 13 2", "req 4099 445"};
  std::vector<std::string> uni = {"fmt6 1", "fmt3 1", "fmt9 1", "fmt2.6 0"};
  // The universal decoder gets its four format settings first and then the whole shared sequence.
  uni.insert(uni.end(), video.begin(), video.end());
  const Case cases[] = {
      {"dvd navigator", CreateDvdNavigator, &CLSID_QVNAVX, true, S_OK, {"root"}},
      {"dvd navigator without its interface", CreateDvdNavigator, &CLSID_QVNAVX, false, S_FALSE, {}},
      {"hd dvd navigator", CreateHdDvdNavigator, &CLSID_QVHDDVDNAV, true, S_OK,
       {"hdreq 4099 445", "hdreq 4101 7", "ext", "root", "hdreq 4102 store", "text"}},
      {"bd-rom navigator", CreateBdRomNavigator, &CLSID_QVBDROMNAV, true, S_OK, {"ext", "set 9", "set 3"}},
      {"bd-rom navigator without its interface", CreateBdRomNavigator, &CLSID_QVBDROMNAV, false, S_FALSE, {}},
      {"avchd navigator", CreateAvchdNavigator, &CLSID_QVAVCHDNAV, true, S_OK, {"ext", "set 9", "set 3"}},
      {"bd-re navigator", CreateBdReNavigator, &CLSID_QVBDRENAV, true, S_OK, {"ext", "set 3", "set 7"}},
      {"vsd decoder", CreateVsdDecoder, &CLSID_QVVSD, true, S_OK, video},
      {"vsd decoder without interfaces", CreateVsdDecoder, &CLSID_QVVSD, false, S_OK, {}},
      {"h264 decoder", CreateH264Decoder, &CLSID_QVH264DEC, true, S_OK, video},
      {"universal decoder", CreateUniDecoder, &CLSID_QVUNIDEC, true, S_OK, uni},
      {"audio decoder", CreateAudioDecoder, &CLSID_QVAUD, true, S_OK, {"mode 0xffff0000", "root"}},
      {"audio effect", CreateAudioEffect, &CLSID_QVAUDFX, true, S_OK, {"root"}},
  };
  // With a DTS value of 0 no request 40961 is due, which keeps the shared sequence the same
  // whatever an earlier test stored.
  RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "HDD_SUPPORTDTS", 0);
  FakeEngine engine;
  // This value comes back in the log as "hdreq 4101 7", and the text below accounts for the final
  // "text" entry of the HD DVD navigator.
  engine.hdDvdWord = 7;
  engine.navigatorText = u"disc text";
  auto extension = MakeFilter(u"extension", {});
  engine.extension = extension.Get();
  TGraph graph(&engine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    graphtest::PrivateFilter* made = nullptr;
    const bool answers = c.answers;
    // Stands in for the filter's real class, so the creator under test runs its normal creation
    // path and receives a recording filter. The lambda writes to `made` by reference, so the class
    // must be unregistered before that variable goes out of scope.
    lumi::RegisterClassObject(*c.clsid, [&made, answers](IUnknown*, REFIID iid, void** out) {
      // No listed id at all: a filter without the maker's interfaces.
      std::vector<GUID> ids;
      // An empty id list makes the filter answer the private interfaces. One that refuses them
      // therefore needs a list holding an unrelated id.
      if (!answers) ids.push_back(Id("{0A0A0A0A-0000-0000-0000-000000000001}"));
      auto f = graphtest::MakePrivateFilter(u"made", {}, ids, {}, GUID_NULL, &made);
      // The query takes the caller's reference before the local one is dropped. After that `made`
      // is a bare pointer, good only while `filter` holds the object.
      return f->QueryInterface(iid, out);
    });
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(c.creator(&graph, filter.ReleaseAndGetAddressOf()), c.result);
    ASSERT_TRUE(filter);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->log, c.log);
    lumi::UnregisterClassObject(*c.clsid);
  }
  // A creation failure is passed on and leaves nothing.
  ComPtr<IBaseFilter> none;
  // Depends on the loop having unregistered each class: with none left for the H.264 decoder,
  // creation itself fails and the output must stay null.
  EXPECT_EQ(CreateH264Decoder(&graph, none.ReleaseAndGetAddressOf()), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(none);
}

// Without a settings store the navigators are configured all the same, only
// the store's own setting is left out (BD-ROM and AVCHD id 9, BD-RE id 3,
// HD DVD request 4102).
TEST(FilterCreators, WithoutAStoreTheStoreSettingIsLeftOut) {
  using Creator = HRESULT (*)(TGraph*, IBaseFilter**);
  struct Case {
    const char* name;
    Creator creator;
    const GUID* clsid;
    std::vector<std::string> log;
  };
  // Set against the logs with a store, BD-ROM and AVCHD lose "set 9" and BD-RE loses "set 3". The
  // HD DVD log loses "hdreq 4102 store"; its 0 after 4101 and the missing text come from engine
  // fields left unset here, not from the store.
  const Case cases[] = {
      {"hd dvd navigator", CreateHdDvdNavigator, &CLSID_QVHDDVDNAV, {"hdreq 4099 445", "hdreq 4101 0", "ext", "root"}},
      {"bd-rom navigator", CreateBdRomNavigator, &CLSID_QVBDROMNAV, {"ext", "set 3"}},
      {"avchd navigator", CreateAvchdNavigator, &CLSID_QVAVCHDNAV, {"ext", "set 3"}},
      {"bd-re navigator", CreateBdReNavigator, &CLSID_QVBDRENAV, {"ext", "set 7"}},
  };
  RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "HDD_SUPPORTDTS", 0);
  FakeEngine engine;
  auto extension = MakeFilter(u"extension", {});
  engine.extension = extension.Get();
  TGraph graph(&engine);
  // Must stay alive while the creators run, as they look for the store at that moment.
  graphtest::NoSettingsStore noStore;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    graphtest::PrivateFilter* made = nullptr;
    lumi::RegisterClassObject(*c.clsid, [&made](IUnknown*, REFIID iid, void** out) {
      // The filter is a temporary here, kept alive afterwards by the reference the query hands
      // out.
      return graphtest::MakePrivateFilter(u"made", {}, {}, {}, GUID_NULL, &made)->QueryInterface(iid, out);
    });
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(c.creator(&graph, filter.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->log, c.log);
    lumi::UnregisterClassObject(*c.clsid);
  }
}

// A pin whose connection query answers as scripted, handing out `peer`
// (one reference) when it answers S_OK; nothing else is asked of it.
class ConnectionQueryPin final : public IPin {
 public:
  ConnectionQueryPin(HRESULT answer, IPin* peer) : answer_(answer), peer_(peer) {}
  HRESULT QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  // Only counts and never deletes, because these pins live on the stack; a leaked or surplus
  // reference shows up as a number.
  ULONG Release() override { return --refs_; }
  ULONG refs() const { return refs_; }
  HRESULT ConnectedTo(IPin** pin) override {
    // A peer is handed out with a reference only on S_OK. With any other answer the caller gets
    // null and has nothing to release.
    if (answer_ == S_OK && peer_) peer_->AddRef();
    *pin = answer_ == S_OK ? peer_ : nullptr;
    return answer_;
  }
  HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Disconnect() override { return E_NOTIMPL; }
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  HRESULT QueryDirection(PIN_DIRECTION*) override { return E_NOTIMPL; }
  HRESULT QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT EndOfStream() override { return E_NOTIMPL; }
  HRESULT BeginFlush() override { return E_NOTIMPL; }
  HRESULT EndFlush() override { return E_NOTIMPL; }
  HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_NOTIMPL; }

 private:
  HRESULT answer_;
  IPin* peer_;
  ULONG refs_ = 1;
};

// Only "not connected" makes a pin free: any other answer of the
// connection query, a failure included, counts as a connection, and the
// peer handed out is released.
TEST(FilterCreators, PinConnectionExistsUnlessTheQuerySaysNotConnected) {
  // A null pin counts as free.
  EXPECT_FALSE(PinConnectionExists(nullptr));
  ConnectionQueryPin peer(E_NOTIMPL, nullptr);
  const struct {
    HRESULT answer;
    bool connected;
  } cases[] = {{S_OK, true}, {VFW_E_NOT_CONNECTED, false}, {E_POINTER, true}, {E_FAIL, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ConnectionQueryPin pin(c.answer, &peer);
    EXPECT_EQ(PinConnectionExists(&pin), c.connected);
    // The S_OK pass lifts the count from 1 to 2, so the function must release the peer to bring it
    // back. The same peer serves all the passes, so a leak would also fail the later ones.
    EXPECT_EQ(peer.refs(), 1u);
  }
}

// The extension lookup's failure is the HD DVD and Blu-ray creators' result;
// the filter stays created.
TEST(FilterCreators, MissingExtensionIsTheResult) {
  // This time the engine has no extension to give, unlike in the tests above, where the same
  // creator returns S_OK.
  FakeEngine engine;  // no extension: E_FAIL
  TGraph graph(&engine);
  lumi::RegisterClassObject(CLSID_QVBDRENAV, [](IUnknown*, REFIID iid, void** out) {
    return graphtest::MakePrivateFilter(u"made", {}, {})->QueryInterface(iid, out);
  });
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(CreateBdReNavigator(&graph, filter.ReleaseAndGetAddressOf()), E_FAIL);
  // A failure code does not mean an empty output here: the caller still owns a filter and has to
  // release it.
  EXPECT_TRUE(filter);
  lumi::UnregisterClassObject(CLSID_QVBDRENAV);
}

}  // namespace
