// The operations ExecCommand forwards to, by owner and name, with the
// object the row acts on as the first parameter. Each is declared here as
// <Owner>Ops::<Operation>, each calling its owner's code
// (command_targets.cpp).
#pragma once

#include <cstdint>

#include "core/media_adapters.h"
#include "types/bstr.h"
#include "types/wintypes.h"

// Declarations without definitions are enough for these classes, since the signatures below only
// use pointers to them. The first parameter need not be of the owner's type: of the six rows owned
// by TGraph, four take a TGraph, RemoveAudioOutputChain takes a TGraphUtility and SetBasicAudio a
// TAudCaptureGraph.
class TGraph;
// The object most rows act on, including rows listed under another owner. Many of its operations
// take a void* block or intptr_t values, so the compiler cannot check what they point to; the
// row's handler and the operation have to agree on the layout.
class TGraphUtility;
// Its five rows, from ConfigureDvdRenderer to OpenDlnaMp4Source, all take a TGraphUtility. In the
// list the name serves to form the namespace TQVGraphBuilderOps, not as a parameter type.
class TQVGraphBuilder;
// Taken by two rows with different owners: SetBufferPair is found in TAudCaptureGraphOps,
// SetBasicAudio in TGraphOps.
class TAudCaptureGraph;
// Four rows act on it. GetCurrentImage receives both its size and its buffer as intptr_t, so
// swapping the two arguments would still compile.
class VideoFacet;
class EventFacet;
// The interface that the five CAudioControl rows take. Callers hold this interface pointer while
// the namespace carries the class name, so the call reads
// CAudioControlOps::ApplySpeakerPreset(control, configuration).
class IAudioControl;
// Load and Save take nothing but the list, so the list itself has to supply whatever else they
// need, and the HRESULT is all they hand back directly.
class BookmarkList;
// Used only as an owner name. Its single row, SetFilterFilePath, takes a UTF-16 path and no
// object, so there is no object pointer to test before the call. GetMediaFileDuration under Global
// is similar: it takes just a path, and it returns an int64_t where the other rows return an
// HRESULT.
class ClearPlayFilter;
// Appears in no row of the list; it is needed for the separate declaration at the end.
class CWmpHost;

