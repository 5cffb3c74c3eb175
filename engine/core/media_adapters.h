// The control and information adapter pair through which the engine drives
// every kind of source. Shaped on the DVD navigator interfaces so a DVD-style
// request passes to whatever pair the open source has. Plain classes, not
// COM objects: the engine owns each adapter and deletes it through the
// virtual destructor.
#pragma once

#include <cstdint>

#include "media/dvd_interfaces.h"
#include "types/bstr.h"
#include "types/guid.h"
#include "types/wintypes.h"

// Defines the layers of the adapter pair. The two abstract interfaces fix the order of the basic
// slots, and the CNull classes implement each of those slots and append further virtual functions;
// an adapter for a media type derives from them and overrides what its source supports. Both
// defaults keep a plain pointer to the engine and reach the navigator from there, through
// QueryEngineGraph for an interface of the graph. ExtensionInterface leads from an adapter to the
// client interfaces declared at the end. Item records cross that boundary with BSTR names, which
// AssignDiscItemRecord copies and ClearDiscItemRecord frees.
class CMMAPI;
class TQVGraphBuilder;

// 36 slots: destructor and operations 1-35.
class IMediaControlEx {
 public:
  // Declared first, so it comes ahead of operation 1 in the table. The trailing numbers follow
  // declaration order: inserting, removing or moving a function shifts the ones after it, and
  // callers that were not rebuilt would reach the wrong operation.
  virtual ~IMediaControlEx() = default;
  // CNullMediaControl refuses operations 1 to 17 with E_NOTIMPL. An adapter has to override the
  // ones its source can perform.
  virtual HRESULT ActivateAtPosition(POINT point) = 0;                                    // 1
  virtual HRESULT Pause(BOOL pause) = 0;                                                  // 2
  // This and the other operations with a cmd parameter follow the IDvdControl2 convention: flags
  // select how the command is carried out, and cmd can receive an object for tracking it.
  virtual HRESULT PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) = 0;    // 3
  virtual HRESULT PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) = 0;            // 4
  virtual HRESULT PlayChapter(ULONG chapter, DWORD flags, IDvdCmd** cmd) = 0;             // 5
  virtual HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) = 0;             // 6
  virtual HRESULT PlayNextChapter(DWORD flags, IDvdCmd** cmd) = 0;                        // 7
  virtual HRESULT PlayPrevChapter(DWORD flags, IDvdCmd** cmd) = 0;                        // 8
  virtual HRESULT PlayTitle(ULONG title, DWORD flags, IDvdCmd** cmd) = 0;                 // 9
  virtual HRESULT ReplayChapter(DWORD flags, IDvdCmd** cmd) = 0;                          // 10
  virtual HRESULT SelectAtPosition(POINT point) = 0;                                      // 11
  virtual HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) = 0;        // 12
  virtual HRESULT SelectKaraokeAudioPresentationMode(ULONG mode) = 0;                     // 13
  virtual HRESULT SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) = 0;   // 14
  virtual HRESULT SetSubpictureState(BOOL on, DWORD flags, IDvdCmd** cmd) = 0;            // 15
  // Takes 32 bits. Longer positions come in through SeekToPosition64 of CNullMediaControl, which
  // by default cuts them down to this width.
  virtual HRESULT SeekToPosition(ULONG position, DWORD flags, IDvdCmd** cmd) = 0;         // 16
  virtual HRESULT SeekToTime(double fraction, DWORD flags, IDvdCmd** cmd) = 0;            // 17
  // CNullMediaControl forwards operations 18 to 35 to the IDvdControl2 method of the same name, so
  // they work without an override as long as the graph offers that interface.
  virtual HRESULT AcceptParentalLevelChange(BOOL accept) = 0;                             // 18
  virtual HRESULT ActivateButton() = 0;                                                   // 19
  virtual HRESULT PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags,
                                    IDvdCmd** cmd) = 0;                                   // 20
  virtual HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd) = 0;  // 21
  virtual HRESULT Resume(DWORD flags, IDvdCmd** cmd) = 0;                                 // 22
  virtual HRESULT ReturnFromSubmenu(DWORD flags, IDvdCmd** cmd) = 0;                      // 23
  virtual HRESULT SelectAndActivateButton(ULONG button) = 0;                              // 24
  virtual HRESULT SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) = 0;               // 25
  virtual HRESULT SelectButton(ULONG button) = 0;                                         // 26
  virtual HRESULT SelectDefaultAudioLanguage(LCID language, DVD_AUDIO_LANG_EXT extension) = 0;  // 27
  virtual HRESULT SelectDefaultMenuLanguage(LCID language) = 0;                           // 28
  virtual HRESULT SelectDefaultSubpictureLanguage(LCID language,
                                                  DVD_SUBPICTURE_LANG_EXT extension) = 0;  // 29
  // The array bound is only a note to the reader: the parameter is a plain BYTE pointer, as the
  // definition in CNullMediaControl spells it, and the compiler does not check that two bytes are
  // there.
  virtual HRESULT SelectParentalCountry(BYTE country[2]) = 0;                             // 30
  virtual HRESULT SelectParentalLevel(ULONG level) = 0;                                   // 31
  virtual HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON button) = 0;                   // 32
  virtual HRESULT SelectVideoModePreference(ULONG mode) = 0;                              // 33
  virtual HRESULT ShowMenu(DVD_MENU_ID menu, DWORD flags, IDvdCmd** cmd) = 0;             // 34
  virtual HRESULT StillOff() = 0;                                                         // 35
};

