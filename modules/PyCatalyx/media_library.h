// The media library component's interfaces and the records they exchange.
//
// One header for the script module, the SQLite stand-in and the tests'
// double. Interfaces keep their slot order (slots 0 to 2 are IUnknown's);
// slots nobody calls are declared as reserved so the order stays. Every
// method returns an HRESULT; a negative one is failure.
//
// Records without pointers keep the byte layout the component shares with
// its callers. Widened to pointer size (8 bytes here):
//   MediaScanBlock::items     (a 32-bit slot at offset 1044 there; here at 1048)
//   MediaScanRequest::path    (a 32-bit slot at offset 8 there; the item is 48
//                              bytes instead of 44)
// Texts in fixed fields end at their terminator or at the field's end
// (FixedText below), whichever comes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "com/unknown.h"
#include "types/guid.h"

// {91F61065-CF82-43ED-8376-ACF6446371BB}
LUMI_DEFINE_GUID(CLSID_QVMediaLibrary, 0x91F61065, 0xCF82, 0x43ED, 0x83, 0x76, 0xAC, 0xF6, 0x44, 0x63, 0x71, 0xBB);
// {2E58AC44-516F-4186-9027-28946F39FF8C}
LUMI_DEFINE_GUID(IID_IMediaLibrary, 0x2E58AC44, 0x516F, 0x4186, 0x90, 0x27, 0x28, 0x94, 0x6F, 0x39, 0xFF, 0x8C);
// {B9C0984C-560D-4625-83C4-CF3E8D288012}
LUMI_DEFINE_GUID(IID_IMediaLibraryService, 0xB9C0984C, 0x560D, 0x4625, 0x83, 0xC4, 0xCF, 0x3E, 0x8D, 0x28, 0x80,
                 0x12);

// Record-type bits.
enum : int32_t {
  PyCatalyx_RT_UNKNOWN = 0,
  PyCatalyx_RT_PictureInfo = 1,
  PyCatalyx_RT_MusicInfo = 2,
  PyCatalyx_RT_VideoInfo = 4,
  PyCatalyx_RT_PlaylistInfo = 8,
  PyCatalyx_RT_MediaThumbnail = 16,
  PyCatalyx_RT_VideoScene = 32,
  PyCatalyx_RT_ChannelInfo = 64,
  PyCatalyx_RT_Schedule = 128,
  PyCatalyx_RT_EPGChannelInfo = 256,
  PyCatalyx_RT_EPGOriChannelMapping = 512,
  PyCatalyx_RT_EPGCusChannelMapping = 1024,
  PyCatalyx_RT_EPGProgram = 2048,
  PyCatalyx_RT_EPGConnectInfo = 4096,
  PyCatalyx_RT_EPGLocalProvider = 8192,
  PyCatalyx_RT_MediaPlayListInfo = 16384,
  PyCatalyx_RT_LinkFileInfo = 32768,
  PyCatalyx_RT_ThumbnailAlbumArt = 65536,
  PyCatalyx_RT_ThumbnailSmall = 131072,
  PyCatalyx_RT_ThumbnailMedium = 262144,
  PyCatalyx_RT_ThumbnailLarge = 524288,
  PyCatalyx_RT_ThumbnailMini = 1048576,
};

// Stores searched by IMediaLibrary::QueryRecords.
enum MediaStore : int32_t {
  kStoreMedia = 0,
  kStoreThumbSmall = 1,
  kStoreThumbMedium = 2,
  kStoreThumbLarge = 3,
  kStoreAlbumArt = 4,
  kStoreThumbMini = 6,
};

// Callback types and sub-events.
constexpr int32_t kScanCallbackFolder = 1;
enum ScanSubEvent : int32_t {
  kScanCommitted = 3,
  kScanVideoScene = 4,
  kScanUpdated = 5,
  kScanDeleted = 6,
  kScanFileListReady = 7,
  kScanFileListNotReady = 8,
  kScanUpdatedLargeThumb = 9,
};
enum ServiceType : int32_t { kServiceMonitor = 1, kServiceBackgroundScan = 2, kServiceITunes = 3 };
enum MonitorSubEvent : int32_t {
  kMonitorModified = 1,
  kMonitorAdded = 2,
  kMonitorDeleted = 3,
  kMonitorRenamed = 4,
  kMonitorFolderRenamedBegin = 5,
  kMonitorFolderRenamedEnd = 6,
  kMonitorFolderAdded = 7,
  kMonitorFolderRemoveBegin = 8,
  kMonitorFolderRemoveEnd = 9,
  kMonitorFolderFail = 10,
  kMonitorFolderOverflow = 11,
};
// Media kinds of the service records.
enum : int32_t { kKindPicture = 1, kKindMusic = 2, kKindVideo = 4, kKindPlaylist = 0x4000 };

