// Enumerators over a snapshot taken when they are made: a graph or filter
// that changes meanwhile never invalidates a walk in progress.
#pragma once

#include <new>
#include <vector>

#include "com/unknown.h"
#include "media/filter_interfaces.h"

namespace lumi {

// IEnumPins / IEnumFilters over counted references.
template <typename Enum, typename Item>
class SnapshotEnum final : public Enum {
 public:
  explicit SnapshotEnum(std::vector<ComPtr<Item>> items, size_t pos = 0) : items_(std::move(items)), pos_(pos) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == Enum::kIid) {
      *out = static_cast<Enum*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++ref_; }
  ULONG Release() override {
    const ULONG left = --ref_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Next(ULONG count, Item** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count && pos_ < items_.size()) {
      out[n] = items_[pos_].Get();
      out[n]->AddRef();
      ++n;
      ++pos_;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    pos_ += count;
    if (pos_ > items_.size()) {
      pos_ = items_.size();
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(Enum** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) SnapshotEnum(items_, pos_);
    if (!*out) return E_OUTOFMEMORY;
    (*out)->AddRef();
    return S_OK;
  }

 private:
  std::vector<ComPtr<Item>> items_;
  size_t pos_;
  std::atomic<ULONG> ref_{0};
};

// IEnumMediaTypes: each Next hands out a CreateMediaType copy.
class MediaTypeSnapshotEnum final : public IEnumMediaTypes {
 public:
  explicit MediaTypeSnapshotEnum(std::vector<MediaType> types, size_t pos = 0) : types_(std::move(types)), pos_(pos) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes) {
      *out = static_cast<IEnumMediaTypes*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++ref_; }
  ULONG Release() override {
    const ULONG left = --ref_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count && pos_ < types_.size()) {
      out[n] = CreateMediaType(&types_[pos_].Get());
      if (!out[n]) {
        if (fetched) *fetched = n;
        return E_OUTOFMEMORY;
      }
      ++n;
      ++pos_;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    pos_ += count;
    if (pos_ > types_.size()) {
      pos_ = types_.size();
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumMediaTypes** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) MediaTypeSnapshotEnum(types_, pos_);
    if (!*out) return E_OUTOFMEMORY;
    (*out)->AddRef();
    return S_OK;
  }

 private:
  std::vector<MediaType> types_;
  size_t pos_;
  std::atomic<ULONG> ref_{0};
};

}  // namespace lumi
