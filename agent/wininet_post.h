// CWinInetPost: one HTTP POST of a multipart/related document (an Atom
// entry that describes the upload, then one binary part per file), streamed
// from disk in adaptive chunks with progress, rate and time-left reports and
// a cancel check between chunks. Runs on the upload worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "http/http.h"
#include "upload_progress_callback.h"
#include "upload_request.h"

class CWinInetPost {
 public:
  // Result record: [0] the HRESULT of the last Run, [1] the HTTP status of
  // the last response (-1: none). Sink, request and record are borrowed.
  CWinInetPost(IUploadProgressCallback* sink, CUploadRequest* request, int32_t* result);
  virtual ~CWinInetPost();
  CWinInetPost(const CWinInetPost&) = delete;
  CWinInetPost& operator=(const CWinInetPost&) = delete;

  virtual HRESULT Run();
  // Ends the transfer at once, from any thread; a Run that starts after it
  // fails at once.
  void Abort();

  // "--" and eight upper-case hex digits from the agent's generator.
  static std::string MakeBoundary();
  std::string BuildUploadHeaders(const std::string& boundary) const;
  std::string BuildAtomPart(const std::string& boundary) const;
  static std::string BuildFilePartHeader(const std::string& boundary, const std::u16string& contentType);
  static std::string BuildClosingDelimiter(const std::string& boundary) { return "--" + boundary + "--"; }

  // The request to send on; tests hand in a fake connection.
  using RequestOpener = std::function<std::unique_ptr<lumi::http::HttpRequest>(
      lumi::http::HttpSession& session, const std::string& host, uint16_t port, bool secure,
      const std::string& object)>;
  void SetRequestOpener(RequestOpener opener) { opener_ = std::move(opener); }

 private:
  HRESULT Send();
  HRESULT SendFilePart(lumi::http::HttpRequest& request, const std::string& boundary, const UploadFileEntry& file,
                       int64_t fileSize, int64_t& filesSent, int64_t filesTotal);
  HRESULT SendFileBody(lumi::http::HttpRequest& request, int fd, const std::u16string& path, int64_t size,
                       int64_t& filesSent, int64_t filesTotal);
  void ForwardStatus(uint32_t status, const std::string& info, uint32_t bytes);

  IUploadProgressCallback* sink_;
  CUploadRequest* request_;
  int32_t* result_;
  std::string response_;
  RequestOpener opener_;
  std::mutex session_lock_;
  lumi::http::HttpSession* session_ = nullptr;  // while Run sends
  std::atomic<bool> aborted_{false};
};

// HRESULT of a Win32 or WinINet error: 0 stays 0.
HRESULT UploadErrorResult(DWORD error);
