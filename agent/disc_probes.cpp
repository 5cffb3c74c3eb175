/*
 * Classifies a drive letter and, for an optical drive, the disc inside it. GetDiscType first
 * learns from a helper thread whether the door is open, then tries marker files, audio tracks and
 * finally the volume's size; the first match decides the answer. IsVideoCD and IsSuperVideoCD
 * compare the opening bytes of two index files, which they read through ReadDiscText.
 */
#include "disc_probes.h"

#include <atomic>
#include <memory>

#include "common/dump_msg.h"
#include "drive_access.h"
#include "sync/sync.h"
#include "window/window.h"

namespace {

constexpr DWORD kDoorProbeStepMs = 5000;

struct SvcdSignature {
  const char* entries_file;
  const char* entries_id;
  BYTE entries_version;
  const char* info_file;
  const char* info_id;
  BYTE info_version;
};

// Tried in this order; the first match makes an SVCD.
constexpr SvcdSignature kSvcdSignatureTable[] = {
    {"\\SVCD\\ENTRIES.SVD", "ENTRYVCD", 1, "\\SVCD\\INFO.SVD", "HQ-VCD", 1},
    {"\\SVCD\\ENTRIES.SVD", "ENTRYVCD", 1, "\\SVCD\\INFO.SVD", "SUPERVCD", 1},
    {"\\SVCD\\ENTRIES.SVD", "ENTRYVCD", 2, "\\SVCD\\INFO.SVD", "SUPERVCD", 1},
    {"\\HQVCD\\ENTRIES.VCD", "ENTRYVCD", 1, "\\HQVCD\\INFO.VCD", "HQ-VCD", 1},
    {"\\HQVCD\\ENTRIES.VCD", "ENTRYVCD", 2, "\\HQVCD\\INFO.VCD", "HQ-VCD", 1},
    {"\\SVCD\\ENTRIES.SVD", "ENTRYSVD", 1, "\\SVCD\\INFO.SVD", "SUPERVCD", 1},
    {"\\SVCD\\ENTRIES.SVD", "ENTRYSVD", 1, "\\SVCD\\INFO.SVD", "SUPERVCD", 0},
    {"\\SVCD\\ENTRIES.SVD", "ENTRYVCD", 1, "\\SVCD\\INFO.SVD", "SUPERVCD", 0},
    {"\\SVCD\\ENTRIES.SVD", "ENTRYVCD", 1, "\\SVCD\\INFO.SVD", "SUPERVCD", 1},
};

BYTE At(const std::string& text, size_t offset) { return static_cast<BYTE>(text[offset]); }

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// A file of exactly `count` bytes' worth that begins with `id`, with
// `version` at byte 8 and 0 at byte 9.
bool Signed(const lumi::VolumeView& volume, const char* path, size_t count, const char* id, BYTE version) {
  std::string text;
  // The length is tested before At() reads bytes 8 and 9. A short id such as HQ-VCD is compared
  // over its own six characters, so bytes 6 and 7 may hold anything.
  return ReadDiscText(volume, path, count, &text) && text.size() == count && StartsWith(text, id) &&
         At(text, 8) == version && At(text, 9) == 0;
}

}  // namespace

int32_t GetDriveTypeCode(int32_t index) {
  if (index < 0 || index > 25) return 0;
  // DriveKind shares the AgentDriveType numbering of 0 to 5.
  return static_cast<int32_t>(lumi::DriveKindOf(static_cast<char>('A' + index)));
}

bool GetDriveBusType(int32_t index, uint32_t* bus) {
  if (index < 0 || index > 25) return false;
  uint32_t found = 0;
  if (!lumi::DriveBusType(static_cast<char>('A' + index), &found)) return false;
  // A bus code outside 1 to 8 is stored as 0, yet the call still succeeds: 11 gives *bus = 0 and
  // true.
  if (bus) *bus = found >= 1 && found <= 8 ? found : 0;
  return true;
}

bool ReadDiscText(const lumi::VolumeView& volume, const char* path, size_t count, std::string* text) {
  std::string raw;
  // Each CR LF gives one byte: twice the bytes always suffice.
  if (!volume.Read(path, count * 2, &raw)) return false;
  text->clear();
  for (size_t i = 0; i < raw.size() && text->size() < count; ++i) {
    if (raw[i] == '\x1A') break;
    // Drops only the CR of a pair; the LF is added on the next round. With count 3, the bytes A CR
    // LF B C D give A LF B. A CR on its own, or as the last byte read, is kept.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text->push_back(raw[i]);
  }
  return true;
}

