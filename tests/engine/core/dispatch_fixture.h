// An engine for dispatcher and playback-state tests: a real graph builder
// over a fake graph engine, stand-in sub-objects, and every forwarded
// operation replaced by a recorder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cmmapi.h"
#include "core/command_targets.h"
#include "core/engine_creators.h"
#include "media/control_interfaces.h"
#include "graph/graph_builder.h"
#include "graph_test_kit.h"

namespace dispatchtest {

struct TargetCall {
  std::string op;              // "TGraphUtility::PlayerRequest9"
  std::vector<intptr_t> args;  // integers as passed, pointers as addresses
  std::vector<std::u16string> texts;  // BSTR arguments' text
};

std::vector<TargetCall>& Calls();
// What every recorder answers (as HRESULT or as its 64-bit value).
extern int64_t g_answer;

// Puts a recorder in every entry of the target table.
void RecordAllTargets();

// A graph that reports a fixed state and counts Run and Stop.
struct StateGraph final : IMediaControl {
  OAFilterState state = State_Running;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  int runs = 0;
  HRESULT Run() override {
    ++runs;
    return S_OK;
  }
  HRESULT Pause() override { return S_OK; }
  HRESULT Stop() override { return S_OK; }
  HRESULT GetState(LONG, OAFilterState* out) override {
    *out = state;
    return S_OK;
  }
  HRESULT RenderFile(BSTR) override { return E_NOTIMPL; }
  HRESULT AddSourceFilter(BSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_FilterCollection(IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_RegFilterCollection(IUnknown**) override { return E_NOTIMPL; }
  HRESULT StopWhenReady() override { return E_NOTIMPL; }
};

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  graphtest::FakeEngine graphEngine;
  EngineCreators savedCreators;
  CMMAPI* engine = nullptr;
  TQVGraphBuilder* builder() const { return engine->graphBuilder.get(); }
  TGraphUtility* utility() const { return builder()->utility; }
};

}  // namespace dispatchtest
