// Public header of the playback engine library Playvex: the five exports,
// the engine's primary interface and the codes a client sees. The script
// layer's player binding, the timeline player and the graph layer build
// against it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "media/dvd_interfaces.h"
#include "types/bstr.h"
#include "types/wintypes.h"
#include "window/bitmap.h"

#define PLAYVEX_API extern "C" __attribute__((visibility("default")))

// ---------------------------------------------------------------------------
// Codes

// What is open in an engine (0: nothing). A media subtype goes beside it.
enum MediaTypeCode : int32_t {
  MEDIA_TYPE_NONE = 0,
  MEDIA_TYPE_DVD = 1,
  MEDIA_TYPE_DVD_NAV2 = 2,
  MEDIA_TYPE_DVD_NAV3 = 3,
  MEDIA_TYPE_DVD_NAV4 = 4,
  MEDIA_TYPE_CDG = 17,
  MEDIA_TYPE_PRIVATE18 = 18,
  MEDIA_TYPE_PRIVATE33 = 33,
  MEDIA_TYPE_FILE = 34,
  MEDIA_TYPE_BDRE = 49,
  MEDIA_TYPE_BD = 50,
  MEDIA_TYPE_HDDVD = 51,
  MEDIA_TYPE_AVCHD = 52,
  MEDIA_TYPE_VMEDIA = 53,
};

// Source kinds of the open step, a 64-bit mask (command 87, slot 80).
using SourceKindMask = uint64_t;
namespace SourceKind {
constexpr SourceKindMask kDvd = 0x1;
constexpr SourceKindMask kNav2 = 0x2;
constexpr SourceKindMask kNav3 = 0x4;
constexpr SourceKindMask kCdg = 0x8;
constexpr SourceKindMask kNav4 = 0x10;
constexpr SourceKindMask kMpeg2File = 0x20;
constexpr SourceKindMask kMpeg1File = 0x40;
constexpr SourceKindMask kPrivate80 = 0x80;
constexpr SourceKindMask kPrivate100 = 0x100;
constexpr SourceKindMask kPrivate200 = 0x200;
constexpr SourceKindMask kPrivate400 = 0x400;
constexpr SourceKindMask kPrivate800 = 0x800;
constexpr SourceKindMask kPrivate1000 = 0x1000;
constexpr SourceKindMask kRefused2000 = 0x2000;
constexpr SourceKindMask kBuildMode40000 = 0x4000;   // steers the build; not a kind
constexpr SourceKindMask kMpegProgram = 0x8000;
constexpr SourceKindMask kPrivate10000 = 0x10000;
constexpr SourceKindMask kAvcFile = 0x20000;
constexpr SourceKindMask kFileA = 0x40000;
constexpr SourceKindMask kStream = 0x80000;
constexpr SourceKindMask kMpeg2Route = 0x100000;     // steers the build; not a kind
constexpr SourceKindMask kFileB1 = 0x200000;
constexpr SourceKindMask kFileB2 = 0x400000;
constexpr SourceKindMask kFileB3 = 0x800000;
constexpr SourceKindMask kPreferMpegFile = 0x4000000; // steers the build; not a kind
constexpr SourceKindMask kAvc2 = 0x8000000;
constexpr SourceKindMask kBdre = 0x10000000;
constexpr SourceKindMask kHdDvd1 = 0x20000000;
constexpr SourceKindMask kHdDvd2 = 0x40000000;
constexpr SourceKindMask kHdDvd3 = 0x80000000;
constexpr SourceKindMask kBdrom = 0x1ull << 32;
constexpr SourceKindMask kHdDvd4 = 0x2ull << 32;
constexpr SourceKindMask kAvchd = 0x40ull << 32;
constexpr SourceKindMask kVMedia = 0x80ull << 32;
constexpr SourceKindMask kFileGraphC = 0x200ull << 32;  // steers the build; not a kind
constexpr SourceKindMask kWindowsMediaOnly = 0x80000000ull << 32;  // exactly this: no DirectShow kind
// Disc kinds: 0xF0001E1F in the low word, 0x43 in the high word.
constexpr SourceKindMask kDiscKinds = 0xF0001E1Full | (0x43ull << 32);
}  // namespace SourceKind

