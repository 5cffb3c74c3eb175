#include "fake_navigator.h"

#include <cstring>

#include "media/media_guids.h"
#include "types/hresult.h"

namespace navtest {

namespace {
constexpr size_t kPositionBytes = 16;
}

HRESULT FakeDvdState::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDvdState)
    *out = static_cast<IDvdState*>(this);
  else if (iid == IID_IPersistMemory)
    *out = static_cast<IPersistMemory*>(this);
  else if (iid == IID_IPersistStream)
    *out = static_cast<IPersistStream*>(this);
  else
    return *out = nullptr, E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG FakeDvdState::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT FakeDvdState::GetDiscID(ULONGLONG*) { return E_NOTIMPL; }
HRESULT FakeDvdState::GetParentalLevel(ULONG* level) {
  *level = parentalLevel;
  return S_OK;
}
HRESULT FakeDvdState::GetClassID(CLSID* clsid) {
  *clsid = GUID_NULL;
  return S_OK;
}

// The position goes to bytes 0-15 and, repeated, 48-63; 36-47 stay.
HRESULT FakeDvdState::Save(void* memory, BOOL, ULONG size) {
  if (size < 144) return E_INVALIDARG;
  char text[kPositionBytes] = {};
  std::memcpy(text, position.data(), std::min(position.size(), kPositionBytes));
  auto* bytes = static_cast<uint8_t*>(memory);
  std::memcpy(bytes, text, kPositionBytes);
  std::memset(bytes + kPositionBytes, 0xA5, 36 - kPositionBytes);
  std::memcpy(bytes + 48, text, kPositionBytes);
  std::memset(bytes + 64, 0x5A, 144 - 64);
  return S_OK;
}
HRESULT FakeDvdState::Load(const void* memory, ULONG size) {
  if (size < 144) return E_INVALIDARG;
  const char* bytes = static_cast<const char*>(memory);
  position.assign(bytes, strnlen(bytes, kPositionBytes));
  return S_OK;
}
HRESULT FakeDvdState::GetSizeMax(ULONG* size) {
  *size = 144;
  return S_OK;
}

HRESULT FakeDvdState::Save(IStream* stream, BOOL) {
  char text[kPositionBytes] = {};
  std::memcpy(text, position.data(), std::min(position.size(), kPositionBytes));
  ULONG written = 0;
  return stream->Write(text, kPositionBytes, &written);
}
HRESULT FakeDvdState::Load(IStream* stream) {
  char text[kPositionBytes] = {};
  ULONG read = 0;
  const HRESULT hr = stream->Read(text, kPositionBytes, &read);
  if (FAILED(hr)) return hr;
  if (read != kPositionBytes) return E_FAIL;
  position.assign(text, strnlen(text, kPositionBytes));
  return S_OK;
}
HRESULT FakeDvdState::GetSizeMax(ULONGLONG* size) {
  *size = kPositionBytes;
  return S_OK;
}

HRESULT FakeNavigator::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDvdControl2)
    *out = static_cast<IDvdControl2*>(this);
  else if (iid == IID_IDvdInfo2)
    *out = static_cast<IDvdInfo2*>(this);
  else
    return *out = nullptr, E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG FakeNavigator::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT FakeNavigator::SetOption(DVD_OPTION_FLAG flag, BOOL value) {
  log.push_back("SetOption " + std::to_string(static_cast<int>(flag)) + " " + std::to_string(value));
  return S_OK;
}

HRESULT FakeNavigator::SetState(IDvdState* state, DWORD flags, IDvdCmd**) {
  auto* fake = dynamic_cast<FakeDvdState*>(state);
  if (!fake) return E_INVALIDARG;
  position = fake->position;
  log.push_back("SetState " + fake->position + " " + std::to_string(flags));
  return S_OK;
}

HRESULT FakeNavigator::GetDiscID(LPCWSTR, ULONGLONG* id) {
  *id = discId;
  return S_OK;
}

HRESULT FakeNavigator::GetState(IDvdState** state) {
  *state = new FakeDvdState(position, stateParentalLevel);
  return S_OK;
}

HRESULT FakeNavigator::GetPlayerParentalLevel(ULONG* level, BYTE country[2]) {
  *level = parentalLevel;
  if (country) country[0] = country[1] = 0;
  return S_OK;
}

}  // namespace navtest
