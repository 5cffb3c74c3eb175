// CAgentRegKey: the agent's registry key wrapper. Every call keeps the
// registry's answer, and the value type and size where there are any.
#pragma once

#include <string>

#include "registry/registry.h"

class CAgentRegKey {
 public:
  explicit CAgentRegKey(HKEY root);
  virtual ~CAgentRegKey();
  CAgentRegKey(const CAgentRegKey&) = delete;
  CAgentRegKey& operator=(const CAgentRegKey&) = delete;

  // Creates or opens with KEY_ALL_ACCESS.
  bool Create(HKEY parent, const char16_t* sub_key);
  // KEY_READ when read only, else KEY_ALL_ACCESS; remembers the sub-key.
  bool Open(HKEY parent, const char16_t* sub_key, bool read_only);
  // At most 4 bytes; the value type is not checked.
  bool GetDword(const char16_t* name, DWORD& value);
  // At most 99 characters; a longer value fails and leaves `text` as it was.
  bool GetString(const char16_t* name, std::u16string& text);
  bool SetDword(const char16_t* name, DWORD value);
  void Close();

  LONG LastResult() const { return result_; }
  DWORD LastType() const { return type_; }
  DWORD LastSize() const { return size_; }
  const std::u16string& SubKey() const { return sub_key_; }

 private:
  LONG result_ = 0;
  DWORD type_ = 0;
  DWORD size_ = 0;
  HKEY key_;
  bool owned_ = false;  // key_ was opened here, not the root given
  std::u16string sub_key_;
};
