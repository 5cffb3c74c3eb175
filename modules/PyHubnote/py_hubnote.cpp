/*
 * Moves shell files in and out on two background threads and hands the results to a script
 * callable from the window's messages. A change notice reaches MonitorThread through port_,
 * OnShellFileChanged reads the file, and the result waits in a locked queue until a posted message
 * makes OnMessage drain it. Media status goes the other way: SendMusicInfo queues a record and an
 * event wakes MediaStatusThread to write it. Call Initialize before Add_Monitor, because
 * Init_Monitor removes the watches it finds. Uninitialize joins both threads before it frees what
 * they wait on.
 */
#include "PyHubnote/py_hubnote.h"

#include <sys/stat.h>

#include <map>
#include <new>

#include "common/dump_msg.h"
#include "common/trace_log.h"
#include "types/hresult.h"
#include "types/text.h"

namespace {

// Key 0 is left to the stop completion that Uninitialize posts, so watches start at 1.
constexpr uintptr_t kMessagesKey = 1;

bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The kind a watched name stands for, or null for other names.
const char16_t* KindOfName(const std::string& name) {
  // The strings returned here are the kinds that ReadShellFile takes.
  if (lumi::EqualsNoCase(name, CShellMessenger::kControlFileName)) return u"Music";
  if (lumi::EqualsNoCase(name, CShellMessenger::kVideoMessageFileName)) return u"Video";
  if (lumi::EqualsNoCase(name, CShellMessenger::kPhotoMessageFileName)) return u"Photo";
  return nullptr;
}

void ClearRecord(ShellFileRecord* record) { *record = ShellFileRecord{}; }

}  // namespace

PyHubnote::PyHubnote() = default;

PyHubnote::~PyHubnote() {
  // The threads are joined first, since the monitor may be waiting on the event that is closed
  // next.
  Uninitialize();
  if (monitor_stop_) CloseHandle(monitor_stop_);
}

int PyHubnote::SetCallback(PyObject* callable) {
  DumpMsgA("PyHubnote::SetCallback() Start");
  SetCallable(callable);
  return 1;
}

int PyHubnote::Initialize() {
  // A second start while the monitor runs would race the first for its stop.
  if (monitor_.Running()) return 1;
  Init_Monitor();
  return 1;
}

bool PyHubnote::AddWatch(uintptr_t key, const std::string& folder) {
  // The port is made at the first watch and shared by later ones, so one Get loop serves them.
  if (!port_) port_ = lumi::DirWatchPort::Create();
  return port_ && port_->Add(key, folder, lumi::DirWatchFilter::kLastWrite);
}

int PyHubnote::Init_Monitor() {
  const std::string folder = messenger_.GetMessagesFolder();
  if (!IsFolder(folder)) return 0;
  // This entry becomes the first and only one; any earlier ones are closed.
  if (port_) {
    for (uintptr_t key = 1; key <= kMaxWatches; ++key) port_->Remove(key);
  }
  watch_count_ = 0;
  if (!AddWatch(kMessagesKey, folder)) {
    DumpMsgA("PyHubnote::Init_Monitor() - Init failed");
    return 0;
  }
  watch_count_ = 1;
  StartMonitor();
  return 1;
}

void PyHubnote::StartMonitor() {
  // A monitor that ended by itself still has a handle, which is joined before a new thread takes
  // its place.
  if (monitor_.Handle()) {
    monitor_.Join();
    monitor_ = lumi::Thread();
  }
  if (!monitor_stop_) monitor_stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Uninitialize leaves this event set. Without the reset, the first failed read would end the new
  // thread at once.
  ResetEvent(monitor_stop_);
  monitor_.Start([this] { MonitorThread(); });
}

int PyHubnote::Add_Monitor() {
  const std::string folder = messenger_.GetControlsFolder();
  if (!IsFolder(folder) || watch_count_ >= kMaxWatches) return 0;
  // After Initialize the first call takes key 2. The count rises only on success, so a failed key
  // is used again. No thread starts here: a running monitor gets the new notices through the same
  // port.
  if (!AddWatch(static_cast<uintptr_t>(watch_count_ + 1), folder)) {
    DumpMsgA("PyHubnote::Add_Monitor() - Add failed");
    return 0;
  }
  ++watch_count_;
  return 1;
}