// Information slots 1 to 34, in slot order: the DVD navigator's IDvdInfo2
// calls of the same names and arguments. X(name, parameters, arguments).
#define LUMI_DVD_INFO_SLOTS(X) \
  X(GetAllGPRMs, (GPRMARRAY* registers), (registers))  /* 1 */                                                                         \
  X(GetAllSPRMs, (SPRMARRAY* registers), (registers))  /* 2 */                                                                         \
  X(GetAudioAttributes, (ULONG stream, DVD_AudioAttributes* attributes), (stream, attributes))  /* 3 */                                \
  X(GetAudioLanguage, (ULONG stream, LCID* language), (stream, language))  /* 4 */                                                     \
  X(GetButtonAtPosition, (POINT point, ULONG* button), (point, button))  /* 5 */                                                       \
  X(GetButtonRect, (ULONG button, RECT* rect), (button, rect))  /* 6 */                                                                \
  X(GetCmdFromEvent, (LONG_PTR parameter, IDvdCmd** cmd), (parameter, cmd))  /* 7 */                                                   \
  X(GetCurrentAngle, (ULONG* available, ULONG* current), (available, current))  /* 8 */                                                \
  X(GetCurrentAudio, (ULONG* available, ULONG* current), (available, current))  /* 9 */                                                \
  X(GetCurrentButton, (ULONG* available, ULONG* current), (available, current))  /* 10 */                                              \
  X(GetCurrentDomain, (DVD_DOMAIN* domain), (domain))  /* 11 */                                                                        \
  X(GetCurrentLocation, (DVD_PLAYBACK_LOCATION2* location), (location))  /* 12 */                                                      \
  X(GetCurrentSubpicture, (ULONG* available, ULONG* current, BOOL* disabled), (available, current, disabled))  /* 13 */                \
  X(GetCurrentVideoAttributes, (DVD_VideoAttributes* attributes), (attributes))  /* 14 */                                              \
  X(GetDecoderCaps, (DVD_DECODER_CAPS* caps), (caps))  /* 15 */                                                                        \
  X(GetDefaultAudioLanguage, (LCID* language, DVD_AUDIO_LANG_EXT* extension), (language, extension))  /* 16 */                         \
  X(GetDefaultMenuLanguage, (LCID* language), (language))  /* 17 */                                                                    \
  X(GetDefaultSubpictureLanguage, (LCID* language, DVD_SUBPICTURE_LANG_EXT* extension), (language, extension))  /* 18 */               \
  X(GetDiscID, (const char16_t* path, ULONGLONG* id), (path, id))  /* 19 */                                                            \
  X(GetDVDDirectory, (char16_t* buffer, ULONG size, ULONG* actual), (buffer, size, actual))  /* 20 */                                  \
  X(GetKaraokeAttributes, (ULONG stream, DVD_KaraokeAttributes* attributes), (stream, attributes))  /* 21 */                           \
  X(GetSubpictureAttributes, (ULONG stream, DVD_SubpictureAttributes* attributes), (stream, attributes))  /* 22 */                     \
  X(GetCurrentUOPS, (ULONG* prohibited), (prohibited))  /* 23 */                                                                       \
  X(GetDVDVolumeInfo, (ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles), (volumes, volume, side, titles))  /* 24 */  \
  X(GetMenuLanguages, (LCID* languages, ULONG max, ULONG* actual), (languages, max, actual))  /* 25 */                                 \
  X(GetNumberOfChapters, (ULONG title, ULONG* chapters), (title, chapters))  /* 26 */                                                  \
  X(GetPlayerParentalLevel, (ULONG* level, BYTE country[2]), (level, country))  /* 27 */                                               \
  X(GetSubpictureLanguage, (ULONG stream, LCID* language), (stream, language))  /* 28 */                                               \
  X(GetTitleAttributes, (ULONG title, DVD_MenuAttributes* menu, DVD_TitleAttributes* attributes), (title, menu, attributes))  /* 29 */ \
  X(GetTitleParentalLevels, (ULONG title, ULONG* levels), (title, levels))  /* 30 */                                                   \
  X(GetTotalTitleTime, (DVD_HMSF_TIMECODE* time, ULONG* flags), (time, flags))  /* 31 */                                               \
  X(GetVMGAttributes, (DVD_MenuAttributes* attributes), (attributes))  /* 32 */                                                        \
  X(IsAudioStreamEnabled, (ULONG stream, BOOL* enabled), (stream, enabled))  /* 33 */                                                  \
  X(IsSubpictureStreamEnabled, (ULONG stream, BOOL* enabled), (stream, enabled))  /* 34 */
