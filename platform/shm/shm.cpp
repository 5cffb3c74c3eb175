/*
 * Backs the Windows file-mapping calls with POSIX descriptors and mmap. The create and open
 * functions turn their arguments into a UTF-8 name and a 64-bit size, then wrap a memfd (unnamed)
 * or a locked file (named) in a MappingObject behind a handle. MapViewOfFile looks that object up,
 * checks the request against its size and write permission, and records the new view by address in
 * a process-wide table guarded by g_views_mu. UnmapViewOfFile needs that record, since its caller
 * passes only the address.
 */
#include "shm/shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "mutex/named_file_lock.h"
#include "pipe/pipe.h"
#include "pipe/runtime_name.h"
#include "types/text.h"

namespace {

class MappingObject final : public lumi::WaitableObject {
 public:
  ~MappingObject() override {
    if (private_fd_ >= 0) close(private_fd_);
  }
  bool TryAcquire() override { return false; }  // not waitable

  // Unnamed objects use the memfd, named ones the descriptor of file_.
  int fd() const { return private_fd_ >= 0 ? private_fd_ : file_.fd(); }
  uint64_t size = 0;
  // Belongs to this handle's object, not to the shared memory: another handle to the same name can
  // differ.
  bool writable = true;
  int private_fd_ = -1;
  lumi::NamedFileLock file_;
};

// Each view keeps a duplicate of its object's descriptor, and with it the
// shared lock that tells other processes the object is in use.
struct View {
  // Kept because munmap needs the length and the caller of UnmapViewOfFile does not give it.
  size_t length;
  int fd;
};
std::mutex g_views_mu;
// Call with g_views_mu held. The map is never deleted, so views can still be released while static
// objects are being destroyed at exit.
std::map<const void*, View>& Views() {
  static auto* views = new std::map<const void*, View>;
  return *views;
}

// Cutting to 0 first drops old contents, so growing again yields only zeros. A size above
// INT64_MAX turns negative in the cast and ftruncate rejects it.
bool SetFileSize(int fd, uint64_t size) {
  if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    SetLastError(lumi::Win32ErrorFromErrno(errno));
    return false;
  }
  return true;
}

HANDLE MakeMapping(HANDLE file, DWORD protect, uint64_t size, const char* name) {
  if (file != INVALID_HANDLE_VALUE || size == 0) {
    // Mappings of ordinary files belong to the file service.
    SetLastError(file != INVALID_HANDLE_VALUE ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<MappingObject>();
  object->writable = (protect & PAGE_READWRITE) != 0;
  bool existed = false;
  if (!name || !*name) {
    object->private_fd_ = memfd_create("lumi-shm", MFD_CLOEXEC);
    if (object->private_fd_ < 0 || !SetFileSize(object->private_fd_, size)) return nullptr;
    object->size = size;
  } else {
    const bool ok = object->file_.Open(lumi::RuntimeObjectFolder("shm"), lumi::RuntimeObjectFileName(name),
                                       lumi::NamedFileLock::Mode::kCreateOrOpen, &existed,
                                       [size](int fd) { return SetFileSize(fd, size); });
    if (!ok) return nullptr;
    struct stat st;
    if (fstat(object->fd(), &st) != 0) {
      SetLastError(lumi::Win32ErrorFromErrno(errno));
      return nullptr;
    }
    // Taken from the file, not from the argument: asking for 8192 bytes of an existing 4096-byte
    // object gives 4096.
    object->size = static_cast<uint64_t>(st.st_size);
  }
  const HANDLE handle = lumi::MakeHandle(object);
  // Set last so that nothing earlier overwrites it. Both outcomes return a handle, and only this
  // code tells them apart.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenMapping(DWORD access, const char* name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<MappingObject>();
  bool existed = false;
  if (!object->file_.Open(lumi::RuntimeObjectFolder("shm"), lumi::RuntimeObjectFileName(name),
                          lumi::NamedFileLock::Mode::kOpenExisting, &existed)) {
    return nullptr;
  }
  struct stat st;
  if (fstat(object->fd(), &st) != 0) {
    SetLastError(lumi::Win32ErrorFromErrno(errno));
    return nullptr;
  }
  object->size = static_cast<uint64_t>(st.st_size);
  object->writable = (access & FILE_MAP_WRITE) != 0;
  SetLastError(ERROR_SUCCESS);
  return lumi::MakeHandle(object);
}

}  // namespace

HANDLE CreateFileMappingW(HANDLE file, SECURITY_ATTRIBUTES*, DWORD protect, DWORD size_high, DWORD size_low,
                          const char16_t* name) {
  // High 1 and low 0x1000 give 0x100001000. The cast must come before the shift, as DWORD is only
  // 32 bits wide.
  const uint64_t size = (static_cast<uint64_t>(size_high) << 32) | size_low;
  if (!name) return MakeMapping(file, protect, size, nullptr);
  return MakeMapping(file, protect, size, lumi::Utf16ToUtf8(name).c_str());
}

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES*, DWORD protect, DWORD size_high, DWORD size_low,
                          const char* name) {
  return MakeMapping(file, protect, (static_cast<uint64_t>(size_high) << 32) | size_low, name);
}

HANDLE OpenFileMappingW(DWORD access, BOOL, const char16_t* name) {
  if (!name) return OpenMapping(access, nullptr);
  return OpenMapping(access, lumi::Utf16ToUtf8(name).c_str());
}

HANDLE OpenFileMappingA(DWORD access, BOOL, const char* name) { return OpenMapping(access, name); }

void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes) {
  // A handle to another kind of object fails the cast and counts as invalid. Holding the pointer
  // keeps the descriptor open during the call even if another thread closes the handle.
  const auto object = std::dynamic_pointer_cast<MappingObject>(lumi::ObjectOfHandle(mapping));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const uint64_t offset = (static_cast<uint64_t>(offset_high) << 32) | offset_low;
  const bool write = (access & FILE_MAP_WRITE) != 0 || access == FILE_MAP_ALL_ACCESS;
  // Testing offset >= size first keeps the subtraction from wrapping. With size 10000 and offset
  // 4096, up to 5904 bytes are allowed, and bytes 0 maps exactly 5904.
  if ((write && !object->writable) || offset % static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) != 0 ||
      offset >= object->size || (bytes != 0 && bytes > object->size - offset)) {
    SetLastError(write && !object->writable ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const size_t length = bytes ? bytes : static_cast<size_t>(object->size - offset);
  const int fd = fcntl(object->fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(lumi::Win32ErrorFromErrno(errno));
    return nullptr;
  }
  void* address = mmap(nullptr, length, PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED, fd, static_cast<off_t>(offset));
  if (address == MAP_FAILED) {
    // Read errno before close, which may change it.
    SetLastError(lumi::Win32ErrorFromErrno(errno));
    close(fd);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_views_mu);
  Views()[address] = View{length, fd};
  return address;
}

// Accepts only the exact address MapViewOfFile returned; one inside a view is not found.
BOOL UnmapViewOfFile(const void* address) {
  View view;
  {
    std::lock_guard<std::mutex> lock(g_views_mu);
    auto it = Views().find(address);
    if (it == Views().end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    view = it->second;
    // Erase before munmap: once the range is free, another thread's mmap may get the same address,
    // and a later erase would remove that new view's entry.
    Views().erase(it);
  }
  munmap(const_cast<void*>(address), view.length);
  close(view.fd);
  return TRUE;
}
