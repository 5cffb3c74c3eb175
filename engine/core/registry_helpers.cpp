/*
 * Reads, writes, enumerates and copies registry values, and looks up class names and module paths
 * through a store of kept answers. Key handles sit in a KeyHolder, so an early return still closes
 * them, and the writers share OpenForWrite, which creates a key that will not open. Settings paths
 * join the settings root with a name, and one process-wide flag moves a single name below a
 * subkey. A class lookup goes through ReadClassString, which turns to the registry when the store
 * has no answer and then keeps what it found.
 */
#include "core/registry_helpers.h"

#include <atomic>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/dx_settings.h"
#include "registry/kept_answers.h"
#include "types/text.h"

namespace {

// Any nonzero value counts as set in BuildSettingsKeyPath; the getter returns the stored number
// unchanged. Atomic, so it can be set on one thread while another builds a path.
std::atomic<int> g_pwr_flag{0};

// Closes the key on every path.
struct KeyHolder {
  HKEY key = nullptr;
  ~KeyHolder() {
    if (key) RegCloseKey(key);
  }
};

// Any failure to open leads to the create attempt, not just a missing key, so the code returned is
// then that of the create call. The holder must be empty on entry: its handle is overwritten, not
// closed first.
LONG OpenForWrite(HKEY hive, const char* key, KeyHolder& holder) {
  LONG rc = RegOpenKeyExA(hive, key, 0, KEY_WRITE | KEY_READ, &holder.key);
  if (rc != ERROR_SUCCESS) {
    rc = RegCreateKeyExA(hive, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &holder.key,
                         nullptr);
  }
  return rc;
}

// Whole value of any length.
LONG QueryWhole(HKEY key, const char* name, DWORD* type, std::vector<BYTE>& data) {
  DWORD size = 0;
  LONG rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
  // The value may grow between the size query and the read. If the query said 10 bytes and it now
  // has 20, the read fails with got = 20 and the next pass brings a 20-byte buffer. Four passes
  // bound the loop against a value that keeps growing.
  for (int attempt = 0; rc == ERROR_SUCCESS && attempt < 4; ++attempt) {
    data.resize(size);
    DWORD got = size;
    rc = RegQueryValueExA(key, name, nullptr, type, data.empty() ? nullptr : data.data(), &got);
    if (rc == ERROR_MORE_DATA) {  // grew in between
      size = got;
      rc = ERROR_SUCCESS;
      continue;
    }
    // The value may also have shrunk, so the vector is cut to the bytes that really came.
    if (rc == ERROR_SUCCESS) data.resize(got);
    return rc;
  }
  // Reached when the size query failed or when four reads each found a longer value. The loop has
  // reset rc to success in the second case, so the error is put back here.
  return rc == ERROR_SUCCESS ? ERROR_MORE_DATA : rc;
}

}  // namespace

LONG RegReadValue(HKEY hive, const char* key, const char* name, void* buffer, DWORD* size) {
  if (!buffer || !size) return ERROR_INVALID_PARAMETER;
  {
    // The common case in one read; a value longer than the buffer takes the
    // open key below.
    DWORD type = 0, got = *size;
    // A copy of the size goes in, because a value that is too long overwrites it with the length
    // needed, and the caller's size is still wanted below.
    const LONG rc = RegQueryKeyValueA(hive, key, name, &type, static_cast<BYTE*>(buffer), &got);
    if (rc != ERROR_MORE_DATA) {
      if (rc == ERROR_SUCCESS) *size = got;
      return rc;
    }
  }
  KeyHolder k;
  LONG rc = RegOpenKeyExA(hive, key, 0, KEY_READ, &k.key);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD type = 0, got = *size;
  rc = RegQueryValueExA(k.key, name, nullptr, &type, static_cast<BYTE*>(buffer), &got);
  if (rc == ERROR_MORE_DATA) {
    std::vector<BYTE> whole;
    rc = QueryWhole(k.key, name, &type, whole);
    if (rc != ERROR_SUCCESS) return rc;
    std::memcpy(buffer, whole.data(), *size);
    return ERROR_SUCCESS;
  }
  if (rc == ERROR_SUCCESS) *size = got;
  return rc;
}

