// A forwarding facet that logs every operation as {slot, a, b} (0 for an
// argument the slot does not have, counts and flags as given) into a log
// that outlives it, answers `answer`, and counts its deletion.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graph/forward_facet.h"

class TQVGraphBuilder;

namespace graphtest {

struct FacetCall {
  int slot;
  intptr_t a;
  intptr_t b;
  bool operator==(const FacetCall& o) const { return slot == o.slot && a == o.a && b == o.b; }
};

struct FacetLog {
  std::vector<FacetCall> calls;
  int made = 0;
  int deleted = 0;
  bool lastVariantB = false;
  HRESULT answer = 0;
};

class RecordingFacet final : public ForwardFacet {
 public:
  explicit RecordingFacet(FacetLog* log) : log_(log) { ++log_->made; }
  ~RecordingFacet() override { ++log_->deleted; }

  HRESULT Call0(intptr_t a, intptr_t b) override { return Log(0, a, b); }
  HRESULT Call1(intptr_t a, intptr_t b) override { return Log(1, a, b); }
  HRESULT SetValue(int32_t on, int32_t value) override { return Log(2, on, value); }
  HRESULT GetRanges(int32_t on, int32_t count, double*) override { return Log(3, on, count); }
  HRESULT Call4() override { return Log(4, 0, 0); }
  HRESULT Call5(intptr_t a, intptr_t b) override { return Log(5, a, b); }
  HRESULT GetCountA(int32_t*) override { return Log(6, 0, 0); }
  HRESULT GetValues(float*, int32_t count) override { return Log(7, count, 0); }
  HRESULT GetCountB(int32_t*) override { return Log(8, 0, 0); }
  HRESULT GetRangeRecords(double*, int32_t count) override { return Log(9, count, 0); }
  HRESULT GetCountC(int32_t*) override { return Log(10, 0, 0); }
  HRESULT Call11(intptr_t a, intptr_t b) override { return Log(11, a, b); }
  HRESULT Call12(intptr_t a, intptr_t b) override { return Log(12, a, b); }
  HRESULT Call13(intptr_t a, intptr_t b) override { return Log(13, a, b); }
  HRESULT Call14(intptr_t a, intptr_t b) override { return Log(14, a, b); }

 private:
  HRESULT Log(int slot, intptr_t a, intptr_t b) {
    log_->calls.push_back({slot, a, b});
    return log_->answer;
  }
  FacetLog* log_;
};

// The log the seam's maker below writes to; tests point it at their own.
inline FacetLog*& SeamFacetLog() {
  static FacetLog* log = nullptr;
  return log;
}

// An entry for ExternalGraphSteps().makeForwardFacet.
inline std::unique_ptr<ForwardFacet> MakeRecordingFacet(TQVGraphBuilder*, bool variantB) {
  SeamFacetLog()->lastVariantB = variantB;
  return std::make_unique<RecordingFacet>(SeamFacetLog());
}

}  // namespace graphtest