// Event thread kinds (IMediaLibrary::BeginEventThread): which callbacks a
// thread delivers.
enum EventKind : int32_t {
  kEventScanFolder = 0,
  kEventMonitor = 1,
  kEventBackgroundScan = 2,
  kEventITunes = 3,
  kEventScanItems = 4,
  kEventThumbnails = 6,
};

// One scan-block item (2064 bytes).
struct MediaScanItem {
  int32_t recordType;
  int32_t recordId;
  char16_t fullPath[512];
  int64_t mediaDate;  // FILETIME
  char16_t albumArtPath[512];
};
static_assert(offsetof(MediaScanItem, fullPath) == 8, "scan item layout");
static_assert(offsetof(MediaScanItem, mediaDate) == 1032, "scan item layout");
static_assert(offsetof(MediaScanItem, albumArtPath) == 1040, "scan item layout");
static_assert(sizeof(MediaScanItem) == 2064, "scan item size");

// The data of IQV_CALLBACK::ScanFolderCallback. As bytes (the script's form)
// the items follow the block directly.
struct MediaScanBlock {
  int32_t subEvent;
  uint8_t reserved[1036];
  int32_t itemCount;
  uintptr_t items;  // MediaScanItem*; widened
};
static_assert(offsetof(MediaScanBlock, itemCount) == 1040, "scan block layout");
static_assert(offsetof(MediaScanBlock, items) == 1048, "scan block layout");
static_assert(sizeof(MediaScanBlock) == 1056, "scan block size");

// One item of IMediaLibrary::ScanItems.
struct MediaScanRequest {
  int32_t flags;
  int32_t value;
  uintptr_t path;  // const char16_t*; widened
  uint8_t reserved[32];
};
static_assert(offsetof(MediaScanRequest, path) == 8, "scan request layout");
static_assert(sizeof(MediaScanRequest) == 48, "scan request size");

// Service type 1.
struct MediaMonitorRecord {
  int32_t mediaKind;
  char16_t path[260];
  char16_t secondPath[260];
  int32_t value1;
  int32_t value2;
  int32_t value3;
  int32_t value4;
  uint32_t tableMask;
  uint8_t reserved[8];
  int64_t mediaDate;  // FILETIME
};
static_assert(offsetof(MediaMonitorRecord, path) == 4, "monitor record layout");
static_assert(offsetof(MediaMonitorRecord, secondPath) == 524, "monitor record layout");
static_assert(offsetof(MediaMonitorRecord, value1) == 1044, "monitor record layout");
static_assert(offsetof(MediaMonitorRecord, tableMask) == 1060, "monitor record layout");
static_assert(offsetof(MediaMonitorRecord, mediaDate) == 1072, "monitor record layout");
static_assert(sizeof(MediaMonitorRecord) == 1080, "monitor record size");

// Service type 2.
struct MediaBackgroundScanRecord {
  char16_t path[260];
  int32_t kind;
  int32_t value1;
  int32_t value2;
  uint8_t reserved[4];
  int64_t mediaDate;
  char16_t secondText[260];
};
static_assert(offsetof(MediaBackgroundScanRecord, kind) == 520, "background record layout");
static_assert(offsetof(MediaBackgroundScanRecord, value2) == 528, "background record layout");
static_assert(offsetof(MediaBackgroundScanRecord, mediaDate) == 536, "background record layout");
static_assert(offsetof(MediaBackgroundScanRecord, secondText) == 544, "background record layout");
static_assert(sizeof(MediaBackgroundScanRecord) == 1064, "background record size");

// Service type 3.
struct MediaITunesSyncRecord {
  char16_t trackText[260];
  uint8_t reserved1[4];
  int32_t value1;
  uint8_t reserved2[536];
  int32_t value2;
  char16_t playlistText[260];
};
static_assert(offsetof(MediaITunesSyncRecord, value1) == 524, "iTunes sync record layout");
static_assert(offsetof(MediaITunesSyncRecord, value2) == 1064, "iTunes sync record layout");
static_assert(offsetof(MediaITunesSyncRecord, playlistText) == 1068, "iTunes sync record layout");
static_assert(sizeof(MediaITunesSyncRecord) == 1588, "iTunes sync record size");

