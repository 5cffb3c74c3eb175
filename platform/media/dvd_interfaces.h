// DVD navigator control and information interfaces with their records:
// the second versions, and the first versions (IDvdControl, IDvdInfo) that
// older navigators still answer. The navigators themselves are outside the
// system; the layer declares what the engine calls on them.
#pragma once

#include "media/filter_interfaces.h"

// A time as four plain bytes, with hours at the lowest address. The time 1:02:03, frame 4, is the
// bytes 1, 2, 3, 4, so reading the record as one little-endian ULONG gives 0x04030201 with the
// hours in the low byte.
struct DVD_HMSF_TIMECODE {
  BYTE bHours;
  BYTE bMinutes;
  BYTE bSeconds;
  BYTE bFrames;
};
// Navigators outside the system fill and read this record, so a wider or added field would shift
// whatever follows it, such as TimeCodeFlags in DVD_PLAYBACK_LOCATION2.
static_assert(sizeof(DVD_HMSF_TIMECODE) == 4, "DVD_HMSF_TIMECODE is 4 bytes");

// The fixed int32_t base makes the target of a DVD_DOMAIN* exactly four bytes. Numbering starts at
// 1, so a zeroed variable matches no domain and can't be mistaken for an answer.
enum DVD_DOMAIN : int32_t {
  DVD_DOMAIN_FirstPlay = 1,
  DVD_DOMAIN_VideoManagerMenu = 2,
  DVD_DOMAIN_VideoTitleSetMenu = 3,
  DVD_DOMAIN_Title = 4,
  DVD_DOMAIN_Stop = 5,
};
// Numbering starts at 2, so neither 0 nor 1 names a menu. ShowMenu and the first version's
// MenuCall take the same values.
enum DVD_MENU_ID : int32_t {
  DVD_MENU_Title = 2,
  DVD_MENU_Root = 3,
  DVD_MENU_Subpicture = 4,
  DVD_MENU_Audio = 5,
  DVD_MENU_Angle = 6,
  DVD_MENU_Chapter = 7,
};
enum DVD_RELATIVE_BUTTON : int32_t {
  DVD_Relative_Upper = 1,
  DVD_Relative_Lower = 2,
  DVD_Relative_Left = 3,
  DVD_Relative_Right = 4,
};
// These are running numbers, not bits: DVD_HMSF_TimeCodeEvents is 3, which is also what
// DVD_ResetOnStop | DVD_NotifyParentalLevelChange would give. Set one option per SetOption call
// and never combine them.
enum DVD_OPTION_FLAG : int32_t {
  DVD_ResetOnStop = 1,
  DVD_NotifyParentalLevelChange = 2,
  DVD_HMSF_TimeCodeEvents = 3,
  DVD_AudioDuringFFwdRew = 4,
  DVD_EnableNonblockingAPIs = 5,
  DVD_CacheSizeInMB = 6,
  DVD_EnablePortableBookmarks = 7,
  DVD_EnableExtendedCopyProtectErrors = 8,
  DVD_NotifyPositionChange = 9,
  DVD_IncreaseOutputControl = 10,
  DVD_EnableStreaming = 11,
  DVD_EnableESOutput = 12,
  DVD_EnableTitleLength = 13,
  DVD_DisableStillThrottle = 14,
  DVD_EnableLoggingEvents = 15,
  DVD_MaxReadBurstInKB = 16,
  DVD_ReadBurstPeriodInMS = 17,
  DVD_RestartDisc = 18,
  DVD_EnableCC = 19,
};
// Several enums from here on name a single value. Because their base type is fixed, a variable can
// hold any int32_t, so a navigator may store a value with no name here; a switch over one needs a
// default branch.
enum DVD_AUDIO_LANG_EXT : int32_t { DVD_AUD_EXT_NotSpecified = 0 };
enum DVD_SUBPICTURE_LANG_EXT : int32_t { DVD_SP_EXT_NotSpecified = 0 };
enum DVD_DISC_SIDE : int32_t { DVD_SIDE_A = 1, DVD_SIDE_B = 2 };
enum DVD_TextCharSet : int32_t { DVD_CharSet_Unicode = 0 };
enum DVD_TextStringType : int32_t { DVD_Struct_Volume = 0x01 };
enum DVD_AUDIO_APPMODE : int32_t { DVD_AudioMode_None = 0 };
// Zero is a real format here, so a zeroed DVD_AudioAttributes reads as AC3. Check the HRESULT of
// the call that fills the record before using the format.
enum DVD_AUDIO_FORMAT : int32_t {
  DVD_AudioFormat_AC3 = 0,
  DVD_AudioFormat_MPEG1 = 1,
  DVD_AudioFormat_MPEG1_DRC = 2,
  DVD_AudioFormat_MPEG2 = 3,
  DVD_AudioFormat_MPEG2_DRC = 4,
  DVD_AudioFormat_LPCM = 5,
  DVD_AudioFormat_DTS = 6,
  DVD_AudioFormat_SDDS = 7,
  DVD_AudioFormat_Other = 8,
};
enum DVD_SUBPICTURE_TYPE : int32_t { DVD_SPType_NotSpecified = 0, DVD_SPType_Language = 1 };
enum DVD_SUBPICTURE_CODING : int32_t { DVD_SPCoding_RunLength = 0 };
enum DVD_TITLE_APPMODE : int32_t { DVD_AppMode_Not_Specified = 0 };
enum DVD_VIDEO_COMPRESSION : int32_t { DVD_VideoCompression_Other = 0 };
enum DVD_KARAOKE_ASSIGNMENT : int32_t { DVD_Assignment_reserved0 = 0 };
// Unlike DVD_OPTION_FLAG, the command flags are separate bits and are combined with |: Flush with
// Block is 0x1 | 0x4 = 0x5.
constexpr DWORD DVD_CMD_FLAG_None = 0x0;
constexpr DWORD DVD_CMD_FLAG_Flush = 0x1;
constexpr DWORD DVD_CMD_FLAG_SendEvents = 0x2;
constexpr DWORD DVD_CMD_FLAG_Block = 0x4;
constexpr DWORD DVD_CMD_FLAG_StartWhenRendered = 0x8;
constexpr DWORD DVD_CMD_FLAG_EndAfterRendered = 0x10;

