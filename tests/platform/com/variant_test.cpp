// Variants and safe arrays: ownership on copy and clear.
#include "com/variant.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Fills a one-dimensional byte array whose first index is lower. The caller owns the result,
// either destroying it or handing it to a Variant, and gets null if the creation fails.
SAFEARRAY* Bytes(std::initializer_list<uint8_t> bytes, LONG lower = 0) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, lower, static_cast<ULONG>(bytes.size()));
  if (a) std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(a->pvData));
  return a;
}

TEST(VariantTest, CopiesAreDeepAndClearFreesThem) {
  lumi::Variant text;
  text->vt = VT_BSTR;
  text->bstrVal = SysAllocString(u"abc");
  lumi::Variant textCopy(text);
  ASSERT_EQ(textCopy->vt, VT_BSTR);
  // Each Variant frees its own string at the end, so a shared pointer would be freed twice.
  EXPECT_NE(textCopy->bstrVal, text->bstrVal);
  EXPECT_EQ(std::u16string(textCopy->bstrVal), u"abc");

  lumi::Variant array;
  array->vt = VT_ARRAY | VT_UI1;
  array->parray = Bytes({1, 2, 3}, 1);
  lumi::Variant arrayCopy;
  ASSERT_EQ(VariantCopy(arrayCopy.get(), array.get()), S_OK);
  ASSERT_NE(arrayCopy->parray, array->parray);
  // Writing to the copy and finding the original unchanged proves that the elements were copied
  // too. Offset 0 in the raw data is index 1 here.
  static_cast<uint8_t*>(arrayCopy->parray->pvData)[0] = 9;
  EXPECT_EQ(static_cast<uint8_t*>(array->parray->pvData)[0], 1);
  LONG lower = 0, upper = 0;
  EXPECT_EQ(SafeArrayGetLBound(arrayCopy->parray, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(arrayCopy->parray, 1, &upper), S_OK);
  EXPECT_EQ(lower, 1);
  // Three elements starting at 1 end at 3, so the copy kept the lower bound as well as the length.
  EXPECT_EQ(upper, 3);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(arrayCopy->parray, &vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);
  // Dimensions are numbered from 1 and a vector has just one, so 2 is out of range.
  EXPECT_EQ(SafeArrayGetLBound(arrayCopy->parray, 2, &lower), DISP_E_BADINDEX);

  // Copying over a value frees the old one (the sanitizer build sees a leak
  // otherwise); the target ends equal to the source.
  ASSERT_EQ(VariantCopy(arrayCopy.get(), text.get()), S_OK);
  EXPECT_EQ(arrayCopy->vt, VT_BSTR);
  EXPECT_EQ(VariantClear(arrayCopy.get()), S_OK);
  EXPECT_EQ(arrayCopy->vt, VT_EMPTY);
}

TEST(VariantTest, LockedArraysAndUnknownKindsAreRefused) {
  SAFEARRAY* a = Bytes({4, 5});
  void* data = nullptr;
  // Access locks the array, and while it is locked a destroy is refused and leaves it intact. One
  // unaccess removes the lock and a second finds nothing to undo.
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  EXPECT_EQ(data, a->pvData);
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayCreateVector(VT_UNKNOWN, 0, 2), nullptr);

  SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(texts, nullptr);
  // Element 0 is left unset, so the copy has to carry a null string as well as a real one. The
  // array owns the string and frees it when destroyed.
  static_cast<BSTR*>(texts->pvData)[1] = SysAllocString(u"kept");
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(texts, &copy), S_OK);
  EXPECT_EQ(static_cast<BSTR*>(copy->pvData)[0], nullptr);
  EXPECT_EQ(std::u16string(static_cast<BSTR*>(copy->pvData)[1]), u"kept");
  EXPECT_EQ(SafeArrayDestroy(texts), S_OK);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

  VARIANT odd;
  VariantInit(&odd);
  odd.vt = 0x48;  // a kind this layer does not hold
  EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
  // A refused clear leaves the type as it was and does not mark the value empty.
  EXPECT_EQ(odd.vt, 0x48);
}

}  // namespace
