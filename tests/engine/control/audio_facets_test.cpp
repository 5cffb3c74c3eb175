// The audio facet over the graph's audio renderer and the media player's
// host, and the property facets over a recording stream decoder.
#include <cmath>
#include <limits>

#include "com/com_runtime.h"
#include "control_fixture.h"
#include "core/engine_parts.h"
#include "media/decoder_interfaces.h"
#include "media/described_filter.h"
#include "quiet_parts.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;

// Puts a DirectSound renderer into the graph and keeps its IBasicAudio, so that the tests can set
// and read the volume without going through the facet.
class AudioFacetTest : public EngineOnGraph {
 protected:
  void SetUp() override {
    EngineOnGraph::SetUp();
    ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid()),
              S_OK);
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(renderer.Get(), u"Default DirectSound Device")));
    // Queried from the same filter that the graph holds, so a volume set here is the one the facet
    // finds.
    ASSERT_EQ(renderer->QueryInterface(IID_IBasicAudio, basic.OutVoid()), S_OK);
  }
  AudioFacet* facet() const { return static_cast<AudioFacet*>(engine->GetInterface(MMIF_AUDIO)); }
  LONG Volume() {
    // IBasicAudio volumes run from -10000 to 0, so 1 cannot be mistaken for a real reading.
    LONG v = 1;
    EXPECT_EQ(basic->get_Volume(&v), S_OK);
    return v;
  }
  ComPtr<IBaseFilter> renderer;
  ComPtr<IBasicAudio> basic;
};

TEST_F(AudioFacetTest, VolumeScaleBothWays) {
  // The facet's scale from 0 to 1 maps linearly onto the renderer's units: 0.5 gives -5000, and
  // -2500 reads back as 0.75.
  EXPECT_EQ(facet()->SetVolume(0.5f), 0);
  EXPECT_EQ(Volume(), -5000);
  float v = 0;
  EXPECT_EQ(facet()->GetVolume(&v), 0);
  EXPECT_FLOAT_EQ(v, 0.5f);
  ASSERT_EQ(basic->put_Volume(-2500), S_OK);
  EXPECT_EQ(facet()->GetVolume(&v), 0);
  EXPECT_FLOAT_EQ(v, 0.75f);
  EXPECT_EQ(facet()->SetVolume(0.0f), 0);
  EXPECT_EQ(Volume(), -10000);
  EXPECT_EQ(facet()->SetVolume(1.0f), 0);
  EXPECT_EQ(Volume(), 0);
}

TEST_F(AudioFacetTest, VolumeOutsideTheScaleIsRefused) {
  ASSERT_EQ(basic->put_Volume(-300), S_OK);
  // NaN needs its own case because every ordered comparison with it is false, so a test for below
  // 0 or above 1 would let it through. The volume of -300 must survive each refusal.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), 1.5f, -0.1f, std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(facet()->SetVolume(bad), E_INVALIDARG) << bad;
    EXPECT_EQ(Volume(), -300);
  }
}

TEST_F(AudioFacetTest, MuteKeepsTheFirstSavedVolume) {
  ASSERT_EQ(basic->put_Volume(-2000), S_OK);
  int32_t muted = -1;
  EXPECT_EQ(facet()->IsMuted(&muted), 0);
  EXPECT_EQ(muted, 0);
  // Muting saves the current -2000 and sets the renderer to its floor of -10000.
  EXPECT_EQ(facet()->Mute(), 0);
  EXPECT_EQ(Volume(), -10000);
  EXPECT_EQ(facet()->IsMuted(&muted), 0);
  EXPECT_EQ(muted, 1);
  EXPECT_EQ(facet()->Mute(), 0);  // already muted: the saved volume stays
  // Had the second Mute saved the volume again, it would have stored -10000, and Unmute would have
  // restored silence.
  EXPECT_EQ(facet()->Unmute(), 0);
  EXPECT_EQ(Volume(), -2000);
  // One step above the floor does not count as muted.
  ASSERT_EQ(basic->put_Volume(-9999), S_OK);
  EXPECT_EQ(facet()->IsMuted(&muted), 0);
  EXPECT_EQ(muted, 0);
}

TEST_F(AudioFacetTest, WithoutARendererTheLookupFailureReturns) {
  RemoveAllFilters(graph.Get());
  float v = 7;
  EXPECT_TRUE(FAILED(facet()->GetVolume(&v)));
  // A failed lookup leaves the caller's value alone. Null pointers are still reported as
  // E_POINTER, although no renderer can be found either.
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(FAILED(facet()->SetVolume(0.5f)));
  EXPECT_EQ(facet()->GetVolume(nullptr), E_POINTER);
  EXPECT_EQ(facet()->IsMuted(nullptr), E_POINTER);
}

