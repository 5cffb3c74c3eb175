// The frame's upload slots: the video-sharing client (requests 4 to 9) and
// the photo service (requests 10 to 20), with their events 5 and 6.
#include <algorithm>
#include <cstring>

#include "PyRelayorDisc/pipe_client.h"
#include "common/dump_msg.h"
#include "shell_message_writer.h"
#include "types/bstr.h"
#include "types/text.h"
#include "ui_strings.h"
#include "zmc_frame.h"

namespace {

// Runs one background video upload at a time and hands the photo requests on to picorra_.
// YouTube_Upload builds the proxy, the request, the poster and the worker thread in that order,
// because the later ones are given pointers to the earlier ones. OnBackgroundUploadComplete or
// StopUploads takes them down again, with the worker joined first. uploading_ is the gate between
// the two: it is 1 from the start of the worker until the last object is freed. Clients follow the
// video upload through event 5, whose second number is one of these three constants.
constexpr int32_t kVideoStarted = 1;
constexpr int32_t kVideoFailed = 2;
constexpr int32_t kVideoSucceeded = 3;

// A null BSTR becomes an empty string, so the callers need no null test. Copying stops at the
// first zero character.
std::u16string Text(BSTR text) { return text ? std::u16string(text) : std::u16string(); }

// Takes UTF-8 and returns a new BSTR, which whoever receives it has to release with SysFreeString.
BSTR NewText(const std::string& text) { return SysAllocString(lumi::Utf8ToUtf16(text).c_str()); }

}  // namespace

int32_t CZMCFrame::YouTube_Login(BSTR user, BSTR password) {
  DumpMsgA("[ZMCFrame_YouTube] YouTube_Login");
  const std::string name = lumi::Utf16ToUtf8(Text(user));
  const std::string secret = lumi::Utf16ToUtf8(Text(password));
  // A null argument is passed on as null instead of as an empty string, so the client can tell
  // missing from empty. The two locals keep the converted bytes alive during the call.
  return youtube_.ClientLogin(user ? name.c_str() : nullptr, password ? secret.c_str() : nullptr);
}

int32_t CZMCFrame::YouTube_GetUploading() {
  DumpMsgA("[ZMCFrame_YouTube] YouTube_GetUploading");
  return uploading_;
}

HRESULT CZMCFrame::YouTude_GetCategoryCount(int32_t* count) {
  DumpMsgA("[ZMCFrame_YouTube] YouTube_GetCategoryCount");
  // When the list cannot be loaded, *count keeps the value the caller put there and the result is
  // still S_OK.
  if (!youtube_.LoadCategories()) {
    DumpMsgA("[ZMCFrame_YouTube] Get category count fail !!");
    return S_OK;
  }
  const int32_t categories = youtube_.CategoryCount();
  if (count) *count = categories;
  DumpMsgA("[ZMCFrame_YouTube] Category count: %d", categories);
  return S_OK;
}

HRESULT CZMCFrame::YouTude_GetCategoryID(int32_t nIndex, BSTR* text) {
  DumpMsgA("[ZMCFrame_YouTube] YouTube_GetCategoryID, index = %d", nIndex);
  std::string term, label;
  youtube_.CategoryAt(nIndex, &term, &label);  // past the end: an empty text
  if (text) *text = NewText(term);
  DumpMsgA("[ZMCFrame_YouTube] Category ID = %s", term.c_str());
  return S_OK;
}

HRESULT CZMCFrame::YouTude_GetCategoryName(int32_t nIndex, BSTR* text) {
  DumpMsgA("[ZMCFrame_YouTube] YouTube_GetCategoryName, index = %d", nIndex);
  std::string term, label;
  // One lookup yields both texts of a category: the term serves as its ID, the label as the name
  // returned here.
  youtube_.CategoryAt(nIndex, &term, &label);
  if (text) *text = NewText(label);
  DumpMsgA("[ZMCFrame_YouTube] Category name = %s", label.c_str());
  return S_OK;
}

