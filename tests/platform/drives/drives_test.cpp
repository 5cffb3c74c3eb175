// The drive map's extended entries and what a letter is: kind, bus and
// display name, and the letters of a block device.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "drives/drives.h"
#include "paths/paths.h"
#include "support/disc_fixtures.h"

namespace {

using lumi::DriveKind;
using lumi::DriveMapEntry;

// Each test writes its own drive map under the program's root, with the mount table and the block
// device records replaced by the fixture's. Tests fill devices_ and Map the letters, then ask what
// a letter is.
class DriveMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = lumi::Root();
    // The root is not created anew here, so a map left there by an earlier test would add letters
    // that this one does not expect. A missing file is no problem, as the result is ignored.
    std::remove((root_ + "/drives.map").c_str());
    // A mount table of our own: the tree on ext4, with a RAM disk, an NFS
    // share and an sshfs folder (its name escaped as the kernel writes it).
    mounts_ = root_ + "/mountinfo";
    // In each line the fifth field is the mount point and the word after the lone dash is the file
    // system type. The optional fields before the dash vary in number from none to two, so the
    // type cannot be found by counting fields from the left.
    std::ofstream out(mounts_);
    out << "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        << "30 21 0:40 / " << root_ << "/ram rw - tmpfs tmpfs rw\n"
        << "31 21 0:41 / " << root_ << "/net rw - nfs4 server:/export rw\n"
        << "32 21 0:42 / " << root_ << "/ssh\\040home rw shared:9 master:2 - fuse.sshfs me@host: rw\n"
        << "33 21 0:43 / " << root_ << "/ramfs rw - ramfs none rw\n";
    // Closed before the path is handed over, so the whole table is on disk when it is read.
    out.close();
    lumi::SetMountInfoPathForTesting(mounts_);
    // A node that is not in devices_ answers false, as if udev had no record of it. The map is
    // looked up at each call, so a test can add devices after SetUp.
    lumi::SetBlockDeviceQueryForTesting([this](const std::string& node, lumi::BlockDeviceProperties* properties) {
      const auto found = devices_.find(node);
      if (found == devices_.end()) return false;
      *properties = found->second;
      return true;
    });
  }
  void TearDown() override {
    lumi::SetMountInfoPathForTesting("");
    lumi::SetBlockDeviceQueryForTesting(nullptr);
  }
  void Map(char letter, const std::string& path, const std::string& device = "", const std::string& type = "",
           const std::string& bus = "", const std::string& label = "") {
    DriveMapEntry entry;
    entry.path = path;
    entry.device = device;
    entry.type = type;
    entry.bus = bus;
    entry.label = label;
    // A fatal assertion in a helper leaves only the helper; the test would go on without this
    // letter.
    ASSERT_TRUE(lumi::SetDriveMapEntry(letter, entry));
  }
  std::string Folder(const std::string& name) {
    const std::string path = root_ + "/" + name;
    lumi::EnsureFolder(path);
    return path;
  }

  std::string root_;
  std::string mounts_;
  std::map<std::string, lumi::BlockDeviceProperties> devices_;
};

