// _PyPictavo: pictures, thumbnails, JPEG and picture metadata for scripts.
%module PyPictavo

%include "lumi_text.i"
%include "gdiplus_bitmap.i"

%{
#include "PyPictavo/pictavo.h"
%}

// One wrapper whose fourth argument is optional.
%feature("compactdefaultargs") PyPictavo::PyPictavo;

%apply int LUMI_INT32 { int boxWidth, int boxHeight, int sharedCache, int maxWidth, int maxHeight };
%apply (const void* READONLY_BUFFER, size_t READONLY_SIZE) { (const void* data, size_t size) };

class PyPictavo {
 public:
  PyPictavo(const char16_t* path, int boxWidth, int boxHeight, int sharedCache = 0);
  virtual ~PyPictavo();
  PyObject* ToString();
  Gdiplus::Bitmap* GetBitmap();
  Gdiplus::Bitmap* DetachBitmap();
  void FreeBitmap(Gdiplus::Bitmap* bitmap);
  void LoadThumbnail();
  void LoadImage();
  void LoadImageExpanded();
  int GetWidth();
  int GetHeight();
  int IsVideo();
  int freeBitmap();
};

PyObject* CompressJPG(Gdiplus::Bitmap* bitmap);
PyObject* DeCompressJPG(const void* data, size_t size);
PyObject* LoadImageFromString(const void* data, size_t size, int maxWidth, int maxHeight, PyObject* jpegFlag);
PyObject* LoadImageFromFile(const char16_t* path, int maxWidth, int maxHeight, PyObject* jpegFlag);
PyObject* GetImageMetaData(const char16_t* path);
int SaveImageWithExif(const char16_t* path, PyObject* dict, Gdiplus::Bitmap* bitmap);
Gdiplus::Bitmap* GetBitmapByFile(const char16_t* path);
