// The extension facet (calls on the filter extension interface, one stamped
// with the graph's clock) and the component facet (a session on an outside
// component made through the class registry).
#include "core/component_facets.h"

#include <cstring>
#include <memory>
#include <new>

#include "com/com_runtime.h"
#include "control/audio_facet_creators.h"
#include "control/facet_plumbing.h"
#include "core/engine_helpers.h"
#include "media/filter_interfaces.h"

namespace priv = lumi::priv;
using lumi::CallPrivate;
using lumi::ComPtr;

namespace {

namespace ComponentSessionMethods = priv::ComponentSession;

// GetRecord copies this many bytes whatever the filter filled in, so the caller's buffer must be
// at least this large.
constexpr size_t kExtensionRecordSize = 13400;
// The same holds for the buffer given to GetInfoBlock.
constexpr size_t kInfoBlockSize = 26180;

// Nothing is cached: every operation looks its interface up and releases it.
class CExtensionFacet final : public ExtensionFacet {
 public:
  explicit CExtensionFacet(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {}
  ~CExtensionFacet() override = default;

  HRESULT Reserved1(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT IsAvailable(int32_t* available) override {
    if (!available) return E_POINTER;
    *available = 0;
    ComPtr<IUnknown> extension;
    // The query itself is the test: the interface is not called, and the ComPtr releases it on
    // return. A failure leaves the caller's value at 0.
    const HRESULT hr = control::QueryGraph(engine_, priv::FilterExtension::kIid, extension.OutVoid());
    if (FAILED(hr)) return PassHResult(hr);
    *available = 1;
    return 0;
  }
  HRESULT Call3(uintptr_t v) override { return control::ForwardOnce<priv::FilterExtension::Call3>(engine_, v); }
  HRESULT Call4(uintptr_t a, uintptr_t b) override { return control::ForwardOnce<priv::FilterExtension::Call4>(engine_, a, b); }
  HRESULT Call5(uintptr_t a, uintptr_t b) override { return control::ForwardOnce<priv::FilterExtension::Call5>(engine_, a, b); }
  HRESULT GetClockTime(int64_t* time) override {
    if (!time) return E_POINTER;
    ComPtr<IMediaFilter> filter;
    HRESULT hr = control::QueryGraph(engine_, filter);
    if (FAILED(hr)) return PassHResult(hr);
    ComPtr<IReferenceClock> clock;
    hr = filter->GetSyncSource(clock.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return PassHResult(hr);
    // A graph running without a clock answers success with a null pointer, so the result code
    // alone is not enough.
    if (!clock) return E_NOINTERFACE;
    // GetTime may answer S_FALSE when the time has not advanced since the last call. That is
    // passed on, and the time is still valid.
    return clock->GetTime(time);
  }
  // The caller's record changes only when the filter answered.
  HRESULT GetRecord(uintptr_t a, uintptr_t b, uintptr_t c, void* record) override {
    if (!record) return E_POINTER;
    // The trailing parentheses zero the block, so bytes the filter leaves unwritten reach the
    // caller as 0 and not as stray heap contents.
    std::unique_ptr<uint8_t[]> local(new (std::nothrow) uint8_t[kExtensionRecordSize]());
    if (!local) return E_OUTOFMEMORY;
    const HRESULT hr = control::ForwardOnce<priv::FilterExtension::GetRecord>(engine_, a, b, c,
                                                                              static_cast<void*>(local.get()));
    if (FAILED(hr)) return PassHResult(hr);
    std::memcpy(record, local.get(), kExtensionRecordSize);
    return 0;
  }
  HRESULT CallWithClockTime(uintptr_t a, void* record) override {
    int64_t time = 0;
    const HRESULT hr = GetClockTime(&time);
    // FAILED lets the clock's S_FALSE through, as it should: the time was still written.
    if (FAILED(hr)) return hr;
    const auto word = static_cast<uint64_t>(time);
    // The time goes as two 32-bit halves, low first: 0x100000002 is sent as 2, then 1. It was made
    // unsigned beforehand so that the shift brings in no sign bits.
    return GetRecord(a, static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32), record);
  }

 private:
  CMMAPI* engine_;
};

constexpr GUID kComponentClass = {0x889CA1C3, 0xE115, 0x47E1, {0x88, 0xEC, 0x20, 0xDF, 0x64, 0x4E, 0x98, 0x2A}};
// Only -1 means closed, so a session numbered 0 counts as open.
constexpr int32_t kNoSession = -1;

// The block descriptor of the component's information call.
struct InfoBlockDescriptor {
  // The component reads this structure by layout, so the order and widths of the fields must stay.
  // In a 64-bit build the compiler pads after `size` to align the pointer.
  uint32_t reserved0;
  uint32_t reserved1;
  uint32_t size;
  void* data;
};

// 16-byte items as the component fills them; the first three words are
// kept.
struct ComponentItem {
  // Arrays of these are passed as raw memory with a count of items, so the size must stay at 16
  // bytes even though the last word is not used.
  int32_t words[4];
};

class CComponentFacet final : public ComponentFacet, public ComponentFacetLists {
 public:
  explicit CComponentFacet(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {}
  ~CComponentFacet() = default;

  HRESULT Reserved0(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Reserved1(uintptr_t) override { return E_NOTIMPL; }
  HRESULT Reserved2(uintptr_t) override { return E_NOTIMPL; }

  // Takes over `name` whatever the outcome, so the caller must not free or use it after the call.
  HRESULT Open(BSTR name) override {
    lumi::BStr owned;  // freed on every path
    owned.Attach(name);
    HRESULT hr = Create();
    if (FAILED(hr)) return hr;
    // One session is held at a time. The earlier one is closed before the new one is tried, so a
    // failed Open leaves none open. The answer can be ignored, since Close fails only when the
    // component cannot be made, and it exists by now.
    Close();
    hr = CallPrivate<ComponentSessionMethods::Open>(component_.Get(), owned.Get(), 0, &session_, 0);
    if (FAILED(hr)) {
      // The failed call may have written to session_, and any value but -1 would make Ready accept
      // it.
      session_ = kNoSession;
      return PassHResult(hr);
    }
    return 0;
  }
  HRESULT Close() override {
    // Comes before the session check, so closing a facet that was never opened still makes the
    // component and reports a failure to do so.
    HRESULT hr = Create();
    if (FAILED(hr)) return hr;
    if (session_ == kNoSession) return 0;
    // The session is forgotten whatever the component answers, so a second Close does nothing and
    // returns 0.
    CallPrivate<ComponentSessionMethods::Close>(component_.Get(), session_, 0);
    session_ = kNoSession;
    return 0;
  }
  HRESULT IsFlagSet(int32_t* flag) override {
    if (!flag) return E_POINTER;
    HRESULT hr = Ready();
    if (FAILED(hr)) return hr;
    int32_t word = 0;
    // Read into a local so that a failure leaves the caller's flag as it was. Any nonzero word
    // becomes 1.
    hr = CallPrivate<ComponentSessionMethods::GetFlag>(component_.Get(), session_, &word);
    if (FAILED(hr)) return PassHResult(hr);
    *flag = word != 0 ? 1 : 0;
    return hr;
  }
  HRESULT GetIdCount(int32_t* count) override {
    if (!count) return E_POINTER;
    int32_t a = 0, b = 0;
    // Fails only without a component or a session. If the first count is 3 and the second cannot
    // be read, the answer is 3.
    const HRESULT hr = Counts(a, b);
    if (FAILED(hr)) return hr;
    *count = a + b;
    return 0;
  }
  HRESULT GetIds(std::vector<int32_t>* ids) override {
    if (!ids) return E_POINTER;
    ids->clear();
    int32_t a = 0, b = 0;
    // The two lists are joined, the A ids before the B ids. Each is optional: with counts of 3 and
    // 2 and a failing B call, the list holds 3 ids and the answer is still 0. It can therefore be
    // shorter than GetIdCount says.
    const HRESULT hr = Counts(a, b);
    if (FAILED(hr)) return hr;
    if (a > 0) {
      std::vector<int32_t> part(static_cast<size_t>(a));
      if (SUCCEEDED(CallPrivate<ComponentSessionMethods::GetIdsA>(component_.Get(), session_, a, part.data())))
        ids->insert(ids->end(), part.begin(), part.end());
    }
    if (b > 0) {
      std::vector<int32_t> part(static_cast<size_t>(b));
      // The B call has one more output than the A call; its value is not used.
      int32_t scratch = 0;
      if (SUCCEEDED(CallPrivate<ComponentSessionMethods::GetIdsB>(component_.Get(), session_, &scratch, b, part.data())))
        ids->insert(ids->end(), part.begin(), part.end());
    }
    return 0;
  }
  HRESULT GetRecordCount(int32_t kind, int32_t* count) override {
    if (!count) return E_POINTER;
    const HRESULT hr = Ready();
    if (FAILED(hr)) return hr;
    return CallPrivate<ComponentSessionMethods::GetRecordCount>(component_.Get(), session_, kind, count);
  }
  HRESULT GetRecords(int32_t kind, std::vector<ArrayRecord>* records) override {
    if (!records) return E_POINTER;
    // Cleared before anything can fail, so the caller never finds records of an earlier call after
    // an error.
    records->clear();
    std::vector<ComponentItem> items;
    const HRESULT hr = ReadItems(kind, items);
    if (FAILED(hr) || items.empty()) return hr;
    AppendRecords(items, *records);
    return hr;
  }
  HRESULT GetRangeRecordCount(int32_t kind, uint32_t startMs, uint32_t endMs, int32_t* count) override {
    if (!count) return E_POINTER;
    const HRESULT hr = Ready();
    if (FAILED(hr)) return hr;
    return CallPrivate<ComponentSessionMethods::GetRangeRecordCount>(component_.Get(), session_, kind, Ticks(startMs), Ticks(endMs),
                                                     count);
  }
  HRESULT GetRangeRecords(int32_t kind, uint32_t startMs, uint32_t endMs, std::vector<ArrayRecord>* records) override {
    if (!records) return E_POINTER;
    records->clear();
    int32_t count = 0;
    // The count sizes the buffer for the read below, so both calls must be given the same kind and
    // range.
    HRESULT hr = GetRangeRecordCount(kind, startMs, endMs, &count);
    if (FAILED(hr)) return hr;
    // No records in the range is a success with an empty list.
    if (count <= 0) return 0;
    std::vector<ComponentItem> items(static_cast<size_t>(count));
    hr = CallPrivate<ComponentSessionMethods::GetRangeRecords>(component_.Get(), session_, kind, Ticks(startMs), Ticks(endMs), count,
                                               static_cast<void*>(items.data()));
    if (SUCCEEDED(hr)) AppendRecords(items, *records);
    return hr;
  }
  HRESULT GetInfoBlock(void* buffer) override {
    if (!buffer) return E_POINTER;
    HRESULT hr = Ready();
    if (FAILED(hr)) return hr;
    // The component writes to a block of the facet's own, so the caller's buffer is left alone if
    // the call fails.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kInfoBlockSize]());
    if (!block) return E_OUTOFMEMORY;
    InfoBlockDescriptor descriptor{0, 0, kInfoBlockSize, block.get()};
    hr = CallPrivate<ComponentSessionMethods::GetInfoBlock>(component_.Get(), session_, 123, 1, static_cast<void*>(&descriptor));
    if (SUCCEEDED(hr)) std::memcpy(buffer, block.get(), kInfoBlockSize);
    return hr;
  }
  // Items taken two at a time: an odd last item is dropped.
  HRESULT GetPairs(std::vector<ArrayPair>* pairs) override {
    if (!pairs) return E_POINTER;
    pairs->clear();
    std::vector<ComponentItem> items;
    // Pairs have no call of their own: they are the items of kind 122, read like any other
    // records.
    const HRESULT hr = ReadItems(122, items);
    if (FAILED(hr) || items.empty()) return hr;
    // Only the first word of each item is used. Five items give two pairs, from items 0 and 1 and
    // items 2 and 3. Testing i + 1 keeps the second index inside the list.
    for (size_t i = 0; i + 1 < items.size(); i += 2) pairs->push_back({items[i].words[0], items[i + 1].words[0]});
    return hr;
  }

  void* InnerInterface(int32_t id) override {
    // The cast is needed because the second base lies at another address than the object itself,
    // and the void pointer loses the type that would correct it.
    return id == 25 ? static_cast<ComponentFacetLists*>(this) : nullptr;
  }

  HRESULT GetIdArray(IntArray** out) override {
    // The array methods reuse the list methods through Hand, so their checks and failure codes are
    // the same.
    return Hand(out, [this](std::vector<int32_t>* l) { return GetIds(l); });
  }
  HRESULT GetRecordArray(int32_t kind, RecordArray** out) override {
    return Hand(out, [this, kind](std::vector<ArrayRecord>* l) { return GetRecords(kind, l); });
  }
  HRESULT GetRangeRecordArray(int32_t kind, uint32_t startMs, uint32_t endMs, RecordArray** out) override {
    return Hand(out, [=](std::vector<ArrayRecord>* l) { return GetRangeRecords(kind, startMs, endMs, l); });
  }
  HRESULT GetPairArray(PairArray** out) override {
    return Hand(out, [this](std::vector<ArrayPair>* l) { return GetPairs(l); });
  }

 private:

  // Milliseconds to units of 100 ns. The value is widened first because the product soon outgrows
  // 32 bits: 500000 ms gives 5000000000.
  static uint64_t Ticks(uint32_t ms) { return static_cast<uint64_t>(ms) * 10000u; }

  // The component, made on first use and kept until the engine goes.
  HRESULT Create() {
    if (component_) return S_OK;
    const HRESULT hr = CoCreateInstance(kComponentClass, nullptr, CLSCTX_ALL,
                                              priv::ComponentSession::kIid, component_.OutVoid());
    if (FAILED(hr) || !component_) {
      // Leaves the pointer empty so that the next operation tries again. Success without an
      // interface is reported as E_NOINTERFACE.
      component_.Reset();
      return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
    }
    return S_OK;
  }
  // The component and an open session.
  HRESULT Ready() {
    const HRESULT hr = Create();
    if (FAILED(hr)) return hr;
    // Tells a missing session from a missing component, whose creation error is returned above.
    return session_ == kNoSession ? E_UNEXPECTED : S_OK;
  }
  // Counts start at 0: a failing count method adds nothing.
  HRESULT Counts(int32_t& a, int32_t& b) {
    a = b = 0;
    const HRESULT hr = Ready();
    if (FAILED(hr)) return hr;
    // A negative count is treated as none, because converted to a vector's size it would become
    // enormous.
    if (FAILED(CallPrivate<ComponentSessionMethods::GetIdCountA>(component_.Get(), session_, &a)) || a < 0) a = 0;
    if (FAILED(CallPrivate<ComponentSessionMethods::GetIdCountB>(component_.Get(), session_, &b)) || b < 0) b = 0;
    return S_OK;
  }
  HRESULT ReadItems(int32_t kind, std::vector<ComponentItem>& items) {
    int32_t count = 0;
    HRESULT hr = GetRecordCount(kind, &count);
    if (FAILED(hr)) return hr;
    // Returns success with `items` empty, which callers must test before using the items.
    if (count <= 0) return 0;
    items.assign(static_cast<size_t>(count), ComponentItem{});
    hr = CallPrivate<ComponentSessionMethods::GetRecords>(component_.Get(), session_, kind, count, static_cast<void*>(items.data()));
    // A failed read may have filled some items; clearing them keeps partial data from callers.
    if (FAILED(hr)) items.clear();
    return hr;
  }
  static void AppendRecords(const std::vector<ComponentItem>& items, std::vector<ArrayRecord>& records) {
    // Three of the four words are carried over, and the record's last field is set to 0.
    for (const auto& item : items) records.push_back({{item.words[0], item.words[1], item.words[2]}, 0});
  }
  // The list the main slot fills, copied into a new array for the client.
  template <class Item, typename Fill>
  static HRESULT Hand(ArrayObject<Item>** out, Fill fill) {
    if (!out) return E_POINTER;
    std::vector<Item> list;
    // The list is filled before the array is made, so on any failure nothing is allocated and the
    // caller's pointer is not written. Other success codes become 0.
    const HRESULT hr = fill(&list);
    if (FAILED(hr)) return hr;
    auto* array = new (std::nothrow) ArrayObject<Item>(list);
    if (!array) return E_OUTOFMEMORY;
    *out = array;
    return 0;
  }

  // Borrowed, not owned: the facet neither deletes nor releases it, so the engine must outlive the
  // facet.
  CMMAPI* engine_;
  ComPtr<IUnknown> component_;
  // Meaningful only together with component_, which issued it; Open and Close are the two places
  // that change it.
  int32_t session_ = kNoSession;
};

}  // namespace

PartCreator<ExtensionFacet> ExtensionFacetCreator() { return control::CreatorOf<ExtensionFacet, CExtensionFacet>(); }
PartCreator<ComponentFacet> ComponentFacetCreator() { return control::CreatorOf<ComponentFacet, CComponentFacet>(); }