TEST_F(DriveMapTest, EntriesKeepTheirAttributesAndOldLinesStillRead) {
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the first lookup. The E line has uneven spaces around the bars, a field name and value
  // in capitals and an unknown field x, none of which may spoil the entry.
  std::ofstream(root_ + "/drives.map") << "D=/media/cdrom\n"
                                       << "E=discs/e | device=/dev/sr0 |TYPE=CDROM| bus=usb|label=My Films|x=1\n";
  DriveMapEntry entry;
  ASSERT_TRUE(lumi::DriveMapEntryOf('d', &entry));
  EXPECT_EQ(entry.path, "/media/cdrom");
  EXPECT_EQ(entry.device, "");
  ASSERT_TRUE(lumi::DriveMapEntryOf('E', &entry));
  // A relative path in the map is taken from the root.
  EXPECT_EQ(entry.path, root_ + "/discs/e");
  EXPECT_EQ(entry.device, "/dev/sr0");
  // The type is given back in lower case, while the label below keeps its capitals and its inner
  // space.
  EXPECT_EQ(entry.type, "cdrom");
  EXPECT_EQ(entry.bus, "usb");
  EXPECT_EQ(entry.label, "My Films");
  EXPECT_EQ(lumi::DriveDirectory('E'), root_ + "/discs/e");
  EXPECT_FALSE(lumi::DriveMapEntryOf('F', &entry));

  // Moving the folder keeps the rest of the entry.
  ASSERT_TRUE(lumi::SetDriveDirectory('E', "/media/other"));
  ASSERT_TRUE(lumi::DriveMapEntryOf('E', &entry));
  EXPECT_EQ(entry.path, "/media/other");
  EXPECT_EQ(entry.device, "/dev/sr0");
  EXPECT_EQ(entry.label, "My Films");

  // A field that would break the line is refused, the map unchanged.
  DriveMapEntry bad = entry;
  // A bar separates fields and a newline ends an entry, so this label would read back as the label
  // "a" plus a type of its own. The whole entry is refused.
  bad.label = "a|type=fixed";
  EXPECT_FALSE(lumi::SetDriveMapEntry('E', bad));
  bad.label = "two\nlines";
  EXPECT_FALSE(lumi::SetDriveMapEntry('E', bad));
  ASSERT_TRUE(lumi::DriveMapEntryOf('E', &entry));
  EXPECT_EQ(entry.label, "My Films");
}

TEST_F(DriveMapTest, ImageLetterHasNoDirectoryForPathTranslation) {
  const std::string folder = Folder("content");
  lumi::test::WriteDiscFile(folder, "a.txt", "x");
  const std::string image = root_ + "/disc.iso";
  lumi::test::WriteDiscFile(root_, "disc.iso", std::string(4096, '\0'));
  Map('E', image);
  Map('F', folder);
  // The letter is mapped to a file and not to a folder, so there is no directory to put a path
  // under, and translating E:\a.txt gives an empty string.
  EXPECT_EQ(lumi::DriveDirectory('E'), "");
  EXPECT_EQ(lumi::ToNativePath(std::string("E:\\a.txt")), "");
  // The name is found without regard to case, and the result has the spelling on disk.
  EXPECT_EQ(lumi::ToNativePath(std::string("F:\\A.TXT")), folder + "/a.txt");
  EXPECT_EQ(lumi::DriveOfNativePath(image), 0);
}

