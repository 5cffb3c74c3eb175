// A test filter that answers chosen private interfaces through an
// aggregated recording fake, and writes each call of the maker's start-up
// methods to a readable log ("req 43 1", "mode 0xffff0000", "set 3", ...).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "graph_test_kit.h"
#include "private_fake.h"

namespace graphtest {

// The `index`-th input pin of `filter` with a reference for the caller, as a
// renderer helper hands out the input of a stream; null when there is none.
inline HRESULT NthInputPin(IBaseFilter* filter, int32_t index, IPin** pin) {
  // Too few input pins is no error: the result is S_OK with a null pin, so a caller has to look at
  // the pin too.
  if (!pin) return E_POINTER;
  *pin = nullptr;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return E_FAIL;
  for (ComPtr<IPin> p; pins->Next(1, p.ReleaseAndGetAddressOf(), nullptr) == S_OK;) {
    PIN_DIRECTION direction;
    if (FAILED(p->QueryDirection(&direction)) || direction != PINDIR_INPUT) continue;
    // Counts down on input pins only. For pins In, Out, In and index 1, the first lowers it to 0,
    // the output is skipped and the third is returned.
    if (index-- == 0) {
      *pin = p.Detach();
      return S_OK;
    }
  }
  return S_OK;
}

// The recording fake is aggregated: its interfaces are reached by querying the filter and share
// the filter's identity and lifetime.
class PrivateFilter final : public lumi::DescribedFilter {
 public:
  PrivateFilter(IUnknown* outer, lumi::FilterDescription d, std::vector<GUID> privateIds, std::vector<GUID> plainIds)
      : DescribedFilter(outer, std::move(d)), plain_(std::move(plainIds)) {
    fake_ = new lumi::test::PrivateFake(GetOwner(), std::move(privateIds));
    // The filter holds its fake by a non-delegating reference. An ordinary one would be counted on
    // the filter itself, which could then never reach zero.
    fake_->NonDelegatingAddRef();
    Record();
  }
  ~PrivateFilter() override { fake_->NonDelegatingRelease(); }
  DECLARE_IUNKNOWN

  lumi::test::PrivateFake& fake() { return *fake_; }
  std::vector<std::string> log;
  // When set, answers the DVD interfaces (a navigator's control and
  // information) for the filter.
  ComPtr<IUnknown> dvdNavigator;

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    // An interface that is in the table but was not chosen for this filter is refused by the fake,
    // and the search goes on below.
    if (*lumi::test::PrivateInterfaceName(iid)) {
      const HRESULT hr = fake_->NonDelegatingQueryInterface(iid, out);
      if (hr == S_OK) return hr;
    }
    if (dvdNavigator && (iid == IID_IDvdControl2 || iid == IID_IDvdInfo2)) return dvdNavigator->QueryInterface(iid, out);
    for (const GUID& g : plain_) {
      // These ids are answered with the IBaseFilter pointer, which is enough to show that the
      // interface is there. Its own methods must not be called through it.
      if (g == iid) {
        *out = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
      }
    }
    return DescribedFilter::QueryExtraInterface(iid, out);
  }

