// PyHubnote: the touch-shell module's object.
//
// Writes messages, media status and requests for the touch shell through
// CShellMessenger, watches the shell's Messages folder (and on request its
// Controls folder) from a monitor thread, writes media status from a writer
// thread of its own, and hands "ACTION FEEDBACK" and "UPLOAD FEEDBACK"
// events to one script callable through its callback window, so the script
// is called on the thread that made the object when that thread pumps.
//
// Threads: the script thread (every method, the window's messages), the
// monitor thread, the writer thread. Each queue has its own lock, held only
// while one item goes in or out. Each thread that touches files has its own
// messenger.
#pragma once

#include <Python.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "PyHubnote/shell_messenger.h"
#include "common/py_callback.h"
#include "dirwatch/dir_watch.h"
#include "sync/sync.h"

constexpr UINT WM_HUBNOTE_ACTION_FEEDBACK = 1124;
constexpr UINT WM_HUBNOTE_UPLOAD_FEEDBACK = 1125;

class PyHubnote : public PyCallbackWnd {
 public:
  static constexpr int kMaxWatches = 10;
  static constexpr int kReadTries = 30;
  static constexpr DWORD kReadRetryMs = 100;
  // Two notices for one name this close together mean one finished write.
  static constexpr DWORD kNoticePairMs = 250;

  PyHubnote();
  ~PyHubnote() override;

  // Caller holds the interpreter lock. None clears the callable. Returns 1.
  int SetCallback(PyObject* callable);
  // Watches the Messages folder and starts the monitor. Returns 1, also
  // when there is no Messages folder (then nothing is watched); while the
  // monitor runs it changes nothing.
  int Initialize();
  // Stops the threads and ends the watches; safe to call again.
  void Uninitialize();
  // Also watches the Controls folder: 1 when it is watched, else 0.
  int Add_Monitor();
  int SendGeneralInfo(const char16_t* kind, const char16_t* icon, const char16_t* title, const char16_t* text);
  // `async` 0 writes now and answers the writer's result; otherwise the
  // writer thread writes it and the answer is 1.
  int SendMusicInfo(const char16_t* action, int duration, int progress, const char16_t* album,
                    const char16_t* artist, const char16_t* song_title, const char16_t* file_path, int async = 1);
  int SendWebBrowserRequest(const char16_t* action);
  // 1 when the kind's message expired less than 12 hours ago (or not yet)
  // and its feedback was queued, else 0.
  int CheckGeneralInfoExpiration(const char16_t* kind);

  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  struct MusicRecord {
    std::u16string action;
    int duration;
    int progress;
    std::u16string album, artist, song_title, file_path;
  };
  struct UploadRecord {
    std::u16string kind, icon, title, text;
  };

  int Init_Monitor();
  bool AddWatch(uintptr_t key, const std::string& folder);
  void StartMonitor();
  void MonitorThread();
  // False when a stop came during the tries.
  bool OnShellFileChanged(const std::string& name, CShellMessenger* messenger);
  void MediaStatusThread();
  void QueueUpload(const ShellFileRecord& record);

  CShellMessenger messenger_;  // the script thread's

  std::unique_ptr<lumi::DirWatchPort> port_;
  int watch_count_ = 0;
  lumi::Thread monitor_;
  HANDLE monitor_stop_ = nullptr;  // manual reset: set while a stop is under way

  lumi::Thread writer_;
  HANDLE writer_stop_ = nullptr;  // auto reset
  HANDLE writer_work_ = nullptr;  // auto reset

  std::mutex action_lock_;
  std::deque<std::u16string> actions_;
  std::mutex music_lock_;
  std::deque<MusicRecord> music_;
  std::mutex upload_lock_;
  std::deque<UploadRecord> uploads_;
};
