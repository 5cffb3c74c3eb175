// CMediaLibrary: the stand-in for the media library component.
//
// Queries and edits go to the user's one database (every database id
// reaches it). Scans run on the library's own worker thread; their events
// are queued and delivered by the event thread to the callback, kind by
// kind as the event threads are begun and ended. Rows are written before
// their event goes out. No thumbnails are made and there is no iTunes (its
// operations answer E_NOTIMPL).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "com/unknown.h"
#include "media_database.h"
#include "media_library.h"

namespace medialib {

class FolderMonitor;

class CMediaLibrary : public CUnknown, public IMediaLibrary, public IMediaLibraryService {
 public:
  explicit CMediaLibrary(IUnknown* outer);
  ~CMediaLibrary() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // The user's database file.
  static std::string DatabasePath();

  HRESULT Open(int32_t flags, int32_t value) override;
  HRESULT NewRecord(int32_t record_type, IMediaRecord** out) override;
  HRESULT InsertRecords(IMediaRecord** records, int32_t count, int32_t mode, int32_t database, int32_t reserved) override;
  HRESULT InsertRecord(IMediaRecord* record, int32_t database, int32_t reserved) override;
  HRESULT UpdateRecords(IMediaRecord** records, int32_t count, int32_t mode, int32_t database, int32_t reserved) override;
  HRESULT UpdateRecord(IMediaRecord* record, int32_t database, int32_t reserved) override;
  HRESULT QueryRecord(ISQLQuery* query, IMediaRecord** out, int32_t database, int32_t reserved) override;
  HRESULT QueryRecords(ISQLQuery* query, IMediaRecordSet** out, int32_t database, int32_t store) override;
  HRESULT DeleteRecords(IMediaRecord** records, int32_t count, int32_t mode, int32_t database, int32_t reserved) override;
  HRESULT DeleteRecord(IMediaRecord* record, int32_t database, int32_t reserved) override;
  HRESULT Reserved13() override { return E_NOTIMPL; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT ScanItems(const MediaScanRequest* items, int32_t count, int32_t mode, int32_t reserved) override;
  HRESULT ScanFolder(const char16_t* folder, int32_t value1, int32_t value2, int32_t value3) override;
  HRESULT AbortScanFolder(int32_t value1, int32_t value2) override;
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT MonitorFolder(const char16_t* folder, int32_t value1, int32_t value2) override;
  HRESULT DiscardFolder(const char16_t* folder) override;
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT SetCallback(IQV_CALLBACK* callback) override;
  HRESULT Reserved24() override { return E_NOTIMPL; }
  HRESULT BeginEventThread(int32_t database, int32_t kind) override;
  HRESULT EndEventThread(int32_t database, int32_t kind) override;
  HRESULT Reserved27() override { return E_NOTIMPL; }
  HRESULT Reserved28() override { return E_NOTIMPL; }
  HRESULT Reserved29() override { return E_NOTIMPL; }
  HRESULT Reserved30() override { return E_NOTIMPL; }
  HRESULT Reserved31() override { return E_NOTIMPL; }
  HRESULT Reserved32() override { return E_NOTIMPL; }
  HRESULT Reserved33() override { return E_NOTIMPL; }
  HRESULT Reserved34() override { return E_NOTIMPL; }
  HRESULT Reserved35() override { return E_NOTIMPL; }
  HRESULT Reserved36() override { return E_NOTIMPL; }
  HRESULT Reserved37() override { return E_NOTIMPL; }
  HRESULT Reserved38() override { return E_NOTIMPL; }
  HRESULT Reserved39() override { return E_NOTIMPL; }
  HRESULT Reserved40() override { return E_NOTIMPL; }
  HRESULT ResumeScan(int32_t reserved) override;
  HRESULT PauseScan(int32_t reserved) override;
  HRESULT Reserved43() override { return E_NOTIMPL; }
  HRESULT GetITunesPlaylistCount(int32_t* count) override { return E_NOTIMPL; }
  HRESULT GetITunesPlaylist(int32_t index, ITunesPlaylistRecord* out) override { return E_NOTIMPL; }
  HRESULT GetITunesTrackCount(int32_t playlist, int32_t* count) override { return E_NOTIMPL; }
  HRESULT GetITunesTrack(int32_t playlist, int32_t track, ITunesTrackRecord* out) override { return E_NOTIMPL; }
  HRESULT GetITunesTracks(int32_t playlist, int32_t first, int32_t count, ITunesTrackRecord* out) override {
    return E_NOTIMPL;
  }
  HRESULT CreateITunesPlaylist(const char16_t* name, const char16_t* const* names, int32_t count) override {
    return E_NOTIMPL;
  }
  HRESULT DeleteITunesPlaylist(int32_t index) override { return E_NOTIMPL; }
  HRESULT LaunchITunes() override { return E_NOTIMPL; }
  HRESULT Reserved52() override { return E_NOTIMPL; }
  HRESULT GetITunesStatus() override { return E_NOTIMPL; }

  // IMediaLibraryService.
  HRESULT Start(int32_t flags) override;
  HRESULT Stop() override;

  // A change seen by the folder monitor (on its thread): queued for the worker.
  void OnMonitorChange(const std::u16string& stored, int32_t change, const std::u16string& old_stored);

  // Live objects of this library (for DllCanUnloadNow).
  static std::atomic<long>& LiveObjects();

 private:
  struct Event {
    int32_t kind = 0;  // EventKind
    bool service = false;
    int32_t type = 0;  // callback or service type
    int32_t sub_event = 0;
    int32_t value = 0;
    std::vector<MediaScanItem> items;  // scan events
    std::vector<int64_t> record;       // service record, aligned
  };
  struct Job {
    enum Kind { kFolder, kFiles, kChange } kind = kFolder;
    uint64_t generation = 0;
    int32_t event_kind = kEventScanFolder;
    std::u16string folder;               // stored form
    std::vector<std::u16string> paths;   // kFiles: stored form; kChange: the one path
    bool recursive = true;
    int32_t block_size = 10;
    int32_t kinds = -1;
    int32_t change = 0;                  // kChange: monitor sub-event
  };

  HRESULT ApplyRecords(IMediaRecord** records, int32_t count, RowEdit::Kind kind);
  void Post(Event event);
  void EventLoop();
  void StopEventThread();
  void Queue(Job job);
  void WorkLoop();
  void RunFolder(const Job& job);
  void RunFiles(const Job& job);
  void RunChange(const Job& job);
  // Writes one file's row; the event item when it is new (*committed) or
  // changed. False when nothing was written.
  bool StoreFile(const std::u16string& stored, bool* committed, MediaScanItem* item, int32_t kinds);
  void SendItems(int32_t event_kind, int32_t sub_event, std::vector<MediaScanItem>& items);
  // Waits while paused; false when the job was aborted or the library stops.
  bool Proceed(const Job& job);

  MediaDatabase db_;
  std::mutex callback_lock_;
  IQV_CALLBACK* callback_ = nullptr;
  bool service_started_ = false;

  std::mutex event_lock_;
  std::condition_variable event_cv_;
  std::deque<Event> events_;
  std::set<int32_t> kinds_;
  bool event_stop_ = false;
  std::thread event_thread_;

  std::mutex work_lock_;
  std::condition_variable work_cv_;
  std::deque<Job> jobs_;
  bool work_stop_ = false;
  bool paused_ = false;
  uint64_t generation_ = 0;       // jobs older than abort_generation_ stop
  uint64_t abort_generation_ = 0;
  std::thread work_thread_;

  std::unique_ptr<FolderMonitor> monitor_;
};

}  // namespace medialib