TEST_F(DriveMapTest, DriveKinds) {
  const std::string plain = Folder("plain");
  // The kind comes from the mount that the folder lies in, so a folder below the mount point must
  // count too, here ram/disc under ram.
  const std::string ram = Folder("ram/disc");
  const std::string ramfs = Folder("ramfs");
  const std::string net = Folder("net");
  // The table spells this mount point with \040 for the space. Without decoding it, the folder
  // would seem to lie on the ext4 tree and count as Fixed.
  const std::string ssh = Folder("ssh home/x");
  const std::string image = root_ + "/disc.iso";
  lumi::test::WriteDiscFile(root_, "disc.iso", "not read for the kind");
  lumi::BlockDeviceProperties cdrom;
  cdrom.cdrom = true;
  lumi::BlockDeviceProperties stick;
  stick.removable = true;
  lumi::BlockDeviceProperties disk;
  devices_["/dev/fake-sr0"] = cdrom;
  devices_["/dev/fake-sdb1"] = stick;
  devices_["/dev/fake-sda2"] = disk;

  struct Case {
    char letter;
    std::string path, device, type;
    DriveKind expected;
  };
  // The cases fix an order of precedence. A missing path gives None even with a type (E). A known
  // type then beats the device (R is Remote although its device is a CD-ROM), and the device beats
  // the folder (M and N, against D on the same folder). The folder's mount decides last. An
  // unknown type (S) or a device without a record (P) passes the choice on to the next step.
  const Case cases[] = {
      {'D', plain, "", "", DriveKind::Fixed},
      {'E', root_ + "/missing", "", "cdrom", DriveKind::None},
      {'F', image, "", "", DriveKind::CdRom},
      {'G', root_ + "/missing.iso", "", "", DriveKind::None},
      {'H', ram, "", "", DriveKind::RamDisk},
      {'I', ramfs, "", "", DriveKind::RamDisk},
      {'J', net, "", "", DriveKind::Remote},
      {'K', ssh, "", "", DriveKind::Remote},
      {'L', plain, "", "removable", DriveKind::Removable},
      {'M', plain, "/dev/fake-sr0", "", DriveKind::CdRom},
      {'N', plain, "/dev/fake-sdb1", "", DriveKind::Removable},
      {'O', plain, "/dev/fake-sda2", "", DriveKind::Fixed},
      {'P', ram, "/dev/unknown", "", DriveKind::RamDisk},  // no udev record: the folder decides
      {'Q', "/dev/null", "", "", DriveKind::None},         // a node that is no drive
      {'R', plain, "/dev/fake-sr0", "remote", DriveKind::Remote},
      {'S', plain, "", "nonsense", DriveKind::Fixed},
  };
  // All letters are mapped before the first question, so an entry that disturbed another one would
  // show up.
  for (const Case& c : cases) Map(c.letter, c.path, c.device, c.type);
  for (const Case& c : cases) EXPECT_EQ(lumi::DriveKindOf(c.letter), c.expected) << c.letter;
  EXPECT_EQ(lumi::DriveKindOf('T'), DriveKind::None);  // unmapped
  EXPECT_EQ(lumi::DriveKindOf('1'), DriveKind::None);
}

TEST_F(DriveMapTest, BusTypes) {
  const std::string plain = Folder("plain");
  lumi::BlockDeviceProperties usb, ata, firewire, other;
  usb.bus = "usb";
  ata.bus = "ata";
  firewire.bus = "ieee1394";
  other.bus = "memstick";
  devices_["/dev/u"] = usb;
  devices_["/dev/a"] = ata;
  devices_["/dev/f"] = firewire;
  devices_["/dev/o"] = other;
  struct Case {
    char letter;
    std::string device, bus;
    bool answers;
    uint32_t expected;
  };
  const Case cases[] = {
      {'D', "/dev/u", "", true, 7}, {'E', "/dev/a", "", true, 3},   {'F', "/dev/f", "", true, 4},
      {'G', "/dev/o", "", true, 0}, {'H', "", "1394", true, 4},      {'I', "/dev/u", "scsi", true, 1},
      {'J', "", "", false, 0},      {'K', "/dev/none", "", false, 0},
  };
  for (const Case& c : cases) {
    Map(c.letter, plain, c.device, "", c.bus);
    // 99 is none of the expected values, so a call that returned true without setting the bus
    // would fail.
    uint32_t bus = 99;
    EXPECT_EQ(lumi::DriveBusType(c.letter, &bus), c.answers) << c.letter;
    if (c.answers) {
      EXPECT_EQ(bus, c.expected) << c.letter;
    }
  }
}

TEST_F(DriveMapTest, DisplayNames) {
  const std::string plain = Folder("plain");
  lumi::BlockDeviceProperties labelled;
  labelled.fs_label = "USB STICK";
  devices_["/dev/l"] = labelled;
  Map('E', plain);
  Map('F', plain, "", "", "", "Holiday");
  Map('G', plain, "/dev/l", "", "", "Holiday");
  EXPECT_EQ(lumi::DriveDisplayName('E'), u"(E:)");
  EXPECT_EQ(lumi::DriveDisplayName('f'), u"Holiday (F:)");
  // The label of the file system comes before the one in the map, which F shows in use when there
  // is no device. A mapped letter with neither has only the letter in brackets, and an unmapped
  // one has an empty name.
  EXPECT_EQ(lumi::DriveDisplayName('G'), u"USB STICK (G:)");
  EXPECT_EQ(lumi::DriveDisplayName('H'), u"");
}

