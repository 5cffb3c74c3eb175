/*
 * Turns directory-watch completions into change calls on the library. Watch walks a folder tree
 * and registers each directory with the port under its own number, keeping the stored spelling of
 * its path in entries_. The reader thread looks a completion's number up there and joins that
 * spelling with the changed name. lock_ guards the entries, the key counter and the stop flag.
 */
#include "folder_monitor.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "dirwatch/dir_watch.h"
#include "media_library.h"
#include "media_library_object.h"
#include "paths/paths.h"
#include "types/text.h"

namespace medialib {
namespace {

class DirWatchMonitor : public FolderMonitor {
 public:
  DirWatchMonitor(CMediaLibrary* library, std::unique_ptr<lumi::DirWatchPort> port)
      : library_(library), port_(std::move(port)) {
    // Started in the body, once the members exist, because Loop uses them straight away.
    thread_ = std::thread([this] { Loop(); });
  }

  ~DirWatchMonitor() override {
    {
      // The flag is set before the wake-up is posted; otherwise the reader could wake, see false
      // and block again.
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    port_->Post(0);  // wakes the reader
    if (thread_.joinable()) thread_.join();
  }

  bool Watch(const std::u16string& folder) override {
    const std::string native = lumi::ToNativePath(folder);
    std::error_code error;
    if (native.empty() || !std::filesystem::is_directory(native, error)) return false;
    // A backslash or a drive prefix picks the backslash: "D:" gives '\\', "/home/a" gives '/'.
    const char16_t separator = folder.find(u'\\') != std::u16string::npos || (folder.size() >= 2 && folder[1] == u':')
                                   ? u'\\'
                                   : u'/';
    // Only the top folder decides the result; a subfolder that cannot be added is passed over.
    if (!Add(folder, native, separator)) return false;
    for (std::filesystem::recursive_directory_iterator
             it(native, std::filesystem::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
      std::error_code e;
      if (!it->is_directory(e)) continue;
      const std::string relative = std::filesystem::relative(it->path(), native, e).generic_string();
      std::u16string stored = folder;
      if (stored.back() != separator) stored.push_back(separator);
      // Keeps the caller's spelling of the root: "C:\Music" and relative "Rock/Live" give
      // "C:\Music\Rock\Live".
      for (char16_t c : lumi::Utf8ToUtf16(relative)) stored.push_back(c == u'/' ? separator : c);
      Add(stored, it->path().string(), separator);
    }
    return true;
  }

  bool Discard(const std::u16string& folder) override {
    std::lock_guard<std::mutex> guard(lock_);
    bool found = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
      const std::u16string& stored = it->second.stored;
      // The character after the prefix must be a separator, so "C:\Music" takes in "C:\Music\Rock"
      // but not "C:\Music2".
      const bool below = stored.size() > folder.size() && stored.compare(0, folder.size(), folder) == 0 &&
                         (stored[folder.size()] == u'/' || stored[folder.size()] == u'\\');
      if (stored == folder || below) {
        port_->Remove(it->first);
        it = entries_.erase(it);
        found = true;
      } else {
        ++it;
      }
    }
    return found;
  }

 private:
  struct Entry {
    std::u16string stored;
    char16_t separator;
  };

  bool Add(const std::u16string& stored, const std::string& native, char16_t separator) {
    // Held over both the port call and the insert, so the reader cannot look a key up before its
    // entry is there.
    std::lock_guard<std::mutex> guard(lock_);
    const uintptr_t key = next_key_++;
    if (!port_->Add(key, native, lumi::DirWatchFilter::kNamesAndWrites)) return false;
    entries_[key] = Entry{stored, separator};
    return true;
  }

  void Loop() {
    while (true) {
      lumi::DirCompletion completion;
      if (!port_->Get(&completion, INFINITE)) continue;
      Entry entry;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_) return;
        const auto it = entries_.find(completion.key);
        // A completion of a folder already discarded ends here; keys are not reused, so it cannot
        // hit a newer entry.
        if (it == entries_.end()) continue;
        // Copied so that the library is called without the lock held.
        entry = it->second;
      }
      std::u16string old_name;
      for (const lumi::DirChange& change : completion.changes) {
        std::u16string path = entry.stored;
        if (path.back() != entry.separator) path.push_back(entry.separator);
        path += lumi::Utf8ToUtf16(change.name);
        switch (change.action) {
          case FILE_ACTION_ADDED: library_->OnMonitorChange(path, kMonitorAdded, u""); break;
          case FILE_ACTION_MODIFIED: library_->OnMonitorChange(path, kMonitorModified, u""); break;
          case FILE_ACTION_REMOVED: library_->OnMonitorChange(path, kMonitorDeleted, u""); break;
          // Held until the new name follows in the same completion; a new name without one is
          // reported with an empty old name.
          case FILE_ACTION_RENAMED_OLD_NAME: old_name = path; break;
          case FILE_ACTION_RENAMED_NEW_NAME:
            library_->OnMonitorChange(path, kMonitorRenamed, old_name);
            old_name.clear();
            break;
          default: break;  // overflow: the next scan catches up
        }
      }
    }
  }

  // Not owned; it must outlive the monitor, whose destructor joins the thread that calls it.
  CMediaLibrary* library_;
  std::unique_ptr<lumi::DirWatchPort> port_;
  std::mutex lock_;
  std::map<uintptr_t, Entry> entries_;
  // Starts at 1, which leaves 0 for the destructor's wake-up.
  uintptr_t next_key_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<FolderMonitor> FolderMonitor::Create(CMediaLibrary* library) {
  auto port = lumi::DirWatchPort::Create();
  if (!port) return nullptr;
  return std::make_unique<DirWatchMonitor>(library, std::move(port));
}

}  // namespace medialib
