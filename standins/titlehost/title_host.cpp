// ZUR_Title2.so: the title host stand-in. Its text items are the template
// host stand-in's (same records, same layout and drawing), placed at the
// title frame's +20/+24 in the 320 x 240 space; Draw (operation 48) renders
// them into the target, 480 rows of 720 A8R8G8B8 pixels, undrawn pixels
// kept; the draw argument is unused. The second entry of the library
// (GetTitleHost, operations 57 and 60) is not built: nothing is known of
// what it draws, so the export is absent and callers answer E_FAIL.
#include <memory>
#include <new>
#include <vector>

#include "scratch_canvas.h"
#include "text_item.h"
#include "timeline/plm_title_pip_host.h"

namespace {

// Keeps a list of text items and draws them together into the caller's pixel buffer. AddTextItem
// returns an index, and the per-item calls look that index up and forward to the text item,
// answering E_INVALIDARG when it names none. Item frames are only stored and read back here; the
// position comes from the shared title frame, which is pushed into an item when it is added, when
// it is refreshed and when the title frame changes. Draw then goes through the items on one canvas
// and composes the result over the target.
class TitleHost final : public IPLMTitleHost {
 public:
  int32_t AddTextItem() override {
    items_.push_back(std::make_unique<zur::TextItem>());
    // Both vectors grow together, so one index serves an item and its frame. Nothing in this class
    // removes an entry, so an index once returned stays valid for the host's lifetime.
    frames_.push_back(PLMTitleItemFrame{});
    // An item added after SetTitleFrame would otherwise stay at its own default position until the
    // next Refresh.
    Place(*items_.back());
    return static_cast<int32_t>(items_.size()) - 1;
  }
  HRESULT InsertText(int32_t item, int32_t position, const char16_t* text) override {
    zur::TextItem* t = Item(item);
    return t ? t->InsertText(0, position, text) : E_INVALIDARG;
  }
  HRESULT SetFont(int32_t item, int32_t, const PLMFontRecord* font) override {
    zur::TextItem* t = Item(item);
    return t ? t->SetFont(font) : E_INVALIDARG;
  }
  HRESULT SetTextAttribute1(int32_t item, int32_t, const PLMTextAttribute1* record) override {
    zur::TextItem* t = Item(item);
    return t ? t->SetTextAttribute1(record) : E_INVALIDARG;
  }
  HRESULT SetTextAttribute2(int32_t item, int32_t, const PLMTextAttribute2* record) override {
    zur::TextItem* t = Item(item);
    return t ? t->SetTextAttribute2(record) : E_INVALIDARG;
  }
  HRESULT SetItemFrame(int32_t item, const PLMTitleItemFrame* frame) override {
    if (!Item(item) || !frame) return E_INVALIDARG;
    frames_[static_cast<size_t>(item)] = *frame;
    // The name comes from the caller and may fill the array without a terminator; the stored copy
    // ends at index 259 at the latest.
    frames_[static_cast<size_t>(item)].key_name[259] = 0;
    return S_OK;
  }
  HRESULT SetTitleFrame(const PLMTitleFrame* frame) override {
    if (!frame) return E_INVALIDARG;
    title_ = *frame;
    for (auto& t : items_) Place(*t);
    return S_OK;
  }
  HRESULT Refresh(int32_t item) override {
    zur::TextItem* t = Item(item);
    if (!t) return E_INVALIDARG;
    Place(*t);
    return S_OK;
  }
  HRESULT GetFont(int32_t item, int32_t, PLMFontRecord* out) override {
    zur::TextItem* t = Item(item);
    return t ? t->GetFont(0, 0, out) : E_INVALIDARG;
  }
  HRESULT GetTextAttribute1(int32_t item, int32_t, PLMTextAttribute1* out) override {
    zur::TextItem* t = Item(item);
    return t ? t->GetTextAttribute1(0, 0, out) : E_INVALIDARG;
  }
  HRESULT GetTextAttribute2(int32_t item, int32_t, PLMTextAttribute2* out) override {
    zur::TextItem* t = Item(item);
    return t ? t->GetTextAttribute2(0, 0, out) : E_INVALIDARG;
  }
  HRESULT GetItemFrame(int32_t item, PLMTitleItemFrame* out) override {
    if (!Item(item) || !out) return E_INVALIDARG;
    *out = frames_[static_cast<size_t>(item)];
    return S_OK;
  }
  HRESULT GetTitleFrame(PLMTitleFrame* out) override {
    if (!out) return E_INVALIDARG;
    *out = title_;
    return S_OK;
  }
  HRESULT Draw(uint32_t* target, int32_t) override {
    if (!target) return E_INVALIDARG;
    cairo_t* cr = canvas_.Begin();
    if (!cr) return E_OUTOFMEMORY;
    // Items are drawn in the order they were added, so a later one lies over an earlier one where
    // they overlap.
    for (auto& t : items_) t->Draw(cr, &canvas_);
    canvas_.ComposeOver(target);
    return S_OK;
  }
  HRESULT AddKeyframe(int32_t item, int32_t key, const PLMTextKeyRecord* record) override {
    zur::TextItem* t = Item(item);
    return t ? t->AddKeyframe(0, key, record) : E_INVALIDARG;
  }
  HRESULT SetDrawMode(int32_t) override { return E_NOTIMPL; }
  HRESULT DrawValue(int32_t) override { return E_NOTIMPL; }

// Pastes the number into the method name, so UNUSED(4) defines Unused4. Because of override, a
// number the interface does not declare stops the build.
#define UNUSED(n) \
  HRESULT Unused##n() override { return E_NOTIMPL; }
  UNUSED(1) UNUSED(2) UNUSED(4) UNUSED(8) UNUSED(9) UNUSED(10) UNUSED(13) UNUSED(14) UNUSED(15) UNUSED(16)
  UNUSED(17) UNUSED(18) UNUSED(20) UNUSED(24) UNUSED(25) UNUSED(26) UNUSED(29) UNUSED(30) UNUSED(31) UNUSED(32)
  UNUSED(33) UNUSED(34) UNUSED(35) UNUSED(36) UNUSED(37) UNUSED(38) UNUSED(39) UNUSED(40) UNUSED(41) UNUSED(42)
  UNUSED(43) UNUSED(44) UNUSED(45) UNUSED(46) UNUSED(47) UNUSED(49) UNUSED(51) UNUSED(52) UNUSED(53) UNUSED(54)
  UNUSED(55) UNUSED(56) UNUSED(58) UNUSED(59)
#undef UNUSED

