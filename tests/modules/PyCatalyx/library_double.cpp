// A double of the media library component: sends the events a test asks
// for from its own thread, answers one-record queries, fails on demand, and
// writes down every call of the module's object, scan and thread operations
// with its arguments, in the order they come.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/com_runtime.h"
#include "library_double.h"
#include "media_library.h"

namespace {

// Rises in the Double constructor and falls in its destructor, after the event threads are joined,
// so zero means that no object and no event thread is left.
std::atomic<int> g_live{0};
// Nothing here resets this count, so a test that follows another in the same process has to
// compare it with an earlier reading.
std::atomic<int> g_stops{0};
// Bit mask of the kDoubleFail flags. It belongs to the process, not to an object, so a value set
// before the module creates its library already applies to that library.
std::atomic<int> g_fail{0};

// Kept apart from g_lock so that logging a call never waits for a test that is sending an event.
std::mutex g_calls_lock;
std::string g_calls;  // one line per call

void Record(const std::string& call) {
  std::lock_guard<std::mutex> guard(g_calls_lock);
  g_calls += call;
  g_calls += '\n';
}

// The cast prints negative values as their 32-bit pattern: -1 becomes 0xFFFFFFFF. That is ten
// characters and a terminator, so 16 bytes are enough.
std::string Hex(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// The module's texts are ASCII in these tests; anything else shows as '?'.
std::string Narrow(const char16_t* text) {
  // Null is written without quotes, so the log tells a missing text from the text 'null'.
  if (!text) return "null";
  std::string narrow;
  // Works on single UTF-16 units, so a character outside the basic plane shows as two question
  // marks.
  for (; *text; ++text) narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
  return "'" + narrow + "'";
}

std::string CallbackName(IQV_CALLBACK* callback) { return callback ? "callback" : "null"; }

// A fixed record of type 1. Integer field 2 reads as 7 and every other read fails; the setters
// report success but store nothing, so a written value can't be read back.
class DoubleRecord : public CUnknown, public IMediaRecord {
 public:
  DoubleRecord() : CUnknown("DoubleRecord", nullptr) {}
  DECLARE_IUNKNOWN
  int32_t GetRecordType() override { return 1; }
  // The output is written on failure too, as 0, so a caller that ignores the result reads a
  // defined value.
  HRESULT GetInt(int32_t field, int32_t* out) override {
    *out = field == 2 ? 7 : 0;
    return field == 2 ? S_OK : E_INVALIDARG;
  }
  HRESULT GetInt64(int32_t, int64_t*) override { return E_INVALIDARG; }
  HRESULT GetString(int32_t, const char16_t**, int32_t*) override { return E_INVALIDARG; }
  HRESULT GetBlob(int32_t, const uint8_t**, int32_t*) override { return E_INVALIDARG; }
  HRESULT SetInt(int32_t, int32_t) override { return S_OK; }
  HRESULT SetInt64(int32_t, int64_t) override { return S_OK; }
  HRESULT SetString(int32_t, const char16_t*, int32_t) override { return S_OK; }
  HRESULT SetBlob(int32_t, const uint8_t*, int32_t) override { return S_OK; }
};

class DoubleSet : public CUnknown, public IMediaRecordSet {
 public:
  DoubleSet() : CUnknown("DoubleSet", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT GetCount(int32_t* out) override {
    *out = 1;
    return S_OK;
  }
  // The index is ignored and each call makes a new record, so two reads of the same index give two
  // objects with equal contents.
  HRESULT GetRecord(int32_t, IMediaRecord** out) override {
    auto* record = new DoubleRecord;
    // This reference is the caller's, to be ended with Release. QueryRecords hands out its set in
    // the same way.
    record->NonDelegatingAddRef();
    *out = record;
    return S_OK;
  }
};

class Double;
// Guards g_current. CatalyxDoubleSend takes thread_lock_ while holding this lock, so no code may
// take the two in the opposite order.
std::mutex g_lock;
// The object made last, and the only one the exported send and join functions reach. It isn't
// owned: no reference is held.
Double* g_current = nullptr;

// The two interfaces share the name SetCallback; these faces tell the calls
// apart.
struct LibraryFace : IMediaLibrary {
  // Final, so that Double can't override both SetCallback methods with a single body; it has to
  // implement the two renamed ones instead.
  HRESULT SetCallback(IQV_CALLBACK* callback) final { return LibrarySetCallback(callback); }
  virtual HRESULT LibrarySetCallback(IQV_CALLBACK* callback) = 0;
};
struct ServiceFace : IMediaLibraryService {
  HRESULT SetCallback(IQV_CALLBACK* callback) final { return ServiceSetCallback(callback); }
  virtual HRESULT ServiceSetCallback(IQV_CALLBACK* callback) = 0;
};

class Double : public CUnknown, public LibraryFace, public ServiceFace {
 public:
  explicit Double(IUnknown* outer) : CUnknown("Double", outer) {
    ++g_live;
    std::lock_guard<std::mutex> guard(g_lock);
    g_current = this;
  }
  ~Double() override {
    // Must come first: the event threads capture this object and read its callback members, and
    // destroying a std::thread that hasn't been joined ends the process.
    Join();
    --g_live;
    std::lock_guard<std::mutex> guard(g_lock);
    // A newer object may have taken the place since, and the end of an older one must not clear
    // it.
    if (g_current == this) g_current = nullptr;
  }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    // The cast picks the base whose method table the caller expects. With two interface bases, the
    // addresses differ inside the object.
    if (iid == IID_IMediaLibrary) return GetInterface(static_cast<IMediaLibrary*>(this), out);
    if (iid == IID_IMediaLibraryService) {
      // Checked at each query, so the flag has no effect on a service pointer handed out earlier.
      // The library interface stays available.
      if (g_fail & kDoubleFailService) return E_NOINTERFACE;
      return GetInterface(static_cast<IMediaLibraryService*>(this), out);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  // Starts one thread per event. Two sends without a join between them may therefore arrive in
  // either order. Service events use sub_event and ignore value; scan events do the reverse.
  void Send(std::vector<uint8_t> bytes, bool service, int32_t type, int32_t sub_event, int32_t value) {
    std::lock_guard<std::mutex> guard(thread_lock_);
    threads_.emplace_back([this, bytes = std::move(bytes), service, type, sub_event, value]() mutable {
      // Service events come through the callback the service was given.
      IQV_CALLBACK* callback = service ? service_callback_.load() : callback_.load();
      // The callback is read when the thread runs, not when the event is sent, so an event whose
      // callback has been cleared by then is dropped.
      if (!callback) return;
      // Copies into 8-byte units so that the structures read from it are aligned, with one zeroed
      // unit to spare: 20 bytes give 27 / 8 + 1 = 4 units, or 32 bytes. An empty message still has
      // a valid address.
      std::vector<int64_t> aligned((bytes.size() + 7) / 8 + 1);
      std::memcpy(aligned.data(), bytes.data(), bytes.size());
      if (service) {
        callback->ServiceCallback(type, sub_event, 0, aligned.data());
      } else {
        auto* block = reinterpret_cast<MediaScanBlock*>(aligned.data());
        // The sender can't know where the copy will lie, so the pointer to the items is filled in
        // here. The message must hold a whole MediaScanBlock with its items directly behind it.
        block->items = reinterpret_cast<uintptr_t>(reinterpret_cast<char*>(aligned.data()) + sizeof(MediaScanBlock));
        callback->ScanFolderCallback(type, block, value, nullptr);
      }
    });
  }
  // Swapping the list out hands each thread to exactly one caller and lets the joins run without
  // the lock, so a callback that leads to another Send isn't blocked. It must not run on an event
  // thread, which can't join itself.
  void Join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> guard(thread_lock_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

  HRESULT Open(int32_t flags, int32_t value) override {
    Record("Open(" + std::to_string(flags) + ", " + std::to_string(value) + ")");
    return S_OK;
  }
  HRESULT NewRecord(int32_t, IMediaRecord** out) override { return E_NOTIMPL; }
  HRESULT InsertRecords(IMediaRecord**, int32_t, int32_t, int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT InsertRecord(IMediaRecord*, int32_t, int32_t) override { return E_NOTIMPL; }
  // Succeeds without changing anything unless kDoubleFailEdits is set; DeleteRecords behaves
  // alike. The single-record forms are not implemented.
  HRESULT UpdateRecords(IMediaRecord**, int32_t, int32_t, int32_t, int32_t) override {
    return (g_fail & kDoubleFailEdits) ? E_FAIL : S_OK;
  }
  HRESULT UpdateRecord(IMediaRecord*, int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT QueryRecord(ISQLQuery*, IMediaRecord**, int32_t, int32_t) override { return E_NOTIMPL; }
  // The query isn't looked at: whatever is asked, the answer is a set of one record.
  HRESULT QueryRecords(ISQLQuery*, IMediaRecordSet** out, int32_t, int32_t) override {
    auto* set = new DoubleSet;
    set->NonDelegatingAddRef();
    *out = set;
    return S_OK;
  }
  HRESULT DeleteRecords(IMediaRecord**, int32_t, int32_t, int32_t, int32_t) override {
    return (g_fail & kDoubleFailEdits) ? E_FAIL : S_OK;
  }
  HRESULT DeleteRecord(IMediaRecord*, int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT Reserved13() override { return E_NOTIMPL; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT ScanItems(const MediaScanRequest* items, int32_t count, int32_t mode, int32_t reserved) override {
    std::string call = "ScanItems(";
    // With null items only the count is logged. One item with flags 1, value 5 and path /a, in
    // mode 2, gives "ScanItems([0x1 5 '/a'] 1, 0x2, 0)".
    for (int32_t i = 0; items && i < count; ++i) {
      call += "[" + Hex(items[i].flags) + " " + std::to_string(items[i].value) + " " +
              Narrow(reinterpret_cast<const char16_t*>(items[i].path)) + "] ";
    }
    Record(call + std::to_string(count) + ", " + Hex(mode) + ", " + std::to_string(reserved) + ")");
    return S_OK;
  }
  HRESULT ScanFolder(const char16_t* folder, int32_t value1, int32_t value2, int32_t value3) override {
    Record("ScanFolder(" + Narrow(folder) + ", " + std::to_string(value1) + ", " + std::to_string(value2) + ", " +
           std::to_string(value3) + ")");
    return S_OK;
  }
  HRESULT AbortScanFolder(int32_t value1, int32_t value2) override {
    Record("AbortScanFolder(" + std::to_string(value1) + ", " + std::to_string(value2) + ")");
    return S_OK;
  }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT MonitorFolder(const char16_t* folder, int32_t value1, int32_t value2) override {
    Record("MonitorFolder(" + Narrow(folder) + ", " + std::to_string(value1) + ", " + std::to_string(value2) + ")");
    return S_OK;
  }
  HRESULT DiscardFolder(const char16_t* folder) override {
    Record("DiscardFolder(" + Narrow(folder) + ")");
    return S_OK;
  }
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT LibrarySetCallback(IQV_CALLBACK* callback) override {
    Record("SetCallback(" + CallbackName(callback) + ")");
    callback_ = callback;
    return S_OK;
  }
  HRESULT Reserved24() override { return E_NOTIMPL; }
  HRESULT BeginEventThread(int32_t database, int32_t kind) override {
    Record("BeginEventThread(" + std::to_string(database) + ", " + std::to_string(kind) + ")");
    return S_OK;
  }
  HRESULT EndEventThread(int32_t database, int32_t kind) override {
    // Logged before the wait, so the line marks when the module asked, not when the last event
    // ended.
    Record("EndEventThread(" + std::to_string(database) + ", " + std::to_string(kind) + ")");
    Join();  // the events in flight finish first
    return S_OK;
  }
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
  HRESULT ResumeScan(int32_t reserved) override {
    Record("ResumeScan(" + std::to_string(reserved) + ")");
    return S_OK;
  }
  HRESULT PauseScan(int32_t reserved) override {
    Record("PauseScan(" + std::to_string(reserved) + ")");
    return S_OK;
  }
  HRESULT Reserved43() override { return E_NOTIMPL; }
  HRESULT GetITunesPlaylistCount(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetITunesPlaylist(int32_t, ITunesPlaylistRecord*) override { return E_NOTIMPL; }
  // Reports two tracks for any playlist, though reading the tracks themselves is not implemented.
  HRESULT GetITunesTrackCount(int32_t, int32_t* count) override {
    *count = 2;
    return S_OK;
  }
  HRESULT GetITunesTrack(int32_t, int32_t, ITunesTrackRecord*) override { return E_NOTIMPL; }
  HRESULT GetITunesTracks(int32_t, int32_t, int32_t, ITunesTrackRecord*) override { return E_NOTIMPL; }
  HRESULT CreateITunesPlaylist(const char16_t*, const char16_t* const*, int32_t) override { return S_OK; }
  HRESULT DeleteITunesPlaylist(int32_t) override { return E_NOTIMPL; }
  HRESULT LaunchITunes() override { return E_NOTIMPL; }
  HRESULT Reserved52() override { return E_NOTIMPL; }
  HRESULT GetITunesStatus() override { return 0; }
  HRESULT Start(int32_t flags) override {
    Record("Start(" + std::to_string(flags) + ")");
    return S_OK;
  }
  HRESULT Stop() override {
    Record("Stop()");
    // Counted as well as logged, because taking the log clears it while this number stays.
    ++g_stops;
    return S_OK;
  }
  HRESULT ServiceSetCallback(IQV_CALLBACK* callback) override {
    // The prefix keeps this line apart from the library's own SetCallback in the log.
    Record("Service.SetCallback(" + CallbackName(callback) + ")");
    service_callback_ = callback;
    return S_OK;
  }

 private:
  // Both pointers are borrowed, without a reference, so a callback must live until the events
  // using it are joined. They are atomic because event threads read them while the module may be
  // setting them.
  std::atomic<IQV_CALLBACK*> callback_{nullptr};
  std::atomic<IQV_CALLBACK*> service_callback_{nullptr};
  std::mutex thread_lock_;
  // Finished threads stay in the list until the next Join.
  std::vector<std::thread> threads_;
};

}  // namespace

#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

DOUBLE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (clsid != CLSID_QVMediaLibrary) return CLASS_E_CLASSNOTAVAILABLE;
  return lumi::MakeClassFactory(
      [](IUnknown* outer, REFIID wanted, void** object) { return lumi::NewComObject<Double>(outer, wanted, object); },
      iid, out);
}
// S_FALSE asks COM to keep the library loaded, so the counters and the log outlive the objects.
DOUBLE_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }

// Copies the bytes before returning, so the caller may reuse its buffer at once. Without a live
// object the event is silently dropped.
DOUBLE_EXPORT void CatalyxDoubleSend(const void* bytes, size_t size, int service, int type, int sub_event, int value) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_current) return;
  const auto* p = static_cast<const uint8_t*>(bytes);
  g_current->Send(std::vector<uint8_t>(p, p + size), service != 0, type, sub_event, value);
}
DOUBLE_EXPORT void CatalyxDoubleJoin() {
  Double* current;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Only the pointer is read under the lock. Joining while holding it would deadlock if a
    // callback created or destroyed a Double, since both need g_lock.
    current = g_current;
  }
  if (current) current->Join();
}
// Replaces the whole mask: 3 turns on both failures, 0 turns them off.
DOUBLE_EXPORT void CatalyxDoubleFail(int what) { g_fail = what; }
DOUBLE_EXPORT int CatalyxDoubleLive() { return g_live; }
DOUBLE_EXPORT int CatalyxDoubleStops() { return g_stops; }
// When they fit into `size` bytes with a terminator, copies the calls
// written down since the last take (one per line) and forgets them; returns
// their length either way.
DOUBLE_EXPORT size_t CatalyxDoubleTakeCalls(char* out, size_t size) {
  std::lock_guard<std::mutex> guard(g_calls_lock);
  const size_t length = g_calls.size();
  // The size must exceed the length because of the terminator: "Stop()" and its newline are 7
  // characters and need 8 bytes. A null buffer only asks for the length and leaves the log as it
  // is.
  if (out && size > length) {
    std::memcpy(out, g_calls.c_str(), length + 1);
    g_calls.clear();
  }
  return length;
}
