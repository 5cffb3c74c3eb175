// Counted arrays handed to the client, who deletes them: the deinterlace
// mode list and the component facet's id, record and pair lists. The
// table's order is the count, the deleting destructor, then the item
// accessor.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "types/guid.h"
#include "types/hresult.h"

// Three words and a zero word.
struct ArrayRecord {
  int32_t words[3];
  int32_t zero;
};
static_assert(sizeof(ArrayRecord) == 16, "record items are 16 bytes");

struct ArrayPair {
  int32_t first;
  int32_t second;
};
static_assert(sizeof(ArrayPair) == 8, "pair items are 8 bytes");

template <class Item>
class ArrayObject {
 public:
  // Items start zeroed; an allocation that fails leaves the count 0.
  explicit ArrayObject(uint32_t count) {
    items_.reset(new (std::nothrow) Item[count]());
    count_ = items_ ? count : 0;
  }
  explicit ArrayObject(const std::vector<Item>& items) : ArrayObject(static_cast<uint32_t>(items.size())) {
    if (count_) std::memcpy(items_.get(), items.data(), count_ * sizeof(Item));
  }
  ArrayObject(const ArrayObject&) = delete;
  ArrayObject& operator=(const ArrayObject&) = delete;

  virtual uint32_t Count() { return count_; }
  virtual ~ArrayObject() = default;
  // Copies item `index`; an index outside the array copies nothing.
  virtual HRESULT GetItem(uint32_t index, Item* out) {
    if (index >= count_) return E_INVALIDARG;
    if (!out) return E_POINTER;
    *out = items_[index];
    return S_OK;
  }

  Item* data() { return items_.get(); }

 private:
  std::unique_ptr<Item[]> items_;
  uint32_t count_ = 0;
};

// The id list answers the item itself (0 outside the array).
template <>
class ArrayObject<int32_t> {
 public:
  explicit ArrayObject(uint32_t count) {
    items_.reset(new (std::nothrow) int32_t[count]());
    count_ = items_ ? count : 0;
  }
  explicit ArrayObject(const std::vector<int32_t>& items) : ArrayObject(static_cast<uint32_t>(items.size())) {
    if (count_) std::memcpy(items_.get(), items.data(), count_ * sizeof(int32_t));
  }
  ArrayObject(const ArrayObject&) = delete;
  ArrayObject& operator=(const ArrayObject&) = delete;

  virtual uint32_t Count() { return count_; }
  virtual ~ArrayObject() = default;
  virtual int32_t GetItem(uint32_t index) { return index < count_ ? items_[index] : 0; }

  int32_t* data() { return items_.get(); }

 private:
  std::unique_ptr<int32_t[]> items_;
  uint32_t count_ = 0;
};

using GuidArray = ArrayObject<GUID>;
using IntArray = ArrayObject<int32_t>;
using RecordArray = ArrayObject<ArrayRecord>;
using PairArray = ArrayObject<ArrayPair>;
