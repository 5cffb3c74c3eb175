#include "PyPictavo/picture_source.h"

#include "common/dump_msg.h"
#include "files/files.h"
#include "http/http.h"
#include "paths/paths.h"
#include "registry/registry.h"
#include "types/text.h"

namespace pictavo {

namespace {

constexpr uint64_t kDefaultPictureMaxBytes = uint64_t{256} << 20;
constexpr DWORD kConnectTimeoutMs = 1000;

bool FetchUrl(const std::string& url, std::string* bytes) {
  lumi::http::HttpLimits limits;
  limits.connectTimeoutMs = kConnectTimeoutMs;
  // The limit is looked up for each fetch, so a changed registry value applies to the next one.
  limits.maxResponseBytes = PictureMaxBytes();
  // Pre-configured access: the environment's proxy.
  lumi::http::HttpSession session("QVImage", lumi::http::ProxyMode::Preconfig, limits);
  std::unique_ptr<lumi::http::HttpRequest> request = session.OpenUrl(url);
  if (!request) return false;
  *bytes = request->ReadToEnd();
  // An empty body counts as a failed fetch, so a true result means there are bytes to decode.
  return !bytes->empty();
}

}  // namespace

bool ReadPictureFile(const std::u16string& path, std::string* bytes) {
  const std::string native = lumi::ToNativePath(path);
  if (native.empty() || !lumi::ReadRegularFile(native, Gdiplus::kMaxPictureFileBytes, bytes)) {
    DumpMsgA("[PyPictavo] Could not read file");
    return false;
  }
  return true;
}


uint64_t PictureMaxBytes() {
  DWORD value = 0;
  if (lumi::RegReadDword(HKEY_LOCAL_MACHINE, "Software\\Ardentis\\Media\\DVD", "PictureMaxBytes", value) && value > 0)
    return value;
  return kDefaultPictureMaxBytes;
}

bool ReadSourceBytes(const std::u16string& path, std::string* bytes) {
  // A path shorter than seven characters simply compares unequal here.
  if (path.compare(0, 7, u"http://") == 0) return FetchUrl(lumi::Utf16ToUtf8(path), bytes);
  return ReadPictureFile(path, bytes);
}

std::unique_ptr<Gdiplus::Bitmap> DecodeWhole(const std::string& bytes) {
  std::unique_ptr<Gdiplus::Bitmap> bitmap = Gdiplus::Bitmap::FromMemory(bytes.data(), bytes.size());
  // Asking for the pixels forces the decode now, so a picture with a readable header but
  // undecodable pixel data gives null here.
  if (!bitmap || bitmap->Pixels() == nullptr) return nullptr;
  return bitmap;
}

std::unique_ptr<Gdiplus::Bitmap> LoadSourceImage(const std::u16string& path) {
  std::string bytes;
  if (!ReadSourceBytes(path, &bytes)) return nullptr;
  return Gdiplus::Bitmap::FromMemory(bytes.data(), bytes.size());
}

std::unique_ptr<Gdiplus::Bitmap> LoadFileImage(const std::u16string& path) {
  std::string bytes;
  if (!ReadPictureFile(path, &bytes)) return nullptr;
  return DecodeWhole(bytes);
}

}  // namespace pictavo
