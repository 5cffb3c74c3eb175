/*
 * Implements a scripted DVD navigator for tests: setters append a text entry to a shared log, and
 * queries answer from fields the test fills in. A position string is the playback state. GetState
 * copies it into a new state object, Save and Load carry that object through a 144-byte record or
 * a 16-byte stream, and SetState copies it back into the navigator. The objects are reference
 * counted from one and delete themselves at zero. The first-version interfaces share the
 * navigator's count, and the graph filter holds a reference of its own.
 */
#include "fake_navigator.h"

#include <cstring>

#include "media/media_guids.h"
#include "types/hresult.h"

namespace navtest {

namespace {
// Fixed width of a stored position: shorter text is padded with zeros, longer text is cut.
constexpr size_t kPositionBytes = 16;
}

// IUnknown is reached through IDvdState because the class has three interface bases. Fixing one
// path gives the same identity pointer for each request.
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
  // The count is kept in a local because refs_ no longer exists after delete this.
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
  // The default position "title1-ch1" has 10 characters, so min(10, 16) copies 10 and the zeroed
  // array supplies the other 6.
  std::memcpy(text, position.data(), std::min(position.size(), kPositionBytes));
  auto* bytes = static_cast<uint8_t*>(memory);
  std::memcpy(bytes, text, kPositionBytes);
  // The fillers cover the rest of the navigator's bytes: 20 bytes from 16 to 35 here, and 80 bytes
  // from 64 to 143 below.
  std::memset(bytes + kPositionBytes, 0xA5, 36 - kPositionBytes);
  std::memcpy(bytes + 48, text, kPositionBytes);
  std::memset(bytes + 64, 0x5A, 144 - 64);
  return S_OK;
}
HRESULT FakeDvdState::Load(const void* memory, ULONG size) {
  if (size < 144) return E_INVALIDARG;
  const char* bytes = static_cast<const char*>(memory);
  // A full 16-character position has no terminator in the record, so strnlen bounds the scan. Only
  // the first copy, at bytes 0-15, is read back.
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
  // All 16 bytes go out whatever the text length, which lets Load insist on exactly that many.
  return stream->Write(text, kPositionBytes, &written);
}
HRESULT FakeDvdState::Load(IStream* stream) {
  char text[kPositionBytes] = {};
  ULONG read = 0;
  const HRESULT hr = stream->Read(text, kPositionBytes, &read);
  if (FAILED(hr)) return hr;
  // A short read can still report success, so the count is checked too. On either failure the old
  // position stays.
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
  else if (iid == IID_IDvdControl && firstVersion)
    *out = static_cast<IDvdControl*>(&firstControl_);
  else if (iid == IID_IDvdInfo && firstVersion)
    *out = static_cast<IDvdInfo*>(&firstInfo_);
  else
    return *out = nullptr, E_NOINTERFACE;
  // Counting on the navigator is right for the embedded faces too, since their Release comes back
  // to it.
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
  // Only states of this fake's own class are accepted. A null or foreign state gives a null cast
  // result and returns before the position or log changes. The state's parental level is not taken
  // over.
  auto* fake = dynamic_cast<FakeDvdState*>(state);
  if (!fake) return E_INVALIDARG;
  position = fake->position;
  log.push_back("SetState " + fake->position + " " + std::to_string(flags));
  return S_OK;
}

HRESULT FakeNavigator::SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd**) {
  log.push_back("SelectSubpictureStream " + std::to_string(stream) + " " + std::to_string(flags));
  return S_OK;
}

HRESULT FakeNavigator::SetSubpictureState(BOOL on, DWORD flags, IDvdCmd**) {
  log.push_back("SetSubpictureState " + std::to_string(on) + " " + std::to_string(flags));
  return S_OK;
}

HRESULT FakeNavigator::SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd**) {
  log.push_back("SelectAudioStream " + std::to_string(stream) + " " + std::to_string(flags));
  return S_OK;
}

HRESULT FakeNavigator::SelectAngle(ULONG angle, DWORD flags, IDvdCmd**) {
  log.push_back("SelectAngle " + std::to_string(angle) + " " + std::to_string(flags));
  return S_OK;
}

