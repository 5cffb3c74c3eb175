/*
 * Runs a media library over one database with a worker thread and an event thread. Record calls
 * turn the caller's records into row edits and apply them on the calling thread, while folder
 * scans, file scans and monitor changes become jobs that the worker runs one at a time in queue
 * order. The worker writes a row first and then posts an event, which the event thread hands to
 * the callback. An event is kept only if BeginEventThread has registered its kind, so a client
 * calls that and SetCallback before it scans. Separate mutexes guard jobs, events and callback,
 * and no method here takes one while holding another.
 */
#include "media_library_object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "folder_monitor.h"
#include "localtime/local_time.h"
#include "media_fields.h"
#include "media_record.h"
#include "media_scanner.h"
#include "paths/paths.h"
#include "types/text.h"

namespace medialib {
namespace {

// A backslash anywhere or a colon in second place selects the backslash: "D:/Media" and "C:" both
// give a backslash, "/home/a" gives a slash.
char16_t SeparatorOf(const std::u16string& folder) {
  return folder.find(u'\\') != std::u16string::npos || (folder.size() >= 2 && folder[1] == u':') ? u'\\' : u'/';
}

// Slashes inside the name are converted too, because RunFolder passes relative paths in generic
// form. "C:\Media" and "a/b.jpg" give "C:\Media\a\b.jpg", and a root such as "C:\" gets no second
// separator.
std::u16string Join(const std::u16string& folder, const std::u16string& name, char16_t separator) {
  std::u16string path = folder;
  if (!path.empty() && path.back() != separator) path.push_back(separator);
  for (char16_t c : name) path.push_back(c == u'/' ? separator : c);
  return path;
}

std::string Native(const std::u16string& stored) { return lumi::ToNativePath(stored); }

MediaScanItem ItemOf(int32_t kind, int64_t id, const std::u16string& path, int64_t date) {
  MediaScanItem item{};
  item.recordType = kind;
  item.recordId = static_cast<int32_t>(id);
  lumi::SetFixedText(item.fullPath, path);
  item.mediaDate = date;
  return item;
}

}  // namespace

// The counter is a function-local static, so it is initialised on first use, even when several
// threads get there together.
std::atomic<long>& CMediaLibrary::LiveObjects() {
  static std::atomic<long> live{0};
  return live;
}

CMediaLibrary::CMediaLibrary(IUnknown* outer) : CUnknown("CMediaLibrary", outer) {
  ++LiveObjects();
  // Started in the constructor body, when the members WorkLoop uses are already constructed.
  work_thread_ = std::thread([this] { WorkLoop(); });
}

CMediaLibrary::~CMediaLibrary() {
  // Teardown runs from producer to consumer: the monitor queues jobs, the worker posts events and
  // writes rows, the event thread delivers. Closing the database earlier would pull it from under
  // a running job.
  monitor_.reset();
  {
    std::lock_guard<std::mutex> guard(work_lock_);
    work_stop_ = true;
    // Both counters get the same new value, so Proceed refuses every job queued so far. With
    // generation_ at 5 both become 6, and jobs 1 to 5 stop.
    abort_generation_ = ++generation_;
  }
  work_cv_.notify_all();
  if (work_thread_.joinable()) work_thread_.join();
  StopEventThread();
  db_.Close();
  --LiveObjects();
}

HRESULT CMediaLibrary::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (iid == IID_IMediaLibrary) return GetInterface(static_cast<IMediaLibrary*>(this), out);
  if (iid == IID_IMediaLibraryService) return GetInterface(static_cast<IMediaLibraryService*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

std::string CMediaLibrary::DatabasePath() {
  return lumi::KnownFolderPath(lumi::KnownFolder::LocalAppData) + "/Mirelon/MediaLibrary/MediaDatabase.db";
}

HRESULT CMediaLibrary::Open(int32_t flags, int32_t value) {
  // Test seam: an open that fails without touching the file.
  const char* fault = std::getenv("LUMIDISC_MEDIALIBRARY_FAULT");
  if (fault && std::strcmp(fault, "open") == 0) return E_FAIL;
  const std::string path = DatabasePath();
  // The folder must exist before a database file can be created in it.
  if (!lumi::EnsureFolder(lumi::DirectoryOf(path))) return E_FAIL;
  return db_.Open(path);
}

HRESULT CMediaLibrary::NewRecord(int32_t record_type, IMediaRecord** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Only types with a table are accepted, since MakeEdit needs a table name to build an edit.
  if (!TableOfType(record_type)) return E_INVALIDARG;
  // Without result rows the record starts with no key, so it can be inserted but not updated or
  // deleted until the insert has given it one.
  auto* record = new (std::nothrow) CMediaRecord(nullptr, record_type, nullptr, 0);
  if (!record) return E_OUTOFMEMORY;
  record->NonDelegatingAddRef();
  *out = record;
  return S_OK;
}

// Checks and converts the whole batch before the database is touched, so one null, foreign or
// keyless record rejects the call with nothing written.
HRESULT CMediaLibrary::ApplyRecords(IMediaRecord** records, int32_t count, RowEdit::Kind kind) {
  if (count < 0 || (count > 0 && !records)) return E_INVALIDARG;
  std::vector<RowEdit> edits(static_cast<size_t>(count));
  std::vector<CMediaRecord*> own(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    own[i] = CMediaRecord::FromInterface(records[i]);
    if (!own[i] || !own[i]->MakeEdit(kind, &edits[i])) return E_INVALIDARG;
  }
  if (count == 0) return S_OK;
  const HRESULT hr = db_.Apply(edits);
  if (hr < 0) return hr;
  // Reached only after a successful write. On failure the records keep their pending changes, and
  // the same call can be repeated.
  for (int32_t i = 0; i < count; ++i) {
    if (kind == RowEdit::kInsert) {
      // The record takes over the new row's key, which lets the caller update or delete through
      // the same object afterwards.
      own[i]->SetKey(edits[i].new_key);
    } else {
      own[i]->Written();
    }
  }
  return S_OK;
}

// The trailing integers are ignored, here and in the wrappers that follow.
HRESULT CMediaLibrary::InsertRecords(IMediaRecord** records, int32_t count, int32_t, int32_t, int32_t) {
  return ApplyRecords(records, count, RowEdit::kInsert);
}
HRESULT CMediaLibrary::InsertRecord(IMediaRecord* record, int32_t, int32_t) {
  // The parameter's own address serves as an array of one. A null record is then refused by
  // FromInterface, and the caller gets E_INVALIDARG.
  return ApplyRecords(&record, 1, RowEdit::kInsert);
}
HRESULT CMediaLibrary::UpdateRecords(IMediaRecord** records, int32_t count, int32_t, int32_t, int32_t) {
  return ApplyRecords(records, count, RowEdit::kUpdate);
}
HRESULT CMediaLibrary::UpdateRecord(IMediaRecord* record, int32_t, int32_t) {
  return ApplyRecords(&record, 1, RowEdit::kUpdate);
}
HRESULT CMediaLibrary::DeleteRecords(IMediaRecord** records, int32_t count, int32_t, int32_t, int32_t) {
  return ApplyRecords(records, count, RowEdit::kDelete);
}
HRESULT CMediaLibrary::DeleteRecord(IMediaRecord* record, int32_t, int32_t) {
  return ApplyRecords(&record, 1, RowEdit::kDelete);
}

HRESULT CMediaLibrary::QueryRecords(ISQLQuery* query, IMediaRecordSet** out, int32_t, int32_t) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!query) return E_POINTER;
  const char16_t* sql = query->GetSQL();
  std::shared_ptr<ResultData> rows;
  const HRESULT hr = db_.Query(sql ? sql : u"", &rows);
  if (hr < 0) return hr;
  // The record type comes from the query, not from the result, and decides which table later edits
  // of these records go to. The set shares ownership of the rows.
  auto* set = new (std::nothrow) CMediaRecordSet(nullptr, query->GetRecordType(), std::move(rows));
  if (!set) return E_OUTOFMEMORY;
  set->NonDelegatingAddRef();
  *out = set;
  return S_OK;
}

