/*
 * Carries SCSI request blocks to the optical drives in two ways. SetUp fills the shared slots from
 * the drive list, and Execute then takes the lock, opens the slot's node on first use and runs one
 * request. CSptiTransport sends the command itself through SG_IO with retries, while
 * CIoctlTransport translates most commands into CD-ROM ioctls or answers them from the slot, and
 * falls back on the inherited PassThrough for special TOC formats. Descriptors stay in the slots
 * until the destructor closes them.
 */
#include "drive_transports.h"

#include <climits>
#include <linux/cdrom.h>
#include <scsi/sg.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kPassThroughAttempts = 7;
constexpr size_t kInquiryBufferBytes = 256;
constexpr DWORD kRawSectorBytes = 2352;

// Cuts the text to the field and always ends it with a null; size must be at least 1, since size -
// 1 is computed unsigned.
void CopyText(char* field, size_t size, const BYTE* from, size_t length) {
  const size_t n = std::min(size - 1, length);
  std::memcpy(field, from, n);
  field[n] = '\0';
}

void CopyText(char* field, size_t size, const std::string& text) {
  CopyText(field, size, reinterpret_cast<const BYTE*>(text.data()), text.size());
}

// Some CD-ROM ioctls take their number in the pointer argument itself, not at an address.
void* IntArgument(int value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }

void PutBigEndian32(BYTE* at, uint32_t value) {
  at[0] = static_cast<BYTE>(value >> 24);
  at[1] = static_cast<BYTE>(value >> 16);
  at[2] = static_cast<BYTE>(value >> 8);
  at[3] = static_cast<BYTE>(value);
}

}  // namespace

CSptiTransport::CSptiTransport(DriveSlot* slots, std::vector<OpticalDrive> drives)
    : slots_(slots), drives_(std::move(drives)) {}

// The slots belong to the caller and must outlive the transport. Resetting the handle to -1 keeps
// a closed descriptor from being taken for an open one.
CSptiTransport::~CSptiTransport() {
  for (int i = 0; i < kDriveSlots; ++i) {
    if (slots_[i].handle >= 0) CurrentDriveDeviceIo().Close(slots_[i].handle);
    slots_[i].handle = -1;
  }
}

int CSptiTransport::OpenSlot(int index) {
  DriveSlot& slot = slots_[index];
  // Any handle of 0 or above counts as open, so an unused slot must hold -1.
  if (slot.handle >= 0) return slot.handle;
  if (slot.device_node.empty()) return -1;
  DriveDeviceIo& io = CurrentDriveDeviceIo();
  int fd = io.Open(slot.device_node, true);
  // A node that refuses writing may still open for reading. If both fail, -1 is stored and the
  // next request tries again.
  if (fd < 0) fd = io.Open(slot.device_node, false);
  slot.handle = fd;
  return fd;
}

// A drive that cannot be opened is skipped, but one that opens and then fails both inquiries ends
// the whole set-up with E_FAIL; slots filled before it stay filled.
HRESULT CSptiTransport::SetUp() {
  DriveDeviceIo& io = CurrentDriveDeviceIo();
  for (const OpticalDrive& drive : drives_) {
    if (drive.index < 0 || drive.index >= kDriveSlots || drive.device_node.empty()) continue;
    int fd = io.Open(drive.device_node, true);
    if (fd < 0) fd = io.Open(drive.device_node, false);
    if (fd < 0) continue;
    int host = 0, target = 0, lun = 0;
    // An unknown address becomes 0:0:0. Requests still reach the drive, because PassThrough goes
    // by descriptor and not by address.
    if (!io.ScsiAddress(drive.device_node, &host, &target, &lun)) host = target = lun = 0;
    // This open only tested the node; Execute opens it again through OpenSlot and keeps that
    // descriptor.
    io.Close(fd);
    DriveSlot& slot = slots_[drive.index];
    slot.adapter = static_cast<BYTE>(host);
    slot.target = static_cast<BYTE>(target);
    slot.lun = static_cast<BYTE>(lun);
    slot.device_type = 5;
    // Must be set before the inquiry below, since OpenSlot takes the node from the slot.
    slot.device_node = drive.device_node;
    BYTE answer[60] = {};
    HRESULT result = E_FAIL;
    // A drive may refuse the longer inquiry, so 36 bytes is the second try: just enough to reach
    // the end of the revision text at 32 + 4.
    for (BYTE length : {BYTE{60}, BYTE{36}}) {
      std::memset(answer, 0, sizeof(answer));
      ScsiRequestBlock request;
      BuildInquiry(&request, answer, length);
      request.adapter = slot.adapter;
      request.target = slot.target;
      request.lun = slot.lun;
      result = Execute(drive.index, &request, kDriveCommandTimeoutMs);
      if (result == 0) break;
    }
    if (result != 0) return E_FAIL;
    // Standard inquiry data holds the vendor at byte 8, the product at 16 and the revision at 32,
    // without terminators.
    CopyText(slot.vendor, sizeof(slot.vendor), answer + 8, 8);
    CopyText(slot.product, sizeof(slot.product), answer + 16, 16);
    CopyText(slot.revision, sizeof(slot.revision), answer + 32, 4);
  }
  return 0;
}

