// The Win32 registry calls over the hives. "A" calls take UTF-8, "W" calls
// UTF-16; both share one implementation on UTF-8 names.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "paths/paths.h"
#include "registry/registry_internal.h"
#include "types/text.h"

// Carries Win32 registry calls from raw handles and text to a hive and back. A call turns its
// names into UTF-8, resolves the handle to a KeyRef, which holds the hive, key id and granted
// rights, and then works under either a read guard on the cache or a write transaction that must
// be committed to take effect. One process-wide table, under a single mutex, holds the open
// handles and the current hives, and replaces the hives when the state root moves. The Win32 calls
// turn exceptions into error codes.
extern char** environ;

namespace lumi::registry {
namespace {

constexpr REGSAM kGenericRead = 0x80000000u;
constexpr REGSAM kGenericWrite = 0x40000000u;
constexpr REGSAM kGenericAll = 0x10000000u;
constexpr REGSAM kMaximumAllowed = 0x02000000u;

// Widens the generic request bits into registry rights while keeping the bits given: 0x80000000
// becomes 0x80020019, which contains KEY_QUERY_VALUE and KEY_ENUMERATE_SUB_KEYS. A sam of 0 stays
// 0, so a handle opened that way is granted nothing.
REGSAM EffectiveAccess(REGSAM sam) {
  if (sam & (kGenericAll | kMaximumAllowed)) sam |= KEY_ALL_ACCESS;
  if (sam & kGenericRead) sam |= KEY_READ;
  if (sam & kGenericWrite) sam |= KEY_WRITE;
  return sam;
}

// The process-wide state: the hives of the current root and the table of
// open handles. Handle values are never reused, so a closed handle is
// recognised instead of reaching another key.
class Registry {
 public:
  static Registry& Get() {
    // Never destroyed: handles may be used from threads that outlive main.
    static Registry* registry = new Registry;
    return *registry;
  }

  // Returns a copy of the shared pointer, so the hive stays alive for the caller even if a flush
  // or a root change drops it from the table.
  std::shared_ptr<Hive> Current(int root) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CurrentLocked(root);
  }

  // Predefined roots lead to the hive of the current state root on each call, whereas a table
  // handle keeps the hive it was opened in. The KeyRef is copied under the lock, so the caller can
  // go on with it while another thread closes the key.
  LONG Resolve(HKEY key, KeyRef& out) {
    const auto value = reinterpret_cast<uintptr_t>(key);
    std::lock_guard<std::mutex> lock(mutex_);
    if (value >= kPredefinedBase && value < kPredefinedBase + kRootCount) {
      const int root = static_cast<int>(value - kPredefinedBase);
      out.hive = CurrentLocked(root);
      out.id = kRootKey;
      out.sam = KEY_ALL_ACCESS;
      out.root = root;
      out.predefined = true;
      return ERROR_SUCCESS;
    }
    auto it = handles_.find(value);
    if (it == handles_.end()) return ERROR_INVALID_HANDLE;
    out = it->second;
    return ERROR_SUCCESS;
  }

  HKEY Add(KeyRef ref) {
    // A ref derived from a predefined root still carries that mark. Left set, OpenKey with an
    // empty path would hand back the same handle instead of a new one, and closing one would close
    // both.
    ref.predefined = false;
    std::lock_guard<std::mutex> lock(mutex_);
    const uintptr_t value = next_handle_++;
    handles_.emplace(value, std::move(ref));
    return reinterpret_cast<HKEY>(value);
  }

  LONG Close(HKEY key) {
    const auto value = reinterpret_cast<uintptr_t>(key);
    // Predefined roots are not in the table, so closing one succeeds and changes nothing.
    if (value >= kPredefinedBase && value < kPredefinedBase + kRootCount) return ERROR_SUCCESS;
    std::shared_ptr<Hive> last;  // released outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(value);
    if (it == handles_.end()) return ERROR_INVALID_HANDLE;
    // last was declared before the lock and so is destroyed after it: if this was the hive's final
    // owner, its destructor runs without blocking the table.
    last = std::move(it->second.hive);
    handles_.erase(it);
    return ERROR_SUCCESS;
  }

