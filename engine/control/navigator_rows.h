// Slot-to-method rows of the navigator adapters: X(slot, operation,
// behaviour, method, parameters, arguments). Behaviours: P the call alone,
// C clears the frame-step flag first, U clears it unless the argument is
// 1, T converts the window point first, N answers E_NOTIMPL. Methods count
// from QueryInterface as 0 (the alphabetical order of the DVD interfaces'
// operation names).
#pragma once

// Describes four navigator interfaces as data: a user hands a table its macro X, and each row
// expands to whatever X makes of it. The navigator adapters pass LUMI_NAVIGATOR_ROW_OVERRIDE, so a
// row becomes one member declaration, and an operation with neither a row nor a declaration by
// hand keeps the base class's behaviour. Parameter and argument lists stay in parentheses so that
// their commas do not split a row, and the parameters must match the base's virtual method or the
// override does not compile. Slots count separately for control and information: 40 is SetOption
// in one alternative table and GetDVDTextLanguageInfo in the other.
#define LUMI_TYPE2_CONTROL_ROWS(X) \
  X(1, ActivateAtPosition, T, 4, (POINT point), (point)) \
  X(2, Pause, U, 6, (BOOL pause), (pause)) \
  X(3, PlayAtTime, C, 7, (DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd), (time, flags, cmd)) \
  X(4, PlayBackwards, P, 9, (double speed, DWORD flags, IDvdCmd** cmd), (speed, flags, cmd)) \
  X(5, PlayChapter, C, 10, (ULONG chapter, DWORD flags, IDvdCmd** cmd), (chapter, flags, cmd)) \
  X(6, PlayForwards, C, 13, (double speed, DWORD flags, IDvdCmd** cmd), (speed, flags, cmd)) \
  X(7, PlayNextChapter, C, 14, (DWORD flags, IDvdCmd** cmd), (flags, cmd)) \
  X(8, PlayPrevChapter, C, 16, (DWORD flags, IDvdCmd** cmd), (flags, cmd)) \
  X(9, PlayTitle, C, 17, (ULONG title, DWORD flags, IDvdCmd** cmd), (title, flags, cmd)) \
  X(11, SelectAtPosition, T, 23, (POINT point), (point)) \
  X(12, SelectAudioStream, P, 24, (ULONG stream, DWORD flags, IDvdCmd** cmd), (stream, flags, cmd)) \
  X(13, SelectKaraokeAudioPresentationMode, P, 29, (ULONG mode), (mode)) \
  X(14, SelectSubpictureStream, P, 33, (ULONG stream, DWORD flags, IDvdCmd** cmd), (stream, flags, cmd)) \
  X(15, SetSubpictureState, P, 39, (BOOL on, DWORD flags, IDvdCmd** cmd), (on, flags, cmd)) \
  X(19, ActivateButton, P, 5, (), ()) \
  X(20, PlayAtTimeInTitle, C, 8, (ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd), (title, time, flags, cmd)) \
  X(21, PlayChapterInTitle, C, 11, (ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd), (title, chapter, flags, cmd)) \
  X(22, Resume, C, 19, (DWORD flags, IDvdCmd** cmd), (flags, cmd)) \
  X(23, ReturnFromSubmenu, P, 20, (DWORD flags, IDvdCmd** cmd), (flags, cmd)) \
  X(25, SelectAngle, P, 22, (ULONG angle, DWORD flags, IDvdCmd** cmd), (angle, flags, cmd)) \
  X(27, SelectDefaultAudioLanguage, P, 26, (LCID language, DVD_AUDIO_LANG_EXT extension), (language, extension)) \
  X(28, SelectDefaultMenuLanguage, P, 27, (LCID language), (language)) \
  X(29, SelectDefaultSubpictureLanguage, P, 28, (LCID language, DVD_SUBPICTURE_LANG_EXT extension), (language, extension)) \
  X(32, SelectRelativeButton, P, 32, (DVD_RELATIVE_BUTTON button), (button)) \
  X(33, SelectVideoModePreference, P, 34, (ULONG mode), (mode)) \
  X(34, ShowMenu, P, 40, (DVD_MENU_ID menu, DWORD flags, IDvdCmd** cmd), (menu, flags, cmd)) \
  X(35, StillOff, C, 41, (), ()) \
  X(38, SetDVDDirectory, P, 35, (const char16_t* path), (path)) \
  X(24, SelectAndActivateButton, N, 0, (ULONG button), ()) \
  X(26, SelectButton, N, 0, (ULONG button), ()) \
  X(30, SelectParentalCountry, N, 0, (BYTE* country), ()) \
  X(31, SelectParentalLevel, N, 0, (ULONG level), ())

