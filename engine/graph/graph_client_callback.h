// The client's graph callback as graph construction calls it. The engine's
// public header declares the same types; this header stands in for it
// until the two meet.
#pragma once

#include <cstdint>
#include <vector>

#include "media/media.h"

class MediaTypeCodeList {
 public:
  explicit MediaTypeCodeList(std::vector<int32_t> codes) : codes_(std::move(codes)) {}
  virtual int32_t Count() const { return static_cast<int32_t>(codes_.size()); }
  virtual ~MediaTypeCodeList() = default;
  virtual int32_t At(int32_t index) const {
    return index >= 0 && index < Count() ? codes_[static_cast<size_t>(index)] : 0;
  }

 private:
  std::vector<int32_t> codes_;
};

struct IQVGraphCallback2 {
  virtual HRESULT Reserved0() = 0;
  virtual HRESULT UnableToRender(MediaTypeCodeList* codes, int32_t* retry) = 0;
  virtual HRESULT RenderFailed(HRESULT result, MediaTypeCodeList* codes) = 0;
  virtual HRESULT RenderPartial(MediaTypeCodeList* codes, int32_t* proceed) = 0;

 protected:
  ~IQVGraphCallback2() = default;
};
