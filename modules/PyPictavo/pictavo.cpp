/*
 * Loads pictures for scripts, scales them down to a box or a maximum size, and hands out pixels,
 * JPEG bytes or bitmap pointers. A PyPictavo object keeps one bitmap: its load methods end in
 * Replace, and the flag handedOut_ with the bitmap's held-by-owner mark settles who frees it. The
 * free functions keep no state and return Python objects, a status or a bitmap. Decoding and
 * encoding here mostly run inside a PyThreadUnlock scope, where no Python object may be touched,
 * and results are built after that scope ends.
 */
#include "PyPictavo/pictavo.h"

#include <algorithm>
#include <cctype>

#include "PyPictavo/image_metadata.h"
#include "PyPictavo/picture_source.h"
#include "common/py_thread_unlock.h"
#include "thumbnails/thumbnails.h"

namespace {

constexpr LONG kScriptJpegQuality = 87;

// The extensions searched as one text (a substring test, as pinned).
constexpr char16_t kVideoExtensions[] =
    u"*.dat | *.mpg | *.mpeg | *.mpe | *.mpv | *.avi | *.asx | *.asf  | *.div | *.divx | *.wm  |*.wmv | *.mov | "
    u"*.m1v | *.m1s | *.m2v  | *.vob | *.vro  | *.dvr-ms ";

// Copies the pixels into a new bytes object, so the result outlives the bitmap. Needs the
// interpreter lock.
PyObject* PixelString(Gdiplus::Bitmap& bitmap) {
  const uint8_t* pixels = bitmap.Pixels();
  if (pixels == nullptr || bitmap.GetWidth() == 0 || bitmap.GetHeight() == 0) Py_RETURN_NONE;
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(pixels),
                                   static_cast<Py_ssize_t>(bitmap.PixelBytes()));
}

// Runs inside unlocked scopes, so it must stay free of Python calls.
bool EncodeJpeg(Gdiplus::Bitmap& bitmap, std::string* jpeg) {
  return bitmap.SaveJpeg(jpeg, kScriptJpegQuality) == Gdiplus::Ok;
}

// Has the shape of a success, so scripts can unpack four values either way and test the first for
// None.
PyObject* FailureTuple() { return Py_BuildValue("(Oiis)", Py_None, 0, 0, ""); }

// LoadImageFromStringImpl after the read: decode, fit into the maximum
// (never below 1 for the computed side), and build the tuple.
PyObject* LoadImageFromBytes(const std::string& bytes, int maxWidth, int maxHeight, bool jpeg) {
  // Declared outside the unlocked scope because the results are needed after it, when Python
  // objects may be made again.
  std::unique_ptr<Gdiplus::Bitmap> result;
  std::string encoded;
  int width = 0;
  int height = 0;
  {
    PyThreadUnlock unlock;
    std::unique_ptr<Gdiplus::Bitmap> decoded = Gdiplus::Bitmap::FromMemory(bytes.data(), bytes.size());
    if (decoded) {
      const long long sourceWidth = decoded->GetWidth();
      const long long sourceHeight = decoded->GetHeight();
      long long w = sourceWidth;
      long long h = sourceHeight;
      bool scaled = false;
      // The two limits are applied in turn, the second to the size the first one left. With
      // 4000x3000 and limits 800x500, the width step gives 800x600, then the height step gives 800
      // * 500 / 600 = 666, so 666x500. A picture within both limits is not enlarged.
      if (maxWidth < w) {
        // The fraction is cut off, so a flat picture could lose its height: 1000x2 with a maximum
        // width of 100 gives 0.2, which is raised from 0 to 1.
        h = std::max(1LL, static_cast<long long>(static_cast<long double>(sourceHeight) * maxWidth / sourceWidth));
        w = maxWidth;
        scaled = true;
      }
      if (maxHeight < h) {
        w = std::max(1LL, static_cast<long long>(static_cast<long double>(w) * maxHeight / h));
        h = maxHeight;
        scaled = true;
      }
      if (!scaled) {
        // A negative limit passes neither branch, so result stays empty and the failure tuple is
        // returned.
        result = std::move(decoded);
      } else if (w >= 0 && h >= 0) {
        // Drawing decodes the source; a source that does not decode fails.
        result = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(w), static_cast<INT>(h));
        if (result->DrawImageScaled(*decoded, 0, 0, static_cast<INT>(w), static_cast<INT>(h)) != Gdiplus::Ok ||
            decoded->GetLastStatus() != Gdiplus::Ok)
          result.reset();
      }
      if (result) {
        width = static_cast<int>(result->GetWidth());
        height = static_cast<int>(result->GetHeight());
        // An unscaled picture was not drawn, so asking for its pixels is what shows here that it
        // can be decoded.
        if (result->Pixels() == nullptr || (jpeg && !EncodeJpeg(*result, &encoded))) result.reset();
      }
    }
  }
  if (!result) return FailureTuple();
  PyObject* data = jpeg ? PyBytes_FromStringAndSize(encoded.data(), static_cast<Py_ssize_t>(encoded.size()))
                        : PixelString(*result);
  if (!data) return nullptr;
  // The N format takes over the reference to data, so it must not be released here as well.
  return Py_BuildValue("(Niis)", data, width, height, jpeg ? "jpg" : "ARGB");
}