// Runs the full query and hands out its first row. An empty result gives S_FALSE, which is a
// success code, so callers must also check the pointer for null.
HRESULT CMediaLibrary::QueryRecord(ISQLQuery* query, IMediaRecord** out, int32_t database, int32_t) {
  if (!out) return E_POINTER;
  *out = nullptr;
  lumi::ComPtr<IMediaRecordSet> set;
  const HRESULT hr = QueryRecords(query, set.ReleaseAndGetAddressOf(), database, 0);
  if (hr < 0) return hr;
  int32_t count = 0;
  set->GetCount(&count);
  if (count <= 0) return S_FALSE;  // nothing found
  return set->GetRecord(0, out);
}

// Only the raw pointer is kept, so the caller must keep the callback alive while events can be
// delivered. With null set, EventLoop discards the events it takes.
HRESULT CMediaLibrary::SetCallback(IQV_CALLBACK* callback) {
  std::lock_guard<std::mutex> guard(callback_lock_);
  callback_ = callback;
  return S_OK;
}

// The flag gates service events only; scan events are delivered without it.
HRESULT CMediaLibrary::Start(int32_t) {
  std::lock_guard<std::mutex> guard(callback_lock_);
  service_started_ = true;
  return S_OK;
}

HRESULT CMediaLibrary::Stop() {
  {
    std::lock_guard<std::mutex> guard(callback_lock_);
    service_started_ = false;
  }
  // Dropping the monitor forgets its watched folders, so after a new Start they must be given to
  // MonitorFolder again.
  monitor_.reset();
  return S_OK;
}

