// PrivateFilterTable: the maker's own filter modules. Mode 0 rows are
// created straight from their files beside the engine; mode 1 rows (and
// classes not listed) through COM activation. The factory that uses it
// belongs to graph construction.
#pragma once

#include <string>

#include "types/guid.h"

struct PrivateFilterRow {
  int32_t id;
  int32_t mode;  // 0 = from the row's file, 1 = COM activation
  GUID clsid;
  char friendly_name[260];
  char file_name[260];
};

class PrivateFilterTable {
 public:
  static constexpr int32_t kMaxRows = 15;

  // Clears the slots and adds the 14 built-in rows.
  void Fill();
  // Ignored when the table is full.
  void Add(int32_t id, int32_t mode, const GUID& clsid, const char* file, const char* friendly);
  // Creation mode of the first row with the class; 1 when none has it.
  int32_t FindByCLSID(const GUID& clsid) const;
  std::string GetFileName(const GUID& clsid) const;
  std::string GetFriendlyName(const GUID& clsid) const;
  void SetClsidById(int32_t id, const GUID& clsid);
  GUID GetClsidById(int32_t id) const;
  int32_t count() const { return count_; }
  const PrivateFilterRow& row(int32_t index) const { return rows_[index]; }

 private:
  const PrivateFilterRow* FindRow(const GUID& clsid) const;

  int32_t count_ = 0;
  PrivateFilterRow rows_[kMaxRows] = {};
};

// The process-wide table, filled on first use. It takes no lock: the engine
// runs on its client's thread, and the timeline worker only reads.
PrivateFilterTable& GetPrivateFilterTable();

// Name to show for a filter class: the registry name (HKCR\CLSID\{...}
// default value) for COM-activated classes, else the row's friendly name.
// Empty when nothing is found.
std::string GetFilterDisplayName(const GUID& clsid);
