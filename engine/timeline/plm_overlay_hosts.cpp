// The overlay manager's calls into the title host library and the
// picture-in-picture host library. Both are loaded by name at the start of
// each call and freed at its end; their hosts live within the call.
#include <cstring>

#include "com/com_runtime.h"
#include "timeline/plm_overlay_manager.h"
#include "timeline/plm_overlay_records.h"
#include "timeline/plm_overlay_target.h"

namespace {

// A library loaded for one call, freed on every path.
class CallLibrary {
 public:
  explicit CallLibrary(const char* name) : module_(LoadLibraryA(name)) {}
  ~CallLibrary() {
    if (module_) FreeLibrary(module_);
  }
  CallLibrary(const CallLibrary&) = delete;
  CallLibrary& operator=(const CallLibrary&) = delete;

  template <class Fn>
  Fn Export(const char* name) const {
    return module_ ? reinterpret_cast<Fn>(GetProcAddress(module_, name)) : nullptr;
  }

 private:
  HMODULE module_;
};

// A host made by a library's export and released through its release
// export when the call ends, before the library is freed. No host when the
// library, an export or the host is missing.
template <class Host, class GetFn, class ReleaseFn>
class CallHost {
 public:
  CallHost(const char* library, const char* get_name, const char* release_name) : library_(library) {
    const auto get = library_.Export<GetFn>(get_name);
    release_ = library_.Export<ReleaseFn>(release_name);
    if (get && release_) host_ = get();
  }
  ~CallHost() {
    if (host_) release_(host_);
  }
  CallHost(const CallHost&) = delete;
  CallHost& operator=(const CallHost&) = delete;
  Host* operator->() const { return host_; }
  explicit operator bool() const { return host_ != nullptr; }

 private:
  CallLibrary library_;
  ReleaseFn release_ = nullptr;
  Host* host_ = nullptr;
};

using TitleHostCall = CallHost<IPLMTitleHost, GetTitleHostFn, ReleaseTitleHostFn>;
using PiPHostCall = CallHost<IPLMPiPHost, GetPiPHostFn, ReleasePiPHostFn>;

int32_t FloatBits(float value) {
  int32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

}  // namespace

HRESULT CPLMOverlayManager::DrawTitleText3(uint32_t* target, int32_t mode, const PLMTitleStyle* style, int32_t x,
                                           int32_t y, const char16_t* text, int32_t draw_argument,
                                           const char* key_name) {
  CAutoLock hold(&lock_);
  const TitleHostCall host(kPLMTitleLibrary, "GetTitleHost3", "ReleaseTitleHost");
  if (!host) return E_FAIL;
  if (mode != 1) return E_FAIL;
  if (!style) return E_INVALIDARG;
  const int32_t* s = style->values;

  const int32_t item = host->AddTextItem();
  PLMTitleFrame frame = {};
  host->GetTitleFrame(&frame);
  frame.x = x;
  frame.y = y;
  frame.fraction_x = static_cast<float>(x) / 320.0f;
  frame.fraction_y = static_cast<float>(y) / 240.0f;
  host->SetTitleFrame(&frame);

  PLMTextAttribute1 first = {};
  host->GetTextAttribute1(item, 0, &first);
  first.head[1] = s[0];
  first.head[2] = s[1];
  first.head[3] = s[2];
  host->SetTextAttribute1(item, 0, &first);
  PLMFontRecord font = {};
  host->GetFont(item, 0, &font);
  font.values[0] = s[3];
  host->SetFont(item, 0, &font);

  PLMTitleItemFrame item_frame = {};
  host->GetItemFrame(item, &item_frame);
  item_frame.style_a = s[4];
  item_frame.style_b = s[5];
  if (key_name) {
    plm_records::CopyText(item_frame.key_name, key_name);
    PLMTextKeyRecord key = {};
    plm_records::CopyText(key.text, key_name);
    key.value = FloatBits(0.0f);
    host->AddKeyframe(item, FloatBits(0.0f), &key);
    key.value = FloatBits(1.0f);
    host->AddKeyframe(item, FloatBits(1.0f), &key);
  }
  host->SetItemFrame(item, &item_frame);
  host->Refresh(item);

  PLMTextAttribute2 second = {};
  host->GetTextAttribute2(item, 0, &second);
  second.values[0] = s[6];
  second.values[2] = s[7];
  second.values[3] = s[7];
  host->SetTextAttribute2(item, 0, &second);

  host->InsertText(item, 0, text ? text : u"A");
  return host->Draw(target, draw_argument);
}

HRESULT CPLMOverlayManager::DrawTitleText(int32_t value) {
  CAutoLock hold(&lock_);
  const TitleHostCall host(kPLMTitleLibrary, "GetTitleHost", "ReleaseTitleHost");
  if (!host) return E_FAIL;
  host->SetDrawMode(1);
  return host->DrawValue(value);
}

HRESULT CPLMOverlayManager::LoadPiPSource(int32_t handle, const char16_t* source) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  if (t.entry->kind != PLM_OVERLAY_PIP || !t.picture) return E_FAIL;
  if (!source) return E_INVALIDARG;

  // The key frames are cleared only once the source has opened: a missing
  // library or a failed open leaves the overlay as it was.
  const PiPHostCall host(kPLMPiPLibrary, "GetPiPHost", "ReleasePiPHost");
  if (!host) return E_FAIL;
  HRESULT answer = S_OK;
  if (host->Open(source) < 0) {
    answer = E_FAIL;
  } else {
    t.picture->ClearKeyframes();
    if (host->GetKeyframeCount() <= 0) {
      answer = S_FALSE;
    } else {
      PLMPlacement placement = {};
      t.picture->GetPlacement(&placement);
      int32_t key = 0;
      PLMPlacement frame = {};
      for (HRESULT step = host->GetFirstKeyframe(&key, &frame); step >= 0;
           step = host->GetNextKeyframe(&key, &frame)) {
        frame.width = placement.width;
        frame.height = placement.height;
        frame.flag = placement.flag;
        t.picture->AddKeyframe(key, &frame);
      }
    }
  }
  host->Close();
  return answer;
}
