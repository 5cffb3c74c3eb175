/*
 * Walks the filters of a graph, the pins of a filter, the devices of a category and the media
 * types of a pin, one COM item at a time. Attaching or constructing one of the enumerators already
 * stands it on its first item, so callers loop on end and read current, which the enumerator
 * releases at its next step. The filter and pin enumerators share Step and LetGo and also fill an
 * info record, which holds a counted reference of its own. BarePinWalk and FilterPinSides ask pins
 * for their direction alone.
 */
#include "graph/graph_enumerators.h"

#include <cstring>
#include <mutex>

#include "com/com_runtime.h"
#include "types/text.h"

namespace {

// WideCharToMultiByte(CP_ACP) into a 128-byte field: UTF-8, cut whole.
void ToAnsiField(const char16_t* wide, char* field) {
  // Plain ASCII names (nearly all) are their own UTF-8: copied as they are.
  size_t n = 0;
  // The loop stops at 127 units at the latest, which leaves room for the terminator. The caller
  // must pass text that is terminated within 128 units, as TakeName does, because wide[127] may be
  // read below.
  while (n < 127 && wide[n] != 0 && wide[n] < 0x80) {
    field[n] = static_cast<char>(wide[n]);
    ++n;
  }
  if (wide[n] == 0) {
    field[n] = '\0';
    return;
  }
  // A character outside ASCII was met: the whole name is converted again from its start,
  // overwriting the prefix already copied.
  std::string text = lumi::Utf16ToUtf8(wide);
  if (text.size() > 127) {
    // Stepping back from a continuation byte drops a split character whole. With 126 ASCII letters
    // and one two-byte character the text has 128 bytes; text[127] is a continuation byte, so cut
    // becomes 126 and the lead byte goes too.
    size_t cut = 127;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  std::memcpy(field, text.c_str(), text.size() + 1);
}

// A filter's or pin's name (at most 127 units) in both record fields.
void TakeName(const char16_t* name, char16_t (&wide)[128], char (&ansi)[128]) {
  // Copies the full 128 units whatever the name's length, so the source must be an array of that
  // size, as achName is in FILTER_INFO and PIN_INFO.
  std::memcpy(wide, name, sizeof(wide));
  wide[127] = 0;
  ToAnsiField(wide, ansi);
}

void ClearName(char16_t (&wide)[128], char (&ansi)[128]) {
  std::memset(wide, 0, sizeof(wide));
  std::memset(ansi, 0, sizeof(ansi));
}

// The step the filter and pin walks share: the enumeration's first item
// (after a reset) or next one into `current`, the item held before
// released, and `info` describing it. No item ends the walk: `end` is set
// and a next step answers the enumeration's code.
template <typename Enum, typename Item, typename Info>
HRESULT Step(bool first, Enum* enumeration, Item*& current, int32_t& end, Info& info) {
  // Cleared before the fetch, so an item whose information cannot be read shows an empty record,
  // not its predecessor's name.
  info.Clear();
  if (first) enumeration->Reset();
  if (current) current->Release();
  current = nullptr;
  const HRESULT hr = enumeration->Next(1, &current, nullptr);
  // Anything but S_OK ends the walk, be it the normal S_FALSE or an error such as a graph that
  // changed under the enumeration.
  if (hr != S_OK) {
    current = nullptr;
    end = 1;
    // Fill(nullptr) answers S_FALSE, so after a reset an empty enumeration and a failing one look
    // the same to the caller.
    return first ? info.Fill(nullptr) : hr;
  }
  // Only a reset reopens a finished walk; a plain next step leaves the flag as it is.
  if (first) end = 0;
  // A failing Fill does not end the walk: current stays valid and end stays 0, and the error is
  // just returned.
  return info.Fill(current);
}

// Lets go of the enumeration and the current item.
template <typename Enum, typename Item, typename Info>
void LetGo(Enum*& enumeration, Item*& current, int32_t& attached, int32_t& end, Info& info) {
  // Everything is nulled after its release, so a second call does nothing. The destructors rely on
  // this when Detach has already run.
  info.Clear();
  if (enumeration) enumeration->Release();
  if (current) current->Release();
  enumeration = nullptr;
  current = nullptr;
  attached = 0;
  end = 1;
}

}  // namespace

// Takes over the graph reference that QueryFilterInfo adds, and gives up the one held before. On
// failure the record keeps its old contents.
HRESULT FilterInfoRecord::Fill(IBaseFilter* filter) {
  if (!filter) return S_FALSE;
  FILTER_INFO fi{};
  HRESULT hr = filter->QueryFilterInfo(&fi);
  if (FAILED(hr)) return hr;
  if (graph) graph->Release();
  graph = fi.pGraph;
  TakeName(fi.achName, wideName, ansiName);
  return S_OK;
}

void FilterInfoRecord::Clear() {
  if (graph) graph->Release();
  graph = nullptr;
  ClearName(wideName, ansiName);
}

HRESULT PinInfoRecord::Fill(IPin* pin) {
  if (!pin) return S_FALSE;
  PIN_INFO pi{};
  HRESULT hr = pin->QueryPinInfo(&pi);
  if (FAILED(hr)) return hr;
  if (owner) owner->Release();
  owner = pi.pFilter;
  direction = pi.dir;
  TakeName(pi.achName, wideName, ansiName);
  return S_OK;
}

void PinInfoRecord::Clear() {
  if (owner) owner->Release();
  owner = nullptr;
  // Input is the resting direction, so a pin whose information cannot be read passes as an input
  // in the walks by direction.
  direction = PINDIR_INPUT;
  ClearName(wideName, ansiName);
}

// ---- CFilterEnumerator ----

CFilterEnumerator::CFilterEnumerator(IUnknown* graph) { Attach(graph); }
CFilterEnumerator::~CFilterEnumerator() { Detach(); }

// A null or unsuitable object leaves the walk detached with end at 1, so a loop on end simply does
// not run.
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
  if (attached) Step(true, enumeration, current, end, info);
}