// The rows are P or N, so no query touches the frame-step flag or converts a point,
// GetButtonAtPosition included. Method numbers agree with LUMI_ALT_INFO_ROWS from GetAllGPRMs (3)
// to GetCurrentSubpicture (15) and then part: GetCurrentUOPS is 25 here and 16 there,
// GetNumberOfChapters 32 and 31, while GetTotalTitleTime is 38 in both. A number copied across can
// therefore reach another method with other parameters. The 0 of an N row is a filler: counted
// from QueryInterface it would name QueryInterface itself, so an expansion must not call it.
// CMediaInfoType2 declares GetCurrentPosition, GetDuration and GetRate by hand.
#define LUMI_TYPE2_INFO_ROWS(X) \
  X(1, GetAllGPRMs, P, 3, (GPRMARRAY* registers), (registers)) \
  X(2, GetAllSPRMs, P, 4, (SPRMARRAY* registers), (registers)) \
  X(3, GetAudioAttributes, P, 5, (ULONG stream, DVD_AudioAttributes* attributes), (stream, attributes)) \
  X(4, GetAudioLanguage, P, 6, (ULONG stream, LCID* language), (stream, language)) \
  X(5, GetButtonAtPosition, P, 7, (POINT point, ULONG* button), (point, button)) \
  X(6, GetButtonRect, P, 8, (ULONG button, RECT* rect), (button, rect)) \
  X(7, GetCmdFromEvent, P, 9, (LONG_PTR parameter, IDvdCmd** cmd), (parameter, cmd)) \
  X(8, GetCurrentAngle, P, 10, (ULONG* available, ULONG* current), (available, current)) \
  X(9, GetCurrentAudio, P, 11, (ULONG* available, ULONG* current), (available, current)) \
  X(10, GetCurrentButton, P, 12, (ULONG* available, ULONG* current), (available, current)) \
  X(11, GetCurrentDomain, P, 13, (DVD_DOMAIN* domain), (domain)) \
  X(12, GetCurrentLocation, P, 14, (DVD_PLAYBACK_LOCATION2* location), (location)) \
  X(13, GetCurrentSubpicture, P, 15, (ULONG* available, ULONG* current, BOOL* disabled), (available, current, disabled)) \
  X(14, GetCurrentVideoAttributes, P, 16, (DVD_VideoAttributes* attributes), (attributes)) \
  X(15, GetDecoderCaps, P, 17, (DVD_DECODER_CAPS* caps), (caps)) \
  X(16, GetDefaultAudioLanguage, P, 18, (LCID* language, DVD_AUDIO_LANG_EXT* extension), (language, extension)) \
  X(18, GetDefaultSubpictureLanguage, P, 20, (LCID* language, DVD_SUBPICTURE_LANG_EXT* extension), (language, extension)) \
  X(19, GetDiscID, P, 21, (const char16_t* path, ULONGLONG* id), (path, id)) \
  X(20, GetDVDDirectory, P, 22, (char16_t* buffer, ULONG size, ULONG* actual), (buffer, size, actual)) \
  X(21, GetKaraokeAttributes, P, 23, (ULONG stream, DVD_KaraokeAttributes* attributes), (stream, attributes)) \
  X(22, GetSubpictureAttributes, P, 24, (ULONG stream, DVD_SubpictureAttributes* attributes), (stream, attributes)) \
  X(23, GetCurrentUOPS, P, 25, (ULONG* prohibited), (prohibited)) \
  X(24, GetDVDVolumeInfo, P, 26, (ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles), (volumes, volume, side, titles)) \
  X(25, GetMenuLanguages, P, 31, (LCID* languages, ULONG max, ULONG* actual), (languages, max, actual)) \
  X(26, GetNumberOfChapters, P, 32, (ULONG title, ULONG* chapters), (title, chapters)) \
  X(28, GetSubpictureLanguage, P, 35, (ULONG stream, LCID* language), (stream, language)) \
  X(29, GetTitleAttributes, P, 36, (ULONG title, DVD_MenuAttributes* menu, DVD_TitleAttributes* attributes), (title, menu, attributes)) \
  X(31, GetTotalTitleTime, P, 38, (DVD_HMSF_TIMECODE* time, ULONG* flags), (time, flags)) \
  X(33, IsAudioStreamEnabled, P, 40, (ULONG stream, BOOL* enabled), (stream, enabled)) \
  X(34, IsSubpictureStreamEnabled, P, 41, (ULONG stream, BOOL* enabled), (stream, enabled)) \
  X(17, GetDefaultMenuLanguage, N, 0, (LCID* language), ()) \
  X(27, GetPlayerParentalLevel, N, 0, (ULONG* level, BYTE* country), ()) \
  X(30, GetTitleParentalLevels, N, 0, (ULONG title, ULONG* levels), ()) \
  X(32, GetVMGAttributes, N, 0, (DVD_MenuAttributes* attributes), ())

