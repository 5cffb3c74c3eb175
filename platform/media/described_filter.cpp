/*
 * Implements filters and pins that answer COM calls from a description. A pin's references count
 * on its filter, which owns the pin objects until it is destroyed. A connection runs from the
 * output pin's Connect through TryConnect to the input pin's ReceiveConnection; each side then
 * records the peer and type and tells its filter. A pin's lock_ guards its peer and type, while
 * the filter's recursive lock_ guards the pin list, state, clock, graph and name. Many entry
 * points first ask BeforeCall, through which a subclass can refuse them.
 */
#include "media/described_filter.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "com/com_runtime.h"
#include "media/media_errors.h"
#include "types/text.h"

namespace lumi {

// Truncates to fit and always terminates: "ABCDE" into a field of 4 becomes "ABC" and a zero.
// Characters after the terminator are left as they were.
void CopyToField(const std::u16string& text, WCHAR* field, size_t field_chars) {
  if (!field || field_chars == 0) return;
  const size_t n = std::min(text.size(), field_chars - 1);
  std::memcpy(field, text.data(), n * sizeof(WCHAR));
  field[n] = 0;
}

// The caller owns the copy and frees it with CoTaskMemFree; null means the allocation failed.
LPWSTR CoTaskStrDup(const std::u16string& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
  copy[text.size()] = 0;
  return copy;
}

namespace {

// The format type is not looked at, so a type that leaves only that open still counts as full.
bool IsFullType(const AM_MEDIA_TYPE& t) {
  return t.majortype != GUID_NULL && t.subtype != GUID_NULL;
}

// GUID_NULL on either side is a wildcard. A pattern with a video major type and a null subtype
// matches every video subtype.
bool PartialMatch(const AM_MEDIA_TYPE& pattern, const AM_MEDIA_TYPE& t) {
  auto same = [](const GUID& a, const GUID& b) { return a == GUID_NULL || b == GUID_NULL || a == b; };
  return same(pattern.majortype, t.majortype) && same(pattern.subtype, t.subtype) &&
         same(pattern.formattype, t.formattype);
}

// IEnumPins over a filter's pin list as it stood: one reference on the
// filter keeps every pin (a pin counts its references on its filter, and
// lives while the filter does). The usual few pins are kept in place.
class PinListEnum final : public PointerListEnum<IEnumPins, IPin, PinListEnum> {
 public:
  // Over a filter's pin list (taken under the filter's lock).
  PinListEnum(IBaseFilter* owner, const std::vector<std::unique_ptr<DescribedPin>>& pins) : owner_(owner) {
    // Raw pointers are enough because owner_ keeps the filter, and with it the pins, alive.
    IPin** list = Room(pins.size());
    for (size_t i = 0; i < pins.size(); ++i) list[i] = pins[i].get();
  }
  // A clone: the same pins, at the same place.
  PinListEnum(const PinListEnum& from) : PointerListEnum(from), owner_(from.owner_) {
    // list_ may point into the object itself, so a clone must fill its own storage; a copied
    // pointer would refer to the source's array.
    std::copy(from.list_, from.list_ + from.count_, Room(from.count_));
  }

  size_t Count() const { return count_; }
  IPin* At(size_t i) const { return list_[i]; }

 private:
  static constexpr size_t kInline = 6;
  // Up to 6 pins use inline_; from 7 on, list_ is moved to more_. The pointer stays valid because
  // more_ is not resized again after construction.
  IPin** Room(size_t count) {
    if (count > kInline) {
      more_.resize(count);
      list_ = more_.data();
    }
    count_ = count;
    return list_;
  }

  ComPtr<IBaseFilter> owner_;
  IPin* inline_[kInline];
  std::vector<IPin*> more_;
  IPin** list_ = inline_;
  size_t count_ = 0;
};

}  // namespace

// Works on any IPin through its enumerator. A pin that cannot enumerate yields an empty list,
// which Connect treats as having no preferences.
std::vector<MediaType> OfferedTypes(IPin* pin) {
  std::vector<MediaType> types;
  ComPtr<IEnumMediaTypes> e;
  if (FAILED(pin->EnumMediaTypes(e.ReleaseAndGetAddressOf())) || !e) return types;
  AM_MEDIA_TYPE* t = nullptr;
  while (e->Next(1, &t, nullptr) == S_OK && t) {
    types.emplace_back(*t);
    // The list holds its own copy by now, so the enumerator's allocation is freed on every pass.
    DeleteMediaType(t);
    t = nullptr;
  }
  return types;
}

// ---- DescribedPin ----

DescribedPin::DescribedPin(DescribedFilter* filter, PinDescription description)
    : filter_(filter), description_(std::move(description)) {}

// IUnknown is answered with the IPin pointer, and the property set sends its own queries here, so
// both interfaces show one COM identity. The property set exists only for a pin with a category;
// ids not handled here go to the filter's QueryPinInterface.
HRESULT DescribedPin::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IPin) {
    *out = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  if (iid == IID_IKsPropertySet) {
    if (description_.category == GUID_NULL) return E_NOINTERFACE;
    *out = static_cast<IKsPropertySet*>(&properties_);
    AddRef();
    return S_OK;
  }
  return filter_->QueryPinInterface(this, iid, out);
}

