// The freedesktop thumbnail store: PNG entries named by the MD5 of a URI.
#include <openssl/evp.h>
#include <png.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "files/files.h"
#include "paths/paths.h"
#include "thumbnails/thumbnails.h"

namespace lumi::thumbnails {

namespace {

// The limit handed to ReadRegularFile when Lookup loads an entry: 16 << 20 is 16 MiB.
constexpr size_t kMaxEntryBytes = size_t{16} << 20;
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kEntryMode = 0600;

// Writes two lower-case digits per digest byte, high half first, so 0xA7 becomes "a7" and the 16
// bytes of an MD5 give 32 characters. A failed digest gives an empty string.
std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

uint32_t BigEndian32(const uint8_t* bytes) {
  // Widening to uint32_t before the shift keeps a top byte of 0x80 or more out of the sign bit of
  // an int. The bytes 00 00 01 02 read as 258.
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// Each missing folder of `path` below an existing one is made 0700.
bool EnsurePrivateFolder(const std::string& path) {
  struct stat st;
  // An existing folder is accepted with the mode it already has; an existing path of another kind
  // fails.
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = path.rfind('/');
  // mkdir makes one level only, so the parent comes first. The slash > 0 test ends the recursion
  // below the root: for "/a" the slash is at 0 and only mkdir runs.
  if (slash != std::string::npos && slash > 0 && !EnsurePrivateFolder(path.substr(0, slash))) return false;
  // The second stat covers a folder that another process made after the first check: mkdir then
  // fails, yet the folder is there.
  return mkdir(path.c_str(), kFolderMode) == 0 || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

void AppendToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// libpng's writer; it reports errors by a jump back here, so this frame
// holds nothing with a destructor.
bool WritePng(png_bytep* rows, UINT width, UINT height, png_text* texts, int textCount, std::string* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // volatile keeps the value defined when control returns through the jump. It turns true only
  // after png_write_end has returned, so an error in an earlier step reports false.
  volatile bool ok = false;
  // The direct pass sees 0; a libpng error comes back here with another value and falls through to
  // the cleanup. `out` may then hold part of a PNG.
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, out, AppendToString, nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The texts must be set before png_write_info so that they are written ahead of the pixel
    // data, where ReadThumbnailEntry stops looking.
    png_set_text(png, info, texts, textCount);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  return ok;
}

// An RGBA PNG of the bitmap with the entry's texts.
bool EncodeEntry(Gdiplus::Bitmap& bitmap, const std::string& uri, const std::string& mtime, std::string* out) {
  const uint8_t* pixels = bitmap.Pixels();
  if (pixels == nullptr) return false;
  const UINT width = bitmap.GetWidth();
  const UINT height = bitmap.GetHeight();
  std::vector<uint8_t> rgba(bitmap.PixelBytes());
  // Bitmap pixels lie in the order blue, green, red, alpha while the PNG wants red first, so the
  // outer two colours swap: 10, 20, 30, 255 becomes 30, 20, 10, 255.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = pixels[i + 2];
    rgba[i + 1] = pixels[i + 1];
    rgba[i + 2] = pixels[i];
    rgba[i + 3] = pixels[i + 3];
  }
  std::vector<png_bytep> rows(height);
  // Rows are taken as packed, four bytes a pixel without padding: at width 181, row 2 starts at
  // byte 1448.
  for (UINT y = 0; y < height; ++y) rows[y] = rgba.data() + size_t{y} * width * 4;
  std::string keyUri = "Thumb::URI";
  std::string keyMtime = "Thumb::MTime";
  std::string keySoftware = "Software";
  std::string software = "Lumidisc";
  // png_text holds non-const pointers, hence the local strings and casts. Uncompressed texts come
  // out as tEXt chunks, the one kind that ReadThumbnailEntry reads.
  png_text texts[3] = {};
  texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
  texts[0].key = &keyUri[0];
  texts[0].text = const_cast<char*>(uri.c_str());
  texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
  texts[1].key = &keyMtime[0];
  texts[1].text = const_cast<char*>(mtime.c_str());
  texts[2].compression = PNG_TEXT_COMPRESSION_NONE;
  texts[2].key = &keySoftware[0];
  texts[2].text = &software[0];
  return WritePng(rows.data(), width, height, texts, 3, out);
}

int64_t ModificationTime(const std::string& nativePath, bool* ok) {
  struct stat st;
  *ok = stat(nativePath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // The 0 returned for a missing file or a non-regular one is also a valid time, so callers must
  // look at `ok`.
  return *ok ? static_cast<int64_t>(st.st_mtime) : 0;
}

std::unique_ptr<Gdiplus::Bitmap> Fitted(std::unique_ptr<Gdiplus::Bitmap> bitmap) {
  if (!bitmap) return nullptr;
  int64_t width = bitmap->GetWidth();
  int64_t height = bitmap->GetHeight();
  // A bitmap already within both limits is handed back as it is, without a redraw.
  if (!FitInto(kThumbnailWidth, kThumbnailHeight, &width, &height)) return bitmap;
  auto fitted = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(width), static_cast<INT>(height));
  if (fitted->DrawImageScaled(*bitmap, 0, 0, static_cast<INT>(width), static_cast<INT>(height)) != Gdiplus::Ok)
    return nullptr;
  return fitted;
}

}  // namespace

std::string UriEscape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : text) {
    // As an unsigned value, a byte of 0x80 or more still gives table indexes from 0 to 15.
    // Multi-byte UTF-8 is escaped byte by byte: "é" becomes %C3%A9.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/') {
      escaped += c;
    } else {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 15];
    }
  }
  return escaped;
}

