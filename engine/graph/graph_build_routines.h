// The builder's build routines and source probes, reached through one
// interface so that the builder, the engine's open step and the tests do
// not depend on which object carries them. The build-routine code fills it
// in; until then a builder without routines answers E_NOTIMPL for each.
// Every BSTR path argument is consumed (freed) by the call.
#pragma once

#include <cstdint>

#include "media/media.h"

class GraphBuildRoutines {
 public:
  virtual ~GraphBuildRoutines() = default;

  virtual HRESULT BuildNavigatorGraph(uint32_t decoderMask, int32_t discChain) = 0;
  virtual HRESULT BuildMpeg1Graph(uint32_t decoderMask, int32_t discChain) = 0;
  virtual HRESULT BuildCdgGraph(BSTR path) = 0;
  virtual HRESULT BuildMpegFileGraph(BSTR path) = 0;
  virtual HRESULT BuildFileGraphA(REFCLSID sourceClsid, BSTR path) = 0;
  virtual HRESULT BuildFileGraphB(BSTR path) = 0;
  virtual HRESULT BuildFileGraphC(BSTR path) = 0;
  virtual HRESULT BuildAvcGraph(BSTR path) = 0;
  virtual HRESULT BuildAsfGraph(BSTR path) = 0;
  virtual HRESULT BuildStreamGraph(uint32_t low, uint32_t high, BSTR path) = 0;
  virtual HRESULT BuildBdreGraph() = 0;
  virtual HRESULT BuildBdromGraph(BSTR path) = 0;
  virtual HRESULT BuildHdDvdGraph(BSTR path, uint32_t low, uint32_t high) = 0;
  virtual HRESULT BuildAvchdGraph() = 0;
  virtual HRESULT BuildVMediaGraph(BSTR path) = 0;
  // 0 when it re-wired, 1 when it did nothing.
  virtual HRESULT ApplyDecoderFixes(int32_t mediaType) = 0;
  virtual HRESULT LoadDecoderAudioState() = 0;

  virtual HRESULT ProbeSourceFormat(BSTR path, uint64_t* mask) = 0;
  virtual HRESULT ProbeMpegSource(BSTR path, uint32_t* mask) = 0;
  virtual HRESULT GetDiscInfoForKind(BSTR path, uint64_t* id, uint64_t kind) = 0;
  virtual HRESULT ProbeByNavigatorRequest(BSTR path, uint64_t* mask) = 0;
};
