// Source-side decoder steps: a source rendered into another graph, the DMO
// wrapper, the decoder routing mode and the stream decoder device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_fixture.h"
#include "com/com_runtime.h"
#include "core/filter_catalogue.h"
#include "media/filter_registry.h"
#include "private_filter.h"

namespace {

using graphtest::BuilderOnGraph;
using graphtest::MakeFilter;
using graphtest::MakePrivateFilter;
using graphtest::Pin;
using graphtest::PrivateFilter;
using lumi::ComPtr;
namespace priv = lumi::priv;

// Tests builder steps that create a filter by class, put it into a graph and connect or set it up.
// The filters come from factories registered for made-up classes or from instances queued with
// Next, and each test then checks the result, which graph holds the filter and what its pins are
// connected to. The fakes return this failure code where a test wants a refusal, so seeing it come
// back shows that the step passed the filter's own answer on. Factories keep references to filters
// or to the fixture, so TearDown unregisters them.
constexpr HRESULT kRefused = static_cast<HRESULT>(0x80041234);
// A class that exists only through the factory Make registers, so creating it gives the test's own
// filter.
const GUID kSourceClass = graphtest::Id("{0A0A0A0A-1111-2222-3333-0000000000B1}");

// A file source with `outputs` output pins that records the path it loads.
class LoadingSource final : public lumi::DescribedFilter, public IFileSourceFilter {
 public:
  // Pins is static because it runs while the base class is still being constructed.
  LoadingSource(IUnknown* outer, int outputs, HRESULT answer)
      : DescribedFilter(outer, lumi::FilterDescription{kSourceClass, u"source", Pins(outputs)}), answer_(answer) {}
  DECLARE_IUNKNOWN
  std::u16string loaded;
  // The path is stored before the answer is given, so a refused load is recorded too. A null path
  // is kept apart from an empty one.
  HRESULT Load(LPCOLESTR path, const AM_MEDIA_TYPE*) override {
    loaded = path ? path : u"(null)";
    return answer_;
  }
  HRESULT GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    // Interfaces this class does not add are left to the base.
    if (iid != IID_IFileSourceFilter) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IFileSourceFilter*>(this);
    // The caller receives a reference of its own, as COM requires of QueryInterface.
    AddRef();
    return S_OK;
  }

 private:
  static std::vector<lumi::PinDescription> Pins(int n) {
    std::vector<lumi::PinDescription> pins;
    // Names go OutA, OutB and onwards, so FindPin could tell them apart; 21 pins end at OutU.
    for (int i = 0; i < n; ++i) pins.push_back(Pin((u"Out" + std::u16string(1, u'A' + i)).c_str(), PINDIR_OUTPUT));
    return pins;
  }
  HRESULT answer_;
};

// raw gives the test the recorded path but holds no reference, so something else must keep the
// filter alive while it is used.
ComPtr<IBaseFilter> MakeSource(int outputs, HRESULT answer, LoadingSource** raw) {
  ComPtr<IBaseFilter> f;
  lumi::NewComObject<LoadingSource>(nullptr, IID_IBaseFilter, f.OutVoid(), outputs, answer);
  *raw = static_cast<LoadingSource*>(static_cast<lumi::DescribedFilter*>(f.Get()));
  return f;
}

bool Holds(IGraphBuilder* graph, IBaseFilter* f) {
  for (CFilterEnumerator e(graph); !e.end; e.Next())
    if (e.current == f) return true;
  return false;
}

class SourceSteps : public BuilderOnGraph {
 protected:
  // A second graph, apart from the builder's, so a filter landing in the wrong one is noticed.
  ComPtr<IGraphBuilder> other = graphtest::NewGraph();
  void TearDown() override {
    lumi::UnregisterClassObject(kSourceClass);
    RemoveAllFilters(other.Get());
    BuilderOnGraph::TearDown();
  }
  // Creating kSourceClass gives this filter.
  void Make(ComPtr<IBaseFilter> filter) {
    // The factory holds the filter by value, which keeps it alive until the class is unregistered.
    // Creating the class twice gives the same filter both times.
    lumi::RegisterClassObject(kSourceClass, [filter](IUnknown*, REFIID iid, void** out) {
      return filter->QueryInterface(iid, out);
    });
  }
};

