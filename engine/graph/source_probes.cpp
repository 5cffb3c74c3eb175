// Source format detection: the outside format detector, the navigators'
// probes and requests, the system file reader's view of MPEG files, and a
// disc's identity by path. Each step works on its own copy of the path;
// failing steps only leave bits unset.
#include "com/com_runtime.h"
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "core/engine_module.h"
#include "core/filter_catalogue.h"
#include "graph/dshow_helpers.h"
#include "graph/format_detector.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_routines.h"
#include "graph/private_interfaces.h"
#include "paths/paths.h"
#include "types/text.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

// Stored only when the mask is still 0 after the last step, so callers can tell a finished search
// without a match from a mask that was never filled.
constexpr uint64_t kNothingRecognised = 1ull << 63;

// The graph's interface, else that of the navigator instance the cache
// makes outside any graph.
HRESULT NavigatorInterface(TQVGraphBuilder& b, REFCLSID navigator, REFIID iid, ComPtr<IUnknown>& out) {
  // Drops whatever the caller's pointer held, so a failed lookup can't leave an older interface in
  // it.
  out.Reset();
  if (SUCCEEDED(b.QueryGraphInterface(iid, out.OutVoid())) && out) return S_OK;
  // An instance obtained this way belongs to the cache and can outlive the call; ProbeAvchdSource
  // removes its own again when the source doesn't match.
  return b.instanceCache.QueryByClsid(navigator, iid, out.OutVoid());
}

// Turns the detector's code into a mask bit. Codes 11 and 12 share a bit, as do 14 and 15. Codes
// 2, 3, 4 and 16 give 0 here because DetectWithFormatDetector asks the navigator about them.
uint64_t DetectorBits(int32_t code) {
  switch (code) {
    case 1: return 0x1;
    case 5: return 0x8;
    case 6: return 0x200;
    case 7: return 0x400;
    case 8: return 0x800;
    case 9: return 0x1000;
    case 10: return 0x20000000;
    case 11:
    case 12: return 1ull << 32;
    // 64 shifted by 32 is bit 38, the same bit that ProbeAvchdSource sets. The shift needs a
    // 64-bit operand, since a 32-bit one can't hold the result.
    case 13: return 64ull << 32;
    case 14:
    case 15: return 0x10000000;
    default: return 0;
  }
}

// Owns one library handle and frees it at the end of the scope, so each early return in
// DetectWithFormatDetector unloads the module. A null handle is allowed and is not freed.
class LoadedModule {
 public:
  explicit LoadedModule(HMODULE module) : module_(module) {}
  ~LoadedModule() {
    if (module_) FreeLibrary(module_);
  }
  // Two copies would free the same handle twice, so copying is ruled out.
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

// Returns a handle the caller must free, or null when the library is found in neither place.
HMODULE LoadFormatDetector() {
  constexpr const char* kName = "QVFormatDetector.dll";
  const std::string folder = EngineModuleFolder();
  // The module search starts in the program's folder: an engine that lies
  // there is searched once, by that search.
  if (!folder.empty() && folder != lumi::DirectoryOf(lumi::ProgramPath())) {
    // A failed load from the engine's folder is not final: the general search below still gets its
    // turn.
    if (HMODULE module = LoadLibraryA((folder + "/" + kName).c_str())) return module;
  }
  return LoadLibraryA(kName);  // the module search, never the working folder
}

}  // namespace

// Runs the probes from the outside detector to the AVCHD navigator and stops early once the
// detector yields bits. The path is attached before the mask is checked, so the early return is
// covered too.
HRESULT GraphRoutines::ProbeSourceFormat(BSTR path_in, uint64_t* mask) {
  lumi::BStr path;
  path.Attach(path_in);
  if (!mask) return E_INVALIDARG;
  *mask = 0;
  // Remembers that the detector ran but gave no bits; the AVCHD probe is then left out further
  // down.
  bool detectorAnswered = false;
  if (SUCCEEDED(DetectWithFormatDetector(CopyOfPath(path), mask))) {
    if (*mask != 0) return S_OK;
    detectorAnswered = true;
  }
  if (FAILED(ProbeByNavigatorRequest(CopyOfPath(path), mask))) {
    uint32_t low = 0;
    // The fallback fills only 32 bits, so it replaces the low half of the mask and keeps the high
    // half: 0x100000005 with a new low part of 0x20 becomes 0x100000020. If it fails too, the low
    // half becomes 0.
    ProbeByPathInterface(CopyOfPath(path), &low);
    *mask = (*mask & ~0xFFFFFFFFull) | low;
  }
  // Either of these two bits calls for a look at the streams, and the result is added to them:
  // 0x20 with video only becomes 0x4020.
  if (*mask & 0x60) {
    uint32_t streams = 0;
    ProbeMpegStreams(CopyOfPath(path), &streams);
    *mask |= streams;
  }
  if (*mask == 0) {
    // Without an engine the probe is still made; only a playback word of 1 or an answer from the
    // detector holds it back.
    if (!detectorAnswered && !(b.engine && b.engine->GetFilePlaybackWord() == 1))
      ProbeAvchdSource(CopyOfPath(path), mask);
    if (*mask == 0) *mask = kNothingRecognised;
  }
  return S_OK;
}

