// A recording fake of the graph builder's build routines, shared by the
// open tests of the engine and of the timeline player.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "graph/graph_build_routines.h"
#include "graph/graph_builder.h"
#include "types/bstr.h"

namespace lumi::test {

// Frees a routine's BSTR argument and gives its text.
inline std::u16string TakeText(BSTR path) {
  std::u16string text = path ? path : u"";
  SysFreeString(path);
  return text;
}

// A recording fake of the builder's build routines. Each routine answers
// results[name] (E_FAIL when unset) and records its name and the builder's
// flag word.
class FakeRoutines : public GraphBuildRoutines {
 public:
  explicit FakeRoutines(TQVGraphBuilder* builder) : builder_(builder) {}
  struct Call {
    std::string name;
    uint32_t flags;
    uint32_t mode;
    std::u16string path;
  };
  std::vector<Call> calls;
  std::map<std::string, HRESULT> results;
  uint64_t probed = 0;
  // Sees each build's name and planned answer and gives the answer (a test
  // puts a graph in the builder here).
  std::function<HRESULT(const std::string& name, HRESULT result)> onBuild;

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& c : calls) names.push_back(c.name);
    return names;
  }

  HRESULT BuildNavigatorGraph(uint32_t mode, int32_t) override { return Record("Navigator", mode); }
  HRESULT BuildMpeg1Graph(uint32_t mode, int32_t) override { return Record("Mpeg1", mode); }
  HRESULT BuildCdgGraph(BSTR p) override { return Record("Cdg", 0, p); }
  HRESULT BuildMpegFileGraph(BSTR p) override { return Record("MpegFile", 0, p); }
  HRESULT BuildFileGraphA(REFCLSID, BSTR p) override { return Record("FileA", 0, p); }
  HRESULT BuildFileGraphB(BSTR p) override { return Record("FileB", 0, p); }
  HRESULT BuildFileGraphC(BSTR p) override { return Record("FileC", 0, p); }
  HRESULT BuildAvcGraph(BSTR p) override { return Record("Avc", 0, p); }
  HRESULT BuildAsfGraph(BSTR p) override { return Record("Asf", 0, p); }
  HRESULT BuildStreamGraph(uint32_t, uint32_t, BSTR p) override { return Record("Stream", 0, p); }
  HRESULT BuildBdreGraph() override { return Record("Bdre", 0); }
  HRESULT BuildBdromGraph(BSTR p) override { return Record("Bdrom", 0, p); }
  HRESULT BuildHdDvdGraph(BSTR p, uint32_t, uint32_t) override { return Record("HdDvd", 0, p); }
  HRESULT BuildAvchdGraph() override { return Record("Avchd", 0); }
  HRESULT BuildVMediaGraph(BSTR p) override { return Record("VMedia", 0, p); }
  HRESULT ApplyDecoderFixes(int32_t) override { return 1; }
  HRESULT LoadDecoderAudioState() override { return 0; }
  HRESULT ProbeSourceFormat(BSTR p, uint64_t* mask) override {
    TakeText(p);
    *mask = probed;
    return 0;
  }
  HRESULT ProbeMpegSource(BSTR p, uint32_t* mask) override {
    TakeText(p);
    *mask = 0x40;
    return 0;
  }
  HRESULT GetDiscInfoForKind(BSTR p, uint64_t*, uint64_t) override { return TakeText(p), E_NOTIMPL; }
  HRESULT ProbeByNavigatorRequest(BSTR p, uint64_t*) override { return TakeText(p), E_NOTIMPL; }

 private:
  HRESULT Record(const std::string& name, uint32_t mode, BSTR path = nullptr) {
    const std::u16string text = TakeText(path);
    calls.push_back({name, builder_->buildFlags, mode, text});
    auto it = results.find(name);
    const HRESULT result = it == results.end() ? E_FAIL : it->second;
    return onBuild ? onBuild(name, result) : result;
  }
  TQVGraphBuilder* builder_;
};

}  // namespace lumi::test