// Event codes the engine hands its client in the user range, beside the
// media layer's own codes.
enum EngineEventCode : int32_t {
  EEC_SOURCE_NOTIFY = 0x8001,
  EEC_STREAM_CHANGED = 0x8009,
  EEC_STREAM_CHANGE_PENDING = 0x800A,
  EEC_DECODER_SWITCH_BDRE = 0x8064,
  EEC_DECODER_SWITCH_BD = 0x8065,
  EEC_BD_FINAL_COMPLETE = 0x8068,
  EEC_BUILD_FLAGS = 0x807E,
  EEC_DECODER_MODE_LOCK = 0x807F,
  EEC_RENDERER_REFRESH = 0x8080,
  EEC_BDRE_FINAL_COMPLETE = 0x8091,
  EEC_HDDVD_END = 0x8096,
  EEC_HDDVD_COMPLETE = 0x8097,
  EEC_HDDVD_RATE_MODE = 0x8098,
  EEC_HDDVD_NAV_CALL = 0x8099,
  EEC_HDDVD_RESIZE = 0x809A,
  EEC_HDDVD_RESTART_RENDERER = 0x809C,
  EEC_RENDERER_STREAM_BY_FILTER = 0x8610,
  EEC_RENDERER_STREAM_BY_INDEX = 0x8612,
  EEC_SOURCE_REQUEST = 0x8614,
  EEC_SOURCE_NOTIFY_2 = 0x8C10,
  EEC_RENDER_OVERLAY = 0x8C16,
  EEC_VIDEO_STREAM_CHANGE = 0x8C17,
};

// Interface ids of slot 81 (GetInterface). Unlisted ids give null.
enum MMAPIInterfaceId : int32_t {
  MMIF_NAVIGATION = 1,
  MMIF_VIDEO = 2,
  MMIF_AUDIO_CONTROL = 3,
  MMIF_MEDIA_CONTROL = 4,
  MMIF_MEDIA_INFO = 5,
  MMIF_DECODER = 6,
  MMIF_DECODER2 = 7,
  MMIF_OBJECT8 = 8,
  MMIF_EVENT = 9,
  MMIF_BOOKMARKS = 10,
  MMIF_WIDE_API = 11,
  MMIF_OBJECT12 = 12,
  MMIF_TIME_RANGES = 14,
  MMIF_INFO_EXT_49 = 15,
  MMIF_INFO_EXT_BD = 17,
  MMIF_COMPONENT = 18,
  MMIF_VIDEO_SUB1 = 19,
  MMIF_VIDEO_SUB3 = 20,
  MMIF_VIDEO_SUB4 = 21,
  MMIF_TIME_RANGE_INFO = 22,
  MMIF_AUDIO_CAPTURE = 23,
  MMIF_CONTROL_EXT_HDDVD = 24,
  MMIF_COMPONENT_SUB1 = 25,
  MMIF_VIDEO_SUB2 = 26,
  MMIF_TIMELINE_PLAYER = 32,
  MMIF_SOURCE = 33,
  MMIF_BRIGHTNESS = 34,
  MMIF_DISC_INFO = 35,
  MMIF_AUDIO = 36,
  MMIF_OBJECT37 = 37,
  MMIF_PROPERTY = 38,
  MMIF_OBJECT39 = 39,
};

constexpr uint32_t MMAPI_VERSION = 0x05061201;

// An open handed to the system media player answers this code. Clients rely
// on the value, and FAILED() is true for it, so test opens with
// MMAPIOpenSucceeded.
constexpr HRESULT MMAPI_OPENED_IN_MEDIA_PLAYER = static_cast<HRESULT>(0xE00D2711u);
inline bool MMAPIOpenSucceeded(HRESULT hr) { return hr >= 0 || hr == MMAPI_OPENED_IN_MEDIA_PLAYER; }

// Open failures of the engine itself.
constexpr HRESULT MMAPI_E_CANNOT_RENDER = static_cast<HRESULT>(0x8004027Au);
constexpr HRESULT MMAPI_E_KIND_REFUSED = static_cast<HRESULT>(0x8004027Du);
constexpr HRESULT MMAPI_E_DECODER_MISSING = static_cast<HRESULT>(0x80040166u);
constexpr HRESULT MMAPI_E_DECODER_REJECTED = static_cast<HRESULT>(0x8004027Bu);
constexpr HRESULT MMAPI_E_DISC_UNREADABLE = static_cast<HRESULT>(0x8090000Au);