// Filled by IMediaLibrary::GetITunesPlaylist.
struct ITunesPlaylistRecord {
  int32_t id;
  int32_t trackCount;
  uint8_t reserved[4];
  char16_t name[262];
  int32_t valid;     // 1
  int32_t reserved2; // 0
};
static_assert(offsetof(ITunesPlaylistRecord, name) == 12, "iTunes playlist layout");
static_assert(offsetof(ITunesPlaylistRecord, valid) == 536, "iTunes playlist layout");
static_assert(sizeof(ITunesPlaylistRecord) == 544, "iTunes playlist size");

// Filled by IMediaLibrary::GetITunesTrack(s).
struct ITunesTrackRecord {
  uint8_t reserved[552];
  int32_t duration;
  char16_t title[260];
  char16_t fullPath[260];
  char16_t album[260];
  char16_t artist[260];
  char16_t albumArtist[260];
  uint8_t reserved2[4];
};
static_assert(offsetof(ITunesTrackRecord, title) == 556, "iTunes track layout");
static_assert(offsetof(ITunesTrackRecord, fullPath) == 1076, "iTunes track layout");
static_assert(offsetof(ITunesTrackRecord, albumArtist) == 2636, "iTunes track layout");
static_assert(sizeof(ITunesTrackRecord) == 3160, "iTunes track size");

namespace lumi {
// The text of a fixed UTF-16 field: up to its terminator or the field's end.
template <size_t N>
std::u16string FixedText(const char16_t (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n]) ++n;
  return std::u16string(field, n);
}
// Copies a text into a fixed field, cut to the field's length less one.
template <size_t N>
void SetFixedText(char16_t (&field)[N], const std::u16string& text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  text.copy(field, n);
  field[n] = 0;
}
}  // namespace lumi

// The query object the library reads its SQL and record type from.
struct ISQLQuery {
  virtual const char16_t* GetSQL() = 0;
  virtual int32_t GetRecordType() = 0;

 protected:
  ~ISQLQuery() = default;
};

// Called on the library's threads; both return 1.
struct IQV_CALLBACK {
  virtual int32_t ScanFolderCallback(int32_t callback_type, void* block, int32_t value, void* pointer) = 0;
  virtual int32_t ServiceCallback(int32_t service_type, int32_t sub_event, int32_t reserved, void* record) = 0;

 protected:
  ~IQV_CALLBACK() = default;
};

// One row. Texts and blobs stay owned by the record and valid while it
// lives; a field the row lacks cannot be read (E_INVALIDARG).
struct IMediaRecord : IUnknown {
  virtual int32_t GetRecordType() = 0;
  virtual HRESULT GetInt(int32_t field, int32_t* out) = 0;
  virtual HRESULT GetInt64(int32_t field, int64_t* out) = 0;
  virtual HRESULT GetString(int32_t field, const char16_t** out, int32_t* length) = 0;
  virtual HRESULT GetBlob(int32_t field, const uint8_t** out, int32_t* length) = 0;
  virtual HRESULT SetInt(int32_t field, int32_t value) = 0;
  virtual HRESULT SetInt64(int32_t field, int64_t value) = 0;
  virtual HRESULT SetString(int32_t field, const char16_t* text, int32_t length) = 0;
  virtual HRESULT SetBlob(int32_t field, const uint8_t* bytes, int32_t length) = 0;
};

struct IMediaRecordSet : IUnknown {
  virtual HRESULT GetCount(int32_t* out) = 0;
  virtual HRESULT GetRecord(int32_t index, IMediaRecord** out) = 0;
};

