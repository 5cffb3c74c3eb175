// A recording double of the title host library: every operation is logged
// with its arguments; the records come back as they were last written.
#include <string>

#include "double_log.h"
#include "timeline/plm_title_pip_host.h"
#include "types/text.h"

PLM_DOUBLE_LIFETIME("title")

namespace {

using plm_double::Log;
std::string S(int32_t v) { return std::to_string(v); }
// %g drops trailing zeros, so 0.5 is logged as 0.5 and 1 as 1.
std::string F(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// Keeps no state: setters log and forget, and getters return zeroed records. A caller that reads a
// record, changes it and writes it back therefore logs its own changes over zeros.
class TitleDouble final : public IPLMTitleHost {
 public:
  // A fixed answer other than 0, so a later line with item 4 shows that the caller passed the
  // returned number on. A second call returns 4 again.
  int32_t AddTextItem() override {
    Log("0 AddTextItem");
    return 4;
  }
  HRESULT InsertText(int32_t item, int32_t position, const char16_t* text) override {
    Log("3 InsertText " + S(item) + " " + S(position) + " " + lumi::Utf16ToUtf8(text));
    return S_OK;
  }
  // The unnamed argument is left out of the log, here and in the text attribute methods.
  HRESULT SetFont(int32_t item, int32_t, const PLMFontRecord* f) override {
    Log("5 SetFont " + S(item) + " " + S(f->values[0]));
    return S_OK;
  }
  // Just three of the record's head values are logged; a change elsewhere in it goes unseen.
  HRESULT SetTextAttribute1(int32_t item, int32_t, const PLMTextAttribute1* r) override {
    Log("6 SetTextAttribute1 " + S(item) + " " + S(r->head[1]) + " " + S(r->head[2]) + " " + S(r->head[3]));
    return S_OK;
  }
  HRESULT SetTextAttribute2(int32_t item, int32_t, const PLMTextAttribute2* r) override {
    Log("7 SetTextAttribute2 " + S(item) + " " + S(r->values[0]) + " " + S(r->values[2]) + " " + S(r->values[3]));
    return S_OK;
  }
  // The brackets make an empty key name visible as [].
  HRESULT SetItemFrame(int32_t item, const PLMTitleItemFrame* f) override {
    Log("11 SetItemFrame " + S(item) + " " + S(f->style_a) + " " + S(f->style_b) + " [" + f->key_name + "]");
    return S_OK;
  }
  HRESULT SetTitleFrame(const PLMTitleFrame* f) override {
    Log("12 SetTitleFrame " + S(f->x) + " " + S(f->y) + " " + F(f->fraction_x) + " " + F(f->fraction_y));
    return S_OK;
  }
  HRESULT Refresh(int32_t item) override {
    Log("19 Refresh " + S(item));
    return S_OK;
  }
  HRESULT GetFont(int32_t item, int32_t, PLMFontRecord* out) override {
    *out = {};
    Log("21 GetFont " + S(item));
    return S_OK;
  }
  HRESULT GetTextAttribute1(int32_t item, int32_t, PLMTextAttribute1* out) override {
    *out = {};
    Log("22 GetTextAttribute1 " + S(item));
    return S_OK;
  }
  HRESULT GetTextAttribute2(int32_t item, int32_t, PLMTextAttribute2* out) override {
    *out = {};
    Log("23 GetTextAttribute2 " + S(item));
    return S_OK;
  }
  HRESULT GetItemFrame(int32_t item, PLMTitleItemFrame* out) override {
    *out = {};
    Log("27 GetItemFrame " + S(item));
    return S_OK;
  }
  HRESULT GetTitleFrame(PLMTitleFrame* out) override {
    *out = {};
    Log("28 GetTitleFrame");
    return S_OK;
  }
  HRESULT Draw(uint32_t*, int32_t argument) override {
    Log("48 Draw " + S(argument));
    return 0x12;  // an answer of its own, passed back
  }
  HRESULT AddKeyframe(int32_t item, int32_t key, const PLMTextKeyRecord* r) override {
    // The key arrives as an integer holding the bits of a float, and the record's value is read
    // the same way. Copying the bytes avoids a numeric conversion: a key of 0x3F000000 is logged
    // as 0.5.
    float k = 0, v = 0;
    std::memcpy(&k, &key, 4);
    std::memcpy(&v, &r->value, 4);
    Log("50 AddKeyframe " + S(item) + " " + F(k) + " " + F(v) + " [" + r->text + "]");
    return S_OK;
  }
  HRESULT SetDrawMode(int32_t mode) override {
    Log("57 SetDrawMode " + S(mode));
    return S_OK;
  }
  HRESULT DrawValue(int32_t value) override {
    Log("60 DrawValue " + S(value));
    // Differs from Draw's 0x12, so a test can tell which call's answer came back.
    return 0x34;
  }

// Together with the logged numbers these run from 0 to 60; a call to one is answered E_NOTIMPL and
// leaves no line.
#define UNUSED(n) \
  HRESULT Unused##n() override { return E_NOTIMPL; }
  UNUSED(1) UNUSED(2) UNUSED(4) UNUSED(8) UNUSED(9) UNUSED(10) UNUSED(13) UNUSED(14) UNUSED(15) UNUSED(16)
  UNUSED(17) UNUSED(18) UNUSED(20) UNUSED(24) UNUSED(25) UNUSED(26) UNUSED(29) UNUSED(30) UNUSED(31) UNUSED(32)
  UNUSED(33) UNUSED(34) UNUSED(35) UNUSED(36) UNUSED(37) UNUSED(38) UNUSED(39) UNUSED(40) UNUSED(41) UNUSED(42)
  UNUSED(43) UNUSED(44) UNUSED(45) UNUSED(46) UNUSED(47) UNUSED(49) UNUSED(51) UNUSED(52) UNUSED(53) UNUSED(54)
  UNUSED(55) UNUSED(56) UNUSED(58) UNUSED(59)
#undef UNUSED
};

// Logs which of the two exported getters was used before the no-host mode can answer null, so a
// refused request leaves a trace too.
IPLMTitleHost* Make(const char* which) {
  Log(std::string("get ") + which);
  return plm_double::Mode("no-host") ? nullptr : new TitleDouble();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) IPLMTitleHost* GetTitleHost3() { return Make("3"); }
extern "C" __attribute__((visibility("default"))) IPLMTitleHost* GetTitleHost() { return Make("1"); }
// Takes a host from either getter, since both create a TitleDouble; the cast gives delete that
// type.
extern "C" __attribute__((visibility("default"))) void ReleaseTitleHost(IPLMTitleHost* host) {
  Log("release");
  delete static_cast<TitleDouble*>(host);
}