// The overrides of all 34, for a class that answers every one.
#define LUMI_DVD_INFO_OVERRIDE(name, parameters, arguments) HRESULT name parameters override;

// 40 slots: destructor and queries 1-39.
class IMediaInfoEx {
 public:
  // Lets the owner delete an adapter through this interface, and comes ahead of query 1 in the
  // table.
  virtual ~IMediaInfoEx() = default;
// Turns one entry of the slot list into a pure virtual function. The entry for GetCurrentDomain
// becomes "virtual HRESULT GetCurrentDomain (DVD_DOMAIN* domain) = 0;". The parameter list brings
// its own parentheses, which also keep its commas from splitting the macro argument.
#define LUMI_DVD_INFO_PURE(name, parameters, arguments) virtual HRESULT name parameters = 0;
  // Needs no semicolon, since each expansion ends with its own. The order of the list is the slot
  // order, so a new entry in the middle would move the queries behind it.
  LUMI_DVD_INFO_SLOTS(LUMI_DVD_INFO_PURE)
#undef LUMI_DVD_INFO_PURE
  virtual HRESULT GetCurrentPosition(LONGLONG* position, const GUID* format) = 0;         // 35
  // The format GUID says in which unit the duration is wanted, as with the position query before
  // it.
  virtual HRESULT GetDuration(LONGLONG* duration, const GUID* format) = 0;                // 36
  // In CNullMediaInfo the result comes from a reserved value of GetCurrentUOPS, with 47 as the
  // number reported when the navigator does not answer it.
  virtual HRESULT GetNavigatorValue(ULONG* value) = 0;                                    // 37
  // Reports only the current stream, without the count that GetCurrentAudio delivers along with
  // it. 0xFFFFFFFF stands for no known stream in the default implementation, here and in the
  // subpicture query.
  virtual HRESULT GetCurrentAudioEx(ULONG* stream) = 0;                                   // 38
  virtual HRESULT GetCurrentSubpictureEx(ULONG* stream) = 0;                              // 39
};