TEST_F(SourceSteps, RenderIntoAnotherGraphTakesTenFreePinsTwice) {
  struct Case {
    const char* name;
    int outputs, sinks;
    HRESULT load;
    HRESULT result;  // S_FALSE here: any failure
    int connected;
  };
  // A pass takes at most ten free pins and there are two. 12 pins are done as 10 and 2; of 21, one
  // stays free and the result is still S_OK.
  const Case cases[] = {
      {"every pin rendered", 3, 3, S_OK, S_OK, 3},
      {"ten, then the rest on the second pass", 12, 12, S_OK, S_OK, 12},
      {"twenty at most", 21, 21, S_OK, S_OK, 20},
      {"load refused", 2, 2, kRefused, kRefused, 0},
      {"the first pin renders nowhere", 2, 0, S_OK, S_FALSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveAllFilters(other.Get());
    builder.ClearFilterInstanceCache();
    LoadingSource* raw = nullptr;
    // raw stays valid through the case because source holds the filter.
    auto source = MakeSource(c.outputs, c.load, &raw);
    // This step never takes a cached instance: the class is created.
    Next(kSourceClass, MakeFilter(u"cached", {}));
    Make(source);
    // One sink with a single input per wanted connection, so the number of sinks limits how many
    // pins can render.
    for (int i = 0; i < c.sinks; ++i)
      ASSERT_EQ(other->AddFilter(MakeFilter(u"sink", {Pin(u"In", PINDIR_INPUT)}).Get(),
                                 (u"sink " + std::u16string(1, u'a' + i)).c_str()),
                S_OK);
    const HRESULT hr = builder.RenderSourceIntoGraph(u"C:\\Movies\\a.mpg", &kSourceClass, other.Get());
    if (c.result == S_FALSE) EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    else EXPECT_EQ(hr, c.result);
    EXPECT_EQ(raw->loaded, u"C:\\Movies\\a.mpg");
    // The source went into the other graph, never into the builder's.
    EXPECT_TRUE(Holds(other.Get(), source.Get()));
    EXPECT_TRUE(Filters().empty());
    EXPECT_EQ(static_cast<int>(TGraph::CountConnectedPins(source.Get(), PINDIR_OUTPUT)), c.connected);
  }
}

TEST_F(SourceSteps, WithoutAClassTheOtherGraphRendersTheFile) {
  EXPECT_EQ(builder.RenderSourceIntoGraph(u"C:\\a.mpg", nullptr, nullptr), E_UNEXPECTED);
  // GUID_NULL counts as no class, just like a null pointer.
  EXPECT_EQ(builder.RenderSourceIntoGraph(u"C:\\a.mpg", &GUID_NULL, nullptr), E_UNEXPECTED);
  // A file that does not exist: the other graph's own answer comes back.
  const char16_t* missing = u"/nonexistent/lumidisc/a.mpg";
  // The graph's own failure is taken as the yardstick, so no particular code is assumed.
  const HRESULT direct = other->RenderFile(missing, nullptr);
  // Without this, two successes would also compare equal below.
  ASSERT_TRUE(FAILED(direct));
  EXPECT_EQ(builder.RenderSourceIntoGraph(missing, &GUID_NULL, other.Get()), direct);
  // A class with no graph to go into.
  LoadingSource* raw = nullptr;
  // The registered factory keeps the source alive, so raw can still be read after the call has
  // failed.
  Make(MakeSource(1, S_OK, &raw));
  EXPECT_EQ(builder.RenderSourceIntoGraph(u"C:\\a.mpg", &kSourceClass, nullptr), E_ABORT);
  // The missing graph is noticed before the file is loaded.
  EXPECT_TRUE(raw->loaded.empty());
}

// A DMO wrapper that records Init.
class WrapperFake final : public lumi::DescribedFilter, public IDMOWrapperFilter {
 public:
  WrapperFake(IUnknown* outer, HRESULT answer)
      : DescribedFilter(outer, lumi::FilterDescription{CLSID_DMOWrapperFilter, u"dmo", {}}), answer_(answer) {}
  DECLARE_IUNKNOWN
  GUID dmo = GUID_NULL, category = GUID_NULL;
  // Both ids are kept before answering, so they can be checked after a refusal as well.
  HRESULT Init(REFCLSID d, REFCLSID c) override {
    dmo = d;
    category = c;
    return answer_;
  }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    // Only this interface is added. A plain MakeFilter lacks it, which the last part of the
    // wrapper test relies on.
    if (iid != IID_IDMOWrapperFilter) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IDMOWrapperFilter*>(this);
    AddRef();
    return S_OK;
  }

 private:
  HRESULT answer_;
};