// Records volumes and mutes in separate lists, in the order received; GetMute reports 0 whatever
// was set before.
struct VolumeHost final : lumi::test::QuietHost {
  std::vector<float> volumes;
  std::vector<int32_t> mutes;
  HRESULT SetVolume(float v) override {
    volumes.push_back(v);
    return S_OK;
  }
  HRESULT SetMute(int32_t on) override {
    mutes.push_back(on);
    return S_OK;
  }
  HRESULT GetMute(int32_t* on) override {
    *on = 0;
    return S_OK;
  }
};

TEST_F(AudioFacetTest, TheHostTakesTheValueAsGiven) {
  auto* host = new VolumeHost;
  // The engine takes ownership, and the deleter casts back to VolumeHost because that is the type
  // that was allocated.
  engine->mediaPlayerHost = OwnedPart<CWmpHost>(host, [](CWmpHost* h) { delete static_cast<VolumeHost*>(h); });
  ASSERT_EQ(basic->put_Volume(-100), S_OK);
  // The value 1.5, which is refused when the renderer is used, passes here unchanged.
  EXPECT_EQ(facet()->SetVolume(1.5f), S_OK);  // the host clamps
  EXPECT_EQ(facet()->Mute(), S_OK);
  EXPECT_EQ(facet()->Unmute(), S_OK);
  EXPECT_EQ(host->volumes, (std::vector<float>{1.5f}));
  EXPECT_EQ(host->mutes, (std::vector<int32_t>{1, 0}));
  // The renderer is still in the graph, yet its volume has not moved: with a host present, the
  // calls go to the host alone.
  EXPECT_EQ(Volume(), -100);
}

// A hardware stream decoder answering IKsControl: records each request and
// keeps written values by set and id.
class KsDecoder final : public lumi::DescribedFilter, public IKsControl {
 public:
  KsDecoder(IUnknown* outer, lumi::FilterDescription d) : DescribedFilter(outer, std::move(d), "KsDecoder") {}
  DECLARE_IUNKNOWN
  HRESULT KsProperty(KSPROPERTY* p, ULONG length, void* data, ULONG dataLength, ULONG* returned) override {
    // Recorded before the sizes are checked, so refused requests appear in the list too.
    requests.push_back({p->Set, p->Id, p->Flags});
    // Accepts only a bare KSPROPERTY with a 32-bit value, so a facet that passed other sizes would
    // get an error instead of a wrong number.
    if (length != sizeof(KSPROPERTY) || dataLength != 4) return E_INVALIDARG;
    // Requests other than an exact set are answered as reads, and an id that was never written
    // reads as -1.
    if (p->Flags == KSPROPERTY_TYPE_SET) {
      values[p->Id] = *static_cast<int32_t*>(data);
    } else {
      *static_cast<int32_t*>(data) = values.count(p->Id) ? values[p->Id] : -1;
    }
    if (returned) *returned = 4;
    return S_OK;
  }
  HRESULT KsMethod(KSPROPERTY*, ULONG, void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT KsEvent(KSPROPERTY*, ULONG, void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  std::vector<KSPROPERTY> requests;
  // Keyed by property id alone: a value written under one set is read back under another. Tests
  // that care about the set must look at the recorded requests.
  std::map<ULONG, int32_t> values;

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    // IKsControl is answered here and the rest by the base class. Without this the filter would be
    // found by name but could not take property requests.
    if (iid == IID_IKsControl) return GetInterface(static_cast<IKsControl*>(this), out);
    return DescribedFilter::QueryExtraInterface(iid, out);
  }
};

// The two property sets a request can carry in these tests; they are compared with the Set field
// the decoder recorded.
const GUID kQDecodeSet = {0xC6EFE5EB, 0x855A, 0x4F1B, {0xB7, 0xAA, 0x87, 0xB5, 0xE1, 0xDC, 0x41, 0x13}};
const GUID kVjtprosSet = {0xF0E03B6B, 0x49A9, 0x4B3B, {0xBE, 0xEC, 0x1C, 0x3E, 0xFF, 0xE4, 0x07, 0x77}};

class PropertyFacetTest : public EngineOnGraph {
 protected:
  PropertyFacet* facet() const { return static_cast<PropertyFacet*>(engine->GetInterface(MMIF_PROPERTY)); }
  KsDecoder* AddKs(const char16_t* name) {
    ComPtr<IBaseFilter> f;
    EXPECT_EQ(lumi::NewComObject<KsDecoder>(nullptr, IID_IBaseFilter, f.OutVoid(), lumi::FilterDescription{GUID_NULL, name, {}}),
              S_OK);
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(f.Get(), name)));
    // The local reference ends here and the graph keeps the filter alive, so the pointer is valid
    // only until the filter is removed from the graph.
    return static_cast<KsDecoder*>(f.Get());
  }
};

