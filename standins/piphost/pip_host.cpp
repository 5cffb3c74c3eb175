// ZUR_Picture.so: the picture-in-picture host stand-in. A source names a
// key-frame file (pip_keyframes.h); opening reads it whole, a missing or
// unreadable file failing. Each key frame is handed out as its key and a
// placement record whose centre is normalised (x / 720, y / 480) with its
// rotation; width, height and flag are the caller's to put in.
#include <new>
#include <string>
#include <vector>

#include "files/files.h"
#include "paths/paths.h"
#include "pip_keyframes.h"
#include "timeline/plm_title_pip_host.h"
#include "types/text.h"

namespace {

constexpr size_t kMaxKeyframeFileBytes = 4u << 20;

class PiPHost final : public IPLMPiPHost {
 public:
  int32_t GetKeyframeCount() override { return static_cast<int32_t>(frames_.size()); }
  HRESULT GetFirstKeyframe(int32_t* key, PLMPlacement* out) override {
    next_ = 0;
    return GetNextKeyframe(key, out);
  }
  HRESULT GetNextKeyframe(int32_t* key, PLMPlacement* out) override {
    if (!key || !out) return E_INVALIDARG;
    if (next_ >= frames_.size()) return E_FAIL;
    const zur::PiPKeyframe& f = frames_[next_++];
    *key = f.key;
    *out = {};
    out->centre_x = static_cast<float>(f.x / 720.0);
    out->centre_y = static_cast<float>(f.y / 480.0);
    out->rotation = static_cast<float>(f.rotation);
    return S_OK;
  }
  HRESULT Open(const char16_t* source) override {
    frames_.clear();
    next_ = 0;
    if (!source || !*source) return E_INVALIDARG;
    std::string bytes;
    if (!lumi::ReadRegularFile(lumi::ToNativePath(std::u16string(source)), kMaxKeyframeFileBytes, &bytes)) return E_FAIL;
    std::vector<zur::PiPKeyframe> frames;
    if (!zur::ReadPiPKeyframes(bytes.data(), bytes.size(), &frames)) return E_FAIL;
    frames_ = std::move(frames);
    return S_OK;
  }
  HRESULT Close() override {
    frames_.clear();
    next_ = 0;
    return S_OK;
  }

#define UNUSED(n) \
  HRESULT Unused##n() override { return E_NOTIMPL; }
  UNUSED(0) UNUSED(1) UNUSED(2) UNUSED(3) UNUSED(4) UNUSED(5) UNUSED(6) UNUSED(7) UNUSED(8) UNUSED(9) UNUSED(10)
  UNUSED(11) UNUSED(12) UNUSED(13) UNUSED(14) UNUSED(15) UNUSED(16) UNUSED(17) UNUSED(18) UNUSED(19) UNUSED(20)
  UNUSED(21) UNUSED(22) UNUSED(23) UNUSED(24) UNUSED(25) UNUSED(26) UNUSED(27) UNUSED(28) UNUSED(29) UNUSED(30)
  UNUSED(31) UNUSED(32) UNUSED(33) UNUSED(37) UNUSED(38) UNUSED(39) UNUSED(41) UNUSED(42) UNUSED(43) UNUSED(44)
#undef UNUSED

 private:
  std::vector<zur::PiPKeyframe> frames_;
  size_t next_ = 0;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IPLMPiPHost* GetPiPHost() { return new (std::nothrow) PiPHost(); }
extern "C" __attribute__((visibility("default"))) void ReleasePiPHost(IPLMPiPHost* host) {
  delete static_cast<PiPHost*>(host);
}
