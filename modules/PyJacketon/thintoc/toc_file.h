// The generator's file layer: read-only binary files. Each generator has an
// instance of its own. While an instance is stopped every operation fails
// with kFileNotStarted. Each failure is also kept in the instance's
// last-error slot, which TakeLastError empties.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "thintoc/toc_codes.h"

namespace lumi::thintoc {

// An open file; its descriptor is closed when it goes away, so a file is
// never left open by an early return.
class TocFile {
 public:
  explicit TocFile(int fd) : fd_(fd) {}
  TocFile(const TocFile&) = delete;
  TocFile& operator=(const TocFile&) = delete;
  ~TocFile();
  int fd() const { return fd_; }
  int ReleaseFd();

 private:
  int fd_;
};

class TocFileLayer {
 public:
  TocResult Start();  // kFileAlreadyStarted when running
  TocResult Stop();   // kFileNotStarted when not running
  bool Started() const;

  // Opens a disc path (either separator, names matched without case).
  TocResult Open(const char* path, std::unique_ptr<TocFile>* file);
  // Reads up to `size` bytes; fewer only at the end of the file.
  TocResult Read(TocFile* file, void* buffer, size_t size, size_t* read);
  // Origin 0 (start), 1 (current), 2 (end); any other is kFileNotFound.
  TocResult Seek(TocFile* file, int64_t offset, int origin, uint64_t* position);
  // Seeks to `offset` from the start, then reads; a seek that does not land
  // on `offset` fails.
  TocResult ReadAt(TocFile* file, uint64_t offset, void* buffer, size_t size, size_t* read);
  TocResult Size(TocFile* file, uint64_t* size);
  // One table read of a file by its native path (already resolved): open,
  // one positioned read of up to `size` bytes at `offset` (fewer only at the
  // end of the file), close: no other call on the file.
  TocResult ReadNativeAt(const std::string& native_path, uint64_t offset, void* buffer, size_t size,
                         size_t* read);
  TocResult Close(std::unique_ptr<TocFile> file);

  // The code of the last failure, and the slot emptied.
  TocResult TakeLastError();

 private:
  TocResult Fail(TocResult code);
  TocResult CheckStarted(const TocFile* file, bool need_file);

  mutable std::mutex lock_;
  bool started_ = false;
  TocResult last_error_ = kTocOk;
};

TocFileLayer& DvdFileLayer();
TocFileLayer& BdFileLayer();

}  // namespace lumi::thintoc
