#include "graph/graph_enumerators.h"

#include <cstring>
#include <mutex>

#include "com/com_runtime.h"
#include "types/text.h"

namespace {

// WideCharToMultiByte(CP_ACP) into a 128-byte field: UTF-8, cut whole.
void ToAnsiField(const char16_t* wide, char* field) {
  std::string text = lumi::Utf16ToUtf8(wide);
  if (text.size() > 127) {
    size_t cut = 127;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  std::memcpy(field, text.c_str(), text.size() + 1);
}

}  // namespace

HRESULT FilterInfoRecord::Fill(IBaseFilter* filter) {
  if (!filter) return S_FALSE;
  FILTER_INFO fi{};
  HRESULT hr = filter->QueryFilterInfo(&fi);
  if (FAILED(hr)) return hr;
  if (graph) graph->Release();
  graph = fi.pGraph;
  std::memcpy(wideName, fi.achName, sizeof(wideName));
  wideName[127] = 0;
  ToAnsiField(wideName, ansiName);
  return S_OK;
}

void FilterInfoRecord::Clear() {
  if (graph) graph->Release();
  graph = nullptr;
  std::memset(wideName, 0, sizeof(wideName));
  std::memset(ansiName, 0, sizeof(ansiName));
}

HRESULT PinInfoRecord::Fill(IPin* pin) {
  if (!pin) return S_FALSE;
  PIN_INFO pi{};
  HRESULT hr = pin->QueryPinInfo(&pi);
  if (FAILED(hr)) return hr;
  if (owner) owner->Release();
  owner = pi.pFilter;
  direction = pi.dir;
  std::memcpy(wideName, pi.achName, sizeof(wideName));
  wideName[127] = 0;
  ToAnsiField(wideName, ansiName);
  return S_OK;
}

void PinInfoRecord::Clear() {
  if (owner) owner->Release();
  owner = nullptr;
  direction = PINDIR_INPUT;
  std::memset(wideName, 0, sizeof(wideName));
  std::memset(ansiName, 0, sizeof(ansiName));
}

// ---- CFilterEnumerator ----

CFilterEnumerator::CFilterEnumerator(IUnknown* graph) { Attach(graph); }
CFilterEnumerator::~CFilterEnumerator() { Detach(); }

void CFilterEnumerator::Attach(IUnknown* graph) {
  Detach();
  if (!graph) return;
  IFilterGraph* fg = nullptr;
  if (FAILED(graph->QueryInterface(IID_IFilterGraph, reinterpret_cast<void**>(&fg))) || !fg) return;
  IEnumFilters* e = nullptr;
  if (fg->EnumFilters(&e) == S_OK && e) {
    enumeration = e;
    attached = 1;
    Reset();
  } else if (e) {
    e->Release();
  }
  fg->Release();
}

void CFilterEnumerator::Reset() {
  if (!attached) return;
  info.Clear();
  enumeration->Reset();
  if (current) current->Release();
  current = nullptr;
  end = enumeration->Next(1, &current, nullptr) == S_OK ? 0 : 1;
  if (end) current = nullptr;
  info.Fill(current);
}

void CFilterEnumerator::Next() {
  if (!attached) return;
  info.Clear();
  if (current) current->Release();
  current = nullptr;
  if (enumeration->Next(1, &current, nullptr) != S_OK) {
    current = nullptr;
    end = 1;
    return;
  }
  info.Fill(current);
}

void CFilterEnumerator::Detach() {
  info.Clear();
  if (enumeration) enumeration->Release();
  if (current) current->Release();
  enumeration = nullptr;
  current = nullptr;
  attached = 0;
  end = 1;
}

// ---- PinEnumerator family ----

PinEnumerator::PinEnumerator(IUnknown* filter) { Attach(filter); }
PinEnumerator::~PinEnumerator() { Detach(); }

void PinEnumerator::Attach(IUnknown* filter) {
  Detach();
  if (!filter) return;
  IBaseFilter* f = nullptr;
  if (FAILED(filter->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&f))) || !f) return;
  IEnumPins* e = nullptr;
  if (SUCCEEDED(f->EnumPins(&e)) && e) {
    enumeration = e;
    attached = 1;
    Reset();  // virtual: a derived enumerator stands on its first pin of its direction
  }
  f->Release();
}

HRESULT PinEnumerator::BaseReset() {
  if (!attached) return S_FALSE;
  info.Clear();
  enumeration->Reset();
  if (current) current->Release();
  current = nullptr;
  end = enumeration->Next(1, &current, nullptr) == S_OK ? 0 : 1;
  if (end) current = nullptr;
  return info.Fill(current);
}

