/*
 * Wraps the registry calls in a class that owns at most one open key, with free functions for
 * single jobs built on it. CreateWith and OpenWith set key_; the value, enumeration and count
 * methods need it and fail with ERROR_INVALID_HANDLE while it is null. DeleteKey needs no open
 * key, as it works by path from the root. Results pass through Done, which stores the code for
 * LastResult and turns it into a bool. The destructor closes the key, so the free functions can
 * return at any point.
 */
#include "registry_key.h"

#include "types/hresult.h"

namespace lumi::instavo {
namespace {
// The casts give the codes the LONG type that the registry calls return, so comparisons stay
// within one type.
constexpr LONG kOk = static_cast<LONG>(ERROR_SUCCESS);
constexpr LONG kNoMoreItems = static_cast<LONG>(ERROR_NO_MORE_ITEMS);
constexpr LONG kInvalidHandle = static_cast<LONG>(ERROR_INVALID_HANDLE);
}  // namespace

std::string TrimKeyPath(const std::string& sub_key) {
  std::string path = sub_key;
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

CRegistryKey::CRegistryKey(HKEY root) : root_(root) {}

CRegistryKey::~CRegistryKey() { Close(); }

void CRegistryKey::Close() {
  if (key_) RegCloseKey(key_);
  // Reset so that a second Close, such as the destructor's after DeleteKey, does not close the
  // handle twice. The root is not closed, as it came from the caller.
  key_ = nullptr;
}

bool CRegistryKey::Done(LONG result) {
  result_ = result;
  return result == kOk;
}

bool CRegistryKey::CreateWith(const std::string& sub_key, REGSAM sam) {
  Close();
  sub_key_ = TrimKeyPath(sub_key);
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Non-volatile keys survive a restart. The disposition is not passed on, so a caller cannot tell
  // a new key from one that was already there.
  const LONG result = RegCreateKeyExA(root_, sub_key_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr,
                                      &key, &disposition);
  if (result == kOk) key_ = key;
  return Done(result);
}

bool CRegistryKey::OpenWith(const std::string& sub_key, REGSAM sam) {
  Close();
  sub_key_ = TrimKeyPath(sub_key);
  HKEY key = nullptr;
  const LONG result = RegOpenKeyExA(root_, sub_key_.c_str(), 0, sam, &key);
  // The former key is closed by now and key_ takes a handle only on success, so after a failed
  // open later calls fail instead of reaching the former key.
  if (result == kOk) key_ = key;
  return Done(result);
}

bool CRegistryKey::Create(const std::string& sub_key) { return CreateWith(sub_key, KEY_ALL_ACCESS); }
bool CRegistryKey::Create64(const std::string& sub_key) { return CreateWith(sub_key, KEY_ALL_ACCESS | KEY_WOW64_64KEY); }

bool CRegistryKey::Open(const std::string& sub_key, bool read_only) {
  return OpenWith(sub_key, read_only ? KEY_READ : KEY_ALL_ACCESS);
}
bool CRegistryKey::Open64(const std::string& sub_key, bool read_only) {
  // The parentheses matter: | binds tighter than ?:, and without them only the full-access case
  // would get the view flag.
  return OpenWith(sub_key, (read_only ? KEY_READ : KEY_ALL_ACCESS) | KEY_WOW64_64KEY);
}

bool CRegistryKey::SetDword(const std::string& name, DWORD value) {
  if (!key_) return Done(kInvalidHandle);
  type_ = REG_DWORD;
  size_ = sizeof value;
  return Done(RegSetValueExA(key_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), size_));
}

bool CRegistryKey::SetString(const std::string& name, const std::string& text) {
  if (!key_) return Done(kInvalidHandle);
  type_ = REG_SZ;
  // REG_SZ data counts its final zero: "Brisola DVD" has 11 characters and is stored with 12
  // bytes, an empty text with 1.
  size_ = static_cast<DWORD>(text.size() + 1);  // with the terminator
  return Done(
      RegSetValueExA(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), size_));
}

bool CRegistryKey::DeleteValue(const std::string& name) {
  if (!key_) return Done(kInvalidHandle);
  return Done(RegDeleteValueA(key_, name.c_str()));
}

bool CRegistryKey::DeleteKey(const std::string& sub_key) {
  Close();  // the key may be the one being deleted
  // RegDeleteKeyA takes no view flag, so the deletion happens in the default view even when the
  // key was opened with Open64.
  return Done(RegDeleteKeyA(root_, TrimKeyPath(sub_key).c_str()));
}

bool CRegistryKey::EnumSubKeys(std::vector<std::string>& names) {
  if (!key_) return Done(kInvalidHandle);
  // Names are appended to what the caller passed in, and those read before an error stay. The key
  // must not change during the walk, since a deletion shifts the later indexes.
  for (DWORD index = 0;; ++index) {
    char name[1024];
    // Goes in as the buffer size and comes back as the name's length without the terminator, so it
    // has to be set again for each call.
    DWORD length = sizeof name;
    const LONG result = RegEnumKeyExA(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == kNoMoreItems) return Done(kOk);
    if (result != kOk) return Done(result);
    names.emplace_back(name, length);
  }
}

bool CRegistryKey::EnumValues(std::vector<std::string>& names) {
  if (!key_) return Done(kInvalidHandle);
  for (DWORD index = 0;; ++index) {
    char name[1024];
    // Value names can be much longer than key names; one that does not fit ends the loop with the
    // call's error.
    DWORD length = sizeof name;
    const LONG result = RegEnumValueA(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == kNoMoreItems) return Done(kOk);
    if (result != kOk) return Done(result);
    names.emplace_back(name, length);
  }
}

bool CRegistryKey::QueryCounts(DWORD& sub_keys, DWORD& values) {
  if (!key_) return Done(kInvalidHandle);
  // Zeroed after the handle check, so without an open key the caller's variables keep their old
  // contents.
  sub_keys = 0;
  values = 0;
  return Done(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr));
}

bool DeleteKeyIfEmpty(HKEY root, const std::string& sub_key) {
  CRegistryKey key(root);
  // Read access is enough for counting, and the deletion does not use this handle.
  if (!key.Open(sub_key, true)) return false;
  DWORD sub_keys = 0;
  DWORD values = 0;
  if (!key.QueryCounts(sub_keys, values) || sub_keys != 0 || values != 0) return false;
  return key.DeleteKey(sub_key);
}

bool SetRegistryDword(HKEY root, const std::string& sub_key, const std::string& name, DWORD value, bool view64) {
  CRegistryKey key(root);
  const bool opened = view64 ? key.Open64(sub_key, false) : key.Open(sub_key, false);
  return opened && key.SetDword(name, value);
}

bool CreateKeyAndSetDword(HKEY root, const std::string& sub_key, const std::string& name, DWORD value) {
  CRegistryKey key(root);
  // Works in the default view, as there is no view64 choice here.
  return key.Create(sub_key) && key.SetDword(name, value);
}

}  // namespace lumi::instavo
