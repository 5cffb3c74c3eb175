// Drive letters of the drive map: what they hold, their kind, bus and name.
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "drives/drives.h"
#include "types/text.h"

namespace lumi {
namespace {

constexpr bool kIsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Compares whole lower-case words. An empty or unknown word leaves *kind untouched and returns
// false, which sends DriveKindOf on to ask the device.
bool KindFromWord(const std::string& word, DriveKind* kind) {
  if (word == "removable") *kind = DriveKind::Removable;
  else if (word == "fixed") *kind = DriveKind::Fixed;
  else if (word == "remote") *kind = DriveKind::Remote;
  else if (word == "ramdisk") *kind = DriveKind::RamDisk;
  else if (word == "cdrom") *kind = DriveKind::CdRom;
  else return false;
  return true;
}

uint32_t BusFromWord(const std::string& word) {
  if (word == "scsi") return 1;
  if (word == "atapi") return 2;
  if (word == "ata") return 3;
  if (word == "ieee1394" || word == "1394") return 4;
  if (word == "usb") return 7;
  // Two digits at most, so stoul can neither overflow nor throw. "7" gives 7 and "08" gives 8;
  // "12" is above the range and gives 0, as does "123", which never gets here.
  if (!word.empty() && word.size() <= 2 && word.find_first_not_of("0123456789") == std::string::npos) {
    const uint32_t number = static_cast<uint32_t>(std::stoul(word));
    return number <= 8 ? number : 0;
  }
  return 0;
}

DriveKind KindOfFileSystem(const std::string& directory) {
  std::string fs_type;
  // When the mount cannot be found the directory counts as local, the same answer as for a file
  // system not listed below.
  if (!MountOfPath(directory, &fs_type, nullptr)) return DriveKind::Fixed;
  if (fs_type == "nfs" || fs_type == "nfs4" || fs_type == "cifs" || fs_type == "smb3" || fs_type == "smbfs" ||
      fs_type == "fuse.sshfs" || fs_type == "sshfs")
    return DriveKind::Remote;
  if (fs_type == "tmpfs" || fs_type == "ramfs") return DriveKind::RamDisk;
  return DriveKind::Fixed;
}

// Equal paths match before any stat, so a node that has already vanished, as after a removal, can
// still be matched by name. Otherwise both must be block nodes with the same device number, which
// lets a link match the node it points to.
bool SameNode(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  struct stat sa {}, sb {};
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && S_ISBLK(sa.st_mode) && S_ISBLK(sb.st_mode))
    return sa.st_rdev == sb.st_rdev;
  return false;
}

}  // namespace

// The source stays Unmapped for a character that is no letter or a letter without an entry. A
// Missing drive still carries its entry and named device, so DriveBusType and DriveDisplayName can
// answer for it while DriveKindOf says None.
DriveDescription DescribeDrive(char letter) {
  DriveDescription description;
  if (!kIsAlpha(letter) || !DriveMapEntryOf(letter, &description.entry)) return description;
  const DriveMapEntry& entry = description.entry;
  // The device named by the entry is the default; a path that is itself a block node replaces it
  // below.
  description.device = entry.device;
  struct stat info {};
  if (stat(entry.path.c_str(), &info) != 0) {
    description.source = DriveSource::Missing;
  } else if (S_ISDIR(info.st_mode)) {
    description.source = DriveSource::Directory;
    description.directory = entry.path;
  } else if (S_ISREG(info.st_mode)) {
    description.source = DriveSource::Image;
    description.image = entry.path;
  } else if (S_ISBLK(info.st_mode)) {
    description.source = DriveSource::Device;
    description.device = entry.path;
    description.directory = MountPointOfDevice(entry.path);
    // Not mounted: the node itself is read as an image.
    if (description.directory.empty()) description.image = entry.path;
  } else {
    description.source = DriveSource::Missing;  // a node that is no drive
  }
  return description;
}