// X(owner, operation, signature). The first parameter is the object the
// row acts on; the dispatcher answers E_NOTIMPL without calling when the
// engine does not hold it.
#define LUMI_COMMAND_TARGETS(X)                                                                       \
  X(TGraph, SetDataQueueMode, HRESULT(TGraph * builder, int32_t mode))                                \
  X(TGraph, ProbeSourceFormat, HRESULT(TGraph * builder, BSTR path, uint64_t * kinds))                \
  X(TGraph, GetDiscInfoForKind, HRESULT(TGraph * builder, BSTR path, uint64_t * id, uint64_t kind))   \
  X(TGraph, RemoveAudioOutputChain, HRESULT(TGraphUtility * utility))                                 \
  X(TGraph, SetBasicAudio, HRESULT(TAudCaptureGraph * graph, int32_t volume))                         \
  X(TGraph, ApplyAlternativeClsids, HRESULT(TGraph * builder, uint64_t kinds))                        \
  X(TAudCaptureGraph, SetBufferPair, HRESULT(TAudCaptureGraph * graph, int32_t count, int32_t size))  \
  X(TQVGraphBuilder, ConfigureDvdRenderer, HRESULT(TGraphUtility * utility, BSTR text, int32_t rebuild)) \
  X(TQVGraphBuilder, RebuildAudioChain, HRESULT(TGraphUtility * utility))                             \
  X(TQVGraphBuilder, RenderOverlay, HRESULT(TGraphUtility * utility, intptr_t value))                 \
  X(TQVGraphBuilder, RunGraphCommand, HRESULT(TGraphUtility * utility, intptr_t type, intptr_t data)) \
  X(TQVGraphBuilder, OpenDlnaMp4Source, HRESULT(TGraphUtility * utility, intptr_t op, intptr_t data)) \
  X(TGraphUtility, PlayerRequest2, HRESULT(TGraphUtility * utility, uint8_t value))                   \
  X(TGraphUtility, SetDecoderOption54, HRESULT(TGraphUtility * utility, uint32_t value))              \
  X(TGraphUtility, GetDecoderStatus, HRESULT(TGraphUtility * utility, void* block))                   \
  X(TGraphUtility, PlayerRequest6, HRESULT(TGraphUtility * utility, intptr_t first, intptr_t second)) \
  X(TGraphUtility, SetVmr7Allocator, HRESULT(TGraphUtility * utility, void* block))                   \
  X(TGraphUtility, SetVmr9Allocator, HRESULT(TGraphUtility * utility, void* block))                   \
  X(TGraphUtility, ConfigureVmrStreams, HRESULT(TGraphUtility * utility, void* block))                \
  X(TGraphUtility, PlayerRequest8, HRESULT(TGraphUtility * utility, void* block))                     \
  X(TGraphUtility, PlayerRequest9, HRESULT(TGraphUtility * utility, int32_t value))                   \
  X(TGraphUtility, PlayerRequest10, HRESULT(TGraphUtility * utility))                                 \
  X(TGraphUtility, PlayerRequest7, HRESULT(TGraphUtility * utility))                                  \
  X(TGraphUtility, RemoveVideoRenderer, HRESULT(TGraphUtility * utility, int32_t keepPins))           \
  X(TGraphUtility, SwitchToVmr7, HRESULT(TGraphUtility * utility, void* block))                       \
  X(TGraphUtility, SetAudioEffectInsertMode, HRESULT(TGraphUtility * utility, intptr_t mode))         \
  X(TGraphUtility, SetUserObject, HRESULT(TGraphUtility * utility, intptr_t object))                  \
  X(TGraphUtility, GetCaptureSeeking, HRESULT(TGraphUtility * utility, void* block))                  \
  X(TGraphUtility, FindFilterClsids, HRESULT(TGraphUtility * utility, void* block))                   \
  X(TGraphUtility, SetDecoderOption44, HRESULT(TGraphUtility * utility, void* block))                 \
  X(TGraphUtility, SwitchToVmr9, HRESULT(TGraphUtility * utility, void* block))                       \
  X(TGraphUtility, PlayerRequest15, HRESULT(TGraphUtility * utility, void* block))                    \
  X(TGraphUtility, GetPreferredAspectRatio, HRESULT(TGraphUtility * utility, int32_t * x, int32_t * y)) \
  X(TGraphUtility, PlayerRequest16, HRESULT(TGraphUtility * utility, int32_t value))                  \
  X(TGraphUtility, PlayerRequest17, HRESULT(TGraphUtility * utility, int32_t value))                  \
  X(TGraphUtility, GetVideoCodingKind, HRESULT(TGraphUtility * utility, void* block))                 \
  X(TGraphUtility, PlayerRequest5, HRESULT(TGraphUtility * utility, intptr_t data, intptr_t size))    \
  X(TGraphUtility, PlayerRequest18, HRESULT(TGraphUtility * utility, int32_t value))                  \
  X(TGraphUtility, SetLanguageMode, HRESULT(TGraphUtility * utility, intptr_t mode))                  \
  X(TGraphUtility, PlayerRequest21, HRESULT(TGraphUtility * utility, intptr_t first, intptr_t second)) \
  X(TGraphUtility, SetRendererOption, HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b, intptr_t c)) \
  X(TGraphUtility, GetVideoFormat, HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b))          \
  X(TGraphUtility, NavigatorCall18, HRESULT(TGraphUtility * utility, intptr_t text, intptr_t out))    \
  X(TGraphUtility, GetVideoRendererInfo, HRESULT(TGraphUtility * utility, void* block))               \
  X(TGraphUtility, GetFilterPresenceFlags, HRESULT(TGraphUtility * utility, void* block))             \
  X(TGraphUtility, PlayerRequest25, HRESULT(TGraphUtility * utility, void* block))                    \
  X(TGraphUtility, NavigatorCall8194, HRESULT(TGraphUtility * utility, intptr_t data, intptr_t size)) \
  X(TGraphUtility, PlayerRequest26, HRESULT(TGraphUtility * utility, int32_t value))                  \
  X(TGraphUtility, GetVideoMixerState, HRESULT(TGraphUtility * utility, void* block))                 \
  X(TGraphUtility, ApplyDisplayMode, HRESULT(TGraphUtility * utility, intptr_t mode))                 \
  X(TGraphUtility, SendRendererEvent, HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b))       \
  X(TGraphUtility, SetFeatureSetting, HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b))       \
  X(TGraphUtility, SetMixerOutputRect, HRESULT(TGraphUtility * utility, intptr_t rect))               \
  X(TGraphUtility, PlayerRequestSet, HRESULT(TGraphUtility * utility, intptr_t code, intptr_t data))  \
  X(TGraphUtility, SetSourceOption, HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b))         \
  X(TGraphUtility, NotifyGlintor, HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b))           \
  X(TGraphUtility, ConfigurePrivateFilter, HRESULT(TGraphUtility * utility, int32_t type, int32_t data)) \
  X(TGraphUtility, SetAudioOutputOption, HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b))    \
  X(TGraphUtility, ApplyDisplayResolution, HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b))  \
  X(TGraphUtility, HdNavRequest4100, HRESULT(TGraphUtility * utility, void* block))                   \
  X(TGraphUtility, HdNavRequest, HRESULT(TGraphUtility * utility, int32_t value))                     \
  X(TGraphUtility, RouteAudioDevices, HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b))       \
  X(TGraphUtility, ConfigureSourceStreams, HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b))  \
  X(TGraphUtility, HdNavCall, HRESULT(TGraphUtility * utility, intptr_t type, intptr_t data))         \
  X(TGraphUtility, ExecBDCommand, HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b))           \
  X(TGraphUtility, SetClockAndAudio, HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b))        \
  X(TGraphUtility, SetAudioOption258, HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b))       \
  X(TGraphUtility, MediaPlayerHostCommand, HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b))  \
  X(TGraphUtility, SetDeinterlaceOption, HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b))    \
  X(TGraphUtility, SetFilterMode, HRESULT(TGraphUtility * utility, int32_t mode))                     \
  X(TGraphUtility, RendererCall339, HRESULT(TGraphUtility * utility, intptr_t a))                     \
  X(TGraphUtility, RendererCall340,                                                                   \
    HRESULT(TGraphUtility * utility, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e))     \
  X(TGraphUtility, SetCustomPresenter, HRESULT(TGraphUtility * utility, void* block))                 \
  X(TGraphUtility, SwitchToEvr, HRESULT(TGraphUtility * utility, void* block))                        \
  X(TGraphUtility, SetEngineExtension, HRESULT(TGraphUtility * utility, void* block))                 \
  X(TGraphUtility, PlayerRequest13B, HRESULT(TGraphUtility * utility, void* data, void* answer, int32_t flag)) \
  X(TGraphUtility, SetSubtitleOption, HRESULT(TGraphUtility * utility))                               \
  X(TGraphUtility, ApplyAspectRatioMode, HRESULT(TGraphUtility * utility))                            \
  X(Global, GetMediaFileDuration, int64_t(BSTR path))                                                 \
  X(VideoFacet, GetCurrentImage, HRESULT(VideoFacet * facet, intptr_t size, intptr_t buffer))         \
  X(VideoFacet, SetDeinterlace, HRESULT(VideoFacet * facet, void* block))                             \
  X(VideoFacet, GetDeinterlace, HRESULT(VideoFacet * facet, void* block))                             \
  X(VideoFacet, SetDecoderFrameOption, HRESULT(VideoFacet * facet, void* block))                      \
  X(EventFacet, SetNotifyFlags, HRESULT(EventFacet * facet, int32_t flags))                           \
  X(MediaInfo, GetScanSpeedLimits, HRESULT(IMediaInfoEx * info, ULONG * forward, ULONG * backward))   \
  X(MediaControl, SeekToPosition64, HRESULT(IMediaControlEx * control, uint64_t position, DWORD flags, IDvdCmd** cmd)) \
  X(CAudioControl, ShowDecoderPropertyPages, HRESULT(IAudioControl * control, intptr_t window))       \
  X(CAudioControl, ApplySpeakerPreset, HRESULT(IAudioControl * control, int32_t configuration))       \
  X(CAudioControl, IsOptionEnabled, HRESULT(IAudioControl * control, void* block))                    \
  X(CAudioControl, GetFormatPair, HRESULT(IAudioControl * control, void* block))                      \
  X(CAudioControl, GetStreamFormat, HRESULT(IAudioControl * control, void* record))                   \
  X(BookmarkList, Load, HRESULT(BookmarkList * list))                                                 \
  X(BookmarkList, Save, HRESULT(BookmarkList * list))                                                 \
  X(ClearPlayFilter, SetFilterFilePath, HRESULT(const char16_t* path))