void PyHubnote::Uninitialize() {
  if (monitor_.Running() || monitor_.Handle()) {
    // Both signals are needed: the event ends a wait between read tries, the posted key 0 ends the
    // wait in Get.
    if (monitor_stop_) SetEvent(monitor_stop_);
    if (port_) port_->Post(0);
    monitor_.Join();
    monitor_ = lumi::Thread();
  }
  if (writer_stop_) {
    SetEvent(writer_stop_);
    writer_.Join();
    writer_ = lumi::Thread();
    // Closed after the join, because the writer waits on both handles. The nulls let a later
    // SendMusicInfo start a new writer.
    CloseHandle(writer_stop_);
    CloseHandle(writer_work_);
    writer_stop_ = writer_work_ = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(music_lock_);
    // Records not yet written are dropped.
    music_.clear();
  }
  port_.reset();
  watch_count_ = 0;
}

int PyHubnote::SendGeneralInfo(const char16_t* kind, const char16_t* icon, const char16_t* title,
                               const char16_t* text) {
  return messenger_.WriteMessageFile(kind, icon, title, text);
}

int PyHubnote::SendMusicInfo(const char16_t* action, int duration, int progress, const char16_t* album,
                             const char16_t* artist, const char16_t* song_title, const char16_t* file_path,
                             int async) {
  if (!async) {
    return messenger_.WriteMediaStatusFile(action, duration, progress, album, artist, song_title, file_path);
  }
  try {
    if (!writer_stop_) {
      writer_stop_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
      writer_work_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
      writer_.Start([this] { MediaStatusThread(); });
    }
    // The writer reads the strings after this call has returned, so they are copied; null becomes
    // empty text.
    auto text = [](const char16_t* t) { return t ? std::u16string(t) : std::u16string(); };
    {
      std::lock_guard<std::mutex> lock(music_lock_);
      music_.push_back(MusicRecord{text(action), duration, progress, text(album), text(artist), text(song_title),
                                   text(file_path)});
    }
    // Set after the push, so the woken writer finds the record. Several sets may merge into one
    // wake, which is why the writer empties the whole queue.
    SetEvent(writer_work_);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int PyHubnote::SendWebBrowserRequest(const char16_t* action) { return messenger_.WriteRequestFile(action); }

int PyHubnote::CheckGeneralInfoExpiration(const char16_t* kind) {
  try {
    auto record = std::make_unique<ShellFileRecord>();
    ClearRecord(record.get());
    CShellMessenger reader;
    if (!reader.ReadShellFile(record.get(), kind)) return 0;
    // WriteMessageFile dates a message kExpirationSeconds ahead, so one written at time T passes
    // until T plus twice that span.
    if (CShellMessenger::CurrentTime() - record->expiration >= CShellMessenger::kExpirationSeconds) return 0;
    QueueUpload(*record);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void PyHubnote::QueueUpload(const ShellFileRecord& record) {
  {
    std::lock_guard<std::mutex> lock(upload_lock_);
    uploads_.push_back(UploadRecord{record.kind, record.icon, record.title, record.text});
  }
  PostMessageW(Window(), WM_HUBNOTE_UPLOAD_FEEDBACK, 0, 0);
}

void PyHubnote::MonitorThread() {
  struct NoticeState {
    int count = 0;
    DWORD previous = 0;
  };
  // Kept per name, so one file's notices never pair with another's.
  std::map<std::string, NoticeState> notices;
  CShellMessenger messenger;
  lumi::DirCompletion completion;
  while (port_->Get(&completion, INFINITE)) {
    if (completion.key == 0) return;
    for (const lumi::DirChange& change : completion.changes) {
      if (change.action != FILE_ACTION_MODIFIED || !KindOfName(change.name)) continue;
      // KindOfName ignores case, so the lower-case key makes differently cased notices of one file
      // share a state.
      NoticeState& state = notices[lumi::AsciiLower(change.name)];
      bool handle = false;
      // Notices at ticks 1000 and 1100 make a pair, and the second is handled. With 1000, 1300 and
      // 1400 the first gap of 300 is too long, so 1300 becomes the new first and 1400 completes
      // the pair.
      if (state.count == 0) {
        state.count = 1;
      } else if (change.tick - state.previous <= kNoticePairMs) {
        handle = true;
        state.count = 0;
      }
      state.previous = change.tick;
      if (handle && !OnShellFileChanged(change.name, &messenger)) return;
    }
  }
}

bool PyHubnote::OnShellFileChanged(const std::string& name, CShellMessenger* messenger) {
  const char16_t* kind = KindOfName(name);
  if (!kind) return true;
  auto record = std::make_unique<ShellFileRecord>();
  bool read = false;
  // A file still being written may fail to read or parse, hence 30 tries with 29 waits of 100 ms,
  // about 2.9 seconds of waiting.
  for (int attempt = 1; attempt <= kReadTries; ++attempt) {
    // A failed try may have filled some fields, and ReadShellFile does not clear them.
    ClearRecord(record.get());
    if (messenger->ReadShellFile(record.get(), kind)) {
      read = true;
      break;
    }
    DumpMsgA("PyHubnote::OnShellFileChanged() - read %d failed", attempt);
    if (attempt == kReadTries) break;
    // A timed wait on the stop event, so a stop ends the tries at once.
    if (WaitForSingleObject(monitor_stop_, kReadRetryMs) == WAIT_OBJECT_0) return false;
  }
  // Giving up on one file keeps the monitor running.
  if (!read) return true;
  if (std::u16string_view(kind) == u"Music") {
    {
      std::lock_guard<std::mutex> lock(action_lock_);
      actions_.push_back(record->action);
    }
    PostMessageW(Window(), WM_HUBNOTE_ACTION_FEEDBACK, 0, 0);
  } else {
    QueueUpload(*record);
  }
  return true;
}

void PyHubnote::MediaStatusThread() {
  CShellMessenger messenger;
  const HANDLE events[] = {writer_stop_, writer_work_};
  for (;;) {
    // With both events set the lower index wins, so a stop comes before work. A failed wait also
    // ends the thread.
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    for (;;) {
      MusicRecord record;
      {
        std::lock_guard<std::mutex> lock(music_lock_);
        if (music_.empty()) break;
        record = std::move(music_.front());
        music_.pop_front();
      }
      messenger.WriteMediaStatusFile(record.action.c_str(), record.duration, record.progress, record.album.c_str(),
                                     record.artist.c_str(), record.song_title.c_str(), record.file_path.c_str());
      // Checked between records, so a stop does not wait for a long queue.
      if (WaitForSingleObject(writer_stop_, 0) == WAIT_OBJECT_0) return;
    }
  }
}

LRESULT PyHubnote::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_HUBNOTE_ACTION_FEEDBACK) {
    // One message empties the queue, so a later one may find nothing to do.
    for (;;) {
      std::u16string action;
      {
        std::lock_guard<std::mutex> lock(action_lock_);
        if (actions_.empty()) break;
        action = std::move(actions_.front());
        actions_.pop_front();
      }
      CallWithGIL("uu", u"ACTION FEEDBACK", action.c_str());
    }
  } else if (message == WM_HUBNOTE_UPLOAD_FEEDBACK) {
    for (;;) {
      UploadRecord upload;
      {
        std::lock_guard<std::mutex> lock(upload_lock_);
        if (uploads_.empty()) break;
        upload = std::move(uploads_.front());
        uploads_.pop_front();
      }
      // The lock is free during the call: the script may call CheckGeneralInfoExpiration, whose
      // QueueUpload takes the same mutex and would hang.
      CallWithGIL("uuuuu", u"UPLOAD FEEDBACK", upload.kind.c_str(), upload.icon.c_str(), upload.title.c_str(),
                  upload.text.c_str());
    }
  }
  return PyCallbackWnd::OnMessage(message, wparam, lparam);
}