// The default pair: 48 and 49 slots, every operation E_NOTIMPL until a
// media type's adapter overrides it. Installed after construction and close
// so that ids 4 and 5 are never null.
class CNullMediaControl : public IMediaControlEx {
 public:
  // Stores the pointer and does not use it. A null engine is tolerated: ClearFrameStep then does
  // nothing, and operations that need the graph get E_NOTIMPL from QueryEngineGraph, handed on
  // through PassHResult.
  explicit CNullMediaControl(CMMAPI* engine) : engine_(engine) {}
  HRESULT ActivateAtPosition(POINT point) override;
  HRESULT Pause(BOOL pause) override;
  HRESULT PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayChapter(ULONG chapter, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayNextChapter(DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayPrevChapter(DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayTitle(ULONG title, DWORD flags, IDvdCmd** cmd) override;
  HRESULT ReplayChapter(DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectAtPosition(POINT point) override;
  HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectKaraokeAudioPresentationMode(ULONG mode) override;
  HRESULT SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SetSubpictureState(BOOL on, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SeekToPosition(ULONG position, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SeekToTime(double fraction, DWORD flags, IDvdCmd** cmd) override;
  // From here to StillOff the default asks the graph's navigator. An adapter whose source must not
  // pass these requests on has to override them too.
  HRESULT AcceptParentalLevelChange(BOOL accept) override;
  HRESULT ActivateButton() override;
  // One of the operations that clear the engine's frame step flag before forwarding;
  // PlayChapterInTitle, Resume and StillOff are the others. An override that replaces one of them
  // has to call ClearFrameStep itself if it wants the same effect.
  HRESULT PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd) override;
  HRESULT Resume(DWORD flags, IDvdCmd** cmd) override;
  HRESULT ReturnFromSubmenu(DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectAndActivateButton(ULONG button) override;
  HRESULT SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectButton(ULONG button) override;
  HRESULT SelectDefaultAudioLanguage(LCID language, DVD_AUDIO_LANG_EXT extension) override;
  HRESULT SelectDefaultMenuLanguage(LCID language) override;
  HRESULT SelectDefaultSubpictureLanguage(LCID language, DVD_SUBPICTURE_LANG_EXT extension) override;
  HRESULT SelectParentalCountry(BYTE country[2]) override;
  HRESULT SelectParentalLevel(ULONG level) override;
  HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON button) override;
  HRESULT SelectVideoModePreference(ULONG mode) override;
  HRESULT ShowMenu(DVD_MENU_ID menu, DWORD flags, IDvdCmd** cmd) override;
  HRESULT StillOff() override;
  // The functions from here on are not part of IMediaControlEx, so a caller needs a
  // CNullMediaControl pointer to reach them. They continue its slot numbering, and further ones
  // belong after them.
  virtual HRESULT PlayChaptersAutoStop(ULONG title, ULONG chapter, ULONG count, DWORD flags,
                                       IDvdCmd** cmd);                                    // 36
  virtual HRESULT PlayPeriodInTitleAutoStop(ULONG title, DVD_HMSF_TIMECODE* start, DVD_HMSF_TIMECODE* end,
                                            DWORD flags, IDvdCmd** cmd);                  // 37
  virtual HRESULT SetDVDDirectory(const char16_t* path);                                  // 38
  virtual HRESULT SetGPRM(ULONG index, WORD value, DWORD flags, IDvdCmd** cmd);           // 39
  virtual HRESULT SetOption(DVD_OPTION_FLAG flag, BOOL value);                            // 40
  virtual HRESULT SetState(IDvdState* state, DWORD flags, IDvdCmd** cmd);                 // 41
  // Refused by default with E_NOTIMPL, so a caller must not take playback as stopped without
  // looking at the result.
  virtual HRESULT Stop();                                                                 // 42
  // The default calls the virtual PlayAtTime with the same arguments, so an adapter needs its own
  // version only if the two are to differ.
  virtual HRESULT PlayAtTimeEx(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd);      // 43
  // The default hands the low 32 bits to the virtual SeekToPosition. An adapter with positions of
  // 4 GiB or more has to override it, or 0x100000000 would seek to 0.
  virtual HRESULT SeekToPosition64(uint64_t position, DWORD flags, IDvdCmd** cmd);        // 44
  // Both step directions are refused by default. An adapter that supports stepping has to override
  // each one separately.
  virtual HRESULT FrameStepForward();                                                     // 45
  virtual HRESULT FrameStepBackward();                                                    // 46
  // Accepts modes 0, 1, 2 and 4; others give E_NOTIMPL. S_OK means that the navigator left the
  // number sent to it unchanged, so a successful interface lookup alone does not make the mode
  // accepted.
  virtual HRESULT SetNavigatorMode(ULONG mode);                                           // 47

  // The client-facing extension interface the adapter embeds for engine
  // interface id `id` (15, 17, 24), or null.
  virtual void* ExtensionInterface(int32_t id);

 protected:
  // Derived adapters get at the engine only through this, since the member is private. They can
  // read the pointer but not replace it, and should expect null.
  CMMAPI* engine() const { return engine_; }
  // Frame stepping ends when ordinary playback starts.
  void ClearFrameStep() const;

 private:
  // Set by the constructor and not changed afterwards. Calls dereference it whenever it is not
  // null, so the engine has to outlive the adapter.
  CMMAPI* engine_;  // not owned
};

// Refuses the 34 listed queries and answers a few of the later ones from the engine's graph: the
// navigator value and mode, the current audio and subpicture streams and the scan speed limits. An
// adapter overrides only what its source can tell better.
class CNullMediaInfo : public IMediaInfoEx {
 public:
  // A null engine is allowed here as well. The stream queries then return S_OK with 0xFFFFFFFF,
  // the scan limits fall back to 1 and 0, and the navigator queries return what PassHResult makes
  // of E_NOTIMPL.
  explicit CNullMediaInfo(CMMAPI* engine) : engine_(engine) {}
  // Declares an override for each entry of the slot list, so a changed signature there reaches
  // interface, default class and definitions together. A class using this macro has to define all
  // 34.
  LUMI_DVD_INFO_SLOTS(LUMI_DVD_INFO_OVERRIDE)
  HRESULT GetCurrentPosition(LONGLONG* position, const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration, const GUID* format) override;
  // Writes 47 before it looks for a navigator, so *value is set even when the lookup fails. A null
  // pointer gives E_POINTER.
  HRESULT GetNavigatorValue(ULONG* value) override;
  // S_OK alone does not promise a stream: a graph without the catalogue's navigator also gives
  // S_OK, with 0xFFFFFFFF in *stream. Callers have to check the value as well.
  HRESULT GetCurrentAudioEx(ULONG* stream) override;
  // Returns the navigator's own error when the query fails, where GetCurrentAudioEx returns
  // S_FALSE. *stream holds 0xFFFFFFFF in both cases.
  HRESULT GetCurrentSubpictureEx(ULONG* stream) override;
  // First of the functions that exist only from CNullMediaInfo on. They continue the numbering of
  // IMediaInfoEx, so their order matters in the same way.
  virtual HRESULT GetDVDTextLanguageInfo(ULONG language, ULONG* strings, LCID* lcid,
                                         DVD_TextCharSet* charset);                       // 40
  virtual HRESULT GetDVDTextNumberOfLanguages(ULONG* count);                              // 41
  // The Native and Unicode variants differ in the buffer they fill: bytes here, char16_t units in
  // the next one. Both are refused by default and then leave buffer, actual and type unwritten.
  virtual HRESULT GetDVDTextStringAsNative(ULONG language, ULONG string, BYTE* buffer, ULONG max,
                                           ULONG* actual, DVD_TextStringType* type);      // 42
  virtual HRESULT GetDVDTextStringAsUnicode(ULONG language, ULONG string, char16_t* buffer, ULONG max,
                                            ULONG* actual, DVD_TextStringType* type);     // 43
  // Not written by the default, which refuses. A caller has to start with a null pointer if it
  // releases the state afterwards without testing the result.
  virtual HRESULT GetState(IDvdState** state);                                            // 44
  virtual HRESULT GetRate(double* rate);                                                  // 45
  // Has no fallback number, unlike GetNavigatorValue: a navigator that does not answer the
  // reserved query gives E_NOTIMPL, and *mode keeps its old content.
  virtual HRESULT GetNavigatorMode(ULONG* mode);                                          // 46
  // Does not fail in the default version. Either pointer may be null, and the limits are 32 and 32
  // with a graph, 1 and 0 without one.
  virtual HRESULT GetScanSpeedLimits(ULONG* forward, ULONG* backward);                    // 47
  // Refused by default. It occupies a place in the table, so dropping it would move
  // ExtensionInterface and whatever a derived class adds.
  virtual HRESULT Reserved48(void* pointer);                                              // 48

  // As CNullMediaControl::ExtensionInterface.
  virtual void* ExtensionInterface(int32_t id);

 protected:
  // For derived adapters; may be null, as in CNullMediaControl.
  CMMAPI* engine() const { return engine_; }

 private:
  // Must stay valid for as long as the adapter can be called, because queries go through it each
  // time and keep nothing of the graph between calls.
  CMMAPI* engine_;  // not owned
};

// The engine's graph interface `iid` for one call, one reference in *out.
// The lookup's failure passes through (no graph: VFW_E_DVD_GRAPHNOTREADY);
// an engine without a graph builder answers E_NOTIMPL.
HRESULT QueryEngineGraph(CMMAPI* engine, REFIID iid, void** out);

// --- extension interfaces handed to the client -------------------------------------
//
// Embedded in the high-definition adapters and valid until the next open or
// close. They have no destructor slot: the adapter owns them.

// A disc item as the BD-RE navigator describes it (12 bytes).
struct DiscItemDescription {
  // Decides which half of a DiscItemRecord the item belongs to: 0 for the first, anything else for
  // the second.
  int32_t kind;
  // 16 bits wide here, while the fields of the same name in DiscItemHalf have 32. The two
  // structures therefore cannot be copied onto each other as raw bytes.
  uint16_t firstValue;
  uint16_t secondValue;
  int32_t itemId;
};
// 4 + 2 + 2 + 4 bytes, with no padding. The navigator works with this layout, so a field that is
// added or widened has to stop the build.
static_assert(sizeof(DiscItemDescription) == 12, "the navigator's item description is 12 bytes");

// One half of a DiscItemRecord: 40 bytes, size word 40.
struct DiscItemHalf {
  // Holds the size of this half alone, 40, and not that of the whole record.
  uint32_t size;
  uint32_t firstValue;
  uint32_t secondValue;
  // AssignDiscItemRecord copies the halves whole, so the reserved words travel along with whatever
  // they contain.
  uint32_t reserved1[2];
  int32_t itemId;
  uint32_t reserved2[4];
};
// Three words, two reserved words, the item id and four reserved words make 10 times 4 = 40 bytes.
static_assert(sizeof(DiscItemHalf) == 40, "each half of the item record is 40 bytes");

// The item record the client receives: the first half and name are filled
// for kind 0, the second ones for any other kind. The names are
// pointer-sized BSTRs (widened fields), so the record is 96 bytes.
struct DiscItemRecord {
  // Both halves are always present in the record, so the reader has to go by the kind of the item
  // to know which one carries data.
  DiscItemHalf firstHalf;
  DiscItemHalf secondHalf;
  // Owned by the record, and either name may be null. A plain structure copy would leave two
  // records with the same BSTR and free it twice; use AssignDiscItemRecord instead. A new record
  // needs both names nulled before it is first assigned or cleared.
  BSTR firstName;
  BSTR secondName;
};
// 40 + 40 + 8 + 8 = 96 with 64-bit pointers; the names start at offset 80, so no padding is
// needed. A 32-bit build would come to 88 and stop here.
static_assert(sizeof(DiscItemRecord) == 96, "two 40-byte halves and two pointer-sized names");

// Copies `source` into `target`: both halves, each name replaced by a fresh
// copy. Both copies are made before the old names are freed, so
// E_OUTOFMEMORY leaves `target` as it was.
HRESULT AssignDiscItemRecord(DiscItemRecord* target, const DiscItemRecord& source);
// Frees the record's names and nulls them.
void ClearDiscItemRecord(DiscItemRecord* record);

// BD-RE item lists (engine interface id 15).
class IMediaInfoExt49 {
 public:
  // Keeps slot 0 occupied, so that GetItemCount is found in slot 1. The class has no virtual
  // destructor that would take a place ahead of it.
  virtual HRESULT Reserved0(uintptr_t a, uintptr_t b, uintptr_t c) = 0;                        // 0
  virtual HRESULT GetItemCount(ULONG* count) = 0;                                              // 1
  // Takes a first argument named unused, which callers still have to pass so that record arrives
  // in the right position. The item comes back in the half that matches its kind.
  virtual HRESULT GetCurrentItem(ULONG unused, DiscItemRecord* record) = 0;                    // 2
  // Acts on the current item and so takes no index, where SelectItem and SelectSubItem name
  // theirs. The argument order otherwise matches: value first, then kind.
  virtual HRESULT SelectCurrentItem(ULONG unused, ULONG value, int32_t kind) = 0;              // 3
  virtual HRESULT GetItem(ULONG index, DiscItemRecord* record) = 0;                            // 4
  virtual HRESULT SelectItem(ULONG index, ULONG value, int32_t kind) = 0;                      // 5
  // Addresses an entry by two numbers, the item's index and then the index below it. Swapping them
  // still compiles, since both are ULONG.
  virtual HRESULT GetSubItem(ULONG index, ULONG subIndex, DiscItemRecord* record) = 0;         // 6
  virtual HRESULT SelectSubItem(ULONG index, ULONG subIndex, ULONG value, int32_t kind) = 0;   // 7

 protected:
  // Protected and not virtual: code holding this pointer cannot delete the object, and the table
  // gets no additional slot. The implementing adapter destroys the part it embeds.
  ~IMediaInfoExt49() = default;
};

// The BD player's further controls and queries (engine interface id 17).
// Each operation passes its pointer-sized words to one navigator method.
class IMediaInfoExtBD {
 public:
  virtual HRESULT Reserved0(uintptr_t a, uintptr_t b, uintptr_t c) = 0;  // 0
// The digit in the macro name is the number of arguments, and n is pasted into the method name:
// LUMI_BD_EXT_2(3) declares Call3(uintptr_t a, uintptr_t b). Each argument is wide enough for a
// pointer or an integer, so the compiler cannot tell when a caller passes the wrong kind.
#define LUMI_BD_EXT_1(n) virtual HRESULT Call##n(uintptr_t a) = 0;
#define LUMI_BD_EXT_2(n) virtual HRESULT Call##n(uintptr_t a, uintptr_t b) = 0;
#define LUMI_BD_EXT_3(n) virtual HRESULT Call##n(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
  // With Reserved0 in slot 0, CallN lands in slot N, up to Call35 in slot 35. The entries have to
  // stay in ascending order without gaps for this to hold, and each has to keep its argument
  // count, which differs between neighbours.
  LUMI_BD_EXT_1(1) LUMI_BD_EXT_2(2) LUMI_BD_EXT_2(3) LUMI_BD_EXT_1(4) LUMI_BD_EXT_1(5) LUMI_BD_EXT_1(6)
  LUMI_BD_EXT_3(7) LUMI_BD_EXT_1(8) LUMI_BD_EXT_3(9) LUMI_BD_EXT_3(10) LUMI_BD_EXT_2(11) LUMI_BD_EXT_3(12)
  LUMI_BD_EXT_3(13) LUMI_BD_EXT_3(14) LUMI_BD_EXT_3(15) LUMI_BD_EXT_3(16) LUMI_BD_EXT_3(17) LUMI_BD_EXT_3(18)
  LUMI_BD_EXT_1(19) LUMI_BD_EXT_2(20) LUMI_BD_EXT_2(21) LUMI_BD_EXT_1(22) LUMI_BD_EXT_2(23) LUMI_BD_EXT_2(24)
  LUMI_BD_EXT_1(25) LUMI_BD_EXT_2(26) LUMI_BD_EXT_2(27) LUMI_BD_EXT_1(28) LUMI_BD_EXT_2(29) LUMI_BD_EXT_2(30)
  LUMI_BD_EXT_2(31) LUMI_BD_EXT_1(32) LUMI_BD_EXT_1(33) LUMI_BD_EXT_2(34) LUMI_BD_EXT_1(35)
#undef LUMI_BD_EXT_1
#undef LUMI_BD_EXT_2
#undef LUMI_BD_EXT_3

 protected:
  // As in IMediaInfoExt49, this keeps clients from deleting an object that the adapter owns.
  ~IMediaInfoExtBD() = default;
};

// The HD DVD navigator's extra commands (engine interface id 24).
class IMediaControlExtHDDVD {
 public:
  // The number in a command's name is not its slot: Command9 is in slot 0, and Command14 comes
  // after Command18 in slot 11. Sorting the declarations by name would break the table.
  virtual HRESULT Command9(uintptr_t value) = 0;                     // 0
  virtual HRESULT Command10(uintptr_t value) = 0;                    // 1
  virtual HRESULT Command11(uintptr_t value) = 0;                    // 2
  // DVD_RELATIVE_BUTTON covers only the values 1 to 4, which are up, down, left and right.
  // SelectRelativeButton has no enumerators for these further four, hence one method for each.
  virtual HRESULT SelectButton5() = 0;                               // 3: beyond the four directions
  virtual HRESULT SelectButton6() = 0;                               // 4
  virtual HRESULT SelectButton7() = 0;                               // 5
  virtual HRESULT SelectButton8() = 0;                               // 6
  // The only method of this interface with a typed out parameter. The result says whether the
  // query worked, and the flag itself arrives in *on.
  virtual HRESULT GetPlayerFlag(BOOL* on) = 0;                       // 7
  virtual HRESULT Command15() = 0;                                   // 8
  virtual HRESULT SetDiscPath(const char16_t* path) = 0;             // 9
  virtual HRESULT Command18(uintptr_t value) = 0;                    // 10
  // Takes four pointer-sized words, more than any other method here, and their meaning is not
  // visible from the types.
  virtual HRESULT Command14(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) = 0;  // 11
  virtual HRESULT Command22() = 0;                                   // 12
  // Last slot of the table, which has 14 in all, numbered 0 to 13.
  virtual HRESULT Reserved13(uintptr_t value) = 0;                   // 13

 protected:
  // Not virtual for the same reason as in the other two extension interfaces; a virtual one would
  // also take a slot that clients do not expect.
  ~IMediaControlExtHDDVD() = default;
};