TEST_F(DriveMapTest, LettersOfADevice) {
  const std::string plain = Folder("plain");
  lumi::BlockDeviceProperties partition;
  // Links the partition to its whole disk, so that asking for either node finds letter H.
  partition.disk_node = "/dev/fake-sdb";
  devices_["/dev/fake-sdb1"] = partition;
  Map('E', plain, "/dev/fake-sr0");
  Map('F', plain);
  Map('G', plain, "/dev/fake-sr0");
  Map('H', plain, "/dev/fake-sdb1");
  // The node written in the map is enough here; devices_ has no record for it. Both letters are
  // returned, in alphabetical order.
  EXPECT_EQ(lumi::DrivesOfDevice("/dev/fake-sr0"), (std::vector<char>{'E', 'G'}));
  EXPECT_EQ(lumi::DrivesOfDevice("/dev/fake-sdb"), std::vector<char>{'H'});
  EXPECT_EQ(lumi::DrivesOfDevice("/dev/fake-sdb1"), std::vector<char>{'H'});
  EXPECT_TRUE(lumi::DrivesOfDevice("/dev/other").empty());
  // F is mapped without a device. An empty question must not match its empty field.
  EXPECT_TRUE(lumi::DrivesOfDevice("").empty());
}

TEST_F(DriveMapTest, BlockEventsBecomeOneVolumeChangePerLetter) {
  const std::string plain = Folder("plain");
  Map('E', plain, "/dev/fake-sr0");
  Map('G', plain, "/dev/fake-sr0");
  Map('H', plain, "/dev/fake-sdb1");
  std::map<std::string, std::string> properties;
  // Stands in for a udev event's property lookup, with an empty string for a missing key. It
  // refers to the map by reference, so replacing properties changes what the next event carries.
  auto property = [&properties](const std::string& key) {
    const auto found = properties.find(key);
    return found == properties.end() ? std::string() : found->second;
  };
  auto changes = [&](const std::string& action, const std::string& devtype, const std::string& node) {
    std::vector<std::pair<WPARAM, char>> out;
    for (const auto& change : lumi::VolumeChangesOfBlockEvent(action, devtype, node, property))
      out.emplace_back(change.code, change.letter);
    return out;
  };
  using Changes = std::vector<std::pair<WPARAM, char>>;
  // A media change with ID_CDROM_MEDIA set gives 0x8000, and without it 0x8004, once for each
  // letter on the drive. With no DISK_MEDIA_CHANGE a "change" event gives nothing, so other
  // changes of the drive do not look like a new disc.
  properties = {{"DISK_MEDIA_CHANGE", "1"}, {"ID_CDROM_MEDIA", "1"}};
  EXPECT_EQ(changes("change", "disk", "/dev/fake-sr0"), (Changes{{0x8000, 'E'}, {0x8000, 'G'}}));
  properties = {{"DISK_MEDIA_CHANGE", "1"}};
  EXPECT_EQ(changes("change", "disk", "/dev/fake-sr0"), (Changes{{0x8004, 'E'}, {0x8004, 'G'}}));
  properties.clear();
  EXPECT_TRUE(changes("change", "disk", "/dev/fake-sr0").empty());  // no media change
  // For partitions the action alone decides, and properties is empty at this point. An "add" of a
  // whole disk gives nothing, and neither does a partition that no letter is mapped to.
  EXPECT_EQ(changes("add", "partition", "/dev/fake-sdb1"), (Changes{{0x8000, 'H'}}));
  EXPECT_EQ(changes("remove", "partition", "/dev/fake-sdb1"), (Changes{{0x8004, 'H'}}));
  EXPECT_TRUE(changes("add", "disk", "/dev/fake-sdb").empty());
  EXPECT_TRUE(changes("add", "partition", "/dev/unmapped1").empty());
}

}  // namespace
