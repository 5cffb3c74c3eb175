/*
 * Logs in to a photo service and lists its albums over SOAP, and uploads queued image files over
 * HTTP on a thread of its own. A login leaves an auth code and an upload host behind; starting an
 * upload copies them, with the staged mode, caption, album id and file queue, into a snapshot that
 * the thread works from. Progress goes to a window as posted messages. One mutex guards the shared
 * state and is released before network calls and thread waits. The stop flag is never cleared, so
 * no upload starts after a stop.
 */
#include "picorra_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/dump_msg.h"
#include "curlapi.h"
#include "paths/paths.h"
#include "picorra_replies.h"
#include "shell_message_writer.h"
#include "soapPicorraCoreBindingProxy.h"
#include "sync/sync.h"
#include "types/text.h"
#include "types/text_cut.h"
#include "ui_strings.h"
#include "upload_replies.h"
#include "upload_settings.h"
#include "upload_text.h"
#include "window/window.h"
#include "zmc_frame.h"

namespace {

constexpr char kBoundary[] = "fksdta9t7fpo";
constexpr int64_t kSubscriberId = 1000000;

// SOAP calls are not aborted when the agent stops: these limits bound how
// long the stop waits for them.
lumi::http::HttpLimits SoapCallLimits() {
  // Connecting may take 10 s and the whole transfer 30 s; 4u << 20 caps a reply at 4194304 bytes
  // (4 MiB).
  lumi::http::HttpLimits limits;
  limits.connectTimeoutMs = 10000;
  limits.transferTimeoutMs = 30000;
  limits.lowSpeedSeconds = 15;
  limits.maxResponseBytes = 4u << 20;
  return limits;
}

// One SOAP call's context: the generated proxy on a libcurl handle with the
// HTTP service's transport settings and no proxy. Released on every path.
class SoapCall {
 public:
  SoapCall() : session_("", lumi::http::ProxyMode::Direct, SoapCallLimits()), curl_(curl_easy_init()) {
    // In this mode gSOAP keeps strings as UTF-8, which the Utf16ToUtf8 and Utf8ToUtf16 conversions
    // around the calls rely on.
    soap_set_mode(proxy_.soap, SOAP_C_UTFSTRING);
    if (!curl_.handle) return;
    session_.ConfigureHandle(curl_.handle);
    curl_easy_setopt(curl_.handle, CURLOPT_PROXY, "");
    ready_ = soap_register_plugin_arg(proxy_.soap, soap_curl, curl_.handle) == SOAP_OK;
  }
  SoapCall(const SoapCall&) = delete;
  SoapCall& operator=(const SoapCall&) = delete;

  bool ready() const { return ready_; }
  PicorraCoreBindingProxy& proxy() { return proxy_; }
  void PrintFault() { proxy_.soap_print_fault(stderr); }

