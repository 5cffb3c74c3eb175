// The decoder facets: each operation forwards its arguments unchanged to
// one method of a private interface of the current graph.
#include "core/decoder_facets.h"

#include "control/facet_creators.h"
#include "control/facet_plumbing.h"
#include "core/engine_helpers.h"

namespace priv = lumi::priv;
using control::CachedInterface;
using control::Forward;

namespace {

// Adapter over one cached interface of the current graph: a call hands engine_ and navigator_ to
// Forward, with the target method as the template argument, so the method chosen there decides the
// signature and the arguments go through in their given order. Reset empties the cache between
// calls.
class CDecoderFacet final : public DecoderFacet {
 public:
  explicit CDecoderFacet(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {}
  ~CDecoderFacet() override = default;  // the cache releases its reference

  // Empties the one cache that the forwarding methods below share. The answer is 0 whether or not
  // anything was cached.
  HRESULT Reset() override {
    navigator_.Reset();
    return 0;
  }
  HRESULT Call3(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f) override {
    return Forward<priv::Type3Player::Call3>(engine_, navigator_, a, b, c, d, e, f);
  }
  // The word carries a pointer, and GetRecord takes a typed one, so it is cast back here; the
  // value itself does not change. Call20 does the same with a byte pointer.
  HRESULT Call18(uintptr_t a) override { return Forward<priv::Type3Player::GetRecord>(engine_, navigator_, reinterpret_cast<uint32_t*>(a)); }
  HRESULT Call20(uintptr_t a) override { return Forward<priv::Type3Player::GetChapterCount>(engine_, navigator_, reinterpret_cast<uint8_t*>(a)); }
  HRESULT Call21(uintptr_t a, uintptr_t b, uintptr_t c) override {
    return Forward<priv::Type3Player::Call21>(engine_, navigator_, a, b, c);
  }
  HRESULT Call22(uintptr_t a, uintptr_t b, uintptr_t c) override {
    return Forward<priv::Type3Player::Call22>(engine_, navigator_, a, b, c);
  }
  HRESULT Call6(uintptr_t a) override { return Forward<priv::Type3Player::Call6>(engine_, navigator_, a); }
  HRESULT Call25() override { return Forward<priv::Type3Player::Call25>(engine_, navigator_); }
  HRESULT Call29(uintptr_t a, uintptr_t b) override {
    return Forward<priv::Type3Player::Call29>(engine_, navigator_, a, b);
  }
  HRESULT Call11(uintptr_t a) override { return Forward<priv::Type3Player::Call11>(engine_, navigator_, a); }
  HRESULT Call23(uintptr_t a, uintptr_t b) override {
    return Forward<priv::Type3Player::Call23>(engine_, navigator_, a, b);
  }
  HRESULT Call24(uintptr_t a, uintptr_t b) override {
    return Forward<priv::Type3Player::Call24>(engine_, navigator_, a, b);
  }

 private:
  // Borrowed: this class never releases it, so the engine has to outlive the facet.
  CMMAPI* engine_;
  // Bound to its interface id at construction and passed to Forward by each call, which is why a
  // Reset affects them all.
  CachedInterface navigator_{priv::Type3Player::kIid};
};

// Works as CDecoderFacet does, with a cache of its own for a different interface: resetting one
// facet leaves the other's cached pointer alone.
class CDecoderFacet2 final : public DecoderFacet2 {
 public:
  explicit CDecoderFacet2(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {}

  HRESULT Reset() override {
    control_.Reset();
    return 0;
  }
  // The facet's number and the target's name differ: 17 is MoveDown and 18 is MoveUp. Swapping
  // them would still compile, since both take no arguments.
  HRESULT Call17() override { return Forward<priv::Type18Player::MoveDown>(engine_, control_); }
  HRESULT Call18() override { return Forward<priv::Type18Player::MoveUp>(engine_, control_); }
  HRESULT Call35(uintptr_t a, uintptr_t b, uintptr_t c) override {
    return Forward<priv::Type18Player::Call35>(engine_, control_, a, b, c);
  }

 private:
  CMMAPI* engine_;
  CachedInterface control_{priv::Type18Player::kIid};
};

// Caches nothing: every call looks its interface up and releases it.
class CDecoderFacet3 final : public DecoderFacet3 {
 public:
  explicit CDecoderFacet3(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {}
  ~CDecoderFacet3() = default;

  // The letter picks the interface and the number the method: A goes to DecoderCall, B to
  // Type2NavigatorInfo. CallA43 and CallB43 therefore reach different interfaces although both
  // take three words.
  HRESULT CallA43(uintptr_t a, uintptr_t b, uintptr_t c) override { return Once<priv::DecoderCall::Call43>(a, b, c); }
  HRESULT CallA44(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override {
    return Once<priv::DecoderCall::Call44>(a, b, c, d);
  }
  HRESULT CallA45(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override {
    return Once<priv::DecoderCall::Call45>(a, b, c, d);
  }
  HRESULT CallA46(uintptr_t a, uintptr_t b) override { return Once<priv::DecoderCall::Call46>(a, b); }
  HRESULT CallA47(uintptr_t a, uintptr_t b) override { return Once<priv::DecoderCall::Call47>(a, b); }
  HRESULT CallA48(uintptr_t a, uintptr_t b) override { return Once<priv::DecoderCall::Call48>(a, b); }
  HRESULT CallA49(uintptr_t a, uintptr_t b) override { return Once<priv::DecoderCall::Call49>(a, b); }
  HRESULT CallA50(uintptr_t a, uintptr_t b) override { return Once<priv::DecoderCall::Call50>(a, b); }
  HRESULT CallA51(uintptr_t a, uintptr_t b) override { return Once<priv::DecoderCall::Call51>(a, b); }
  HRESULT CallB42(uintptr_t a) override { return Once<priv::Type2NavigatorInfo::Call42>(a); }
  HRESULT CallB43(uintptr_t a, uintptr_t b, uintptr_t c) override { return Once<priv::Type2NavigatorInfo::Call43>(a, b, c); }
  // Writes the caller's value only after the lookup and the call have succeeded; on an error
  // *value keeps what it held. A null pointer is refused before the graph is touched.
  HRESULT GetB44(int32_t* value) override {
    if (!value) return E_POINTER;
    // The preset is what the caller gets if GetWord succeeds without writing: word stays 2, so
    // *value becomes 2 and the answer is 0.
    int32_t word = 2;
    const HRESULT hr = Once<priv::Type2NavigatorInfo::GetWord>(&word);
    if (FAILED(hr)) return hr;
    *value = word;
    // Answers plain 0, so a success code other than 0 from the call is not passed on.
    return 0;
  }
  HRESULT CallB45(uintptr_t a) override { return Once<priv::Type2NavigatorInfo::Call45>(a); }

 private:
  // M is named by the caller and the argument types are deduced, so one helper serves methods
  // taking from one to four words as well as GetWord's typed pointer.
  template <typename M, typename... A>
  HRESULT Once(A... args) {
    return PassHResult(control::ForwardOnce<M>(engine_, args...));
  }

  CMMAPI* engine_;
};

}  // namespace

// The facet classes have internal linkage, so these three creators are the way for other code to
// make them.
PartCreator<DecoderFacet> DecoderFacetCreator() { return control::CreatorOf<DecoderFacet, CDecoderFacet>(); }
PartCreator<DecoderFacet2> DecoderFacet2Creator() { return control::CreatorOf<DecoderFacet2, CDecoderFacet2>(); }
PartCreator<DecoderFacet3> DecoderFacet3Creator() { return control::CreatorOf<DecoderFacet3, CDecoderFacet3>(); }