// Window message 0x6789 tells an outside window which class of media is open.
constexpr uint32_t WM_MEDIA_TYPE_CLASS = 0x6789;
// Private message of the engine's hidden window: wParam 0 run, 1 pause.
constexpr uint32_t WM_ENGINE_REQUEST = 0x8079;

// ---------------------------------------------------------------------------
// Client callbacks

// The client's callback container (command 45): asked by name for
// "IQVGraphCallback2", "IClearPlayCallback" and "IQVWMPCallback". The engine
// takes no reference and frees nothing it returns.
struct IMMAPICallbackContainer {
  virtual HRESULT GetCallback(BSTR name, void** callback) = 0;

 protected:
  ~IMMAPICallbackContainer() = default;
};

// Codes of the media types of a pin that could not be rendered. Handed to
// the client, which deletes it through the virtual destructor.
class MediaTypeCodeList {
 public:
  explicit MediaTypeCodeList(std::vector<int32_t> codes) : codes_(std::move(codes)) {}
  virtual int32_t Count() const { return static_cast<int32_t>(codes_.size()); }
  virtual ~MediaTypeCodeList() = default;
  // The code at index, 0 outside the list.
  virtual int32_t At(int32_t index) const {
    return index >= 0 && index < Count() ? codes_[static_cast<size_t>(index)] : 0;
  }

 private:
  std::vector<int32_t> codes_;
};

// The client's graph callback, found by name "IQVGraphCallback2". A plain
// interface: the engine calls it and never frees it.
struct IQVGraphCallback2 {
  virtual HRESULT Reserved0() = 0;
  // A pin cannot be rendered; the list passes to the client. Setting
  // *retry to non-zero makes the graph manager try the pin again.
  virtual HRESULT UnableToRender(MediaTypeCodeList* codes, int32_t* retry) = 0;
  // Rendering the file failed with result; the list passes to the client.
  virtual HRESULT RenderFailed(HRESULT result, MediaTypeCodeList* codes) = 0;
  // Rendering partly succeeded; *proceed (preset 1) set to 0 abandons it.
  virtual HRESULT RenderPartial(MediaTypeCodeList* codes, int32_t* proceed) = 0;

 protected:
  ~IQVGraphCallback2() = default;
};

