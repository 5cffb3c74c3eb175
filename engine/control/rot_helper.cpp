/*
 * Walks the running object table, turns each readable moniker name into text and keeps the object
 * whose name carries this process's id. ForEachName does the walk without knowing the name layout;
 * Find gives it a visitor that parses the names and stores the first usable match in found_, which
 * QueryObject then serves. Find must therefore succeed in finding one before QueryObject can
 * answer.
 */
#include "control/rot_helper.h"

#include <cstring>
#include <functional>
#include <string>

#include "com/com_runtime.h"
#include "core/engine_helpers.h"
#include "sync/sync.h"
#include "types/text.h"

namespace {

constexpr char kPrefix[] = "!QVDVDPROP ";
constexpr char kMarker[] = "pid ";

// Digits are read as the publisher writes them, without checks.
bool ReadHex8(const char* text, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < 8; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Ends at the terminator, so a short text is not read past its end.
    if (c == 0) return false;
    // Maps '0' to 0 and both 'a' and 'A' to 10: "1f" gives 1, then 1 * 16 + 15 = 31. Eight digits
    // fill the 32 bits exactly.
    const uint32_t digit = c >= 'a' ? c - 87u : (c < 'A' ? c - 48u : c - 55u);
    v = v * 16 + digit;
  }
  *value = v;
  return true;
}

}  // namespace

RotHelper::RotHelper() { GetRunningObjectTable(0, table_.ReleaseAndGetAddressOf()); }

RotHelper::~RotHelper() = default;

HRESULT RotHelper::ParseName(const char* name, uint32_t* processId, uint32_t* objectAddress) {
  static const char* const kPrefixes[] = {kPrefix};
  return ParseName(name, kPrefixes, 1, processId, objectAddress);
}

HRESULT RotHelper::ParseName(const char* name, const char* const* prefixes, size_t count, uint32_t* processId,
                             uint32_t* objectAddress) {
  if (processId) *processId = 0;
  if (objectAddress) *objectAddress = 0;
  if (!name || !processId || !objectAddress || !prefixes) return E_FAIL;
  const char* digits = nullptr;
  for (size_t i = 0; i < count && !digits; ++i) {
    if (!prefixes[i]) continue;
    if (const char* at = std::strstr(name, prefixes[i])) digits = at + std::strlen(prefixes[i]);
  }
  const char* marker = std::strstr(name, kMarker);
  if (!digits || !marker) return E_FAIL;
  uint32_t address = 0, process = 0;
  // sizeof kMarker counts the terminating zero, hence the minus 1 to land on the first digit. Both
  // numbers go to locals first, so a failure on the second leaves the outputs at 0.
  if (!ReadHex8(digits, &address) || !ReadHex8(marker + sizeof kMarker - 1, &process)) return E_FAIL;
  *objectAddress = address;
  *processId = process;
  return S_OK;
}

HRESULT RotHelper::ForEachName(IRunningObjectTable* table,
                               const std::function<bool(const std::string&, IMoniker*)>& visit) {
  if (!table) return PassHResult(E_FAIL);
  lumi::ComPtr<IEnumMoniker> walk;
  lumi::ComPtr<IBindCtx> context;
  lumi::ComPtr<IMalloc> allocator;
  HRESULT hr = table->EnumRunning(walk.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr) && !walk) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = CreateBindCtx(0, context.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = CoGetMalloc(MEMCTX_TASK, allocator.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);

  lumi::ComPtr<IMoniker> moniker;
  while (walk->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK && moniker) {
    LPOLESTR display = nullptr;
    if (FAILED(moniker->GetDisplayName(context.Get(), nullptr, &display)) || !display) continue;
    const std::string text = lumi::Utf16ToUtf8(display);
    // The name was allocated for the caller and is freed before visit runs, so an early stop
    // cannot leak it.
    allocator->Free(display);
    if (!visit(text, moniker.Get())) break;
  }
  // Running out of names and being stopped by visit both give S_OK; use found() to learn whether
  // Find has an object.
  return S_OK;
}

HRESULT RotHelper::Find() {
  const DWORD self = GetCurrentProcessId();
  return ForEachName(table_.Get(), [&](const std::string& name, IMoniker* moniker) {
    uint32_t process = 0, address = 0;
    if (ParseName(name.c_str(), &process, &address) != S_OK || process != self) return true;
    lumi::ComPtr<IUnknown> object;
    if (FAILED(table_->GetObject(moniker, object.ReleaseAndGetAddressOf())) || !object) return true;
    found_ = std::move(object);
    return false;
  });
}

HRESULT RotHelper::QueryObject(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!found_) return E_FAIL;
  return found_->QueryInterface(iid, out);
}