HRESULT CSptiTransport::Execute(int index, ScsiRequestBlock* request, DWORD timeout_ms) {
  // Serialises requests across all slots; OpenSlot and PassThrough change slot handles and rely on
  // this lock.
  std::lock_guard<std::mutex> hold(lock_);
  if (index < 0 || index >= kDriveSlots) return kDriveErrNoDrive;
  return PassThrough(index, request, timeout_ms);
}

HRESULT CSptiTransport::PassThrough(int index, ScsiRequestBlock* request, DWORD timeout_ms) {
  const int fd = OpenSlot(index);
  if (fd < 0) return kDriveErrNoDrive;
  DriveDeviceIo& io = CurrentDriveDeviceIo();
  for (int attempt = 0; attempt < kPassThroughAttempts; ++attempt) {
    // Each attempt starts from a fresh copy with clean sense, so old sense cannot be mapped again.
    // The data pointer is shared, so the drive's answer lands directly in the caller's buffer.
    ScsiRequestBlock copy = *request;
    std::memset(copy.sense, 0, sizeof(copy.sense));
    sg_io_hdr_t header;
    std::memset(&header, 0, sizeof(header));
    header.interface_id = 'S';
    if (copy.data_length == 0 || copy.data == nullptr)
      header.dxfer_direction = SG_DXFER_NONE;
    else
      header.dxfer_direction = (copy.flags & kSrbDataIn) ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
    // The lengths are clamped to the arrays in the block, so a wrong length cannot make the kernel
    // read or write past them.
    header.cmd_len = std::min<BYTE>(copy.cdb_length, sizeof(copy.cdb));
    header.cmdp = copy.cdb;
    header.mx_sb_len = std::min<BYTE>(copy.sense_length, sizeof(copy.sense));
    header.sbp = copy.sense;
    header.dxfer_len = header.dxfer_direction == SG_DXFER_NONE ? 0 : copy.data_length;
    header.dxferp = header.dxfer_direction == SG_DXFER_NONE ? nullptr : copy.data;
    header.timeout = timeout_ms;
    const int rc = io.Ioctl(fd, SG_IO, &header);
    // The ioctl can return 0 although the drive rejected the command, so the info bits must agree
    // before it counts as done.
    if (rc == 0 && (header.info & SG_INFO_OK_MASK) == SG_INFO_OK) {
      request->status = 1;
      return 0;
    }
    // A failed call leaves no sense: that counts as "no sense" and retries.
    const HRESULT mapped = rc == 0 ? MapSenseToError(copy.sense) : 0;
    // Only a negative mapping is final and hands the sense to the caller. Anything else goes round
    // again, up to seven attempts in all, and then kDriveErrRetries is returned with the request's
    // status and sense unchanged.
    if (mapped < 0) {
      request->status = 4;
      std::memcpy(request->sense, copy.sense, sizeof(request->sense));
      return mapped;
    }
  }
  return kDriveErrRetries;
}

