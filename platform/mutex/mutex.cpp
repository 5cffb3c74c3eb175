/*
 * Builds mutexes from two parts: an Ownership record, shared by the handles of one name in this
 * process, says which thread holds the mutex, and a NamedFileLock shows other processes that the
 * name is in use. MakeMutex joins the two behind a handle for the create and open calls.
 * TryAcquire takes ownership, and ReleaseMutex gives back one acquisition at a time.
 */
#include "mutex/mutex.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "mutex/named_file_lock.h"
#include "pipe/runtime_name.h"
#include "types/text.h"

namespace {

// Who owns the mutex in this process; shared by the handles of one name.
struct Ownership {
  std::mutex mu;
  // Zero means free, and count is then 0 too.
  DWORD owner = 0;
  DWORD count = 0;
};

class MutexObject final : public lumi::WaitableObject {
 public:
  explicit MutexObject(std::shared_ptr<Ownership> ownership) : ownership_(std::move(ownership)) {}

  // The owner may acquire again; two successes need two Release calls before another thread gets
  // in.
  bool TryAcquire() override {
    std::lock_guard<std::mutex> lock(ownership_->mu);
    const DWORD me = GetCurrentThreadId();
    if (ownership_->owner != 0 && ownership_->owner != me) return false;
    ownership_->owner = me;
    ++ownership_->count;
    return true;
  }
  bool IsSignaled() override {
    std::lock_guard<std::mutex> lock(ownership_->mu);
    return ownership_->owner == 0 || ownership_->owner == GetCurrentThreadId();
  }

  bool Release() {
    {
      std::lock_guard<std::mutex> lock(ownership_->mu);
      if (ownership_->owner != GetCurrentThreadId()) return false;
      if (--ownership_->count == 0) ownership_->owner = 0;
    }
    // Runs after mu is unlocked, because a woken waiter needs mu in TryAcquire.
    NotifyWaiters();
    return true;
  }

  lumi::NamedFileLock& file() { return file_; }

 private:
  std::shared_ptr<Ownership> ownership_;
  lumi::NamedFileLock file_;
};

std::mutex g_names_mu;
// Callers hold g_names_mu. The map is never destroyed, so it stays usable during process exit.
std::map<std::string, std::weak_ptr<Ownership>>& Names() {
  static auto* names = new std::map<std::string, std::weak_ptr<Ownership>>;
  return *names;
}

// The map holds weak pointers, so a record lives only as long as something shares it; once the
// last MutexObject of a name is gone, the next call starts with a free record.
std::shared_ptr<Ownership> OwnershipOf(const std::string& file) {
  std::lock_guard<std::mutex> lock(g_names_mu);
  auto& slot = Names()[file];
  auto ownership = slot.lock();
  if (!ownership) {
    ownership = std::make_shared<Ownership>();
    slot = ownership;
  }
  return ownership;
}

HANDLE MakeMutex(const char* name, BOOL initial_owner, bool create) {
  std::shared_ptr<MutexObject> object;
  bool existed = false;
  if (name && *name) {
    const std::string file = lumi::RuntimeObjectFileName(name);
    object = std::make_shared<MutexObject>(OwnershipOf(file));
    const auto mode = create ? lumi::NamedFileLock::Mode::kCreateOrOpen : lumi::NamedFileLock::Mode::kOpenExisting;
    // On failure the last error is the one Open set, so nothing may overwrite it here.
    if (!object->file().Open(lumi::RuntimeObjectFolder("mutex"), file, mode, &existed)) return nullptr;
  } else if (create) {
    object = std::make_shared<MutexObject>(std::make_shared<Ownership>());
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // As on Windows, an existing mutex is not taken for the initial owner.
  if (initial_owner && !existed) object->TryAcquire();
  const HANDLE handle = lumi::MakeHandle(object);
  // Set last, so that no earlier call changes what the caller reads. A plain open also finds
  // `existed` true, but reports success.
  SetLastError(existed && create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace

HANDLE CreateMutexW(SECURITY_ATTRIBUTES*, BOOL initial_owner, const char16_t* name) {
  if (!name) return MakeMutex(nullptr, initial_owner, true);
  return MakeMutex(lumi::Utf16ToUtf8(name).c_str(), initial_owner, true);
}

HANDLE CreateMutexA(SECURITY_ATTRIBUTES*, BOOL initial_owner, const char* name) {
  return MakeMutex(name, initial_owner, true);
}

HANDLE OpenMutexW(DWORD, BOOL, const char16_t* name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return MakeMutex(lumi::Utf16ToUtf8(name).c_str(), FALSE, false);
}

HANDLE OpenMutexA(DWORD, BOOL, const char* name) { return MakeMutex(name, FALSE, false); }

BOOL ReleaseMutex(HANDLE mutex) {
  // A handle to another kind of object fails the cast and is refused.
  const auto object = std::dynamic_pointer_cast<MutexObject>(lumi::ObjectOfHandle(mutex));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!object->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}