// With the four-byte time code and the flags after it, this takes 16 bytes against 12 for
// DVD_PLAYBACK_LOCATION, so the two records can't stand in for each other.
struct DVD_PLAYBACK_LOCATION2 {
  ULONG TitleNum;
  ULONG ChapterNum;
  DVD_HMSF_TIMECODE TimeCode;
  ULONG TimeCodeFlags;
};

// The BYTE fields leave padding: three bytes after AppModeData, so AudioFormat sits at offset 8,
// and two after bNumberOfChannels, so dwReserved sits at 32. Reordering or packing the fields
// would break the layout shared with the navigator.
struct DVD_AudioAttributes {
  DVD_AUDIO_APPMODE AppMode;
  BYTE AppModeData;
  DVD_AUDIO_FORMAT AudioFormat;
  LCID Language;
  DVD_AUDIO_LANG_EXT LanguageExtension;
  // Tells whether the entry with the same stream index in
  // DVD_TitleAttributes::MultichannelAudioAttributes holds data.
  BOOL fHasMultichannelInfo;
  DWORD dwFrequency;
  BYTE bQuantization;
  BYTE bNumberOfChannels;
  DWORD dwReserved[2];
};

struct DVD_SubpictureAttributes {
  DVD_SUBPICTURE_TYPE Type;
  DVD_SUBPICTURE_CODING CodingMode;
  // Means something only when Type is DVD_SPType_Language.
  LCID Language;
  DVD_SUBPICTURE_LANG_EXT LanguageExtension;
};