// Gives back the function type it is given. It is needed for the grammar: a type such as
// HRESULT(TGraph*, int32_t) cannot simply be followed by a name to declare a function, but
// ForwardedOperation<HRESULT(TGraph*, int32_t)> can. A function can only be declared this way; its
// definition has to spell out the parameters.
template <typename Signature>
using ForwardedOperation = Signature;

// Turns one row into one declaration. X(TGraph, SetDataQueueMode, HRESULT(TGraph * builder,
// int32_t mode)) becomes HRESULT SetDataQueueMode(TGraph*, int32_t) inside namespace TGraphOps.
// The commas of a signature sit within its parentheses and do not split it, so __VA_ARGS__ is the
// whole signature. The owner is only pasted in front of Ops and never looked up as a type, which
// is why Global can stand there. The namespace is reopened for each row, which C++ allows.
#define LUMI_DECLARE_FORWARDED_OPERATION(owner, op, ...) \
  namespace owner##Ops {                                 \
  ForwardedOperation<__VA_ARGS__> op;                    \
  }
// Declares every operation of the list. A signature changed here must be changed in the definition
// too: with different parameters the definition counts as another overload, and callers of the
// declared one fail at link time, not when compiling. In the same way, two rows with the same
// owner and name but different parameters become overloads without any message. The list macro
// itself stays defined, so a file that includes this header can expand it again with its own X.
LUMI_COMMAND_TARGETS(LUMI_DECLARE_FORWARDED_OPERATION)
#undef LUMI_DECLARE_FORWARDED_OPERATION

// Slot 77 while a file plays through the system media player.
namespace CWmpHostOps {
// Declared by hand in the same <Owner>Ops form, so calls look like those to the listed operations.
// Since it is not a row of LUMI_COMMAND_TARGETS, code that expands the list does not see it, and a
// change to its signature has to be made here. The host is its only argument and an HRESULT its
// only direct result.
HRESULT SaveDvdState(CWmpHost* host);
}  // namespace CWmpHostOps
