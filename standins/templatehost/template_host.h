// The template host stand-in: items in drawing order (0 first), numbered
// 0 to n - 1; AddItem appends, RemoveItem moves the later ones down,
// SwapItems exchanges two places. Scripts are read and written in the
// stand-in's own XML form (template_script.h); a script it cannot read is
// kept as given and handed back unchanged while the host holds no items.
// Render draws every item whose time range holds the progress over the
// caller's 720 x 480 A8R8G8B8 rows, leaving undrawn pixels as they are.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "picture_item.h"
#include "scratch_canvas.h"
#include "text_item.h"
#include "timeline/plm_template_host.h"

namespace zur {

// One item of a host: its type, time range and object.
struct HostItem {
  int32_t type = PLM_ITEM_PICTURE;
  float start = 0.0f;
  float end = 1.0f;
  std::unique_ptr<PictureItem> picture;
  std::unique_ptr<TextItem> text;
};

class TemplateHost final : public IPLMTemplateHost {
 public:
  TemplateHost();

  int32_t AddItem(int32_t type, void** out_item) override;
  HRESULT RemoveItem(int32_t index) override;
  int32_t GetItemCount() override;
  HRESULT SwapItems(int32_t a, int32_t b) override;
  HRESULT GetItem(int32_t index, int32_t* out_type, void** out_item) override;
  HRESULT SetItemTimeRange(int32_t index, float start, float end) override;
  HRESULT GetItemTimeRange(int32_t index, float* start, float* end) override;
  HRESULT LoadScript(const char16_t* text, int32_t flags) override;
  HRESULT GetScript(char16_t* buffer, int32_t* length, int32_t flags) override;
  HRESULT StopShowing() override;
  HRESULT SetCanvas(const PLMCanvas* canvas) override;
  HRESULT GetCanvas(PLMCanvas* out) override;
  HRESULT Render(uint32_t* pixels, float progress) override;
  HRESULT SetBaseFolder(const char16_t* folder) override;

  HRESULT Unused2() override { return E_NOTIMPL; }
  HRESULT Unused5() override { return E_NOTIMPL; }
  HRESULT Unused9() override { return E_NOTIMPL; }
  HRESULT Unused10() override { return E_NOTIMPL; }
  HRESULT Unused11() override { return E_NOTIMPL; }
  HRESULT Unused12() override { return E_NOTIMPL; }
  HRESULT Unused15() override { return E_NOTIMPL; }
  HRESULT Unused16() override { return E_NOTIMPL; }
  HRESULT Unused17() override { return E_NOTIMPL; }
  HRESULT Unused22() override { return E_NOTIMPL; }
  HRESULT Unused23() override { return E_NOTIMPL; }

 private:
  bool Valid(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < items_.size(); }

  std::vector<HostItem> items_;
  PLMCanvas canvas_ = {{720, 480, 0, 16, 9, 1, 0, 0, 0}};
  std::u16string base_folder_;
  std::u16string unread_script_;  // a script that did not read, kept as given
  ScratchCanvas scratch_;
};

}  // namespace zur
