// Opening a source: classify the path into source kinds, build a graph for
// the first requested kind that succeeds (or hand the file to the system
// media player), install the adapter pair of the media type and apply the
// per-source options. A failed open leaves the engine closed.
#include <algorithm>
#include <memory>
#include <string>

#include "bus/bus_window.h"
#include "core/cmmapi.h"
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "core/source_kind_priority.h"
#include "debug/debug_output.h"
#include "graph/graph_builder.h"
#include "media/control_interfaces.h"
#include "media/dvd_interfaces.h"
#include "media/filter_interfaces.h"
#include "paths/paths.h"
#include "types/hresult.h"
#include "types/text.h"
#include "window/window.h"

namespace {

// ReloadSettings sets this bit from DX_UseZeqFilter. It reaches the builder for kinds 0x1, 0x2 and
// 0x10 and on the MPEG-1 route; the other routes that set the builder's flags mask it out.
constexpr uint32_t kFlagZeq = 0x2000;
constexpr GUID kFileSourceA = {0x5357A68F, 0xA3EE, 0x4C75, {0x98, 0x6B, 0x00, 0xA6, 0x38, 0xA4, 0x4C, 0x7D}};

// BSTR memory comes from the system's string allocator, so the default delete of unique_ptr would
// be wrong for it.
struct BstrFree {
  void operator()(char16_t* text) const { SysFreeString(text); }
};
using OwnedBstr = std::unique_ptr<char16_t, BstrFree>;

// A copy for a callee that consumes its argument; null for a null source.
BSTR CopyOf(const OwnedBstr& path) { return path ? SysAllocString(path.get()) : nullptr; }

// The bytes are read as UTF-8, whatever the function's name says. A null path stays null, and the
// caller owns the result, which both Open and OpenEx pass straight to OpenSource.
BSTR BstrFromAnsi(const char* path) {
  if (!path) return nullptr;
  return SysAllocString(lumi::Utf8ToUtf16(path).c_str());
}

// Stands in for a builder without build routines: every routine answers
// E_NOTIMPL and frees its path.
class MissingRoutines : public GraphBuildRoutines {
 public:
  HRESULT BuildNavigatorGraph(uint32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT BuildMpeg1Graph(uint32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT BuildCdgGraph(BSTR p) override { return Drop(p); }
  HRESULT BuildMpegFileGraph(BSTR p) override { return Drop(p); }
  HRESULT BuildFileGraphA(REFCLSID, BSTR p) override { return Drop(p); }
  HRESULT BuildFileGraphB(BSTR p) override { return Drop(p); }
  HRESULT BuildFileGraphC(BSTR p) override { return Drop(p); }
  HRESULT BuildAvcGraph(BSTR p) override { return Drop(p); }
  HRESULT BuildAsfGraph(BSTR p) override { return Drop(p); }
  HRESULT BuildStreamGraph(uint32_t, uint32_t, BSTR p) override { return Drop(p); }
  HRESULT BuildBdreGraph() override { return E_NOTIMPL; }
  HRESULT BuildBdromGraph(BSTR p) override { return Drop(p); }
  HRESULT BuildHdDvdGraph(BSTR p, uint32_t, uint32_t) override { return Drop(p); }
  HRESULT BuildAvchdGraph() override { return E_NOTIMPL; }
  HRESULT BuildVMediaGraph(BSTR p) override { return Drop(p); }
  // Answers 1, which counts as success, while the build routines of this class fail.
  HRESULT ApplyDecoderFixes(int32_t) override { return 1; }
  HRESULT LoadDecoderAudioState() override { return E_NOTIMPL; }
  HRESULT ProbeSourceFormat(BSTR p, uint64_t*) override { return Drop(p); }
  HRESULT ProbeMpegSource(BSTR p, uint32_t*) override { return Drop(p); }
  HRESULT GetDiscInfoForKind(BSTR p, uint64_t*, uint64_t) override { return Drop(p); }
  HRESULT ProbeByNavigatorRequest(BSTR p, uint64_t*) override { return Drop(p); }

 private:
  // The routines own the path they are given. Freeing it here keeps the copies made by CopyOf from
  // leaking when there is nothing to build with.
  static HRESULT Drop(BSTR p) {
    SysFreeString(p);
    return E_NOTIMPL;
  }
};

GraphBuildRoutines& RoutinesOf(TQVGraphBuilder* builder) {
  static MissingRoutines missing;
  return builder && builder->routines ? *builder->routines : missing;
}

// Media type and subtype of the kind that was built; `fileGraph` says an
// MPEG file graph or the third file route did the build.
std::pair<int32_t, int32_t> MediaTypeOfKind(SourceKindMask k, bool fileGraph, int32_t subtype) {
  // Expects a single kind bit; a mask of two kinds would match no case and come out as the
  // default. Kind 0x40 gives {33, 18} from the MPEG-1 route but {34, 18} from a file graph.
  switch (k) {
    case 0x1: return {1, 0};
    case 0x2: return {2, 0};
    case 0x4: return {3, 0};
    case 0x10: return {4, 0};
    case 0x8: return {17, 0};
    case 0x200: return {18, 1};
    case 0x400: return {18, 2};
    case 0x800: return {18, 3};
    case 0x1000: return {18, 4};
    case 0x10000: return {33, 0};
    case 0x80: return {33, 19};
    case 0x100: return {33, 20};
    case 0x20:
    // The choice between 33 and 34 has consequences later: it selects a different adapter pair,
    // and CheckMpegDecoderRequirement examines type 33 but lets 34 pass.
    case 0x8000: return {fileGraph ? 34 : 33, 17};
    case 0x40: return {fileGraph ? 34 : 33, 18};
    case 0x20000: return {34, 66};
    case 0x200000:
    case 0x400000:
    case 0x800000: return {34, 65};
    case 0x8000000: return {34, 67};
    case 0x10000000: return {49, 0};
    case 0x1ull << 32: return {50, 0};
    case 0x20000000:
    case 0x40000000:
    case 0x80000000:
    case 0x2ull << 32: return {51, 0};
    case 0x40ull << 32: return {52, 0};
    case 0x80ull << 32: return {53, 67};
    // Kinds 0x40000 and 0x80000 land here. The subtype passed in is the engine's current one,
    // which OpenSource set to 0, so it stays 0 unless something stored another during the build.
    default: return {34, subtype};  // file and stream graphs, Windows Media
  }
}

// Which class of media an outside window hears about; -1 for none.
int32_t MediaTypeNotifyClass(int32_t type) {
  // Class 0 is a real answer, so callers have to test for a negative value. Type 53 has no class
  // and therefore causes no message.
  switch (type) {
    case 0: case 17: case 18: case 33: case 34: return 0;
    case 1: case 2: case 3: case 4: return 1;
    case 51: return 2;
    case 49: case 50: case 52: return 3;
    default: return -1;
  }
}

// Decides two things: disc sources skip the early media player route in OpenSource, and the
// navigator and MPEG-1 routines are told about it through their disc argument.
bool IsDiscKinds(SourceKindMask kinds) { return (kinds & SourceKind::kDiscKinds) != 0; }

// The adapter pair of the kind from its creator (none for a negative kind);
// a half that could not be made, or has no creator, is a null adapter, so
// ids 4 and 5 and the forwarding slots never meet null.
void InstallAdapterPair(CMMAPI* engine, int kind, int32_t mediaType, std::unique_ptr<IMediaControlEx>& control,
                        std::unique_ptr<IMediaInfoEx>& info) {
  // Both holders must be empty on entry. Without a creator they are not touched here, so an old
  // adapter would survive the two tests at the end and go on serving the new source.
  if (kind >= 0) {
    const AdapterPairCreator& creator = EngineCreatorTable().adapterPairs[kind];
    if (creator.create) {
      auto pair = creator.create(engine);
      control.reset(pair.first);
      info.reset(pair.second);
      if (!pair.first || !pair.second) {
        const std::string note = "Playvex: no adapter pair for media type " + std::to_string(mediaType) + "\n";
        OutputDebugStringA(note.c_str());
      }
    }
  }
  if (!control) control.reset(new (std::nothrow) CNullMediaControl(engine));
  if (!info) info.reset(new (std::nothrow) CNullMediaInfo(engine));
}

}  // namespace

// The new BSTR belongs to OpenSource from here on, which frees it even when it refuses the path.
HRESULT CMMAPI::Open(const char* path) { return OpenSource(BstrFromAnsi(path)); }

// The reopen flag is raised after the open: the close that starts an open
// over a playing source would clear it, and the first Run would never see
// it.
HRESULT CMMAPI::OpenEx(const char* path, int32_t /*extra*/) {
  const HRESULT hr = OpenSource(BstrFromAnsi(path));
  if (MMAPIOpenSucceeded(hr)) reopenFlag = 1;
  return hr;
}

// A null out pointer reaches the probe as null, which refuses it before
// probing anything.
HRESULT CMMAPI::DetectSourceKind(const char* path, SourceKindMask* kinds) {
  // The probe writes 32 bits, so kinds from bit 32 upwards cannot be reported here. The start
  // value 0 is what the caller gets when the probe fails without writing.
  uint32_t mask = 0;
  const HRESULT hr = RoutinesOf(graphBuilder.get()).ProbeMpegSource(BstrFromAnsi(path), kinds ? &mask : nullptr);
  if (kinds) *kinds = mask;
  return hr;
}

// Runs in a fixed order: close the old source, find the kinds, reload settings, build, check
// decoders, fall back to Windows Media, then install adapters and options. Each callee that
// consumes a path gets its own copy, so path stays valid to the end. Returns 0 for a graph and
// MMAPI_OPENED_IN_MEDIA_PLAYER when the host took the file.
HRESULT CMMAPI::OpenSource(BSTR path_in) {
  OwnedBstr path(path_in);
  TQVGraphBuilder* builder = graphBuilder.get();
  const GraphBuilderOps& ops = EngineCreatorTable().builderOps;
  // A host left by a media-player open holds no graph but would take the
  // next source's calls: close it too.
  if ((builder && builder->graphBuilder) || mediaPlayerHost || mediaType != 0) Close();
  mediaType = 0;
  mediaSubtype = 0;
  sourcePath = path ? path.get() : u"";
  // A null path was turned into an empty one above, so both are refused here. The previous source
  // is closed by then and does not come back.
  if (sourcePath.empty()) return MMAPI_E_CANNOT_RENDER;

  // Must come before the settings are read below, or this open would work with values from before
  // a change.
  GetDXSettingsStore().Reload();
  SourceKindMask kinds = 0;
  if (kindsGiven) {
    kinds = requestedKinds;
  } else {
    uint64_t probed = 0;
    // The result is not looked at. If the probe leaves 0, no kind can match in BuildGraphForKinds,
    // and the source is left to the media player or the Windows Media route.
    RoutinesOf(builder).ProbeSourceFormat(CopyOf(path), &probed);
    kinds = probed;
  }
  if (audioOutputMode != 0 && (kinds & SourceKind::kBuildMode40000)) return MMAPI_E_CANNOT_RENDER;
  // Stored before the build because graph construction reads it through GetOpenKinds.
  openKinds = kinds;

  ReloadSettings();
  ResetFacets();
  // Cleared here so that the test after the build reacts to this open and not to an earlier one.
  audioReconfigured = 0;
  if (builder && ops.releaseExtras) ops.releaseExtras(builder);
  wmpSdkSetting = GetDXSetting("DX_DRM_WMPSDK", 0);

  const int32_t fileType = GetMediaFileType(CopyOf(path));
  // These files do not take the early media player exit. They go through the Windows Media graph
  // first, and the wish for the player is kept in mediaPlayerWanted until then.
  const bool windowsMedia = fileType >= 16 && fileType <= 18;

  bool mediaPlayerWanted = false;
  if (!IsDiscKinds(kinds)) {
    // Mode 1 means yes, 2 means no, and anything else asks bit 2 of the setting. With mode 0, a
    // setting of 3 picks the player (3 & 2 is 2) and a setting of 1 does not.
    const bool use = mediaPlayerMode == 1 ? true : mediaPlayerMode == 2 ? false : (wmpSdkSetting & 2) != 0;
    if (use && !windowsMedia) {
      const HRESULT hr = RenderWithMediaPlayer(CopyOf(path), kinds);
      if (SUCCEEDED(hr)) return MMAPI_OPENED_IN_MEDIA_PLAYER;
      Close();  // the route replaced the pair and made the host
      return hr;
    }
    mediaPlayerWanted = use;
  }

  // Starts as a failure so that a mask of exactly kWindowsMediaOnly skips the build and enters the
  // fallback below.
  HRESULT result = E_FAIL;
  if (kinds != SourceKind::kWindowsMediaOnly) result = BuildGraphForKinds(CopyOf(path), kinds);

  // Also runs after a failed build, where mediaType is still 0 and the check passes. It may turn a
  // successful result into a failure, which leads into the block below with a graph already built.
  const HRESULT check = CheckMpegDecoderRequirement(&result);
  if (FAILED(check)) {
    Close();
    return check;
  }

  if (FAILED(result)) {
    // A graph the decoder check turned down was built all the same: its
    // failing exits close it.
    const bool built = mediaType != 0;
    auto fail = [&](HRESULT hr) {
      if (built) Close();
      return hr;
    };
    // Compares the whole mask, not single bits. A mask of just 0x20000000 ends with its own error,
    // while 0x20000000 combined with 0x40 matches no case and goes on to the Windows Media route.
    switch (kinds) {
      case 0x20000000:
      case 0x1ull << 32:
      case 0x10000000:
      case 0x40ull << 32:
      case 0x8080000:
        return fail(result);
      default:
        break;
    }
    if (audioOutputMode != 0) return fail(MMAPI_E_CANNOT_RENDER);
    // The Windows Media route.
    if (builder) builder->buildFlags = buildFlags & ~kFlagZeq;
    const HRESULT asf = RoutinesOf(builder).BuildAsfGraph(CopyOf(path));
    if (FAILED(asf)) {
      // On a CD-ROM path with no volume label the caller hears that the disc is unreadable, which
      // says more than the error of the Windows Media build.
      if (IsCdromPath(CopyOf(path)) && !GetVolumeLabelOfPath(CopyOf(path))) return fail(MMAPI_E_DISC_UNREADABLE);
      return fail(asf);
    }
    // Reached once the Windows Media graph could be built. With mode 4, file type 17 and no
    // CLSID_QVCVD filter in the graph the file goes to the player; mode 6 does not do this, since
    // its bit 2 blocks it.
    const bool handToPlayer =
        mediaPlayerWanted || ((mediaPlayerMode & 4) && !(mediaPlayerMode & 2) &&
                              !(builder && builder->HasFilterWithClsid(CLSID_QVCVD) == S_OK) && fileType == 17);
    if (handToPlayer) {
      if (builder && ops.releaseExtras) ops.releaseExtras(builder);
      const HRESULT hr = RenderWithMediaPlayer(CopyOf(path), kinds);
      if (SUCCEEDED(hr)) return MMAPI_OPENED_IN_MEDIA_PLAYER;
      Close();
      return hr;
    }
    // Overwrites whatever type a graph turned down by the decoder check left behind, so the
    // adapters chosen below match the Windows Media graph.
    mediaSubtype = 0;
    mediaType = MEDIA_TYPE_FILE;
  }

  // Success path.
  if (mediaType == MEDIA_TYPE_PRIVATE33 || mediaType == MEDIA_TYPE_FILE) filePlayback = 1;
  if (noAudio && builder && ops.removeAudioOutputChain) ops.removeAudioOutputChain(builder);
  if (builder) {
    builder->ClearFilterInstanceCache();
    if (ops.dumpGraphToFile) ops.dumpGraphToFile(builder);
    // The request takes the 64-bit mask as two halves, low one first: kind 0x1ull << 32 is passed
    // as 0 and 1.
    if (ops.playerRequest22)
      ops.playerRequest22(builder, static_cast<uint32_t>(kinds), static_cast<uint32_t>(kinds >> 32));
    if (mediaType == MEDIA_TYPE_BDRE && ops.getSourceControlA) ops.getSourceControlA(builder);
    if ((mediaType == MEDIA_TYPE_BD || mediaType == MEDIA_TYPE_AVCHD) && ops.getSourceControlB)
      ops.getSourceControlB(builder);
    // Set when graph construction called SetAudioReconfigured during this open. The code 0x8008
    // lies in DirectShow's application range, which starts at EC_USER (0x8000).
    if (audioReconfigured) {
      IMediaEventSink* sink = nullptr;
      if (SUCCEEDED(builder->QueryGraphInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
        sink->Notify(0x8008, 0, 0);
        sink->Release();
      }
    }
  }
  // Has to come before ApplyNavigatorOptions, which works on the dvdControl and mediaControl that
  // are installed here.
  CreateMediaAdapters();
  ApplyNavigatorOptions(CopyOf(path));
  if (bookmarkList) bookmarkList->Load();

  if (mediaType == MEDIA_TYPE_DVD && GetDXSetting("CLEARPLAY_ENABLE", 0) != 0) {
    // The old filter goes before a new one is made. Without a creator the open carries on with no
    // filter, but a creator that returns null fails the open and closes the graph.
    contentFilter.reset();
    const ContentFilterCreator& creator = EngineCreatorTable().contentFilter;
    if (creator.create) {
      ClearPlayFilter* filter = creator.create(this, builder, DriveLetterOf(sourcePath));
      if (!filter) {
        Close();
        return E_OUTOFMEMORY;
      }
      // Wrapped together with the creator's destroy function before Init runs, so the engine
      // already owns the filter at that point.
      contentFilter = OwnedPart<ClearPlayFilter>(filter, creator.destroy);
      filter->Init();
    }
  }
  // The latch is set whether or not a window was found, so a failed notification is not repeated
  // at the next open.
  if (!mediaTypeNotified) {
    NotifyMediaTypeWindow(mediaType);
    mediaTypeNotified = 1;
  }
  if (builder) {
    if (ops.removeRejectedAudioDecoder) ops.removeRejectedAudioDecoder(builder);
    if (ops.countActiveDisplays) ops.countActiveDisplays(builder, &activeDisplayCount);
    IBaseFilter* renderer = nullptr;
    // Anything but S_OK counts as no renderer, including success codes such as S_FALSE. A renderer
    // that was handed out is a counted reference and is released separately below.
    if (builder->FindVideoRenderer(&renderer) != S_OK && ops.releaseCustomAllocators)
      ops.releaseCustomAllocators(builder, 1);
    if (renderer) renderer->Release();
  }
  return 0;
}

// Walks the priority table and stops at the first kind whose graph builds, storing its media type
// and subtype. If none does, the error of the last kind tried is returned, or
// MMAPI_E_CANNOT_RENDER when none was tried.
HRESULT CMMAPI::BuildGraphForKinds(BSTR path_in, SourceKindMask kinds) {
  OwnedBstr path(path_in);
  TQVGraphBuilder* builder = graphBuilder.get();
  GraphBuildRoutines& routines = RoutinesOf(builder);
  // Writes to the builder's copy and leaves the engine's buildFlags alone, so the next kind starts
  // again from the same base.
  auto setBuilderFlags = [&](uint32_t flags) {
    if (builder) builder->buildFlags = flags;
  };
  const uint32_t low = static_cast<uint32_t>(kinds);
  const uint32_t high = static_cast<uint32_t>(kinds >> 32);
  const int32_t disc = IsDiscKinds(kinds) ? 1 : 0;
  const bool fileGraphC = (kinds & SourceKind::kFileGraphC) != 0;
  bool fileGraphBuilt = false;

  // The usual mode is 0xC0000, which is 0x80000 and 0x40000 together. A mask with kBuildMode40000
  // keeps just 0x40000, and so do kinds 0x1 and 0x10 when noAudio is set.
  auto modeFor = [&](SourceKindMask k) -> uint32_t {
    if (kinds & SourceKind::kBuildMode40000) return 0x40000;
    if ((k == 0x1 || k == 0x10) && noAudio) return 0x40000;
    return 0xC0000;
  };
  // Serves kind 0x4 and, as the last choice, 0x20 and 0x8000. A mask with kMpeg2Route forces mode
  // 0x80000 before modeFor is asked.
  auto navigator3Route = [&](SourceKindMask k) {
    setBuilderFlags((buildFlags & ~kFlagZeq) | 0x1000000);
    const uint32_t mode = (kinds & SourceKind::kMpeg2Route) ? 0x80000 : modeFor(k);
    return routines.BuildNavigatorGraph(mode, disc);
  };
  // Builds with the video facet's hardware decode preference set to 0 and puts the old value back
  // whether or not the build succeeded. With DX_MPEG1_DxVA at 1, or with no video facet, the
  // preference is left alone.
  auto mpeg1Route = [&](SourceKindMask k) {
    setBuilderFlags(buildFlags);
    if (GetDXSettingFrom(HKEY_LOCAL_MACHINE, "DX_MPEG1_DxVA") == 1 || !videoFacet)
      return routines.BuildMpeg1Graph(modeFor(k), disc);
    int32_t saved = 0;
    videoFacet->GetHardwareDecodePreference(&saved);
    videoFacet->SetHardwareDecodePreference(0);
    const HRESULT hr = routines.BuildMpeg1Graph(modeFor(k), disc);
    videoFacet->SetHardwareDecodePreference(saved);
    return hr;
  };
  auto fileC = [&]() {
    fileGraphBuilt = true;
    return routines.BuildFileGraphC(CopyOf(path));
  };

  HRESULT result = MMAPI_E_CANNOT_RENDER;
  const SourceKindMask* priority = SourceKindPriorityTable();
  // The table decides the order, not the position of the bits in the mask. An empty mask leaves at
  // once with the initial error.
  for (int index = 0; index < kSourceKindPriorityCount && kinds != 0; ++index) {
    const SourceKindMask k = priority[index] & kinds;
    if (k == 0) continue;
    HRESULT hr;
    bool tried = true;
    // Reset for each kind; otherwise a file graph that failed earlier could give a later navigator
    // graph type 34 instead of 33.
    fileGraphBuilt = false;
    switch (k) {
      case 0x1:
        // Changes the engine's own flags, so the bit stays on for kinds tried after this one
        // fails. ReloadSettings clears it at the next open.
        buildFlags |= 0x02000000;
        setBuilderFlags(buildFlags);
        hr = routines.BuildNavigatorGraph(modeFor(k), disc);
        break;
      case 0x2:
        setBuilderFlags(buildFlags | 0x200000);
        hr = routines.BuildNavigatorGraph((kinds & SourceKind::kBuildMode40000) ? 0x40000 : 0xC0000, disc);
        break;
      case 0x10:
        setBuilderFlags(buildFlags);
        hr = routines.BuildNavigatorGraph(modeFor(k), disc);
        break;
      case 0x4:
        hr = navigator3Route(k);
        break;
      case 0x8:
        setBuilderFlags(buildFlags & ~kFlagZeq);
        hr = routines.BuildCdgGraph(CopyOf(path));
        break;
      case 0x20:
      case 0x8000:
        // Skips 0x20 but not 0x8000. Since tried is false, the error of an earlier kind is kept as
        // the result.
        if (k == 0x20 && mpegSplitterOption) {
          tried = false;
          break;
        }
        setBuilderFlags(buildFlags & ~kFlagZeq);
        // The third file route comes first, then the MPEG file graph if one of the two settings or
        // the mask asks for it, and the navigator last. The first two give media type 34, the
        // navigator 33.
        if (fileGraphC) {
          hr = fileC();
        } else if (GetDXSetting("DX_MPEG_SourceFilter", 0) == 1 || (kinds & SourceKind::kPreferMpegFile) ||
                   (GetDXSetting("DX_QuarticsSupport", 0) & 1)) {
          hr = routines.BuildMpegFileGraph(CopyOf(path));
          fileGraphBuilt = true;
          if (SUCCEEDED(hr) && (kinds & SourceKind::kPreferMpegFile)) mpegFileGraphUsed = 1;
        } else {
          hr = navigator3Route(k);
        }
        break;
      case 0x40:
        setBuilderFlags(buildFlags & ~kFlagZeq);
        if (fileGraphC) {
          hr = fileC();
        } else if (mpegSplitterOption) {
          tried = false;
        } else {
          // The failure value sends the code on to the MPEG-1 route when the source filter setting
          // is not 1.
          hr = E_FAIL;
          if (GetDXSetting("DX_MPEG_SourceFilter", 0) == 1) {
            hr = routines.BuildMpegFileGraph(CopyOf(path));
            // Set on success alone, because a failure falls through to the MPEG-1 route, whose
            // graph must be reported as type 33 and not 34.
            fileGraphBuilt = SUCCEEDED(hr);
          }
          if (FAILED(hr)) hr = mpeg1Route(k);
        }
        break;
      case 0x200:
      case 0x400:
      case 0x800:
      case 0x1000:
        // Raised before mpeg1Route copies the engine's flags to the builder, so that build already
        // sees the bit.
        buildFlags |= 0x00800000;
        hr = fileGraphC ? fileC() : mpeg1Route(k);
        break;
      case 0x80:
      case 0x100:
      case 0x10000:
        setBuilderFlags(buildFlags & ~kFlagZeq);
        hr = routines.BuildNavigatorGraph(0x80000, disc);
        break;
      case 0x2000:
        // Ends the whole search: kinds that come later in the table are not tried, even if their
        // bits are set.
        return MMAPI_E_KIND_REFUSED;
      case 0x20000:
      case 0x8000000:
        setBuilderFlags(buildFlags & ~kFlagZeq);
        hr = routines.BuildAvcGraph(CopyOf(path));
        break;
      case 0x200000:
      case 0x400000:
      case 0x800000:
        setBuilderFlags(buildFlags & ~kFlagZeq);
        hr = routines.BuildFileGraphB(CopyOf(path));
        break;
      case 0x40000:
        setBuilderFlags(buildFlags & ~kFlagZeq);
        hr = routines.BuildFileGraphA(kFileSourceA, CopyOf(path));
        break;
      case 0x80000:
        setBuilderFlags(buildFlags & ~kFlagZeq);
        // A mask of exactly 0x80000 uses the plain file routine. With any other bit beside it, as
        // in 0x8080000, the stream routine is called and gets both halves of the full mask.
        hr = kinds == 0x80000 ? routines.BuildFileGraphA(CLSID_QVSTREAM, CopyOf(path))
                              : routines.BuildStreamGraph(low, high, CopyOf(path));
        break;
      case 0x10000000:
        setBuilderFlags(buildFlags & ~kFlagZeq);
        hr = routines.BuildBdreGraph();
        // Undone on failure so that the next kind in the table builds without the overrides of
        // this attempt. The other disc routes below that test for a failure do the same.
        if (FAILED(hr) && builder) builder->RestoreClsidOverrides();
        break;
      case 0x20000000:
      case 0x40000000:
      case 0x80000000:
      case 0x2ull << 32:
        setBuilderFlags(buildFlags & ~kFlagZeq);
        // Four kinds share this routine, so it receives the full mask in two halves instead of the
        // single kind.
        hr = routines.BuildHdDvdGraph(CopyOf(path), low, high);
        if (FAILED(hr) && builder) builder->RestoreClsidOverrides();
        break;
      case 0x1ull << 32:
        setBuilderFlags(buildFlags & ~kFlagZeq);
        hr = routines.BuildBdromGraph(CopyOf(path));
        if (FAILED(hr) && builder) builder->RestoreClsidOverrides();
        break;
      case 0x40ull << 32:
        setBuilderFlags(buildFlags & ~kFlagZeq);
        hr = routines.BuildAvchdGraph();
        if (FAILED(hr) && builder) builder->RestoreClsidOverrides();
        break;
      case 0x80ull << 32:
        setBuilderFlags(buildFlags & ~kFlagZeq);
        hr = routines.BuildVMediaGraph(CopyOf(path));
        break;
      default:
        tried = false;
        break;
    }
    // A skipped kind leaves result as it was, so the caller still sees the error of the last real
    // attempt.
    if (!tried) continue;
    result = hr;
    if (hr >= 0) {
      mediaType = MEDIA_TYPE_FILE;
      const auto [type, subtype] = MediaTypeOfKind(k, fileGraphBuilt, mediaSubtype);
      mediaType = type;
      mediaSubtype = subtype;
      // Needs the media type just stored. Its answer is ignored, so a failed fix does not undo the
      // graph.
      routines.ApplyDecoderFixes(mediaType);
      return hr;
    }
  }
  return result;
}

// Computes buildFlags from the settings. Once the decoder caps can be read, exactly one of 0x100,
// 0x1, 0x40 and 0x20 is added; otherwise the call returns 1 with none of them set.
HRESULT CMMAPI::ReloadSettings() {
  // Starting from zero also drops the bits that BuildGraphForKinds added for kinds tried in the
  // previous open.
  buildFlags = 0;
  if (GetDXSettingFrom(HKEY_LOCAL_MACHINE, "UMS21") == 0) buildFlags |= 0x80;
  if (GetDXSettingFrom(HKEY_LOCAL_MACHINE, "DX_ASFReader") != 0) buildFlags |= 0x200;
  if (GetDXSettingFrom(HKEY_LOCAL_MACHINE, "DX_UseZeqFilter") != 0) buildFlags |= kFlagZeq;
  uint8_t caps[8] = {};
  if (!audioControl || FAILED(audioControl->GetDecoderCaps(caps))) return 1;
  if (caps[2] & 1) {
    buildFlags |= 0x100;
    return 0;
  }
  int32_t value = 0;
  if (ReadDXSettingFromHive(HKEY_LOCAL_MACHINE, "DSAUREN", value) && value == 1) {
    buildFlags |= 0x1;
    return 0;
  }
  // Cleared because the read above may have left a value. If DSAUREN held 2 and the next setting
  // were absent, the stale 2 would select 0x40 instead of 0x20.
  value = 0;
  ReadDXSettingFromHive(HKEY_LOCAL_MACHINE, "AU_REMOVE_IFCAPS", value);
  // Looks at the two low bits alone: 2 and 6 give 0x40, while 0, 1 and 3 give 0x20.
  buildFlags |= (value & 3) == 2 ? 0x40 : 0x20;
  return 0;
}

// A DX_MPEG_RequireQVVSD of 0 turns the check off. Otherwise types 1, 3, 4, 18 and the pair 33/17
// need the CLSID_QVVSD filter in the graph, and its absence ends the open.
HRESULT CMMAPI::CheckMpegDecoderRequirement(HRESULT* result) {
  const int32_t required = GetDXSettingFrom(HKEY_LOCAL_MACHINE, "DX_MPEG_RequireQVVSD");
  if (required == 0) return 0;
  const bool present = graphBuilder && graphBuilder->HasFilterWithClsid(CLSID_QVVSD) == S_OK;
  switch (mediaType) {
    case 1: case 3: case 4: case 18:
      return present ? 0 : MMAPI_E_DECODER_MISSING;
    case 33:
      if (mediaSubtype == 17) return present ? 0 : MMAPI_E_DECODER_MISSING;
      // The pair 33/18 has a softer rule. With the setting at 1, result becomes a failure but the
      // return value is 0, so OpenSource tries its Windows Media route; with 2 or 3 the open ends.
      if (mediaSubtype == 18 && !present) {
        if (result) *result = MMAPI_E_DECODER_REJECTED;
        return (required & 2) ? MMAPI_E_DECODER_MISSING : 0;
      }
      return 0;
    default:
      return 0;
  }
}

// Refreshes the engine's interface pointers first and then makes the adapters, so a creator that
// is handed the engine finds the pointers of the new graph.
HRESULT CMMAPI::CreateMediaAdapters() {
  TQVGraphBuilder* builder = graphBuilder.get();
  switch (mediaType) {
    case 1: case 2: case 3: case 18: case 33: case 49: case 50: case 51: case 52: case 53:
      if (builder) {
        // The field is emptied before the release, so it does not keep a released pointer if the
        // new graph lacks the interface.
        if (dvdControl) std::exchange(dvdControl, nullptr)->Release();
        if (dvdInfo) std::exchange(dvdInfo, nullptr)->Release();
        builder->QueryGraphInterface(IID_IDvdControl2, reinterpret_cast<void**>(&dvdControl));
        builder->QueryGraphInterface(IID_IDvdInfo2, reinterpret_cast<void**>(&dvdInfo));
      }
      break;
    default:
      break;
  }
  if (builder) {
    if (graphMediaControl) std::exchange(graphMediaControl, nullptr)->Release();
    builder->QueryGraphInterface(IID_IMediaControl, reinterpret_cast<void**>(&graphMediaControl));
  }
  // Both halves must be empty before InstallAdapterPair, which fills in null adapters only where
  // it finds nothing.
  mediaControl.reset();
  mediaInfo.reset();

  // Types without a case below, such as 4, keep -1 and get two null adapters.
  int kind = -1;
  switch (mediaType) {
    case 1: case 53: kind = static_cast<int>(AdapterPairKind::kType1); break;
    case 2: kind = static_cast<int>(AdapterPairKind::kType2); break;
    case 3: kind = static_cast<int>(altType3 ? AdapterPairKind::kType3Alt : AdapterPairKind::kType3); break;
    case 17: kind = static_cast<int>(AdapterPairKind::kType17); break;
    case 18: kind = static_cast<int>(AdapterPairKind::kType18); break;
    case 33: kind = static_cast<int>(AdapterPairKind::kType33); break;
    case 34:
      // Type 34 covers several kinds of graph, so the source filter in use decides between its two
      // pairs. Without a builder the ordinary pair is taken.
      kind = static_cast<int>(builder && builder->GetSourceFilterKind() == 11 ? AdapterPairKind::kType34Alt
                                                                              : AdapterPairKind::kType34);
      break;
    case 49: kind = static_cast<int>(AdapterPairKind::kType49); break;
    case 50: case 52: kind = static_cast<int>(AdapterPairKind::kType50); break;
    case 51: kind = static_cast<int>(AdapterPairKind::kType51); break;
    default: break;
  }
  InstallAdapterPair(this, kind, mediaType, mediaControl, mediaInfo);
  return 0;
}

HRESULT CMMAPI::ApplyNavigatorOptions(BSTR path_in) {
  OwnedBstr path(path_in);
  // The directory is passed on only when a null adapter is installed; for other adapters the cast
  // gives null and the step is skipped. A null path is passed as an empty string.
  if (auto* control = dynamic_cast<CNullMediaControl*>(mediaControl.get()))
    control->SetDVDDirectory(path ? path.get() : u"");
  const int32_t resetOnStop = GetDXSettingFrom(HKEY_LOCAL_MACHINE, "DX_ResetOnStop");
  // The control was fetched anew for this graph, so the options have to be set again after each
  // open.
  if (dvdControl) {
    dvdControl->SetOption(DVD_ResetOnStop, resetOnStop != 0);
    dvdControl->SetOption(DVD_NotifyParentalLevelChange, TRUE);
    dvdControl->SetOption(DVD_HMSF_TimeCodeEvents, TRUE);
  }
  TQVGraphBuilder* builder = graphBuilder.get();
  if (!builder) return 0;
  const GraphBuilderOps& ops = EngineCreatorTable().builderOps;
  if (builder->HasDecoderControl() && audioControl) audioControl->SetSpeakerMode(0xFFFF0000u);
  if (builder->HasVideoWindow() && videoFacet) videoFacet->PutAutoShow(0);
  if (ops.applyAspectRatioMode) ops.applyAspectRatioMode(builder);
  RoutinesOf(builder).LoadDecoderAudioState();
  if (GetDXSetting("DX_EnableQVWenu", 0) != 0 && ops.getDeinterlaceOption)
    ops.getDeinterlaceOption(builder, CopyOf(path));
  return 0;
}

// Returns 0 once a target window was found, even if that window did not answer in time, and 1 when
// there is no title, no class or no window.
HRESULT CMMAPI::NotifyMediaTypeWindow(int32_t media_type) {
  std::string title;
  if (!RegReadSettingString(HKEY_LOCAL_MACHINE, "DX_WINDCAP_FOR_MTYPE", title, 260) || title.empty()) return 1;
  const int32_t notifyClass = MediaTypeNotifyClass(media_type);
  if (notifyClass < 0) return 1;
  if (HWND window = FindWindowA(nullptr, title.c_str())) {
    // The window may belong to another process. The limit of 1000 milliseconds and the hung-window
    // flag keep an unresponsive one from blocking the open.
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(window, WM_MEDIA_TYPE_CLASS, static_cast<WPARAM>(notifyClass), 0, SMTO_ABORTIFHUNG, 1000,
                        &answer);
    return 0;
  }
  // With no ordinary window of that title, the same title is looked up on the bus and the same
  // message is sent there.
  const std::string busName = lumi::bus::FindWindowByTitle(title);
  if (busName.empty()) return 1;
  lumi::bus::SendToWindow(busName, WM_MEDIA_TYPE_CLASS, static_cast<WPARAM>(notifyClass), 0, 1000, nullptr);
  return 0;
}

// Clears the old pair and host, installs the media player pair and then creates the host. A
// failure can leave the new pair and a half-ready host in place, so the caller has to call Close,
// as both calls in OpenSource do.
HRESULT CMMAPI::RenderWithMediaPlayer(BSTR path_in, SourceKindMask kinds) {
  OwnedBstr path(path_in);
  if (graphBuilder) graphBuilder->ClearFilterInstanceCache();
  mediaControl.reset();
  mediaInfo.reset();
  mediaPlayerHost.reset();
  InstallAdapterPair(this, static_cast<int>(AdapterPairKind::kMediaPlayer), mediaType, mediaControl, mediaInfo);
  CWmpHost* host = nullptr;
  const HRESULT hr = CreateVideoWindow(kinds, &host);
  if (FAILED(hr)) return hr;
  if (!host) return E_OUTOFMEMORY;
  // Set before the file is opened, so the host already has the container when opening starts.
  host->SetCallback(callbackContainer);
  return host->OpenMedia(CopyOf(path));
}

// The host is stored in the engine and lent through host_out before the player is created. If
// CreatePlayer fails, the host therefore still exists until Close or the next reset.
HRESULT CMMAPI::CreateVideoWindow(SourceKindMask kinds, CWmpHost** host_out) {
  const PartCreator<CWmpHost>& creator = EngineCreatorTable().mediaPlayerHost;
  if (host_out) *host_out = nullptr;
  if (!creator.create) return E_NOTIMPL;  // no media player in this build
  mediaPlayerHost = creator.Make(this);
  if (host_out) *host_out = mediaPlayerHost.get();
  if (!mediaPlayerHost) return E_OUTOFMEMORY;
  // A RECT holds edges and not a size, so this describes an area 890 wide and 500 high.
  const RECT rect{10, 30, 900, 530};
  // A null parent is the desktop here.
  mediaPlayerHost->CreateHostWindow("QVVideoWindow", nullptr, rect,
                                    WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  return mediaPlayerHost->CreatePlayer(kinds);
}
