#include "core/cmmapi_wide_api.h"

#include <string>

#include "core/cmmapi.h"
#include "types/hresult.h"
#include "types/text.h"

namespace {

// Takes the caller's string; the copy is null for a null text and
// `failed` is set when memory runs out.
BSTR TakeCopy(BSTR text, bool& failed) {
  failed = false;
  if (!text) return nullptr;
  BSTR copy = SysAllocString(text);
  SysFreeString(text);
  failed = copy == nullptr;
  return copy;
}

}  // namespace

HRESULT CMMAPIWideApi::Open(BSTR path) {
  bool failed = false;
  BSTR copy = TakeCopy(path, failed);
  if (failed) return E_OUTOFMEMORY;
  return engine_->OpenSource(copy);
}

HRESULT CMMAPIWideApi::Close() { return engine_->Close(); }

HRESULT CMMAPIWideApi::OpenEx(BSTR path, int32_t /*extra*/) {
  bool failed = false;
  BSTR copy = TakeCopy(path, failed);
  if (failed) return E_OUTOFMEMORY;
  const HRESULT hr = engine_->OpenSource(copy);
  if (MMAPIOpenSucceeded(hr)) engine_->reopenFlag = 1;  // as the primary OpenEx
  return hr;
}

HRESULT CMMAPIWideApi::SavePlaybackStateAndClose() { return engine_->SavePlaybackStateAndClose(nullptr); }

HRESULT CMMAPIWideApi::SetRegistryBase(BSTR root) {
  std::string ansi;
  // A text the ANSI code page cannot carry (a lone surrogate) is refused
  // like a null one, never turned into a different root.
  bool convertible = root != nullptr;
  if (convertible) {
    ansi = lumi::Utf16ToUtf8(root);
    convertible = lumi::Utf8ToUtf16(ansi) == std::u16string_view(root);
  }
  SysFreeString(root);
  return engine_->SetRegistryBase(convertible ? ansi.c_str() : nullptr);
}

HRESULT CMMAPIWideApi::DetectSourceKind(BSTR path, uint32_t* kinds) {
  const bool present = path != nullptr;
  const std::string ansi = present ? lumi::Utf16ToUtf8(path) : std::string();
  SysFreeString(path);
  SourceKindMask mask = 0;
  const HRESULT hr = engine_->DetectSourceKind(present ? ansi.c_str() : nullptr, kinds ? &mask : nullptr);
  if (kinds) *kinds = static_cast<uint32_t>(mask);
  return hr;
}