bool ReadThumbnailEntry(const void* png, size_t size, ThumbnailEntry* entry) {
  *entry = ThumbnailEntry();
  const auto* bytes = static_cast<const uint8_t*>(png);
  if (bytes == nullptr || size < 8 || std::memcmp(bytes, "\x89PNG\r\n\x1A\n", 8) != 0) return false;
  // Walks the chunks after the 8-byte signature. Each has a 4-byte length, a 4-byte type, its data
  // and a 4-byte checksum, hence the 12 bytes besides the data. Checksums are not compared.
  for (size_t at = 8;;) {
    if (size - at < 12) return false;
    const uint32_t length = BigEndian32(bytes + at);
    // Subtracting on the right avoids an overflow that adding to a huge length could cause. With
    // 100 bytes left, a length up to 88 passes, so `at` never goes beyond `size`.
    if (length > size - at - 12) return false;
    const char* type = reinterpret_cast<const char*>(bytes + at + 4);
    const char* data = reinterpret_cast<const char*>(bytes + at + 8);
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return true;
    if (std::memcmp(type, "tEXt", 4) == 0) {
      // A NUL parts keyword and value; a chunk without one is skipped. When a keyword occurs
      // twice, the later value wins.
      const void* nul = std::memchr(data, 0, length);
      if (nul != nullptr) {
        const std::string key(data, static_cast<const char*>(nul));
        const std::string value(static_cast<const char*>(nul) + 1, data + length);
        if (key == "Thumb::URI") entry->uri = value;
        if (key == "Thumb::MTime") entry->mtime = value;
      }
    }
    at += size_t{length} + 12;
  }
}

ThumbnailStore::ThumbnailStore(const std::string& nativeVideoPath, bool sharedCache) {
  if (sharedCache) {
    folder_ = CacheRoot() + "/thumbnails/large";
    key_ = "file://" + UriEscape(nativeVideoPath);
  } else {
    const size_t slash = nativeVideoPath.rfind('/');
    // A bare name uses "." as its folder. For "/a.mp4" the slash is at 0, so the folder is empty
    // and the store becomes "/.sh_thumbnails/large".
    const std::string folder = slash == std::string::npos ? "." : nativeVideoPath.substr(0, slash);
    const std::string name = slash == std::string::npos ? nativeVideoPath : nativeVideoPath.substr(slash + 1);
    folder_ = (folder.empty() ? std::string() : folder) + "/.sh_thumbnails/large";
    key_ = "./" + UriEscape(name);
  }
}

// The modification time is not part of the name, so a changed video's new entry goes to the same
// path as its stale one.
std::string ThumbnailStore::EntryPath() const { return folder_ + "/" + Md5Hex(key_) + ".png"; }

std::unique_ptr<Gdiplus::Bitmap> ThumbnailStore::Lookup(int64_t mtime) const {
  std::string bytes;
  if (!ReadRegularFile(EntryPath(), kMaxEntryBytes, &bytes)) return nullptr;
  ThumbnailEntry entry;
  // Both texts are checked before the pixels are decoded, so a stale entry costs no decoding. The
  // time is compared as text and must match digit for digit.
  if (!ReadThumbnailEntry(bytes.data(), bytes.size(), &entry) || entry.uri != key_ ||
      entry.mtime != std::to_string(mtime))
    return nullptr;
  std::unique_ptr<Gdiplus::Bitmap> bitmap = Gdiplus::Bitmap::FromMemory(bytes.data(), bytes.size());
  if (!bitmap || bitmap->Pixels() == nullptr) return nullptr;
  return Fitted(std::move(bitmap));
}

bool ThumbnailStore::Store(Gdiplus::Bitmap& thumbnail, int64_t mtime) const {
  std::string png;
  // The PNG is completed in memory before SaveFile is called, so a failed encoding writes no file.
  if (!EnsurePrivateFolder(folder_) || !EncodeEntry(thumbnail, key_, std::to_string(mtime), &png)) return false;
  SaveOptions options;
  options.new_file_mode = kEntryMode;
  return SaveFile(EntryPath(), png, options);
}

std::unique_ptr<Gdiplus::Bitmap> VideoThumbnail(const std::u16string& path, bool sharedCache) {
  const std::string native = ToNativePath(path);
  bool exists = false;
  const int64_t mtime = native.empty() ? 0 : ModificationTime(native, &exists);
  if (!exists) return nullptr;
  const ThumbnailStore store(native, sharedCache);
  // The time was read before any extraction. If the video is rewritten in a later second
  // meanwhile, the entry carries the old time and the next lookup rejects it.
  if (std::unique_ptr<Gdiplus::Bitmap> hit = store.Lookup(mtime)) return hit;
  std::unique_ptr<Gdiplus::Bitmap> extracted = ExtractVideoFrame(native);
  if (!extracted) return nullptr;
  store.Store(*extracted, mtime);  // an unwritable folder only loses the cache
  return extracted;
}

}  // namespace lumi::thumbnails