TEST_F(SourceSteps, DmoWrapperIsInitialisedWithTheDmoAndItsCategory) {
  const GUID dmo = graphtest::Id("{0A0A0A0A-1111-2222-3333-0000000000D1}");
  const GUID category = graphtest::Id("{0A0A0A0A-1111-2222-3333-0000000000C1}");
  // Run once with success and once with a refusal, because the filter has to be handed back and
  // stay in the graph either way.
  for (HRESULT answer : {S_OK, kRefused}) {
    SCOPED_TRACE(answer);
    RemoveAllFilters(gb.Get());
    ComPtr<IBaseFilter> f;
    lumi::NewComObject<WrapperFake>(nullptr, IID_IBaseFilter, f.OutVoid(), answer);
    auto* raw = static_cast<WrapperFake*>(static_cast<lumi::DescribedFilter*>(f.Get()));
    Next(CLSID_DMOWrapperFilter, f);
    ComPtr<IBaseFilter> added;
    // The result is whatever Init answered.
    EXPECT_EQ(builder.AddDmoWrapper(dmo, category, added.ReleaseAndGetAddressOf()), answer);
    EXPECT_EQ(added.Get(), f.Get());
    EXPECT_TRUE(InGraph(f));
    EXPECT_EQ(raw->dmo, dmo);
    EXPECT_EQ(raw->category, category);
  }
  // A wrapper without the wrapper interface.
  Next(CLSID_DMOWrapperFilter, MakeFilter(u"not a wrapper", {}));
  // A fresh pointer, so nothing from the loop is carried into this check.
  ComPtr<IBaseFilter> added;
  EXPECT_EQ(builder.AddDmoWrapper(dmo, category, added.ReleaseAndGetAddressOf()), E_NOINTERFACE);
}

TEST_F(SourceSteps, RoutingModeGoesToTheAudioDecoderInTheGraphOnly) {
  // Without a graph there is nothing to ask, and no cached decoder stands in.
  builder.graphBuilder = nullptr;
  // The missing graph has its own failure code, different from the E_NOINTERFACE given when a
  // graph holds no matching decoder.
  EXPECT_EQ(builder.SetDecoderRoutingMode(3), static_cast<HRESULT>(0x80040279));
  builder.graphBuilder = gb.Get();
  EXPECT_EQ(builder.SetDecoderRoutingMode(3), E_NOINTERFACE);
  PrivateFilter* decoder = nullptr;
  Add(MakePrivateFilter(u"audio decoder", {}, {priv::AudioDecoderRate::kIid}, {}, GUID_NULL, &decoder), u"decoder");
  // Nothing is scripted yet, so the fake's default answer of S_OK comes back.
  EXPECT_EQ(builder.SetDecoderRoutingMode(1), S_OK);
  decoder->fake().On<priv::AudioDecoderRate::SetRoutingMode>([](int32_t) { return kRefused; });
  EXPECT_EQ(builder.SetDecoderRoutingMode(3), kRefused);
  auto calls = decoder->fake().Calls();
  // Only the two calls made while the decoder was in the graph arrived.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "AudioDecoderRate.3");
  EXPECT_EQ(calls[0].args, std::vector<uint64_t>{1u});
  EXPECT_EQ(calls[1].args, std::vector<uint64_t>{3u});
}

