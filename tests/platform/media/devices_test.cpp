// Device enumeration: the monikers of a category, walked, skipped and
// cloned; an empty category.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "media_test_kit.h"

namespace lumi::test {
namespace {

// Reads the name from the property bag behind the moniker. A missing bag or a value that is not a
// string gives an empty name. The text is copied before VariantClear frees the string it came
// from.
std::u16string FriendlyName(IMoniker* moniker) {
  ComPtr<IPropertyBag> bag;
  EXPECT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid()), S_OK);
  if (!bag) return u"";
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(bag->Read(u"FriendlyName", &v, nullptr), S_OK);
  std::u16string name = v.vt == VT_BSTR && v.bstrVal ? std::u16string(v.bstrVal) : u"";
  VariantClear(&v);
  return name;
}

TEST(MediaDevices, AnEnumeratorWalksSkipsAndClones) {
  ComPtr<ICreateDevEnum> devices;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                             devices.OutVoid()),
            S_OK);
  ComPtr<IEnumMoniker> monikers;
  ASSERT_EQ(devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, monikers.ReleaseAndGetAddressOf(), 0), S_OK);
  std::vector<std::u16string> names;
  ComPtr<IMoniker> m;
  while (monikers->Next(1, m.ReleaseAndGetAddressOf(), nullptr) == S_OK) names.push_back(FriendlyName(m.Get()));
  ASSERT_GE(names.size(), 3u);

  // Skipping exactly what is left succeeds; one more does not.
  ASSERT_EQ(monikers->Reset(), S_OK);
  // With n names this leaves one moniker. The clone is taken here and has to keep this position
  // while the original moves on to its end.
  EXPECT_EQ(monikers->Skip(static_cast<ULONG>(names.size()) - 1), S_OK);
  ComPtr<IEnumMoniker> copy;
  ASSERT_EQ(monikers->Clone(copy.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(monikers->Skip(1), S_OK);
  EXPECT_EQ(monikers->Skip(1), S_FALSE);
  IMoniker* two[2] = {};
  // Starts at 9 so that the 1 checked below must have been written by the call.
  ULONG fetched = 9;
  EXPECT_EQ(copy->Next(2, two, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(FriendlyName(two[0]), names.back());
  // The array holds raw pointers, so the reference returned by Next is released by hand.
  two[0]->Release();
  // Leaving out the count is allowed only when asking for a single item, as otherwise the caller
  // could not tell how many slots were filled.
  EXPECT_EQ(copy->Next(2, two, nullptr), E_INVALIDARG);
  EXPECT_EQ(copy->Next(1, nullptr, nullptr), E_POINTER);

  // A category nobody registered: no enumerator.
  const GUID nobody = {0x55555555, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  ComPtr<IEnumMoniker> empty;
  // S_FALSE counts as success for SUCCEEDED, so callers have to test for S_OK or for a null
  // enumerator.
  EXPECT_EQ(devices->CreateClassEnumerator(nobody, empty.ReleaseAndGetAddressOf(), 0), S_FALSE);
  EXPECT_EQ(empty.Get(), nullptr);
  EXPECT_EQ(devices->CreateClassEnumerator(nobody, nullptr, 0), E_POINTER);
}

}  // namespace
}  // namespace lumi::test