// One thread serves all kinds. Kinds are a set, not a count: beginning a kind twice still needs
// only one EndEventThread.
HRESULT CMediaLibrary::BeginEventThread(int32_t, int32_t kind) {
  std::lock_guard<std::mutex> guard(event_lock_);
  kinds_.insert(kind);
  if (!event_thread_.joinable()) {
    // Cleared before the thread starts; a flag left over from an earlier stop would make EventLoop
    // return at once.
    event_stop_ = false;
    event_thread_ = std::thread([this] { EventLoop(); });
  }
  return S_OK;
}

HRESULT CMediaLibrary::EndEventThread(int32_t, int32_t kind) {
  bool stop = false;
  {
    std::lock_guard<std::mutex> guard(event_lock_);
    kinds_.erase(kind);
    stop = kinds_.empty();
  }
  // Called outside the block above because StopEventThread takes the same non-recursive mutex.
  if (stop) StopEventThread();
  return S_OK;
}

void CMediaLibrary::StopEventThread() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(event_lock_);
    event_stop_ = true;
    // Moved out under the lock and joined without it, since EventLoop needs the lock to see the
    // stop flag. The member is left not joinable, so BeginEventThread can start a new thread.
    thread = std::move(event_thread_);
  }
  event_cv_.notify_all();
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  std::lock_guard<std::mutex> guard(event_lock_);
  // Undelivered events are dropped so that a later event thread does not begin with stale ones.
  events_.clear();
}

// The kind is tested when the event is posted, so an event that comes before its BeginEventThread
// is lost, not held back.
void CMediaLibrary::Post(Event event) {
  {
    std::lock_guard<std::mutex> guard(event_lock_);
    if (!kinds_.count(event.kind) || event_stop_) return;  // nobody delivers this kind
    events_.push_back(std::move(event));
  }
  event_cv_.notify_all();
}