CIoctlTransport::CIoctlTransport(DriveSlot* slots, std::vector<OpticalDrive> drives)
    : CSptiTransport(slots, std::move(drives)) {}

// Fills the slots from sysfs without opening a drive, and does not fail; the first Execute opens
// the node.
HRESULT CIoctlTransport::SetUp() {
  DriveDeviceIo& io = CurrentDriveDeviceIo();
  for (const OpticalDrive& drive : drives_) {
    if (drive.index < 0 || drive.index >= kDriveSlots || drive.device_node.empty()) continue;
    std::string vendor, product, revision;
    // A letter without an inquiry record stays without a device.
    if (!io.InquiryTexts(drive.device_node, &vendor, &product, &revision)) continue;
    int host = 0, target = 0, lun = 0;
    if (!io.ScsiAddress(drive.device_node, &host, &target, &lun)) target = lun = 0;
    DriveSlot& slot = slots_[drive.index];
    // The host number is not kept in this transport: every slot reports adapter 0.
    slot.adapter = 0;
    slot.target = static_cast<BYTE>(target);
    slot.lun = static_cast<BYTE>(lun);
    slot.device_type = 5;
    slot.device_node = drive.device_node;
    CopyText(slot.vendor, sizeof(slot.vendor), vendor);
    CopyText(slot.product, sizeof(slot.product), product);
    CopyText(slot.revision, sizeof(slot.revision), revision);
  }
  return 0;
}

HRESULT CIoctlTransport::Execute(int index, ScsiRequestBlock* request, DWORD timeout_ms) {
  std::lock_guard<std::mutex> hold(lock_);
  if (index < 0 || index >= kDriveSlots) return kDriveErrNoDrive;
  const int fd = OpenSlot(index);
  if (fd < 0) return kDriveErrNoDrive;
  // Emulate works on a copy and may null its data pointer when a sector read fails. Only that null
  // is passed back, telling the caller that no data arrived.
  ScsiRequestBlock copy = *request;
  const HRESULT result = Emulate(fd, index, &copy, timeout_ms);
  if (copy.data == nullptr) request->data = nullptr;
  return result;
}

HRESULT CIoctlTransport::Emulate(int fd, int index, ScsiRequestBlock* request, DWORD timeout_ms) {
  DriveDeviceIo& io = CurrentDriveDeviceIo();
  const BYTE* cdb = request->cdb;
  switch (cdb[0]) {
    case kOpTestUnitReady: {
      const int status = io.Ioctl(fd, CDROM_DRIVE_STATUS, IntArgument(CDSL_CURRENT));
      // Only a readable disc counts as ready; an open tray, an empty drive and one still loading
      // all give the same error.
      return status == CDS_DISC_OK ? 0 : kDriveErrIoctl;
    }
    case kOpInquiry: {
      const DriveSlot& slot = slots_[index];
      BYTE answer[kInquiryBufferBytes] = {};
      answer[0] = slot.device_type;
      answer[1] = 0x80;  // removable medium
      answer[3] = 2;
      // The additional length counts the bytes after byte 4: 5 + 31 = 36 bytes in all.
      answer[4] = 31;
      // Inquiry texts are padded with blanks, not ended by a null. The 28 bytes cover vendor 8,
      // product 16 and revision 4, and the copies below leave the terminators out.
      std::memset(answer + 8, ' ', 28);
      std::memcpy(answer + 8, slot.vendor, std::strlen(slot.vendor));
      std::memcpy(answer + 16, slot.product, std::strlen(slot.product));
      std::memcpy(answer + 32, slot.revision, std::strlen(slot.revision));
      if (request->data)
        std::memcpy(request->data, answer, std::min<size_t>(request->data_length, sizeof(answer)));
      return 0;
    }
    case kOpStartStopUnit: {
      // The value 2 is eject without start; every other value closes the tray.
      const unsigned long call = cdb[4] == 2 ? CDROMEJECT : CDROMCLOSETRAY;
      return io.Ioctl(fd, call, nullptr) == 0 ? 0 : kDriveErrIoctl;
    }
    case kOpPreventAllowRemoval:
      return io.Ioctl(fd, CDROM_LOCKDOOR, IntArgument(cdb[4])) == 0 ? 0 : kDriveErrIoctl;
    case kOpReadToc:
      // The low four bits of byte 2 are the format; 0 is the plain track list that the header and
      // entry ioctls can supply.
      if ((cdb[2] & 0x0F) == 0) return ReadTocEmulated(fd, request);
      // Other formats have no CD-ROM ioctl: straight to the drive.
      return PassThrough(index, request, timeout_ms);
    case kOpReadCd: {
      // The count comes from byte 8 alone, so one request covers at most 255 sectors. The address
      // uses bytes 3 to 5: 00 10 00 is sector 4096. With 16 sectors the buffer must hold 16 * 2352
      // = 37632 bytes.
      const DWORD sectors = cdb[8];
      const int lba = (cdb[3] << 16) | (cdb[4] << 8) | cdb[5];
      // Never past the caller's buffer.
      if (request->data == nullptr || request->data_length < sectors * kRawSectorBytes) {
        request->data = nullptr;
        return kDriveErrIoctl;
      }
      cdrom_read_audio audio;
      std::memset(&audio, 0, sizeof(audio));
      audio.addr.lba = lba;
      audio.addr_format = CDROM_LBA;
      audio.nframes = static_cast<int>(sectors);
      audio.buf = request->data;
      if (io.Ioctl(fd, CDROMREADAUDIO, &audio) != 0) {
        request->data = nullptr;
        return kDriveErrIoctl;
      }
      return 0;
    }
    case kOpRead12:
      // Reported as an error, unlike the default case, so that an unfilled buffer is not taken for
      // sectors.
      return E_NOTIMPL;
    default:
      // Not sent to the drive: MECHANISM STATUS leaves its answer zero.
      return 0;
  }
}

