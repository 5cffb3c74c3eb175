/*
 * Wraps one registry key handle and the outcome of the latest create, open, read or write. Create
 * and Open close what was held before and take over the new handle, on which the getters and
 * SetDword then work. The owned_ flag tells a handle opened here from the root given to the
 * constructor, which is never closed.
 */
#include "agent_reg_key.h"

#include <cstring>

CAgentRegKey::CAgentRegKey(HKEY root) : key_(root) {}

CAgentRegKey::~CAgentRegKey() { Close(); }

bool CAgentRegKey::Create(HKEY parent, const char16_t* sub_key) {
  Close();
  HKEY key = nullptr;
  DWORD disposition = 0;
  result_ = RegCreateKeyExW(parent, sub_key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition);
  if (result_ != ERROR_SUCCESS) return false;
  key_ = key;
  owned_ = true;
  return true;
}

bool CAgentRegKey::Open(HKEY parent, const char16_t* sub_key, bool read_only) {
  Close();
  // Set before the attempt, so SubKey() names the key last tried even when opening fails.
  sub_key_ = sub_key ? sub_key : u"";
  HKEY key = nullptr;
  result_ = RegOpenKeyExW(parent, sub_key, 0, read_only ? KEY_READ : KEY_ALL_ACCESS, &key);
  if (result_ != ERROR_SUCCESS) return false;
  key_ = key;
  owned_ = true;
  return true;
}

bool CAgentRegKey::GetDword(const char16_t* name, DWORD& value) {
  DWORD data = 0;
  // size_ goes in as the buffer's capacity and comes back as the value's size. As data starts at
  // zero, a shorter value such as the bytes 34 12 reads as 0x1234.
  size_ = sizeof(data);
  result_ = RegQueryValueExW(key_, name, nullptr, &type_, reinterpret_cast<BYTE*>(&data), &size_);
  if (result_ != ERROR_SUCCESS) return false;
  value = data;
  return true;
}

bool CAgentRegKey::GetString(const char16_t* name, std::u16string& text) {
  char16_t buffer[100] = {};
  size_ = sizeof(buffer);
  result_ = RegQueryValueExW(key_, name, nullptr, &type_, reinterpret_cast<BYTE*>(buffer), &size_);
  if (result_ != ERROR_SUCCESS) return false;
  // The value may come without its terminator; it never reads past the buffer.
  const size_t units = size_ / sizeof(char16_t);
  // "abc" stored without a terminator has size 6, so units is 3 and the scan stops there.
  size_t length = 0;
  while (length < units && buffer[length] != 0) ++length;
  // A full buffer with no terminator counts 100 units and is refused.
  if (length >= 100) return false;
  text.assign(buffer, length);
  return true;
}

bool CAgentRegKey::SetDword(const char16_t* name, DWORD value) {
  result_ = RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  return result_ == ERROR_SUCCESS;
}

void CAgentRegKey::Close() {
  if (owned_) RegCloseKey(key_);
  owned_ = false;
}
