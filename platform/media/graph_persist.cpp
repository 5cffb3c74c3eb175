// Save and load of a graph (IPersistStream). The stream's format is
// documented in docs/media-graph.md ("LUMIGRAPH 1" text, UTF-8).
#include <cctype>
#include <map>
#include <sstream>

#include "com/com_runtime.h"
#include "media/filter_graph.h"
#include "types/text.h"

namespace lumi {
namespace {

constexpr size_t kMaxGraphStream = 16u << 20;  // a saved graph is small; refuse anything huge

// Two lowercase digits per byte, high half first: 0x3C gives digits[3] and digits[12], so "3c".
// Unhex accepts lowercase only, so the two must change together.
std::string Hex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

// The inverse of Hex: "3c" gives 3 * 16 + 12 = 60. An odd length or any other character, uppercase
// A to F included, fails, and out is then not to be used. Empty text gives an empty block and
// succeeds.
bool Unhex(const std::string& text, std::vector<uint8_t>& out) {
  if (text.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    auto v = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int hi = v(text[i]), lo = v(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

// "<length>:<bytes>", so names may hold any character.
std::string Counted(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

// Walks the text with one cursor that the calls share. A failed call may already have moved it, so
// a caller must give up at the first false rather than try another reading.
class Reader {
 public:
  explicit Reader(std::string text) : text_(std::move(text)) {}
  bool Word(std::string& out) {
    Skip();
    const size_t start = pos_;
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    out = text_.substr(start, pos_ - start);
    return !out.empty();
  }
  // At most 12 digits, so the value fits 64 bits and std::stoull cannot throw; the digit check
  // refuses signs and letters. The limit itself is allowed: with limit 1, "1" passes and "2"
  // fails.
  bool Number(uint64_t& out, uint64_t limit) {
    std::string w;
    if (!Word(w) || w.size() > 12) return false;
    for (char c : w) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    out = std::stoull(w);
    return out <= limit;
  }
  bool Guid(GUID& out) {
    std::string w;
    return Word(w) && GuidFromString(w, out);
  }
  // Reads what Counted writes. For "3:a b" the colon is at offset 1, n is 3 and 5 - 1 - 1 = 3
  // bytes remain, so out becomes "a b" and the cursor lands on 5. Spaces after the colon belong to
  // the text, which is why Word cannot read it.
  bool CountedText(std::string& out) {
    Skip();
    const size_t colon = text_.find(':', pos_);
    // Up to nine digits keep std::stoul in range; a missing colon or an empty length is refused as
    // well.
    if (colon == std::string::npos || colon == pos_ || colon - pos_ > 9) return false;
    for (size_t i = pos_; i < colon; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text_[i]))) return false;
    }
    const size_t n = std::stoul(text_.substr(pos_, colon - pos_));
    // Checked before the copy, as substr would otherwise cut a too long count short without an
    // error.
    if (n > text_.size() - colon - 1) return false;
    out = text_.substr(colon + 1, n);
    pos_ = colon + 1 + n;
    return true;
  }
  bool Expect(const char* word) {
    std::string w;
    return Word(w) && w == word;
  }

 private:
  void Skip() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  std::string text_;
  size_t pos_ = 0;
};

// Empty when the pin gives no id. The string from QueryId belongs to the caller, hence
// CoTaskMemFree once it is converted.
std::string PinId(IPin* pin) {
  LPWSTR id = nullptr;
  if (FAILED(pin->QueryId(&id)) || !id) return std::string();
  std::string text = Utf16ToUtf8(id);
  CoTaskMemFree(id);
  return text;
}

struct SavedFilter {
  CLSID clsid;
  std::string name;
  std::vector<uint8_t> data;
};

// The filter fields are positions in the saved filter list, not pointers, so they hold only while
// that order is kept.
struct SavedConnection {
  uint64_t out_filter, in_filter;
  std::string out_pin, in_pin;
  MediaType type;
};

}  // namespace

// Both results are success codes, so callers must compare with S_OK; SUCCEEDED is true for an
// unchanged graph too.
HRESULT FilterGraph::IsDirty() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return dirty_ ? S_OK : S_FALSE;
}

HRESULT FilterGraph::GetSizeMax(ULONGLONG* size) {
  if (!size) return E_POINTER;
  *size = kMaxGraphStream;
  return S_OK;
}

// Builds the whole text in memory and writes it with a single call, so a filter that fails to save
// leaves the stream untouched. The lock is held throughout, which keeps indices, names and links
// in step.
HRESULT FilterGraph::Save(IStream* stream, BOOL clear_dirty) {
  if (!stream) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Filters upstream first, so that loading can connect in the same order.
  const std::vector<ComPtr<IBaseFilter>> order = UpstreamFirst();
  std::map<IBaseFilter*, size_t> index;
  std::ostringstream out;
  out << "LUMIGRAPH 1\nFILTERS " << order.size() << "\n";
  for (size_t i = 0; i < order.size(); ++i) {
    IBaseFilter* f = order[i].Get();
    index[f] = i;
    CLSID clsid = GUID_NULL;
    HRESULT hr = f->GetClassID(&clsid);
    if (FAILED(hr)) return hr;
    std::string name;
    for (const auto& e : filters_) {
      if (e.filter.Get() == f) name = Utf16ToUtf8(e.name);
    }
    std::string data;
    // A filter without IPersistStream is saved with empty data, which Load takes as nothing to
    // restore.
    ComPtr<IPersistStream> persist;
    if (SUCCEEDED(f->QueryInterface(IID_IPersistStream, persist.OutVoid()))) {
      ComPtr<IStream> mem;
      hr = CreateMemoryStream(mem.ReleaseAndGetAddressOf());
      if (SUCCEEDED(hr)) hr = persist->Save(mem.Get(), clear_dirty);
      if (FAILED(hr)) return hr;
      STATSTG stat{};
      mem->Stat(&stat, STATFLAG_NONAME);
      std::vector<uint8_t> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
      LARGE_INTEGER zero{};
      // The filter's Save left the position at the end; without the rewind Read would return
      // nothing.
      mem->Seek(zero, STREAM_SEEK_SET, nullptr);
      ULONG read = 0;
      if (!bytes.empty()) mem->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
      data = Hex(bytes.data(), bytes.size());
    }
    out << GuidToString(clsid) << " " << Counted(name) << " " << Counted(data) << "\n";
  }
  // Collected apart because the count goes before the links and is known only after the walk.
  std::ostringstream links;
  size_t count = 0;
  for (auto& f : order) {
    ComPtr<IEnumPins> pins;
    if (FAILED(f->EnumPins(pins.ReleaseAndGetAddressOf())) || !pins) continue;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
      ComPtr<IPin> own(pin);
      // The ComPtr has taken a reference of its own, so the one from Next is given back.
      pin->Release();
      PIN_DIRECTION dir;
      ComPtr<IPin> peer;
      // Only output pins are followed, so a connection that both ends know of is written once.
      if (FAILED(own->QueryDirection(&dir)) || dir != PINDIR_OUTPUT ||
          FAILED(own->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) {
        continue;
      }
      PIN_INFO info{};
      if (FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) continue;
      const auto it = index.find(info.pFilter);
      // QueryPinInfo hands over a reference to the filter; only its address was needed for the
      // lookup.
      info.pFilter->Release();
      if (it == index.end()) continue;
      AM_MEDIA_TYPE t{};
      if (FAILED(own->ConnectionMediaType(&t))) continue;
      links << index[f.Get()] << " " << Counted(PinId(own.Get())) << " " << it->second << " "
            << Counted(PinId(peer.Get())) << " " << GuidToString(t.majortype) << " " << GuidToString(t.subtype) << " "
            << GuidToString(t.formattype) << " " << t.bFixedSizeSamples << " " << t.bTemporalCompression << " "
            << t.lSampleSize << " " << Counted(Hex(t.pbFormat, t.cbFormat)) << "\n";
      FreeMediaType(t);
      ++count;
    }
  }
  out << "CONNECTIONS " << count << "\n" << links.str() << "END\n";
  const std::string text = out.str();
  ULONG written = 0;
  HRESULT hr = stream->Write(text.data(), static_cast<ULONG>(text.size()), &written);
  if (FAILED(hr)) return hr;
  if (written != text.size()) return STG_E_MEDIUMFULL;
  if (clear_dirty) dirty_ = false;
  return S_OK;
}

// Reads and parses without the lock, then builds filters and connections under it. Filters already
// in the graph are not removed; the loaded ones are added beside them. If a later step fails, undo
// removes what this call added.
HRESULT FilterGraph::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  std::string text;
  char buffer[4096];
  for (;;) {
    ULONG read = 0;
    HRESULT hr = stream->Read(buffer, sizeof(buffer), &read);
    if (FAILED(hr)) return hr;
    text.append(buffer, read);
    if (text.size() > kMaxGraphStream) return VFW_E_INVALID_FILE_FORMAT;
    // A block shorter than the buffer ends the loop: 5000 bytes arrive as 4096 and 904.
    if (read < sizeof(buffer)) break;
  }
  // Parse everything first: a damaged stream changes nothing.
  Reader r(text);
  std::vector<SavedFilter> filters;
  std::vector<SavedConnection> links;
  uint64_t n = 0;
  if (!r.Expect("LUMIGRAPH") || !r.Expect("1") || !r.Expect("FILTERS") || !r.Number(n, 10000)) {
    return VFW_E_INVALID_FILE_FORMAT;
  }
  for (uint64_t i = 0; i < n; ++i) {
    SavedFilter f;
    std::string data;
    if (!r.Guid(f.clsid) || !r.CountedText(f.name) || !r.CountedText(data) || !Unhex(data, f.data)) {
      return VFW_E_INVALID_FILE_FORMAT;
    }
    filters.push_back(std::move(f));
  }
  if (!r.Expect("CONNECTIONS") || !r.Number(n, 100000)) return VFW_E_INVALID_FILE_FORMAT;
  for (uint64_t i = 0; i < n; ++i) {
    SavedConnection c;
    GUID major, sub, format;
    uint64_t fixed, temporal, sample;
    std::string block;
    std::vector<uint8_t> bytes;
    // Indices must lie inside the filter list (with two filters, 0 or 1), because they are used on
    // made later without a further check.
    if (!r.Number(c.out_filter, 100000) || c.out_filter >= filters.size() || !r.CountedText(c.out_pin) ||
        !r.Number(c.in_filter, 100000) || c.in_filter >= filters.size() || !r.CountedText(c.in_pin) ||
        !r.Guid(major) || !r.Guid(sub) || !r.Guid(format) || !r.Number(fixed, 1) || !r.Number(temporal, 1) ||
        !r.Number(sample, 0xFFFFFFFFu) || !r.CountedText(block) || !Unhex(block, bytes)) {
      return VFW_E_INVALID_FILE_FORMAT;
    }
    c.type = MediaType(major, sub, format);
    c.type.Get().bFixedSizeSamples = static_cast<BOOL>(fixed);
    c.type.Get().bTemporalCompression = static_cast<BOOL>(temporal);
    c.type.Get().lSampleSize = static_cast<ULONG>(sample);
    if (!c.type.SetFormat(format, bytes.empty() ? nullptr : bytes.data(), static_cast<ULONG>(bytes.size()))) {
      return E_OUTOFMEMORY;
    }
    links.push_back(std::move(c));
  }
  if (!r.Expect("END")) return VFW_E_INVALID_FILE_FORMAT;

