// Adapter pairs of the high-definition discs: BD-RE (media type 49),
// BD-ROM and AVCHD (50, 52) and HD DVD (51). A base pair over the
// navigator's IDvdControl2 and IDvdInfo2, and per type the navigator's
// private interfaces for what the DVD interfaces cannot say (navigator
// mode, positions, rate) plus the extension interface the client gets
// through engine interface ids 15, 17 and 24. Every interface is looked up
// on first use, so construction cannot fail.
#pragma once

#include "control/adapter_support.h"
#include "control/dvd_info_forwarding.h"
#include "core/media_adapters.h"

// Control half of the base pair. Its overrides share one lazily found IDvdControl2, and a derived
// class reaches the same one through Navigator(), so standard and type-specific commands act on a
// single navigator.
class CMediaControlHdBase : public CNullMediaControl {
 public:
  explicit CMediaControlHdBase(CMMAPI* engine);
  // Tells just that an engine was given. It says nothing about the navigator, whose absence
  // appears as a failure of the first call that needs it.
  bool valid() const { return engine() != nullptr; }

  HRESULT ActivateAtPosition(POINT point) override;
  // The argument also decides the frame-step state: 1 keeps it, other values clear it.
  HRESULT Pause(BOOL pause) override;
  // The flags and cmd arguments of the playback commands go to the navigator as given; required
  // time pointers are checked first.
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
  HRESULT PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayPeriodInTitleAutoStop(ULONG title, DVD_HMSF_TIMECODE* start, DVD_HMSF_TIMECODE* end, DWORD flags,
                                    IDvdCmd** cmd) override;
  HRESULT SetDVDDirectory(const char16_t* path) override;
  HRESULT Stop() override;
  // Both directions run through FrameStep, which brings playback to normal speed in the wanted
  // direction and then advances one frame.
  HRESULT FrameStepForward() override;
  HRESULT FrameStepBackward() override;

 protected:
  // Returns null on failure with the reason in hr, so callers test the pointer and then return hr.
  // The pointer is borrowed from navigator_, and callers must not release it.
  IDvdControl2* Navigator(HRESULT* hr) { return navigator_.Get(hr); }

 private:
  // Sets the engine's frame-step flag and mute once the navigator is found, before it sends any
  // playback command.
  HRESULT FrameStep(bool forward);
  lumi::control::LazyInterface<IDvdControl2> navigator_;
};

// Information half of the base pair. It supplies the navigator to the inherited forwarding methods
// through the InfoNavigator override, and the derived classes replace the queries that need a
// private interface.
class CMediaInfoHdBase : public CDvdInfoForwarding {
 public:
  explicit CMediaInfoHdBase(CMMAPI* engine);
  bool valid() const { return engine() != nullptr; }
  HRESULT GetState(IDvdState** state) override;

 protected:
  // Overridden so that the inherited queries and the derived classes use the same cached
  // IDvdInfo2. Null means the failure is in hr.
  IDvdInfo2* InfoNavigator(HRESULT* hr) override { return navigator_.Get(hr); }

 private:
  lumi::control::LazyInterface<IDvdInfo2> navigator_;
};

// --- BD-RE ---------------------------------------------------------------------------

class CMediaControlType49 : public CMediaControlHdBase {
 public:
  explicit CMediaControlType49(CMMAPI* engine);
  // Accepts modes 0 to 2; the check comes after the interface lookup.
  HRESULT SetNavigatorMode(ULONG mode) override;

 private:
  // Separate from the base's navigator_: this holds the private interface that takes the mode,
  // while the playback commands stay on IDvdControl2.
  lumi::control::LazyInterface<IUnknown> control_;
};