// ---- PinPropertySet ----

HRESULT PinPropertySet::QueryInterface(REFIID iid, void** out) { return pin_->QueryInterface(iid, out); }
ULONG PinPropertySet::AddRef() { return pin_->AddRef(); }
ULONG PinPropertySet::Release() { return pin_->Release(); }

// The set and id are checked first, so a caller can tell an unknown property from one that is
// known but read-only.
HRESULT PinPropertySet::Set(REFGUID set, DWORD id, void*, DWORD, void*, DWORD) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  return E_NOTIMPL;  // the category is the pin's own
}

// Supports the usual two steps: with null data it reports the 16 bytes needed, then it copies the
// GUID. The size is also reported when the buffer turns out too small.
HRESULT PinPropertySet::Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD data_size, DWORD* returned) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (!data && !returned) return E_POINTER;
  if (returned) *returned = sizeof(GUID);
  if (!data) return S_OK;  // the caller asked for the size
  if (data_size < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(data, &pin_->description().category, sizeof(GUID));
  return S_OK;
}

HRESULT PinPropertySet::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (support) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

// Holding any pin therefore keeps the whole filter alive. Two connected filters hold each other
// through their peers until a side is disconnected.
ULONG DescribedPin::AddRef() { return filter_->AddRef(); }
ULONG DescribedPin::Release() { return filter_->Release(); }

bool DescribedPin::IsConnected() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<bool>(peer_);
}

// Returns a counted reference, so the peer stays usable even if another thread disconnects
// meanwhile.
ComPtr<IPin> DescribedPin::Peer() const {
  std::lock_guard<std::mutex> hold(lock_);
  return peer_;
}

// Uses the filter's lock because EnumMediaTypes and Connect copy the list under it. Enumerators
// already handed out keep their old snapshot.
void DescribedPin::SetOfferedTypes(std::vector<MediaType> types) {
  std::lock_guard<std::recursive_mutex> hold(filter_->lock_);
  description_.offered = std::move(types);
}

// An empty list means opposite things by direction: an input pin without one takes any type, while
// an output pin without one has nothing to offer and refuses.
bool DescribedPin::Accepts(const AM_MEDIA_TYPE& type) const {
  const auto& list = description_.direction == PINDIR_INPUT ? description_.accepted : description_.offered;
  if (list.empty()) return description_.direction == PINDIR_INPUT;
  for (const auto& t : list) {
    if (PartialMatch(t.Get(), type)) return true;
  }
  return false;
}

HRESULT DescribedPin::TryConnect(IPin* receive_pin, const AM_MEDIA_TYPE& type) {
  if (!Accepts(type) || FAILED(ValidateMediaTypeFormat(type))) return VFW_E_TYPE_NOT_ACCEPTED;
  // The receiver decides first, so a refusal leaves this pin unchanged. lock_ is not held here,
  // since the receiver may call back into this pin, for instance through ConnectedTo.
  const HRESULT hr = receive_pin->ReceiveConnection(this, &type);
  if (FAILED(hr)) return hr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    peer_ = receive_pin;
    type_ = MediaType(type);
  }
  // Called after lock_ is released, so the hook can query the pin without deadlocking on the
  // non-recursive mutex.
  filter_->OnConnectionChanged(this, true);
  return S_OK;
}

