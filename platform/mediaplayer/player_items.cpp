/*
 * Turns a URL into a media item by probing the file once, and keeps such items in playlists. The
 * MediaItem constructor runs Probe, so a bad file still yields an item, whose failure shows later
 * through Error and get_error. Playlists take only this library's items: From asks an interface
 * for a private id and gets back the concrete object, which the playlist then holds by reference.
 * The item list is guarded by lock_, while an item's facts do not change after construction.
 */
#include "mediaplayer/player_items.h"

#include <sys/stat.h>

#include <algorithm>

#include "media/file_probe.h"
#include "media/media.h"
#include "paths/paths.h"

namespace lumi::mediaplayer {
namespace {

// Private ids through which the library finds its own objects behind an
// interface a caller hands back.
LUMI_DEFINE_GUID(kSelfMediaItem, 0x7C1E52A0, 0x3B6F, 0x4D0A, 0x9E, 0x41, 0x6A, 0x2D, 0x0C, 0x93, 0x5B, 0x17);
LUMI_DEFINE_GUID(kSelfPlaylist, 0x7C1E52A1, 0x3B6F, 0x4D0A, 0x9E, 0x41, 0x6A, 0x2D, 0x0C, 0x93, 0x5B, 0x17);

constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);

// An object of this library answers `self` with its own address as a T*, so the cast from void* is
// exact; a foreign object refuses the unknown id and gives null. The result is good only while the
// caller keeps its own reference to the object.
template <typename T>
T* Self(IUnknown* object, REFIID self) {
  if (!object) return nullptr;
  void* found = nullptr;
  if (FAILED(object->QueryInterface(self, &found)) || !found) return nullptr;
  return static_cast<T*>(found);  // handed out without a reference
}

// Width, height and picture time of a video stream's format block.
void ReadPicture(const AM_MEDIA_TYPE& type, ItemFacts& facts) {
  const BITMAPINFOHEADER* bitmap = nullptr;
  REFERENCE_TIME frame = 0;
  if (const auto* info = MediaTypeFormat<VIDEOINFOHEADER>(type, FORMAT_VideoInfo)) {
    bitmap = &info->bmiHeader;
    frame = info->AvgTimePerFrame;
  } else if (const auto* info2 = MediaTypeFormat<VIDEOINFOHEADER2>(type, FORMAT_VideoInfo2)) {
    bitmap = &info2->bmiHeader;
    frame = info2->AvgTimePerFrame;
  } else if (const auto* mpeg2 = MediaTypeFormat<VIDEOINFOHEADER2>(type, FORMAT_MPEG2Video)) {
    // An MPEG-2 format block begins with a VIDEOINFOHEADER2, so its leading part can be read as
    // one.
    bitmap = &mpeg2->bmiHeader;
    frame = mpeg2->AvgTimePerFrame;
  }
  if (!bitmap || facts.width) return;  // the first video stream counts
  facts.width = bitmap->biWidth;
  facts.height = bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight;
  // Frame times count 100 ns units: 400000 gives 0.04 s. Zero or less keeps the default of 1/30 s.
  if (frame > 0) facts.frameSeconds = static_cast<double>(frame) / 10000000.0;
}

// A failure comes back in facts.error, with the other fields left at their defaults. The MediaItem
// constructor passes url_, not its moved-from parameter, so url_ must stay declared before facts_.
ItemFacts Probe(const std::u16string& url) {
  ItemFacts facts;
  // Network streams and DVD URLs are not played here.
  if (url.find(u"://") != std::u16string::npos) {
    facts.error = VFW_E_UNSUPPORTED_STREAM;
    return facts;
  }
  const std::string path = ToNativePath(url);
  struct stat info{};
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    facts.error = kFileNotFound;
    return facts;
  }
  const ProbedFile probed = ProbeMediaFile(path);
  if (!probed.recognised) {
    facts.error = VFW_E_UNSUPPORTED_STREAM;
    return facts;
  }
  facts.duration = static_cast<double>(probed.duration) / 10000000.0;
  for (const ProbedStream& stream : probed.streams) {
    const AM_MEDIA_TYPE& type = stream.type.Get();
    if (type.majortype == MEDIATYPE_Video) ReadPicture(type, facts);
    if (type.majortype == MEDIATYPE_Audio) ++facts.audioStreams;
  }
  return facts;
}

std::u16string Describe(HRESULT error) {
  if (error == kFileNotFound) return u"The file cannot be found.";
  return u"The file's format is not supported.";
}

}  // namespace

// The caller frees the string with SysFreeString. An empty text still gives a non-null BSTR, so
// null means out of memory.
HRESULT CopyText(const std::u16string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocString(text.c_str());
  return *out ? S_OK : E_OUTOFMEMORY;
}

// --- ErrorItem ----------------------------------------------------------------

ErrorItem::ErrorItem(IUnknown* outer, HRESULT code, std::u16string description)
    : CUnknown("WmpErrorItem", outer), code_(code), description_(std::move(description)) {}

HRESULT ErrorItem::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (iid == IID_IWMPErrorItem || iid == IID_IWMPErrorItem2)
    return GetInterface(static_cast<IWMPErrorItem2*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}
HRESULT ErrorItem::get_errorCode(LONG* code) {
  if (!code) return E_POINTER;
  *code = code_;
  return S_OK;
}
HRESULT ErrorItem::get_errorDescription(BSTR* description) { return CopyText(description_, description); }
HRESULT ErrorItem::get_condition(LONG* condition) {
  if (!condition) return E_POINTER;
  *condition = 0;
  return S_OK;
}

// --- MediaItem ----------------------------------------------------------------