void CFilterEnumerator::Next() {
  if (attached) Step(false, enumeration, current, end, info);
}

void CFilterEnumerator::Detach() { LetGo(enumeration, current, attached, end, info); }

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

// A detached walk answers S_FALSE, which still counts as success; callers tell the end by the
// flag, not by the code.
HRESULT PinEnumerator::BaseReset() { return attached ? Step(true, enumeration, current, end, info) : S_FALSE; }

HRESULT PinEnumerator::BaseNext() { return attached ? Step(false, enumeration, current, end, info) : S_FALSE; }

HRESULT PinEnumerator::Reset() { return BaseReset(); }
HRESULT PinEnumerator::Next() { return BaseNext(); }

void PinEnumerator::Detach() { LetGo(enumeration, current, attached, end, info); }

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
    // A failed Get may have written part of the id, so it is zeroed again.
    category = GUID_NULL;
  }
  props->Release();
  return category;
}

// The base is built empty and Attach is called here, because a virtual call made inside the base
// constructor would reach PinEnumerator::Reset and skip no pins.
InputPinEnumerator::InputPinEnumerator(IUnknown* filter) { Attach(filter); }
// Stands on the first input pin. If the first pin is an output, Next does the skipping; with no
// input pin at all, end stops the loop.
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
// Pins with unreadable information carry the input direction, so this walk passes over them.
HRESULT OutputPinEnumerator::Next() {
  HRESULT hr = BaseNext();
  while (!end && info.direction != PINDIR_OUTPUT) hr = BaseNext();
  return hr;
}

namespace {
PIN_DIRECTION DirectionOf(IPin* pin) {
  PIN_DIRECTION direction = PINDIR_INPUT;
  if (FAILED(pin->QueryDirection(&direction))) direction = PINDIR_INPUT;
  return direction;
}
}  // namespace

// The pin found stays referenced until the next step, a Restart or the destructor. Pins of the
// other direction are released at once.
bool BarePinWalk::Next() {
  if (current_) current_->Release();
  current_ = nullptr;
  if (!enumeration_) return false;
  while (enumeration_->Next(1, &current_, nullptr) == S_OK && current_) {
    if (DirectionOf(current_) == direction_) return true;
    current_->Release();
    current_ = nullptr;
  }
  current_ = nullptr;
  return false;
}

// Stops as soon as both sides are seen. A null filter, or one that gives no pin enumeration,
// reports neither side.
PinSides FilterPinSides(IBaseFilter* filter) {
  PinSides sides;
  IEnumPins* pins = nullptr;
  if (!filter || FAILED(filter->EnumPins(&pins)) || !pins) return sides;
  IPin* pin = nullptr;
  while (!(sides.input && sides.output) && pins->Next(1, &pin, nullptr) == S_OK && pin) {
    const PIN_DIRECTION direction = DirectionOf(pin);
    if (direction == PINDIR_INPUT) sides.input = true;
    if (direction == PINDIR_OUTPUT) sides.output = true;
    pin->Release();
    pin = nullptr;
  }
  pins->Release();
  return sides;
}

// ---- MonikerEnumerator ----

MonikerEnumerator::MonikerEnumerator(REFCLSID category) {
  ICreateDevEnum* devices = nullptr;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(&devices))) ||
      !devices) {
    return;
  }
  // An empty category answers S_FALSE with a null enumerator, which SUCCEEDED lets through, hence
  // the separate null check.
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

// Ends the walk but keeps the enumeration, so Reset can start it again.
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
  // The type set beforehand asks the property bag for a string; the check after Read drops a value
  // of another type.
  v.vt = VT_BSTR;
  v.bstrVal = nullptr;
  if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal) {
    std::string text = lumi::Utf16ToUtf8(std::u16string(v.bstrVal, SysStringLen(v.bstrVal)));
    if (text.size() > 255) text.resize(255);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  }
  // Frees the string the bag allocated, so it must follow the copy into the buffer.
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
  // A media type owns its format block and may hold an interface, so DeleteMediaType is needed to
  // free it. A pointer taken from current dies with this step.
  if (current) DeleteMediaType(current);
  current = nullptr;
  if (!enumeration || enumeration->Next(1, &current, nullptr) != S_OK) {
    current = nullptr;
    end = 1;
    return;
  }
  end = 0;
}

// Drops the enumeration as well, so a later Reset does nothing and end stays 1.
void MediaTypeEnumerator::Release() {
  if (current) DeleteMediaType(current);
  current = nullptr;
  if (enumeration) enumeration->Release();
  enumeration = nullptr;
  end = 1;
}
