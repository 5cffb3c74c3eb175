// PyDrivor: the drive service module's object. It holds the media-centre
// service's interface and answers a drive's type text and name.
#pragma once

#include <cstdint>
#include <string>

#include "com/unknown.h"
#include "PyDrivor/media_server_info.h"
#include "PyRelayorDisc/drive_type_text.h"

class PyDrivor {
 public:
  PyDrivor() = default;
  ~PyDrivor() = default;
  PyDrivor(const PyDrivor&) = delete;
  PyDrivor& operator=(const PyDrivor&) = delete;

  // 1 when the service was created now; 0 when it already is held or cannot
  // be created.
  int Initialize();
  // 1; the service stays held until the object goes.
  int Uninitialize();
  // ("No DRIVE INFO", "") without a service or for a failed call.
  DriveInfoText GetDriveInfo(int index);

  // A name longer than this is cut (a path field's length less one).
  static constexpr size_t kMaxNameChars = kMaxDriveNameChars;

 private:
  lumi::ComPtr<IMediaServerInfo> server_;
};