// Only an unconnected output pin of a stopped filter can start a connection. A full type gets one
// attempt and its exact error; a missing or partial type is a search through candidates.
HRESULT DescribedPin::Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) {
  HRESULT hr = filter_->BeforeCall("IPin::Connect");
  if (FAILED(hr)) return hr;
  if (!receive_pin) return E_POINTER;
  if (description_.direction != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (filter_->state() != State_Stopped) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION other = PINDIR_OUTPUT;
  if (FAILED(receive_pin->QueryDirection(&other)) || other != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  if (type && IsFullType(*type)) return TryConnect(receive_pin, *type);

  // The receiver's preferred types come before this pin's own, so the first success follows the
  // receiver's order.
  std::vector<MediaType> candidates = OfferedTypes(receive_pin);
  {
    std::lock_guard<std::recursive_mutex> hold(filter_->lock_);
    for (const auto& t : description_.offered) candidates.push_back(t);
  }
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  for (const auto& t : candidates) {
    // A partial type only filters the candidates; the candidate itself is what gets proposed.
    if (type && !PartialMatch(*type, t.Get())) continue;
    hr = TryConnect(receive_pin, t.Get());
    if (SUCCEEDED(hr)) return S_OK;
    // An already connected receiver is the real reason for the failure, so it is kept; other
    // refusals end as VFW_E_NO_ACCEPTABLE_TYPES.
    if (hr == VFW_E_ALREADY_CONNECTED) last = hr;
  }
  return last;
}

// The input pin's half of a connection, called by the connector's TryConnect. Every check comes
// before anything is recorded, so a failure leaves no half-made connection on this side.
HRESULT DescribedPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  HRESULT hr = filter_->BeforeCall("IPin::ReceiveConnection");
  if (FAILED(hr)) return hr;
  if (!connector || !type) return E_POINTER;
  if (description_.direction != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (filter_->state() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (FAILED(ValidateMediaTypeFormat(*type))) return VFW_E_INVALIDMEDIATYPE;
  if (!Accepts(*type)) return VFW_E_TYPE_NOT_ACCEPTED;
  {
    std::lock_guard<std::mutex> hold(lock_);
    peer_ = connector;
    type_ = MediaType(*type);
  }
  filter_->OnConnectionChanged(this, true);
  return S_OK;
}

// Clears this side silently. Callers that want OnConnectionChanged must call it themselves, as
// Disconnect does; the destructor relies on no hook being run.
void DescribedPin::ForgetConnection() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    peer_.Reset();
    type_ = MediaType();
  }
}

// Undoes only this pin's side; the peer keeps its reference and must be disconnected by its own
// call. S_FALSE says there was nothing to undo.
HRESULT DescribedPin::Disconnect() {
  HRESULT hr = filter_->BeforeCall("IPin::Disconnect");
  if (FAILED(hr)) return hr;
  if (filter_->state() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (!IsConnected()) return S_FALSE;
  ForgetConnection();
  filter_->OnConnectionChanged(this, false);
  return S_OK;
}

HRESULT DescribedPin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  *pin = peer_.Get();
  if (!*pin) return VFW_E_NOT_CONNECTED;
  (*pin)->AddRef();
  return S_OK;
}

// The caller gets its own copy and must free its format block. When unconnected the structure is
// zeroed, so freeing it then is harmless.
HRESULT DescribedPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  if (!peer_) {
    std::memset(type, 0, sizeof(*type));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(type, &type_.Get());
}

HRESULT DescribedPin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  HRESULT hr = filter_->BeforeCall("IPin::QueryPinInfo");
  if (FAILED(hr)) return hr;
  // Handed out with a reference that the caller must release.
  info->pFilter = static_cast<IBaseFilter*>(filter_);
  info->pFilter->AddRef();
  info->dir = description_.direction;
  CopyToField(description_.name, info->achName, kMaxPinName);
  return S_OK;
}

HRESULT DescribedPin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = description_.direction;
  return S_OK;
}

// The name doubles as the id, which is what lets FindPin turn the result back into the pin.
HRESULT DescribedPin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = CoTaskStrDup(description_.name);
  return *id ? S_OK : E_OUTOFMEMORY;
}

// S_FALSE is a refusal, so callers must compare with S_OK instead of using SUCCEEDED.
HRESULT DescribedPin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  return Accepts(*type) && SUCCEEDED(ValidateMediaTypeFormat(*type)) ? S_OK : S_FALSE;
}

HRESULT DescribedPin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  HRESULT hr = filter_->BeforeCall("IPin::EnumMediaTypes");
  if (FAILED(hr)) return hr;
  std::vector<MediaType> snapshot;
  {
    std::lock_guard<std::recursive_mutex> hold(filter_->lock_);
    // Lists the offered types for input pins too, although Accepts judges those by the accepted
    // list. The copy lets the enumerator run without the lock.
    snapshot = description_.offered;
  }
  *types = new (std::nothrow) MediaTypeSnapshotEnum(std::move(snapshot));
  if (!*types) return E_OUTOFMEMORY;
  (*types)->AddRef();
  return S_OK;
}