  void Flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& hive : hives_) hive.reset();
    // A real signature starts with R or X, so the empty text matches none and the next lookup goes
    // through FollowRootLocked, which raises the epoch once more.
    signature_.clear();
    seen_root_ = nullptr;
    ++epoch_;
  }

  // Each hive's own count under the number of times the hives were dropped
  // (a flush, a new root): a new hive's count may repeat an old one's. The
  // roots are looked up together: one root check, one lock of the table.
  void ChangeCounts(RegRootCount* roots, size_t n) {
    // A hive's count takes no lock of its own: it is read here, under the
    // table's lock, which keeps the current hives alive meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);
    FollowRootLocked();  // once for all the roots
    for (size_t i = 0; i < n; ++i) {
      roots[i].known = false;
      const int root = PredefinedIndex(roots[i].root);
      uint64_t own = 0;
      // An entry left here keeps known false, which tells the caller to read instead of relying on
      // what it kept. HiveLocked makes the hive object if the root had none yet.
      if (root < 0 || !HiveLocked(root)->ChangeCount(own)) continue;
      constexpr int kOwnBits = 40;
      // The epoch fills the bits from 40 up and the hive's own count the 40 below: epoch 3 with
      // own count 5 gives 3 * 1099511627776 + 5 = 3298534883333. The mask keeps a large own count
      // from spilling into the epoch.
      roots[i].count = (epoch_ << kOwnBits) + (own & ((uint64_t{1} << kOwnBits) - 1));
      roots[i].known = true;
    }
  }

  // The index of a predefined root, or -1 for another key.
  static int PredefinedIndex(HKEY key) {
    const auto value = reinterpret_cast<uintptr_t>(key);
    if (value < kPredefinedBase || value >= kPredefinedBase + kRootCount) return -1;
    return static_cast<int>(value - kPredefinedBase);
  }

 private:
  static constexpr uintptr_t kPredefinedBase = 0x80000000u;

  // Cheap on the hot path: compares the environment in place and builds
  // paths only when the root moved. The variable's text last found equal
  // is not compared again: setenv and putenv put a new value in a string of
  // its own (glibc keeps every string it made and reuses one only for the
  // same text), so the same string still names the same root.
  bool SameRoot() {
    const char* root = RootVariable();
    if (root && *root) {
      if (root == seen_root_) return true;
      const size_t n = std::strlen(root);
      // Matches the form Signature builds, R plus the text, without allocating: "/tmp/a" has n = 6
      // and fits a signature of 7 characters. The leading R keeps a set variable from ever
      // equalling the X form.
      const bool same = signature_.size() == n + 1 && signature_[0] == 'R' && signature_.compare(1, n, root) == 0;
      if (same) seen_root_ = root;
      return same;
    }
    seen_root_ = nullptr;
    // With the variable unset or empty the folders come from Root() and MachineRoot(), so both are
    // built and compared by value.
    return signature_ == Signature();
  }

  // $LUMIDISC_ROOT as getenv answers it: the first entry of the name. The
  // entry found last is taken again without a search while the environment
  // array still holds it in the same slot: setenv and putenv put a changed
  // value in an entry of its own, unsetenv moves the entries after the ones
  // it removes, and a grown array is a new one or holds the old slots.
  const char* RootVariable() {
    static constexpr char kEntry[] = "LUMIDISC_ROOT=";
    // Counts 14 characters with the '=', so a longer name such as LUMIDISC_ROOT2 does not match.
    constexpr size_t kEntryLength = sizeof kEntry - 1;
    char** const env = environ;
    // The array, the slot and the entry's address must all agree. root_entry_ is compared as a
    // pointer and not read until the slot is seen to hold it still.
    if (env && env == root_env_ && env[root_slot_] == root_entry_) return root_entry_ + kEntryLength;
    root_env_ = nullptr;
    for (size_t i = 0; env && env[i]; ++i) {
      if (std::strncmp(env[i], kEntry, kEntryLength) != 0) continue;
      root_env_ = env;
      root_slot_ = i;
      root_entry_ = env[i];
      return root_entry_ + kEntryLength;
    }
    return nullptr;
  }

  static std::string Signature() {
    const char* root = std::getenv("LUMIDISC_ROOT");
    if (root && *root) return std::string("R") + root;
    // The line break keeps the two folders apart: without it "/a/b" with "/c" would give the same
    // text as "/a" with "/b/c".
    return "X" + lumi::Root() + '\n' + lumi::MachineRoot();
  }

  // Needs mutex_ held by the caller. The reference points into hives_ and is good only until the
  // lock is released, so callers copy it before then.
  const std::shared_ptr<Hive>& CurrentLocked(int root) {
    FollowRootLocked();
    return HiveLocked(root);
  }

  // Drops the hives when the root moved.
  void FollowRootLocked() {
    if (SameRoot()) return;
    // Handles in the table hold their own reference to a hive, so dropping it here affects only
    // later lookups of the predefined roots.
    for (auto& hive : hives_) hive.reset();
    signature_ = Signature();
    seen_root_ = nullptr;
    ++epoch_;
  }

  // The root's hive under the root as last followed, made on first use.
  const std::shared_ptr<Hive>& HiveLocked(int root) {
    std::shared_ptr<Hive>& hive = hives_[root];
    if (!hive) {
      // Indexed by root, so the order must follow kClassesRoot, kCurrentUser, kLocalMachine; a
      // swap would open another root's database.
      static const char* const kFiles[kRootCount] = {"hkcr", "hkcu", "hklm"};
      const std::string folder = (root == kCurrentUser ? lumi::Root() : lumi::MachineRoot()) + "/registry/";
      hive = std::make_shared<Hive>(folder + kFiles[root] + ".db", folder + kFiles[root] + ".gen");
    }
    return hive;
  }

  // Guards all the fields below. SameRoot, RootVariable and the methods ending in Locked expect
  // the caller to hold it.
  std::mutex mutex_;
  // R plus the variable's text, or X plus the two default folders; empty before the first lookup
  // and after a flush.
  std::string signature_;
  const char* seen_root_ = nullptr;  // the environment text that matched signature_
  char** root_env_ = nullptr;        // where RootVariable found the entry last
  size_t root_slot_ = 0;
  const char* root_entry_ = nullptr;
  std::shared_ptr<Hive> hives_[kRootCount];
  std::unordered_map<uintptr_t, KeyRef> handles_;
  uintptr_t next_handle_ = 0x1000;
  uint64_t epoch_ = 0;
};