void CMediaLibrary::EventLoop() {
  while (true) {
    Event event;
    {
      std::unique_lock<std::mutex> guard(event_lock_);
      event_cv_.wait(guard, [this] { return event_stop_ || !events_.empty(); });
      // Stop wins over waiting events; what is still queued is not delivered.
      if (event_stop_) return;
      event = std::move(events_.front());
      events_.pop_front();
      // The kind may have been ended after the event was queued, so it is tested a second time.
      if (!kinds_.count(event.kind)) continue;
    }
    IQV_CALLBACK* callback;
    bool service_on;
    {
      std::lock_guard<std::mutex> guard(callback_lock_);
      // Copied under the lock and called without it, so a callback can call SetCallback or start
      // another scan without deadlock.
      callback = callback_;
      service_on = service_started_;
    }
    if (!callback) continue;
    if (event.service) {
      // The record lives inside the local event, so the pointer is valid only during the call.
      if (service_on) callback->ServiceCallback(event.type, event.sub_event, 0, event.record.data());
    } else {
      MediaScanBlock block{};
      block.subEvent = event.sub_event;
      block.itemCount = static_cast<int32_t>(event.items.size());
      // The items travel as an address into the local event, so the callback must copy what it
      // wants to keep. A closing event has itemCount 0.
      block.items = reinterpret_cast<uintptr_t>(event.items.data());
      callback->ScanFolderCallback(event.type, &block, event.value, nullptr);
    }
  }
}

void CMediaLibrary::Queue(Job job) {
  {
    std::lock_guard<std::mutex> guard(work_lock_);
    // Numbered under the same lock as the push, so generations rise in queue order and an abort
    // can cut at a single number.
    job.generation = ++generation_;
    jobs_.push_back(std::move(job));
  }
  work_cv_.notify_all();
}

void CMediaLibrary::WorkLoop() {
  while (true) {
    Job job;
    {
      std::unique_lock<std::mutex> guard(work_lock_);
      work_cv_.wait(guard, [this] { return work_stop_ || !jobs_.empty(); });
      if (work_stop_) return;
      // The job leaves the queue before it runs. Erasing from jobs_ therefore cannot reach it, and
      // it has to stop itself through Proceed.
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // An exception that left the thread function would terminate the process.
    try {
      switch (job.kind) {
        case Job::kFolder: RunFolder(job); break;
        case Job::kFiles: RunFiles(job); break;
        case Job::kChange: RunChange(job); break;
      }
    } catch (...) {
      // A job that fails (out of memory, file system errors) ends alone.
    }
  }
}

bool CMediaLibrary::Proceed(const Job& job) {
  std::unique_lock<std::mutex> guard(work_lock_);
  // Abort and stop also end the wait, so a paused job need not be resumed to be cancelled. If
  // generation_ is 7 at the abort, jobs up to 7 end and the next one queued, 8, runs.
  work_cv_.wait(guard, [&] { return work_stop_ || job.generation <= abort_generation_ || !paused_; });
  return !work_stop_ && job.generation > abort_generation_;
}

// S_OK means only that the scan was queued; its results arrive as events.
HRESULT CMediaLibrary::ScanFolder(const char16_t* folder, int32_t value1, int32_t value2, int32_t value3) {
  if (!folder || !*folder) return E_INVALIDARG;
  if (!db_.IsOpen()) return E_FAIL;
  std::u16string stored = folder;
  // Trailing separators are trimmed so that one folder has one stored form: "/media/" becomes
  // "/media", while the roots "/" and "C:\" stay whole.
  const char16_t separator = SeparatorOf(stored);
  while (stored.size() > 1 && stored.back() == separator && !(stored.size() == 3 && stored[1] == u':')) stored.pop_back();
  std::error_code error;
  if (!std::filesystem::is_directory(Native(stored), error)) return E_INVALIDARG;
  Job job;
  job.kind = Job::kFolder;
  job.folder = stored;
  job.recursive = value1 != 0;
  job.block_size = value2 > 0 ? value2 : 10;
  // A mask of record kinds, with -1 for all. A mask of 5 takes kinds 1 and 4 and skips kind 2.
  job.kinds = value3;
  Queue(std::move(job));
  return S_OK;
}

HRESULT CMediaLibrary::ScanItems(const MediaScanRequest* items, int32_t count, int32_t, int32_t) {
  if (!items || count <= 0) return E_INVALIDARG;
  const auto* first = reinterpret_cast<const char16_t*>(items[0].path);
  // Tested before the database check, so cancelling works even when no database is open.
  if (count == 1 && items[0].value == -1 && (!first || !*first)) {
    // Cancel: every queued or running scan of items stops.
    std::lock_guard<std::mutex> guard(work_lock_);
    abort_generation_ = generation_;
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.kind == Job::kFiles; }),
                jobs_.end());
    work_cv_.notify_all();
    return S_OK;
  }
  if (!db_.IsOpen()) return E_FAIL;
  Job job;
  job.kind = Job::kFiles;
  job.event_kind = kEventScanItems;
  for (int32_t i = 0; i < count; ++i) {
    const auto* path = reinterpret_cast<const char16_t*>(items[i].path);
    // Paths are copied, so the caller's buffers are not needed after the return. Entries without a
    // path are skipped, and the call fails only if none is left.
    if (path && *path) job.paths.emplace_back(path);
  }
  if (job.paths.empty()) return E_INVALIDARG;
  Queue(std::move(job));
  return S_OK;
}