// The "VJTPROS" data-transform device, made by an in-process class.
class StreamDecoderDevice : public SourceSteps {
 protected:
  const GUID kDeviceClass = graphtest::Id("{0A0A0A0A-1111-2222-3333-0000000000E1}");
  // Read when the device is created, not when it is registered, so a test can set it before or
  // after Register.
  std::vector<lumi::PinDescription> pins;
  // The device made last. Holding it here lets a test compare it with the graph's contents after
  // the step.
  ComPtr<IBaseFilter> made;
  // Counts factory calls, which shows whether a step tried the device at all, even if it did not
  // keep it.
  int creations = 0;
  // The device needs both entries: the category listing, by which it is found under its friendly
  // name, and the factory that makes it.
  void Register(const char16_t* name = u"VJTPROS") {
    lumi::RegisteredFilter r;
    r.clsid = kDeviceClass;
    r.category = KSCATEGORY_DATATRANSFORM;
    r.friendly_name = name;
    ASSERT_EQ(lumi::RegisterFilter(r), S_OK);
    // The factory captures the fixture itself, so it must be unregistered before the fixture goes
    // away.
    lumi::RegisterClassObject(kDeviceClass, [this](IUnknown*, REFIID iid, void** out) {
      ++creations;
      made = MakeFilter(u"device", pins);
      return made->QueryInterface(iid, out);
    });
  }
  void TearDown() override {
    lumi::UnregisterClassObject(kDeviceClass);
    lumi::UnregisterFilter(kDeviceClass, KSCATEGORY_DATATRANSFORM);
    made.Reset();
    SourceSteps::TearDown();
  }
};

