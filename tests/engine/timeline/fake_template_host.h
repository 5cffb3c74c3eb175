// A template host double: its script is a '|'-separated list of items,
// "T:" text for a text item, anything else a picture file name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "timeline/plm_template_host.h"
#include "types/text.h"

namespace plm_test {

#define PLM_FAKE_NOTIMPL(...) \
  { return E_NOTIMPL; }

class FakePicture : public IPLMPictureItem {
 public:
  explicit FakePicture(std::u16string file) : file_(std::move(file)) {}
  HRESULT GetPicture(PLMPictureRecord* out) override {
    *out = {};
    out->source_type = 1;
    lumi::CopyToField(out->file_name, 260, file_);
    return S_OK;
  }
  HRESULT SetPicture(const PLMPictureRecord* record) override {
    file_ = record->file_name;
    return S_OK;
  }
  const std::u16string& file() const { return file_; }

  HRESULT GetPlacement(PLMPlacement*) override PLM_FAKE_NOTIMPL()
  HRESULT SetPlacement(const PLMPlacement*) override PLM_FAKE_NOTIMPL()
  HRESULT GetCorners(PLMCornerRecord*) override PLM_FAKE_NOTIMPL()
  HRESULT SetCorners(const PLMCornerRecord*) override PLM_FAKE_NOTIMPL()
  HRESULT GetSettingPair(PLMSettingPair*) override PLM_FAKE_NOTIMPL()
  HRESULT SetSettingPair(const PLMSettingPair*) override PLM_FAKE_NOTIMPL()
  HRESULT SetOption(int32_t) override PLM_FAKE_NOTIMPL()
  HRESULT ClearKeyframes() override PLM_FAKE_NOTIMPL()
  HRESULT AddKeyframe(int32_t, const PLMPlacement*) override PLM_FAKE_NOTIMPL()
  HRESULT GetFirstKeyframe(int32_t*, PLMPlacement*) override PLM_FAKE_NOTIMPL()
  HRESULT GetNextKeyframe(int32_t*, PLMPlacement*) override PLM_FAKE_NOTIMPL()
  HRESULT GetAttribute1(PLMAttribute1*) override PLM_FAKE_NOTIMPL()
  HRESULT SetAttribute1(const PLMAttribute1*) override PLM_FAKE_NOTIMPL()
  HRESULT GetAttribute2(PLMAttribute2*) override PLM_FAKE_NOTIMPL()
  HRESULT SetAttribute2(const PLMAttribute2*) override PLM_FAKE_NOTIMPL()
  HRESULT SetPictureInfo(const PLMPictureInfo*) override PLM_FAKE_NOTIMPL()
  HRESULT GetPictureInfo(PLMPictureInfo*) override PLM_FAKE_NOTIMPL()
  HRESULT SetPictureAttribute(const PLMPictureAttribute*) override PLM_FAKE_NOTIMPL()
  HRESULT GetPictureAttribute(PLMPictureAttribute*) override PLM_FAKE_NOTIMPL()

 private:
  std::u16string file_;
};

class FakeTemplateHost final : public IPLMTemplateHost {
 public:
  HRESULT LoadScript(const char16_t* text, int32_t) override {
    items_.clear();
    std::u16string script(text);
    size_t from = 0;
    while (from <= script.size() && !script.empty()) {
      const size_t bar = script.find(u'|', from);
      const std::u16string item = script.substr(from, bar == std::u16string::npos ? std::u16string::npos : bar - from);
      items_.push_back(std::make_unique<FakePicture>(item));
      if (bar == std::u16string::npos) break;
      from = bar + 1;
    }
    return S_OK;
  }
  int32_t GetItemCount() override { return static_cast<int32_t>(items_.size()); }
  HRESULT GetItem(int32_t index, int32_t* type, void** item) override {
    if (index < 0 || index >= GetItemCount()) return E_INVALIDARG;
    const bool text = items_[index]->file().rfind(u"T:", 0) == 0;
    *type = text ? PLM_ITEM_TEXT : PLM_ITEM_PICTURE;
    *item = text ? nullptr : static_cast<IPLMPictureItem*>(items_[index].get());
    return S_OK;
  }
  HRESULT GetScript(char16_t* buffer, int32_t* length, int32_t) override {
    std::u16string script;
    for (size_t i = 0; i < items_.size(); ++i) script += (i ? u"|" : u"") + items_[i]->file();
    if (!buffer) {
      *length = static_cast<int32_t>(script.size()) + 1;
      return S_OK;
    }
    lumi::CopyToField(buffer, static_cast<size_t>(*length), script);
    return S_OK;
  }

  int32_t AddItem(int32_t, void**) override { return -1; }
  HRESULT RemoveItem(int32_t) override PLM_FAKE_NOTIMPL()
  HRESULT Unused2() override PLM_FAKE_NOTIMPL()
  HRESULT SwapItems(int32_t, int32_t) override PLM_FAKE_NOTIMPL()
  HRESULT Unused5() override PLM_FAKE_NOTIMPL()
  HRESULT SetItemTimeRange(int32_t, float, float) override PLM_FAKE_NOTIMPL()
  HRESULT GetItemTimeRange(int32_t, float*, float*) override PLM_FAKE_NOTIMPL()
  HRESULT Unused9() override PLM_FAKE_NOTIMPL()
  HRESULT Unused10() override PLM_FAKE_NOTIMPL()
  HRESULT Unused11() override PLM_FAKE_NOTIMPL()
  HRESULT Unused12() override PLM_FAKE_NOTIMPL()
  HRESULT Unused15() override PLM_FAKE_NOTIMPL()
  HRESULT Unused16() override PLM_FAKE_NOTIMPL()
  HRESULT Unused17() override PLM_FAKE_NOTIMPL()
  HRESULT StopShowing() override PLM_FAKE_NOTIMPL()
  HRESULT SetCanvas(const PLMCanvas*) override PLM_FAKE_NOTIMPL()
  HRESULT GetCanvas(PLMCanvas*) override PLM_FAKE_NOTIMPL()
  HRESULT Render(uint32_t*, float) override PLM_FAKE_NOTIMPL()
  HRESULT Unused22() override PLM_FAKE_NOTIMPL()
  HRESULT Unused23() override PLM_FAKE_NOTIMPL()
  HRESULT SetBaseFolder(const char16_t*) override PLM_FAKE_NOTIMPL()

 private:
  std::vector<std::unique_ptr<FakePicture>> items_;
};

// The library's two exports over FakeTemplateHost, counting live hosts.
inline int& LiveFakeHosts() {
  static int live = 0;
  return live;
}
inline IPLMTemplateHost* GetFakeTemplateHost(int32_t) {
  ++LiveFakeHosts();
  return new FakeTemplateHost();
}
inline void ReleaseFakeTemplateHost(IPLMTemplateHost* host) {
  --LiveFakeHosts();
  delete static_cast<FakeTemplateHost*>(host);
}
inline PLMTemplateLibrary FakeTemplateLibrary() { return {&GetFakeTemplateHost, &ReleaseFakeTemplateHost}; }

}  // namespace plm_test