// Adds item listing and selection to the information adapter. The extension is a second base
// class, which clients reach through ExtensionInterface.
class CMediaInfoType49 : public CMediaInfoHdBase, public IMediaInfoExt49 {
 public:
  explicit CMediaInfoType49(CMMAPI* engine);
  HRESULT GetCurrentPosition(LONGLONG* position, const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration, const GUID* format) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetNavigatorMode(ULONG* mode) override;
  // Returns null for an id other than the one this adapter implements. The pointer refers to this
  // same object and is valid for as long as the adapter lives.
  void* ExtensionInterface(int32_t id) override;

  // IMediaInfoExt49
  HRESULT Reserved0(uintptr_t a, uintptr_t b, uintptr_t c) override;
  HRESULT GetItemCount(ULONG* count) override;
  HRESULT GetCurrentItem(ULONG unused, DiscItemRecord* record) override;
  // kind must match the kind the navigator reports for the item, or nothing is selected and
  // E_INVALIDARG comes back.
  HRESULT SelectCurrentItem(ULONG unused, ULONG value, int32_t kind) override;
  HRESULT GetItem(ULONG index, DiscItemRecord* record) override;
  HRESULT SelectItem(ULONG index, ULONG value, int32_t kind) override;
  // On failure before the final assignment the record keeps its former content.
  HRESULT GetSubItem(ULONG index, ULONG subIndex, DiscItemRecord* record) override;
  HRESULT SelectSubItem(ULONG index, ULONG subIndex, ULONG value, int32_t kind) override;

 private:
  // Templates because the getters differ just in the two navigator calls they pass in as lambdas.
  // They are defined in the source file, so they can be used from there alone.
  template <class Describe, class Name>
  HRESULT ReadItem(DiscItemRecord* record, Describe describe, Name name);
  template <class Describe, class Select>
  HRESULT SelectMatching(int32_t kind, Describe describe, Select select);
  // Serves the position, rate and mode queries as well as the item methods, so they share one
  // lookup.
  lumi::control::LazyInterface<IUnknown> info_;
};

// --- BD-ROM and AVCHD ----------------------------------------------------------------

class CMediaControlType50 : public CMediaControlHdBase {
 public:
  explicit CMediaControlType50(CMMAPI* engine);
  HRESULT SetNavigatorMode(ULONG mode) override;

 private:
  lumi::control::LazyInterface<IUnknown> control_;
};

// Combines playback queries with an extension of 35 forwarded operations. These are split between
// two navigator interfaces, which is why the class holds a control interface although it is an
// information adapter.
class CMediaInfoType50 : public CMediaInfoHdBase, public IMediaInfoExtBD {
 public:
  explicit CMediaInfoType50(CMMAPI* engine);
  HRESULT GetCurrentPosition(LONGLONG* position, const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration, const GUID* format) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetNavigatorMode(ULONG* mode) override;
  // Answers 1 without asking the navigator.
  HRESULT GetNavigatorValue(ULONG* value) override;
  void* ExtensionInterface(int32_t id) override;

  // IMediaInfoExtBD: one navigator method per operation.
  HRESULT Reserved0(uintptr_t a, uintptr_t b, uintptr_t c) override;
// The digit in the macro's name is the number of pointer-sized arguments. It must agree with the
// arity of the same slot in the source file's table, from which the bodies are generated.
#define LUMI_BD_EXT_1(n) HRESULT Call##n(uintptr_t a) override;
#define LUMI_BD_EXT_2(n) HRESULT Call##n(uintptr_t a, uintptr_t b) override;
#define LUMI_BD_EXT_3(n) HRESULT Call##n(uintptr_t a, uintptr_t b, uintptr_t c) override;
  // Slot 2 with two arguments expands to HRESULT Call2(uintptr_t a, uintptr_t b) override.
  LUMI_BD_EXT_1(1) LUMI_BD_EXT_2(2) LUMI_BD_EXT_2(3) LUMI_BD_EXT_1(4) LUMI_BD_EXT_1(5) LUMI_BD_EXT_1(6)
  LUMI_BD_EXT_3(7) LUMI_BD_EXT_1(8) LUMI_BD_EXT_3(9) LUMI_BD_EXT_3(10) LUMI_BD_EXT_2(11) LUMI_BD_EXT_3(12)
  LUMI_BD_EXT_3(13) LUMI_BD_EXT_3(14) LUMI_BD_EXT_3(15) LUMI_BD_EXT_3(16) LUMI_BD_EXT_3(17) LUMI_BD_EXT_3(18)
  LUMI_BD_EXT_1(19) LUMI_BD_EXT_2(20) LUMI_BD_EXT_2(21) LUMI_BD_EXT_1(22) LUMI_BD_EXT_2(23) LUMI_BD_EXT_2(24)
  LUMI_BD_EXT_1(25) LUMI_BD_EXT_2(26) LUMI_BD_EXT_2(27) LUMI_BD_EXT_1(28) LUMI_BD_EXT_2(29) LUMI_BD_EXT_2(30)
  LUMI_BD_EXT_2(31) LUMI_BD_EXT_1(32) LUMI_BD_EXT_1(33) LUMI_BD_EXT_2(34) LUMI_BD_EXT_1(35)
#undef LUMI_BD_EXT_1
#undef LUMI_BD_EXT_2
#undef LUMI_BD_EXT_3