bool IsVideoCD(const lumi::VolumeView& volume) {
  std::string entries;
  // If the entries file cannot be read, either of two track files is enough. A file that opens
  // with the wrong contents gets no such second chance.
  if (!ReadDiscText(volume, "\\VCD\\ENTRIES.VCD", 10, &entries))
    return volume.Exists("\\MPEGAV\\MUSIC01.DAT") || volume.Exists("\\MPEGAV\\AVSEQ01.DAT");
  if (entries.size() != 10 || !StartsWith(entries, "ENTRYVCD")) return false;
  const BYTE entries_version = At(entries, 8);
  if (!(entries_version == 1 || (entries_version == 2 && At(entries, 9) == 0))) return false;
  std::string info;
  if (!ReadDiscText(volume, "\\VCD\\INFO.VCD", 50, &info) || info.size() != 50 || !StartsWith(info, "VIDEO_CD"))
    return false;
  const BYTE info_version = At(info, 8);
  // The two files must agree on the version: 1 with 1, or 2 with 2. Entries 2 with info 1 falls
  // through to false.
  if (info_version == 1 && entries_version == 1) return true;
  if (info_version == 2 && At(info, 9) == 0 && entries_version == 2) {
    // Four zero bytes at 44 to 47 settle the matter; any other value there requires both LOT.VCD
    // and PSD.VCD on the disc.
    const bool no_psd = At(info, 44) == 0 && At(info, 45) == 0 && At(info, 46) == 0 && At(info, 47) == 0;
    if (no_psd) return true;
    return volume.Exists("\\VCD\\LOT.VCD") && volume.Exists("\\VCD\\PSD.VCD");
  }
  return false;
}

bool IsSuperVideoCD(const lumi::VolumeView& volume) {
  for (const SvcdSignature& row : kSvcdSignatureTable) {
    // Both files have to match the same row; an entries match from one row and an info match from
    // another do not add up.
    if (Signed(volume, row.entries_file, 10, row.entries_id, row.entries_version) &&
        Signed(volume, row.info_file, 50, row.info_id, row.info_version))
      return true;
  }
  return false;
}

bool ProbeDoorOpen(int32_t index) {
  // Starts as open, so a probe that cannot run counts as open.
  auto open = std::make_shared<std::atomic<bool>>(true);
  lumi::Thread probe;
  try {
    // The lambda holds its own reference to the flag, so the flag lives until both the thread and
    // this function are done with it.
    probe.Start([open, index]() { open->store(IsDriveDoorOpen(index)); });
  } catch (...) {
    return true;
  }
  // A probe lasting 12 seconds times out twice, at 5 and 10 seconds, and peeks twice before the
  // third join succeeds. The number of steps has no limit.
  while (!probe.Join(kDoorProbeStepMs)) {
    DumpMsgA("[ZMCFrame_Drive] GetDiscType - PeekMessage every 5 seconds.");
    // Keeps the window answering (sent messages are handled) and removes
    // nothing posted.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }
  return open->load();
}

int32_t GetDiscType(int32_t index) {
  if (index < 0 || index > 25) return 0;
  if (ProbeDoorOpen(index)) return 0;
  const auto volume = lumi::VolumeView::OfDrive(static_cast<char>('A' + index));
  // Without a volume this answers false, so the file probes fall through to the audio test, which
  // asks the drive itself. That is how an audio disc with no volume still gets 1.
  auto exists = [&volume](const char* path) { return volume && volume->Exists(path); };
  // The order settles discs that match more than once: one with both VIDEO_TS.IFO and AUDIO_TS.IFO
  // gives 6, not 10.
  if (exists("\\VIDEO_TS\\VIDEO_TS.IFO") || exists("\\VIDEO_TS\\VTS_01_0.IFO")) return 6;
  if (exists("\\AUDIO_TS\\AUDIO_TS.IFO")) return 10;
  if (volume && IsVideoCD(*volume)) return 4;
  if (volume && IsSuperVideoCD(*volume)) return 5;
  if (exists("\\DVD_RTAV\\VR_MANGR.IFO")) return 7;
  if (exists("\\START.HTA")) return 11;
  // A disc with audio tracks and an earlier marker file keeps the marker's type; from here on a
  // single audio track is enough for 1.
  if (HasAudioTracks(index)) return 1;
  if (exists("\\BDMV\\INDEX.BDMV") && exists("\\BDMV\\BDJO") && exists("\\BDMV\\JAR")) return 12;
  if (exists("\\BDAV\\INFO.BDAV")) return 13;
  uint64_t total = 0;
  // 9 stands for no volume or one without a usable size, which leaves 8 for a volume with a size
  // but no known marker.
  if (!volume || !volume->Space(&total, nullptr) || total == 0) return 9;
  return 8;
}