// The JPEG flag: any integer, non-zero meaning true; anything else raises.
bool JpegFlag(PyObject* flag, bool* jpeg) {
  // A bool passes, being a subclass of int. False means a Python error is set, and the caller must
  // return null at once.
  if (!PyLong_Check(flag)) {
    PyErr_SetString(PyExc_TypeError, "an integer is required for the JPEG flag");
    return false;
  }
  *jpeg = PyObject_IsTrue(flag) == 1;
  return true;
}

}  // namespace

PyPictavo::PyPictavo(const char16_t* path, int boxWidth, int boxHeight, int sharedCache)
    : path_(path ? path : u""), boxWidth_(boxWidth), boxHeight_(boxHeight), sharedCache_(sharedCache) {}

PyPictavo::~PyPictavo() {
  // The bitmap is freed without the interpreter lock, so other Python threads can run meanwhile.
  PyThreadUnlock unlock;
  DropBitmap();
}

// Deletes the bitmap even if GetBitmap has handed it out, so such pointers are dead afterwards;
// DetachBitmap is the way to keep one. The stored width and height stay as they were.
void PyPictavo::DropBitmap() {
  delete bitmap_;
  bitmap_ = nullptr;
  handedOut_ = false;
}

PyObject* PyPictavo::ToString() {
  if (bitmap_ == nullptr || width_ <= 0 || height_ <= 0) Py_RETURN_NONE;
  return PixelString(*bitmap_);
}

Gdiplus::Bitmap* PyPictavo::GetBitmap() {
  // Remembered for Replace, which must then release its hold on the bitmap without deleting it.
  if (bitmap_) handedOut_ = true;
  return bitmap_;
}

Gdiplus::Bitmap* PyPictavo::DetachBitmap() {
  Gdiplus::Bitmap* bitmap = bitmap_;
  // With the mark gone, FreeBitmap will delete the bitmap. The object forgets it, so it is not
  // freed twice.
  if (bitmap) bitmap->SetHeldByOwner(false);
  bitmap_ = nullptr;
  handedOut_ = false;
  return bitmap;
}

void PyPictavo::FreeBitmap(Gdiplus::Bitmap* bitmap) {
  // A bitmap still held by a PyPictavo is left alone, because that object will free it.
  if (bitmap == nullptr || bitmap->HeldByOwner()) return;
  delete bitmap;
}

// The new bitmap must not be null, as it is used without a test. The old one is dealt with first,
// while handedOut_ still refers to it.
void PyPictavo::Replace(std::unique_ptr<Gdiplus::Bitmap> bitmap, int width, int height) {
  if (bitmap_) {
    // A bitmap the script may still hold becomes the script's to free.
    if (handedOut_)
      bitmap_->SetHeldByOwner(false);
    else
      delete bitmap_;
  }
  bitmap_ = bitmap.release();
  bitmap_->SetHeldByOwner(true);
  handedOut_ = false;
  width_ = width;
  height_ = height;
}

