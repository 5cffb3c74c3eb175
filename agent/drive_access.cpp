/*
 * Sends commands to an optical drive and reads the door state or the track list from the reply.
 * The constructor picks a transport and lets its SetUp fill the slot table they share; the outcome
 * stays in status_. A question passes CheckRequest first, then copies the slot's adapter, target
 * and lun into a request and executes it. IsDriveDoorOpen and HasAudioTracks wrap one such
 * question in a short-lived object.
 */
#include "drive_access.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "drive_transports.h"
#include "drives/drives.h"

namespace {

std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}

DriveTransportFactory& TestFactory() {
  static DriveTransportFactory factory;
  return factory;
}

// The Windows 9x family is 4.10 (98) and 4.90 (Me); 4.0 is taken as NT 4.0.
bool IsWindows9x(const lumi::OsIdentity& os) { return os.major == 4 && os.minor > 0; }
// Version 3.x fits neither family and ends in kDriveErrUnknownOs.
bool IsWindowsNt(const lumi::OsIdentity& os) { return os.major >= 5 || (os.major == 4 && os.minor == 0); }

constexpr DWORD kPlatformWin9x = 1;  // VER_PLATFORM_WIN32_WINDOWS
constexpr DWORD kPlatformNt = 2;     // VER_PLATFORM_WIN32_NT

}  // namespace

void SetDriveTransportFactoryForTesting(DriveTransportFactory factory) {
  std::lock_guard<std::mutex> hold(FactoryLock());
  TestFactory() = std::move(factory);
}

DriveAccessEnvironment CurrentDriveAccessEnvironment() {
  DriveAccessEnvironment environment;
  environment.os = lumi::CurrentOsIdentity();
  for (char letter : lumi::MappedDrives()) {
    if (lumi::DriveKindOf(letter) != lumi::DriveKind::CdRom) continue;
    OpticalDrive drive;
    // Counts from capital A: 'D' gives 3.
    drive.index = letter - 'A';
    drive.device_node = lumi::DescribeDrive(letter).device;
    environment.drives.push_back(drive);
  }
  return environment;
}

CDriveAccess::CDriveAccess() : CDriveAccess(CurrentDriveAccessEnvironment()) {}

CDriveAccess::CDriveAccess(const DriveAccessEnvironment& environment) {
  for (int i = 0; i < kDriveSlots; ++i) slots_[i].index = i;
  DriveTransportFactory factory;
  {
    std::lock_guard<std::mutex> hold(FactoryLock());
    // Copied under the lock but called after it is released, so a slow set-up does not hold up a
    // change of factory.
    factory = TestFactory();
  }
  try {
    if (factory) {
      transport_ = factory(slots_);
      // A factory that returns no transport counts as a failed set-up. The replacement gets no
      // ioctl fallback, because the constructor returns here.
      status_ = transport_ ? transport_->SetUp() : E_FAIL;
      return;
    }
    const lumi::OsIdentity& os = environment.os;
    if (IsWindows9x(os)) {
      // The ASPI library does not exist on this system.
      platform_id_ = kPlatformWin9x;
      status_ = kDriveErrAspiMissing;
    } else if (IsWindowsNt(os)) {
      platform_id_ = kPlatformNt;
      transport_ = std::make_unique<CSptiTransport>(slots_, environment.drives);
      status_ = transport_->SetUp();
      if (status_ != 0) {
        // The failed transport ends before the slots are cleared, since they hold its device
        // handles. The second transport then starts from a blank table rather than from
        // half-filled entries.
        transport_.reset();
        for (int i = 0; i < kDriveSlots; ++i) {
          slots_[i] = DriveSlot();
          slots_[i].index = i;
        }
        emulation_ = true;
        transport_ = std::make_unique<CIoctlTransport>(slots_, environment.drives);
        status_ = transport_->SetUp();
      }
    } else {
      status_ = kDriveErrUnknownOs;
    }
  } catch (const std::bad_alloc&) {
    transport_.reset();
    // The code is negative, so CheckRequest hands it back for any valid index.
    status_ = E_OUTOFMEMORY;
  }
}

