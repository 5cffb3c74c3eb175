#include "host/shared_block.h"

#include "shm/shm.h"

// The block stays readable and writable by the user only: opening it to
// every account would let any of them change it.
CSharedBlock::CSharedBlock(const char* name, DWORD size) {
  mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
  if (!mapping_) return;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mapping_);
    mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (!mapping_) return;
  }
  name_ = name;
  size_ = size;
  view_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (!view_) {
    CloseHandle(mapping_);
    mapping_ = nullptr;
  }
}

CSharedBlock::~CSharedBlock() {
  if (view_) UnmapViewOfFile(view_);
  if (mapping_) CloseHandle(mapping_);
}