 private:
  // Owns the easy handle as a member, so its cleanup runs in member order. A cleanup in SoapCall's
  // own destructor would run before the members go and take the handle from under the plugin.
  struct CurlHandle {
    explicit CurlHandle(CURL* curl) : handle(curl) {}
    ~CurlHandle() {
      if (handle) curl_easy_cleanup(handle);
    }
    CURL* handle;
  };
  lumi::http::HttpSession session_;
  CurlHandle curl_;  // outlives the proxy, whose context and plugin go first
  PicorraCoreBindingProxy proxy_;
  bool ready_ = false;
};

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

// A text of the scripts as the frame keeps it, in a field of 260
// characters: at most 259, never cut between the halves of a surrogate
// pair. The service's auth code and upload host are kept whole instead: a
// cut one would be a wrong credential or a wrong host.
std::u16string FrameText(const std::u16string& text) {
  constexpr size_t kFieldChars = 260;
  return text.substr(0, lumi::CutLength(text, kFieldChars - 1));
}

// Base name and extension of a Windows or native path.
std::u16string BaseName(const std::u16string& path) {
  // Either separator ends the folder part: in "C:\pics\a.jpg" the last one is at index 7, so
  // "a.jpg" is returned. A path ending in a separator gives an empty name.
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CPicorraClient::CPicorraClient() = default;

CPicorraClient::~CPicorraClient() { Stop(); }

// Records endpoint, action and email before the call, and replaces the auth code and smart host
// only once the service has answered. The lock is taken twice, around the two updates, so other
// threads are not held up while the call runs.
int32_t CPicorraClient::Login(const std::u16string& endpoint, const std::u16string& action,
                              const std::u16string& email, const std::u16string& password,
                              std::u16string* authCode) {
  const std::u16string emailField = FrameText(email);
  const std::u16string passwordField = FrameText(password);
  {
    std::lock_guard<std::mutex> guard(lock_);
    photoEndpoint_ = lumi::Utf16ToUtf8(FrameText(endpoint));
    photoAction_ = lumi::Utf16ToUtf8(FrameText(action));
    photoEmail_ = emailField;
  }
  // The call goes to the endpoint from the upload settings; the endpoint argument is only
  // recorded.
  const std::string serviceEndpoint = ReadUploadSettings().photoEndpoint;
  SoapCall call;
  PicorraCore__LoginParams request;
  request.soap = call.proxy().soap;
  request.subscriberid = kSubscriberId;
  request.email = lumi::Utf16ToUtf8(emailField);
  request.password = lumi::Utf16ToUtf8(passwordField);
  PicorraCore__AuthResponse response;
  if (!call.ready() || call.proxy().Login(serviceEndpoint.c_str(), nullptr, &request, response) != SOAP_OK) {
    if (call.ready()) call.PrintFault();
    DumpMsgA("[Picorra] Login() Failed.");
    return 1;
  }
  const PhotoLoginReply reply = LoginReplyFrom(response);
  DumpMsgA("[Picorra] Login() Successfully.");
  DumpMsgA("[Picorra] podhost = %s", reply.podHost.c_str());
  DumpMsgA("[Picorra] adhost = %s", reply.adHost.c_str());
  DumpMsgA("[Picorra] smarthost = %s", reply.smartHost.c_str());
  std::lock_guard<std::mutex> guard(lock_);
  photoAuthCode_ = lumi::Utf8ToUtf16(reply.authCode);
  photoSmartHost_ = lumi::Utf8ToUtf16(reply.smartHost);
  if (authCode) *authCode = photoAuthCode_;
  return 0;
}

// Copies the auth code, asks the service without the lock, then replaces the whole cache that
// AlbumAt reads. After a failure the earlier cache stays.
int32_t CPicorraClient::GetAlbums(int32_t albumType, int32_t* count) {
  std::string authCode;
  {
    std::lock_guard<std::mutex> guard(lock_);
    authCode = lumi::Utf16ToUtf8(photoAuthCode_);
  }
  const std::string serviceEndpoint = ReadUploadSettings().photoEndpoint;
  SoapCall call;
  PicorraCore__GetAlbumsRequest request;
  request.soap = call.proxy().soap;
  request.authcode = authCode;
  request.type = albumType;
  PicorraCore__GetAlbumsResponse response;
  if (!call.ready() || call.proxy().GetAlbums(serviceEndpoint.c_str(), nullptr, &request, response) != SOAP_OK) {
    if (call.ready()) call.PrintFault();
    DumpMsgA("[Picorra] GetAlbums() Failed.");
    return 1;
  }
  DumpMsgA("[Picorra] GetAlbums() Successfully.");
  DumpMsgA("[Picorra] GetAlbums() # of Albums = %d", response.total);
  PhotoAlbumsReply reply = AlbumsReplyFrom(response);
  std::lock_guard<std::mutex> guard(lock_);
  albums_ = std::move(reply.albums);
  // The service's total can exceed the number of cached albums, because null entries are skipped,
  // so AlbumAt may refuse an index below this count.
  if (count) *count = reply.total;
  return 0;
}

bool CPicorraClient::AlbumAt(int32_t index, PhotoAlbum* album) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (index < 0 || static_cast<size_t>(index) >= albums_.size()) return false;
  *album = albums_[static_cast<size_t>(index)];
  return true;
}

std::u16string CPicorraClient::AuthCode() const {
  std::lock_guard<std::mutex> guard(lock_);
  return photoAuthCode_;
}

std::u16string CPicorraClient::SmartHost() const {
  std::lock_guard<std::mutex> guard(lock_);
  return photoSmartHost_;
}

void CPicorraClient::InitNewAlbumUpload(const std::u16string& caption) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    albumCaption_ = FrameText(caption);
    uploadMode_ = 0;
  }
  AnnounceAndStart();
}