TEST_F(PropertyFacetTest, ConstantsWithoutAGraphAndNoDecoderFails) {
  int32_t v = 0;
  // Item 5 is a constant and needs no decoder. Item 2 has to ask one, so it fails and leaves the 3
  // in place, while item 1 reports 0 here and 1 once a decoder is present.
  EXPECT_EQ(facet()->Property(5, &v, 0), 0);
  EXPECT_EQ(v, 10);
  v = 3;
  EXPECT_EQ(facet()->Property(2, &v, 0), E_FAIL);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(facet()->Property(1, &v, 0), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(facet()->Property(10, &v, 0), E_NOTIMPL);
  // Pointers to members let one loop check the five constant getters, none of which needs a
  // decoder.
  for (auto [read, expected] : std::initializer_list<std::pair<HRESULT (PropertyFacet::*)(int32_t*), int32_t>>{
           {&PropertyFacet::GetLimit2500, 2500}, {&PropertyFacet::GetLimit15A, 15}, {&PropertyFacet::GetLimit15B, 15},
           {&PropertyFacet::GetLimit31A, 31}, {&PropertyFacet::GetLimit31B, 31}}) {
    EXPECT_EQ((facet()->*read)(&v), 0);
    EXPECT_EQ(v, expected);
  }
}

TEST_F(PropertyFacetTest, VjtprosUsesItsSetButPropertySevenKeepsTheQDecodeSet) {
  KsDecoder* d = AddKs(u"VJTPROS");
  int32_t v = 0;
  EXPECT_EQ(facet()->Property(1, &v, 0), 0);
  EXPECT_EQ(v, 1);
  // With this decoder, property 7 is still sent under the QDecode set, while property 8 uses the
  // decoder's own. Flag 2 marks a write and flag 1 a read.
  EXPECT_EQ(facet()->SetProperty7(9), 0);
  EXPECT_EQ(facet()->GetProperty8(&v), 0);
  ASSERT_EQ(d->requests.size(), 2u);
  EXPECT_EQ(d->requests[0].Set, kQDecodeSet);
  EXPECT_EQ(d->requests[0].Id, 7u);
  EXPECT_EQ(d->requests[0].Flags, 2u);
  EXPECT_EQ(d->requests[1].Set, kVjtprosSet);
  EXPECT_EQ(d->requests[1].Id, 8u);
  EXPECT_EQ(d->requests[1].Flags, 1u);
  // Items by their property ids.
  d->values[19] = 77;
  EXPECT_EQ(facet()->Property(9, &v, 0), 0);
  EXPECT_EQ(v, 77);
  v = 5;
  EXPECT_EQ(facet()->Property(3, &v, 0), 0);
  EXPECT_EQ(d->values[15], 5);
  EXPECT_EQ(facet()->Property(2, &v, 0), 0);
  EXPECT_EQ(v, 5);
}

TEST_F(PropertyFacetTest, QDecodeSourceWinsAndResetRebinds) {
  // Added first on purpose, so that "QDecode Source" must win by its name and not by its position
  // in the graph.
  KsDecoder* vjt = AddKs(u"VJTPROS");
  KsDecoder* q = AddKs(u"QDecode Source");
  int32_t v = 0;
  EXPECT_EQ(facet()->GetProperty12(&v), 0);
  ASSERT_EQ(q->requests.size(), 1u);
  EXPECT_EQ(q->requests[0].Set, kQDecodeSet);
  EXPECT_TRUE(vjt->requests.empty());
  // The facets are reset before the filters go, so the next read has to search again and fails on
  // the empty graph. The two decoder pointers are not used after this point.
  engine->ResetFacets();
  RemoveAllFilters(graph.Get());
  EXPECT_EQ(facet()->GetProperty12(&v), E_FAIL);
}

}  // namespace
}  // namespace controltest
