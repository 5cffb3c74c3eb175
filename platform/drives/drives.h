// What the drive letters of the drive map (paths/paths.h) are: their kind,
// bus and display name, the block device behind them, and a read-only view
// of the volume they hold.
//
// Promises:
// - A letter maps to a directory, an ISO 9660 image file or a block device
//   node; a directory or image may name a device too ("device=").
// - DriveKindOf: no entry, or a missing directory, image or device node:
//   None. Else the entry's "type=" when it names a kind; else from the
//   device (udev ID_CDROM: CdRom; sysfs removable: Removable; else Fixed);
//   an image is a CdRom; a directory by the file system holding it (nfs,
//   nfs4, cifs, smb3, smbfs, fuse.sshfs: Remote; tmpfs, ramfs: RamDisk;
//   any other: Fixed).
// - DriveBusType: the entry's "bus=", else the device's udev ID_BUS as a
//   STORAGE_BUS_TYPE (scsi 1, atapi 2, ata 3, ieee1394 4, usb 7, other 0);
//   false when the letter has neither (no volume to ask).
// - DriveDisplayName: "<label> (E:)" with the volume label (the device's
//   ID_FS_LABEL, an image's volume id) or else the entry's "label=",
//   "(E:)" without a label, empty for an unmapped letter.
// - Device questions go through one replaceable source, so tests need no
//   udev database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "paths/paths.h"
#include "types/wintypes.h"

namespace lumi {

enum class DriveKind : int32_t { None = 0, Removable = 1, Fixed = 2, Remote = 3, RamDisk = 4, CdRom = 5 };

enum class DriveSource { Unmapped, Missing, Directory, Image, Device };

struct DriveDescription {
  DriveSource source = DriveSource::Unmapped;
  DriveMapEntry entry;
  std::string directory;  // files come from here (Directory, or a mounted Device)
  std::string image;      // ... or from this ISO image (Image, or an unmounted Device)
  std::string device;     // the block device node of the letter, or empty
};
LUMI_PLATFORM_API DriveDescription DescribeDrive(char letter);

LUMI_PLATFORM_API DriveKind DriveKindOf(char letter);
LUMI_PLATFORM_API bool DriveBusType(char letter, uint32_t* bus);
LUMI_PLATFORM_API std::u16string DriveDisplayName(char letter);
// The letters whose device is `device_node` or one of its partitions
// (compared by device number, else by path), in letter order.
LUMI_PLATFORM_API std::vector<char> DrivesOfDevice(const std::string& device_node);

// A block device event as volume broadcasts: an optical drive's media
// change (DISK_MEDIA_CHANGE=1; ID_CDROM_MEDIA=1 arrival 0x8000, else
// removal 0x8004) and a partition's "add" (0x8000) or "remove" (0x8004)
// give one change per drive-map letter on that device; anything else none.
struct VolumeChange {
  WPARAM code;  // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
  char letter;
};
LUMI_PLATFORM_API std::vector<VolumeChange> VolumeChangesOfBlockEvent(
    const std::string& action, const std::string& devtype, const std::string& device_node,
    const std::function<std::string(const std::string& key)>& property);

// What udev knows of a block device.
struct BlockDeviceProperties {
  bool cdrom = false;      // ID_CDROM=1
  bool removable = false;  // sysfs "removable" of the disk is 1
  std::string bus;         // ID_BUS
  std::string fs_label;    // ID_FS_LABEL
  std::string disk_node;   // the whole disk's node (itself for a disk)
};
// False when the node is no block device udev knows.
LUMI_PLATFORM_API bool QueryBlockDevice(const std::string& device_node, BlockDeviceProperties* properties);
using BlockDeviceQuery = std::function<bool(const std::string& device_node, BlockDeviceProperties* properties)>;
// Tests replace the udev query (an empty function restores it).
LUMI_PLATFORM_API void SetBlockDeviceQueryForTesting(BlockDeviceQuery query);

// A read-only view of one volume: a directory tree or an ISO 9660 image
// (plain names with their ";1" version, Joliet and Rock Ridge names).
// Paths are absolute within the volume, with "\" or "/" separators; every
// name is matched ignoring ASCII case (an exact match first). ".." and "."
// components are refused.
class LUMI_PLATFORM_API VolumeView {
 public:
  virtual ~VolumeView() = default;
  // The volume of a drive letter; null when there is nothing to read
  // (unmapped, missing, a damaged or non-ISO image, an unmounted node that
  // holds no ISO 9660 volume).
  static std::unique_ptr<VolumeView> OfDrive(char letter);
  static std::unique_ptr<VolumeView> OfDirectory(const std::string& directory);
  static std::unique_ptr<VolumeView> OfImage(const std::string& image);

  // A file or folder of that name exists.
  virtual bool Exists(std::string_view path) const = 0;
  // Up to max_bytes from the start of a file; false when it is no file or
  // cannot be read. Fewer bytes for a shorter file.
  virtual bool Read(std::string_view path, size_t max_bytes, std::string* bytes) const = 0;
  // Total and free bytes (statvfs; an image: its volume size, nothing free).
  virtual bool Space(uint64_t* total_bytes, uint64_t* free_bytes) const = 0;
  // The volume label (an image's volume id), or empty.
  virtual std::string Label() const = 0;
};

}  // namespace lumi