HRESULT GraphRoutines::DetectWithFormatDetector(BSTR path_in, uint64_t* mask) {
  lumi::BStr path;
  path.Attach(path_in);
  if (!mask) return E_INVALIDARG;
  // Declared before the detector is created, so the library is unloaded after the Release at the
  // end. The detector's code must not be unloaded while the object is in use.
  LoadedModule module(LoadFormatDetector());
  if (!module.get()) return E_FAIL;
  auto create = reinterpret_cast<CreateDetectorFunction>(GetProcAddress(module.get(), LUMI_FORMAT_DETECTOR_EXPORT));
  if (!create) return E_FAIL;
  FormatDetector* detector = nullptr;
  create(&detector);
  if (!detector) return E_FAIL;
  IUnknown* extension = nullptr;  // the engine keeps its reference
  int32_t code = 0;
  // Each step runs only if the ones before it went well, and all outcomes meet at the single
  // Release below.
  bool ok = b.engine && SUCCEEDED(b.engine->QueryExtension(&extension));
  ok = ok && SUCCEEDED(detector->Attach(extension));
  BSTR copy = ok ? CopyOfPath(path) : nullptr;
  ok = ok && SUCCEEDED(detector->Detect(copy, &code));
  // The copy is still null when an earlier step failed, which SysFreeString accepts.
  SysFreeString(copy);
  if (ok) {
    *mask |= DetectorBits(code);
    // The request clears the mask and fills it itself. Its result is not passed on, so the
    // detector still counts as having answered when the navigator finds nothing.
    if (code == 2 || code == 3 || code == 4 || code == 16) ProbeByNavigatorRequest(CopyOfPath(path), mask);
  }
  detector->Release();
  return ok ? S_OK : E_FAIL;
}

HRESULT GraphRoutines::ProbeByNavigatorRequest(BSTR path_in, uint64_t* mask) {
  lumi::BStr path;
  path.Attach(path_in);
  if (!mask) return E_INVALIDARG;
  *mask = 0;
  ComPtr<IUnknown> navigator;
  HRESULT hr = NavigatorInterface(b, CLSID_QVNAVX, priv::NavigatorRequest::kIid, navigator);
  if (FAILED(hr)) return PassHResult(hr);
  // The answer is kept aside because the drive request that follows has no say in the result. The
  // path and the mask both go with size 0.
  const HRESULT answer = CallPrivate<priv::NavigatorRequest::Request>(
      navigator.Get(), 20u, static_cast<void*>(path.Get()), 0u, static_cast<void*>(mask), 0u,
      static_cast<uint32_t*>(nullptr));
  // The drive a native path lies on is its mount's letter; URLs and UNC
  // paths have none.
  if (const char letter = DriveLetterOf(path.Str())) {
    // The navigator gets the drive as a number counted from A, so the letter D is sent as 3.
    uint8_t drive = static_cast<uint8_t>(letter - 'A');
    CallPrivate<priv::NavigatorRequest::Request>(navigator.Get(), 2u, static_cast<void*>(&drive), 1u,
                                                 static_cast<void*>(nullptr), 0u, static_cast<uint32_t*>(nullptr));
  }
  return answer;
}