void CPicorraClient::InitExistingAlbumUpload(int32_t albumId) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    albumId_ = albumId;
    uploadMode_ = 1;
  }
  AnnounceAndStart();
}

// The start is announced before the thread exists, so its own statuses
// always follow status 1.
void CPicorraClient::AnnounceAndStart() {
  std::u16string text;
  UiStrings().GetString(u"Photo.UploadPhoto", text);
  WriteThreadShellMessage(u"Photo", u"Reminder", u"QX Palmetry Photo", text);
  PostStatus(kPhotoStatusStarted, 0);
  StartThreadIfIdle();
}

// Files are only queued here; they leave the queue when a thread starts, so they can be added
// before or during an upload.
void CPicorraClient::InsertUploadFile(const std::u16string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  uploadFiles_.push_back(path);
}

// Works in two locked steps, with the join of a finished thread between them. That wait is
// unlocked so it does not block other callers; the second step must therefore look again, since
// another start or a stop may have come in meanwhile.
void CPicorraClient::StartThreadIfIdle() {
  HANDLE finished = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) return;
    if (photoUploadThread_ && !threadFinished_) return;  // one upload at a time
    // A thread that already posted its final status is joined, so this
    // start is not lost.
    finished = photoUploadThread_;
    photoUploadThread_ = nullptr;
  }
  if (finished) {
    WaitForSingleObject(finished, INFINITE);
    CloseHandle(finished);
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (photoUploadThread_ || stopping_) return;
  running_ = Snapshot();
  running_.mode = uploadMode_;
  running_.caption = albumCaption_;
  running_.albumId = albumId_;
  running_.files = std::move(uploadFiles_);
  // A moved-from vector has no promised content; clearing it makes the queue empty for files added
  // later.
  uploadFiles_.clear();
  running_.authCode = lumi::Utf16ToUtf8(photoAuthCode_);
  running_.smartHost = lumi::Utf16ToUtf8(photoSmartHost_);
  threadFinished_ = false;
  // Created with the lock held: the new thread waits at its own lock until photoUploadThread_ is
  // set and running_ is complete.
  photoUploadThread_ = CreateThread(nullptr, 0, &CPicorraClient::PhotoUploadThreadProc, this, 0, nullptr);
  if (!photoUploadThread_) {
    // Not started: the files go back to the queue for the next start.
    uploadFiles_.insert(uploadFiles_.begin(), running_.files.begin(), running_.files.end());
  }
}

DWORD CPicorraClient::PhotoUploadThreadProc(void* parameter) {
  auto* client = static_cast<CPicorraClient*>(parameter);
  Snapshot snapshot;
  {
    std::lock_guard<std::mutex> guard(client->lock_);
    snapshot = client->running_;
  }
  client->RunUpload(snapshot);
  return 0;
}

