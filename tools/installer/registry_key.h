// Registry helpers of the install tool.
#pragma once

#include <string>
#include <vector>

#include "registry/registry.h"

namespace lumi::instavo {

// One key below a root. Every call stores the registry's result and
// answers whether it was ERROR_SUCCESS; opening closes a key already open.
class CRegistryKey {
 public:
  explicit CRegistryKey(HKEY root);
  ~CRegistryKey();
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  // Create or open with full access (the 64 forms in the 64-bit view).
  bool Create(const std::string& sub_key);
  bool Create64(const std::string& sub_key);
  // Open read-only (KEY_READ) or with full access.
  bool Open(const std::string& sub_key, bool read_only);
  bool Open64(const std::string& sub_key, bool read_only);

  bool SetDword(const std::string& name, DWORD value);
  bool SetString(const std::string& name, const std::string& text);
  bool DeleteValue(const std::string& name);
  // Deletes root\sub_key (it must have no sub-keys).
  bool DeleteKey(const std::string& sub_key);
  bool EnumSubKeys(std::vector<std::string>& names);
  bool EnumValues(std::vector<std::string>& names);
  // Counts of sub-keys and values of the open key.
  bool QueryCounts(DWORD& sub_keys, DWORD& values);

  LONG LastResult() const { return result_; }

 private:
  bool CreateWith(const std::string& sub_key, REGSAM sam);
  bool OpenWith(const std::string& sub_key, REGSAM sam);
  void Close();
  bool Done(LONG result);

  LONG result_ = 0;
  DWORD type_ = REG_NONE;
  DWORD size_ = 0;
  HKEY root_;
  HKEY key_ = nullptr;  // null while only the root is held
  std::string sub_key_;
};

// Sub-key text as the registry takes it: no trailing '\'.
std::string TrimKeyPath(const std::string& sub_key);

// Deletes the key when it has neither sub-keys nor values.
bool DeleteKeyIfEmpty(HKEY root, const std::string& sub_key);
// Writes a DWORD into an existing key only; false when the key is missing.
bool SetRegistryDword(HKEY root, const std::string& sub_key, const std::string& name, DWORD value, bool view64);
// Creates or opens the key and writes a DWORD.
bool CreateKeyAndSetDword(HKEY root, const std::string& sub_key, const std::string& name, DWORD value);

}  // namespace lumi::instavo