CDriveAccess::~CDriveAccess() { Release(); }

void CDriveAccess::Release() {
  // The transport goes first: clearing the slots earlier would wipe the handles it still has to
  // close.
  transport_.reset();
  for (int i = 0; i < kDriveSlots; ++i) {
    slots_[i] = DriveSlot();
    slots_[i].index = i;
  }
  status_ = 0;
  emulation_ = false;
}

HRESULT CDriveAccess::CheckSlot(int index) const {
  if (slots_[index].device_type == 0x1F) return kDriveErrNoDrive;
  if (slots_[index].adapter == 0xFF) return kDriveErrNotMapped;
  return 0;
}

HRESULT CDriveAccess::CheckRequest(int index) const {
  // The range test must lead, because CheckSlot indexes the array unchecked. A failed set-up is
  // then reported ahead of a missing drive.
  if (index < 0 || index >= kDriveSlots) return kDriveErrNoDrive;
  if (status_ < 0) return status_;
  if (!transport_) return kDriveErrNoDrive;
  return CheckSlot(index);
}

HRESULT CDriveAccess::IsDoorOpen(int index) {
  const HRESULT checked = CheckRequest(index);
  if (checked != 0) return checked;
  std::memset(response_, 0, sizeof(response_));
  ScsiRequestBlock request;
  BuildMechanismStatus(&request, response_);
  request.adapter = slots_[index].adapter;
  request.target = slots_[index].target;
  request.lun = slots_[index].lun;
  // A failed command leaves the response zero: the door reads closed.
  transport_->Execute(index, &request, kDriveCommandTimeoutMs);
  // Bit 0x10 of the second byte is the door: 0x30 gives 1, 0x20 gives 0.
  return (response_[1] & 0x10) ? 1 : 0;
}

HRESULT CDriveAccess::ReadToc(int index, BYTE* toc) {
  const HRESULT checked = CheckRequest(index);
  if (checked != 0) return checked;
  std::memset(toc, 0, kTocBytes);
  ScsiRequestBlock request;
  BuildReadToc(&request, toc);
  request.adapter = slots_[index].adapter;
  request.target = slots_[index].target;
  request.lun = slots_[index].lun;
  return transport_->Execute(index, &request, kDriveCommandTimeoutMs);
}

HRESULT CDriveAccess::CountAudioTracks(int index) {
  BYTE toc[kTocBytes];
  const HRESULT read = ReadToc(index, toc);
  // Clearing the low half leaves the sign bit, so the result still reads as an error: 0x80900007
  // becomes 0x80900000.
  if (read < 0) return static_cast<HRESULT>(static_cast<uint32_t>(read) & 0xFFFF0000u);
  const int first = toc[2];
  const int last = toc[3];
  if (last < first) return 0;
  // The buffer holds 100 descriptors whatever the header claims.
  const int descriptors = std::min(last - first + 1, static_cast<int>(kTocDescriptors));
  int audio = 0;
  for (int i = 0; i < descriptors; ++i) {
    // After a 4-byte header come 8-byte descriptors, whose second byte holds the control bits in
    // its low half; 0x04 marks a data track. First 1, last 3 and controls 4, 0, 0 count as 2 audio
    // tracks.
    const BYTE control = toc[4 + 8 * i + 1] & 0x0F;
    if ((control & 0x04) == 0) ++audio;
  }
  return audio;
}

bool IsDriveDoorOpen(int index) {
  CDriveAccess access;
  // An error code is not 1, so a drive that cannot be asked reads as closed.
  const bool open = access.IsDoorOpen(index) == 1;
  access.Release();
  return open;
}

bool HasAudioTracks(int index) {
  CDriveAccess access;
  // Error codes are negative and so count as no audio.
  const bool audio = access.CountAudioTracks(index) > 0;
  access.Release();
  return audio;
}
