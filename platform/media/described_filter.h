// A filter built from a description: class id, default name, and pins with
// the media types they offer and accept. The stand-ins of the system's own
// filters and the test kit's fakes are made from it.
//
// Promises:
// - Pins are separate objects whose references count on the filter; a pin
//   removed at run time stays valid (disconnected) while the filter lives.
// - An output pin's Connect negotiates: with a fully given type only that
//   type; otherwise the receiving pin's offered types, then its own, each
//   filtered by a partial type when one is given; the first that both sides
//   accept wins. Errors: VFW_E_INVALID_DIRECTION (input pin), 
//   VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED, VFW_E_NO_ACCEPTABLE_TYPES.
// - ReceiveConnection refuses a format block shorter than its format type
//   needs (VFW_E_INVALIDMEDIATYPE) and a type the pin does not accept
//   (VFW_E_TYPE_NOT_ACCEPTED).
// - The filter keeps a plain pointer to its graph (the graph holds the
//   filter): the graph clears it through JoinFilterGraph(nullptr, ...).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/control_interfaces.h"
#include "media/enumerators.h"

namespace lumi {

struct PinDescription {
  std::u16string name;
  PIN_DIRECTION direction = PINDIR_INPUT;
  std::vector<MediaType> offered;   // what EnumMediaTypes lists
  std::vector<MediaType> accepted;  // partial types taken on input; empty: any
  // Not GUID_NULL: the pin answers IKsPropertySet with this category
  // (AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, read-only).
  GUID category = GUID_NULL;
};

struct FilterDescription {
  CLSID clsid = GUID_NULL;
  std::u16string name;  // the name the filter registers under
  std::vector<PinDescription> pins;
};

class DescribedFilter;
class DescribedPin;

// A pin's property set: its category, read-only. Other sets answer
// E_PROP_SET_UNSUPPORTED, other properties E_PROP_ID_UNSUPPORTED.
class PinPropertySet final : public IKsPropertySet {
 public:
  explicit PinPropertySet(DescribedPin* pin) : pin_(pin) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Set(REFGUID set, DWORD id, void* instance, DWORD instance_size, void* data, DWORD data_size) override;
  HRESULT Get(REFGUID set, DWORD id, void* instance, DWORD instance_size, void* data, DWORD data_size,
              DWORD* returned) override;
  HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

 private:
  DescribedPin* pin_;
};

class LUMI_MEDIA_API DescribedPin final : public IPin {
 public:
  DescribedPin(DescribedFilter* filter, PinDescription description);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT QueryId(LPWSTR* id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  const PinDescription& description() const { return description_; }
  PIN_DIRECTION direction() const { return description_.direction; }
  const std::u16string& name() const { return description_.name; }
  bool IsConnected() const;
  ComPtr<IPin> Peer() const;
  // Replaces the offered types (a splitter learns them from its source).
  void SetOfferedTypes(std::vector<MediaType> types);

 private:
  friend class DescribedFilter;
  bool Accepts(const AM_MEDIA_TYPE& type) const;
  HRESULT TryConnect(IPin* receive_pin, const AM_MEDIA_TYPE& type);
  void ForgetConnection();

  DescribedFilter* filter_;
  PinDescription description_;
  PinPropertySet properties_{this};
  mutable std::mutex lock_;
  ComPtr<IPin> peer_;
  MediaType type_;
};

class LUMI_MEDIA_API DescribedFilter : public CUnknown, public IBaseFilter {
 public:
  DescribedFilter(IUnknown* outer, FilterDescription description, const char* log_name = "DescribedFilter");
  ~DescribedFilter() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IPersist / IMediaFilter
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD timeout_ms, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  // Final: AppendFeedingFilters answers as a walk of these pins.
  HRESULT EnumPins(IEnumPins** pins) final;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT QueryVendorInfo(LPWSTR* info) override;

  // Pins in order; the pointers stay valid while the filter lives.
  std::vector<DescribedPin*> Pins() const;
  // How many pins there are, without a copy of the list.
  size_t PinCount() const;
  // Appends the filter behind each connected input pin, in pin order: what
  // EnumPins, ConnectedTo and each peer's QueryPinInfo find, the same calls
  // reaching BeforeCall, without an enumerator or a reference per pin. The
  // pointers are lent: the graph holding both filters keeps them.
  void AppendFeedingFilters(std::vector<IBaseFilter*>& feeding);
  DescribedPin* AddPin(PinDescription description);
  // Disconnects the pin (and its peer) and takes it out of the list.
  void RemovePin(DescribedPin* pin);
  FILTER_STATE state() const;
  IFilterGraph* graph() const;
  const FilterDescription& description() const { return description_; }
  // Sends an event to the graph's sink (when the graph has one).
  HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

 protected:
  // Called at the start of every filter and pin method with its name; a
  // failure is returned by the method instead of doing it. Test fakes record
  // and inject failures here.
  virtual HRESULT BeforeCall(const char* method);
  // Further interfaces of derived filters.
  virtual HRESULT QueryExtraInterface(REFIID iid, void** out);
  // Further interfaces of a pin (beyond IPin and its property set); the
  // interface must count its references on the filter and answer
  // QueryInterface through the pin.
  virtual HRESULT QueryPinInterface(DescribedPin* pin, REFIID iid, void** out);
  // A pin was connected or disconnected (splitters make their outputs here).
  virtual void OnConnectionChanged(DescribedPin* pin, bool connected);
  // An input pin of a filter without outputs got end of stream.
  virtual void OnEndOfStream(DescribedPin* pin);

 private:
  friend class DescribedPin;

  FilterDescription description_;
  mutable std::recursive_mutex lock_;
  std::vector<std::unique_ptr<DescribedPin>> pins_;
  std::vector<std::unique_ptr<DescribedPin>> removed_pins_;
  IFilterGraph* graph_ = nullptr;
  std::u16string name_;
  FILTER_STATE state_ = State_Stopped;
  ComPtr<IReferenceClock> clock_;
};

// Copies text into a fixed UTF-16 field, cut to the field less one.
LUMI_MEDIA_API void CopyToField(const std::u16string& text, WCHAR* field, size_t field_chars);
// A CoTaskMemAlloc'd copy of the text.
LUMI_MEDIA_API LPWSTR CoTaskStrDup(const std::u16string& text);

}  // namespace lumi