namespace {

HRESULT LanguageOf(const std::vector<LCID>& languages, ULONG stream, LCID* language) {
  if (!language) return E_POINTER;
  // The bounds test must come before the index. With two entries, stream 2 fails here, and
  // *language is left untouched.
  if (stream >= languages.size() || languages[stream] == 0) return E_FAIL;
  *language = languages[stream];
  return S_OK;
}

}  // namespace

HRESULT FakeNavigator::GetAudioLanguage(ULONG stream, LCID* language) {
  return LanguageOf(audioLanguages, stream, language);
}

HRESULT FakeNavigator::GetSubpictureLanguage(ULONG stream, LCID* language) {
  return LanguageOf(subpictureLanguages, stream, language);
}

HRESULT FakeNavigator::GetDefaultAudioLanguage(LCID* language, DVD_AUDIO_LANG_EXT* extension) {
  if (!language || !extension) return E_POINTER;
  *language = defaultAudioLanguage;
  *extension = defaultAudioExtension;
  return S_OK;
}

HRESULT FakeNavigator::GetDefaultSubpictureLanguage(LCID* language, DVD_SUBPICTURE_LANG_EXT* extension) {
  if (!language || !extension) return E_POINTER;
  *language = defaultSubpictureLanguage;
  *extension = defaultSubpictureExtension;
  return S_OK;
}

HRESULT FakeNavigator::GetSubpictureAttributes(ULONG stream, DVD_SubpictureAttributes* attributes) {
  // Logged before the pointer check, so a call with null attributes still leaves an entry.
  log.push_back("GetSubpictureAttributes " + std::to_string(stream));
  if (!attributes) return E_POINTER;
  *attributes = subpictureAttributes;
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
  // The country is optional for the caller; when given, both bytes are cleared.
  if (country) country[0] = country[1] = 0;
  return S_OK;
}

// The first-version faces live inside the navigator and count on it.
HRESULT FirstDvdControl::QueryInterface(REFIID iid, void** out) { return nav_->QueryInterface(iid, out); }
ULONG FirstDvdControl::AddRef() { return nav_->AddRef(); }
ULONG FirstDvdControl::Release() { return nav_->Release(); }
HRESULT FirstDvdInfo::QueryInterface(REFIID iid, void** out) { return nav_->QueryInterface(iid, out); }
ULONG FirstDvdInfo::AddRef() { return nav_->AddRef(); }
ULONG FirstDvdInfo::Release() { return nav_->Release(); }

HRESULT FirstDvdInfo::GetCurrentAudioAttributes(DVD_AudioATR* attributes) {
  nav_->log.push_back(detail::Entry("IDvdInfo", "GetCurrentAudioAttributes", attributes));
  if (!attributes) return E_POINTER;
  if (FAILED(nav_->audioAttributesResult)) return nav_->audioAttributesResult;
  std::memcpy(*attributes, nav_->audioAttributes, sizeof nav_->audioAttributes);
  // Returned instead of a fixed S_OK so that a test can also set another success code, such as
  // S_FALSE, with the bytes still copied.
  return nav_->audioAttributesResult;
}

NavigatorFilter::NavigatorFilter(IUnknown* outer, FakeNavigator* navigator)
    : DescribedFilter(outer, lumi::FilterDescription{GUID_NULL, u"Test DVD Navigator", {}}), navigator_(navigator) {
  // The filter takes its own reference, so the creator keeps and must release the one it started
  // with.
  navigator_->AddRef();
}

NavigatorFilter::~NavigatorFilter() { navigator_->Release(); }

HRESULT NavigatorFilter::QueryExtraInterface(REFIID iid, void** out) {
  // These pointers belong to the navigator and count on it, not on the filter, so they remain
  // valid after the filter is gone. Other interfaces go to the base class.
  if (iid == IID_IDvdControl2 || iid == IID_IDvdInfo2 || iid == IID_IDvdControl || iid == IID_IDvdInfo)
    return navigator_->QueryInterface(iid, out);
  return DescribedFilter::QueryExtraInterface(iid, out);
}

HRESULT MakeNavigatorFilter(FakeNavigator* navigator, IBaseFilter** out) {
  return lumi::NewComObject<NavigatorFilter>(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(out), navigator);
}

}  // namespace navtest
