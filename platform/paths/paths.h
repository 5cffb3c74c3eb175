// Where things live: the state root, the Windows folder mapping, the drive
// map, the translation of Windows paths to native ones, and the folder of
// the running module.
//
// Every byte of state lives under Root(): $LUMIDISC_ROOT when set, else the
// per-user XDG data folder (Root() = $XDG_DATA_HOME/lumidisc, default
// ~/.local/share/lumidisc) with machine-wide state in MachineRoot()
// (/var/lib/lumidisc; under $LUMIDISC_ROOT it is Root()/machine).
// Values are read on every call so a test may change the environment.
#pragma once

#include <string>
#include <vector>

#include "types/wintypes.h"

namespace lumi {

LUMI_PLATFORM_API std::string Root();          // per-user state
LUMI_PLATFORM_API std::string MachineRoot();   // HKLM/HKCR and other machine-wide state
LUMI_PLATFORM_API std::string RuntimeFolder(); // per-user 0700 folder for pipes, mutexes, shared memory
// Per-user cache: Root()/cache under $LUMIDISC_ROOT, else $XDG_CACHE_HOME
// (default ~/.cache).
LUMI_PLATFORM_API std::string CacheRoot();

// Windows folder identities (CSIDL-like) mapped to native folders, created
// on demand by EnsureFolder.
enum class KnownFolder {
  RoamingAppData,  // Root()/AppData/Roaming
  LocalAppData,    // Root()/AppData/Local
  CommonAppData,   // Root()/AppData/AllUsers
  Temp,            // $TMPDIR or /tmp
  Windows,         // the OS identity's Windows folder, through the drive map
  System,          // <Windows>/system32
  ProgramFiles,    // drive C: "Program Files" through the drive map
  Personal,        // Root()/Documents
  MyPictures,      // Root()/Pictures
  MyVideo,         // Root()/Videos
  MyMusic,         // Root()/Music
  Desktop,         // Root()/Desktop
  Cache,           // CacheRoot()
};
LUMI_PLATFORM_API std::string KnownFolderPath(KnownFolder folder);
LUMI_PLATFORM_API std::u16string KnownFolderPathW(KnownFolder folder);

// Creates the folder and its parents; true when it exists afterwards.
LUMI_PLATFORM_API bool EnsureFolder(const std::string& path);

// Drive map: a drive letter maps to a native directory, an ISO 9660 image
// file or a block device node. Stored as the text file Root()/drives.map,
// one "X=/native/path" line per drive (later lines win; a relative path is
// below Root(); an empty one unmaps the drive), optionally followed by
// "|key=value" attributes: device (a block device node whose door, tracks
// and media events belong to the letter), type (removable, fixed, remote,
// ramdisk, cdrom), bus (scsi, ata, 1394, usb or a STORAGE_BUS_TYPE number)
// and label. A mapped path therefore never holds "|". Drive C: defaults to
// Root()/drive_c when not mapped. The file is rewritten through a temporary
// file renamed into place.
struct DriveMapEntry {
  std::string path;    // directory, image or device node as mapped
  std::string device;  // "device=": a block device node, or empty
  std::string type;    // "type=", lower case, or empty
  std::string bus;     // "bus=", lower case, or empty
  std::string label;   // "label=", or empty
};
// False when the letter is not mapped (C: is always mapped).
LUMI_PLATFORM_API bool DriveMapEntryOf(char letter, DriveMapEntry* entry);
// Writes the whole entry; an empty path removes the mapping. False (last
// error set) for a letter outside A-Z, a "|" or line break in a field, or
// when the map cannot be written.
LUMI_PLATFORM_API bool SetDriveMapEntry(char letter, const DriveMapEntry& entry);
// The directory that generic path translation uses for the letter: a
// mapped directory (whether it exists yet or not), a device node's mount
// point (from /proc/self/mountinfo; empty when not mounted), empty for an
// image file or an unmapped letter.
LUMI_PLATFORM_API std::string DriveDirectory(char letter);
// Maps the letter to a directory, keeping the entry's other attributes. An
// empty directory removes the mapping. False (and the last error set) for
// a letter outside A-Z or when the map cannot be written.
LUMI_PLATFORM_API bool SetDriveDirectory(char letter, const std::string& directory);
LUMI_PLATFORM_API std::vector<char> MappedDrives();
// The drive letter whose directory holds `native_path`, or 0.
LUMI_PLATFORM_API char DriveOfNativePath(const std::string& native_path);
// The mount point of a block device node from /proc/self/mountinfo (the
// first mount of it), or empty.
LUMI_PLATFORM_API std::string MountPointOfDevice(const std::string& device_node);
// The file system type and mount point of the mount holding `path` (the
// deepest mount point above its real path). False when none is found.
LUMI_PLATFORM_API bool MountOfPath(const std::string& path, std::string* fs_type, std::string* mount_point);
// Tests point the mount table at a file of their own (empty: the real one).
LUMI_PLATFORM_API void SetMountInfoPathForTesting(const std::string& path);

// Turns a Windows path ("C:\Movies\a.mpg", "\\server\share\x" is refused)
// or a native path into a native path: backslashes become slashes, the
// drive letter goes through the drive map. Components that do not exist as
// given are matched case-insensitively against the directory listing, so
// names on disc media resolve whatever their case (several matches: the
// first in byte order); from the first component without any match the
// rest is kept as given. "C:name" is taken from the drive's root. Returns
// empty (last error set) when the drive is not mapped or for UNC/device
// paths.
LUMI_PLATFORM_API std::string ToNativePath(const std::string& path);
LUMI_PLATFORM_API std::string ToNativePath(const std::u16string& path);
// The Windows form of a native path under a mapped drive ("C:\a\b"); paths
// outside every mapped drive come back unchanged.
LUMI_PLATFORM_API std::string ToWindowsPath(const std::string& native_path);

// The file of the module that holds `address` (a shared object or the
// program), through dladdr; the program itself for a null address.
LUMI_PLATFORM_API std::string ModulePathOf(const void* address);
LUMI_PLATFORM_API std::string ProgramPath();    // /proc/self/exe
LUMI_PLATFORM_API std::string DirectoryOf(const std::string& path);  // with no trailing slash

// The OS identity the code sees. Read from Root()/os.ini (section [OS],
// keys Major, Minor, Build, ServicePack, Embedded, MediaCenter, Arch,
// WindowsDir) or from the environment (LUMIDISC_OS_VERSION "6.0" or
// "5.1.2600", LUMIDISC_OS_SERVICE_PACK "2", LUMIDISC_OS_EMBEDDED "1",
// LUMIDISC_OS_MEDIA_CENTER "1", LUMIDISC_OS_ARCH "AMD64"|"x86",
// LUMIDISC_WINDOWS_DIR "C:\Windows"); environment wins, values that do not
// parse are ignored. A version given without a build gets that version's
// release build (5.1 -> 2600, 6.0 -> 6000, ...). Default: Windows Vista
// (6.0.6000) on AMD64, not embedded, Windows folder "C:\Windows".
// The file's answer is kept between calls and read again as soon as one
// stat shows the file, or the root folder while it is absent, changed;
// every change of os.ini, the root or the environment shows on the next
// call. Safe to call from any thread.
struct OsIdentity {
  DWORD major = 6;
  DWORD minor = 0;
  DWORD build = 6000;
  DWORD service_pack = 0;
  bool embedded = false;       // XP Embedded
  bool media_center = false;
  std::string arch = "AMD64";  // "AMD64" or "x86"
  std::string windows_dir = "C:\\Windows";
};
LUMI_PLATFORM_API OsIdentity CurrentOsIdentity();

// The effective user's name (getpwuid_r(geteuid())), never $USER.
LUMI_PLATFORM_API std::string UserName();

}  // namespace lumi