// The index is a position, not a lasting identity: the key is opened anew for each call, so values
// added or deleted between two calls can shift the numbering. On input name_length counts the
// terminating NUL, on output it does not.
LONG RegEnumValueAt(HKEY hive, const char* key, DWORD index, char* name, DWORD* name_length, BYTE* data,
                    DWORD* data_length, DWORD* type) {
  KeyHolder k;
  const LONG rc = RegOpenKeyExA(hive, key, 0, KEY_READ, &k.key);
  if (rc != ERROR_SUCCESS) return rc;
  return RegEnumValueA(k.key, index, name, name_length, nullptr, type, data, data_length);
}

LONG RegWriteDword(HKEY hive, const char* key, const char* name, DWORD value) {
  KeyHolder k;
  const LONG rc = OpenForWrite(hive, key, k);
  if (rc != ERROR_SUCCESS) return rc;
  return RegSetValueExA(k.key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

LONG RegWriteString(HKEY hive, const char* key, const char* name, const char* text) {
  if (!text) return ERROR_INVALID_PARAMETER;
  KeyHolder k;
  const LONG rc = OpenForWrite(hive, key, k);
  if (rc != ERROR_SUCCESS) return rc;
  return RegSetValueExA(k.key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text)));
}

LONG RegWriteBinary(HKEY hive, const char* key, const char* name, const void* data, DWORD length) {
  KeyHolder k;
  const LONG rc = OpenForWrite(hive, key, k);
  if (rc != ERROR_SUCCESS) return rc;
  return RegSetValueExA(k.key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), length);
}

LONG RegDeleteNamedValue(HKEY hive, const char* key, const char* name) {
  KeyHolder k;
  // Shares the writers' open step, so a key that does not exist is created before the delete is
  // tried.
  const LONG rc = OpenForWrite(hive, key, k);
  if (rc != ERROR_SUCCESS) return rc;
  return RegDeleteValueA(k.key, name);
}

int RegKeyExists(HKEY hive, const char* key) {
  KeyHolder k;
  // A key that exists but refuses read access also gives 0.
  return RegOpenKeyExA(hive, key, 0, KEY_READ, &k.key) == ERROR_SUCCESS ? 1 : 0;
}