// The client's content-filter callback, found by name "IClearPlayCallback".
// A plain interface: the engine calls it and never frees it. Words the
// content-filter module hands over pass on unchanged, pointer-sized.
struct IClearPlayCallback {
  virtual HRESULT Reserved0() = 0;
  virtual HRESULT Reserved1() = 0;
  virtual HRESULT Call2(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) = 0;
  virtual HRESULT Call3(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT Call4(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
  virtual HRESULT Call5(uintptr_t a, uintptr_t b, uintptr_t c, void** out) = 0;
  virtual HRESULT Call6(uintptr_t a, void** out) = 0;

 protected:
  ~IClearPlayCallback() = default;
};

// ---------------------------------------------------------------------------
// Bookmarks (interface id 10): the open disc's bookmarks, each a name, the
// navigator's saved position and a thumbnail. The list owns its items; the
// client holds both through these bases and never frees them.

// What BookmarkBase::GetPosition fills.
struct BookmarkPosition {
  uint32_t title;
  uint32_t chapter;
  uint32_t time;           // packed HMSF time code (DVD_HMSF_TIMECODE)
  uint32_t timeCodeFlags;  // 2, or the HD DVD navigator's own flags
};
static_assert(sizeof(BookmarkPosition) == 16, "BookmarkPosition is four 32-bit words");

class BookmarkBase {
 public:
  virtual ~BookmarkBase() = default;                                 // 0
  // Replaces the caller's string (freed unless it is the bookmark's own)
  // with a copy of the name.
  virtual HRESULT GetName(BSTR* name) = 0;                           // 1
  // Takes the string over and frees it.
  virtual HRESULT SetName(BSTR name) = 0;                            // 2
  virtual HRESULT GetPosition(BookmarkPosition* position) = 0;       // 3
  // A new bitmap for the screen; the caller deletes it.
  virtual HRESULT GetThumbnail(HBITMAP* bitmap) = 0;                 // 4
};

class BookmarkListBase {
 public:
  virtual ~BookmarkListBase() = default;                             // 0
  // Saves the list, takes the folder (freed) and loads from it.
  virtual HRESULT SetFolder(BSTR folder) = 0;                        // 1
  virtual HRESULT GetFolder(BSTR* folder) = 0;                       // 2
  virtual HRESULT GetCount(uint32_t* count) = 0;                     // 3
  // Takes the name over and frees it.
  virtual HRESULT Add(BSTR name) = 0;                                // 4
  virtual HRESULT Remove(uint32_t index) = 0;                        // 5
  virtual HRESULT RemoveAll() = 0;                                   // 6
  virtual HRESULT GoTo(uint32_t index) = 0;                          // 7
  // The list's own object; no reference, it lives until removed.
  virtual HRESULT GetItem(uint32_t index, BookmarkBase** item) = 0;  // 8
};

// The client's media-player callback, found by name "IQVWMPCallback". A
// plain interface: slot 0 is reserved, the engine calls slots 1-5 and never
// frees it.
struct IQVWMPCallback {
  virtual HRESULT Reserved0() = 0;
  // code 2 DomainChange (int32 domain), 3 MediaError (int32 code, int32
  // condition), 4 MediaChange and 5 CurrentItemChange (null data).
  virtual HRESULT Notify(int32_t code, void* data, intptr_t reserved) = 0;
  virtual HRESULT OnPlayStateChange(int32_t state) = 0;
  virtual HRESULT OnOpenStateChange(int32_t state) = 0;
  virtual HRESULT OnMediaError() = 0;
  virtual HRESULT OnPlaybackEnd() = 0;

 protected:
  ~IQVWMPCallback() = default;
};

// ---------------------------------------------------------------------------
// The primary interface: 82 slots, every one returning a 32-bit result (an
// HRESULT, or a value where stated). Slot 0 is the deleting destructor.
class MMAPIBase {
 public:
  virtual ~MMAPIBase() = default;                                               // 0
  virtual HRESULT Open(const char* path) = 0;                                   // 1
  virtual HRESULT Close() = 0;                                                  // 2
  virtual HRESULT GetMediaType(int32_t* type, int32_t* subtype) = 0;            // 3
  virtual HRESULT GetPlayState(uint32_t timeout_ms, int32_t* state, int32_t* speed) = 0;  // 4
  virtual HRESULT SetRegistryBase(const char* root) = 0;                        // 5
  virtual HRESULT SetGraphBuildFlags(uint32_t flags) = 0;                       // 6
  // data: the caller's block of 8-byte slots (docs/porting.md).
  virtual HRESULT ExecCommand(uint32_t command, void* data) = 0;                // 7
  virtual HRESULT PlayTitle(uint32_t title) = 0;                                // 8
  virtual HRESULT PlayChapterInTitle(uint32_t title, uint32_t chapter) = 0;     // 9
  virtual HRESULT PlayChapter(uint32_t chapter) = 0;                            // 10
  virtual HRESULT PlayAtTimeInTitle(uint32_t title, uint32_t ms) = 0;           // 11
  virtual HRESULT PlayAtTime(uint32_t ms) = 0;                                  // 12
  virtual HRESULT Stop() = 0;                                                   // 13
  virtual HRESULT Run() = 0;                                                    // 14
  virtual HRESULT ReturnFromSubmenu() = 0;                                      // 15
  virtual HRESULT PlayPrevChapter() = 0;                                        // 16
  virtual HRESULT ReplayChapter() = 0;                                          // 17
  virtual HRESULT PlayNextChapter() = 0;                                        // 18
  virtual HRESULT PlayForwards(int32_t speed) = 0;                              // 19
  virtual HRESULT PlayBackwards(int32_t speed) = 0;                             // 20
  virtual HRESULT ShowMenu(int32_t menu) = 0;                                   // 21
  virtual HRESULT Resume() = 0;                                                 // 22
  virtual HRESULT SelectUpperButton() = 0;                                      // 23
  virtual HRESULT SelectLowerButton() = 0;                                      // 24
  virtual HRESULT SelectLeftButton() = 0;                                       // 25
  virtual HRESULT SelectRightButton() = 0;                                      // 26
  virtual HRESULT ActivateButton() = 0;                                         // 27
  virtual HRESULT SelectButton(uint32_t button) = 0;                            // 28
  virtual HRESULT SelectAndActivateButton(uint32_t button) = 0;                 // 29
  virtual HRESULT ActivateAtPosition(int32_t x, int32_t y) = 0;                 // 30
  virtual HRESULT SelectAtPosition(int32_t x, int32_t y) = 0;                   // 31
  virtual HRESULT StillOff() = 0;                                               // 32
  virtual HRESULT Pause() = 0;                                                  // 33
  virtual HRESULT Play() = 0;                                                   // 34
  virtual HRESULT SelectDefaultMenuLanguage(LCID lcid) = 0;                     // 35
  virtual HRESULT SelectAudioStream(uint32_t stream) = 0;                       // 36
  virtual HRESULT SelectSubpicture(uint32_t stream, int32_t on) = 0;            // 37
  virtual HRESULT SelectAngle(uint32_t angle) = 0;                              // 38
  virtual HRESULT SelectParentalLevel(uint32_t level) = 0;                      // 39
  virtual HRESULT SelectParentalCountry(int32_t country) = 0;                   // 40
  virtual HRESULT SelectKaraokeMode(uint32_t mode) = 0;                         // 41
  virtual HRESULT SelectVideoModePreference(uint32_t mode) = 0;                 // 42
  virtual HRESULT CheckUserOperation(uint32_t* mode) = 0;                       // 43
  virtual HRESULT IsOperationAllowed(uint32_t mode) = 0;                        // 44
  virtual HRESULT GetAllSPRMs(SPRMARRAY* registers) = 0;                        // 45
  virtual HRESULT GetAllGPRMs(GPRMARRAY* registers) = 0;                        // 46
  virtual HRESULT GetCurrentAudioAttributes(uint8_t record[8]) = 0;             // 47
  virtual HRESULT GetAudioAttributes(uint32_t stream, uint8_t record[8]) = 0;   // 48
  virtual HRESULT GetCurrentSubpictureAttributes(uint8_t record[6]) = 0;        // 49
  virtual HRESULT GetSubpictureAttributes(uint32_t stream, uint8_t record[6]) = 0;  // 50
  virtual HRESULT GetNumberOfChapters(uint32_t title, uint32_t* chapters) = 0;  // 51
  virtual HRESULT GetDVDVolumeInfo(uint32_t* volumes, uint32_t* volume, DVD_DISC_SIDE* side,
                                   uint32_t* titles) = 0;                       // 52
  virtual HRESULT ReservedSlot53(void* a, void* b, void* c) = 0;                // 53
  virtual HRESULT GetCurrentDomain(DVD_DOMAIN* domain) = 0;                     // 54
  virtual HRESULT GetCurrentButton(uint32_t* available, uint32_t* current) = 0; // 55
  virtual HRESULT GetCurrentAngle(uint32_t* available, uint32_t* current) = 0;  // 56
  virtual HRESULT GetCurrentAudio(uint32_t* available, uint32_t* current) = 0;  // 57
  virtual HRESULT GetCurrentSubpicture(uint32_t* available, uint32_t* current,
                                       BOOL* disabled) = 0;                     // 58
  virtual HRESULT GetCurrentUOPS(uint32_t* operations) = 0;                     // 59
  virtual HRESULT GetPlayerParentalLevel(uint32_t* level, int32_t* country) = 0;  // 60
  virtual HRESULT GetAudioLanguage(uint32_t stream, int32_t* code) = 0;         // 61
  virtual HRESULT GetSubpictureLanguage(uint32_t stream, int32_t* code) = 0;    // 62
  virtual HRESULT GetMenuLanguages(uint16_t codes[32]) = 0;                     // 63
  virtual int32_t GetMenuLanguageCount() = 0;                                   // 64
  virtual int32_t GetUserOperations() = 0;                                      // 65
  // record: at least 84 bytes (MMAPI_VERSION_RECORD_SIZE).
  virtual HRESULT GetVersionInfo(uint8_t* record) = 0;                          // 66
  virtual HRESULT GetVMGAttributes(void* attributes) = 0;                       // 67
  virtual HRESULT GetInfo68(uint32_t* value) = 0;                               // 68
  virtual HRESULT GetInfo69(uint32_t* value) = 0;                               // 69
  virtual HRESULT GetClosedCaptionCaps(uint32_t* caps) = 0;                     // 70
  virtual HRESULT GetClosedCaptionState(uint32_t* state) = 0;                   // 71
  virtual HRESULT SetClosedCaptionState(uint32_t state) = 0;                    // 72
  virtual HRESULT SelectSecondSubpicture(uint32_t stream, int32_t on) = 0;      // 73
  virtual HRESULT GetSecondSubpicture(uint32_t* count, uint32_t* current,
                                      BOOL* disabled) = 0;                      // 74
  virtual HRESULT GetTitleParentalLevels(uint32_t title, uint32_t* levels) = 0; // 75
  // record: the client's 144-byte playback-state record.
  virtual HRESULT RestorePlaybackState(uint8_t* record) = 0;                    // 76
  virtual HRESULT SavePlaybackState(uint8_t* record) = 0;                       // 77
  virtual HRESULT OpenEx(const char* path, int32_t extra) = 0;                  // 78
  virtual HRESULT SavePlaybackStateAndClose(uint8_t* record) = 0;               // 79
  virtual HRESULT DetectSourceKind(const char* path, SourceKindMask* kinds) = 0;  // 80
  // A sub-object or inner interface by MMAPIInterfaceId; null for others.
  // Not reference counted: valid as long as its holder.
  virtual void* GetInterface(int32_t id) = 0;                                   // 81
};

// Interface ids 14 and 22: tables inside the engine object, without
// reference counting or destructor slot. Times are converted to whole
// milliseconds (truncated toward zero, saturated to int32, NaN as 0).
struct IMMAPITimeRanges {
  virtual HRESULT SetValueOn(int32_t value) = 0;
  // pairs: count (start, end) pairs in milliseconds.
  virtual HRESULT GetRangesOn(int32_t* pairs, int32_t count) = 0;
  virtual HRESULT SetValueOff(int32_t value) = 0;
  virtual HRESULT GetRangesOff(int32_t* pairs, int32_t count) = 0;

 protected:
  ~IMMAPITimeRanges() = default;
};

struct IMMAPITimeRangeInfo {
  virtual HRESULT Call0(intptr_t a, intptr_t b) = 0;
  virtual HRESULT Call1(intptr_t a, intptr_t b) = 0;
  virtual HRESULT Call14(intptr_t a, intptr_t b) = 0;
  virtual HRESULT Call13(intptr_t a, intptr_t b) = 0;
  virtual HRESULT GetCountA(int32_t* count) = 0;
  virtual HRESULT GetValues(int32_t* values, int32_t count) = 0;
  virtual HRESULT GetCountB(int32_t* count) = 0;
  virtual HRESULT GetRanges(int32_t* pairs, int32_t count) = 0;
  virtual HRESULT GetCountC(int32_t* count) = 0;
  virtual HRESULT Call11(intptr_t a, intptr_t b) = 0;
  virtual HRESULT Call12(intptr_t a, intptr_t b) = 0;

 protected:
  ~IMMAPITimeRangeInfo() = default;
};

constexpr size_t MMAPI_VERSION_RECORD_SIZE = 84;
constexpr size_t MMAPI_PLAYBACK_STATE_SIZE = 144;

// ---------------------------------------------------------------------------
// Exports

PLAYVEX_API MMAPIBase* GetMMAPI();
PLAYVEX_API MMAPIBase* GetMultiMMAPI();
PLAYVEX_API int32_t ReleaseMMAPI();
PLAYVEX_API int32_t ReleaseMultiMMAPI(MMAPIBase* engine);
PLAYVEX_API uint32_t GetMMAPIVersion();

// ---------------------------------------------------------------------------
// ExecCommand data block: 8-byte little-endian slots. A 32-bit value is the
// low half of its slot, written sign-extended; pointers, BSTRs, windows and
// objects fill a slot. Commands 18 and 87 split their 64-bit value over
// slots 0 and 1.
namespace mmapi_block {
inline int32_t Word(const void* data, int index) {
  int64_t slot;
  std::memcpy(&slot, static_cast<const char*>(data) + 8 * index, 8);
  return static_cast<int32_t>(slot);
}
inline void SetWord(void* data, int index, int32_t value) {
  const int64_t slot = value;
  std::memcpy(static_cast<char*>(data) + 8 * index, &slot, 8);
}
inline void* Pointer(const void* data, int index) {
  void* p;
  std::memcpy(&p, static_cast<const char*>(data) + 8 * index, sizeof p);
  return p;
}
inline void SetPointer(void* data, int index, const void* p) {
  std::memcpy(static_cast<char*>(data) + 8 * index, &p, sizeof p);
}
inline uint64_t Split64(const void* data) {
  return static_cast<uint32_t>(Word(data, 0)) | (static_cast<uint64_t>(static_cast<uint32_t>(Word(data, 1))) << 32);
}
}  // namespace mmapi_block
