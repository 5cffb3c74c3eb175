// Where the image module's pictures come from: a file read whole, or an
// "http://" URL fetched whole through the HTTP service.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/imaging.h"

namespace pictavo {

// Largest fetched body (DWORD "PictureMaxBytes" under HKLM
// Software\Ardentis\Media\DVD; 0 or missing: 256 MiB).
uint64_t PictureMaxBytes();

// The encoded bytes of a path or "http://" URL (exact-case scheme; any
// other text, "https://" included, is a file path). False when nothing
// could be read.
bool ReadSourceBytes(const std::u16string& path, std::string* bytes);

// The bytes of a file (a Windows or native path), read whole.
bool ReadPictureFile(const std::u16string& path, std::string* bytes);

// A decoded bitmap (pixels checked) of encoded bytes, or null.
std::unique_ptr<Gdiplus::Bitmap> DecodeWhole(const std::string& bytes);

// LoadSourceImage: the picture of a path or URL with its header read (the
// pixels decode on first use, so a scaled load decodes once), or null.
std::unique_ptr<Gdiplus::Bitmap> LoadSourceImage(const std::u16string& path);

// GetBitmapByFileImpl's read: the file's picture, or null.
std::unique_ptr<Gdiplus::Bitmap> LoadFileImage(const std::u16string& path);

}  // namespace pictavo
