// The small iterators every graph walk uses: filters of a graph, pins of a
// filter (all, input only, output only), devices of a category, media types
// of a pin. Plain classes on the stack; each releases what it holds.
#pragma once

#include "media/media.h"

struct FilterInfoRecord {
  IFilterGraph* graph = nullptr;  // one reference, or null
  char16_t wideName[128] = {};
  char ansiName[128] = {};
  HRESULT Fill(IBaseFilter* filter);
  void Clear();
};

struct PinInfoRecord {
  IBaseFilter* owner = nullptr;  // one reference, or null
  int32_t direction = PINDIR_INPUT;
  char16_t wideName[128] = {};
  char ansiName[128] = {};
  HRESULT Fill(IPin* pin);
  void Clear();
};

class CFilterEnumerator {
 public:
  explicit CFilterEnumerator(IUnknown* graph);
  ~CFilterEnumerator();
  CFilterEnumerator(const CFilterEnumerator&) = delete;
  CFilterEnumerator& operator=(const CFilterEnumerator&) = delete;
  void Attach(IUnknown* graph);
  void Reset();
  void Next();
  void Detach();

  IEnumFilters* enumeration = nullptr;
  int32_t attached = 0;
  IBaseFilter* current = nullptr;  // lent to the caller
  FilterInfoRecord info;
  int32_t end = 1;
};

class PinEnumerator {
 public:
  PinEnumerator() = default;
  explicit PinEnumerator(IUnknown* filter);
  virtual ~PinEnumerator();
  PinEnumerator(const PinEnumerator&) = delete;
  PinEnumerator& operator=(const PinEnumerator&) = delete;
  virtual HRESULT Reset();
  virtual HRESULT Next();
  void Attach(IUnknown* filter);
  void Detach();
  // The current pin's category (IKsPropertySet), or a zero GUID.
  GUID GetCurrentPinCategory();

  IEnumPins* enumeration = nullptr;
  int32_t attached = 0;
  IPin* current = nullptr;  // lent to the caller
  PinInfoRecord info;
  int32_t end = 1;

 protected:
  HRESULT BaseReset();
  HRESULT BaseNext();
};

class InputPinEnumerator : public PinEnumerator {
 public:
  explicit InputPinEnumerator(IUnknown* filter);
  HRESULT Reset() override;
  HRESULT Next() override;
};

class OutputPinEnumerator : public PinEnumerator {
 public:
  explicit OutputPinEnumerator(IUnknown* filter);
  HRESULT Reset() override;
  HRESULT Next() override;
};

// A walk over a graph's filters that takes no names: for the look-ups
// that need only the filters themselves (the named walk asks each filter
// for its information on every step).
class BareFilterWalk {
 public:
  explicit BareFilterWalk(IFilterGraph* graph) {
    if (graph && (graph->EnumFilters(&enumeration_) != S_OK || !enumeration_)) enumeration_ = nullptr;
  }
  ~BareFilterWalk() {
    if (current_) current_->Release();
    if (enumeration_) enumeration_->Release();
  }
  BareFilterWalk(const BareFilterWalk&) = delete;
  BareFilterWalk& operator=(const BareFilterWalk&) = delete;
  // Steps to the next filter (the first at the start); false at the end.
  bool Next() {
    if (current_) current_->Release();
    current_ = nullptr;
    if (!enumeration_ || enumeration_->Next(1, &current_, nullptr) != S_OK || !current_) {
      current_ = nullptr;
      return false;
    }
    return true;
  }
  IBaseFilter* current() const { return current_; }  // lent to the caller

 private:
  IEnumFilters* enumeration_ = nullptr;
  IBaseFilter* current_ = nullptr;
};

// A walk over a filter's pins of one direction that takes no names, by
// each pin's own direction; a pin that cannot tell counts as an input, as
// in the named pin walks.
class BarePinWalk {
 public:
  BarePinWalk(IBaseFilter* filter, PIN_DIRECTION direction) : direction_(direction) {
    if (filter && (FAILED(filter->EnumPins(&enumeration_)) || !enumeration_)) enumeration_ = nullptr;
  }
  ~BarePinWalk() {
    if (current_) current_->Release();
    if (enumeration_) enumeration_->Release();
  }
  BarePinWalk(const BarePinWalk&) = delete;
  BarePinWalk& operator=(const BarePinWalk&) = delete;
  // Steps to the next pin of the direction (the first at the start); false
  // at the end.
  bool Next();
  IPin* current() const { return current_; }  // lent to the caller
  // Back to the start of the same enumeration (its Reset): the next Next
  // steps to the first pin of the direction again.
  void Restart() {
    if (current_) current_->Release();
    current_ = nullptr;
    if (enumeration_) enumeration_->Reset();
  }

 private:
  IEnumPins* enumeration_ = nullptr;
  IPin* current_ = nullptr;
  PIN_DIRECTION direction_;
};

// Whether a filter has input pins and output pins, from one pass over its
// pins, directions taken as the bare pin walk takes them.
struct PinSides {
  bool input = false;
  bool output = false;
};
PinSides FilterPinSides(IBaseFilter* filter);

class MonikerEnumerator {
 public:
  explicit MonikerEnumerator(REFCLSID category);
  virtual ~MonikerEnumerator();
  MonikerEnumerator(const MonikerEnumerator&) = delete;
  MonikerEnumerator& operator=(const MonikerEnumerator&) = delete;
  void Reset();
  void Next();
  void ReleaseCurrent();
  // The current device's property as ANSI text in one process-wide buffer
  // (overwritten by the next call); empty when it cannot be read.
  const char* ReadProperty(const char16_t* name);

  IEnumMoniker* enumeration = nullptr;
  IMoniker* current = nullptr;
  int32_t end = 1;
};

class MediaTypeEnumerator {
 public:
  explicit MediaTypeEnumerator(IPin* pin);
  ~MediaTypeEnumerator();
  MediaTypeEnumerator(const MediaTypeEnumerator&) = delete;
  MediaTypeEnumerator& operator=(const MediaTypeEnumerator&) = delete;
  void Reset();
  void Next();
  void Release();

  IEnumMediaTypes* enumeration = nullptr;
  AM_MEDIA_TYPE* current = nullptr;
  int32_t end = 1;
};