HRESULT CZMCFrame::YouTube_Upload(BSTR title, BSTR description, BSTR tag, BSTR category, BSTR privacy,
                                  BSTR filePath) {
  DumpMsgA("[ZMCFrame_YouTube] YouTube_Upload");
  DumpMsgW(u"%s, %s, %s, %s, %s", Text(title).c_str(), Text(description).c_str(), Text(tag).c_str(),
           Text(category).c_str(), Text(privacy).c_str());
  if (uploading_) {
    // One set of upload objects: the running upload is left untouched.
    DumpMsgA("[ZMCFrame_YouTube] An upload runs already: request ignored");
    return S_OK;
  }
  youtube_.SetUploadSettings(Text(title), Text(description), Text(tag), Text(category), Text(privacy));
  // StopUploads leaves this true, and IsUploadCancelled would then report the new upload as
  // cancelled from the start.
  cancel_requested_ = false;

  upload_proxy_ = std::make_unique<CUploadProgressProxyWindow>(this);
  // Clears the two lowest bits of the filter and keeps the others: 0xFF would become 0xFC.
  upload_proxy_->SetFilter(upload_proxy_->GetFilter() & ~3);
  if (!upload_proxy_->Create()) {
    DumpMsgA("[ZMCFrame_YouTube] Create progress proxy fail !!");
    upload_proxy_.reset();
    return S_OK;
  }
  // The request is a member reused by each upload; without clearing, the previous file would be
  // sent along with the new one.
  upload_request_.ClearSettings();
  upload_request_.ClearFiles();
  upload_request_.SetUrl(youtube_.UploadUrl());
  for (const auto& [key, value] : youtube_.LastUploadSettings()) upload_request_.SetSetting(key, value);
  upload_request_.AddFile(u"field_uploadfile", Text(filePath), u"application/octet-stream");

  // The second slot takes the HTTP status. The -1 matches neither 200 nor 201, so an upload that
  // ends without a status counts as failed.
  upload_result_[0] = 0;
  upload_result_[1] = -1;
  uploader_ = std::make_unique<CWinInetPost>(upload_proxy_.get(), &upload_request_, upload_result_);
  upload_thread_ = std::make_unique<CUploadThread>(uploader_.get(), upload_proxy_.get());
  const bool started = upload_thread_->Start();
  // The completion is replayed on the window thread, which is busy here, so it cannot run between
  // Start and this line and have its 0 overwritten.
  uploading_ = 1;

  std::u16string text;
  UiStrings().GetString(u"YouTube.UploadToYouTube", text);
  WriteThreadShellMessage(u"Video", u"Reminder", u"QX Palmetry Video", text);
  const int32_t event[2] = {5, kVideoStarted};
  FireEvent(5, event, sizeof(event));
  if (!started) {
    // Reported as a failed upload, in the order a real one would end.
    DumpMsgA("[ZMCFrame_YouTube] upload thread not started");
    upload_proxy_->OnBackgroundUploadComplete(E_FAIL);
  }
  return S_OK;
}

// Judges the upload by the status in upload_result_[1]; the HRESULT is only logged. A 201 fires
// {5, 3}, while a 403 or the initial -1 fires {5, 2}. The worker is joined before anything else,
// so the status is final and nothing uses the proxy or the poster when they are freed.
void CZMCFrame::OnBackgroundUploadComplete(HRESULT result) {
  DumpMsgA("[ZMCFrame_YouTube] OnBackgroundUploadComplete, HRESULT: %08X", static_cast<unsigned>(result));
  if (upload_thread_) upload_thread_->Wait();
  upload_thread_.reset();
  if (upload_proxy_) upload_proxy_->DestroyWindow();
  upload_proxy_.reset();
  const bool ok = upload_result_[1] == 200 || upload_result_[1] == 201;
  std::u16string text;
  UiStrings().GetString(ok ? u"Video.Title.UploadYouTubeSucceeded" : u"Video.Title.UploadYouTubeFailed", text);
  WriteThreadShellMessage(u"Video", ok ? u"Confirm" : u"Error", u"QX Palmetry Video", text);
  const int32_t event[2] = {5, ok ? kVideoSucceeded : kVideoFailed};
  FireEvent(5, event, sizeof(event));
  uploader_.reset();
  uploading_ = 0;
}