DriveKind DriveKindOf(char letter) {
  const DriveDescription drive = DescribeDrive(letter);
  // Tested before the entry's type, so a "type=" word cannot give a kind to a drive whose path is
  // gone.
  if (drive.source == DriveSource::Unmapped || drive.source == DriveSource::Missing) return DriveKind::None;
  DriveKind kind;
  if (KindFromWord(drive.entry.type, &kind)) return kind;
  BlockDeviceProperties device;
  // The device outranks the source: an image or directory that names a device takes that device's
  // kind. The switch below is reached only without a device or when the query fails.
  if (!drive.device.empty() && QueryBlockDevice(drive.device, &device)) {
    if (device.cdrom) return DriveKind::CdRom;
    return device.removable ? DriveKind::Removable : DriveKind::Fixed;
  }
  switch (drive.source) {
    case DriveSource::Image:
      return DriveKind::CdRom;
    case DriveSource::Directory:
      return KindOfFileSystem(drive.directory);
    case DriveSource::Device:
      return DriveKind::Fixed;  // a block device udev does not describe
    default:
      return DriveKind::None;
  }
}

// Only an unmapped letter is turned away at once, so a missing drive with a "bus=" entry still has
// a bus. An unknown bus word is still an answer: the call returns true with 0.
bool DriveBusType(char letter, uint32_t* bus) {
  const DriveDescription drive = DescribeDrive(letter);
  if (drive.source == DriveSource::Unmapped) return false;
  if (!drive.entry.bus.empty()) {
    if (bus) *bus = BusFromWord(drive.entry.bus);
    return true;
  }
  BlockDeviceProperties device;
  if (drive.device.empty() || !QueryBlockDevice(drive.device, &device)) return false;
  if (bus) *bus = BusFromWord(AsciiLower(device.bus));
  return true;
}

// Example: letter 'e' with label "MOVIE" gives "MOVIE (E:)", and without a label "(E:)".
std::u16string DriveDisplayName(char letter) {
  const DriveDescription drive = DescribeDrive(letter);
  if (drive.source == DriveSource::Unmapped) return u"";
  std::string label;
  BlockDeviceProperties device;
  if (!drive.device.empty() && QueryBlockDevice(drive.device, &device)) label = device.fs_label;
  // Opened only when the device gave no label. An unmounted device has its node in `image`, so its
  // label can still come from an ISO volume on it.
  if (label.empty() && !drive.image.empty()) {
    if (auto view = VolumeView::OfImage(drive.image)) label = view->Label();
  }
  if (label.empty()) label = drive.entry.label;
  std::string name = std::string("(") + AsciiToUpper(letter) + ":)";
  if (!label.empty()) name = label + " " + name;
  return Utf8ToUtf16(name);
}

std::vector<char> DrivesOfDevice(const std::string& device_node) {
  std::vector<char> letters;
  if (device_node.empty()) return letters;
  for (char letter : MappedDrives()) {
    const DriveDescription drive = DescribeDrive(letter);
    if (drive.device.empty()) continue;
    // The direct comparison comes first and saves a device query. Example: a letter on sdb1 is no
    // direct match for an event on sdb, but its disk_node is sdb, so it is listed. The reverse
    // does not hold: a letter on the whole disk sdb is not listed for sdb1.
    bool match = SameNode(drive.device, device_node);
    BlockDeviceProperties device;
    // A letter on a partition belongs to its disk's media events too.
    if (!match && QueryBlockDevice(drive.device, &device)) match = SameNode(device.disk_node, device_node);
    if (match) letters.push_back(letter);
  }
  return letters;
}

std::vector<VolumeChange> VolumeChangesOfBlockEvent(
    const std::string& action, const std::string& devtype, const std::string& device_node,
    const std::function<std::string(const std::string& key)>& property) {
  constexpr WPARAM kArrival = 0x8000;
  constexpr WPARAM kRemoval = 0x8004;
  WPARAM code = 0;
  // A media change without ID_CDROM_MEDIA=1 counts as a removal. `property` is called only for
  // "change" events, and a "change" that is no media change matches neither partition case, so the
  // code stays 0.
  if (action == "change" && property("DISK_MEDIA_CHANGE") == "1")
    code = property("ID_CDROM_MEDIA") == "1" ? kArrival : kRemoval;
  else if (devtype == "partition" && action == "add")
    code = kArrival;
  else if (devtype == "partition" && action == "remove")
    code = kRemoval;
  std::vector<VolumeChange> changes;
  if (code == 0) return changes;
  for (char letter : DrivesOfDevice(device_node)) changes.push_back({code, letter});
  return changes;
}

}  // namespace lumi
