/*
 * Keeps an ordered list of text and picture objects and paints them over the caller's pixels.
 * Callers change the objects through the interface pointers that AddItem and GetItem give out; the
 * host owns them and holds their order and time ranges. LoadScript replaces the whole list at
 * once. Render clears one shared scratch canvas, lets the items draw on it in list order and
 * composes the result over the pixels in a single last step.
 */
#include "template_host.h"

#include <algorithm>
#include <cmath>

#include "template_script.h"

namespace zur {

TemplateHost::TemplateHost() = default;

int32_t TemplateHost::AddItem(int32_t type, void** out_item) {
  if (type != PLM_ITEM_TEXT && type != PLM_ITEM_PICTURE) return E_INVALIDARG;
  HostItem item;
  item.type = type;
  void* object = nullptr;
  // The object is cast to its interface before it becomes a void*, because a void* may only be
  // turned back into the type it was made from. GetItem has to use the same casts.
  if (type == PLM_ITEM_TEXT) {
    item.text = std::make_unique<TextItem>();
    object = static_cast<IPLMTextItem*>(item.text.get());
  } else {
    item.picture = std::make_unique<PictureItem>();
    object = static_cast<IPLMPictureItem*>(item.picture.get());
  }
  // The object lives on the heap, so the pointer given out survives growth of the list and
  // SwapItems. RemoveItem and LoadScript destroy it.
  items_.push_back(std::move(item));
  if (out_item) *out_item = object;
  return static_cast<int32_t>(items_.size()) - 1;
}

HRESULT TemplateHost::RemoveItem(int32_t index) {
  if (!Valid(index)) return E_INVALIDARG;
  items_.erase(items_.begin() + index);
  return S_OK;
}

int32_t TemplateHost::GetItemCount() { return static_cast<int32_t>(items_.size()); }

HRESULT TemplateHost::SwapItems(int32_t a, int32_t b) {
  if (!Valid(a) || !Valid(b)) return E_INVALIDARG;
  std::swap(items_[a], items_[b]);
  return S_OK;
}

HRESULT TemplateHost::GetItem(int32_t index, int32_t* out_type, void** out_item) {
  if (!out_type || !out_item) return E_INVALIDARG;
  if (!Valid(index)) return E_INVALIDARG;
  HostItem& item = items_[index];
  *out_type = item.type;
  *out_item = item.text ? static_cast<void*>(static_cast<IPLMTextItem*>(item.text.get()))
                        : static_cast<void*>(static_cast<IPLMPictureItem*>(item.picture.get()));
  return S_OK;
}

HRESULT TemplateHost::SetItemTimeRange(int32_t index, float start, float end) {
  if (!Valid(index) || !std::isfinite(start) || !std::isfinite(end)) return E_INVALIDARG;
  items_[index].start = start;
  items_[index].end = end;
  return S_OK;
}

HRESULT TemplateHost::GetItemTimeRange(int32_t index, float* start, float* end) {
  if (!Valid(index) || !start || !end) return E_INVALIDARG;
  *start = items_[index].start;
  *end = items_[index].end;
  return S_OK;
}

HRESULT TemplateHost::LoadScript(const char16_t* text, int32_t) {
  if (!text) return E_INVALIDARG;
  const std::u16string script(text);
  std::vector<HostItem> read;
  // An unreadable script still gives S_OK: the list ends up empty and the text is kept for
  // GetScript. A readable script without items also empties the list, but then GetScript writes a
  // fresh empty script.
  if (ReadTemplateScript(script, &read)) {
    items_ = std::move(read);
    unread_script_.clear();
  } else {
    items_.clear();
    unread_script_ = script;  // handed back as it came, so a save never loses it
  }
  return S_OK;
}

HRESULT TemplateHost::GetScript(char16_t* buffer, int32_t* length, int32_t) {
  if (!length) return E_INVALIDARG;
  const std::u16string script = items_.empty() && !unread_script_.empty() ? unread_script_ : WriteTemplateScript(items_);
  // Without a buffer this is a size query that counts the closing null: a script of 10 characters
  // gives 11.
  if (!buffer) {
    *length = static_cast<int32_t>(script.size()) + 1;
    return S_OK;
  }
  if (*length <= 0) return E_INVALIDARG;
  // A short buffer gets a cut, null-terminated text and S_OK. With *length 5, 4 characters and the
  // null are written.
  const size_t n = std::min(script.size(), static_cast<size_t>(*length) - 1);
  std::copy(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  buffer[n] = 0;
  return S_OK;
}

HRESULT TemplateHost::StopShowing() { return S_OK; }

HRESULT TemplateHost::SetCanvas(const PLMCanvas* canvas) {
  if (!canvas) return E_INVALIDARG;
  canvas_ = *canvas;
  return S_OK;
}

HRESULT TemplateHost::GetCanvas(PLMCanvas* out) {
  if (!out) return E_INVALIDARG;
  *out = canvas_;
  return S_OK;
}

HRESULT TemplateHost::Render(uint32_t* pixels, float progress) {
  if (!pixels) return E_INVALIDARG;
  cairo_t* cr = scratch_.Begin();
  if (!cr) return E_OUTOFMEMORY;
  DrawContext context;
  context.aspect_x = canvas_.values[3];
  context.aspect_y = canvas_.values[4];
  context.base_folder = base_folder_;
  for (HostItem& item : items_) {
    // Both ends belong to the range. The negated test also skips every item when progress is NaN.
    if (!(progress >= item.start && progress <= item.end)) continue;  // outside its time range
    const double span = static_cast<double>(item.end) - item.start;
    // A range of 0.25 to 0.75 at progress 0.5 gives 0.5. An item whose start equals its end gets 0
    // instead of a division by zero.
    context.local_progress = span > 0 ? (progress - item.start) / span : 0.0;
    if (item.picture) item.picture->Draw(cr, &scratch_, context);
    if (item.text) item.text->Draw(cr, &scratch_);
  }
  scratch_.ComposeOver(pixels);
  return S_OK;
}

HRESULT TemplateHost::SetBaseFolder(const char16_t* folder) {
  if (!folder) return E_INVALIDARG;
  base_folder_ = folder;
  return S_OK;
}

}  // namespace zur