// Sends the files in order and goes on after a failed one, but one failure makes the final status
// Failed. In mode 0 the file that creates the album travels with that request and the rest go to
// the new id. With files A, B and C, if A fails and B gets album id 7, C goes to album 7 and the
// run still ends as Failed. With no files the loop is skipped and the run ends as done.
void CPicorraClient::RunUpload(const Snapshot& snapshot) {
  const size_t n = snapshot.files.size();
  bool ok = true;
  bool created = false;
  int32_t albumId = snapshot.albumId;
  for (size_t i = 0; i < n; ++i) {
    const std::u16string& path = snapshot.files[i];
    // Counts files handled, not files sent: for three files the steps are 33, 66 and 100, the cast
    // dropping the fraction.
    const int32_t percent = static_cast<int32_t>(static_cast<double>(i + 1) / static_cast<double>(n) * 100.0);
    if (stopping_) {  // a stop leaves the rest unsent
      ok = false;
      break;
    }
    if (snapshot.mode == 0 && !created) {
      const int32_t id = UploadFileToNewAlbum(snapshot, snapshot.caption, path);
      // 0 is the failure value; created then stays false, so the next file tries to create the
      // album again with the same caption.
      if (id != 0) {
        albumId = id;
        created = true;
        std::lock_guard<std::mutex> guard(lock_);
        albumId_ = id;
        DumpMsgW(u"[Picorra] Create Album Success %s", path.c_str());
      } else {
        ok = false;
      }
      continue;
    }
    const bool done = UploadFileToExitAlbum(snapshot, albumId, path) != 0;
    DumpMsgW(done ? u"[Picorra] UPload Success %s" : u"[Picorra] UPload Fail %s", path.c_str());
    PostStatus(done ? kPhotoStatusImageDone : kPhotoStatusFailed, percent);
    if (!done) ok = false;
  }
  std::u16string text;
  UiStrings().GetString(ok ? u"Photo.Title.UploadPicorraSucceeded" : u"Photo.Title.UploadPicorraFailed", text);
  WriteThreadShellMessage(u"Photo", ok ? u"Confirm" : u"Error", u"QX Palmetry Photo", text);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Set before the final status is posted: a start made in reply to that message then finds the
    // thread finished and joins it instead of returning early.
    threadFinished_ = true;
  }
  PostStatus(ok ? kPhotoStatusAllDone : kPhotoStatusFailed, 100);
}

void CPicorraClient::PostStatus(int32_t status, int32_t percent) {
  // Posted rather than sent, so the upload thread never waits for the window's thread, which may
  // itself be waiting to join it. With no window the status is dropped.
  if (window_) PostMessageW(window_, WM_AGENT_PHOTO_UPLOAD_STATUS, static_cast<WPARAM>(status), percent);
}

// Moving the handle out under the lock gives it one owner, so a join, a start and a stop cannot
// close it twice. The wait comes after the lock is released because the upload thread takes the
// same lock on its way out.
void CPicorraClient::JoinFinishedThread() {
  HANDLE thread = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    thread = photoUploadThread_;
    photoUploadThread_ = nullptr;
  }
  if (!thread) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

void CPicorraClient::Stop() {
  HANDLE thread = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    // Either this sees the running transfer and aborts it, or UploadOneFile, which registers its
    // session under the same lock, sees stopping_ and aborts it itself.
    if (transfer_) transfer_->Abort();
    thread = photoUploadThread_;
    photoUploadThread_ = nullptr;
  }
  if (!thread) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

int32_t CPicorraClient::UploadFileToNewAlbum(const Snapshot& snapshot, const std::u16string& caption,
                                             const std::u16string& path) {
  return UploadOneFile(snapshot, true, "AlbumCaption=" + upload_text::PercentEncode(lumi::Utf16ToUtf8(caption)), path);
}

int32_t CPicorraClient::UploadFileToExitAlbum(const Snapshot& snapshot, int32_t albumId, const std::u16string& path) {
  return UploadOneFile(snapshot, false, "AlbumID=" + std::to_string(albumId), path);
}

