// CDriveTables: the agent's three drive tables (drive type, disc type,
// display name), keyed by drive index 0 = A to 25 = Z. Scans run on the UI
// thread; pipe receivers read at any time. One lock guards the tables and
// is held only while a table is read or written, never across a probe (a
// door probe may take ten seconds a command).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "types/bstr.h"
#include "types/hresult.h"

class CDriveTables {
 public:
  // One index, or -1: the tables cleared and all 26 scanned. Other values
  // are ignored.
  void ScanDrive(int32_t index);
  // 0, or E_FAIL when the index has no entry in the type or the name
  // table; the name is a new BSTR the caller frees.
  HRESULT GetDriveInfo(int32_t index, int32_t* drive_type, BSTR* name);
  // 0, or E_FAIL when the index has no entry.
  HRESULT GetDiscInfo(int32_t index, int32_t* disc_type);

 private:
  void ScanOne(int32_t index);

  std::mutex lock_;
  std::map<int32_t, int32_t> drive_types_;
  std::map<int32_t, int32_t> disc_types_;
  std::map<int32_t, std::u16string> names_;
};
