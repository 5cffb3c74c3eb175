/*
 * Keeps a list of saved disc positions, each with a name and a thumbnail, and stores it in one
 * compound file per disc, named after the disc's id. Add takes the DVD navigator's state as an
 * opaque blob and GoTo hands that blob back to the navigator. Changes only set dirty_; Save writes
 * the file, and Load replaces the list with what the file holds. In the file a "Header" stream
 * carries a magic and a count, and each bookmark has its own numbered stream, written by Record
 * and parsed by ReadRecord.
 */
#include "control/bookmark_list.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "com/com_runtime.h"
#include "control/facet_creators.h"
#include "control/thumbnail_codec.h"
#include "core/cmmapi.h"
#include "core/dvd_time_code.h"
#include "core/engine_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_utility.h"
#include "graph/private_interfaces.h"
#include "paths/paths.h"
#include "types/text.h"

using lumi::ComPtr;

namespace {

// Also used to open streams inside the storage, where compound files demand exclusive sharing.
constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kWriteMode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE;
constexpr uint32_t kDiscIdRequest = 40;
constexpr int32_t kThumbnailHeight = 108;
constexpr uint32_t kAspectRecord = 4;
// Size of the buffer given to NavigatorCall19. Add reads two 32-bit values from it, at offsets 8
// and 12.
constexpr uint32_t kAspectRecordBytes = 52;

// Assembles little-endian values byte by byte, so `p` needs no alignment and the result doesn't
// depend on the host: 01 02 00 00 gives 513. Callers must check that the bytes exist.
uint32_t Word32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Word16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint64_t Word64(const uint8_t* p) { return Word32(p) | static_cast<uint64_t>(Word32(p + 4)) << 32; }
// The inverse of Word32: lowest byte first.
void PutWord32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A copy of `text` with its length (null stays null).
BSTR CopyOf(BSTR text) { return text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr; }

// Puts a copy of `value` into the caller's slot, freeing what the slot held
// unless it is `own`.
HRESULT HandOut(BSTR value, BSTR own, BSTR* slot) {
  if (!slot) return E_POINTER;
  // Copying comes before freeing, so running out of memory leaves the caller's slot as it was.
  BSTR copy = CopyOf(value);
  if (value && !copy) return E_OUTOFMEMORY;
  // The slot must hold null or a valid BSTR on entry, since its old content is freed. The
  // exception for `own` keeps the object from losing its string when the caller's slot still
  // points at it.
  if (*slot && *slot != own) SysFreeString(*slot);
  *slot = copy;
  return S_OK;
}

std::u16string StreamName(uint32_t index) {
  char name[32];
  // Pads to at least three digits: 7 gives "Bookmark007" and 1234 gives "Bookmark1234".
  std::snprintf(name, sizeof name, "Bookmark%03u", index);
  return lumi::Utf8ToUtf16(name);
}

// The number of a "BookmarkNNN" stream as the list writes it, else 0.
uint32_t StreamNumber(const char16_t* name) {
  static const std::u16string prefix = u"Bookmark";
  const std::u16string text = name ? name : u"";
  // Ten digits are enough for the largest uint32_t, 4294967295, and keep the 64-bit sum below from
  // overflowing.
  if (text.size() <= prefix.size() || text.size() > prefix.size() + 10) return 0;
  for (size_t i = 0; i < prefix.size(); ++i)
    if ((text[i] | 0x20) != (prefix[i] | 0x20)) return 0;
  uint64_t number = 0;
  for (size_t i = prefix.size(); i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return 0;
    number = number * 10 + (text[i] - u'0');
  }
  if (number == 0 || number > UINT32_MAX) return 0;
  // Accepts only the padding StreamName itself produces. "Bookmark7" has 9 characters but
  // StreamName(7) has 11, so it yields 0, and so does "Bookmark0007" with 12.
  return StreamName(static_cast<uint32_t>(number)).size() == text.size() ? static_cast<uint32_t>(number) : 0;
}

// Every byte of a stream.
HRESULT ReadAll(IStream* stream, std::vector<uint8_t>& out) {
  out.clear();
  uint8_t chunk[65536];
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(chunk, sizeof chunk, &read);
    if (FAILED(hr)) return hr;
    out.insert(out.end(), chunk, chunk + read);
    // A short read marks the end. A stream of exactly 65536 bytes takes a second Read that returns
    // nothing. After a failure `out` still holds the earlier chunks, which LoadFromStream uses.
    if (read < sizeof chunk) return S_OK;
  }
}

