// The content-filter module's binding for DVDs: ClearPlayModule.so, beside
// the engine, reads the filter file and reaches the DVD navigator, the
// client and the transport through seventeen call-outs the engine
// registers. One filter is current per process: a call-out, on any thread,
// holds the current one for its length, and a filter's destructor waits
// until no call-out on another thread holds it; once it is destroyed,
// call-outs find none (they answer 0 and touch nothing).
#pragma once

#include <cstdint>
#include <cstdio>

#include "com/unknown.h"
#include "control/content_filter_module.h"
#include "core/engine_creators.h"
#include "core/engine_parts.h"

struct IClearPlayCallback;

class CClearPlayFilter final : public ClearPlayFilter {
 public:
  // The request interface and the navigator control come from the graph
  // (a failed lookup leaves them null); the client callback from the
  // engine. Becomes the current filter.
  CClearPlayFilter(CMMAPI* engine, TQVGraphBuilder* builder, uint8_t initFlag);
  ~CClearPlayFilter() override;
  CClearPlayFilter(const CClearPlayFilter&) = delete;
  CClearPlayFilter& operator=(const CClearPlayFilter&) = delete;

  // E_FAIL: no module, no filter file, no "ClearPlay_ReadCPF" or
  // "ClearPlay_Init"; E_POINTER: no "RegisterDecoderFunction".
  HRESULT Init() override;
  HRESULT Dispose();
  HRESULT OpenFilterFile();
  // Request 27 and option 20 with the value (pointer-sized); E_POINTER
  // unless both interfaces are there; the first error.
  HRESULT ReportModuleToNavigator(uintptr_t value);

  // What the call-outs reach while they hold the filter.
  uintptr_t Callout(int index, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) noexcept;

 private:
  HRESULT Request(uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize);
  HRESULT Option(uint32_t id, void* data, uint32_t size);

  HMODULE module_ = nullptr;
  CMMAPI* engine_;
  uint8_t initFlag_;
  FILE* filterFile_ = nullptr;
  lumi::ComPtr<IUnknown> requestInterface_;
  lumi::ComPtr<IUnknown> navigatorControl_;
  IClearPlayCallback* clientCallback_ = nullptr;
};

// The function registered as call-out `index` (0-16).
ClearPlayCallout ContentFilterCallout(int index);

// The engine's entry for the content filter.
ContentFilterCreator ContentFilterPartCreator();
