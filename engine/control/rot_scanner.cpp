/*
 * Gathers the table objects whose names hold one of two prefixes, whatever process id they carry,
 * and asks each for three private interfaces. Enumerate refills found_; Collect then builds
 * triples_ in the same order. Enumerate alone leaves the earlier triples_ in place.
 */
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
  const HRESULT hr = RotHelper::ForEachName(table_.Get(), [&](const std::string& name, IMoniker* moniker) {
    uint32_t process = 0, address = 0;
    if (RotHelper::ParseName(name.c_str(), kEffectPrefixes, 2, &process, &address) != S_OK) return true;
    lumi::ComPtr<IUnknown> object;
    if (SUCCEEDED(table_->GetObject(moniker, object.ReleaseAndGetAddressOf())) && object)
      found_.push_back(std::move(object));
    return true;
  });
  if (FAILED(hr)) return hr;
  // The count travels as a success code: three objects return 3, so callers must test the sign and
  // not compare with S_OK.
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
    // Added even when no interface answered, which keeps triple i paired with found_[i].
    triples_.push_back(std::move(triple));
  }
  return count;
}

void CRotScanner::Clear() {
  triples_.clear();
  ReleaseAll();
}

void CRotScanner::ReleaseAll() { found_.clear(); }