// The user's values are removed before the machine key is opened, so when that open fails its
// error is returned with the user's values already gone. Subkeys are left alone on both sides.
LONG RegCopyMachineKeyToUser(const char* key) {
  KeyHolder user;
  LONG rc = OpenForWrite(HKEY_CURRENT_USER, key, user);
  if (rc != ERROR_SUCCESS) return rc;
  // Remove the user's values, always the one at index 0, at most as many
  // times as there were values.
  DWORD user_values = 0;
  RegQueryInfoKeyW(user.key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &user_values, nullptr, nullptr,
                   nullptr, nullptr);
  for (DWORD i = 0; i < user_values; ++i) {
    // A registry value name has at most 16383 characters, so with its NUL any name fits.
    char name[16384];
    DWORD name_length = sizeof name;
    // Deleting shifts the remaining values down, so index 0 is the next one each time. After a
    // failed delete index 0 would give the same value again, hence the break.
    if (RegEnumValueA(user.key, 0, name, &name_length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (RegDeleteValueA(user.key, name) != ERROR_SUCCESS) break;
  }
  KeyHolder machine;
  rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &machine.key);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD machine_values = 0;
  RegQueryInfoKeyW(machine.key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &machine_values, nullptr,
                   nullptr, nullptr, nullptr);
  for (DWORD index = 0; index < machine_values; ++index) {
    char name[16384];
    DWORD name_length = sizeof name, type = 0;
    if (RegEnumValueA(machine.key, index, name, &name_length, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) {
      continue;
    }
    if (type != REG_BINARY && type != REG_SZ && type != REG_DWORD) continue;
    std::vector<BYTE> data;
    // The type is read again together with the data, so the pair written below belongs together
    // even if the value changed after the enumeration.
    if (QueryWhole(machine.key, name, &type, data) != ERROR_SUCCESS) continue;
    RegSetValueExA(user.key, name, 0, type, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
  }
  return ERROR_SUCCESS;
}

std::string BuildSettingsKeyPath(const char* name) {
  const std::string root = GetSettingsRegistryRoot();
  const std::string n = name ? name : "";
  // The match ignores case but the caller's spelling is kept: "color_control" becomes
  // "<root>\Pwr\color_control". A null name gives the root followed by a backslash.
  if (g_pwr_flag.load() != 0 && lumi::EqualsNoCase(n, "Color_Control")) return root + "\\Pwr\\" + n;
  return root + "\\" + n;
}

void SetSettingsPwrFlag(int value) { g_pwr_flag.store(value); }
int GetSettingsPwrFlag() { return g_pwr_flag.load(); }

namespace {

// A class key's default text, or none (missing, or not text).
struct ClassText {
  bool found = false;
  std::string text;
};

bool ReadClassString(const GUID& clsid, const char* sub_key, std::string& out) {
  // Never destroyed: class names are read from any exit path.
  static auto* const kept = new lumi::KeptRegistryAnswers<ClassText, lumi::ClassKeyName>(HKEY_CLASSES_ROOT);
  const lumi::ClassKeyRef key{clsid, sub_key ? std::string_view(sub_key) : std::string_view()};
  // Find receives this ticket and Keep gets the same one back, so the two calls belong to one
  // lookup.
  lumi::KeptRegistryAnswers<ClassText, lumi::ClassKeyName>::Ticket ticket;
  ClassText answer;
  if (!kept->Find(key, answer, ticket)) {
    std::string path = "CLSID\\" + lumi::GuidToString(clsid);
    if (sub_key) path += std::string("\\") + sub_key;
    // One read without a key handle; a longer value is read again at its
    // size (it may grow in between).
    DWORD type = 0;
    std::string data(64, '\0');
    LONG rc = ERROR_MORE_DATA;
    // On ERROR_MORE_DATA the size holds the length needed: a 100-byte value fails against the
    // first 64 bytes, the string grows to 100 and the second pass reads it. After a successful
    // read the same resize trims the string to what came.
    for (int attempt = 0; rc == ERROR_MORE_DATA && attempt < 4; ++attempt) {
      DWORD size = static_cast<DWORD>(data.size());
      rc = RegQueryKeyValueA(HKEY_CLASSES_ROOT, path.c_str(), "", &type, reinterpret_cast<BYTE*>(data.data()), &size);
      data.resize(size);
    }
    // A missing key or value is an answer worth keeping, so it goes on to Keep with found = false.
    // Other errors may pass, so they leave nothing behind and the next call asks the registry
    // again.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return false;
    answer.found = rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ);
    if (answer.found) answer.text.assign(data.c_str());  // up to the first NUL
    kept->Keep(key, answer, ticket);
  }
  if (!answer.found) return false;
  out = answer.text;
  return true;
}

}  // namespace

bool ReadClassRegistryName(const GUID& clsid, std::string& name) { return ReadClassString(clsid, nullptr, name); }

bool ReadClassModulePath(const GUID& clsid, std::string& path) {
  return ReadClassString(clsid, "InprocServer32", path);
}

HRESULT GetFilterFriendlyName(const GUID& clsid, char16_t* buffer, int size) {
  // The size counts UTF-16 units, not bytes. The buffer is not touched when the lookup fails.
  if (!buffer || size <= 0) return E_INVALIDARG;
  std::string name;
  if (!ReadClassRegistryName(clsid, name)) return E_FAIL;
  lumi::CopyToField(buffer, static_cast<size_t>(size), lumi::Utf8ToUtf16(name));
  return S_OK;
}