struct IMediaLibrary : IUnknown {
  static constexpr const GUID& kIid = IID_IMediaLibrary;
  virtual HRESULT Open(int32_t flags, int32_t value) = 0;                                       // 3
  virtual HRESULT NewRecord(int32_t record_type, IMediaRecord** out) = 0;                       // 4
  virtual HRESULT InsertRecords(IMediaRecord** records, int32_t count, int32_t mode, int32_t database,
                                int32_t reserved) = 0;                                          // 5
  virtual HRESULT InsertRecord(IMediaRecord* record, int32_t database, int32_t reserved) = 0;  // 6
  virtual HRESULT UpdateRecords(IMediaRecord** records, int32_t count, int32_t mode, int32_t database,
                                int32_t reserved) = 0;                                          // 7
  virtual HRESULT UpdateRecord(IMediaRecord* record, int32_t database, int32_t reserved) = 0;  // 8
  virtual HRESULT QueryRecord(ISQLQuery* query, IMediaRecord** out, int32_t database, int32_t reserved) = 0;  // 9
  virtual HRESULT QueryRecords(ISQLQuery* query, IMediaRecordSet** out, int32_t database, int32_t store) = 0;  // 10
  virtual HRESULT DeleteRecords(IMediaRecord** records, int32_t count, int32_t mode, int32_t database,
                                int32_t reserved) = 0;                                          // 11
  virtual HRESULT DeleteRecord(IMediaRecord* record, int32_t database, int32_t reserved) = 0;  // 12
  virtual HRESULT Reserved13() = 0;
  virtual HRESULT Reserved14() = 0;
  virtual HRESULT ScanItems(const MediaScanRequest* items, int32_t count, int32_t mode, int32_t reserved) = 0;  // 15
  virtual HRESULT ScanFolder(const char16_t* folder, int32_t value1, int32_t value2, int32_t value3) = 0;  // 16
  virtual HRESULT AbortScanFolder(int32_t value1, int32_t value2) = 0;                         // 17
  virtual HRESULT Reserved18() = 0;
  virtual HRESULT MonitorFolder(const char16_t* folder, int32_t value1, int32_t value2) = 0;   // 19
  virtual HRESULT DiscardFolder(const char16_t* folder) = 0;                                  // 20
  virtual HRESULT Reserved21() = 0;
  virtual HRESULT Reserved22() = 0;
  virtual HRESULT SetCallback(IQV_CALLBACK* callback) = 0;                                    // 23
  virtual HRESULT Reserved24() = 0;
  virtual HRESULT BeginEventThread(int32_t database, int32_t kind) = 0;                       // 25
  virtual HRESULT EndEventThread(int32_t database, int32_t kind) = 0;                         // 26
  virtual HRESULT Reserved27() = 0;
  virtual HRESULT Reserved28() = 0;
  virtual HRESULT Reserved29() = 0;
  virtual HRESULT Reserved30() = 0;
  virtual HRESULT Reserved31() = 0;
  virtual HRESULT Reserved32() = 0;
  virtual HRESULT Reserved33() = 0;
  virtual HRESULT Reserved34() = 0;
  virtual HRESULT Reserved35() = 0;
  virtual HRESULT Reserved36() = 0;
  virtual HRESULT Reserved37() = 0;
  virtual HRESULT Reserved38() = 0;
  virtual HRESULT Reserved39() = 0;
  virtual HRESULT Reserved40() = 0;
  virtual HRESULT ResumeScan(int32_t reserved) = 0;                                           // 41
  virtual HRESULT PauseScan(int32_t reserved) = 0;                                            // 42
  virtual HRESULT Reserved43() = 0;
  virtual HRESULT GetITunesPlaylistCount(int32_t* count) = 0;                                 // 44
  virtual HRESULT GetITunesPlaylist(int32_t index, ITunesPlaylistRecord* out) = 0;            // 45
  virtual HRESULT GetITunesTrackCount(int32_t playlist, int32_t* count) = 0;                  // 46
  virtual HRESULT GetITunesTrack(int32_t playlist, int32_t track, ITunesTrackRecord* out) = 0;  // 47
  virtual HRESULT GetITunesTracks(int32_t playlist, int32_t first, int32_t count, ITunesTrackRecord* out) = 0;  // 48
  virtual HRESULT CreateITunesPlaylist(const char16_t* name, const char16_t* const* names, int32_t count) = 0;  // 49
  virtual HRESULT DeleteITunesPlaylist(int32_t index) = 0;                                    // 50
  virtual HRESULT LaunchITunes() = 0;                                                         // 51
  virtual HRESULT Reserved52() = 0;
  virtual HRESULT GetITunesStatus() = 0;                                                      // 53
};

struct IMediaLibraryService : IUnknown {
  static constexpr const GUID& kIid = IID_IMediaLibraryService;
  virtual HRESULT Start(int32_t flags) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT SetCallback(IQV_CALLBACK* callback) = 0;
};
