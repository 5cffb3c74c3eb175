// PyJacketon: the disc cover module's object. It identifies a DVD or
// Blu-ray disc by its thin table of contents at the video-ID service and
// keeps the disc's title, synopsis, credits and cover art for the scripts.
// The SDK's start (with its list downloads) and the disc query can run on
// worker threads; each tells the script through this object's own callback
// window when it has ended.
//
// One object lock guards the results, the TOC text and the SDK handles; it
// is never held across an SDK call. Two inits never overlap, and a query
// waits for a running init.
#pragma once

#include <Python.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PyJacketon/gnsdk_library.h"
#include "common/py_callback.h"
#include "imaging/imaging.h"
#include "sync/sync.h"

constexpr UINT WM_COVER_INITDONE = 11022;
constexpr UINT WM_COVER_QUERYDONE = 11023;

class PyJacketon : public PyCallbackWnd {
 public:
  PyJacketon(const char* dataFolder, int logging = 0);
  ~PyJacketon() override;

  // The SDK start on the caller's thread (after a running init worker).
  int InitGNSDK();
  // Waits for both workers, then releases what the SDK holds; always 1.
  int UnInitGNSDK();
  int SetCallback(PyObject* callable);
  // Builds the disc's thin table of contents: kind exactly "BD" the
  // Blu-ray one, anything else the DVD one. 1 or 0.
  int QueryDVDTOC(const char* path, const char* kind);
  // Start the init worker and the query worker; each waits for the previous
  // worker of its kind first. 1, or 0 when no thread could be made.
  int QueryGNSDK();
  int QueryDVDInfo();

  std::string GetDVDTitle();
  std::string GetDVDSynopsis();
  // Still owned by the object: valid until a query finds a new cover,
  // FreeDVDCoverBitmap or the object's end.
  Gdiplus::Bitmap* GetDVDCoverBitmap();
  PyObject* GetDVDCoverSize();
  PyObject* GetCreditStrings();
  int FreeDVDCoverBitmap();

  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  static constexpr size_t kMaxPathChars = 259;
  static constexpr size_t kMaxTitleChars = 1039;

 private:
  enum ListIndex { kGenres, kRatings, kRatingTypes, kFeatureTypes, kMediaTypes, kVideoRegions, kVideoTypes,
                   kContributors, kListCount };
  struct Handles {
    gnsdk_manager_handle_t manager = nullptr;
    gnsdk_client_handle_t client = nullptr;
    gnsdk_user_handle_t user = nullptr;
    std::array<gnsdk_list_handle_t, kListCount> lists{};
    gnsdk_videoid_query_handle_t videoIdQuery = nullptr;
    gnsdk_link_query_handle_t linkQuery = nullptr;
    bool videoIdStarted = false;
    bool linkStarted = false;
    bool tocRuntimeStarted = false;
  };
  class InitRun;

  int RunInit();
  void RunUnInit();
  int QueryDiscInfo();
  void LoadList(ListIndex index);
  void RetrieveLinkContent(gnsdk_link_query_handle_t linkQuery);
  bool LoadUser(gnsdk_client_handle_t client);
  static DWORD InitGNSDKThreadProc(void* self);
  static DWORD QueryThreadProc(void* self);
  int StartWorker(std::mutex& starter, HANDLE& worker, LPTHREAD_START_ROUTINE proc, bool init);
  void WaitForWorker(std::mutex& starter, HANDLE& worker);
  void WaitForWorkers();
  const GnsdkEntries& Sdk() const { return sdk_.Entries(); }

  // Paths made from the data folder; empty when one would exceed
  // kMaxPathChars.
  std::string userFile_;
  std::string logFile_;
  std::array<std::string, kListCount> listFiles_;
  int logging_ = 0;

  // Object lock.
  std::mutex mutex_;
  std::condition_variable initIdle_;
  bool initRunning_ = false;     // an init runs (script thread or worker)
  int initWorkersPending_ = 0;   // init workers started and not ended
  Handles handles_;
  bool initialised_ = false;
  std::optional<std::string> toc_;
  std::string title_;
  std::optional<std::string> synopsis_;
  std::vector<std::string> credits_;
  std::unique_ptr<Gdiplus::Bitmap> cover_;
  GnsdkLibrary sdk_;

  // Worker threads: each starter holds its mutex while it waits for the
  // previous worker and makes the next.
  std::mutex initStarter_;
  std::mutex queryStarter_;
  HANDLE initWorker_ = nullptr;
  HANDLE queryWorker_ = nullptr;
};