// Where both control tables make a call, the method number here is one lower than in
// LUMI_TYPE2_CONTROL_ROWS: Pause is 5 against 6, StillOff 40 against 41. Behaviours differ too:
// the two AtPosition rows are T there and P here, so the point goes on as given, and PlayBackwards
// clears the frame-step flag here but not there. The numbers 3 to 41 each occur once, so a
// duplicate or a gap after an edit means that a row has slipped. Rows may stand in any order
// because each carries its slot. The last row has no backslash; one would pull the next line into
// the macro.
#define LUMI_ALT_CONTROL_ROWS(X) \
  X(1, ActivateAtPosition, P, 3, (POINT point), (point)) \
  X(2, Pause, U, 5, (BOOL pause), (pause)) \
  X(3, PlayAtTime, C, 6, (DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd), (time, flags, cmd)) \
  X(4, PlayBackwards, C, 8, (double speed, DWORD flags, IDvdCmd** cmd), (speed, flags, cmd)) \
  X(5, PlayChapter, C, 9, (ULONG chapter, DWORD flags, IDvdCmd** cmd), (chapter, flags, cmd)) \
  X(6, PlayForwards, C, 12, (double speed, DWORD flags, IDvdCmd** cmd), (speed, flags, cmd)) \
  X(7, PlayNextChapter, C, 13, (DWORD flags, IDvdCmd** cmd), (flags, cmd)) \
  X(8, PlayPrevChapter, C, 15, (DWORD flags, IDvdCmd** cmd), (flags, cmd)) \
  X(9, PlayTitle, C, 16, (ULONG title, DWORD flags, IDvdCmd** cmd), (title, flags, cmd)) \
  X(10, ReplayChapter, C, 17, (DWORD flags, IDvdCmd** cmd), (flags, cmd)) \
  X(11, SelectAtPosition, P, 22, (POINT point), (point)) \
  X(12, SelectAudioStream, P, 23, (ULONG stream, DWORD flags, IDvdCmd** cmd), (stream, flags, cmd)) \
  X(13, SelectKaraokeAudioPresentationMode, P, 28, (ULONG mode), (mode)) \
  X(14, SelectSubpictureStream, P, 32, (ULONG stream, DWORD flags, IDvdCmd** cmd), (stream, flags, cmd)) \
  X(15, SetSubpictureState, P, 38, (BOOL on, DWORD flags, IDvdCmd** cmd), (on, flags, cmd)) \
  X(19, ActivateButton, P, 4, (), ()) \
  X(20, PlayAtTimeInTitle, C, 7, (ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd), (title, time, flags, cmd)) \
  X(21, PlayChapterInTitle, C, 10, (ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd), (title, chapter, flags, cmd)) \
  X(22, Resume, C, 18, (DWORD flags, IDvdCmd** cmd), (flags, cmd)) \
  X(23, ReturnFromSubmenu, P, 19, (DWORD flags, IDvdCmd** cmd), (flags, cmd)) \
  X(24, SelectAndActivateButton, P, 20, (ULONG button), (button)) \
  X(25, SelectAngle, P, 21, (ULONG angle, DWORD flags, IDvdCmd** cmd), (angle, flags, cmd)) \
  X(26, SelectButton, P, 24, (ULONG button), (button)) \
  X(27, SelectDefaultAudioLanguage, P, 25, (LCID language, DVD_AUDIO_LANG_EXT extension), (language, extension)) \
  X(28, SelectDefaultMenuLanguage, P, 26, (LCID language), (language)) \
  X(29, SelectDefaultSubpictureLanguage, P, 27, (LCID language, DVD_SUBPICTURE_LANG_EXT extension), (language, extension)) \
  X(30, SelectParentalCountry, P, 29, (BYTE* country), (country)) \
  X(31, SelectParentalLevel, P, 30, (ULONG level), (level)) \
  X(32, SelectRelativeButton, P, 31, (DVD_RELATIVE_BUTTON button), (button)) \
  X(33, SelectVideoModePreference, P, 33, (ULONG mode), (mode)) \
  X(34, ShowMenu, P, 39, (DVD_MENU_ID menu, DWORD flags, IDvdCmd** cmd), (menu, flags, cmd)) \
  X(35, StillOff, C, 40, (), ()) \
  X(36, PlayChaptersAutoStop, C, 11, (ULONG title, ULONG chapter, ULONG count, DWORD flags, IDvdCmd** cmd), (title, chapter, count, flags, cmd)) \
  X(37, PlayPeriodInTitleAutoStop, C, 14, (ULONG title, DVD_HMSF_TIMECODE* start, DVD_HMSF_TIMECODE* end, DWORD flags, IDvdCmd** cmd), (title, start, end, flags, cmd)) \
  X(38, SetDVDDirectory, P, 34, (const char16_t* path), (path)) \
  X(39, SetGPRM, P, 35, (ULONG index, WORD value, DWORD flags, IDvdCmd** cmd), (index, value, flags, cmd)) \
  X(40, SetOption, P, 36, (DVD_OPTION_FLAG flag, BOOL value), (flag, value)) \
  X(41, SetState, P, 37, (IDvdState* state, DWORD flags, IDvdCmd** cmd), (state, flags, cmd)) \
  X(42, Stop, P, 41, (), ()) \
  X(18, AcceptParentalLevelChange, N, 0, (BOOL accept), ())

