// The source facet: the graph's source filter and three private source
// interfaces, each fetched on first use and kept until the engine's reset.
#include "core/source_facet.h"

#include "control/audio_facet_creators.h"
#include "control/facet_plumbing.h"
#include "core/engine_helpers.h"
#include "media/filter_interfaces.h"

namespace priv = lumi::priv;
using control::CachedInterface;
using control::Forward;
using lumi::CallPrivate;
using lumi::ComPtr;

namespace {

// Every success code, S_FALSE included, becomes 0, so callers behind this helper can't tell them
// apart; failures go through PassHResult. Control doesn't use it and returns the raw result of its
// private calls.
HRESULT Ok(HRESULT hr) { return FAILED(hr) ? PassHResult(hr) : 0; }

// Control and FetchFileSource share sourceControl_, so whichever needs it first fills the cache
// for the other. The option calls and LoadFileEx depend on their own cached interfaces instead.
class CSourceFacet final : public SourceFacet {
 public:
  explicit CSourceFacet(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {}
  ~CSourceFacet() = default;

  HRESULT Control(int32_t operation, uintptr_t* pointer, uintptr_t value) override {
    HRESULT hr = sourceControl_.Fetch(engine_);
    if (FAILED(hr)) return hr;
    // The range test follows the fetch, so an unknown operation reports the fetch's failure if
    // there is one, and E_NOTIMPL otherwise.
    if (operation < 1 || operation > 13) return E_NOTIMPL;
    // Operations that read words through the pointer refuse a null one
    // before any call.
    if (!pointer && (operation == 5 || operation == 8 || operation == 9 || operation == 10)) return E_POINTER;
    IUnknown* control = sourceControl_.get();
    namespace sc = priv::SourceControl;
    switch (operation) {
      case 1: return CallPrivate<sc::Call7>(control, static_cast<void*>(pointer));
      case 2: return CallPrivate<sc::Call8>(control, static_cast<void*>(pointer), value);
      // Operations 3 and 4 make the same call and differ only in the last argument, 1 or 0.
      case 3: return CallPrivate<sc::Call9>(control, static_cast<void*>(pointer), value, 1);
      case 4: return CallPrivate<sc::Call9>(control, static_cast<void*>(pointer), value, 0);
      // Here the pointer is an array of two words, so the caller must supply both; operations 8, 9
      // and 10 read just the first.
      case 5: return CallPrivate<sc::Call10>(control, pointer[0], pointer[1]);
      case 6: return CallPrivate<sc::Call11>(control, static_cast<void*>(pointer));
      case 7: return CallPrivate<sc::Call12>(control);
      case 8: return CallPrivate<sc::Call13>(control, pointer[0]);
      case 9: {
        ComPtr<IUnknown> extra;
        hr = lumi::QueryPrivate(control, priv::SourceControlEx::kIid, extra);
        if (FAILED(hr)) return PassHResult(hr);
        // The result of this call is dropped: operation 9 is operation 10 with this step before
        // it, and it reports only what Call16 returns.
        CallPrivate<priv::SourceControlEx::Call3>(extra.Get(), static_cast<void*>(pointer));
        return CallPrivate<sc::Call16>(control, pointer[0]);
      }
      case 10: return CallPrivate<sc::Call16>(control, pointer[0]);
      case 11: return CallPrivate<sc::Call14>(control, static_cast<void*>(pointer), value);
      default: {  // 12 and 13: the source option interface with 1 or 3
        ComPtr<IUnknown> option;
        hr = lumi::QueryPrivate(control, priv::SourceOption::kIid, option);
        if (FAILED(hr)) return PassHResult(hr);
        // The pointer travels as a plain number and is never read here, so null is accepted and
        // arrives as 0.
        return CallPrivate<priv::SourceOption::SetOption>(option.Get(), operation == 12 ? 1u : 3u,
                                                          reinterpret_cast<uintptr_t>(pointer));
      }
    }
  }
  HRESULT OptionCall26(uintptr_t v) override { return Ok(Forward<priv::SourceOptions::Call26>(engine_, options_, v)); }
  HRESULT OptionCall5(uintptr_t v) override { return Ok(Forward<priv::SourceOptions::Call5>(engine_, options_, v)); }
  HRESULT OptionCall6(uintptr_t v) override { return Ok(Forward<priv::SourceOptions::Call6>(engine_, options_, v)); }
  HRESULT OptionCall7(uintptr_t v) override { return Ok(Forward<priv::SourceOptions::Call7>(engine_, options_, v)); }
  HRESULT OptionCall17(uintptr_t v) override { return Ok(Forward<priv::SourceOptions::Call17>(engine_, options_, v)); }
  HRESULT OptionCall11(uintptr_t v) override { return Ok(Forward<priv::SourceOptions::Call11>(engine_, options_, v)); }
  HRESULT OptionCall18(uintptr_t v) override { return Ok(Forward<priv::SourceOptions::Call18>(engine_, options_, v)); }
  HRESULT OptionCall29(uintptr_t a, uintptr_t b) override {
    return Ok(Forward<priv::SourceOptions::Call29>(engine_, options_, a, b));
  }
  HRESULT LoadFile(const char16_t* fileName, const AM_MEDIA_TYPE* type) override {
    const HRESULT hr = FetchFileSource();
    // FetchFileSource has already passed its failures through PassHResult, so they are returned as
    // they stand.
    if (FAILED(hr)) return hr;
    return Ok(fileSource_->Load(fileName, type));
  }
  HRESULT LoadFileEx(uintptr_t a, uintptr_t b, uintptr_t c) override {
    return Ok(Forward<priv::FileSourceEx::Load>(engine_, fileSourceEx_, a, b, c));
  }

  void ReleaseSourceInterfaces() override {
    options_.Reset();
    // The flag and the pointer are cleared together; the next LoadFile then searches the filters
    // again.
    hasFileSource_ = 0;
    fileSource_.Reset();
    fileSourceEx_.Reset();
    sourceControl_.Reset();
  }

 private:
  // The filter that answers IFileSourceFilter; without one, the source
  // control interface's own.
  HRESULT FetchFileSource() {
    if (hasFileSource_ && fileSource_) return S_OK;
    HRESULT hr = control::FindInFilters(engine_, fileSource_);
    if (FAILED(hr)) {
      const HRESULT fetched = sourceControl_.Fetch(engine_);
      // With both routes failed, the error returned is that of the filter search, not of the
      // source control fetch.
      if (FAILED(fetched)) return PassHResult(hr);
      hr = sourceControl_.get()->QueryInterface(IID_IFileSourceFilter, fileSource_.OutVoid());
      if (FAILED(hr)) {
        // The slot is left empty and the flag stays 0, so a failure isn't remembered and the next
        // call tries both routes again.
        fileSource_.Reset();
        return PassHResult(hr);
      }
    }
    hasFileSource_ = 1;
    return S_OK;
  }

  // A plain pointer that the destructor doesn't release.
  CMMAPI* engine_;
  CachedInterface options_{priv::SourceOptions::kIid, CachedInterface::Lookup::kFilters};
  int32_t hasFileSource_ = 0;
  ComPtr<IFileSourceFilter> fileSource_;
  CachedInterface fileSourceEx_{priv::FileSourceEx::kIid, CachedInterface::Lookup::kFilters};
  CachedInterface sourceControl_{priv::SourceControl::kIid};
};

}  // namespace

// The class is local to this file, so other code obtains it through this creator and sees only
// SourceFacet.
PartCreator<SourceFacet> SourceFacetCreator() { return control::CreatorOf<SourceFacet, CSourceFacet>(); }