MediaItem::MediaItem(IUnknown* outer, std::u16string url)
    : CUnknown("WmpMediaItem", outer), url_(std::move(url)), facts_(Probe(url_)) {}

ComPtr<MediaItem> MediaItem::Make(const std::u16string& url) {
  ComPtr<MediaItem> item;
  auto* made = new (std::nothrow) MediaItem(nullptr, url);
  if (made) item = made;
  return item;
}

MediaItem* MediaItem::From(IUnknown* object) { return Self<MediaItem>(object, kSelfMediaItem); }

HRESULT MediaItem::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // Gives the MediaItem address itself, not an interface pointer, and adds no reference; From
  // relies on both.
  if (iid == kSelfMediaItem) {
    *out = this;
    return S_OK;
  }
  if (iid == IID_IWMPMedia || iid == IID_IWMPMedia2) return GetInterface(static_cast<IWMPMedia2*>(this), out);
  if (iid == IID_IDispatch) return GetInterface(static_cast<IDispatch*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// Compares objects, not URLs: two items made from one URL differ. A null or foreign `other` gives
// VARIANT_FALSE, as From returns null for it.
HRESULT MediaItem::get_isIdentical(IWMPMedia* other, VARIANT_BOOL* identical) {
  if (!identical) return E_POINTER;
  *identical = From(other) == this ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT MediaItem::get_sourceURL(BSTR* url) { return CopyText(url_, url); }
HRESULT MediaItem::get_imageSourceWidth(LONG* width) {
  if (!width) return E_POINTER;
  *width = facts_.width;
  return S_OK;
}
HRESULT MediaItem::get_imageSourceHeight(LONG* height) {
  if (!height) return E_POINTER;
  *height = facts_.height;
  return S_OK;
}
HRESULT MediaItem::get_duration(double* seconds) {
  if (!seconds) return E_POINTER;
  *seconds = facts_.duration;
  return S_OK;
}
HRESULT MediaItem::get_error(IWMPErrorItem** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  // Read once, since SetRenderError may change the value on another thread; the code and its text
  // then agree. Without a failure the caller gets S_OK and a null error item.
  const HRESULT error = Error();
  if (SUCCEEDED(error)) return S_OK;
  return NewComObject<ErrorItem>(nullptr, IID_IWMPErrorItem, reinterpret_cast<void**>(item), error, Describe(error));
}

// IDispatch serves only as a type to hand the item out by: no names resolve and no member can be
// invoked, so a receiver has to query for IWMPMedia.
HRESULT MediaItem::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return E_NOTIMPL;
}
HRESULT MediaItem::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}
HRESULT MediaItem::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT MediaItem::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

// --- PlayerPlaylist -----------------------------------------------------------

PlayerPlaylist::PlayerPlaylist(IUnknown* outer) : CUnknown("WmpPlaylist", outer) {}

ComPtr<PlayerPlaylist> PlayerPlaylist::Make() {
  ComPtr<PlayerPlaylist> list;
  auto* made = new (std::nothrow) PlayerPlaylist(nullptr);
  if (made) list = made;
  return list;
}

PlayerPlaylist* PlayerPlaylist::From(IUnknown* object) { return Self<PlayerPlaylist>(object, kSelfPlaylist); }

HRESULT PlayerPlaylist::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == kSelfPlaylist) {
    *out = this;
    return S_OK;
  }
  if (iid == IID_IWMPPlaylist) return GetInterface(static_cast<IWMPPlaylist*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT PlayerPlaylist::get_count(LONG* count) {
  if (!count) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  *count = static_cast<LONG>(items_.size());
  return S_OK;
}
// The caller receives its own reference, taken under the lock so that a concurrent clear cannot
// free the item first. With 3 items, indexes 0 to 2 are valid.
HRESULT PlayerPlaylist::get_item(LONG index, IWMPMedia** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return E_INVALIDARG;
  return items_[static_cast<size_t>(index)]->QueryInterface(IID_IWMPMedia, reinterpret_cast<void**>(item));
}
HRESULT PlayerPlaylist::clear() {
  // Declared before the lock, so destroyed after it: the references drop, and item destructors may
  // run, with lock_ already free.
  std::vector<ComPtr<MediaItem>> gone;
  std::lock_guard<std::mutex> hold(lock_);
  gone.swap(items_);
  return S_OK;
}
// An index past the end appends: 10 in a list of 3 inserts at 3. The same item may go in twice, as
// nothing looks for duplicates.
HRESULT PlayerPlaylist::insertItem(LONG index, IWMPMedia* item) {
  MediaItem* own = MediaItem::From(item);
  if (!own || index < 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(lock_);
  const size_t at = std::min(static_cast<size_t>(index), items_.size());
  items_.insert(items_.begin() + static_cast<ptrdiff_t>(at), ComPtr<MediaItem>(own));
  return S_OK;
}
HRESULT PlayerPlaylist::removeItem(IWMPMedia* item) {
  MediaItem* own = MediaItem::From(item);
  // Outlives the lock, as in clear. Only the first match is removed, so an item inserted twice
  // stays in once.
  ComPtr<MediaItem> gone;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = std::find_if(items_.begin(), items_.end(), [own](const ComPtr<MediaItem>& i) { return i.Get() == own; });
  if (!own || it == items_.end()) return E_INVALIDARG;
  gone = std::move(*it);
  items_.erase(it);
  return S_OK;
}

// A snapshot holding a reference to each item, so callers can walk it without the lock while the
// playlist changes.
std::vector<ComPtr<MediaItem>> PlayerPlaylist::Items() const {
  std::lock_guard<std::mutex> hold(lock_);
  return items_;
}

}  // namespace lumi::mediaplayer
