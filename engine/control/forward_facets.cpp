// ForwardFacetA and ForwardFacetB: the graph builder's audio helper over the
// channel mixer's private interface (A: {04EB0F5B-...}, B: {3765A0C0-...}),
// looked up among the filters on first use and kept for the helper's life.
#include <memory>

#include "control/audio_facet_creators.h"
#include "core/engine_helpers.h"
#include "graph/forward_facet.h"
#include "graph/graph_builder.h"
#include "graph/graph_external_steps.h"
#include "graph/private_interfaces.h"

namespace priv = lumi::priv;
using lumi::ComPtr;

namespace {

// Holds the forwarding that both variants share. Mixer supplies the interface id and the method
// tags, so one body serves two interfaces whose tags are distinct types; an override fetches the
// mixer if needed and then calls the tagged method on it.
template <class Mixer>
class ForwardFacetBase : public ForwardFacet {
 public:
  // Stores the pointer without looking anything up, so a missing mixer shows up as the result of
  // the first forwarded call, not here.
  explicit ForwardFacetBase(TQVGraphBuilder* builder) : builder_(builder) {}

  // The facet's numbers run three below the mixer's: Call0 reaches Call3, Call1 reaches Call4, and
  // Call5 further down reaches Call8.
  HRESULT Call0(intptr_t a, intptr_t b) override { return Call<typename Mixer::Call3>(a, b); }
  HRESULT Call1(intptr_t a, intptr_t b) override { return Call<typename Mixer::Call4>(a, b); }
  HRESULT SetValue(int32_t on, int32_t value) override { return Call<typename Mixer::SetValue>(on, value); }
  HRESULT GetRanges(int32_t on, int32_t count, double* records) override {
    return Call<typename Mixer::GetRanges>(on, count, records);
  }
  // The method's own result is not reported.
  HRESULT Call4() override {
    // Bypasses Call() because that helper would hand back the method's failure. Here a failed
    // lookup is still reported, but once the mixer is found the answer is 0.
    const HRESULT hr = Fetch();
    if (FAILED(hr)) return hr;
    lumi::CallPrivate<typename Mixer::Call7>(mixer_.Get());
    return 0;
  }
  HRESULT Call5(intptr_t a, intptr_t b) override { return Call<typename Mixer::Call8>(a, b); }

 protected:
  // 0 when the method succeeds, else its failure.
  template <typename M, typename... A>
  HRESULT Call(A... args) {
    // Arguments are taken by value and passed on unchanged, pointers included, so the mixer writes
    // straight into the caller's buffers.
    HRESULT hr = Fetch();
    if (FAILED(hr)) return hr;
    hr = lumi::CallPrivate<M>(mixer_.Get(), args...);
    // Success codes are flattened: a mixer answering S_FALSE (1) gives the caller 0, while a
    // failure code goes out through PassHResult.
    return FAILED(hr) ? PassHResult(hr) : 0;
  }

 private:
  HRESULT Fetch() {
    // Once held, the pointer is reused and the builder is not asked again.
    if (mixer_) return S_OK;
    if (!builder_) return E_NOTIMPL;
    const HRESULT hr = builder_->FindFilterInterface(Mixer::kIid, mixer_.OutVoid());
    // A lookup that succeeds but yields a null pointer counts as E_NOINTERFACE. The pointer is
    // reset on either failure, so the next call starts the lookup afresh.
    if (FAILED(hr) || !mixer_) {
      mixer_.Reset();
      return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
    }
    return S_OK;
  }