HRESULT WriteStream(IStorage* storage, const std::u16string& name, const std::vector<uint8_t>& bytes) {
  ComPtr<IStream> stream;
  HRESULT hr = storage->CreateStream(name.c_str(), kWriteMode, 0, 0, stream.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  // A short write counts as an error, so Save never commits a file with a cut-off stream.
  return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

// A state object of the navigator's current place and its memory face.
HRESULT NavigatorState(TQVGraphBuilder* builder, ComPtr<IDvdState>& state, ComPtr<IPersistMemory>& persist) {
  ComPtr<IDvdInfo2> info;
  HRESULT hr = builder->QueryGraphInterface(IID_IDvdInfo2, info.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  hr = info->GetState(state.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  // `persist` and `state` are two interfaces of one object: what GoTo loads through the first is
  // what it then passes to the navigator through the second.
  hr = state->QueryInterface(IID_IPersistMemory, persist.OutVoid());
  return FAILED(hr) ? PassHResult(hr) : S_OK;
}

BookmarkPosition Position(uint32_t title, uint32_t chapter, uint64_t ms, uint32_t flags) {
  // Time codes follow the rate the flags name (25 frames only for flag 1).
  const DVD_HMSF_TIMECODE code = MsToHmsf(static_cast<uint32_t>(ms), flags == 1 ? 25 : 30);
  BookmarkPosition p{title, chapter, 0, flags};
  // Copies the time code's raw bytes into the record's time field, replacing the 0 set above.
  std::memcpy(&p.time, &code, sizeof p.time);
  return p;
}

}  // namespace

// ---- one bookmark ----

CBookmark::~CBookmark() { SysFreeString(name_); }

// Hands out a copy that the caller must free. Passing name_ as `own` as well protects the
// bookmark's string if the slot already points to it.
HRESULT CBookmark::GetName(BSTR* name) { return HandOut(name_, name_, name); }

// Takes ownership of `name` and frees it on every path. Null and empty count as the same name, and
// an unchanged name doesn't mark the list dirty.
HRESULT CBookmark::SetName(BSTR name) {
  const std::u16string next = name ? std::u16string(name, SysStringLen(name)) : std::u16string();
  const std::u16string now = name_ ? std::u16string(name_, SysStringLen(name_)) : std::u16string();
  if (next == now) {
    SysFreeString(name);
    return S_OK;
  }
  // The old name is released only once the copy exists, so a failed allocation leaves the bookmark
  // unchanged.
  BSTR copy = CopyOf(name);
  SysFreeString(name);
  if (!copy && !next.empty()) return E_OUTOFMEMORY;
  SysFreeString(name_);
  name_ = copy;
  if (owner_) owner_->MarkDirty();
  return S_OK;
}

// Chooses the blob's layout by its leading tag and treats an untagged blob as the last layout.
// Each branch demands a minimum size beyond its furthest read: "BDRE" reads up to byte 47 and
// requires 56. *record is written only on success.
HRESULT CBookmark::GetPosition(BookmarkPosition* record) {
  if (!record) return E_INVALIDARG;
  const uint8_t* b = position.data();
  const size_t size = position.size();
  auto starts = [&](const char* tag) { return size >= std::strlen(tag) && std::memcmp(b, tag, std::strlen(tag)) == 0; };
  if (starts("BDRE")) {
    // The stored time is divided by 90 to get milliseconds: 5,400,000 becomes 60,000, one minute.
    if (size < 56) return E_FAIL;
    *record = Position(Word16(b + 32), Word16(b + 34), Word64(b + 40) / 90, 2);
  } else if (starts("BDROM")) {
    // The second number is stored counting from zero here, so a stored 0 is reported as 1.
    if (size < 56) return E_FAIL;
    *record = Position(Word16(b + 20), Word16(b + 26) + 1u, Word64(b + 32) / 90, 2);
  } else if (starts("HDDVD")) {
    // The time is already in milliseconds, and this is the one layout that brings its own flags,
    // so only here can the 25-frame rate apply.
    if (size < 440) return E_FAIL;
    *record = Position(Word16(b + 10), Word16(b + 12), Word32(b + 16), Word32(b + 20));
  } else {
    if (size < 144) return E_FAIL;
    *record = Position(Word16(b + 104), Word16(b + 110), Word32(b + 72), 2);
  }
  return S_OK;
}

// The thumbnail holds a BITMAPINFOHEADER followed by the codec's stream. It's empty when Add
// couldn't capture a frame, which gives E_UNEXPECTED. On success the caller owns the bitmap and
// must delete it.
HRESULT CBookmark::GetThumbnail(HBITMAP* bitmap) {
  if (!bitmap) return E_POINTER;
  if (thumbnail.size() < sizeof(BITMAPINFOHEADER)) return E_UNEXPECTED;
  BITMAPINFO info{};
  // Copied out because bytes in a vector needn't be aligned for the structure.
  std::memcpy(&info.bmiHeader, thumbnail.data(), sizeof(BITMAPINFOHEADER));
  const BITMAPINFOHEADER& h = info.bmiHeader;
  const uint8_t* stream = thumbnail.data() + sizeof(BITMAPINFOHEADER);
  const size_t length = thumbnail.size() - sizeof(BITMAPINFOHEADER);
  // The codec gives 24-bit rows of the size the stream names: they must be
  // what the header describes.
  const int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  // The length test has to come first: the next line reads four bytes of the stream.
  if (length < 4 || h.biBitCount != 24 || h.biCompression != BI_RGB) return E_FAIL;
  // The stream names its size high byte first: 00 C0 00 6C means 192 by 108. A mismatch would let
  // CreateDIBitmap read past the decoded pixels.
  if ((stream[0] << 8 | stream[1]) != h.biWidth || (stream[2] << 8 | stream[3]) != height) return E_FAIL;
  try {
    CThumbnailDecoder decoder;
    int32_t width = 0, rows = 0;
    uint8_t* raw = nullptr;
    decoder.Decode(stream, length, &width, &rows, &raw);
    // Takes over the decoder's array so that it's freed on every way out, including the failure
    // returns.
    const std::unique_ptr<uint8_t[]> pixels(raw);
    if (!pixels) return E_FAIL;
    HDC screen = GetDC(nullptr);
    *bitmap = CreateDIBitmap(screen, &h, CBM_INIT, pixels.get(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return *bitmap ? S_OK : E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Three fields, each a 32-bit byte count followed by its bytes: name, position, thumbnail. The
// name's count includes the terminator, so "Hi" stores (2 + 1) * 2 = 6, an empty name 2 and a null
// name 0.
std::vector<uint8_t> CBookmark::Record() const {
  std::vector<uint8_t> out;
  const uint32_t units = name_ ? SysStringLen(name_) : 0;
  PutWord32(out, name_ ? (units + 1) * 2 : 0);
  if (name_) {
    for (uint32_t i = 0; i <= units; ++i) {
      const char16_t unit = i < units ? name_[i] : u'\0';
      out.push_back(static_cast<uint8_t>(unit));
      out.push_back(static_cast<uint8_t>(unit >> 8));
    }
  }
  PutWord32(out, static_cast<uint32_t>(position.size()));
  out.insert(out.end(), position.begin(), position.end());
  PutWord32(out, static_cast<uint32_t>(thumbnail.size()));
  out.insert(out.end(), thumbnail.begin(), thumbnail.end());
  return out;
}

// Replaces all content, and accepts a record that stops early: fields read before the cut are kept
// and the rest stay empty. `data` may be null when `size` is 0.
void CBookmark::ReadRecord(const uint8_t* data, size_t size) {
  SysFreeString(name_);
  name_ = nullptr;
  position.clear();
  thumbnail.clear();
  size_t at = 0;
  // The next size field and the bytes it counts, or false when either runs
  // past the record.
  auto field = [&](const uint8_t** bytes, uint32_t* count) {
    // `at` never exceeds `size`, so the subtraction can't wrap. Comparing the count with what
    // remains, rather than adding it to `at`, avoids overflow on a huge count.
    if (size - at < 4) return false;
    *count = Word32(data + at);
    at += 4;
    if (*count > size - at) return false;
    *bytes = data + at;
    at += *count;
    return true;
  };
  const uint8_t* bytes = nullptr;
  uint32_t count = 0;
  if (!field(&bytes, &count)) return;
  if (count > 0) {
    std::u16string text;
    // Stops at the first terminator and ignores an odd last byte. A count above zero without text
    // gives an empty name, not a null one.
    for (uint32_t i = 0; i + 1 < count; i += 2) {
      const char16_t unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
      if (unit == u'\0') break;
      text.push_back(unit);
    }
    name_ = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!name_) throw std::bad_alloc();
  }
  if (!field(&bytes, &count)) return;
  position.assign(bytes, bytes + count);
  if (!field(&bytes, &count)) return;
  thumbnail.assign(bytes, bytes + count);
}

HRESULT CBookmark::LoadFromStream(IStorage* storage, const char16_t* name) {
  ComPtr<IStream> stream;
  HRESULT hr = storage->OpenStream(name, nullptr, kReadMode, 0, stream.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  std::vector<uint8_t> record;
  hr = ReadAll(stream.Get(), record);
  ReadRecord(record.data(), record.size());  // a failed read leaves what came
  return PassHResult(hr);
}

HRESULT CBookmark::SaveToStream(IStorage* storage, const char16_t* name) const {
  return PassHResult(WriteStream(storage, name, Record()));
}

// ---- the list ----

CBookmarkList::CBookmarkList(CMMAPI* engine) : engine_(engine) {
  if (!engine) throw std::invalid_argument("bookmark list without an engine");
  // Only sets the default folder. The list stays empty until Load or SetFolder is called.
  const std::u16string folder = lumi::Utf8ToUtf16(UserKinetraFolder() + "/Bookmarks");
  folder_ = SysAllocStringLen(folder.data(), static_cast<UINT>(folder.size()));
  if (!folder_) throw std::bad_alloc();
}

// Doesn't write anything; a caller that wants pending changes kept has to call Save first.
CBookmarkList::~CBookmarkList() { SysFreeString(folder_); }

// While this is true, Add, Remove, Load and Save do nothing and return 1, which SUCCEEDED treats
// as success.
bool CBookmarkList::FileSource() const { return engine_->filePlayback != 0; }

// The id is written in hex without padding, so 0x1A2B gives "1A2B.bmk". The buffer has room for
// the longest case: 16 digits, the extension and the terminator make 21.
std::u16string CBookmarkList::PathFor(uint64_t discId) const {
  std::u16string path = folder_ ? std::u16string(folder_, SysStringLen(folder_)) : std::u16string();
  // A native folder keeps its own separator; a Windows one gets "\".
  const char16_t separator = !path.empty() && path[0] == u'/' ? u'/' : u'\\';
  char id[24];
  std::snprintf(id, sizeof id, "%llX.bmk", static_cast<unsigned long long>(discId));
  return path + separator + lumi::Utf8ToUtf16(id);
}

// Asks a filter in the graph for the id, passing the address of `id` as an integer argument. A
// lookup that succeeds without an interface is turned into E_NOINTERFACE, so callers need only
// test the result.
HRESULT CBookmarkList::NavigatorDiscId(uint64_t* id) const {
  TQVGraphBuilder* builder = engine_->graphBuilder.get();
  if (!builder) return E_FAIL;
  ComPtr<IUnknown> info;
  const HRESULT hr = builder->FindFilterInterface(lumi::priv::PlayerInfo::kIid, info.OutVoid());
  if (FAILED(hr) || !info) return FAILED(hr) ? hr : E_NOINTERFACE;
  return lumi::CallPrivate<lumi::priv::PlayerInfo::Query>(info.Get(), kDiscIdRequest, reinterpret_cast<uintptr_t>(id),
                                                          uintptr_t{0});
}

HRESULT CBookmarkList::DvdDiscId(uint64_t* id) const {
  TQVGraphBuilder* builder = engine_->graphBuilder.get();
  if (!builder || !builder->utility) return E_FAIL;
  return builder->utility->GetDvdDiscValue(id);
}

// Two sources can name the disc, and so the file. The navigator's id is tried first; if it's
// unavailable or its file can't be opened, the id from the graph utility is used and its result is
// returned.
HRESULT CBookmarkList::OpenFile(bool create, ComPtr<IStorage>& storage) {
  auto open = [&](uint64_t id) {
    const std::u16string path = PathFor(id);
    if (create) {
      // The folder must exist first, because StgCreateDocfile doesn't create directories.
      CreateDirectoryTreeW(SysAllocString(folder_));
      // Transacted mode holds all writes back until Save calls Commit; releasing the storage
      // without that discards them.
      return StgCreateDocfile(path.c_str(), kWriteMode | STGM_TRANSACTED, 0, storage.ReleaseAndGetAddressOf());
    }
    return StgOpenStorage(path.c_str(), nullptr, kReadMode, nullptr, 0, storage.ReleaseAndGetAddressOf());
  };
  uint64_t id = 0;
  const HRESULT idResult = NavigatorDiscId(&id);
  HRESULT hr = idResult;
  if (SUCCEEDED(idResult)) hr = open(id);
  if (FAILED(idResult) || FAILED(hr)) {
    const HRESULT dvdResult = DvdDiscId(&id);
    if (FAILED(dvdResult)) return PassHResult(dvdResult);
    hr = open(id);
  }
  return PassHResult(hr);
}

// Uses the graph utility's id only when the navigator gives none.
HRESULT CBookmarkList::DeleteFile() {
  uint64_t id = 0;
  HRESULT hr = NavigatorDiscId(&id);
  if (FAILED(hr)) hr = DvdDiscId(&id);
  if (FAILED(hr)) return PassHResult(hr);
  unlink(lumi::ToNativePath(PathFor(id)).c_str());  // a missing file is no failure
  return S_OK;
}

HRESULT CBookmarkList::SetFolder(BSTR folder) {
  if (!folder) return E_POINTER;
  // The order matters: pending changes belong in the old folder's file, so Save runs before
  // folder_ changes and Load after it. Neither result is reported to the caller.
  Save();
  SysFreeString(folder_);
  folder_ = CopyOf(folder);
  SysFreeString(folder);
  if (!folder_) return E_OUTOFMEMORY;
  Load();
  return S_OK;
}

HRESULT CBookmarkList::GetFolder(BSTR* folder) { return HandOut(folder_, folder_, folder); }

HRESULT CBookmarkList::GetCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = static_cast<uint32_t>(items_.size());
  return S_OK;
}

// Builds the whole bookmark before touching the list, so any failure leaves the list and dirty_
// unchanged.
HRESULT CBookmarkList::Add(BSTR name) {
  // Owns `name` from the start, so each early return frees it; Detach later passes it on to the
  // bookmark.
  lumi::BStr taken;
  taken.Attach(name);
  if (FileSource()) return 1;
  TQVGraphBuilder* builder = engine_->graphBuilder.get();
  if (!builder || !builder->graphBuilder) return E_FAIL;
  try {
    uint64_t discId = 0;
    HRESULT hr = DvdDiscId(&discId);
    if (FAILED(hr)) return PassHResult(hr);
    ComPtr<IDvdState> state;
    ComPtr<IPersistMemory> persist;
    hr = NavigatorState(builder, state, persist);
    if (FAILED(hr)) return hr;

    auto bookmark = std::make_unique<CBookmark>(this);
    bookmark->TakeName(taken.Detach());

    // The picture's aspect ratio picks the thumbnail's width; a failed or
    // empty answer leaves 0 / 0, which is not above 1.34.
    uint8_t record[kAspectRecordBytes] = {};
    uint32_t returned = 0;
    if (NavigationFacet* navigation = engine_->navigationFacet.get())
      navigation->NavigatorCall19(kAspectRecord, reinterpret_cast<uintptr_t>(record), kAspectRecordBytes,
                                  reinterpret_cast<uintptr_t>(&returned));
    const double aspect = static_cast<double>(Word32(record + 8)) / static_cast<double>(Word32(record + 12));
    // With a height of 108, a width of 192 is 16:9 and 144 is 4:3. A 16/9 picture gives 1.78 and
    // takes the first, while 4/3 gives 1.33 and takes the second.
    const int32_t width = aspect > 1.34 ? 192 : 144;

    // Room for the header and four bytes per pixel: at width 192 that's 40 + 192 * 108 * 4 =
    // 82,984 bytes.
    std::vector<uint8_t> frame(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(width) * kThumbnailHeight * 4);
    // The picture is optional. If capturing or encoding fails, the thumbnail stays empty and the
    // bookmark is still added.
    if (builder->utility && SUCCEEDED(builder->utility->CaptureFrame(width, kThumbnailHeight, frame.data()))) {
      CThumbnailEncoder encoder;
      uint8_t* raw = nullptr;
      const int32_t length = encoder.Encode(frame.data() + sizeof(BITMAPINFOHEADER), width, kThumbnailHeight, &raw);
      const std::unique_ptr<uint8_t[]> stream(raw);
      if (length > 0) {
        // Keeps the captured header in front of the compressed stream, the layout GetThumbnail
        // expects.
        bookmark->thumbnail.assign(frame.begin(), frame.begin() + sizeof(BITMAPINFOHEADER));
        bookmark->thumbnail.insert(bookmark->thumbnail.end(), raw, raw + length);
      }
    }

    ULONG size = 0;
    // The navigator decides how large its state is, so the buffer is sized from its answer before
    // Save fills it.
    hr = persist->GetSizeMax(&size);
    if (FAILED(hr)) return PassHResult(hr);
    bookmark->position.assign(size, 0);
    hr = persist->Save(bookmark->position.data(), TRUE, size);
    if (FAILED(hr)) return PassHResult(hr);

    items_.push_back(std::move(bookmark));
    dirty_ = 1;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Later bookmarks move down by one, so indexes a caller holds beyond this one go stale, as does a
// pointer to the removed item.
HRESULT CBookmarkList::Remove(uint32_t index) {
  if (FileSource()) return 1;
  if (index >= items_.size()) return E_INVALIDARG;
  items_.erase(items_.begin() + index);
  dirty_ = 1;
  return S_OK;
}

// Leaves the file alone for now; the next Save finds the list empty and deletes it.
HRESULT CBookmarkList::RemoveAll() {
  items_.clear();
  dirty_ = 1;
  return S_OK;
}

// The state object fetched here describes the current place and merely serves as a container: Load
// overwrites it with the bookmark's blob, and SetState then moves the navigator there.
HRESULT CBookmarkList::GoTo(uint32_t index) {
  if (index >= items_.size()) return E_INVALIDARG;
  TQVGraphBuilder* builder = engine_->graphBuilder.get();
  if (!builder || !builder->graphBuilder) return E_FAIL;
  ComPtr<IDvdState> state;
  ComPtr<IPersistMemory> persist;
  HRESULT hr = NavigatorState(builder, state, persist);
  if (FAILED(hr)) return hr;
  ComPtr<IDvdControl2> control;
  hr = builder->QueryGraphInterface(IID_IDvdControl2, control.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  const std::vector<uint8_t>& blob = items_[index]->position;
  hr = persist->Load(blob.data(), static_cast<ULONG>(blob.size()));
  if (FAILED(hr)) return PassHResult(hr);
  // The Block flag makes the call wait for the jump to finish; the null says that no command
  // object is wanted.
  return control->SetState(state.Get(), DVD_CMD_FLAG_Block, nullptr);
}

// The pointer is borrowed: the list keeps ownership, and it's valid until that item is removed or
// the list is cleared, reloaded or destroyed.
HRESULT CBookmarkList::GetItem(uint32_t index, BookmarkBase** item) {
  if (!item || index >= items_.size()) return E_INVALIDARG;
  *item = items_[index].get();
  return S_OK;
}

HRESULT CBookmarkList::Load() {
  if (FileSource()) return 1;
  // The old items go before the file is opened, so a disc without a bookmark file ends up with an
  // empty, unmodified list.
  items_.clear();
  dirty_ = 0;
  ComPtr<IStorage> storage;
  const HRESULT hr = OpenFile(false, storage);
  if (FAILED(hr)) return hr;
  return ReadFile(storage.Get(), this, items_);
}

HRESULT CBookmarkList::ReadFile(IStorage* storage, CBookmarkList* owner,
                                std::vector<std::unique_ptr<CBookmark>>& items) {
  // Checks the magic, ignoring case, and then the count before any bookmark is read, so a bad
  // header adds nothing to `items`.
  try {
    ComPtr<IStream> header;
    HRESULT hr = storage->OpenStream(u"Header", nullptr, kReadMode, 0, header.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return PassHResult(hr);
    char magic[kMagicBytes];
    ULONG read = 0;
    hr = header->Read(magic, kMagicBytes, &read);
    if (FAILED(hr)) return PassHResult(hr);
    if (read != kMagicBytes) return E_FAIL;
    for (size_t i = 0; i < kMagicBytes; ++i)
      if (std::tolower(static_cast<unsigned char>(magic[i])) != std::tolower(static_cast<unsigned char>(kMagic[i])))
        return E_FAIL;
    uint8_t countBytes[4];
    hr = header->Read(countBytes, 4, &read);
    if (FAILED(hr)) return PassHResult(hr);
    if (read != 4) return E_FAIL;

    // The count is cut to the highest-numbered bookmark stream present.
    uint32_t highest = 0;
    ComPtr<IEnumSTATSTG> elements;
    // If the streams can't be listed, `highest` stays 0 and no bookmarks are read.
    if (SUCCEEDED(storage->EnumElements(0, nullptr, 0, elements.ReleaseAndGetAddressOf())) && elements) {
      STATSTG stat{};
      while (elements->Next(1, &stat, nullptr) == S_OK) {
        highest = std::max(highest, StreamNumber(stat.pwcsName));
        // The enumerator allocates each name and leaves freeing it to the caller.
        CoTaskMemFree(stat.pwcsName);
        stat = STATSTG{};
      }
    }
    // With a count of 5 but only Bookmark001 and Bookmark003 present, this gives 3, and the second
    // bookmark comes out empty. It also keeps a damaged count from creating bookmarks without end.
    const uint32_t count = std::min(Word32(countBytes), highest);
    for (uint32_t i = 1; i <= count; ++i) {
      auto bookmark = std::make_unique<CBookmark>(owner);
      bookmark->LoadFromStream(storage, StreamName(i).c_str());  // a missing stream: an empty bookmark
      items.push_back(std::move(bookmark));
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    items.clear();
    return E_OUTOFMEMORY;
  }
}

// Streams are numbered by place in the list, starting at 1, and ReadFile reads them back in that
// order, so the list's order survives without being stored separately.
HRESULT CBookmarkList::WriteTo(IStorage* storage) {
  std::vector<uint8_t> header(kMagic, kMagic + kMagicBytes);
  PutWord32(header, static_cast<uint32_t>(items_.size()));
  HRESULT hr = WriteStream(storage, u"Header", header);
  if (FAILED(hr)) return PassHResult(hr);
  for (size_t i = 0; i < items_.size(); ++i) {
    hr = items_[i]->SaveToStream(storage, StreamName(static_cast<uint32_t>(i + 1)).c_str());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Returns 1 when there is nothing to save. An empty list is represented by having no file, so it
// deletes rather than writes one.
HRESULT CBookmarkList::Save() {
  if (!dirty_ || FileSource()) return 1;
  HRESULT hr;
  if (items_.empty()) {
    hr = DeleteFile();
  } else {
    try {
      ComPtr<IStorage> storage;
      hr = OpenFile(true, storage);
      if (SUCCEEDED(hr)) hr = WriteTo(storage.Get());
      // Nothing reaches the disc unless every stream was written.
      if (SUCCEEDED(hr)) hr = storage->Commit(STGC_DEFAULT);
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  // Cleared only on success, so after a failure the next Save tries again.
  if (SUCCEEDED(hr)) dirty_ = 0;
  return hr;
}

PartCreator<BookmarkList> BookmarkListCreator() { return control::CreatorOf<BookmarkList, CBookmarkList>(); }