// Null text becomes empty, which names the key itself as a path and the default value as a value
// name.
std::string Narrow(const char16_t* text) { return text ? Utf16ToUtf8(std::u16string_view(text)) : std::string(); }
std::string_view View(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// Keeps exceptions (bad_alloc) from crossing the C interface.
template <typename F>
LONG Guarded(F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  } catch (...) {
    return ERROR_OUTOFMEMORY;
  }
}

// The stored form of REG_SZ is UTF-8 text and one NUL, whichever call wrote
// it; every other type is stored as the bytes given.
std::string StoredForm(DWORD type, const BYTE* data, DWORD size, bool wide) {
  if (type != REG_SZ) return std::string(reinterpret_cast<const char*>(data), size);
  std::string text;
  if (wide) {
    // size is in bytes, so an odd last byte is dropped: 5 bytes give 2 units. The bytes are copied
    // rather than viewed as char16_t because the caller's buffer may be unaligned.
    std::u16string units(size / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    // Cutting at the first NUL makes the result the same whether or not the caller counted the
    // terminator: "ab" given as 4 or 6 bytes is stored as 3 bytes.
    units.erase(std::find(units.begin(), units.end(), u'\0'), units.end());
    text = Utf16ToUtf8(units);
  } else {
    text.assign(reinterpret_cast<const char*>(data), size);
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  }
  text.push_back('\0');
  return text;
}

// The bytes a W call sees for a stored REG_SZ: UTF-16 text and one NUL.
std::string WideForm(const std::string& stored) {
  // Drops the stored NUL, converts and adds one back: the 3 stored bytes of "ab" become 6.
  std::string_view text(stored);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  std::u16string wide = Utf8ToUtf16(text);
  wide.push_back(u'\0');
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
}

// Hands a value's bytes to the caller's buffer with the Windows size rules.
LONG CopyData(const Value& value, bool wide, DWORD* type, BYTE* data, DWORD* size) {
  // Without size there is no way to know how much fits. Null data with size set is the size query
  // and passes.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::string converted;
  const std::string* bytes = &value.data;
  if (wide && value.type == REG_SZ) {
    converted = WideForm(value.data);
    bytes = &converted;
  }
  if (type) *type = value.type;
  const auto needed = static_cast<DWORD>(bytes->size());
  // A DWORD read into 2 bytes sets *size to 4 and copies nothing; type is already filled in by
  // then. Null data skips the test and reports the size with success.
  if (data && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data && needed) std::memcpy(data, bytes->data(), needed);
  if (size) *size = needed;
  return ERROR_SUCCESS;
}

// Copies a name into a caller's buffer of `*length` characters (NUL
// included). On ERROR_MORE_DATA `*length` gets the size needed, NUL included.
template <typename Ch>
LONG CopyName(const std::basic_string<Ch>& name, Ch* buffer, DWORD* length) {
  // The two outcomes count differently: "Run" in a buffer of 3 fails and reports 4 with the NUL,
  // while a buffer of 4 succeeds and reports 3 without it.
  if (!buffer || !length) return ERROR_INVALID_PARAMETER;
  if (*length < name.size() + 1) {
    *length = static_cast<DWORD>(name.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = Ch(0);
  *length = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

template <typename Ch>
std::basic_string<Ch> Encode(const std::string& utf8);
template <>
std::string Encode<char>(const std::string& utf8) {
  return utf8;
}
template <>
std::u16string Encode<char16_t>(const std::string& utf8) {
  return Utf8ToUtf16(utf8);
}

void SetFileTime(FILETIME* out, uint64_t ticks) {
  if (!out) return;
  out->dwLowDateTime = static_cast<DWORD>(ticks);
  out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

}  // namespace

LONG ResolveKey(HKEY key, KeyRef& out) { return Registry::Get().Resolve(key, out); }
std::shared_ptr<Hive> CurrentHive(int root) { return Registry::Get().Current(root); }
HKEY PredefinedKey(int root) {
  // Inverse of the range test in Resolve: root 2 gives 0x80000002, HKEY_LOCAL_MACHINE. The index
  // is not checked here.
  return reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u + static_cast<unsigned>(root)));
}
const char* RootName(int root) {
  static const char* const kNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
  return root >= 0 && root < kRootCount ? kNames[root] : "";
}

// ---------------------------------------------------------------------------
// Shared implementations on UTF-8 names.

namespace {

LONG OpenKey(HKEY root, std::string_view sub_key, REGSAM sam, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyRef ref;
  LONG status = ResolveKey(root, ref);
  if (status != ERROR_SUCCESS) return status;
  // An empty path on a predefined root returns the root itself, so no table entry is made and the
  // later close has nothing to remove.
  if (ref.predefined && SplitPath(sub_key).empty()) {
    *result = root;
    return ERROR_SUCCESS;
  }
  int64_t id = kRootKey;
  {
    // The guard ends with this block, before Add takes the table's lock, so the two are not held
    // together here.
    Hive::ReadGuard guard(*ref.hive);
    status = guard.FindKey(ref.id, sub_key, id);
  }
  if (status != ERROR_SUCCESS) return status;
  ref.id = id;
  // Rights come from this request alone, not from the parent handle; the hive is inherited through
  // ref.
  ref.sam = EffectiveAccess(sam);
  *result = Registry::Get().Add(std::move(ref));
  return ERROR_SUCCESS;
}

LONG CreateKey(HKEY root, std::string_view sub_key, REGSAM sam, HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyRef ref;
  LONG status = ResolveKey(root, ref);
  if (status != ERROR_SUCCESS) return status;
  int64_t id = kRootKey;
  bool created = false;
  {
    // Most creates find the key already there: answer those from the cache.
    Hive::ReadGuard guard(*ref.hive);
    status = guard.FindKey(ref.id, sub_key, id);
  }
  if (status == ERROR_FILE_NOT_FOUND) {
    // The create right is asked for only when something must be written, so a read-only handle can
    // still open an existing subkey through this call.
    status = Access(ref, KEY_CREATE_SUB_KEY);
    if (status != ERROR_SUCCESS) return status;
    Hive::WriteTxn txn(*ref.hive);
    // Between the lookup and this transaction another writer may have added the key, so the
    // disposition follows what the transaction reports in created.
    status = txn.CreateKey(ref.id, sub_key, id, created);
    if (status == ERROR_SUCCESS) status = txn.Commit();
  }
  if (status != ERROR_SUCCESS) return status;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  ref.id = id;
  ref.sam = EffectiveAccess(sam);
  *result = Registry::Get().Add(std::move(ref));
  return ERROR_SUCCESS;
}

LONG QueryValue(HKEY key, std::string_view name, DWORD* type, BYTE* data, DWORD* size, bool wide) {
  KeyRef ref;
  LONG status = ResolveKey(key, ref);
  if (status == ERROR_SUCCESS) status = Access(ref, KEY_QUERY_VALUE);
  if (status != ERROR_SUCCESS) return status;
  // Kept until return: value points into the hive's cache, and CopyData reads it there.
  Hive::ReadGuard guard(*ref.hive);
  const Value* value = nullptr;
  status = guard.FindValue(ref.id, name, value);
  if (status != ERROR_SUCCESS) return status;
  return CopyData(*value, wide, type, data, size);
}

LONG SetValue(HKEY key, std::string_view name, DWORD type, const BYTE* data, DWORD size, bool wide) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  KeyRef ref;
  LONG status = ResolveKey(key, ref);
  if (status == ERROR_SUCCESS) status = Access(ref, KEY_SET_VALUE);
  if (status != ERROR_SUCCESS) return status;
  // Converted before the transaction opens, so the write lock is not held during text conversion.
  const std::string stored = StoredForm(type, data, size, wide);
  Hive::WriteTxn txn(*ref.hive);
  status = txn.SetValue(ref.id, name, type, stored);
  return status == ERROR_SUCCESS ? txn.Commit() : status;
}

LONG DeleteValue(HKEY key, std::string_view name) {
  KeyRef ref;
  LONG status = ResolveKey(key, ref);
  if (status == ERROR_SUCCESS) status = Access(ref, KEY_SET_VALUE);
  if (status != ERROR_SUCCESS) return status;
  Hive::WriteTxn txn(*ref.hive);
  status = txn.DeleteValue(ref.id, name);
  return status == ERROR_SUCCESS ? txn.Commit() : status;
}

LONG DeleteKey(HKEY root, std::string_view sub_key, bool tree) {
  KeyRef ref;
  LONG status = ResolveKey(root, ref);
  if (status != ERROR_SUCCESS) return status;
  // The lookup, the subkey test and the deletion share one write transaction, so no other writer
  // can add a subkey between the test and the deletion.
  Hive::WriteTxn txn(*ref.hive);
  // False for an empty path or one made of backslashes alone, in which case the key behind root
  // itself is meant.
  const bool whole_key = !SplitPath(sub_key).empty();
  int64_t id = ref.id;
  if (whole_key) status = txn.FindKey(ref.id, sub_key, id);
  if (status != ERROR_SUCCESS) return status;
  if (tree) {
    // Without a subkey the key is emptied and stays, as on Windows.
    status = txn.DeleteTree(id, !whole_key);
  } else {
    bool has_subkeys = false;
    status = txn.HasSubkeys(id, has_subkeys);
    // A hive's root cannot be removed, even when it is empty.
    if (status == ERROR_SUCCESS && (has_subkeys || id == kRootKey)) status = ERROR_ACCESS_DENIED;
    if (status == ERROR_SUCCESS) status = txn.DeleteTree(id, false);
  }
  return status == ERROR_SUCCESS ? txn.Commit() : status;
}

template <typename Ch>
LONG EnumKey(HKEY key, DWORD index, Ch* name, DWORD* name_length, Ch* klass, DWORD* class_length,
             FILETIME* last_write) {
  KeyRef ref;
  LONG status = ResolveKey(key, ref);
  if (status == ERROR_SUCCESS) status = Access(ref, KEY_ENUMERATE_SUB_KEYS);
  if (status != ERROR_SUCCESS) return status;
  Hive::ReadGuard guard(*ref.hive);
  const CachedKey* cached = nullptr;
  // The last two arguments ask for values and subkeys in that order; here just the subkeys are
  // needed.
  status = guard.Key(ref.id, cached, false, true);
  if (status != ERROR_SUCCESS) return status;
  if (index >= cached->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const Subkey& subkey = cached->subkeys[index];
  status = CopyName(Encode<Ch>(subkey.name), name, name_length);
  if (status != ERROR_SUCCESS) return status;
  // Key classes are not kept, so the class is reported empty with length 0.
  if (klass && class_length && *class_length) klass[0] = Ch(0);
  if (class_length) *class_length = 0;
  SetFileTime(last_write, subkey.written);
  return ERROR_SUCCESS;
}

template <typename Ch>
LONG EnumValue(HKEY key, DWORD index, Ch* name, DWORD* name_length, DWORD* type, BYTE* data, DWORD* size) {
  KeyRef ref;
  LONG status = ResolveKey(key, ref);
  if (status == ERROR_SUCCESS) status = Access(ref, KEY_QUERY_VALUE);
  if (status != ERROR_SUCCESS) return status;
  Hive::ReadGuard guard(*ref.hive);
  const CachedKey* cached = nullptr;
  status = guard.Key(ref.id, cached, true, false);
  if (status != ERROR_SUCCESS) return status;
  if (index >= cached->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& value = cached->values[index];
  // A short name buffer does not stop here: the data is still handled, so one call reports both
  // needed sizes. The name's error then wins over the data's.
  const LONG name_status = CopyName(Encode<Ch>(value.name), name, name_length);
  if (name_status == ERROR_INVALID_PARAMETER) return name_status;
  status = CopyData(value, sizeof(Ch) == 2, type, data, size);
  return name_status != ERROR_SUCCESS ? name_status : status;
}

}  // namespace
}  // namespace lumi::registry

// ---------------------------------------------------------------------------
// The exported calls.

using namespace lumi::registry;
using lumi::Utf16ToUtf8;

LONG RegOpenKeyExW(HKEY root, const char16_t* sub_key, DWORD, REGSAM sam, HKEY* result) {
  return Guarded([&] { return OpenKey(root, Narrow(sub_key), sam, result); });
}
LONG RegOpenKeyExA(HKEY root, const char* sub_key, DWORD, REGSAM sam, HKEY* result) {
  return Guarded([&] { return OpenKey(root, View(sub_key), sam, result); });
}
LONG RegCreateKeyExW(HKEY root, const char16_t* sub_key, DWORD, char16_t*, DWORD, REGSAM sam, void*, HKEY* result,
                     DWORD* disposition) {
  return Guarded([&] { return CreateKey(root, Narrow(sub_key), sam, result, disposition); });
}
LONG RegCreateKeyExA(HKEY root, const char* sub_key, DWORD, char*, DWORD, REGSAM sam, void*, HKEY* result,
                     DWORD* disposition) {
  return Guarded([&] { return CreateKey(root, View(sub_key), sam, result, disposition); });
}
LONG RegQueryKeyValueA(HKEY root, const char* sub_key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
  return Guarded([&]() -> LONG {
    KeyRef ref;
    LONG status = ResolveKey(root, ref);
    if (status != ERROR_SUCCESS) return status;
    // A sub-key opened with KEY_READ may always be queried; the root itself
    // is queried with its own rights, as RegOpenKeyExA hands the root back.
    const bool the_root = ref.predefined && View(sub_key).find_first_not_of('\\') == std::string_view::npos;
    if (the_root && (status = Access(ref, KEY_QUERY_VALUE)) != ERROR_SUCCESS) return status;
    Hive::ReadGuard guard(*ref.hive);
    int64_t id = ref.id;
    if (!the_root) {
      status = guard.FindKey(ref.id, View(sub_key), id);
      if (status != ERROR_SUCCESS) return status;
    }
    const Value* value = nullptr;
    status = guard.FindValue(id, View(name), value);
    if (status != ERROR_SUCCESS) return status;
    return CopyData(*value, false, type, data, size);
  });
}
LONG RegCloseKey(HKEY key) {
  return Guarded([&] { return Registry::Get().Close(key); });
}
LONG RegQueryValueExW(HKEY key, const char16_t* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  return Guarded([&] { return QueryValue(key, Narrow(name), type, data, size, true); });
}
LONG RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  return Guarded([&] { return QueryValue(key, View(name), type, data, size, false); });
}
LONG RegSetValueExW(HKEY key, const char16_t* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return Guarded([&] { return SetValue(key, Narrow(name), type, data, size, true); });
}
LONG RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return Guarded([&] { return SetValue(key, View(name), type, data, size, false); });
}
LONG RegDeleteValueW(HKEY key, const char16_t* name) {
  return Guarded([&] { return DeleteValue(key, Narrow(name)); });
}
LONG RegDeleteValueA(HKEY key, const char* name) {
  return Guarded([&] { return DeleteValue(key, View(name)); });
}
// false refuses a key that still has subkeys; the tree calls below pass true.
LONG RegDeleteKeyW(HKEY root, const char16_t* sub_key) {
  return Guarded([&] { return DeleteKey(root, Narrow(sub_key), false); });
}
LONG RegDeleteKeyA(HKEY root, const char* sub_key) {
  return Guarded([&] { return DeleteKey(root, View(sub_key), false); });
}
LONG RegDeleteTreeW(HKEY root, const char16_t* sub_key) {
  return Guarded([&] { return DeleteKey(root, Narrow(sub_key), true); });
}
LONG RegDeleteTreeA(HKEY root, const char* sub_key) {
  return Guarded([&] { return DeleteKey(root, View(sub_key), true); });
}
LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* name_length, DWORD*, char16_t* klass,
                   DWORD* class_length, FILETIME* last_write) {
  return Guarded([&] { return EnumKey(key, index, name, name_length, klass, class_length, last_write); });
}
LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* name_length, DWORD*, char* klass, DWORD* class_length,
                   FILETIME* last_write) {
  return Guarded([&] { return EnumKey(key, index, name, name_length, klass, class_length, last_write); });
}
LONG RegEnumValueW(HKEY key, DWORD index, char16_t* name, DWORD* name_length, DWORD*, DWORD* type, BYTE* data,
                   DWORD* size) {
  return Guarded([&] { return EnumValue(key, index, name, name_length, type, data, size); });
}
LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* name_length, DWORD*, DWORD* type, BYTE* data,
                   DWORD* size) {
  return Guarded([&] { return EnumValue(key, index, name, name_length, type, data, size); });
}

