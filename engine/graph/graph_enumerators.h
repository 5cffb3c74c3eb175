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