HRESULT CMediaLibrary::AbortScanFolder(int32_t, int32_t) {
  std::vector<int32_t> dropped;  // event kinds of folder scans that never ran
  {
    std::lock_guard<std::mutex> guard(work_lock_);
    // Covers the job already running, which ends at its next Proceed.
    abort_generation_ = generation_;
    for (const Job& job : jobs_)
      if (job.kind == Job::kFolder) dropped.push_back(job.event_kind);
    // Monitor changes stay queued. RunChange does not call Proceed, so the raised generation does
    // not stop them either.
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.kind != Job::kChange; }),
                jobs_.end());
  }
  work_cv_.notify_all();
  // A folder scan always ends with its list event, run or not.
  for (int32_t kind : dropped) {
    Event event;
    event.kind = kind;
    event.type = kScanCallbackFolder;
    event.sub_event = kScanFileListNotReady;
    Post(std::move(event));
  }
  return S_OK;
}

HRESULT CMediaLibrary::PauseScan(int32_t) {
  std::lock_guard<std::mutex> guard(work_lock_);
  // No wake-up is needed because no thread waits for a pause to begin. A running scan finishes its
  // current file and then blocks in Proceed.
  paused_ = true;
  return S_OK;
}

HRESULT CMediaLibrary::ResumeScan(int32_t) {
  {
    std::lock_guard<std::mutex> guard(work_lock_);
    paused_ = false;
  }
  work_cv_.notify_all();
  return S_OK;
}

bool CMediaLibrary::StoreFile(const std::u16string& stored, bool* committed, MediaScanItem* item, int32_t kinds) {
  const int32_t kind = KindOfPath(stored);
  // KindOfPath gives zero for a path that is not media.
  if (!kind || (kinds != -1 && !(kinds & kind))) return false;
  const char* table = TableOfType(kind);
  MediaDatabase::Known known;
  const bool exists = db_.FindByPath(table, stored, &known);
  const std::string native = Native(stored);
  ProbedFile probed;
  if (!ProbeFile(stored, native, &probed)) return false;
  // Size and modification time must both match. This keeps a repeated scan from rewriting rows and
  // sending events for untouched files.
  if (exists && known.size == probed.size && known.modified == probed.modified) return false;  // unchanged
  std::vector<RowEdit> edits(1);
  edits[0].kind = exists ? RowEdit::kUpdate : RowEdit::kInsert;
  edits[0].table = table;
  edits[0].key_column = "_id";
  edits[0].key = known.id;
  // Only the columns are moved out; probed.media_date is still read below.
  edits[0].columns = std::move(probed.columns);
  // A failed write reports false, so no event is sent for a row that was not stored.
  if (db_.Apply(edits) < 0) return false;
  *committed = !exists;
  *item = ItemOf(kind, exists ? known.id : edits[0].new_key, stored, probed.media_date);
  return true;
}

