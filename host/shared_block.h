// CSharedBlock: a named block of shared memory that the main program
// creates (or opens, when another instance made it) and keeps mapped for
// its whole life. Nothing here reads or writes its bytes.
#pragma once

#include <string>

#include "types/wintypes.h"

class CSharedBlock {
 public:
  CSharedBlock(const char* name, DWORD size);
  ~CSharedBlock();
  CSharedBlock(const CSharedBlock&) = delete;
  CSharedBlock& operator=(const CSharedBlock&) = delete;

  void* View() const { return view_; }
  DWORD Size() const { return size_; }

 private:
  HANDLE mapping_ = nullptr;
  std::string name_;
  DWORD size_ = 0;
  void* view_ = nullptr;
};