HRESULT PinEnumerator::BaseNext() {
  if (!attached) return S_FALSE;
  info.Clear();
  if (current) current->Release();
  current = nullptr;
  const HRESULT hr = enumeration->Next(1, &current, nullptr);
  if (hr != S_OK) {
    current = nullptr;
    end = 1;
    return hr;
  }
  return info.Fill(current);
}

HRESULT PinEnumerator::Reset() { return BaseReset(); }
HRESULT PinEnumerator::Next() { return BaseNext(); }

void PinEnumerator::Detach() {
  info.Clear();
  if (enumeration) enumeration->Release();
  if (current) current->Release();
  enumeration = nullptr;
  current = nullptr;
  attached = 0;
  end = 1;
}

GUID PinEnumerator::GetCurrentPinCategory() {
  GUID category = GUID_NULL;
  if (!attached || !current) return category;
  IKsPropertySet* props = nullptr;
  if (FAILED(current->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&props))) || !props) {
    return category;
  }
  DWORD returned = 0;
  if (FAILED(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category),
                        &returned))) {
    category = GUID_NULL;
  }
  props->Release();
  return category;
}

InputPinEnumerator::InputPinEnumerator(IUnknown* filter) { Attach(filter); }
HRESULT InputPinEnumerator::Reset() {
  HRESULT hr = BaseReset();
  while (!end && info.direction != PINDIR_INPUT) hr = Next();
  return hr;
}
HRESULT InputPinEnumerator::Next() {
  HRESULT hr = BaseNext();
  while (!end && info.direction != PINDIR_INPUT) hr = BaseNext();
  return hr;
}

OutputPinEnumerator::OutputPinEnumerator(IUnknown* filter) { Attach(filter); }
HRESULT OutputPinEnumerator::Reset() {
  HRESULT hr = BaseReset();
  while (!end && info.direction != PINDIR_OUTPUT) hr = Next();
  return hr;
}
HRESULT OutputPinEnumerator::Next() {
  HRESULT hr = BaseNext();
  while (!end && info.direction != PINDIR_OUTPUT) hr = BaseNext();
  return hr;
}

// ---- MonikerEnumerator ----

MonikerEnumerator::MonikerEnumerator(REFCLSID category) {
  ICreateDevEnum* devices = nullptr;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(&devices))) ||
      !devices) {
    return;
  }
  if (SUCCEEDED(devices->CreateClassEnumerator(category, &enumeration, 0)) && enumeration) Reset();
  devices->Release();
}

MonikerEnumerator::~MonikerEnumerator() {
  ReleaseCurrent();
  if (enumeration) enumeration->Release();
}

void MonikerEnumerator::Reset() {
  if (!enumeration) return;
  enumeration->Reset();
  Next();
}

void MonikerEnumerator::Next() {
  if (current) current->Release();
  current = nullptr;
  if (!enumeration || enumeration->Next(1, &current, nullptr) != S_OK) {
    current = nullptr;
    end = 1;
    return;
  }
  end = 0;
}

void MonikerEnumerator::ReleaseCurrent() {
  if (current) current->Release();
  current = nullptr;
  end = 1;
}

const char* MonikerEnumerator::ReadProperty(const char16_t* name) {
  static std::mutex lock;
  static char buffer[256];
  std::lock_guard<std::mutex> hold(lock);
  buffer[0] = 0;
  if (!enumeration || !current || !name) return buffer;
  IPropertyBag* bag = nullptr;
  if (FAILED(current->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) || !bag) {
    return buffer;
  }
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = nullptr;
  if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal) {
    std::string text = lumi::Utf16ToUtf8(std::u16string(v.bstrVal, SysStringLen(v.bstrVal)));
    if (text.size() > 255) text.resize(255);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  }
  VariantClear(&v);
  bag->Release();
  return buffer;
}

// ---- MediaTypeEnumerator ----

MediaTypeEnumerator::MediaTypeEnumerator(IPin* pin) {
  if (pin && SUCCEEDED(pin->EnumMediaTypes(&enumeration)) && enumeration) Reset();
}

MediaTypeEnumerator::~MediaTypeEnumerator() { Release(); }

void MediaTypeEnumerator::Reset() {
  if (!enumeration) return;
  enumeration->Reset();
  Next();
}

void MediaTypeEnumerator::Next() {
  if (current) DeleteMediaType(current);
  current = nullptr;
  if (!enumeration || enumeration->Next(1, &current, nullptr) != S_OK) {
    current = nullptr;
    end = 1;
    return;
  }
  end = 0;
}

void MediaTypeEnumerator::Release() {
  if (current) DeleteMediaType(current);
  current = nullptr;
  if (enumeration) enumeration->Release();
  enumeration = nullptr;
  end = 1;
}