LONG RegQueryInfoKeyW(HKEY key, char16_t* klass, DWORD* class_length, DWORD*, DWORD* sub_keys,
                      DWORD* max_sub_key_length, DWORD* max_class_length, DWORD* values,
                      DWORD* max_value_name_length, DWORD* max_value_length, DWORD* security_descriptor,
                      FILETIME* last_write) {
  return Guarded([&]() -> LONG {
    KeyRef ref;
    LONG status = ResolveKey(key, ref);
    if (status == ERROR_SUCCESS) status = Access(ref, KEY_QUERY_VALUE);
    if (status != ERROR_SUCCESS) return status;
    Hive::ReadGuard guard(*ref.hive);
    const CachedKey* cached = nullptr;
    status = guard.Key(ref.id, cached, true, true);
    if (status != ERROR_SUCCESS) return status;
    // Lengths as the W calls count them: UTF-16 units, bytes of W data.
    DWORD longest_key = 0, longest_name = 0, largest_data = 0;
    for (const Subkey& s : cached->subkeys) {
      // Counted after conversion, since UTF-8 and UTF-16 lengths differ: "é" is 2 stored bytes but
      // 1 unit. The NUL is not included, so a caller sizing a buffer adds 1.
      longest_key = std::max<DWORD>(longest_key, static_cast<DWORD>(lumi::Utf8ToUtf16(s.name).size()));
    }
    for (const Value& v : cached->values) {
      longest_name = std::max<DWORD>(longest_name, static_cast<DWORD>(lumi::Utf8ToUtf16(v.name).size()));
      // REG_SZ is measured in its W form: "ab" is 3 bytes as stored and counts as 6.
      const size_t bytes = v.type == REG_SZ ? WideForm(v.data).size() : v.data.size();
      largest_data = std::max<DWORD>(largest_data, static_cast<DWORD>(bytes));
    }
    if (klass && class_length && *class_length) klass[0] = u'\0';
    if (class_length) *class_length = 0;
    if (sub_keys) *sub_keys = static_cast<DWORD>(cached->subkeys.size());
    if (max_sub_key_length) *max_sub_key_length = longest_key;
    if (max_class_length) *max_class_length = 0;
    if (values) *values = static_cast<DWORD>(cached->values.size());
    if (max_value_name_length) *max_value_name_length = longest_name;
    if (max_value_length) *max_value_length = largest_data;
    if (security_descriptor) *security_descriptor = 0;
    SetFileTime(last_write, cached->written);
    return ERROR_SUCCESS;
  });
}

