#include "control/rot_scanner.h"

#include <string>

#include "com/com_runtime.h"
#include "control/rot_helper.h"
#include "core/engine_helpers.h"
#include "graph/private_interfaces.h"
#include "types/text.h"

namespace {

const char* const kEffectPrefixes[] = {"!QVWenuDMO ", "!QVWenuWMPDVD "};

}  // namespace

CRotScanner::CRotScanner() { GetRunningObjectTable(0, table_.ReleaseAndGetAddressOf()); }

CRotScanner::~CRotScanner() { Clear(); }

HRESULT CRotScanner::Enumerate() {
  ReleaseAll();
  if (!table_) return PassHResult(E_FAIL);
  lumi::ComPtr<IEnumMoniker> walk;
  lumi::ComPtr<IBindCtx> context;
  lumi::ComPtr<IMalloc> allocator;
  HRESULT hr = table_->EnumRunning(walk.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr) && !walk) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = CreateBindCtx(0, context.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = CoGetMalloc(MEMCTX_TASK, allocator.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);

  lumi::ComPtr<IMoniker> moniker;
  while (walk->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK && moniker) {
    LPOLESTR display = nullptr;
    if (FAILED(moniker->GetDisplayName(context.Get(), nullptr, &display)) || !display) continue;
    const std::string text = lumi::Utf16ToUtf8(display);
    allocator->Free(display);
    uint32_t process = 0, address = 0;
    if (RotHelper::ParseName(text.c_str(), kEffectPrefixes, 2, &process, &address) != S_OK) continue;
    lumi::ComPtr<IUnknown> object;
    if (SUCCEEDED(table_->GetObject(moniker.Get(), object.ReleaseAndGetAddressOf())) && object)
      found_.push_back(std::move(object));
  }
  return static_cast<HRESULT>(found_.size());
}

HRESULT CRotScanner::Collect() {
  Clear();
  const HRESULT count = Enumerate();
  if (count < 0) return count;
  for (const lumi::ComPtr<IUnknown>& object : found_) {
    ObjectTriple triple;
    lumi::QueryPrivate(object.Get(), lumi::priv::PlayerComponentA::kIid, triple.a);
    lumi::QueryPrivate(object.Get(), lumi::priv::PlayerComponentB::kIid, triple.b);
    lumi::QueryPrivate(object.Get(), lumi::priv::PlayerComponentC::kIid, triple.c);
    triples_.push_back(std::move(triple));
  }
  return count;
}

void CRotScanner::Clear() {
  triples_.clear();
  ReleaseAll();
}

void CRotScanner::ReleaseAll() { found_.clear(); }
