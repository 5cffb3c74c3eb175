// The extension facet (interface id 12) and the component facet (id 18,
// with its list interface as id 25). Slots in order; then, as further
// virtuals, what the engine calls itself.
#pragma once

#include <cstdint>
#include <vector>

#include "control/array_objects.h"
#include "types/bstr.h"
#include "types/wintypes.h"

// Calls on the private filter interface {325733F9-...}, one of them stamped
// with the graph's reference-clock time.
class ExtensionFacet {
 public:
  virtual ~ExtensionFacet() = default;
  virtual HRESULT Reserved1(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
  virtual HRESULT IsAvailable(int32_t* available) = 0;
  virtual HRESULT Call3(uintptr_t value) = 0;
  virtual HRESULT Call4(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT Call5(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT GetClockTime(int64_t* time) = 0;
  // `record` receives 13400 bytes.
  virtual HRESULT GetRecord(uintptr_t a, uintptr_t b, uintptr_t c, void* record) = 0;
  virtual HRESULT CallWithClockTime(uintptr_t a, void* record) = 0;
};

// The component facet's lists as array objects the client deletes.
class ComponentFacetLists {
 public:
  virtual HRESULT GetIdArray(IntArray** out) = 0;
  virtual HRESULT GetRecordArray(int32_t kind, RecordArray** out) = 0;
  virtual HRESULT GetRangeRecordArray(int32_t kind, uint32_t startMs, uint32_t endMs, RecordArray** out) = 0;
  virtual HRESULT GetPairArray(PairArray** out) = 0;

 protected:
  ~ComponentFacetLists() = default;
};

// A session on the outside component {889CA1C3-...}. The engine deletes it
// through its own class.
class ComponentFacet {
 public:
  virtual HRESULT Reserved0(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
  virtual HRESULT Reserved1(uintptr_t a) = 0;
  virtual HRESULT Reserved2(uintptr_t a) = 0;
  virtual HRESULT Open(BSTR name) = 0;  // frees name
  virtual HRESULT Close() = 0;
  virtual HRESULT IsFlagSet(int32_t* flag) = 0;
  virtual HRESULT GetIdCount(int32_t* count) = 0;
  virtual HRESULT GetIds(std::vector<int32_t>* ids) = 0;
  virtual HRESULT GetRecordCount(int32_t kind, int32_t* count) = 0;
  virtual HRESULT GetRecords(int32_t kind, std::vector<ArrayRecord>* records) = 0;
  virtual HRESULT GetRangeRecordCount(int32_t kind, uint32_t startMs, uint32_t endMs, int32_t* count) = 0;
  virtual HRESULT GetRangeRecords(int32_t kind, uint32_t startMs, uint32_t endMs,
                                  std::vector<ArrayRecord>* records) = 0;
  // `buffer` receives 26180 bytes.
  virtual HRESULT GetInfoBlock(void* buffer) = 0;
  virtual HRESULT GetPairs(std::vector<ArrayPair>* pairs) = 0;

  // The list interface for id 25; null for any other id.
  virtual void* InnerInterface(int32_t id) = 0;

 protected:
  ~ComponentFacet() = default;
};