// Without fill the whole picture fits in the box; with fill the box is covered and the overflow
// cut. The early returns leave the previous bitmap and size in place.
void PyPictavo::LoadBitmap(bool fill) {
  std::unique_ptr<Gdiplus::Bitmap> source = pictavo::LoadSourceImage(path_);
  if (!source || source->GetType() == Gdiplus::ImageTypeUnknown) return;
  const auto W = static_cast<int>(source->GetWidth());
  const auto H = static_cast<int>(source->GetHeight());
  const float sx = static_cast<float>(boxWidth_) / W;
  const float sy = static_cast<float>(boxHeight_) / H;
  // The picture is already no larger than the box in either direction, so it is kept as it is,
  // whatever fill says.
  if (!(sx < 1 || sy < 1)) {
    if (source->Pixels() == nullptr) return;
    Replace(std::move(source), W, H);
    return;
  }
  float u = 0;
  double xOffset = 0;
  double yOffset = 0;
  if (!fill) {
    u = std::min(sx, sy);
  } else if (sx > sy) {
    // The larger factor covers the box, capped at 1 so nothing is enlarged. 800x800 in a 200x100
    // box has factors 0.25 and 0.125; at 0.25 it is drawn 200x200 from y = (100 - 200) * 0.125 =
    // -12.5, cut to -12.
    u = std::min(sx, 1.0f);
    yOffset = (boxHeight_ - H * u) * 0.125;  // 1/8 of the overflow cut at the top
  } else {
    u = std::min(sy, 1.0f);
    // The overflow is split evenly: 800x400 in a 100x100 box is drawn 200x100 from x = -50.
    xOffset = (boxWidth_ - W * u) * 0.5;
  }
  const auto w = static_cast<int>(W * u);
  const auto h = static_cast<int>(H * u);
  // The canvas can be smaller than the box when the source is: 400x1600 in an 800x400 box gives a
  // canvas of 400x400.
  const int canvasWidth = fill ? std::min(W, boxWidth_) : w;
  const int canvasHeight = fill ? std::min(H, boxHeight_) : h;
  if (canvasWidth < 0 || canvasHeight < 0) return;
  auto canvas = std::make_unique<Gdiplus::Bitmap>(canvasWidth, canvasHeight);
  canvas->SetResolution(source->GetHorizontalResolution(), source->GetVerticalResolution());
  // Drawing decodes the source; a source that does not decode leaves the
  // object unchanged.
  if (canvas->DrawImageScaled(*source, static_cast<int>(xOffset), static_cast<int>(yOffset), w, h) != Gdiplus::Ok ||
      source->GetLastStatus() != Gdiplus::Ok)
    return;
  Replace(std::move(canvas), canvasWidth, canvasHeight);
}

void PyPictavo::LoadImage() {
  // LoadBitmap runs without the interpreter lock, so it and what it calls must not use Python
  // objects.
  PyThreadUnlock unlock;
  LoadBitmap(false);
}

void PyPictavo::LoadImageExpanded() {
  PyThreadUnlock unlock;
  LoadBitmap(true);
}

void PyPictavo::LoadThumbnail() {
  PyThreadUnlock unlock;
  if (!IsVideo()) {
    LoadBitmap(true);
    return;
  }
  std::unique_ptr<Gdiplus::Bitmap> thumbnail = lumi::thumbnails::VideoThumbnail(path_, sharedCache_ != 0);
  if (!thumbnail) return;
  int64_t width = thumbnail->GetWidth();
  int64_t height = thumbnail->GetHeight();
  // FitInto works on width and height through the pointers; when it returns true, the thumbnail is
  // redrawn at the size they then hold.
  if (lumi::thumbnails::FitInto(boxWidth_, boxHeight_, &width, &height)) {
    if (width < 0 || height < 0) return;
    auto fitted = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(width), static_cast<INT>(height));
    fitted->DrawImageScaled(*thumbnail, 0, 0, static_cast<INT>(width), static_cast<INT>(height));
    thumbnail = std::move(fitted);
  }
  Replace(std::move(thumbnail), static_cast<int>(width), static_cast<int>(height));
}