void CMediaLibrary::SendItems(int32_t event_kind, int32_t sub_event, std::vector<MediaScanItem>& items) {
  if (items.empty()) return;
  Event event;
  event.kind = event_kind;
  event.type = kScanCallbackFolder;
  event.sub_event = sub_event;
  event.items = std::move(items);
  // A moved-from vector has an unspecified state; clear makes it empty again for the caller, which
  // goes on filling it.
  items.clear();
  Post(std::move(event));
}

// Lists the files, stores each one, removes rows whose files are gone, then posts the closing
// event. Events share one queue, so the closing one comes after all the item events of the scan.
void CMediaLibrary::RunFolder(const Job& job) {
  const char16_t separator = SeparatorOf(job.folder);
  const std::string native_root = Native(job.folder);
  std::vector<std::u16string> files;
  std::error_code error;
  auto visit = [&](const std::filesystem::directory_entry& entry) {
    std::error_code e;
    if (!entry.is_regular_file(e)) return;
    const std::string relative = std::filesystem::relative(entry.path(), native_root, e).generic_string();
    // The path is rebuilt on the folder's stored form, because rows are looked up by stored path
    // and not by native path.
    if (!e) files.push_back(Join(job.folder, lumi::Utf8ToUtf16(relative), separator));
  };
  if (job.recursive) {
    for (std::filesystem::recursive_directory_iterator it(
             native_root, std::filesystem::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error))
      visit(*it);
  } else {
    for (std::filesystem::directory_iterator it(native_root, error), end; !error && it != end; it.increment(error))
      visit(*it);
  }
  // Directory iteration has no specified order; sorting makes the order of rows and events
  // repeatable.
  std::sort(files.begin(), files.end());

  std::vector<MediaScanItem> committed, updated, deleted;
  const size_t block = static_cast<size_t>(job.block_size);
  bool aborted = false;
  for (const std::u16string& path : files) {
    if (!Proceed(job)) {
      aborted = true;
      break;
    }
    bool is_new = false;
    MediaScanItem item;
    if (!StoreFile(path, &is_new, &item, job.kinds)) continue;
    auto& list = is_new ? committed : updated;
    list.push_back(item);
    // New and changed files are collected apart because an event carries one sub-event for all its
    // items. With a block size of 10, 25 new files go out as 10, 10 and, after the loop, 5.
    if (list.size() >= block) SendItems(job.event_kind, is_new ? kScanCommitted : kScanUpdated, list);
  }
  // Sent even after an abort, since these rows are already written.
  SendItems(job.event_kind, kScanCommitted, committed);
  SendItems(job.event_kind, kScanUpdated, updated);
  if (!aborted) {
    // Rows whose files have gone.
    for (int32_t kind : {1, 2, 4}) {
      if (job.kinds != -1 && !(job.kinds & kind)) continue;
      for (const auto& row : db_.RowsUnderFolder(TableOfType(kind), job.folder, job.recursive, separator)) {
        std::error_code e;
        // Each file is checked on disk rather than against the list above, so a listing cut short
        // by an error removes no rows. If the check itself fails, the row is kept.
        if (std::filesystem::exists(Native(row.path), e) || e) continue;
        std::vector<RowEdit> edits(1);
        edits[0].kind = RowEdit::kDelete;
        edits[0].table = TableOfType(kind);
        edits[0].key_column = "_id";
        edits[0].key = row.id;
        if (db_.Apply(edits) < 0) continue;
        deleted.push_back(ItemOf(kind, row.id, row.path, 0));
        if (deleted.size() >= block) SendItems(job.event_kind, kScanDeleted, deleted);
      }
    }
    SendItems(job.event_kind, kScanDeleted, deleted);
  }
  Event done;
  done.kind = job.event_kind;
  done.type = kScanCallbackFolder;
  done.sub_event = aborted ? kScanFileListNotReady : kScanFileListReady;
  Post(std::move(done));
}

