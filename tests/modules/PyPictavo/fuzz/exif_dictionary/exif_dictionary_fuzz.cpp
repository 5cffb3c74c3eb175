// The picture module's metadata dictionary: a bitmap made from the bytes,
// its property items read into the script dictionary as GetImageMetaData
// reads them, and that dictionary saved back onto a small picture as
// SaveImageWithExif does.
#include <Python.h>

#include <cstdint>
#include <cstdlib>

#include "PyPictavo/image_metadata.h"
#include "imaging/imaging.h"
#include "support/fuzz_input.h"
#include "types/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::u16string target = lumi::Utf8ToUtf16(lumi::fuzz::ScratchFolder() + "/saved.jpg");
  static const bool started = [] {
    // Every object from malloc: the leak check then follows references
    // between them (it does not look into the interpreter's own arenas), so
    // what the interpreter keeps is reachable and a lost object is a leak.
    PyPreConfig preconfig;
    PyPreConfig_InitPythonConfig(&preconfig);
    preconfig.allocator = PYMEM_ALLOCATOR_MALLOC;
    if (PyStatus_Exception(Py_PreInitialize(&preconfig))) abort();
    Py_InitializeEx(0);
    return true;
  }();
  (void)started;
  const auto bitmap = Gdiplus::Bitmap::FromMemory(data, size);
  if (!bitmap) return 0;
  PyObject* dict = pictavo::MetaDataToDict(*bitmap);
  if (!dict) abort();  // a dictionary or None, never an error
  if (PyDict_Check(dict)) {
    Gdiplus::Bitmap canvas(2, 2);
    pictavo::SaveImageWithExifImpl(target, dict, &canvas);
  }
  Py_DECREF(dict);
  if (PyErr_Occurred()) abort();
  return 0;
}
