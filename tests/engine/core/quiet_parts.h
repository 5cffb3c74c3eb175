// Engine parts that do nothing and answer "not implemented" or 0, for
// tests that need the engine's sub-objects present but inert.
#pragma once

#include "core/engine_parts.h"
#include "types/hresult.h"

namespace lumi::test {

// A base for fakes that override just the calls a test watches. Outputs are left exactly as the
// caller had them, so code under test must go by the result before it reads one. The override on
// each line ties it to NavigationFacet: a changed signature stops the build here instead of
// leaving an unrelated overload.
struct QuietNavigation : NavigationFacet {
  // Succeeds because there is no state to drop, so it may be called repeatedly and at any time.
  HRESULT Reset() override { return 0; }
  HRESULT DecoderCall6(uintptr_t) override { return E_NOTIMPL; }
  HRESULT DecoderCall7(uintptr_t) override { return E_NOTIMPL; }
  HRESULT DecoderCall8(uintptr_t) override { return E_NOTIMPL; }
  HRESULT SetDecoderMode(uint32_t) override { return E_NOTIMPL; }
  HRESULT DecoderCall9(uintptr_t) override { return E_NOTIMPL; }
  // The capability word is not even cleared; a caller that ignores the result reads its own old
  // value.
  HRESULT GetColorControlCaps(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetColorControls(int32_t*, uintptr_t, uintptr_t, int32_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT SetColorControls(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override {
    return E_NOTIMPL;
  }
  HRESULT DecoderCall16(uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT DecoderCall17(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  // Neither the data nor the returned size is written, so the size must not be used to walk the
  // buffer.
  HRESULT NavigatorProperty(uint32_t, void*, uint32_t, void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
  HRESULT NavigatorCall19(uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  // The rectangle is not read, so null is accepted here; a fake that records it needs its own null
  // test.
  HRESULT SetZoomRect(RECT*) override { return E_NOTIMPL; }
  HRESULT GetZoomRect(RECT*) override { return E_NOTIMPL; }
  HRESULT NavigatorCall22(uintptr_t) override { return E_NOTIMPL; }
  HRESULT NavigatorCall23(uintptr_t) override { return E_NOTIMPL; }
  HRESULT EnableVideoEffect(uintptr_t) override { return E_NOTIMPL; }
  HRESULT DisableVideoEffect() override { return E_NOTIMPL; }
  HRESULT SetVideoEffect(uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT GetVideoEffect(uint8_t*, int32_t*, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT SetEffectParams(uintptr_t, uintptr_t, int32_t, int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT SetEffectPreset(uintptr_t, uintptr_t, int32_t) override { return E_NOTIMPL; }
  HRESULT GetEffectParams(uintptr_t, uintptr_t, int32_t*, int32_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT ProbeEffectParams(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT GetOption(uint32_t, int32_t*) override { return E_NOTIMPL; }
  // The value is not stored. A test that sets an option and reads it back has to override both
  // calls.
  HRESULT SetOption(uint32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT GetFrameStatistics(int32_t, double*, double*) override { return E_NOTIMPL; }
  HRESULT GetDecoderValue(int32_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT NavigatorRequest3() override { return E_NOTIMPL; }
  HRESULT QueryVideoOutputState(int32_t*) override { return E_NOTIMPL; }
  HRESULT QueryVideoOutputState2(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetNavigatorMode(int32_t*) override { return E_NOTIMPL; }
  HRESULT SendNavigatorCommand(int32_t*, int32_t*, int32_t) override { return E_NOTIMPL; }
  HRESULT SetNavigatorValue(double) override { return E_NOTIMPL; }
  HRESULT SetNavigatorProperty(int32_t) override { return E_NOTIMPL; }
};
// Most window calls refuse, but besides Reset four calls succeed: setting the message drain,
// setting auto-show, and reading and writing the hardware decode preference. Code that checks
// those results can therefore go on without a real video window.
struct QuietVideo : VideoFacet {
  HRESULT Reset() override { return 0; }
  HRESULT PutWindowStyle(LONG) override { return E_NOTIMPL; }
  HRESULT GetWindowStyle(LONG*) override { return E_NOTIMPL; }
  HRESULT PutWindowStyleEx(LONG) override { return E_NOTIMPL; }
  HRESULT GetWindowStyleEx(LONG*) override { return E_NOTIMPL; }
  HRESULT PutWindowState(LONG) override { return E_NOTIMPL; }
  HRESULT GetWindowState(LONG*) override { return E_NOTIMPL; }
  HRESULT PutVisible(LONG) override { return E_NOTIMPL; }
  HRESULT GetVisible(LONG*) override { return E_NOTIMPL; }
  HRESULT PutLeft(LONG) override { return E_NOTIMPL; }
  HRESULT GetLeft(LONG*) override { return E_NOTIMPL; }
  HRESULT PutTop(LONG) override { return E_NOTIMPL; }
  HRESULT GetTop(LONG*) override { return E_NOTIMPL; }
  HRESULT PutWidth(LONG) override { return E_NOTIMPL; }
  HRESULT GetWidth(LONG*) override { return E_NOTIMPL; }
  HRESULT PutHeight(LONG) override { return E_NOTIMPL; }
  HRESULT GetHeight(LONG*) override { return E_NOTIMPL; }
  HRESULT PutOwner(OAHWND) override { return E_NOTIMPL; }
  HRESULT GetOwner(OAHWND*) override { return E_NOTIMPL; }
  // Accepts the window and forgets it, so GetMessageDrain cannot give it back.
  HRESULT PutMessageDrain(OAHWND) override { return 0; }
  HRESULT GetMessageDrain(OAHWND*) override { return E_NOTIMPL; }
  // Succeeds without effect, while PutVisible refuses: auto-show can be set up here, but the
  // window cannot be shown.
  HRESULT PutAutoShow(LONG) override { return 0; }
  HRESULT SetWindowPosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
  // On refusal the four outputs stay untouched, so a caller that computes a size from them needs
  // to check the result first.
  HRESULT GetWindowPosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT GetCurrentImage(LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT GetDestinationPosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT GetSourcePosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT GetVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT SetDestinationPosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
  HRESULT SetSourcePosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
  HRESULT HasVideoWindow(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetColorKey(COLORKEY*) override { return E_NOTIMPL; }
  // Refuses, unlike the preference getter below: there is a preference to report here but no
  // decoder whose state could be read.
  HRESULT GetHardwareDecodeState(int32_t*, int32_t*) override { return E_NOTIMPL; }
  // Answers a definite 0 through the pointer, and succeeds even when the pointer is null.
  HRESULT GetHardwareDecodePreference(int32_t* flag) override {
    if (flag) *flag = 0;
    return 0;
  }
  // Accepted but not kept: after a call with 1 the getter still reports 0.
  HRESULT SetHardwareDecodePreference(int32_t) override { return 0; }
  HRESULT Reserved37(uintptr_t) override { return E_NOTIMPL; }
  HRESULT Reserved38(uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Reserved39(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  // This call has no result code, so null is its way of saying there is no such interface; callers
  // must test for it before use.
  void* InnerInterface(int32_t) override { return nullptr; }
  HRESULT SetDeinterlace(uintptr_t*) override { return E_NOTIMPL; }
  HRESULT GetDeinterlace(uintptr_t*) override { return E_NOTIMPL; }
  HRESULT SetDecoderFrameOption(uintptr_t*) override { return E_NOTIMPL; }
};
// Every operation of the audio control answers E_NOTIMPL (releasing and
// setting the speaker mode answer 0); fakes override what they watch.
struct QuietAudio : IAudioControl {
  // Succeeds although no decoder is held, so a caller may release before its first bind or more
  // than once.
  HRESULT ReleaseDecoder() override { return 0; }
  HRESULT GetDecoderCaps(uint8_t*) override { return E_NOTIMPL; }
  HRESULT GetSpeakerMode(uint32_t*) override { return E_NOTIMPL; }
  // Any mode is accepted and dropped. GetSpeakerMode does not report it, so a test that needs the
  // mode back must keep it in its own fake.
  HRESULT SetSpeakerMode(uint32_t) override { return 0; }
  HRESULT GetOutputCaps(uint32_t, uint32_t*) override { return E_NOTIMPL; }
  HRESULT PassThrough5(int32_t*) override { return E_NOTIMPL; }
  HRESULT PassThrough6(uintptr_t) override { return E_NOTIMPL; }
  HRESULT PassThrough7(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT PassThrough8(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT PassThrough9(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT GetAudioProperty(uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT SetAudioProperty(uint32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT PassThrough10(uintptr_t) override { return E_NOTIMPL; }
  HRESULT PassThrough11(uintptr_t) override { return E_NOTIMPL; }
  HRESULT PassThrough12(uintptr_t) override { return E_NOTIMPL; }
  HRESULT PassThrough13(uintptr_t) override { return E_NOTIMPL; }
  HRESULT PassThrough14(uintptr_t) override { return E_NOTIMPL; }
  HRESULT PassThrough15(uintptr_t) override { return E_NOTIMPL; }
  HRESULT PassThrough16(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT PassThrough17(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT PassThrough18(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT PassThrough19(uintptr_t) override { return E_NOTIMPL; }
  HRESULT PassThrough20(uintptr_t) override { return E_NOTIMPL; }
  // The value is not written, so a refusal cannot be mistaken for a property of 0 as long as the
  // result is checked.
  HRESULT GetDecoderProperty(uint32_t, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT SetDecoderProperty(uint32_t, uint32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT SetMute(int32_t) override { return E_NOTIMPL; }
  // The refusal means no answer, which is different from a successful answer of not bound; the
  // flag is left as it was.
  HRESULT IsDecoderBound(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetDecoderVersion(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetStreamInfo(int32_t*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetInfoRecord0(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetInfoRecord1(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetOutputMode(uint32_t*) override { return E_NOTIMPL; }
  HRESULT RefreshNameLists() override { return E_NOTIMPL; }
  // The count is not set to 0, so a loop over the names has to check the result or it would run to
  // whatever the variable held.
  HRESULT GetNameCount(int32_t, int32_t*) override { return E_NOTIMPL; }
  // The buffer does not even get a terminating zero, so it must not be printed or compared after
  // this answer.
  HRESULT GetName(int32_t, uint32_t, char*, uint32_t) override { return E_NOTIMPL; }
  HRESULT SetDualMode(int32_t) override { return E_NOTIMPL; }
  HRESULT GetDualMode(int32_t*) override { return E_NOTIMPL; }
  // The array is not read, so its length does not matter here; an override that copies the levels
  // has to know it.
  HRESULT SetChannelLevels(const int32_t*) override { return E_NOTIMPL; }
  HRESULT GetChannelLevels(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetGroup3Mode(int32_t) override { return E_NOTIMPL; }
  HRESULT GetGroup3Mode(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetGroup4Mode(int32_t) override { return E_NOTIMPL; }
  HRESULT GetGroup4Mode(int32_t*) override { return E_NOTIMPL; }
  HRESULT ShowDecoderPropertyPages(intptr_t) override { return E_NOTIMPL; }
  HRESULT ApplySpeakerPreset(int32_t) override { return E_NOTIMPL; }
  // Refuses although ReleaseDecoder succeeds, so a release followed by a rebind ends in E_NOTIMPL
  // with nothing bound.
  HRESULT RebindDecoder() override { return E_NOTIMPL; }
  // The structure is neither filled nor cleared on refusal.
  HRESULT GetStreamFormat(AudioStreamFormat*) override { return E_NOTIMPL; }
  HRESULT IsOptionEnabled(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetFormatPair(int32_t*) override { return E_NOTIMPL; }
};
// Behaves as an event queue that is always empty: setting it up succeeds, but no event comes out
// and no window is told of one.
struct QuietEvent : EventFacet {
  HRESULT Reset() override { return 0; }
  // E_ABORT is the DirectShow answer for no event within the timeout. It comes at once, whatever
  // timeout is passed, so a loop that drains events until the first failure stops on its first
  // call, while one that waits for success would spin.
  HRESULT GetEvent(LONG*, LONG_PTR*, LONG_PTR*, LONG) override { return E_ABORT; }
  // Nothing is freed, as GetEvent hands out no parameters; a fake that does hand some out must
  // override this as well.
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return 0; }
  HRESULT SetNotifyFlags(LONG) override { return 0; }
  // The window is accepted but nothing is posted to it. A test that needs the notification has to
  // record these arguments and send the message itself.
  HRESULT SetNotifyWindow(HWND, UINT, LONG_PTR) override { return 0; }
};
// A host whose every operation answers E_NOTIMPL (the class's own
// defaults); host fakes derive from it and add what they record.
struct HostWithoutFacetRoutes : CWmpHost {};
// A host that answers nothing but Close: tests override what they watch.
struct QuietHost : HostWithoutFacetRoutes {
  // Lets a shutdown that closes its host see success; the other operations keep the inherited
  // answers.
  HRESULT Close() override { return 0; }
};
// Stands in for a source that cannot load: control, option and load calls refuse and no interface
// is held. A test that needs media to open has to override the load call it uses.
struct QuietSource : SourceFacet {
  // Virtual so that a derived fake deleted through a QuietSource pointer runs its own destructor
  // too.
  virtual ~QuietSource() = default;
  HRESULT Control(int32_t, uintptr_t*, uintptr_t) override { return E_NOTIMPL; }
  HRESULT OptionCall26(uintptr_t) override { return E_NOTIMPL; }
  HRESULT OptionCall5(uintptr_t) override { return E_NOTIMPL; }
  HRESULT OptionCall6(uintptr_t) override { return E_NOTIMPL; }
  HRESULT OptionCall7(uintptr_t) override { return E_NOTIMPL; }
  HRESULT OptionCall17(uintptr_t) override { return E_NOTIMPL; }
  HRESULT OptionCall11(uintptr_t) override { return E_NOTIMPL; }
  HRESULT OptionCall18(uintptr_t) override { return E_NOTIMPL; }
  HRESULT OptionCall29(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  // Refuses before looking at the path or the media type, so the same answer comes for a good
  // file, a missing one and null.
  HRESULT LoadFile(const char16_t*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT LoadFileEx(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  // Nothing is held, so repeated calls are harmless; a fake that hands out interfaces must release
  // them in its override.
  void ReleaseSourceInterfaces() override {}
};
// Keeps no property values: a set is refused, and so is the matching get, which leaves its output
// alone. A test of a round trip has to override both halves of the pair.
struct QuietProperty : PropertyFacet {
  // Virtual for the same reason as in QuietSource: fakes may be deleted through this type.
  virtual ~QuietProperty() = default;
  // Refuses for every property number, so an unknown number cannot be told from a known one
  // through this part.
  HRESULT Property(int32_t, int32_t*, uintptr_t) override { return E_NOTIMPL; }
  HRESULT SetProperty7(int32_t) override { return E_NOTIMPL; }
  HRESULT GetProperty7(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetProperty8(int32_t) override { return E_NOTIMPL; }
  HRESULT GetProperty8(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetProperty14(int32_t) override { return E_NOTIMPL; }
  HRESULT GetProperty14(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetProperty9(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetProperty9(int32_t) override { return E_NOTIMPL; }
  HRESULT GetProperty10(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetProperty10(int32_t) override { return E_NOTIMPL; }
  HRESULT GetProperty11(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetProperty11(int32_t) override { return E_NOTIMPL; }
  HRESULT GetProperty13(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetProperty13(int32_t) override { return E_NOTIMPL; }
  HRESULT GetProperty12(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetProperty12(int32_t) override { return E_NOTIMPL; }
  // This and the other limit getters give no number at all, neither 0 nor a default, so a caller
  // must have its own value for the refused case.
  HRESULT GetLimit2500(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetLimit15A(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetLimit15B(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetLimit31A(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetLimit31B(int32_t*) override { return E_NOTIMPL; }
  void ReleaseCachedInterface() override {}
};
// The arguments travel as plain integers and are not looked at here, so an override that treats
// one as a pointer has to check it before use.
struct QuietProperty2 : PropertyFacet2 {
  HRESULT Reserved0(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call3(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call4(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call5(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call6(uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call7(uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call8(uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call9(uintptr_t) override { return E_NOTIMPL; }
  // Returns no result, so an override that counts calls is the way to see that the engine came
  // here.
  void ReleaseCachedInterface() override {}
};
// Separate from QuietProperty2 although some call names repeat: the parameter lists differ, for
// instance Call3 takes one argument here and two there, so an override cannot be copied across
// unchanged.
struct QuietProperty3 : PropertyFacet3 {
  HRESULT Reserved0(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call3(uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call4(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call5(uintptr_t) override { return E_NOTIMPL; }
  HRESULT Call6(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  void ReleaseCachedInterface() override {}
};
// An empty bookmark list whose answers agree with each other: loading, saving and clearing succeed
// with nothing to do, the count is 0, and every index is therefore out of range.
struct QuietBookmarks : BookmarkList {
  HRESULT Load() override { return S_OK; }
  HRESULT Save() override { return S_OK; }
  // The string belongs to this call once it is passed, so it is freed here and the caller must not
  // use it again. An override has to free or keep it, or it leaks. The folder is not stored, which
  // is why GetFolder refuses.
  HRESULT SetFolder(BSTR folder) override {
    SysFreeString(folder);
    return S_OK;
  }
  HRESULT GetFolder(BSTR*) override { return E_NOTIMPL; }
  // Writes a real 0, unlike the refusing getters in the other parts, so a loop over the items ends
  // without a special case. A null pointer is accepted.
  HRESULT GetCount(uint32_t* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  // Ownership passes even when the answer is a failure: the name is freed first, so a caller that
  // freed it again after E_NOTIMPL would free it twice.
  HRESULT Add(BSTR name) override {
    SysFreeString(name);
    return E_NOTIMPL;
  }
  // With a count of 0 even index 0 is invalid, so the answer needs no look at the argument.
  HRESULT Remove(uint32_t) override { return E_INVALIDARG; }
  HRESULT RemoveAll() override { return S_OK; }
  HRESULT GoTo(uint32_t) override { return E_INVALIDARG; }
  // The item pointer is not set to null on failure, so callers must test the result before using
  // it.
  HRESULT GetItem(uint32_t, BookmarkBase**) override { return E_INVALIDARG; }
};
// Replaces just the start-up step; other behaviour comes from ClearPlayFilter itself, so this part
// is quiet only as far as Init goes.
struct QuietClearPlay : ClearPlayFilter {
  HRESULT Init() override { return S_OK; }
};

}  // namespace lumi::test