int PyPictavo::GetWidth() { return width_; }
int PyPictavo::GetHeight() { return height_; }

int PyPictavo::IsVideo() {
  // The extension as the run-time's path splitter gives it: from the last
  // dot of the last component.
  const size_t slash = path_.find_last_of(u"\\/");
  const size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
  // The dot may belong to a folder, so it counts only from nameStart on: in "a.b\clip.AVI" the
  // extension is ".AVI", and in "a.b\clip" there is none. The list is in lower case, hence the
  // folding below, which covers A to Z.
  const size_t dot = path_.rfind(u'.');
  std::u16string extension = dot == std::u16string::npos || dot < nameStart ? u"" : path_.substr(dot);
  for (char16_t& c : extension)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return std::u16string(kVideoExtensions).find(extension) != std::u16string::npos ? 1 : 0;
}

// Frees the memory before the object itself goes away. Returns 1 even when no bitmap was loaded,
// and a later load works as usual.
int PyPictavo::freeBitmap() {
  DropBitmap();
  return 1;
}

PyObject* CompressJPG(Gdiplus::Bitmap* bitmap) {
  if (bitmap == nullptr) Py_RETURN_NONE;
  std::string jpeg;
  bool ok = false;
  {
    PyThreadUnlock unlock;
    ok = EncodeJpeg(*bitmap, &jpeg);
  }
  if (!ok) Py_RETURN_NONE;
  return PyBytes_FromStringAndSize(jpeg.data(), static_cast<Py_ssize_t>(jpeg.size()));
}

PyObject* DeCompressJPG(const void* data, size_t size) {
  // Decoding uses this private copy, so the caller's buffer is not read while the interpreter lock
  // is released.
  const std::string bytes(static_cast<const char*>(data), size);
  std::unique_ptr<Gdiplus::Bitmap> bitmap;
  {
    PyThreadUnlock unlock;
    bitmap = pictavo::DecodeWhole(bytes);
  }
  if (!bitmap) Py_RETURN_NONE;
  return PixelString(*bitmap);
}

PyObject* LoadImageFromString(const void* data, size_t size, int maxWidth, int maxHeight, PyObject* jpegFlag) {
  bool jpeg = false;
  // The flag is checked before any work, so a wrong type raises without a decode.
  if (!JpegFlag(jpegFlag, &jpeg)) return nullptr;
  return LoadImageFromBytes(std::string(static_cast<const char*>(data), size), maxWidth, maxHeight, jpeg);
}

PyObject* LoadImageFromFile(const char16_t* path, int maxWidth, int maxHeight, PyObject* jpegFlag) {
  bool jpeg = false;
  if (!JpegFlag(jpegFlag, &jpeg)) return nullptr;
  std::string bytes;
  bool read = false;
  {
    PyThreadUnlock unlock;
    read = pictavo::ReadPictureFile(path, &bytes);
  }
  // An unreadable file gives the same tuple as one that cannot be decoded; no Python error is
  // raised.
  if (!read) return FailureTuple();
  return LoadImageFromBytes(bytes, maxWidth, maxHeight, jpeg);
}

// The path becomes a std::u16string on the way, so it must not be null.
PyObject* GetImageMetaData(const char16_t* path) { return pictavo::GetImageMetaDataImpl(path); }

int SaveImageWithExif(const char16_t* path, PyObject* dict, Gdiplus::Bitmap* bitmap) {
  return pictavo::SaveImageWithExifImpl(path, dict, bitmap);
}

// The pointer leaves its unique_ptr, so the caller owns the bitmap; null means that none was
// loaded.
Gdiplus::Bitmap* GetBitmapByFile(const char16_t* path) { return pictavo::LoadFileImage(path).release(); }
