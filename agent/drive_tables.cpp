/*
 * Fills the drive tables by probing and answers readers from them. ScanDrive runs ScanOne for one
 * letter or for all 26; ScanOne gathers type, disc and name first and then stores the three under
 * one hold of the lock, so a reader never sees half an entry. The getters only look up what the
 * last scan stored and never touch a drive.
 */
#include "drive_tables.h"

#include "common/dump_msg.h"
#include "disc_probes.h"
#include "drives/drives.h"

void CDriveTables::ScanDrive(int32_t index) {
  if (index == -1) {
    {
      // The inner block releases the lock before the loop, because ScanOne takes the same
      // non-recursive mutex. Until its letter is scanned again, a reader gets E_FAIL.
      std::lock_guard<std::mutex> hold(lock_);
      drive_types_.clear();
      disc_types_.clear();
      names_.clear();
    }
    for (int32_t i = 0; i < 26; ++i) ScanOne(i);
  } else if (index >= 0 && index < 26) {
    ScanOne(index);
  }
}

void CDriveTables::ScanOne(int32_t index) {
  // Everything is probed before the lock is taken.
  int32_t type = GetDriveTypeCode(index);
  uint32_t bus = 0;
  // Only type 2 is refined by its bus; when the bus query fails, the type stays 2.
  if (type == 2 && GetDriveBusType(index, &bus)) {
    if (bus == 7) type = 6;
    else if (bus == 4) type = 7;
  }
  const std::u16string name = lumi::DriveDisplayName(static_cast<char>('A' + index));
  // Only type 5 is asked for its disc; the others store 0.
  const int32_t disc = type == 5 ? GetDiscType(index) : 0;
  std::lock_guard<std::mutex> hold(lock_);
  drive_types_[index] = type;
  disc_types_[index] = disc;
  names_[index] = name;
}

HRESULT CDriveTables::GetDriveInfo(int32_t index, int32_t* drive_type, BSTR* name) {
  DumpMsgA("[ZMCAgent]: Enter GetDriveInfo() %d\n", index);
  std::u16string text;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const auto type = drive_types_.find(index);
    const auto found = names_.find(index);
    if (type == drive_types_.end() || found == names_.end()) return E_FAIL;
    if (drive_type) *drive_type = type->second;
    // Copied under the lock so that the BSTR is allocated after its release.
    text = found->second;
  }
  if (name) {
    *name = SysAllocString(text.c_str());
    if (!*name) return E_OUTOFMEMORY;
  }
  return 0;
}

HRESULT CDriveTables::GetDiscInfo(int32_t index, int32_t* disc_type) {
  DumpMsgA("[ZMCAgent]: Enter GetDiscInfo() %d\n", index);
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = disc_types_.find(index);
  if (found == disc_types_.end()) return E_FAIL;
  if (disc_type) *disc_type = found->second;
  return 0;
}
