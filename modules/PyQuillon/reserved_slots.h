// Placeholders for the slots of an outside interface that this system never
// calls, so that the slots it does call sit at the positions the module
// that serves the interface was built with.
//
// LUMI_RESERVED_SLOT(n) declares the pure slot `Reserved<n>`;
// LUMI_RESERVED_DOUBLE_SLOT(n) overrides it in a test double. The _TENS
// forms cover ten slots: LUMI_RESERVED_TENS(X, 1) is slots 10 to 19.
#pragma once

#include "types/hresult.h"

#define LUMI_RESERVED_SLOT(n) virtual HRESULT Reserved##n() = 0;
#define LUMI_RESERVED_DOUBLE_SLOT(n) \
  HRESULT Reserved##n() override { return E_NOTIMPL; }

#define LUMI_RESERVED_TENS(X, t) \
  X(t##0) X(t##1) X(t##2) X(t##3) X(t##4) X(t##5) X(t##6) X(t##7) X(t##8) X(t##9)
