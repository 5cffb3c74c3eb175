// GraphBuilderCallback: the graph site intelligent connect asks about each
// filter it selects and creates and about pins it cannot render. Embedded
// in the builder; its reference count is bookkeeping only.
#pragma once

#include <atomic>

#include "media/media.h"

class TQVGraphBuilder;

class GraphBuilderCallback final : public IAMGraphBuilderCallback, public IAMFilterGraphCallback {
 public:
  explicit GraphBuilderCallback(TQVGraphBuilder* builder) : builder_(builder) {}

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override { return static_cast<ULONG>(--refs_); }
  HRESULT SelectedFilter(IMoniker* moniker) override;
  HRESULT CreatedFilter(IBaseFilter* filter) override;
  HRESULT UnableToRender(IPin* pin) override;

  int32_t refs() const { return refs_.load(); }

 private:
  std::atomic<int32_t> refs_{0};
  TQVGraphBuilder* builder_;
};