struct DVD_VideoAttributes {
  BOOL fPanscanPermitted;
  BOOL fLetterboxPermitted;
  // The two parts of the display ratio, such as 16 and 9. They are independent of the source
  // resolution below, whose pixels need not be square.
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulFrameRate;
  ULONG ulFrameHeight;
  DVD_VIDEO_COMPRESSION Compression;
  BOOL fLine21Field1InGOP;
  BOOL fLine21Field2InGOP;
  ULONG ulSourceResolutionX;
  ULONG ulSourceResolutionY;
  BOOL fIsSourceLetterboxed;
  BOOL fIsFilmMode;
};

// Test fAudioPresent before reading AudioAttributes, and fSubpicturePresent before
// SubpictureAttributes; the records are there in either case.
struct DVD_MenuAttributes {
  // Indexed from zero while regions count from one: entry 0 stands for region 1, entry 7 for
  // region 8.
  BOOL fCompatibleRegion[8];
  DVD_VideoAttributes VideoAttributes;
  BOOL fAudioPresent;
  DVD_AudioAttributes AudioAttributes;
  BOOL fSubpicturePresent;
  DVD_SubpictureAttributes SubpictureAttributes;
};

struct DVD_MultichannelAudioAttributes {
  BYTE Info[8][8];  // per-channel data, read as the navigator gives it
};

// The arrays have a fixed size and the counts tell how many entries are filled. With two audio
// streams only AudioAttributes[0] and [1] have meaning. Bound a loop by both the count and the
// array size, 8 for audio and 32 for subpictures.
struct DVD_TitleAttributes {
  DVD_TITLE_APPMODE AppMode;
  DVD_VideoAttributes VideoAttributes;
  ULONG ulNumberOfAudioStreams;
  DVD_AudioAttributes AudioAttributes[8];
  DVD_MultichannelAudioAttributes MultichannelAudioAttributes[8];
  ULONG ulNumberOfSubpictureStreams;
  DVD_SubpictureAttributes SubpictureAttributes[32];
};

struct DVD_KaraokeAttributes {
  BYTE bVersion;
  BOOL fMasterOfCeremoniesInGuideVocal1;
  BOOL fDuet;
  DVD_KARAOKE_ASSIGNMENT ChannelAssignment;
  WORD wChannelContents[8];
};

// The two leading DWORDs fill 8 bytes, so the doubles are aligned without padding and the whole
// takes 8 + 48 + 16 = 72 bytes.
struct DVD_DECODER_CAPS {
  // Set to sizeof(DVD_DECODER_CAPS) by the caller before GetDecoderCaps.
  DWORD dwSize;
  DWORD dwAudioCaps;
  double dFwdMaxRateVideo;
  double dFwdMaxRateAudio;
  double dFwdMaxRateSP;
  double dBwdMaxRateVideo;
  double dBwdMaxRateAudio;
  double dBwdMaxRateSP;
  DWORD dwRes1;
  DWORD dwRes2;
  DWORD dwRes3;
  DWORD dwRes4;
};

using SPRMARRAY = WORD[24];
using GPRMARRAY = WORD[16];

// A handle on one command sent through IDvdControl2, used to wait until it begins or finishes. The
// caller owns the reference it receives and must release it.
struct IDvdCmd : IUnknown {
  static constexpr const GUID& kIid = IID_IDvdCmd;
  virtual HRESULT WaitForStart() = 0;
  virtual HRESULT WaitForEnd() = 0;
};

// A saved playback position: IDvdInfo2::GetState creates one and IDvdControl2::SetState returns to
// it. Its disc id can be compared with that from IDvdInfo2::GetDiscID to see whether it belongs to
// the inserted disc.
struct IDvdState : IUnknown {
  static constexpr const GUID& kIid = IID_IDvdState;
  virtual HRESULT GetDiscID(ULONGLONG* id) = 0;
  virtual HRESULT GetParentalLevel(ULONG* level) = 0;
};

