// Folder monitoring of the stand-in: the platform's directory watch (names
// and writes), one entry per folder, read on the monitor's own thread. A
// change becomes a job of the library's worker, which writes the row and
// then sends the "Monitor" event.
#pragma once

#include <memory>
#include <string>

namespace medialib {

class CMediaLibrary;

class FolderMonitor {
 public:
  // Null when no watch can be made.
  static std::unique_ptr<FolderMonitor> Create(CMediaLibrary* library);
  virtual ~FolderMonitor() = default;
  // Watches the folder and every folder below it (stored form of the path).
  virtual bool Watch(const std::u16string& folder) = 0;
  virtual bool Discard(const std::u16string& folder) = 0;
};

}  // namespace medialib
