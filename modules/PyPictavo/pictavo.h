// _PyPictavo: decoded and scaled pictures for scripts, JPEG in memory,
// picture metadata, and shell thumbnails of videos.
#pragma once

#include <Python.h>

#include <string>

#include "imaging/imaging.h"

class PyPictavo {
 public:
  PyPictavo(const char16_t* path, int boxWidth, int boxHeight, int sharedCache = 0);
  virtual ~PyPictavo();
  PyPictavo(const PyPictavo&) = delete;
  PyPictavo& operator=(const PyPictavo&) = delete;

  // The pixel string (bytes), or None.
  PyObject* ToString();
  // The bitmap, still owned by the object; None when there is none.
  Gdiplus::Bitmap* GetBitmap();
  // The bitmap, now the caller's; the object forgets it.
  Gdiplus::Bitmap* DetachBitmap();
  // Deletes a bitmap the script owns; a bitmap an object still holds (this
  // one's, a disc cover) stays.
  void FreeBitmap(Gdiplus::Bitmap* bitmap);
  void LoadThumbnail();
  void LoadImage();
  void LoadImageExpanded();
  int GetWidth();
  int GetHeight();
  int IsVideo();
  int freeBitmap();

 private:
  void LoadBitmap(bool fill);
  void Replace(std::unique_ptr<Gdiplus::Bitmap> bitmap, int width, int height);
  void DropBitmap();

  std::u16string path_;
  int boxWidth_;
  int boxHeight_;
  int sharedCache_;
  Gdiplus::Bitmap* bitmap_ = nullptr;
  bool handedOut_ = false;  // GetBitmap gave it out since it was loaded
  int width_ = 0;
  int height_ = 0;
};

PyObject* CompressJPG(Gdiplus::Bitmap* bitmap);
PyObject* DeCompressJPG(const void* data, size_t size);
PyObject* LoadImageFromString(const void* data, size_t size, int maxWidth, int maxHeight, PyObject* jpegFlag);
PyObject* LoadImageFromFile(const char16_t* path, int maxWidth, int maxHeight, PyObject* jpegFlag);
PyObject* GetImageMetaData(const char16_t* path);
int SaveImageWithExif(const char16_t* path, PyObject* dict, Gdiplus::Bitmap* bitmap);
Gdiplus::Bitmap* GetBitmapByFile(const char16_t* path);
