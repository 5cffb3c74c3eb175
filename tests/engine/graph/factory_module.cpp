// A double of one of the maker's filter modules: DllGetClassObject for the
// class id of private table row 9, making a one-pin filter.
#include "com/com_runtime.h"
#include "media/described_filter.h"

namespace {
constexpr GUID kRow9 = {0x75694556, 0x060A, 0x4393, {0xB9, 0xDF, 0x96, 0xF2, 0x66, 0x30, 0xAF, 0xC3}};
}

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                              void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != kRow9) return CLASS_E_CLASSNOTAVAILABLE;
  return lumi::MakeClassFactory(
      [](IUnknown* outer, REFIID want, void** object) {
        lumi::PinDescription in;
        in.name = u"In";
        return lumi::NewComObject<lumi::DescribedFilter>(outer, want, object,
                                                          lumi::FilterDescription{kRow9, u"Effect", {in}});
      },
      iid, out);
}