// In DirectShow, E_NOTIMPL here means that every input pin is taken to feed every output pin.
HRESULT DescribedPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT DescribedPin::EndOfStream() {
  HRESULT hr = filter_->BeforeCall("IPin::EndOfStream");
  if (FAILED(hr)) return hr;
  if (description_.direction != PINDIR_INPUT) return E_UNEXPECTED;
  filter_->OnEndOfStream(this);
  return S_OK;
}

// Flushing and new segments have no state to change here; only the hook sees them.
HRESULT DescribedPin::BeginFlush() { return filter_->BeforeCall("IPin::BeginFlush"); }
HRESULT DescribedPin::EndFlush() { return filter_->BeforeCall("IPin::EndFlush"); }
HRESULT DescribedPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
  return filter_->BeforeCall("IPin::NewSegment");
}

// ---- DescribedFilter ----

DescribedFilter::DescribedFilter(IUnknown* outer, FilterDescription description, const char* log_name)
    : CUnknown(log_name, outer), description_(std::move(description)) {
  for (auto& p : description_.pins) pins_.push_back(std::make_unique<DescribedPin>(this, p));
}

DescribedFilter::~DescribedFilter() {
  // Connections hold references on peers; they go with the pins.
  for (auto& p : pins_) p->ForgetConnection();
  for (auto& p : removed_pins_) p->ForgetConnection();
}

HRESULT DescribedFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist) {
    return GetInterface(static_cast<IBaseFilter*>(this), out);
  }
  if (iid == IID_IUnknown) return CUnknown::NonDelegatingQueryInterface(iid, out);
  // Subclass interfaces come before the base class. Only E_NOINTERFACE falls through, so any other
  // error from the hook reaches the caller.
  const HRESULT hr = QueryExtraInterface(iid, out);
  if (hr != E_NOINTERFACE) return hr;
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// The default lets every call through. An override receives the method's name, and a failure it
// returns stops the call before any state changes; it is called before lock_ is taken.
HRESULT DescribedFilter::BeforeCall(const char*) { return S_OK; }
HRESULT DescribedFilter::QueryPinInterface(DescribedPin*, REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT DescribedFilter::QueryExtraInterface(REFIID, void** out) {
  *out = nullptr;
  return E_NOINTERFACE;
}
void DescribedFilter::OnConnectionChanged(DescribedPin*, bool) {}
// A filter without output pins is the end of the stream, so it reports completion to the graph.
// One with outputs stays silent by default.
void DescribedFilter::OnEndOfStream(DescribedPin*) {
  bool has_output = false;
  for (auto* p : Pins()) has_output |= p->direction() == PINDIR_OUTPUT;
  if (!has_output) NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

HRESULT DescribedFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  ComPtr<IMediaEventSink> sink;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!graph_) return E_UNEXPECTED;
    graph_->QueryInterface(IID_IMediaEventSink, sink.OutVoid());
  }
  if (!sink) return E_NOINTERFACE;
  // Sent outside the lock, because the sink may call back into the filter from another thread and
  // would otherwise block.
  return sink->Notify(code, param1, param2);
}

HRESULT DescribedFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  HRESULT hr = BeforeCall("IPersist::GetClassID");
  if (FAILED(hr)) return hr;
  *clsid = description_.clsid;
  return S_OK;
}

HRESULT DescribedFilter::Stop() {
  HRESULT hr = BeforeCall("IMediaFilter::Stop");
  if (FAILED(hr)) return hr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  state_ = State_Stopped;
  return S_OK;
}

HRESULT DescribedFilter::Pause() {
  HRESULT hr = BeforeCall("IMediaFilter::Pause");
  if (FAILED(hr)) return hr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  state_ = State_Paused;
  return S_OK;
}

// The start time is ignored: the state changes at once, as in Stop and Pause.
HRESULT DescribedFilter::Run(REFERENCE_TIME) {
  HRESULT hr = BeforeCall("IMediaFilter::Run");
  if (FAILED(hr)) return hr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  state_ = State_Running;
  return S_OK;
}

// The time-out is ignored because no state change is ever left pending.
HRESULT DescribedFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *state = state_;
  return S_OK;
}

HRESULT DescribedFilter::SetSyncSource(IReferenceClock* clock) {
  HRESULT hr = BeforeCall("IMediaFilter::SetSyncSource");
  if (FAILED(hr)) return hr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  clock_ = clock;
  return S_OK;
}

HRESULT DescribedFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return clock_.CopyTo(clock);
}

