/*
 * Implements tagged values and one-dimensional arrays, with each array's element kind kept in a
 * header in front of its descriptor. Clearing and copying a value branch on its tag and hand
 * arrays to the array functions, which read the kind back from that header to decide whether
 * elements own strings. Arrays carry a plain, non-atomic lock count that blocks destruction while
 * it is above zero.
 */
#include "com/variant.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "com/dispatch.h"

namespace {

// The element kind lives just before the array, where callers never look.
struct ArrayBlock {
  VARTYPE vt;
  SAFEARRAY array;
};

// Steps back from the descriptor to the block around it, so the pointer must come from
// SafeArrayCreateVector; any other descriptor has no kind in front of it.
ArrayBlock* BlockOf(SAFEARRAY* array) {
  return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(array) - offsetof(ArrayBlock, array));
}

// Zero means the kind cannot be an element, which is how SafeArrayCreateVector refuses it.
// VT_BOOL, for one, is valid in a variant but not here.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_UI1: return 1;
    case VT_I2: return 2;
    case VT_I4:
    case VT_UI4: return 4;
    case VT_R8: return 8;
    case VT_BSTR: return sizeof(BSTR);
    default: return 0;
  }
}

}  // namespace

void VariantInit(VARIANT* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_POINTER;
  // Tested before the switch because the flag is combined with the element kind: an array of
  // strings is 0x2008 and would match no case. On failure the variant keeps its array and tag.
  if (v->vt & VT_ARRAY) {
    if (v->parray) {
      const HRESULT hr = SafeArrayDestroy(v->parray);
      if (FAILED(hr)) return hr;
    }
  } else {
    switch (v->vt) {
      case VT_BSTR: SysFreeString(v->bstrVal); break;
      case VT_UNKNOWN:
        if (v->punkVal) v->punkVal->Release();
        break;
      case VT_DISPATCH:
        if (v->pdispVal) v->pdispVal->Release();
        break;
      case VT_EMPTY: case VT_I2: case VT_I4: case VT_R8: case VT_BOOL: case VT_UI1: case VT_UI4: break;
      default: return DISP_E_BADVARTYPE;
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source) {
  if (!target || !source) return E_POINTER;
  if (target == source) return S_OK;
  // The copy is completed before the target is touched, so a failed allocation leaves the target's
  // old value intact. The bitwise copy is enough for plain numbers; the branches below give owning
  // kinds their own share.
  VARIANT copy = *source;
  if (source->vt & VT_ARRAY) {
    copy.parray = nullptr;
    if (source->parray) {
      const HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
      if (FAILED(hr)) return hr;
    }
  } else if (source->vt == VT_BSTR && source->bstrVal) {
    // Copies by stored length, so embedded null characters survive.
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if (source->vt == VT_UNKNOWN && source->punkVal) {
    source->punkVal->AddRef();
  } else if (source->vt == VT_DISPATCH && source->pdispVal) {
    source->pdispVal->AddRef();
  }
  const HRESULT hr = VariantClear(target);
  if (FAILED(hr)) {
    // The target refused to be cleared, for example over a locked array, so the duplicate or extra
    // reference is given back.
    VariantClear(&copy);
    return hr;
  }
  *target = copy;
  return S_OK;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower, ULONG count) {
  const ULONG size = ElementSize(vt);
  if (size == 0) return nullptr;
  auto* block = new (std::nothrow) ArrayBlock{};
  if (!block) return nullptr;
  // An empty vector still gets one element, since calloc of zero may return null and look like
  // exhausted memory. Zero filling also makes unset BSTR slots null.
  void* data = std::calloc(count == 0 ? 1 : count, size);
  if (!data) {
    delete block;
    return nullptr;
  }
  block->vt = vt;
  block->array.cDims = 1;
  block->array.cbElements = size;
  block->array.pvData = data;
  block->array.rgsabound[0] = {count, lower};
  return &block->array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  ArrayBlock* block = BlockOf(array);
  if (block->vt == VT_BSTR) {
    auto* items = static_cast<BSTR*>(array->pvData);
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) SysFreeString(items[i]);
  }
  std::free(array->pvData);
  delete block;
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (!array || !vt) return E_INVALIDARG;
  *vt = BlockOf(array)->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dimension != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

// The bound is inclusive: lower 5 with 3 elements gives 7, and an empty vector at 0 gives -1. The
// sum is taken in 64 bits so a negative lower bound does not turn unsigned.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dimension != 1) return DISP_E_BADINDEX;
  *bound = static_cast<LONG>(static_cast<int64_t>(array->rgsabound[0].lLbound) + array->rgsabound[0].cElements - 1);
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  // Locks nest, so each successful call needs its own SafeArrayUnaccessData before the array can
  // be destroyed.
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  // Going below zero would wrap the unsigned count and leave the array locked.
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
  if (!source || !copy) return E_INVALIDARG;
  *copy = nullptr;
  const VARTYPE vt = BlockOf(source)->vt;
  const ULONG count = source->rgsabound[0].cElements;
  SAFEARRAY* made = SafeArrayCreateVector(vt, source->rgsabound[0].lLbound, count);
  if (!made) return E_OUTOFMEMORY;
  // Strings are duplicated one by one because sharing the pointers would free them twice. The new
  // array starts unlocked whatever the source's lock count.
  if (vt == VT_BSTR) {
    auto* from = static_cast<BSTR*>(source->pvData);
    auto* to = static_cast<BSTR*>(made->pvData);
    for (ULONG i = 0; i < count; ++i) {
      if (!from[i]) continue;
      to[i] = SysAllocStringLen(from[i], SysStringLen(from[i]));
      if (!to[i]) {
        // Slots not reached yet are still null, so this frees just the strings made so far.
        SafeArrayDestroy(made);
        return E_OUTOFMEMORY;
      }
    }
  } else if (count != 0) {
    std::memcpy(made->pvData, source->pvData, static_cast<size_t>(count) * made->cbElements);
  }
  *copy = made;
  return S_OK;
}
