// DownloadUrlToFile on libcurl: direct connection (no proxy), the schemes
// an internet session opens (http, https, ftp, redirects among them), the
// resource copied in reads of at most 1024 bytes. A server that does not
// answer, stalls, trickles or sends without end cannot hold the call: the
// limits are settings (DWORDs under the engine's settings root):
//   DownloadConnectTimeoutSeconds   30         connecting, each try
//   DownloadLowSpeedBytesPerSecond  1          slower than this ...
//   DownloadLowSpeedSeconds         30         ... for this long fails
//   DownloadMaxBytes                268435456  a resource above 256 MiB fails
// A value of 0 or less keeps the default. The part written so far stays.
#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/dx_settings.h"
#include "debug/debug_output.h"
#include "graph/builder_helpers.h"
#include "paths/paths.h"
#include "types/bstr.h"
#include "types/format.h"
#include "types/text.h"

namespace {

constexpr size_t kReadSize = 1024;
constexpr const char kSchemes[] = "http,https,ftp";

struct Transfer {
  std::string path;
  FILE* file = nullptr;  // made with the first data, as an opened URL
  bool writeFailed = false;
  curl_off_t written = 0;
  curl_off_t max_bytes = 0;
};

long Limit(const char* name, int32_t fallback) {
  const int32_t value = GetDXSetting(name, fallback);
  return value > 0 ? value : fallback;
}

void LogRead(size_t bytes) { OutputDebugStringA(lumi::FormatA("ReadByte (%d) \n", static_cast<int>(bytes)).c_str()); }

bool OpenTarget(Transfer& t) {
  if (t.file) return true;
  t.file = std::fopen(lumi::ToNativePath(t.path).c_str(), "wb");
  return t.file != nullptr;
}

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t total = size * count;
  if (!OpenTarget(t)) {
    t.writeFailed = true;
    return 0;
  }
  // Past the cap: the part within it is kept, the call fails.
  if (t.written + static_cast<curl_off_t>(total) > t.max_bytes) {
    t.writeFailed = true;
    return 0;
  }
  t.written += static_cast<curl_off_t>(total);
  for (size_t done = 0; done < total;) {
    const size_t piece = std::min(kReadSize, total - done);
    LogRead(piece);
    if (std::fwrite(data + done, 1, piece, t.file) != piece) {
      t.writeFailed = true;
      return 0;
    }
    done += piece;
  }
  return total;
}

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

}  // namespace

HRESULT DownloadUrlToFile(TGraph*, BSTR url, const char* path) {
  const std::string address = url ? lumi::Utf16ToUtf8(std::u16string_view(url, SysStringLen(url))) : std::string();
  SysFreeString(url);
  if (address.empty() || !path || !*path) return E_FAIL;
  static CurlGlobal global;

  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return E_FAIL;
  Transfer t;
  t.path = path;
  t.max_bytes = Limit("DownloadMaxBytes", 256 << 20);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, kSchemes);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kSchemes);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // An error page is not the resource: the URL did not open.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kReadSize));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, Limit("DownloadConnectTimeoutSeconds", 30));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, Limit("DownloadLowSpeedBytesPerSecond", 1));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, Limit("DownloadLowSpeedSeconds", 30));
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, t.max_bytes);

  const CURLcode rc = curl_easy_perform(c);
  // The last read: nothing more came, or it failed.
  LogRead(0);
  bool ok = rc == CURLE_OK && !t.writeFailed;
  if (ok && !OpenTarget(t)) ok = false;  // an empty resource still makes its file
  if (t.file && std::fclose(t.file) != 0) ok = false;
  return ok ? S_OK : E_FAIL;
}