HRESULT GraphRoutines::ProbeByPathInterface(BSTR path_in, uint32_t* mask) {
  lumi::BStr path;
  path.Attach(path_in);
  if (!mask) return E_INVALIDARG;
  *mask = 0;
  ComPtr<IUnknown> navigator;
  HRESULT hr = NavigatorInterface(b, CLSID_QVNAVX, priv::NavigatorRequest::kIid, navigator);
  if (FAILED(hr)) return PassHResult(hr);
  ComPtr<IUnknown> byPath;
  // The wide path is tried first. If the interface is missing or its probe fails, the same
  // navigator is asked with UTF-8 text instead.
  if (lumi::QueryPrivate(navigator.Get(), priv::NavigatorPath::kIid, byPath) == S_OK &&
      SUCCEEDED(CallPrivate<priv::NavigatorPath::ProbePath>(byPath.Get(), static_cast<const char16_t*>(path.Get()), mask)))
    return S_OK;
  const std::string text = lumi::Utf16ToUtf8(path.Str());
  return CallPrivate<priv::NavigatorRequest::ProbePath>(navigator.Get(), text.c_str(), mask);
}

namespace {

// Video and audio outputs of the MPEG-2 splitter behind the reader, in a
// graph made for the look: 0x4000 video only, 0x100000 audio only.
uint32_t ProgramStreamBits(IBaseFilter* reader) {
  // The graph is private to this call and is used only to connect the reader to a splitter. Any
  // failure gives 0, the same as a stream with both kinds or neither.
  ComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid())))
    return 0;
  ComPtr<IBaseFilter> splitter;
  if (FAILED(CoCreateInstance(CLSID_MMSPLITTER, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, splitter.OutVoid())))
    return 0;
  uint32_t bits = 0;
  // Both filters have to be in the graph before they can be connected, and the first failure skips
  // the rest.
  if (SUCCEEDED(graph->AddFilter(reader, u"Source Filter")) &&
      SUCCEEDED(graph->AddFilter(splitter.Get(), u"Mpeg-2 Splitter")) &&
      SUCCEEDED(ConnectFiltersDirect(reader, splitter.Get(), nullptr))) {
    bool video = false, audio = false;
    for (OutputPinEnumerator o(splitter.Get()); !o.end; o.Next()) {
      for (MediaTypeEnumerator t(o.current); !t.end; t.Next()) {
        // The flags gather over all pins and all their media types, so a single video type on one
        // pin is enough to rule out the audio-only answer.
        video = video || t.current->majortype == MEDIATYPE_Video;
        audio = audio || t.current->majortype == MEDIATYPE_Audio;
      }
    }
    if (video && !audio) bits = 0x4000;
    if (audio && !video) bits = 0x100000;
  }
  // The reader belongs to the caller, so it is taken out before the graph goes. Both removals also
  // run when an add or the connection failed.
  graph->RemoveFilter(reader);
  graph->RemoveFilter(splitter.Get());
  return bits;
}

// Compares the subtype alone; the major type plays no part.
bool Offers(IPin* pin, REFGUID subtype) {
  for (MediaTypeEnumerator t(pin); !t.end; t.Next())
    if (t.current->subtype == subtype) return true;
  return false;
}

}  // namespace

HRESULT GraphRoutines::ProbeMpegStreams(BSTR path_in, uint32_t* mask) {
  lumi::BStr path;
  path.Attach(path_in);
  if (!mask) return E_INVALIDARG;
  *mask = 0;
  ComPtr<IBaseFilter> reader;
  ComPtr<IFileSourceFilter> file;
  HRESULT hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reader.OutVoid());
  if (SUCCEEDED(hr)) hr = reader->QueryInterface(IID_IFileSourceFilter, file.OutVoid());
  if (SUCCEEDED(hr)) hr = file->Load(path.Get(), nullptr);
  if (FAILED(hr)) return PassHResult(hr);
  std::vector<ComPtr<IPin>> outputs;
  // The pins are gathered first, so this walk is over before ProgramStreamBits puts the reader
  // into a graph and connects it.
  for (OutputPinEnumerator o(reader.Get()); !o.end; o.Next()) outputs.emplace_back(o.current);
  // The first pin with a known subtype decides, and on each pin MPEG-1 audio is tested before
  // video.
  for (auto& pin : outputs) {
    if (Offers(pin.Get(), MEDIASUBTYPE_MPEG1Audio)) {
      *mask = 0x100000;
      break;
    }
    if (Offers(pin.Get(), MEDIASUBTYPE_MPEG1Video)) {
      *mask = 0x4000;
      break;
    }
    // The splitter look needs a graph of its own, so it is made only when the machine-wide setting
    // is 1. Otherwise a program stream adds no bits.
    if (Offers(pin.Get(), MEDIASUBTYPE_MPEG2_PROGRAM) &&
        GetDXSettingFrom(HKEY_LOCAL_MACHINE, "DX_MethodForDetectMpeg") == 1) {
      *mask = ProgramStreamBits(reader.Get());
      break;
    }
  }
  return S_OK;
}

