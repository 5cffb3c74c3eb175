// The component's entry points: the class factory of the media library and
// whether the module may be unloaded.
#include "com/com_runtime.h"
#include "media_library_object.h"

#define MEDIALIB_EXPORT extern "C" __attribute__((visibility("default")))

MEDIALIB_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != CLSID_QVMediaLibrary) return CLASS_E_CLASSNOTAVAILABLE;
  try {
    return lumi::MakeClassFactory(
        [](IUnknown* outer, REFIID wanted, void** object) {
          return lumi::NewComObject<medialib::CMediaLibrary>(outer, wanted, object);
        },
        iid, out);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

MEDIALIB_EXPORT HRESULT DllCanUnloadNow() {
  return medialib::CMediaLibrary::LiveObjects().load() == 0 ? S_OK : S_FALSE;
}