  // A plain pointer that is neither counted nor deleted here, so the builder must outlive the
  // facet. Null is allowed and turns forwarded calls into E_NOTIMPL.
  TQVGraphBuilder* builder_;  // the owner
  uint8_t block_[128] = {};
  ComPtr<IUnknown> mixer_;
};

// Gathers what the base template needs from Mixer: kIid and six method tags. A name missing here
// breaks the build of the base's override that uses it.
struct MixerA {
  static constexpr const GUID& kIid = priv::ForwardMixerA::kIid;
  using Call3 = priv::ForwardMixerA::Call3;
  using Call4 = priv::ForwardMixerA::Call4;
  using SetValue = priv::ForwardMixerA::SetValue;
  using GetRanges = priv::ForwardMixerA::GetRanges;
  using Call7 = priv::ForwardMixerA::Call7;
  using Call8 = priv::ForwardMixerA::Call8;
};
struct MixerB {
  static constexpr const GUID& kIid = priv::ForwardMixerB::kIid;
  using Call3 = priv::ForwardMixerB::Call3;
  using Call4 = priv::ForwardMixerB::Call4;
  using SetValue = priv::ForwardMixerB::SetValue;
  using GetRanges = priv::ForwardMixerB::GetRanges;
  using Call7 = priv::ForwardMixerB::Call7;
  using Call8 = priv::ForwardMixerB::Call8;
};

// Mixer A has no methods behind slots 6 to 14.
class ForwardFacetA final : public ForwardFacetBase<MixerA> {
 public:
  using ForwardFacetBase::ForwardFacetBase;
  // These answer without looking up the mixer and leave the output arguments unwritten, so a
  // caller must check the result before reading a count.
  HRESULT GetCountA(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetValues(float*, int32_t) override { return E_NOTIMPL; }
  HRESULT GetCountB(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetRangeRecords(double*, int32_t) override { return E_NOTIMPL; }
  HRESULT GetCountC(int32_t*) override { return E_NOTIMPL; }
  HRESULT Call11(intptr_t, intptr_t) override { return E_NOTIMPL; }
  HRESULT Call12(intptr_t, intptr_t) override { return E_NOTIMPL; }
  HRESULT Call13(intptr_t, intptr_t) override { return E_NOTIMPL; }
  HRESULT Call14(intptr_t, intptr_t) override { return E_NOTIMPL; }
};

class ForwardFacetB final : public ForwardFacetBase<MixerB> {
 public:
  using ForwardFacetBase::ForwardFacetBase;
  // The variant B extras use the same Call() helper, so they share the cached mixer and the
  // flattening of success codes with the common methods.
  HRESULT GetCountA(int32_t* count) override { return Call<priv::ForwardMixerB::GetCountA>(count); }
  HRESULT GetValues(float* values, int32_t count) override { return Call<priv::ForwardMixerB::GetValues>(values, count); }
  HRESULT GetCountB(int32_t* count) override { return Call<priv::ForwardMixerB::GetCountB>(count); }
  HRESULT GetRangeRecords(double* records, int32_t count) override {
    return Call<priv::ForwardMixerB::GetRangeRecords>(records, count);
  }
  HRESULT GetCountC(int32_t* count) override { return Call<priv::ForwardMixerB::GetCountC>(count); }
  // The offset of three holds here too: Call11 to Call14 reach the mixer's Call14 to Call17.
  HRESULT Call11(intptr_t a, intptr_t b) override { return Call<priv::ForwardMixerB::Call14>(a, b); }
  HRESULT Call12(intptr_t a, intptr_t b) override { return Call<priv::ForwardMixerB::Call15>(a, b); }
  HRESULT Call13(intptr_t a, intptr_t b) override { return Call<priv::ForwardMixerB::Call16>(a, b); }
  HRESULT Call14(intptr_t a, intptr_t b) override { return Call<priv::ForwardMixerB::Call17>(a, b); }
};

// The caller owns the returned facet. The variant is fixed at creation, and a null builder is
// accepted.
std::unique_ptr<ForwardFacet> MakeForwardFacet(TQVGraphBuilder* builder, bool variantB) {
  if (variantB) return std::make_unique<ForwardFacetB>(builder);
  return std::make_unique<ForwardFacetA>(builder);
}

}  // namespace

// Registers the factory as a function pointer, which lets the graph code create facets without
// naming the classes hidden in this unnamed namespace.
void InstallForwardFacetSteps(GraphExternalSteps& steps) { steps.makeForwardFacet = &MakeForwardFacet; }