// A shorter form of ProbeSourceFormat for 32-bit masks, without the detector and the AVCHD step.
// Failed probes still return S_OK, so callers must read the mask: 0 means nothing was found.
HRESULT GraphRoutines::ProbeMpegSource(BSTR path_in, uint32_t* mask) {
  lumi::BStr path;
  path.Attach(path_in);
  if (!mask) return E_INVALIDARG;
  *mask = 0;
  ProbeByPathInterface(CopyOfPath(path), mask);
  if (*mask & 0x60) {
    uint32_t streams = 0;
    ProbeMpegStreams(CopyOfPath(path), &streams);
    *mask |= streams;
  }
  return S_OK;
}

HRESULT GraphRoutines::ProbeAvchdSource(BSTR path_in, uint64_t* mask) {
  lumi::BStr path;
  path.Attach(path_in);
  if (!mask) return E_INVALIDARG;
  *mask = 0;
  ComPtr<IUnknown> probe;
  HRESULT hr = NavigatorInterface(b, CLSID_QVAVCHDNAV, priv::AvchdProbe::kIid, probe);
  if (FAILED(hr)) return PassHResult(hr);
  // The call returns a yes or no, not an HRESULT: nonzero means the path is AVCHD.
  if (CallPrivate<priv::AvchdProbe::IsAvchd>(probe.Get(), static_cast<const char16_t*>(path.Get()), 0u) != 0) {
    *mask = 64ull << 32;
  } else {
    // No navigator stays alive for a source of another kind.
    probe.Reset();
    // The local reference has to go before this, or it would keep the navigator alive after the
    // cache lets go of it.
    b.instanceCache.Remove(CLSID_QVAVCHDNAV);
  }
  return S_OK;
}

HRESULT GraphRoutines::GetDiscIdWith(REFCLSID navigatorClsid, BSTR path_in, uint64_t* id) {
  lumi::BStr path;
  path.Attach(path_in);
  if (!id) return E_INVALIDARG;
  *id = 0;
  ComPtr<IUnknown> info;
  HRESULT hr = NavigatorInterface(b, navigatorClsid, IID_IDvdInfo2, info);
  if (FAILED(hr)) return PassHResult(hr);
  ULONGLONG value = 0;
  // The pointer was queried as IDvdInfo2 and only stored as IUnknown, so the cast back is valid.
  // The value starts at 0, so a call that fails without writing leaves the id at 0.
  hr = static_cast<IDvdInfo2*>(static_cast<IUnknown*>(info.Get()))->GetDiscID(path.Get(), &value);
  *id = value;
  return hr;
}

HRESULT GraphRoutines::GetDiscInfoForKind(BSTR path_in, uint64_t* id, uint64_t kind) {
  lumi::BStr path;
  path.Attach(path_in);
  if (!id) return E_INVALIDARG;
  *id = 0;
  const GUID* readers[] = {&CLSID_QVNAVX, &CLSID_QVBDROMNAV, &CLSID_QVBDRENAV, &CLSID_QVAVCHDNAV, &CLSID_QVHDDVDNAV};
  // The kind is compared whole, not bit by bit: 0x1 picks a single navigator, while 0x21 matches
  // no row and all readers are tried.
  const GUID* only = kind == 0x20000000        ? &CLSID_QVHDDVDNAV
                     : kind == 0x1             ? &CLSID_QVNAVX
                     : kind == 0x10000000      ? &CLSID_QVBDRENAV
                     : kind == (1ull << 32)    ? &CLSID_QVBDROMNAV
                     : kind == (64ull << 32)   ? &CLSID_QVAVCHDNAV
                                               : nullptr;
  if (only) {
    GetDiscIdWith(*only, CopyOfPath(path), id);
  } else {
    // The readers are asked in the order of the list until one gives a nonzero id; later ones are
    // then not asked.
    for (const GUID* reader : readers) {
      GetDiscIdWith(*reader, CopyOfPath(path), id);
      if (*id != 0) break;
    }
  }
  // The calls' own results are dropped and the id decides alone, so an id of 0 is reported as a
  // failure.
  return *id != 0 ? S_OK : E_FAIL;
}