TEST_F(StreamDecoderDevice, InsertedAfterThePinOrSkipped) {
  enum Setup { kNoDevice, kDeafDevice, kDevice, kHardwareDecoderThere };
  struct Case {
    const char* name;
    Setup setup;
    HRESULT result;  // S_FALSE-or-failure told apart below
  };
  const Case cases[] = {
      {"no such device", kNoDevice, E_FAIL},
      {"a device that takes no input", kDeafDevice, S_FALSE},
      {"the device takes the pin", kDevice, S_OK},
      {"the QDecode hardware decoder is there", kHardwareDecoderThere, S_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveAllFilters(gb.Get());
    // Takes the previous case's device out of the category, so the case without a device really
    // finds none.
    lumi::UnregisterFilter(kDeviceClass, KSCATEGORY_DATATRANSFORM);
    made.Reset();
    pins = {Pin(u"Out", PINDIR_OUTPUT)};
    // The deaf device has only an output, so there is nothing to connect the decoder's pin to.
    if (c.setup != kDeafDevice) pins.insert(pins.begin(), Pin(u"In", PINDIR_INPUT));
    if (c.setup != kNoDevice) Register();
    auto decoder = Add(MakeFilter(u"decoder", {Pin(u"Out", PINDIR_OUTPUT)}), u"decoder");
    // The name is lower case with text before and after it, and still counts as the hardware
    // decoder.
    if (c.setup == kHardwareDecoderThere) Add(MakeFilter(u"x qdecode source 1", {}), u"x qdecode source 1");
    // Taken after the case's own filters are in, so the only possible difference is the device.
    const size_t before = Filters().size();
    ComPtr<IPin> out;
    ASSERT_EQ(decoder->FindPin(u"Out", out.ReleaseAndGetAddressOf()), S_OK);
    IPin* slot = out.Get();
    // slot needs a reference apart from the one out holds. On success it comes back as another
    // pin, and the Release at the end of the loop drops whichever pin it then holds.
    slot->AddRef();
    EXPECT_EQ(builder.InsertStreamDecoder(&slot), c.result);
    if (c.result == S_OK) {
      ASSERT_TRUE(made);
      ComPtr<IPin> madeOut;
      ASSERT_EQ(made->FindPin(u"Out", madeOut.ReleaseAndGetAddressOf()), S_OK);
      // The caller goes on building from the device's output, so slot has moved from the decoder's
      // pin to that one.
      EXPECT_EQ(slot, madeOut.Get());
      EXPECT_EQ(PeerOf(decoder, u"Out"), made.Get());
      EXPECT_EQ(Filters().size(), before + 1);
    } else {
      // Nothing changed: the pin stays, free, and no device is left behind.
      EXPECT_EQ(slot, out.Get());
      // The pin must be free again, so the caller can still connect it elsewhere.
      EXPECT_EQ(PeerOf(decoder, u"Out"), nullptr);
      EXPECT_EQ(Filters().size(), before);
      if (c.setup == kHardwareDecoderThere) {
        // The step gave up before creating the device.
        EXPECT_FALSE(made);
      }
    }
    slot->Release();
  }
}

// With a "QDecode Source" device present, which modes try it.
TEST_F(StreamDecoderDevice, HardwareDecoderModesTryQuarticsOnlyWhereAllowed) {
  struct Case {
    const char* name;
    DWORD quartics, broadcom;
    int32_t mode;
    bool quarticsTried;
    const char* chosen;  // "quartics", "broadcom" or null (failure)
  };
  // Mode 0 tries Quartics before Broadcom, mode 1 has no fallback and mode 2 skips Quartics. So
  // mode 1 with Quartics off fails although Broadcom is on, and mode 2 with Broadcom off fails
  // although Quartics is on.
  const Case cases[] = {
      {"mode 0: Quartics first", 1, 1, 0, true, "quartics"},
      {"mode 1: Quartics only", 1, 1, 1, true, "quartics"},
      {"mode 2: never Quartics", 1, 1, 2, false, "broadcom"},
      {"Quartics not allowed", 0, 1, 0, false, "broadcom"},
      {"mode 1 without Quartics never falls back", 0, 1, 1, false, nullptr},
      {"mode 2 without Broadcom", 1, 0, 2, false, nullptr},
  };
  pins = {Pin(u"In", PINDIR_INPUT)};
  // Registered once for all cases; the settings and the mode decide whether it is used.
  Register(u"QDecode Source");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveAllFilters(gb.Get());
    builder.ClearFilterInstanceCache();
    // Count and device start afresh, so both describe only this case.
    creations = 0;
    made.Reset();
    graphtest::Setting("DX_QuarticsSupport", c.quartics);
    graphtest::Setting("DX_BroadcomSupport", c.broadcom);
    auto unified = MakeFilter(u"unified", {Pin(u"In", PINDIR_INPUT)});
    // Queued in every case, also where Quartics should win, so choosing the wrong one would
    // succeed and be caught by the comparison below.
    Next(CLSID_QVUNIDEC, unified);
    ComPtr<IBaseFilter> decoder;
    const HRESULT hr = builder.AddHardwareDecoder(decoder.ReleaseAndGetAddressOf(), c.mode);
    EXPECT_EQ(creations, c.quarticsTried ? 1 : 0);
    if (!c.chosen) {
      EXPECT_TRUE(FAILED(hr));
      // A failed attempt leaves no filter behind in the graph.
      EXPECT_TRUE(Filters().empty());
      continue;
    }
    EXPECT_EQ(hr, S_OK);
    // Looked up only after the call, because made is filled while the step runs.
    const ComPtr<IBaseFilter>& expected = std::string(c.chosen) == "quartics" ? made : unified;
    EXPECT_EQ(decoder.Get(), expected.Get());
    // Exactly one filter: the decoder that was not chosen must not be left in the graph.
    EXPECT_EQ(Filters(), std::vector<IBaseFilter*>{expected.Get()});
  }
  // Turns both switches off again, so the last case's values do not stay on for later tests.
  graphtest::Setting("DX_QuarticsSupport", 0);
  graphtest::Setting("DX_BroadcomSupport", 0);
}

}  // namespace