namespace lumi {
namespace {

// Finds a value for the one-shot reads without making a handle.
template <typename F>
bool WithValue(HKEY root, const std::string& sub_key, const std::string& name, F&& use) {
  try {
    registry::KeyRef ref;
    // The right is checked on root alone; the subkey is reached without opening it.
    if (registry::ResolveKey(root, ref) != ERROR_SUCCESS || registry::Access(ref, KEY_QUERY_VALUE) != ERROR_SUCCESS) {
      return false;
    }
    registry::Hive::ReadGuard guard(*ref.hive);
    int64_t id = registry::kRootKey;
    const registry::Value* value = nullptr;
    if (guard.FindKey(ref.id, sub_key, id) != ERROR_SUCCESS) return false;
    if (guard.FindValue(id, name, value) != ERROR_SUCCESS) return false;
    // use runs while the guard is held and gets a reference into the cache, so it must copy what
    // it needs before returning.
    return use(*value);
  } catch (...) {
    return false;
  }
}

bool WriteValue(HKEY root, const std::string& sub_key, const std::string& name, DWORD type,
                const std::string& stored) {
  try {
    registry::KeyRef ref;
    if (registry::ResolveKey(root, ref) != ERROR_SUCCESS || registry::Access(ref, KEY_SET_VALUE) != ERROR_SUCCESS) {
      return false;
    }
    // Key and value in one transaction.
    registry::Hive::WriteTxn txn(*ref.hive);
    int64_t id = registry::kRootKey;
    bool created = false;
    // The && chain stops at the first failure and never reaches Commit, so a key created for a
    // value that could not be set is not left behind.
    return txn.CreateKey(ref.id, sub_key, id, created) == ERROR_SUCCESS &&
           txn.SetValue(id, name, type, stored) == ERROR_SUCCESS && txn.Commit() == ERROR_SUCCESS;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool RegReadDword(HKEY root, const std::string& sub_key, const std::string& name, DWORD& out) {
  return WithValue(root, sub_key, name, [&](const registry::Value& value) {
    // Data of another size is refused rather than cut or padded, and out keeps its value.
    if (value.type != REG_DWORD || value.data.size() != sizeof(DWORD)) return false;
    std::memcpy(&out, value.data.data(), sizeof(DWORD));
    return true;
  });
}

bool RegReadString(HKEY root, const std::string& sub_key, const std::string& name, std::string& out) {
  return WithValue(root, sub_key, name, [&](const registry::Value& value) {
    // REG_EXPAND_SZ text is returned as stored, with its variable references not expanded. Since
    // such data is stored raw, it may end in no NUL or several, and trailing ones are all removed.
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return false;
    std::string_view text(value.data);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    out.assign(text);
    return true;
  });
}

bool RegWriteDword(HKEY root, const std::string& sub_key, const std::string& name, DWORD value) {
  // The 4 bytes go in host order, as RegReadDword copies them back.
  return WriteValue(root, sub_key, name, REG_DWORD,
                    std::string(reinterpret_cast<const char*>(&value), sizeof(value)));
}

bool RegWriteString(HKEY root, const std::string& sub_key, const std::string& name, const std::string& value) {
  // StoredForm cuts the text at its first NUL, so the value read back may be shorter than the one
  // given.
  return WriteValue(root, sub_key, name, REG_SZ, registry::StoredForm(REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                                                                      static_cast<DWORD>(value.size()), false));
}

void RegFlushCache() { registry::Registry::Get().Flush(); }

bool RegChangeCount(HKEY root, uint64_t& count) {
  RegRootCount one{root};
  RegChangeCounts(&one, 1);
  // count is left alone when the answer is false, so the caller's earlier count is not
  // overwritten.
  if (one.known) count = one.count;
  return one.known;
}

void RegChangeCounts(RegRootCount* roots, size_t n) {
  if (!roots) return;
  try {
    registry::Registry::Get().ChangeCounts(roots, n);
  } catch (...) {
    // Entries already answered are cleared too, since the exception gives no sign of how far the
    // loop came.
    for (size_t i = 0; i < n; ++i) roots[i].known = false;  // no count: the caller reads
  }
}

void RegSetBusyTimeout(DWORD ms) { registry::SetBusyTimeoutMs(ms); }

// Codes without a text of their own are shown by number, so a message can still be traced to its
// cause.
std::string RegErrorText(LONG error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_SUCCESS:
      return "success";
    case ERROR_FILE_NOT_FOUND:
      return "the key or value does not exist";
    case ERROR_ACCESS_DENIED:
      return "access denied (the key's access rights or the database file's permissions)";
    case ERROR_INVALID_HANDLE:
      return "invalid key handle";
    case ERROR_INVALID_PARAMETER:
      return "invalid parameter";
    case ERROR_MORE_DATA:
      return "the buffer is too small";
    case ERROR_NO_MORE_ITEMS:
      return "no more items";
    case ERROR_LOCK_VIOLATION:
      return "the registry database is locked by another process";
    case ERROR_REGISTRY_CORRUPT:
      return "the registry database is unreadable or not a registry database";
    case ERROR_KEY_DELETED:
      return "the key has been deleted";
    case ERROR_CANTWRITE:
      return "the registry database cannot be written (disk full or I/O error)";
    case ERROR_OUTOFMEMORY:
      return "out of memory";
    default:
      return "registry error " + std::to_string(error);
  }
}

}  // namespace lumi