HRESULT DescribedFilter::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  HRESULT hr = BeforeCall("IBaseFilter::EnumPins");
  if (FAILED(hr)) return hr;
  {
    // Straight from the pin list: one copy, in the enumerator.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    *pins = new (std::nothrow) PinListEnum(this, pins_);
  }
  if (!*pins) return E_OUTOFMEMORY;
  (*pins)->AddRef();
  return S_OK;
}

// With duplicate names the first pin in list order wins, so names should be unique within a
// filter.
HRESULT DescribedFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  const std::u16string wanted(id);
  for (auto* p : Pins()) {
    if (p->name() == wanted) {
      *pin = p;
      p->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT DescribedFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  HRESULT hr = BeforeCall("IBaseFilter::QueryFilterInfo");
  if (FAILED(hr)) return hr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  CopyToField(name_, info->achName, kMaxFilterName);
  // May be null when the filter is in no graph; otherwise the caller must release it.
  info->pGraph = graph_;
  if (graph_) graph_->AddRef();
  return S_OK;
}

// A null graph means leaving, and it clears the name too.
HRESULT DescribedFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  HRESULT hr = BeforeCall("IBaseFilter::JoinFilterGraph");
  if (FAILED(hr)) return hr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  graph_ = graph;
  name_ = graph && name ? std::u16string(name) : std::u16string();
  return S_OK;
}

HRESULT DescribedFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

// Appends the filters connected upstream of the input pins, in pin order. The pointers carry no
// reference and are good only while the connections last. A filter feeding two inputs appears
// twice.
void DescribedFilter::AppendFeedingFilters(std::vector<IBaseFilter*>& feeding) {
  if (FAILED(BeforeCall("IBaseFilter::EnumPins"))) return;
  // The pin list as EnumPins takes it, kept on the stack for the usual few.
  constexpr size_t kInline = 8;
  DescribedPin* inline_list[kInline];
  std::vector<DescribedPin*> long_list;
  DescribedPin** list = inline_list;
  size_t count = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    count = pins_.size();
    if (count > kInline) {
      long_list.reserve(count);
      for (auto& p : pins_) long_list.push_back(p.get());
      list = long_list.data();
    } else {
      for (size_t i = 0; i < count; ++i) inline_list[i] = pins_[i].get();
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (list[i]->direction() != PINDIR_INPUT) continue;
    const ComPtr<IPin> peer = list[i]->Peer();
    if (!peer) continue;
    // The short cut needs the exact class: a subclass could override QueryPinInfo, so it takes the
    // general path below.
    if (typeid(*peer.Get()) == typeid(DescribedPin)) {
      // The filter QueryPinInfo would name, after the same hook.
      DescribedFilter* up = static_cast<DescribedPin*>(peer.Get())->filter_;
      if (SUCCEEDED(up->BeforeCall("IPin::QueryPinInfo"))) feeding.push_back(up);
      continue;
    }
    PIN_INFO info{};
    if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
      feeding.push_back(info.pFilter);
      // Gives back the reference from QueryPinInfo; the connected peer still keeps the filter
      // alive.
      info.pFilter->Release();
    }
  }
}

// A snapshot, so callers can loop without holding the lock. Its pointers last as long as the
// filter, even for pins removed later.
std::vector<DescribedPin*> DescribedFilter::Pins() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::vector<DescribedPin*> list;
  for (auto& p : pins_) list.push_back(p.get());
  return list;
}

size_t DescribedFilter::PinCount() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return pins_.size();
}

// The returned pointer survives later additions, since growing the vector moves only the owning
// pointers and not the pins.
DescribedPin* DescribedFilter::AddPin(PinDescription description) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  pins_.push_back(std::make_unique<DescribedPin>(this, std::move(description)));
  return pins_.back().get();
}

// Disconnects before taking the filter's lock, so the peer's code does not run under it.
void DescribedFilter::RemovePin(DescribedPin* pin) {
  ComPtr<IPin> peer = pin->Peer();
  if (peer) {
    peer->Disconnect();
    pin->ForgetConnection();
  }
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (auto it = pins_.begin(); it != pins_.end(); ++it) {
    if (it->get() == pin) {
      // Kept instead of deleted: callers and enumerators may still hold the pin, whose references
      // keep only the filter alive.
      removed_pins_.push_back(std::move(*it));
      pins_.erase(it);
      return;
    }
  }
}

FILTER_STATE DescribedFilter::state() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return state_;
}

// Adds no reference for the caller, unlike QueryFilterInfo.
IFilterGraph* DescribedFilter::graph() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return graph_;
}

}  // namespace lumi