// The declaration order is the binary contract: each method's place gives its vtable slot, after
// the three of IUnknown. Inserting, removing or swapping methods would make calls land on the
// wrong function of an outside navigator. Methods with a cmd parameter can hand back an object to
// wait on; the others offer no such handle.
struct IDvdControl2 : IUnknown {
  static constexpr const GUID& kIid = IID_IDvdControl2;
  virtual HRESULT PlayTitle(ULONG title, DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT ReturnFromSubmenu(DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT PlayChapter(ULONG chapter, DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT PlayPrevChapter(DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT ReplayChapter(DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT PlayNextChapter(DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT ShowMenu(DVD_MENU_ID menu, DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT Resume(DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON button) = 0;
  virtual HRESULT ActivateButton() = 0;
  virtual HRESULT SelectButton(ULONG button) = 0;
  virtual HRESULT SelectAndActivateButton(ULONG button) = 0;
  virtual HRESULT StillOff() = 0;
  virtual HRESULT Pause(BOOL state) = 0;
  // Streams count from zero, so stream 0 is described by AudioAttributes[0], whereas titles and
  // chapters count from one.
  virtual HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) = 0;
  // Showing subpictures is separate from choosing their stream; the first version does both in
  // SubpictureStreamChange.
  virtual HRESULT SetSubpictureState(BOOL state, DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT SelectParentalLevel(ULONG level) = 0;
  // The array parameter is really a pointer, so the compiler doesn't check its length. It must
  // point to two ISO 3166 letters, with no terminator needed: 'U', 'S' is 0x55, 0x53.
  virtual HRESULT SelectParentalCountry(BYTE country[2]) = 0;
  virtual HRESULT SelectKaraokeAudioPresentationMode(ULONG mode) = 0;
  virtual HRESULT SelectVideoModePreference(ULONG mode) = 0;
  virtual HRESULT SetDVDDirectory(LPCWSTR path) = 0;
  virtual HRESULT ActivateAtPosition(POINT point) = 0;
  virtual HRESULT SelectAtPosition(POINT point) = 0;
  // The count includes the starting chapter: chapter 3 with count 4 plays chapters 3 to 6.
  virtual HRESULT PlayChaptersAutoStop(ULONG title, ULONG chapter, ULONG count, DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT AcceptParentalLevelChange(BOOL accept) = 0;
  // BOOL is an integer, so value also carries the amount for options such as DVD_CacheSizeInMB;
  // don't reduce it to TRUE or FALSE.
  virtual HRESULT SetOption(DVD_OPTION_FLAG flag, BOOL value) = 0;
  virtual HRESULT SetState(IDvdState* state, DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT PlayPeriodInTitleAutoStop(ULONG title, DVD_HMSF_TIMECODE* start, DVD_HMSF_TIMECODE* end,
                                            DWORD flags, IDvdCmd** cmd) = 0;
  // The index runs from 0 to 15, matching the entries of GPRMARRAY.
  virtual HRESULT SetGPRM(ULONG index, WORD value, DWORD flags, IDvdCmd** cmd) = 0;
  virtual HRESULT SelectDefaultMenuLanguage(LCID language) = 0;
  virtual HRESULT SelectDefaultAudioLanguage(LCID language, DVD_AUDIO_LANG_EXT extension) = 0;
  virtual HRESULT SelectDefaultSubpictureLanguage(LCID language, DVD_SUBPICTURE_LANG_EXT extension) = 0;
};

// The reading side of the navigator that IDvdControl2 steers. Results come back through pointers,
// so use them only after the call has succeeded. Slot order is fixed here too.
struct IDvdInfo2 : IUnknown {
  static constexpr const GUID& kIid = IID_IDvdInfo2;
  virtual HRESULT GetCurrentDomain(DVD_DOMAIN* domain) = 0;
  virtual HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) = 0;
  virtual HRESULT GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) = 0;
  virtual HRESULT GetCurrentButton(ULONG* available, ULONG* current) = 0;
  virtual HRESULT GetCurrentAngle(ULONG* available, ULONG* current) = 0;
  virtual HRESULT GetCurrentAudio(ULONG* available, ULONG* current) = 0;
  // The sense is the reverse of SetSubpictureState: TRUE here means that subpictures are hidden,
  // TRUE there shows them.
  virtual HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) = 0;
  virtual HRESULT GetCurrentUOPS(ULONG* uops) = 0;
  // Takes a pointer to the whole array, so the type carries the length: the caller passes the
  // address of an SPRMARRAY, and 24 WORDs (48 bytes) are written.
  virtual HRESULT GetAllSPRMs(SPRMARRAY* registers) = 0;
  virtual HRESULT GetAllGPRMs(GPRMARRAY* registers) = 0;
  virtual HRESULT GetAudioLanguage(ULONG stream, LCID* language) = 0;
  virtual HRESULT GetSubpictureLanguage(ULONG stream, LCID* language) = 0;
  virtual HRESULT GetTitleAttributes(ULONG title, DVD_MenuAttributes* menu, DVD_TitleAttributes* attributes) = 0;
  virtual HRESULT GetVMGAttributes(DVD_MenuAttributes* attributes) = 0;
  virtual HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) = 0;
  virtual HRESULT GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) = 0;
  virtual HRESULT GetKaraokeAttributes(ULONG stream, DVD_KaraokeAttributes* attributes) = 0;
  virtual HRESULT GetSubpictureAttributes(ULONG stream, DVD_SubpictureAttributes* attributes) = 0;
  virtual HRESULT GetDVDVolumeInfo(ULONG* volumes, ULONG* current, DVD_DISC_SIDE* side, ULONG* titles) = 0;
  // First step in reading disc text: this count bounds the index for GetDVDTextLanguageInfo, whose
  // strings count in turn bounds the string index of the two calls after it.
  virtual HRESULT GetDVDTextNumberOfLanguages(ULONG* count) = 0;
  virtual HRESULT GetDVDTextLanguageInfo(ULONG index, ULONG* strings, LCID* language, DVD_TextCharSet* charset) = 0;
  virtual HRESULT GetDVDTextStringAsNative(ULONG language, ULONG string, BYTE* buffer, ULONG max_size, ULONG* size,
                                           DVD_TextStringType* type) = 0;
  virtual HRESULT GetDVDTextStringAsUnicode(ULONG language, ULONG string, WCHAR* buffer, ULONG max_size, ULONG* size,
                                            DVD_TextStringType* type) = 0;
  // As with SelectParentalCountry, country is only a pointer; it needs room for two bytes and gets
  // no terminator.
  virtual HRESULT GetPlayerParentalLevel(ULONG* level, BYTE country[2]) = 0;
  virtual HRESULT GetNumberOfChapters(ULONG title, ULONG* count) = 0;
  virtual HRESULT GetTitleParentalLevels(ULONG title, ULONG* levels) = 0;
  virtual HRESULT GetDVDDirectory(LPWSTR buffer, ULONG max_size, ULONG* size) = 0;
  virtual HRESULT IsAudioStreamEnabled(ULONG stream, BOOL* enabled) = 0;
  virtual HRESULT GetDiscID(LPCWSTR path, ULONGLONG* id) = 0;
  // The returned object carries a reference that the caller releases.
  virtual HRESULT GetState(IDvdState** state) = 0;
  virtual HRESULT GetMenuLanguages(LCID* languages, ULONG max_count, ULONG* count) = 0;
  virtual HRESULT GetButtonAtPosition(POINT point, ULONG* button) = 0;
  // Turns the first parameter of a command event back into its command object. Such events arrive
  // only for commands sent with DVD_CMD_FLAG_SendEvents, and the returned reference must be
  // released.
  virtual HRESULT GetCmdFromEvent(LONG_PTR param, IDvdCmd** cmd) = 0;
  virtual HRESULT GetDefaultMenuLanguage(LCID* language) = 0;
  virtual HRESULT GetDefaultAudioLanguage(LCID* language, DVD_AUDIO_LANG_EXT* extension) = 0;
  virtual HRESULT GetDefaultSubpictureLanguage(LCID* language, DVD_SUBPICTURE_LANG_EXT* extension) = 0;
  virtual HRESULT GetDecoderCaps(DVD_DECODER_CAPS* caps) = 0;
  virtual HRESULT GetButtonRect(ULONG button, RECT* rect) = 0;
  virtual HRESULT IsSubpictureStreamEnabled(ULONG stream, BOOL* enabled) = 0;
};

// --- First versions -------------------------------------------------------
// Records of the first versions are the disc's own attribute bytes, handed
// over as the navigator read them from the disc.
using DVD_VideoATR = BYTE[2];
using DVD_AudioATR = BYTE[8];
using DVD_SubpictureATR = BYTE[6];

// The attribute bytes stay undecoded, unlike the named fields of DVD_TitleAttributes, so a reader
// has to pick them apart itself.
struct DVD_ATR {
  ULONG ulCAT;
  BYTE pbATRI[768];
};
// 4 + 768 = 772, already a multiple of four, so no padding is added at the end.
static_assert(sizeof(DVD_ATR) == 772, "DVD_ATR is 772 bytes");

struct DVD_PLAYBACK_LOCATION {
  ULONG TitleNum;
  ULONG ChapterNum;
  // Each decimal digit takes four bits: 45 minutes is the byte 0x45, which would read as 69 if
  // taken as a plain number. Convert digit by digit when moving a time to or from
  // DVD_HMSF_TIMECODE.
  ULONG TimeCode;  // BCD hours, minutes, seconds, frames
};
static_assert(sizeof(DVD_PLAYBACK_LOCATION) == 12, "DVD_PLAYBACK_LOCATION is 12 bytes");

// The same steering without flags or command objects, so a caller has nothing to wait on and
// follows progress through events or IDvdInfo.
struct IDvdControl : IUnknown {
  static constexpr const GUID& kIid = IID_IDvdControl;
  virtual HRESULT TitlePlay(ULONG title) = 0;
  virtual HRESULT ChapterPlay(ULONG title, ULONG chapter) = 0;
  // Packed like DVD_PLAYBACK_LOCATION::TimeCode, not as a count of seconds or frames. TimeSearch
  // takes the same form but stays in the current title.
  virtual HRESULT TimePlay(ULONG title, ULONG bcd_time) = 0;
  virtual HRESULT StopForResume() = 0;
  virtual HRESULT GoUp() = 0;
  virtual HRESULT TimeSearch(ULONG bcd_time) = 0;
  virtual HRESULT ChapterSearch(ULONG chapter) = 0;
  virtual HRESULT PrevPGSearch() = 0;
  virtual HRESULT TopPGSearch() = 0;
  virtual HRESULT NextPGSearch() = 0;
  virtual HRESULT ForwardScan(double speed) = 0;
  virtual HRESULT BackwardScan(double speed) = 0;
  virtual HRESULT MenuCall(DVD_MENU_ID menu) = 0;
  virtual HRESULT Resume() = 0;
  virtual HRESULT UpperButtonSelect() = 0;
  virtual HRESULT LowerButtonSelect() = 0;
  virtual HRESULT LeftButtonSelect() = 0;
  virtual HRESULT RightButtonSelect() = 0;
  virtual HRESULT ButtonActivate() = 0;
  virtual HRESULT ButtonSelectAndActivate(ULONG button) = 0;
  virtual HRESULT StillOff() = 0;
  virtual HRESULT PauseOn() = 0;
  virtual HRESULT PauseOff() = 0;
  virtual HRESULT MenuLanguageSelect(LCID language) = 0;
  virtual HRESULT AudioStreamChange(ULONG stream) = 0;
  // Sets the stream and its visibility together, so a caller changing just one must pass the
  // present value of the other.
  virtual HRESULT SubpictureStreamChange(ULONG stream, BOOL display) = 0;
  virtual HRESULT AngleChange(ULONG angle) = 0;
  virtual HRESULT ParentalLevelSelect(ULONG level) = 0;
  // The ISO 3166 letters, the first in the high byte ("US" is 0x5553).
  virtual HRESULT ParentalCountrySelect(WORD country) = 0;
  virtual HRESULT KaraokeAudioPresentationModeChange(ULONG mode) = 0;
  virtual HRESULT VideoModePreferrence(ULONG mode) = 0;
  virtual HRESULT SetRoot(LPCWSTR path) = 0;
  virtual HRESULT MouseActivate(POINT point) = 0;
  virtual HRESULT MouseSelect(POINT point) = 0;
  // Counts chapters as PlayChaptersAutoStop does, the starting one included.
  virtual HRESULT ChapterPlayAutoStop(ULONG title, ULONG chapter, ULONG count) = 0;
};

// Attributes of audio and subpictures can be asked for the current stream only, where IDvdInfo2
// takes a stream number.
struct IDvdInfo : IUnknown {
  static constexpr const GUID& kIid = IID_IDvdInfo;
  virtual HRESULT GetCurrentDomain(DVD_DOMAIN* domain) = 0;
  virtual HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION* location) = 0;
  virtual HRESULT GetTotalTitleTime(ULONG* bcd_time) = 0;
  virtual HRESULT GetCurrentButton(ULONG* available, ULONG* current) = 0;
  virtual HRESULT GetCurrentAngle(ULONG* available, ULONG* current) = 0;
  virtual HRESULT GetCurrentAudio(ULONG* available, ULONG* current) = 0;
  virtual HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) = 0;
  virtual HRESULT GetCurrentUOPS(ULONG* uops) = 0;
  virtual HRESULT GetAllSPRMs(SPRMARRAY* registers) = 0;
  virtual HRESULT GetAllGPRMs(GPRMARRAY* registers) = 0;
  virtual HRESULT GetAudioLanguage(ULONG stream, LCID* language) = 0;
  virtual HRESULT GetSubpictureLanguage(ULONG stream, LCID* language) = 0;
  virtual HRESULT GetTitleAttributes(ULONG title, DVD_ATR* attributes) = 0;
  virtual HRESULT GetVMGAttributes(DVD_ATR* attributes) = 0;
  // A pointer to a two-byte array, so the compiler rejects a buffer of another size; the audio and
  // subpicture calls below do the same with 8 and 6 bytes.
  virtual HRESULT GetCurrentVideoAttributes(DVD_VideoATR* attributes) = 0;
  virtual HRESULT GetCurrentAudioAttributes(DVD_AudioATR* attributes) = 0;
  virtual HRESULT GetCurrentSubpictureAttributes(DVD_SubpictureATR* attributes) = 0;
  virtual HRESULT GetCurrentVolumeInfo(ULONG* volumes, ULONG* current, DVD_DISC_SIDE* side, ULONG* titles) = 0;
  virtual HRESULT GetDVDTextInfo(BYTE* text_manager, ULONG size, ULONG* actual) = 0;
  // The country needs a four-byte ULONG here, though ParentalCountrySelect takes a WORD; passing a
  // WORD's address through a cast would let the call write past it.
  virtual HRESULT GetPlayerParentalLevel(ULONG* level, ULONG* country) = 0;
  virtual HRESULT GetNumberOfChapters(ULONG title, ULONG* count) = 0;
  virtual HRESULT GetTitleParentalLevels(ULONG title, ULONG* levels) = 0;
  // Returns narrow characters although SetRoot takes UTF-16, so a path must be converted before it
  // is compared or passed back.
  virtual HRESULT GetRoot(LPSTR buffer, ULONG size, ULONG* actual) = 0;
};
