// The thumbnail service: the shell's video thumbnail extractor and its disk
// cache, carried by libavformat/libavcodec/libswscale (a frame of the video)
// and the freedesktop thumbnail store (PNG files named by the MD5 of a URI,
// with Thumb::URI and Thumb::MTime). A shared library of its own
// (lumi_thumbnails) on the imaging service; the platform core never pulls
// it in.
//
// Promises:
// - Extraction takes the frame a tenth into the video (the first frame of a
//   video under a second or without a duration), applies the display aspect
//   and fits it into 181 x 136: sizes truncated, never enlarged.
// - The store: with the shared cache off, ".sh_thumbnails/large" in the
//   video's folder, keyed "./" + the URI-escaped name; with it on, the
//   user's cache (CacheRoot()/thumbnails/large), keyed by the file's URI.
//   The key names the entry (its MD5 in hex + ".png") and is its Thumb::URI.
// - A stored entry counts only when its Thumb::URI is the key and its
//   Thumb::MTime the video's modification time in seconds; a hit is fitted
//   like an extraction.
// - Entries are written whole through the save service: folders 0700,
//   files 0600. A folder that cannot be written is skipped; the thumbnail
//   is still given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/imaging.h"

#define LUMI_THUMBNAILS_API __attribute__((visibility("default")))

namespace lumi::thumbnails {

constexpr int kThumbnailWidth = 181;
constexpr int kThumbnailHeight = 136;

// Fits (width, height) into the maximum as the shell does: when the width
// is over, height = maxWidth x height / width and width = maxWidth; then
// when the height is over, width = width x maxHeight / height and height =
// maxHeight (truncated). False when neither limit applied.
LUMI_THUMBNAILS_API bool FitInto(int64_t maxWidth, int64_t maxHeight, int64_t* width, int64_t* height);

// A frame of the video as a bitmap fitted into 181 x 136; null when the file
// is no video or no frame decodes.
LUMI_THUMBNAILS_API std::unique_ptr<Gdiplus::Bitmap> ExtractVideoFrame(const std::string& nativePath);

// Percent-escapes all but the unreserved characters and '/'.
LUMI_THUMBNAILS_API std::string UriEscape(const std::string& text);

// The texts of a stored entry.
struct ThumbnailEntry {
  std::string uri;
  std::string mtime;  // Thumb::MTime as written (decimal seconds)
};
// Reads the text chunks of a stored PNG (tEXt only, before the pixel
// data); false when the bytes are not a PNG or a chunk runs past them.
LUMI_THUMBNAILS_API bool ReadThumbnailEntry(const void* png, size_t size, ThumbnailEntry* entry);

// One video's place in the store.
class LUMI_THUMBNAILS_API ThumbnailStore {
 public:
  ThumbnailStore(const std::string& nativeVideoPath, bool sharedCache);
  const std::string& Key() const { return key_; }
  const std::string& Folder() const { return folder_; }
  std::string EntryPath() const;
  // The stored thumbnail when the entry matches `mtime`, fitted; else null.
  std::unique_ptr<Gdiplus::Bitmap> Lookup(int64_t mtime) const;
  // Writes the entry; false when the folder or file cannot be written.
  bool Store(Gdiplus::Bitmap& thumbnail, int64_t mtime) const;

 private:
  std::string folder_;
  std::string key_;
};

// The video thumbnail of a path (Windows or native): the store's entry when
// it matches the file's mtime, else an extraction that is then stored.
LUMI_THUMBNAILS_API std::unique_ptr<Gdiplus::Bitmap> VideoThumbnail(const std::u16string& path, bool sharedCache);

}  // namespace lumi::thumbnails