 private:
  void Add(std::string entry) { log.push_back(std::move(entry)); }
  // Only four-byte data is shown: request 43 with a 32-bit 1 logs "req 43 1", while any other
  // size, or null, logs just "req 43".
  static std::string Value(const void* data, uint32_t size) {
    return data && size == 4 ? " " + std::to_string(*static_cast<const uint32_t*>(data)) : std::string();
  }
  // Runs once, from the constructor. The handlers capture the filter, which outlives them because
  // it owns the fake. Methods without a handler here still answer S_OK and appear in the fake's
  // own recording.
  void Record() {
    namespace priv = lumi::priv;
    auto& f = *fake_;
    f.On<priv::RendererHelper::GetInputPin>([this](int32_t index, IPin** pin) { return NthInputPin(this, index, pin); });
    f.On<priv::DecoderRequest::Request>([this](uint32_t id, void* data, uint32_t size, void*, uint32_t, uint32_t*) {
      Add("req " + std::to_string(id) + Value(data, size));
      return S_OK;
    });
    f.On<priv::HdDvdNavigator::Request>([this](uint32_t id, void* data, uint32_t size, void*, uint32_t, uint32_t*) {
      // Size 0 with a pointer means that the pointer itself is the argument; " store" marks that
      // case, as there is no value to read.
      Add("hdreq " + std::to_string(id) + Value(data, size) + (size == 0 && data ? " store" : ""));
      return S_OK;
    });
    // One handler serves five interfaces, so the log shows that a root was set but not through
    // which of them; fake().Calls() tells that.
    auto root = [this](const char*) {
      Add("root");
      return S_OK;
    };
    f.On<priv::DecoderSettingsRoot::SetSettingsRoot>(root);
    f.On<priv::AudioDecoderControl::SetSettingsRoot>(root);
    f.On<priv::AudioEffectControl::SetSettingsRoot>(root);
    f.On<priv::NavigatorRequest::SetSettingsRoot>(root);
    f.On<priv::HdDvdNavigator::SetSettingsRoot>(root);
    f.On<priv::AudioDecoderControl::SetModeWord>([this](uint32_t w) {
      char b[32];
      // The # adds the 0x prefix, except for zero, which is written as "mode 0". The longest text,
      // "mode 0xffffffff", fits the buffer easily.
      std::snprintf(b, sizeof b, "mode %#x", w);
      Add(b);
      return S_OK;
    });
    auto ext = [this](IUnknown*) {
      Add("ext");
      return S_OK;
    };
    f.On<priv::HdDvdNavigator::SetExtension>(ext);
    f.On<priv::SourcePlayer::SetExtension>(ext);
    f.On<priv::BdReNavigator::SetExtension>(ext);
    f.On<priv::HdDvdNavigator::SetNavigatorText>([this](const char16_t*) {
      Add("text");
      return S_OK;
    });
    // Just the id goes to the log; the two values are found in the fake's recording.
    auto set = [this](uint32_t id, uintptr_t, uintptr_t) {
      Add("set " + std::to_string(id));
      return S_OK;
    };
    f.On<priv::SourcePlayer::Set>(set);
    f.On<priv::BdReNavigator::Set>(set);
    f.On<priv::UniDecoderFormats::SetFormat3>([this](int32_t on) { return Fmt("fmt3", on); });
    f.On<priv::UniDecoderFormats::SetFormat6>([this](int32_t on) { return Fmt("fmt6", on); });
    f.On<priv::UniDecoderFormats::SetFormat9>([this](int32_t on) { return Fmt("fmt9", on); });
    // Named apart from "fmt6" because both interfaces have a SetFormat6.
    f.On<priv::UniDecoderFormats2::SetFormat6>([this](int32_t on) { return Fmt("fmt2.6", on); });
  }
  HRESULT Fmt(const char* name, int32_t on) {
    Add(std::string(name) + " " + std::to_string(on));
    return S_OK;
  }

  lumi::test::PrivateFake* fake_ = nullptr;
  std::vector<GUID> plain_;
};

// A private filter of class `clsid` with one reference in `f`; `raw` sees
// the object.
inline ComPtr<IBaseFilter> MakePrivateFilter(const std::u16string& name, std::vector<lumi::PinDescription> pins,
                                             std::vector<GUID> privateIds, std::vector<GUID> plainIds = {},
                                             const CLSID& clsid = GUID_NULL, PrivateFilter** raw = nullptr) {
  ComPtr<IBaseFilter> f;
  lumi::NewComObject<PrivateFilter>(nullptr, IID_IBaseFilter, f.OutVoid(),
                                    lumi::FilterDescription{clsid, name, std::move(pins)}, std::move(privateIds),
                                    std::move(plainIds));
  // The raw pointer adds no reference, so it is good only while the filter is held by the returned
  // pointer or by a graph.
  if (raw) *raw = static_cast<PrivateFilter*>(static_cast<lumi::DescribedFilter*>(f.Get()));
  return f;
}

}  // namespace graphtest