// The flag and Abort come before the wait, so that the join need not sit through the rest of a
// transfer. The proxy and the poster go only after the worker has ended, since it was given
// pointers to both. With no upload running the video steps do nothing. No event 5 is fired from
// here.
void CZMCFrame::StopUploads() {
  cancel_requested_ = true;
  if (uploader_) uploader_->Abort();
  if (upload_thread_) upload_thread_->Wait();
  upload_thread_.reset();
  upload_proxy_.reset();  // reports still queued are freed unrun
  uploader_.reset();
  uploading_ = 0;
  picorra_.Stop();
}

// The event is fired first, so the join at 100 percent cannot hold it back.
LRESULT CZMCFrame::OnPhotoUploadStatus(int32_t status, int32_t percent) {
  const int32_t event[3] = {6, status, percent};
  FireEvent(6, event, sizeof(event));
  if (percent >= 100) picorra_.JoinFinishedThread();
  return 1;
}

HRESULT CZMCFrame::Picorra_InitUploadToNewAlbumSession(BSTR caption) {
  picorra_.InitNewAlbumUpload(Text(caption));
  return S_OK;
}

HRESULT CZMCFrame::Picorra_InitUploadToExistingAlbumSession(int32_t lAlbumID) {
  picorra_.InitExistingAlbumUpload(lAlbumID);
  return S_OK;
}

HRESULT CZMCFrame::Picorra_GetAuthcode(BSTR*) { return E_NOTIMPL; }
HRESULT CZMCFrame::Picorra_GetSmartServer(BSTR*) { return E_NOTIMPL; }
HRESULT CZMCFrame::Picorra_SetAuthcode(BSTR) { return E_NOTIMPL; }
HRESULT CZMCFrame::Picorra_SetSmartServer(BSTR) { return E_NOTIMPL; }

// Only a result of 0 fills authcode, with a BSTR the caller must free; otherwise it stays as
// given. The result goes back unchanged as the HRESULT.
HRESULT CZMCFrame::Picorra_Login(BSTR endpoint, BSTR action, BSTR email, BSTR password, BSTR, BSTR, int32_t,
                                 int32_t, BSTR* authcode) {
  std::u16string code;
  const int32_t result = picorra_.Login(Text(endpoint), Text(action), Text(email), Text(password), &code);
  if (result == 0 && authcode) *authcode = SysAllocString(code.c_str());
  return result;
}

// Only the album type selects the list; the endpoint, the action and the scratch pointer are
// ignored.
HRESULT CZMCFrame::Picorra_GetAlbums(BSTR, BSTR, int32_t lAlbumType, int32_t*, int32_t* count) {
  return picorra_.GetAlbums(lAlbumType, count);
}

HRESULT CZMCFrame::Picorra_GetAlbumByIndex(int32_t lIndex, tagALBUMINFO* album) {
  PhotoAlbum found{0, u""};
  if (!album || !picorra_.AlbumAt(lIndex, &found)) return E_INVALIDARG;  // the record stays as given
  album->lAlbumID = found.id;
  // Leaves room for the terminator: were the array 64 long, a name of 100 characters would be cut
  // to 63 and the zero put at index 63.
  const size_t chars = std::min(found.name.size(), std::size(album->name) - 1);
  std::memcpy(album->name, found.name.data(), chars * sizeof(char16_t));
  album->name[chars] = u'\0';
  return S_OK;
}

HRESULT CZMCFrame::Picorra_InsertUploadFile(BSTR path) {
  picorra_.InsertUploadFile(Text(path));
  return S_OK;
}

HRESULT CZMCFrame::Picorra_StartUpload() { return S_OK; }
