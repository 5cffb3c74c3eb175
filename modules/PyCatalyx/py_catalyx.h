// PyCatalyx: the media library module's one object.
//
// It loads the media library component (QVMediaLibrary.dll through
// CDllCom), carries the component's events to the script callable (on the
// component's threads, through PyCallback::CallWithGIL), keeps the
// scan-context path lists for the scripts, and reads and edits records.
// Script-facing methods run on the script thread with the interpreter lock
// held; waits for the component's threads release it.
#pragma once

#include <Python.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/dll_com.h"
#include "common/py_callback.h"
#include "com/unknown.h"
#include "media_library.h"
#include "sync/sync.h"

class PyCatalyx : public CUnknown, public PyCallbackWnd, public IQV_CALLBACK {
 public:
  static constexpr int32_t kMaxScanPaths = 1024;
  static constexpr int32_t kMaxITunesNames = 1024;

  PyCatalyx();
  ~PyCatalyx() override;

  // Module object and events.
  int Init(PyObject* callable, int unused);
  int SetCallback(PyObject* callable);
  int BeginThread();
  int EndThread();
  PyObject* GetPathListByContext(int context, int index);
  PyObject* GetAlbumArtListByContext(int context, int index);
  int CleanUpContext(int context);
  int ScanInterestItems(PyObject* paths, int count, int value, int option1, int option2, int option3, int option4,
                        int option5, int option6, int option7, int option8);
  int CancelInterestItems();
  int PauseScanInterestItems();
  int ResumeScanInterestItems();
  int ScanFolderEx(const char16_t* folder, int value1, int value2, int value3);
  int AbortThreadScanFolderEx(int value1, int value2);
  int MonitorFolder(const char16_t* folder, int value1, int value2);
  int DiscardFolder(const char16_t* folder);

  // IQV_CALLBACK, on the library's threads.
  int32_t ScanFolderCallback(int32_t callback_type, void* block, int32_t value, void* pointer) override;
  int32_t ServiceCallback(int32_t service_type, int32_t sub_event, int32_t reserved, void* record) override;
  // The same dispatch fed by the script with bytes: a scan block followed by
  // its items, or a service record. 0 (nothing dispatched) when the bytes are
  // shorter than what they claim.
  int ScanFolderCallbackFromBytes(int callback_type, PyObject* block, int value, PyObject* pointer);
  int ServiceCallbackFromBytes(int service_type, int sub_event, int reserved, PyObject* record);

  // Counting, lists and records.
  int GetCountByQueryCmd(int database, int command, int value1, int value2, const char16_t* text1,
                         const char16_t* text2);
  int HasAlbumArt(int database, const char16_t* key);
  PyObject* GetIDListByQueryCmd(int database, int command, int value1, int value2, int value3, int value4,
                                const char16_t* text1, const char16_t* text2);
  PyObject* GetPathListByQueryCmd(int database, int command, int value1, int value2, int value3, int value4,
                                  const char16_t* text1, const char16_t* text2);
  PyObject* GetTypeListByQueryCmd(int database, int command, int value1, int value2, int value3, int value4,
                                  const char16_t* text1, const char16_t* text2);
  PyObject* GetAlbumListByQueryCmd(int database, int command, const char16_t* text1, const char16_t* text2);
  PyObject* GetAlbumListByPathlist(int database, PyObject* paths);
  PyObject* GetIDListByPathlist(int database, PyObject* paths);
  PyObject* QueryVideoYearList(int database);
  PyObject* QueryPhotoYearList(int database);
  PyObject* QueryAllPhotoFolders(int database);
  PyObject* QueryAllVideoFolders(int database);
  PyObject* QueryRecordListByIDlist(int command, const char16_t* ids, int database);
  PyObject* GetMoreInfoByQueryCmd(int database, int command, const char16_t* path);
  int QueryMediaFileID(const char16_t* path, int record_type, int database);
  PyObject* QueryThumbNailByFilePathEx(const char16_t* path, int database, int size_class, int album_art);

  // Editing.
  int DictToRecord(PyObject* dict, IMediaRecord* record);
  lumi::ComPtr<IMediaRecord> QueryRecordByID(PyObject* dict, int database);
  int Insert(PyObject* items, int database);
  int Update(PyObject* items, int database);
  int Delete(PyObject* items, int database);
  int SetMediaRating(const char16_t* ids, int record_type, int rating, int database);
  int DeleteMediaFiles(const char16_t* ids, int record_type, int database);

  // iTunes bridge.
  int GetITunesPlaylistCount();
  PyObject* GetITunesPlaylistByIndex(int index);
  int GetITunesMusicCountInPlaylist(int playlist);
  PyObject* GetMusicInfoByIndex(int playlist, int track);
  PyObject* GetMusicInfoByCount(int playlist, int first, int count);
  int CreateiTunesPlaylist(const char16_t* name, PyObject* names);
  int DeleteiTunesPlaylist(int index);
  int LaunchiTunes();
  int GetiTunesStatus();

  // Year, month and days of a media date (-1 each for a missing date).
  // Pictures keep their date as local wall-clock time.
  struct DateParts {
    int32_t year = -1;
    int32_t month = -1;
    int32_t days = -1;
  };
  static DateParts PartsOfDate(int64_t date, bool picture);

 private:
  using ContextMap = std::map<int32_t, std::vector<std::u16string>>;

  void DispatchScanBlock(int32_t callback_type, int32_t sub_event, int32_t value, const MediaScanItem* items,
                         int32_t count);
  void DispatchMonitor(int32_t sub_event, const MediaMonitorRecord& record);
  void DispatchBackgroundScan(int32_t sub_event, const MediaBackgroundScanRecord& record);
  void DispatchITunes(int32_t sub_event, const MediaITunesSyncRecord& record);
  PyObject* ContextList(const ContextMap& map, int context, int index);
  // Ends the event threads, stops the service and releases the library,
  // with the interpreter lock released while it waits.
  void ReleaseLibrary(const int32_t* kinds, size_t kind_count);
  int ResultOf(HRESULT hr) const { return hr >= 0 ? 1 : 0; }

  // Queries: the records of a built query, in row order.
  std::vector<lumi::ComPtr<IMediaRecord>> Run(ISQLQuery* query, int database, int store);
  PyObject* RecordDict(int command, IMediaRecord* record);

  lumi::ComPtr<IMediaLibrary> library_;
  lumi::ComPtr<IMediaLibraryService> service_;
  std::unique_ptr<CDllCom> dll_;
  PyObject* callable_seen_ = nullptr;  // not owned; the PyCallback part holds it
  ContextMap path_lists_;
  ContextMap album_art_lists_;
  CCritSec lock_;
};