// Builds the drive's own format 0 answer: a 4-byte header, then 8 bytes for each track, with the
// lead-out last. One failed entry fails the whole request, and the caller's buffer is then left
// alone.
HRESULT CIoctlTransport::ReadTocEmulated(int fd, ScsiRequestBlock* request) {
  DriveDeviceIo& io = CurrentDriveDeviceIo();
  cdrom_tochdr header;
  std::memset(&header, 0, sizeof(header));
  if (io.Ioctl(fd, CDROMREADTOCHDR, &header) != 0) return kDriveErrIoctl;
  BYTE table[kTocBytes] = {};
  table[2] = header.cdth_trk0;
  table[3] = header.cdth_trk1;
  size_t count = 0;
  auto add = [&](int track) {
    // A full table passes over further tracks without an error, which keeps the writes inside the
    // array.
    if (count >= kTocDescriptors) return true;
    cdrom_tocentry entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.cdte_track = static_cast<__u8>(track);
    entry.cdte_format = CDROM_LBA;
    if (io.Ioctl(fd, CDROMREADTOCENTRY, &entry) != 0) return false;
    BYTE* descriptor = table + 4 + 8 * count;
    // ADR goes in the high half and control in the low half: ADR 1 with control 4, a data track,
    // gives 0x14.
    descriptor[1] = static_cast<BYTE>((entry.cdte_adr << 4) | (entry.cdte_ctrl & 0x0F));
    descriptor[2] = static_cast<BYTE>(track);
    PutBigEndian32(descriptor + 4, static_cast<uint32_t>(entry.cdte_addr.lba));
    ++count;
    return true;
  };
  for (int track = header.cdth_trk0; track <= header.cdth_trk1; ++track)
    if (!add(track)) return kDriveErrIoctl;
  // The lead-out's address marks where the last track ends, so it follows the tracks.
  if (!add(CDROM_LEADOUT)) return kDriveErrIoctl;
  // The length leaves out its own two bytes: three tracks and the lead-out make 2 + 8 * 4 = 34,
  // for 36 bytes in all.
  const size_t length = 2 + 8 * count;
  table[0] = static_cast<BYTE>(length >> 8);
  table[1] = static_cast<BYTE>(length);
  if (request->data) std::memcpy(request->data, table, std::min<size_t>(request->data_length, sizeof(table)));
  return 0;
}