// Slot and method are independent numbers: slot 23, GetCurrentUOPS, calls method 16, which lies
// between GetCurrentSubpicture (15) and GetCurrentVideoAttributes (17). As in the alternative
// control table, the numbers 3 to 41 each occur once, but here without any N row. Slots jump from
// 34 to 40, and nothing in this table fills the gap. GetPlayerParentalLevel writes its country
// parameter as BYTE*, which is the same type as the BYTE country[2] used in CMediaInfoType3, since
// an array parameter is adjusted to a pointer. The text rows pass the buffer's capacity as max and
// receive the length through actual.
#define LUMI_ALT_INFO_ROWS(X) \
  X(1, GetAllGPRMs, P, 3, (GPRMARRAY* registers), (registers)) \
  X(2, GetAllSPRMs, P, 4, (SPRMARRAY* registers), (registers)) \
  X(3, GetAudioAttributes, P, 5, (ULONG stream, DVD_AudioAttributes* attributes), (stream, attributes)) \
  X(4, GetAudioLanguage, P, 6, (ULONG stream, LCID* language), (stream, language)) \
  X(5, GetButtonAtPosition, P, 7, (POINT point, ULONG* button), (point, button)) \
  X(6, GetButtonRect, P, 8, (ULONG button, RECT* rect), (button, rect)) \
  X(7, GetCmdFromEvent, P, 9, (LONG_PTR parameter, IDvdCmd** cmd), (parameter, cmd)) \
  X(8, GetCurrentAngle, P, 10, (ULONG* available, ULONG* current), (available, current)) \
  X(9, GetCurrentAudio, P, 11, (ULONG* available, ULONG* current), (available, current)) \
  X(10, GetCurrentButton, P, 12, (ULONG* available, ULONG* current), (available, current)) \
  X(11, GetCurrentDomain, P, 13, (DVD_DOMAIN* domain), (domain)) \
  X(12, GetCurrentLocation, P, 14, (DVD_PLAYBACK_LOCATION2* location), (location)) \
  X(13, GetCurrentSubpicture, P, 15, (ULONG* available, ULONG* current, BOOL* disabled), (available, current, disabled)) \
  X(14, GetCurrentVideoAttributes, P, 17, (DVD_VideoAttributes* attributes), (attributes)) \
  X(15, GetDecoderCaps, P, 18, (DVD_DECODER_CAPS* caps), (caps)) \
  X(16, GetDefaultAudioLanguage, P, 19, (LCID* language, DVD_AUDIO_LANG_EXT* extension), (language, extension)) \
  X(17, GetDefaultMenuLanguage, P, 20, (LCID* language), (language)) \
  X(18, GetDefaultSubpictureLanguage, P, 21, (LCID* language, DVD_SUBPICTURE_LANG_EXT* extension), (language, extension)) \
  X(19, GetDiscID, P, 22, (const char16_t* path, ULONGLONG* id), (path, id)) \
  X(20, GetDVDDirectory, P, 23, (char16_t* buffer, ULONG size, ULONG* actual), (buffer, size, actual)) \
  X(21, GetKaraokeAttributes, P, 29, (ULONG stream, DVD_KaraokeAttributes* attributes), (stream, attributes)) \
  X(22, GetSubpictureAttributes, P, 34, (ULONG stream, DVD_SubpictureAttributes* attributes), (stream, attributes)) \
  X(23, GetCurrentUOPS, P, 16, (ULONG* prohibited), (prohibited)) \
  X(24, GetDVDVolumeInfo, P, 28, (ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles), (volumes, volume, side, titles)) \
  X(25, GetMenuLanguages, P, 30, (LCID* languages, ULONG max, ULONG* actual), (languages, max, actual)) \
  X(26, GetNumberOfChapters, P, 31, (ULONG title, ULONG* chapters), (title, chapters)) \
  X(27, GetPlayerParentalLevel, P, 32, (ULONG* level, BYTE* country), (level, country)) \
  X(28, GetSubpictureLanguage, P, 35, (ULONG stream, LCID* language), (stream, language)) \
  X(29, GetTitleAttributes, P, 36, (ULONG title, DVD_MenuAttributes* menu, DVD_TitleAttributes* attributes), (title, menu, attributes)) \
  X(30, GetTitleParentalLevels, P, 37, (ULONG title, ULONG* levels), (title, levels)) \
  X(31, GetTotalTitleTime, P, 38, (DVD_HMSF_TIMECODE* time, ULONG* flags), (time, flags)) \
  X(32, GetVMGAttributes, P, 39, (DVD_MenuAttributes* attributes), (attributes)) \
  X(33, IsAudioStreamEnabled, P, 40, (ULONG stream, BOOL* enabled), (stream, enabled)) \
  X(34, IsSubpictureStreamEnabled, P, 41, (ULONG stream, BOOL* enabled), (stream, enabled)) \
  X(40, GetDVDTextLanguageInfo, P, 24, (ULONG language, ULONG* strings, LCID* lcid, DVD_TextCharSet* charset), (language, strings, lcid, charset)) \
  X(41, GetDVDTextNumberOfLanguages, P, 25, (ULONG* count), (count)) \
  X(42, GetDVDTextStringAsNative, P, 26, (ULONG language, ULONG string, BYTE* buffer, ULONG max, ULONG* actual, DVD_TextStringType* type), (language, string, buffer, max, actual, type)) \
  X(43, GetDVDTextStringAsUnicode, P, 27, (ULONG language, ULONG string, char16_t* buffer, ULONG max, ULONG* actual, DVD_TextStringType* type), (language, string, buffer, max, actual, type)) \
  X(44, GetState, P, 33, (IDvdState** state), (state))
