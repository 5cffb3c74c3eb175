// Picture metadata for scripts: a bitmap's property items as a dict keyed by
// the platform's tag names, and a dict set back as items on a bitmap that
// is then saved as a JPEG file.
#pragma once

#include <Python.h>

#include <string>

#include "imaging/imaging.h"

namespace pictavo {

// GetImageMetaData: the dict of a picture file, or None (new reference).
PyObject* GetImageMetaDataImpl(const std::u16string& path);
// The dict of a bitmap's items (with "_ImageSize"), or None when its last
// status is not Ok (new reference).
PyObject* MetaDataToDict(Gdiplus::Bitmap& bitmap);
// SaveImageWithExif: 1 when the file was written, else 0. Refused keys write
// "bad exif info" lines and are skipped.
int SaveImageWithExifImpl(const std::u16string& path, PyObject* dict, Gdiplus::Bitmap* bitmap);

}  // namespace pictavo
