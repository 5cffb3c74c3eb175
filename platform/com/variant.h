// Variants and safe arrays: the self-describing values that property bags,
// automation events and management queries hand across a component
// boundary.
//
// Promises:
// - VariantClear frees what the variant owns (a BSTR, a safe array, a
//   reference on an object) and leaves it VT_EMPTY; kinds it does not know
//   are refused with DISP_E_BADVARTYPE and left as they are.
// - VariantCopy makes a deep copy (a new BSTR, a new array, one more
//   reference) after clearing the target; the source is unchanged.
// - Safe arrays here are one-dimensional vectors of VT_UI1, VT_I2, VT_I4,
//   VT_UI4, VT_R8 or VT_BSTR elements with a lower bound; a locked array
//   (SafeArrayAccessData without SafeArrayUnaccessData) is not destroyed
//   (DISP_E_ARRAYISLOCKED); a dimension other than 1 gives DISP_E_BADINDEX.
#pragma once

#include "com/unknown.h"
#include "types/bstr.h"

struct IDispatch;

using VARTYPE = uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_ARRAY = 0x2000;

constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

// A vector of elements of one kind with its bound.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    ULONG ulVal;
    BYTE bVal;
    BSTR bstrVal;
    IUnknown* punkVal;
    LONGLONG llVal;
    int16_t iVal;
    double dblVal;
    int16_t boolVal;  // VARIANT_BOOL: -1 true, 0 false
    IDispatch* pdispVal;
    SAFEARRAY* parray;  // with VT_ARRAY | the element kind
  };
};
static_assert(sizeof(VARIANT) == 16, "VARIANT here is 16 bytes (8 + pointer)");

LUMI_PLATFORM_API void VariantInit(VARIANT* v);
LUMI_PLATFORM_API HRESULT VariantClear(VARIANT* v);
LUMI_PLATFORM_API HRESULT VariantCopy(VARIANT* target, const VARIANT* source);

// A vector of `count` zeroed elements (empty BSTRs are null) of kind `vt`
// from index `lower`; null for other kinds or when memory runs out.
LUMI_PLATFORM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower, ULONG count);
// Frees the elements (BSTRs too) and the array; null gives E_INVALIDARG.
LUMI_PLATFORM_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
LUMI_PLATFORM_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
LUMI_PLATFORM_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound);
LUMI_PLATFORM_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound);
// The element storage, locked until SafeArrayUnaccessData.
LUMI_PLATFORM_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
LUMI_PLATFORM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
LUMI_PLATFORM_API HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);

namespace lumi {

// Owns one VARIANT and clears it on every path; copies are deep.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant& other) : Variant() { VariantCopy(&v_, &other.v_); }
  Variant& operator=(const Variant& other) {
    VariantCopy(&v_, &other.v_);
    return *this;
  }
  ~Variant() { VariantClear(&v_); }
  VARIANT* get() { return &v_; }
  const VARIANT* get() const { return &v_; }
  VARIANT* operator->() { return &v_; }
  const VARIANT* operator->() const { return &v_; }

 private:
  VARIANT v_;
};

}  // namespace lumi