// Uploads one image in two requests on one session: a GET that yields an upload session id, then a
// multipart POST that carries the file under that id. Returns 0 on failure, else the new album's
// id, or 1 for an existing album.
int32_t CPicorraClient::UploadOneFile(const Snapshot& snapshot, bool newAlbum, const std::string& albumField,
                                      const std::u16string& path) {
  std::ifstream in(lumi::ToNativePath(path), std::ios::binary);
  if (!in) {
    DumpMsgA("[Picorra] Open image file failed\n");
    return 0;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    DumpMsgA("[Picorra] Open image file failed\n");
    return 0;
  }

  lumi::http::HttpSession session("Microsoft Internet Explorer", lumi::http::ProxyMode::Direct);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) session.Abort();  // an abort is sticky
    transfer_ = &session;
  }
  // Clears transfer_ on every return. Declared after the session, it is destroyed first, so Stop
  // cannot abort a session that is gone.
  struct TransferGone {
    CPicorraClient* client;
    ~TransferGone() {
      std::lock_guard<std::mutex> guard(client->lock_);
      client->transfer_ = nullptr;
    }
  } transfer_gone{this};

  // The upload host: the smart server's host when it names one (its scheme
  // kept, the host ending at the first '/'), else the default upload host.
  ServiceHost host = ReadUploadSettings().photoUploadHost;
  ServiceHost smart;
  const std::string& smartHost = snapshot.smartHost;
  // With "://" found at index 4 the search for '/' starts at 7, past the scheme's own slashes.
  // When no '/' follows, hostEnd is npos and the whole text is parsed. A text without a scheme, or
  // one that does not parse, leaves the default host.
  const size_t schemeEnd = smartHost.find("://");
  if (schemeEnd != std::string::npos) {
    const size_t hostEnd = smartHost.find('/', schemeEnd + 3);
    if (ParseServiceHost(smartHost.substr(0, hostEnd), &smart)) host = smart;
  }
  const char* operation = newAlbum ? "UploadFileToNewAlbum" : "UploadFileToExitAlbum";
  DumpMsgA("[Picorra] %s() InternetConnectW() success(%s)", operation, host.name.c_str());

  const std::string authCode = upload_text::PercentEncode(snapshot.authCode);
  auto start = session.OpenRequest(host.name, host.port, host.secure, "GET",
                                   "/startsession.suup?authcode=" + authCode + "&ExpectedImages=1&" + albumField +
                                       "&Src=QKP");
  if (!start) {
    DumpMsgA("[Picorra] HttpOpenRequestW() Fail(%i)", static_cast<int>(GetLastError()));
    return 0;
  }
  if (!start->Send("")) {
    DumpMsgA("[Picorra] HttpSendRequest() fail(%i)", static_cast<int>(start->LastError()));
    return 0;
  }
  const PhotoSessionAnswer answer = ParsePhotoSessionAnswer(start->ReadToEnd());
  const int sessionStatus = start->StatusCode();
  start.reset();  // its connection closes before the post opens one
  if (newAlbum) DumpMsgA("[Picorra] New Album ID = %d", answer.albumId);
  if (!IsSuccess(sessionStatus) || answer.sessionId.empty()) {
    DumpMsgA("[Picorra] %s() no upload session (%d)", operation, sessionStatus);
    return 0;
  }

  auto post = session.OpenRequest(host.name, host.port, host.secure, "POST",
                                  "/uploadimage.suup?authcode=" + authCode + "&SessionId=" +
                                      upload_text::PercentEncode(answer.sessionId) + "&SequenceNumber=0&" +
                                      albumField + "&Src=QKP");
  if (!post) {
    DumpMsgA("[Picorra] HttpOpenRequestW() Faild(%i)", static_cast<int>(GetLastError()));
    return 0;
  }
  const std::u16string base = BaseName(path);
  // The part's name drops the last extension while its filename keeps it: "a.b.jpg" gives "a.b"
  // and "a.b.jpg".
  const size_t dot = base.rfind(u'.');
  const std::string fileName = upload_text::FormDataNameEscape(lumi::Utf16ToUtf8(base));
  const std::string name =
      upload_text::FormDataNameEscape(lumi::Utf16ToUtf8(dot == std::u16string::npos ? base : base.substr(0, dot)));
  const std::string partHeader = std::string("--") + kBoundary +
                                 "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName +
                                 "\"\r\nContent-Type: image/pjpeg\r\n\r\n";
  DumpMsgA("[Picorra] PostDataFormat is %s\n", partHeader.c_str());
  const std::string body = partHeader + bytes + "\r\n--" + kBoundary + "--\r\n";
  if (!post->AddHeaders(std::string("Content-Type: multipart/form-data; boundary=") + kBoundary +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n") ||
      !post->Send(body)) {
    DumpMsgA("[Picorra] HttpSendRequest() Upload image fail(%i).\n", static_cast<int>(post->LastError()));
    return 0;
  }
  DumpMsgA("[Picorra] HttpSendRequest() Upload image success\n");
  DumpMsgA("[Picorra] Available Size = %d", static_cast<int>(post->Available()));
  post->ReadToEnd();  // the content is not judged, the status is
  if (!IsSuccess(post->StatusCode())) {
    DumpMsgA("[Picorra] %s() the image was refused (%d)", operation, post->StatusCode());
    return 0;
  }
  // The album id came with the first answer; RunUpload takes an id of 0 as a failure.
  return newAlbum ? answer.albumId : 1;
}