  std::lock_guard<std::recursive_mutex> hold(lock_);
  HRESULT hr = CheckStopped();
  if (FAILED(hr)) return hr;
  std::vector<ComPtr<IBaseFilter>> made;
  // Newest first, so downstream filters go before those that feed them. made holds only filters
  // that AddFilter accepted.
  auto undo = [&] {
    for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveFilter(it->Get());
  };
  for (auto& f : filters) {
    ComPtr<IBaseFilter> filter;
    hr = CoCreateInstance(f.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.OutVoid());
    if (SUCCEEDED(hr) && !f.data.empty()) {
      ComPtr<IPersistStream> persist;
      ComPtr<IStream> mem;
      hr = filter->QueryInterface(IID_IPersistStream, persist.OutVoid());
      if (SUCCEEDED(hr)) hr = CreateMemoryStream(mem.ReleaseAndGetAddressOf());
      if (SUCCEEDED(hr)) hr = mem->Write(f.data.data(), static_cast<ULONG>(f.data.size()), nullptr);
      LARGE_INTEGER zero{};
      if (SUCCEEDED(hr)) hr = mem->Seek(zero, STREAM_SEEK_SET, nullptr);
      if (SUCCEEDED(hr)) hr = persist->Load(mem.Get());
    }
    if (SUCCEEDED(hr)) hr = AddFilter(filter.Get(), Utf8ToUtf16(f.name).c_str());
    if (FAILED(hr)) {
      undo();
      return hr;
    }
    // Same order as filters, so the saved indices apply to made as they are.
    made.push_back(filter);
  }
  for (auto& c : links) {
    ComPtr<IPin> out, in;
    hr = made[c.out_filter]->FindPin(Utf8ToUtf16(c.out_pin).c_str(), out.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = made[c.in_filter]->FindPin(Utf8ToUtf16(c.in_pin).c_str(), in.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = ConnectDirect(out.Get(), in.Get(), &c.type.Get());
    if (FAILED(hr)) {
      undo();
      // A pin id unknown to the recreated filter is reported as a damaged graph file; other errors
      // pass through.
      return hr == VFW_E_NOT_FOUND ? VFW_E_CORRUPT_GRAPH_FILE : hr;
    }
  }
  // Cleared last, after the adds and connects, so a mark left by them does not survive.
  dirty_ = false;
  return S_OK;
}

}  // namespace lumi