 private:
  zur::TextItem* Item(int32_t item) {
    // With two items, 0 and 1 find an item, while -1 and 2 give nullptr.
    return item >= 0 && static_cast<size_t>(item) < items_.size() ? items_[static_cast<size_t>(item)].get() : nullptr;
  }
  // The title's items sit at the title frame's place.
  void Place(zur::TextItem& t) {
    PLMTextFrame frame = {};
    // Reads the item's current frame first so that only x and y change and its other fields
    // survive the SetFrame below.
    t.GetFrame(&frame);
    frame.x = static_cast<float>(title_.x);
    frame.y = static_cast<float>(title_.y);
    t.SetFrame(&frame);
  }

  std::vector<std::unique_ptr<zur::TextItem>> items_;
  std::vector<PLMTitleItemFrame> frames_;
  PLMTitleFrame title_ = {};
  zur::ScratchCanvas canvas_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IPLMTitleHost* GetTitleHost3() {
  // Answers nullptr when the host's memory cannot be allocated. The caller owns the host and gives
  // it back through ReleaseTitleHost.
  return new (std::nothrow) TitleHost();
}
extern "C" __attribute__((visibility("default"))) void ReleaseTitleHost(IPLMTitleHost* host) {
  // The cast makes the delete run TitleHost's own destructor, which frees the items too, so the
  // pointer must come from GetTitleHost3. A null host is a no-op.
  delete static_cast<TitleHost*>(host);
}
