// PyStorvane: the network-content storage module's object. It binds the
// storage manager library the script names, lists the stored discs of every
// organisation and deletes one of them or everything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "PyStorvane/storage_manager.h"

// One listed disc.
class CDataItem {
 public:
  std::u16string sItemName;  // the disc identifier as the manager gave it
  int nSize = 0;             // the low 32 bits of the size
  int OrgIndex = 0;
  int DiscIndex = 0;

  // Kept from the listing: the whole size and the organisation's id, so a
  // delete names this disc whatever has moved since.
  int64_t full_size = 0;
  std::u16string organization_id;
};

// PyStorvane_GetData's answer: nothing for an index outside the list.
struct StorvaneData {
  bool found = false;
  std::u16string name;
  int64_t size = 0;
};

class PyStorvane {
 public:
  explicit PyStorvane(const char16_t* library_path);
  // Unloads the library (the manager object is the library's to free).
  ~PyStorvane();
  PyStorvane(const PyStorvane&) = delete;
  PyStorvane& operator=(const PyStorvane&) = delete;

  int GetDataCount();
  int SetLocation(const char16_t* folder);
  int Refresh();
  int DeleteData(int index);
  int DeleteAllData();
  StorvaneData GetData(int index);

  const std::vector<CDataItem>& Items() const { return items_; }

 private:
  HMODULE library_ = nullptr;
  IStorageManager* manager_ = nullptr;
  bool ready_ = false;
  uint16_t organization_count_ = 0;
  std::u16string folder_;
  std::vector<CDataItem> items_;
};
