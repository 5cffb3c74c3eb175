#include "wininet_post.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "paths/paths.h"
#include "rand/msvc_rand.h"
#include "sync/clock.h"
#include "types/format.h"
#include "types/text.h"
#include "upload_text.h"

namespace {

constexpr char kUserAgent[] = "WinInetPost/0.0.4";
constexpr size_t kFirstChunk = 0x8000;
constexpr size_t kLargestChunk = 0x1000000;
// A file that grew or shrank after it was measured.
constexpr DWORD kErrorFileChanged = 38;  // ERROR_HANDLE_EOF

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return 5;  // ERROR_ACCESS_DENIED
    default:
      return 30;  // ERROR_READ_FAULT
  }
}

std::string FileNamePart(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return lumi::Utf16ToUtf8(slash == std::u16string::npos ? path : path.substr(slash + 1));
}

int64_t MeasureFile(const std::u16string& path) {
  struct stat st {};
  if (stat(lumi::ToNativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size;
}

// The generator behind every boundary: one per agent, seeded once from the
// kernel (or a test's fixed seed).
int NextRandom() {
  static std::mutex lock;
  static lumi::MsvcRand generator([] {
    uint32_t seed = 0;
    if (getrandom(&seed, sizeof(seed), 0) != sizeof(seed)) seed = static_cast<uint32_t>(getpid());
    return lumi::RandSeed(seed);
  }());
  std::lock_guard<std::mutex> guard(lock);
  return generator.Next();
}

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

HRESULT UploadErrorResult(DWORD error) {
  if (error == 0) return 0;
  return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}

CWinInetPost::CWinInetPost(IUploadProgressCallback* sink, CUploadRequest* request, int32_t* result)
    : sink_(sink), request_(request), result_(result) {}

CWinInetPost::~CWinInetPost() = default;

std::string CWinInetPost::MakeBoundary() {
  const int first = NextRandom() & 0xFFFF;
  const int second = NextRandom() & 0xFFFF;
  return lumi::FormatA("--%04X%04X", first, second);
}

std::string CWinInetPost::BuildUploadHeaders(const std::string& boundary) const {
  std::vector<UploadFileEntry> files;
  request_->GetFiles(&files);
  const std::string name = files.empty() ? std::string() : FileNamePart(files.front().path);
  return "Authorization: GoogleLogin auth=" + request_->Setting("auth_token") + "\r\n" +
         "X-GData-Key: key=" + request_->Setting("developer_key") + "\r\n" +
         "Slug: " + upload_text::SlugEncode(name) + "\r\n" +
         "Content-Type: multipart/related; boundary=" + boundary;
}

std::string CWinInetPost::BuildAtomPart(const std::string& boundary) const {
  using upload_text::XmlEscape;
  std::string entry = "<?xml version=\"1.0\"  encoding=\"UTF-8\" standalone=\"no\"?>\r\n";
  entry += "<entry xmlns=\"http://www.w3.org/2005/Atom\" ";
  entry += "\txmlns:media=\"http://search.yahoo.com/mrss/\" ";
  entry += "\txmlns:yt=\"http://gdata.youtube.com/schemas/2007\">\r\n";
  entry += "\t<media:group>\r\n";
  entry += "\t\t<media:title type=\"plain\">" + XmlEscape(request_->Setting("video_title")) + "</media:title>\r\n";
  entry += "\t\t<media:description type=\"plain\">" + XmlEscape(request_->Setting("video_description")) +
           "</media:description>\r\n";
  entry += "\t\t<media:category scheme=\"" + XmlEscape(request_->Setting("category_scheme")) + "\">" +
           XmlEscape(request_->Setting("video_category")) + "</media:category>\r\n";
  entry += "\t\t<media:keywords>" + XmlEscape(request_->Setting("video_tags")) + "</media:keywords>\r\n";
  if (request_->Setting("privacy") == "true") entry += "\t\t<yt:private/>\r\n";
  entry += "\t</media:group>\r\n";
  entry += "</entry>\r\n";
  return "--" + boundary + "\r\n" + "Content-Type: application/atom+xml; charset=UTF-8\r\n\r\n" + entry + "\r\n";
}

std::string CWinInetPost::BuildFilePartHeader(const std::string& boundary, const std::u16string& contentType) {
  return "--" + boundary + "\r\n" + "Content-Type: " + lumi::Utf16ToUtf8(contentType) + "\r\n" +
         "Content-Transfer-Encoding: binary\r\n" + "\r\n";
}

void CWinInetPost::Abort() {
  aborted_ = true;
  std::lock_guard<std::mutex> guard(session_lock_);
  if (session_) session_->Abort();
}

HRESULT CWinInetPost::Run() {
  HRESULT result;
  try {
    result = Send();
  } catch (const std::bad_alloc&) {
    result = E_OUTOFMEMORY;
  } catch (...) {
    result = E_FAIL;
  }
  if (result_) result_[0] = result;
  return result;
}

void CWinInetPost::ForwardStatus(uint32_t status, const std::string& info, uint32_t bytes) {
  const std::u16string text = lumi::Utf8ToUtf16(info);
  switch (status) {
    case lumi::http::kStatusResolvingName: sink_->OnResolvingName(text.c_str()); break;
    case lumi::http::kStatusNameResolved: sink_->OnNameResolved(text.c_str()); break;
    case lumi::http::kStatusConnectingToServer: sink_->OnConnectingToServer(text.c_str()); break;
    case lumi::http::kStatusConnectedToServer: sink_->OnConnectedToServer(text.c_str()); break;
    case lumi::http::kStatusSendingRequest: sink_->OnSendingRequest(); break;
    case lumi::http::kStatusRequestSent: sink_->OnRequestSent(static_cast<int32_t>(bytes)); break;
    case lumi::http::kStatusReceivingResponse: sink_->OnReceivingResponse(); break;
    case lumi::http::kStatusResponseReceived: sink_->OnResponseReceived(static_cast<int32_t>(bytes)); break;
    case lumi::http::kStatusClosingConnection: sink_->OnClosingConnection(); break;
    case lumi::http::kStatusConnectionClosed: sink_->OnConnectionClosed(); break;
    default: break;
  }
}

HRESULT CWinInetPost::Send() {
  lumi::http::HttpSession session(kUserAgent, lumi::http::ProxyMode::Preconfig);
  {
    std::lock_guard<std::mutex> guard(session_lock_);
    session_ = &session;
    if (aborted_) session.Abort();
  }
  struct SessionGone {
    CWinInetPost* post;
    ~SessionGone() {
      std::lock_guard<std::mutex> guard(post->session_lock_);
      post->session_ = nullptr;
    }
  } session_gone{this};
  session.SetStatusCallback(
      [this](uint32_t status, const std::string& info, uint32_t bytes) { ForwardStatus(status, info, bytes); });

  // A token or key that would break its header line is never sent.
  if (!upload_text::IsHeaderValueSafe(request_->Setting("auth_token")) ||
      !upload_text::IsHeaderValueSafe(request_->Setting("developer_key"))) {
    return UploadErrorResult(ERROR_INVALID_PARAMETER);
  }
  const std::string object = request_->path() + "?client=" + upload_text::PercentEncode(request_->Setting("client_id"));
  std::unique_ptr<lumi::http::HttpRequest> request =
      opener_ ? opener_(session, request_->host(), request_->port(), request_->secure(), object)
              : session.OpenRequest(request_->host(), request_->port(), request_->secure(), "POST", object);
  if (!request) return UploadErrorResult(GetLastError());

  const std::string boundary = MakeBoundary();
  if (!request->AddHeaders(BuildUploadHeaders(boundary))) return UploadErrorResult(request->LastError());

  std::vector<UploadFileEntry> files;
  request_->GetFiles(&files);
  const std::string atom = BuildAtomPart(boundary);
  const std::string closing = BuildClosingDelimiter(boundary);
  std::vector<int64_t> sizes;
  int64_t total = static_cast<int64_t>(atom.size() + closing.size());
  int64_t filesTotal = 0;
  for (const UploadFileEntry& file : files) {
    sizes.push_back(MeasureFile(file.path));
    total += static_cast<int64_t>(BuildFilePartHeader(boundary, file.contentType).size()) + sizes.back() + 2;
    filesTotal += sizes.back();
  }
  if (!request->BeginSend(static_cast<uint64_t>(total))) return UploadErrorResult(request->LastError());
  if (!request->Write(atom.data(), atom.size())) return UploadErrorResult(request->LastError());
  int64_t filesSent = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const HRESULT hr = SendFilePart(*request, boundary, files[i], sizes[i], filesSent, filesTotal);
    if (hr != 0) return hr;
  }
  if (!request->Write(closing.data(), closing.size()) || !request->EndSend()) {
    return UploadErrorResult(request->LastError());
  }
  if (result_) result_[1] = request->StatusCode();
  (void)request->RawHeaders();
  response_ = request->ReadToEnd();
  return 0;
}

HRESULT CWinInetPost::SendFilePart(lumi::http::HttpRequest& request, const std::string& boundary,
                                   const UploadFileEntry& file, int64_t fileSize, int64_t& filesSent,
                                   int64_t filesTotal) {
  const std::string header = BuildFilePartHeader(boundary, file.contentType);
  if (!request.Write(header.data(), header.size())) return UploadErrorResult(request.LastError());
  const int fd = ::open(lumi::ToNativePath(file.path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return UploadErrorResult(ErrorFromErrno(errno));
  sink_->OnUploadFileStart(file.path.c_str());
  const HRESULT hr = SendFileBody(request, fd, file.path, fileSize, filesSent, filesTotal);
  ::close(fd);
  if (hr != 0) {
    sink_->OnUploadFileDone(file.path.c_str(), hr);
    return hr;
  }
  sink_->OnUploadFileDone(file.path.c_str(), 0);
  if (!request.Write("\r\n", 2)) return UploadErrorResult(request.LastError());
  return 0;
}

HRESULT CWinInetPost::SendFileBody(lumi::http::HttpRequest& request, int fd, const std::u16string& path,
                                   int64_t size, int64_t& filesSent, int64_t filesTotal) {
  int32_t rate = std::max<int32_t>(request_->rate(), 1);
  const DWORD startTick = GetTickCount() / 500;
  DWORD lastTick = startTick;
  size_t chunk = kFirstChunk;
  std::vector<char> buffer(chunk);
  int64_t fileSent = 0;
  int32_t fileEstimate = Clamp32(size / rate);
  int32_t overallEstimate = Clamp32(filesTotal / rate);
  const char16_t* text = path.c_str();
  sink_->OnUploadProgress(text, 0, Clamp32(size), fileEstimate, Clamp32(filesSent), Clamp32(filesTotal),
                          overallEstimate, rate);
  if (sink_->IsUploadCancelled()) return E_UPLOAD_CANCELLED;
  for (;;) {
    // Never more than was measured: the body keeps its announced length.
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk), size - fileSent));
    ssize_t count = 0;
    if (wanted > 0) {
      count = ::read(fd, buffer.data(), wanted);
      if (count < 0) return UploadErrorResult(ErrorFromErrno(errno));
      if (count == 0) return UploadErrorResult(kErrorFileChanged);  // shrank
    } else {
      char probe;
      if (::read(fd, &probe, 1) != 0) return UploadErrorResult(kErrorFileChanged);  // grew
    }
    if (count == 0) {
      request_->set_rate(rate);
      sink_->OnUploadProgress(text, Clamp32(size), Clamp32(size), fileEstimate, Clamp32(filesSent),
                              Clamp32(filesTotal), overallEstimate, rate);
      return 0;
    }
    const DWORD before = GetTickCount();
    if (!request.Write(buffer.data(), static_cast<size_t>(count))) return UploadErrorResult(request.LastError());
    const DWORD took = GetTickCount() - before;
    if (took < 500) {
      if (chunk < kLargestChunk) {
        chunk *= 2;
        buffer.assign(chunk, 0);
      }
    } else if (took > 1250) {
      chunk = chunk < 0x10000 ? kFirstChunk : chunk / 2;
      buffer.assign(chunk, 0);
    }
    fileSent += count;
    filesSent += count;
    Sleep(50);
    const DWORD tick = GetTickCount() / 500;
    if (tick != lastTick) {
      rate = std::max<int32_t>(Clamp32(fileSent / static_cast<int64_t>(tick - startTick)), 1);
      fileEstimate = Clamp32((size - fileSent) / rate);
      overallEstimate = Clamp32((filesTotal - filesSent) / rate);
      sink_->OnUploadProgress(text, Clamp32(fileSent), Clamp32(size), fileEstimate, Clamp32(filesSent),
                              Clamp32(filesTotal), overallEstimate, rate);
      lastTick = tick;
    }
    if (sink_->IsUploadCancelled()) return E_UPLOAD_CANCELLED;
  }
}