// Sends at most one event for new files and one for changed files, with no blocks and no closing
// event. After an abort, what was stored is still reported.
void CMediaLibrary::RunFiles(const Job& job) {
  std::vector<MediaScanItem> committed, updated;
  for (const std::u16string& path : job.paths) {
    if (!Proceed(job)) break;
    bool is_new = false;
    MediaScanItem item;
    if (!StoreFile(path, &is_new, &item, -1)) continue;
    (is_new ? committed : updated).push_back(item);
  }
  SendItems(job.event_kind, kScanCommitted, committed);
  SendItems(job.event_kind, kScanUpdated, updated);
}

HRESULT CMediaLibrary::MonitorFolder(const char16_t* folder, int32_t, int32_t) {
  if (!folder || !*folder) return E_INVALIDARG;
  if (!db_.IsOpen()) return E_FAIL;
  if (!monitor_) {
    // Created on first use and then shared by all watched folders.
    monitor_ = FolderMonitor::Create(this);
    if (!monitor_) return E_FAIL;
  }
  return monitor_->Watch(folder) ? S_OK : E_FAIL;
}

HRESULT CMediaLibrary::DiscardFolder(const char16_t* folder) {
  if (!folder || !monitor_) return E_INVALIDARG;
  return monitor_->Discard(folder) ? S_OK : E_INVALIDARG;
}

void CMediaLibrary::OnMonitorChange(const std::u16string& stored, int32_t change, const std::u16string& old_stored) {
  Job job;
  job.kind = Job::kChange;
  // RunChange reads both entries, so the old path is passed even when it is empty.
  job.paths = {stored, old_stored};
  job.change = change;
  Queue(std::move(job));
}

void CMediaLibrary::RunChange(const Job& job) {
  const std::u16string& path = job.paths[0];
  const std::u16string& old_path = job.paths[1];
  const int32_t kind = KindOfPath(path);
  if (!kind) return;
  MediaMonitorRecord record{};
  record.mediaKind = kind;
  record.tableMask = static_cast<uint32_t>(kind);
  lumi::SetFixedText(record.path, path);
  lumi::SetFixedText(record.secondPath, old_path);
  int32_t sub_event = job.change;
  auto remove_row = [&](const std::u16string& gone) {
    MediaDatabase::Known known;
    if (!db_.FindByPath(TableOfType(kind), gone, &known)) return false;
    std::vector<RowEdit> edits(1);
    edits[0].kind = RowEdit::kDelete;
    edits[0].table = TableOfType(kind);
    edits[0].key_column = "_id";
    edits[0].key = known.id;
    if (db_.Apply(edits) < 0) return false;
    record.value1 = static_cast<int32_t>(known.id);
    return true;
  };
  if (sub_event == kMonitorDeleted) {
    if (!remove_row(path)) return;
  } else {
    // A rename is a delete followed by a store, so the file gets a new row. The result is ignored
    // because the old path may never have had one.
    if (sub_event == kMonitorRenamed && !old_path.empty()) remove_row(old_path);
    bool is_new = false;
    MediaScanItem item;
    if (!StoreFile(path, &is_new, &item, -1)) return;  // unchanged or not media: nothing to tell
    // A modified file that had no row yet is new to the library and is reported as added.
    if (sub_event == kMonitorModified && is_new) sub_event = kMonitorAdded;
    record.value1 = item.recordId;
    record.mediaDate = item.mediaDate;
    SYSTEMTIME fields{};
    const bool ok = kind == 1 ? lumi::FileTimeToFields(item.mediaDate, &fields)
                              : lumi::LocalFieldsOfFileTime(item.mediaDate, &fields);
    // If the conversion fails, year and month stay at the zero the record was initialised with.
    if (ok) {
      record.value3 = fields.wYear;
      record.value4 = fields.wMonth;
    }
  }
  Event event;
  event.kind = kEventMonitor;
  event.service = true;
  event.type = kServiceMonitor;
  event.sub_event = sub_event;
  // Rounds up to whole 8-byte units: 20 bytes would need (20 + 7) / 8 = 3 units, or 24 bytes. The
  // int64_t storage gives the callback an aligned record.
  event.record.resize((sizeof(record) + 7) / 8);
  std::memcpy(event.record.data(), &record, sizeof(record));
  Post(std::move(event));
}

}  // namespace medialib
