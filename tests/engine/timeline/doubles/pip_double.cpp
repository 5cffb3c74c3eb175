// A recording double of the picture-in-picture host library. A source
// "N" (a number) holds N key frames: key 100 x i, centre (0.1 x i, 0.2),
// width and height 0.9, flag 0; "fail" does not open.
#include <string>

#include "double_log.h"
#include "timeline/plm_title_pip_host.h"
#include "types/text.h"

// Writes a load and a free line, so a test can see from the log how long the library stayed in the
// process.
PLM_DOUBLE_LIFETIME("pip")

namespace {

using plm_double::Log;

class PiPDouble final : public IPLMPiPHost {
 public:
  int32_t GetKeyframeCount() override {
    Log("34 GetKeyframeCount");
    return count_;
  }
  // Rewinds before reading; GetNextKeyframe goes on from wherever the last read stopped.
  HRESULT GetFirstKeyframe(int32_t* key, PLMPlacement* out) override {
    Log("35 GetFirstKeyframe");
    next_ = 0;
    return Frame(key, out);
  }
  HRESULT GetNextKeyframe(int32_t* key, PLMPlacement* out) override {
    Log("36 GetNextKeyframe");
    return Frame(key, out);
  }
  HRESULT Open(const char16_t* source) override {
    const std::string s = lumi::Utf16ToUtf8(source);
    Log("40 Open " + s);
    if (s == "fail") return E_FAIL;
    // Text that is not a number gives 0: a source that opens but has no key frames.
    count_ = std::atoi(s.c_str());
    return S_OK;
  }
  HRESULT Close() override {
    Log("45 Close");
    return S_OK;
  }

// Fills the numbers missing from the logged ones, 0 to 45 together; these answer E_NOTIMPL and
// leave no log line.
#define UNUSED(n) \
  HRESULT Unused##n() override { return E_NOTIMPL; }
  UNUSED(0) UNUSED(1) UNUSED(2) UNUSED(3) UNUSED(4) UNUSED(5) UNUSED(6) UNUSED(7) UNUSED(8) UNUSED(9) UNUSED(10)
  UNUSED(11) UNUSED(12) UNUSED(13) UNUSED(14) UNUSED(15) UNUSED(16) UNUSED(17) UNUSED(18) UNUSED(19) UNUSED(20)
  UNUSED(21) UNUSED(22) UNUSED(23) UNUSED(24) UNUSED(25) UNUSED(26) UNUSED(27) UNUSED(28) UNUSED(29) UNUSED(30)
  UNUSED(31) UNUSED(32) UNUSED(33) UNUSED(37) UNUSED(38) UNUSED(39) UNUSED(41) UNUSED(42) UNUSED(43) UNUSED(44)
#undef UNUSED

 private:
  // The counter goes up before it is used, so source "2" gives keys 100 and 200, then E_FAIL with
  // key and out untouched.
  HRESULT Frame(int32_t* key, PLMPlacement* out) {
    if (next_ >= count_) return E_FAIL;
    ++next_;
    *key = 100 * next_;
    *out = {};
    out->centre_x = 0.1f * next_;
    out->centre_y = 0.2f;
    out->width = 0.9f;
    out->height = 0.9f;
    return S_OK;
  }
  int32_t count_ = 0;
  int32_t next_ = 0;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IPLMPiPHost* GetPiPHost() {
  Log("get");
  return plm_double::Mode("no-host") ? nullptr : new PiPDouble();
}
// The cast lets delete see the concrete type, so the host must come from GetPiPHost.
extern "C" __attribute__((visibility("default"))) void ReleasePiPHost(IPLMPiPHost* host) {
  Log("release");
  delete static_cast<PiPDouble*>(host);
}