 private:
  // Used by the position, duration, rate and mode queries and by the extension slots whose table
  // row names it.
  lumi::control::LazyInterface<IUnknown> info_;
  lumi::control::LazyInterface<IUnknown> control_;  // the player control, for the extension
};

// --- HD DVD --------------------------------------------------------------------------

class CMediaControlType51 : public CMediaControlHdBase, public IMediaControlExtHDDVD {
 public:
  // Stores the engine and the interface id for hd_; the lookup waits for the first call that needs
  // it.
  explicit CMediaControlType51(CMMAPI* engine);
  // The fraction is validated first, and the frame-step state is left as it is.
  HRESULT SeekToTime(double fraction, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SetNavigatorMode(ULONG mode) override;
  void* ExtensionInterface(int32_t id) override;

  // IMediaControlExtHDDVD
  HRESULT Command9(uintptr_t value) override;
  HRESULT Command10(uintptr_t value) override;
  HRESULT Command11(uintptr_t value) override;
  // The four button methods pass their own number, 5 to 8, as the direction.
  HRESULT SelectButton5() override;
  HRESULT SelectButton6() override;
  HRESULT SelectButton7() override;
  HRESULT SelectButton8() override;
  // Writes TRUE or FALSE after a successful query and leaves the variable alone on failure.
  HRESULT GetPlayerFlag(BOOL* on) override;
  HRESULT Command15() override;
  // Tells the engine first and the navigator second; the result is the navigator's.
  HRESULT SetDiscPath(const char16_t* path) override;
  HRESULT Command18(uintptr_t value) override;
  HRESULT Command14(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override;
  HRESULT Command22() override;
  HRESULT Reserved13(uintptr_t value) override;

 private:
  // Expects 5 to 8 from its callers and does not check the number.
  HRESULT SelectBeyond(int32_t direction);
  // The private navigator interface behind the numbered commands; button selection and seeking use
  // the base's IDvdControl2 instead.
  lumi::control::LazyInterface<IUnknown> hd_;
};

// Mixes two sources: position and duration come from the inherited IDvdInfo2, while rate, mode,
// stream numbers and the navigator value come from the private interface.
class CMediaInfoType51 : public CMediaInfoHdBase {
 public:
  explicit CMediaInfoType51(CMMAPI* engine);
  HRESULT GetCurrentPosition(LONGLONG* position, const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration, const GUID* format) override;
  // The result lies between 0 and 63, because just six bits are kept.
  HRESULT GetNavigatorValue(ULONG* value) override;
  HRESULT GetCurrentAudioEx(ULONG* stream) override;
  HRESULT GetCurrentSubpictureEx(ULONG* stream) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetNavigatorMode(ULONG* mode) override;

 private:
  lumi::control::LazyInterface<IUnknown> hdInfo_;
};
