// Enumerators over a snapshot taken when they are made: a graph or filter
// that changes meanwhile never invalidates a walk in progress.
#pragma once

#include <atomic>
#include <new>
#include <vector>

#include "com/unknown.h"
#include "media/filter_interfaces.h"

namespace lumi {

// An enumerator's own reference count and its position over a list of
// interface pointers it hands out counted. `Derived` keeps the list
// (`Count()`, `At(i)`) and copies with its position for Clone.
template <typename Enum, typename Item, typename Derived>
class PointerListEnum : public Enum {
 public:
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
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }
  HRESULT Next(ULONG count, Item** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    if (count > 1 && !fetched) return E_INVALIDARG;
    const Derived& list = static_cast<const Derived&>(*this);
    ULONG n = 0;
    while (n < count && pos_ < list.Count()) {
      out[n] = list.At(pos_);
      out[n]->AddRef();
      ++n;
      ++pos_;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const size_t size = static_cast<const Derived&>(*this).Count();
    pos_ += count;
    if (pos_ > size) {
      pos_ = size;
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
    *out = new (std::nothrow) Derived(static_cast<const Derived&>(*this));
    if (!*out) return E_OUTOFMEMORY;
    (*out)->AddRef();
    return S_OK;
  }

 protected:
  explicit PointerListEnum(size_t pos = 0) : pos_(pos) {}
  // A clone starts at the same place with its own count.
  PointerListEnum(const PointerListEnum& from) : pos_(from.pos_) {}
  PointerListEnum& operator=(const PointerListEnum&) = delete;

 private:
  size_t pos_;
  std::atomic<ULONG> ref_{0};
};

// IEnumFilters / IEnumMoniker (and the like) over counted references.
template <typename Enum, typename Item>
class SnapshotEnum final : public PointerListEnum<Enum, Item, SnapshotEnum<Enum, Item>> {
 public:
  explicit SnapshotEnum(std::vector<ComPtr<Item>> items, size_t pos = 0)
      : PointerListEnum<Enum, Item, SnapshotEnum<Enum, Item>>(pos), items_(std::move(items)) {}
  SnapshotEnum(const SnapshotEnum&) = default;

  size_t Count() const { return items_.size(); }
  Item* At(size_t i) const { return items_[i].Get(); }

 private:
  std::vector<ComPtr<Item>> items_;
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
