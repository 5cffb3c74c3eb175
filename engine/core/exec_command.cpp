// CMMAPI::ExecCommand: the table of commands and their handlers.
#include "core/exec_command.h"

#include <array>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "core/command_targets.h"
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "graph/private_interfaces.h"
#include "core/filter_catalogue.h"
#include "core/mmapi_command.h"
#include "core/registry_helpers.h"
#include "core/source_kind_priority.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "media/control_interfaces.h"
#include "media/dvd_interfaces.h"
#include "media/filter_interfaces.h"
#include "types/hresult.h"
#include "types/text.h"

using mmapi_block::Pointer;
using mmapi_block::SetPointer;
using mmapi_block::SetWord;
using mmapi_block::Word;

namespace {

// Handlers reach graph, facet and utility operations through this one table of functions, not by
// direct calls. A handler's own work is therefore mostly to check that its target exists, unpack
// the argument block and pass the table function's result back.
CommandTargets& T() { return CommandTargetTable(); }

// A borrowed pointer: the engine keeps ownership, and null means that no graph builder exists,
// which NEED turns into E_NOTIMPL.
TQVGraphBuilder* Builder(CMMAPI& e) { return e.graphBuilder.get(); }
// Null either when there is no builder or when the builder has no utility, so one test of the
// result covers both cases.
TGraphUtility* Utility(CMMAPI& e) { return e.graphBuilder ? e.graphBuilder->utility : nullptr; }
// Carries the slot at full pointer width, so it suits both pointers and integers. Word is the
// choice where a handler wants a 32-bit value.
intptr_t Slot(const void* data, int index) { return reinterpret_cast<intptr_t>(Pointer(data, index)); }
// Reads through the pointer unconditionally, so the rows using it must run NEED_DATA first. With
// little-endian storage a word of 0x0102 yields 0x02.
uint8_t Byte0(const void* data) { return *static_cast<const uint8_t*>(data); }

// A copy of the BSTR in a slot; a null slot copies as an empty text.
BSTR CopyBstrSlot(const void* data, int index) {
  // SysStringLen reads the length prefix, so the slot must hold a genuine BSTR and not a plain
  // terminated string. Taking the length from there also keeps embedded null characters. The
  // caller of this helper owns the copy.
  const auto* source = static_cast<const char16_t*>(Pointer(data, index));
  BSTR copy = source ? SysAllocStringLen(source, SysStringLen(const_cast<BSTR>(source))) : SysAllocString(u"");
  // Thrown and not returned, so callers can use the result inside an argument list. GuardedRow
  // turns it into E_OUTOFMEMORY.
  if (!copy) throw std::bad_alloc();
  return copy;
}

// Rows that read or write words of the block refuse a null one.
#define NEED_DATA \
  if (!data) return E_POINTER

// Rows on an object the engine does not hold answer E_NOTIMPL.
#define NEED(object) \
  if (!(object)) return E_NOTIMPL

// Shared by the rows that persist one 32-bit setting. The null check sits here so those rows can
// be single calls. Only the registry value changes; nothing here touches a graph that is already
// built.
HRESULT WriteUserDword(const char* name, void* data) {
  NEED_DATA;
  RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), name, static_cast<DWORD>(Word(data, 0)));
  return S_OK;  // whether or not the write succeeded
}

// --- engine fields ----------------------------------------------------------

HRESULT Cmd21(CMMAPI& e, void* data) {
  // The block is checked before the object, so a null block answers E_POINTER even when there is
  // no graph. The rows that make both checks keep this order.
  NEED_DATA;
  NEED(Builder(e));
  SetWord(data, 0, Builder(e)->stateWord);
  return S_OK;
}
// Sets unconditionally what command 59 sets for a nonzero word; the block is not read and may be
// null.
HRESULT Cmd24(CMMAPI&, void*) {
  SetSourceKindPriorityEntry0(2);
  return S_OK;
}
// The pointer itself is the argument, not a block holding it, and it must point at the
// IMMAPICallbackContainer base because the cast from void* adjusts nothing. Null is accepted and
// clears the field. No reference is taken here.
HRESULT Cmd45(CMMAPI& e, void* data) {
  e.callbackContainer = static_cast<IMMAPICallbackContainer*>(data);
  return S_OK;
}
HRESULT Cmd53(CMMAPI& e, void* data) {
  NEED_DATA;
  e.audioOutputMode = Word(data, 0);
  return S_OK;
}
// A nonzero option holds only if the current graph accepts it. The field is set first and put back
// to 0 when there is no utility or the call fails, so after E_NOINTERFACE the engine reads as if
// the option were off. Zero succeeds without a graph.
HRESULT Cmd58(CMMAPI& e, void* data) {
  NEED_DATA;
  e.altType3 = Word(data, 0);
  if (e.altType3 == 0) return S_OK;
  TGraphUtility* utility = Utility(e);
  if (!utility || FAILED(T().TGraphUtility_SetSubtitleOption(utility))) {
    e.altType3 = 0;
    return E_NOINTERFACE;
  }
  return S_OK;
}
// Any nonzero word becomes 2 and zero stays 0, so a word of 7 stores 2. The priority entry is not
// a member of the engine, and no graph is needed.
HRESULT Cmd59(CMMAPI&, void* data) {
  NEED_DATA;
  SetSourceKindPriorityEntry0(Word(data, 0) != 0 ? 2 : 0);
  return S_OK;
}
// Stored on the engine, so it can be set before a graph exists.
HRESULT Cmd80(CMMAPI& e, void* data) {
  NEED_DATA;
  e.mpegSplitterOption = Word(data, 0);
  return S_OK;
}
HRESULT Cmd83(CMMAPI& e, void*) {
  e.noAudio = 1;
  return S_OK;
}
// The kinds are remembered whether or not a graph exists, and kindsGiven records that the client
// supplied them, which a value of 0 alone could not show. An existing builder gets them at once;
// what that call returns does not change the S_OK.
HRESULT Cmd87(CMMAPI& e, void* data) {
  NEED_DATA;
  e.requestedKinds = mmapi_block::Split64(data);
  e.kindsGiven = 1;
  if (Builder(e)) T().TGraph_ApplyAlternativeClsids(Builder(e), e.requestedKinds);
  return S_OK;
}
// Normalised to 0 or 1, unlike the neighbouring rows that store the word as given.
HRESULT Cmd88(CMMAPI& e, void* data) {
  NEED_DATA;
  e.subpictureOption = Word(data, 0) != 0 ? 1 : 0;
  return S_OK;
}
// The mode is stored first and then applied to a live graph if there is one. Without a graph the
// command still succeeds and just leaves the mode on the engine.
HRESULT Cmd89(CMMAPI& e, void* data) {
  NEED_DATA;
  e.aspectRatioMode = Word(data, 0);
  if (Utility(e)) T().TGraphUtility_ApplyAspectRatioMode(Utility(e));
  return S_OK;
}
HRESULT Cmd108(CMMAPI& e, void* data) {
  NEED_DATA;
  e.mixingWord = Word(data, 0);
  return S_OK;
}
// The stored result is the command's own return value, so a failure code here reports that earlier
// outcome and not a failure of the command.
HRESULT Cmd116(CMMAPI& e, void*) { return e.discStreamResult; }
// The answer is inverted: 1 means that no stream change is pending, 0 that one is.
HRESULT Cmd120(CMMAPI& e, void* data) {
  NEED_DATA;
  SetWord(data, 0, e.streamChangePending == 0 ? 1 : 0);
  return S_OK;
}
// The block pointer is the text itself, terminated by a null character. The null check here is
// needed because SetNavigatorText reads the text without one.
HRESULT Cmd146(CMMAPI& e, void* data) {
  NEED_DATA;
  e.SetNavigatorText(static_cast<const char16_t*>(data));
  return S_OK;
}
// Accepted and ignored, null block included, so a client sending it sees success and not the
// E_INVALIDARG of an unknown number.
HRESULT Cmd147(CMMAPI&, void*) { return S_OK; }

// --- per-user settings ------------------------------------------------------

HRESULT Cmd67(CMMAPI&, void* data) {
  NEED_DATA;
  if (Word(data, 0) == 0) return S_OK;
  return WriteUserDword("DX_VideoRendererType", data);
}
// These rows differ only in the value name. Zero is written like any other number, whereas command
// 67 skips it.
HRESULT Cmd73(CMMAPI&, void* data) { return WriteUserDword("DX_EnableQVSubTitle", data); }
HRESULT Cmd75(CMMAPI&, void* data) { return WriteUserDword("DX_EnableQVAudSPA", data); }
HRESULT Cmd95(CMMAPI&, void* data) { return WriteUserDword("DX_VMR_SetMixingPrefs", data); }
HRESULT Cmd100(CMMAPI&, void* data) { return WriteUserDword("DX_VMR_SetMixingPrefs9", data); }
HRESULT Cmd114(CMMAPI&, void* data) { return WriteUserDword("DX_Notify_WM_Size", data); }
HRESULT Cmd118(CMMAPI&, void* data) { return WriteUserDword("CLEARPLAY_ENABLE", data); }

// --- the engine's own services ------------------------------------------------

HRESULT Cmd1(CMMAPI& e, void* data) {
  NEED_DATA;
  const std::u16string path = lumi::Utf8ToUtf16(static_cast<const char*>(data));
  BSTR copy = SysAllocString(path.c_str());
  // The new string is allocated before the old one is released, so running out of memory leaves
  // the previous stateFile in place.
  if (!copy) return E_OUTOFMEMORY;
  SysFreeString(std::exchange(e.stateFile, copy));
  return S_OK;
}

// One in-process instance each, made and released; the first that cannot
// be made fails the command.
HRESULT Cmd25(CMMAPI&, void*) {
  // The ComPtr is scoped to one pass of the loop, so each filter is released before the next is
  // made. A missing catalogue entry fails the command just as a failed creation does.
  for (const char* key : {"CLSID_QVNAVX", "CLSID_QVVSD", "CLSID_QVAUD"}) {
    const FilterClsidEntry* entry = FindFilterClsidKey(key);
    if (!entry) return E_FAIL;
    lumi::ComPtr<IBaseFilter> filter;
    if (FAILED(CoCreateInstance(entry->built_in, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.OutVoid())) ||
        !filter)
      return E_FAIL;
  }
  return S_OK;
}

// The audio decoder's interface from the first source that has it: a filter
// of the graph, a new CLSID_HDTR_QVAUD, the graph, a new CLSID_QVAUD.
HRESULT Cmd26(CMMAPI& e, void* data) {
  // Both the graph and fresh instances are asked for this one interface id, and whichever decoder
  // is found receives the caller's block unchanged, null included.
  const GUID& iid = lumi::priv::AudioDecoderControl::kIid;
  TQVGraphBuilder* builder = Builder(e);
  // The private call's result is the command's result, and the search does not go on to another
  // source if that call fails.
  auto call = [data](IUnknown* decoder) {
    return lumi::CallPrivate<lumi::priv::AudioDecoderControl::RecordCall>(decoder, 0, data);
  };
  // Returns whether an instance could be made, not whether the call worked. A created object
  // without the interface still returns true, with the QueryInterface failure in result, and so
  // ends the search. Only a class that cannot be created lets the next source be tried. The
  // instance lives just for the one call.
  auto from_instance = [&](const GUID& clsid, HRESULT* result) {
    lumi::ComPtr<IUnknown> instance;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, instance.OutVoid())) || !instance)
      return false;
    lumi::ComPtr<IUnknown> decoder;
    const HRESULT hr = instance->QueryInterface(iid, decoder.OutVoid());
    *result = FAILED(hr) ? hr : call(decoder.Get());
    return true;
  };
  // The two graph lookups are skipped without a builder, leaving only the two creations. The order
  // matters: a filter already in the graph comes first, so the call reaches the decoder in use and
  // not a temporary one.
  HRESULT result = E_NOINTERFACE;
  if (builder) {
    lumi::ComPtr<IUnknown> decoder;
    if (SUCCEEDED(builder->FindFilterInterface(iid, decoder.OutVoid())) && decoder) return call(decoder.Get());
  }
  if (from_instance(CLSID_HDTR_QVAUD, &result)) return result;
  if (builder) {
    lumi::ComPtr<IUnknown> decoder;
    if (SUCCEEDED(builder->QueryGraphInterface(iid, decoder.OutVoid())) && decoder) return call(decoder.Get());
  }
  if (from_instance(CLSID_QVAUD, &result)) return result;
  return E_NOINTERFACE;
}

// Loading and saving both act on the list the engine holds and take nothing from the block, so
// null data is fine.
HRESULT Cmd54(CMMAPI& e, void*) {
  NEED(e.bookmarkList);
  return T().BookmarkList_Load(e.bookmarkList.get());
}
HRESULT Cmd55(CMMAPI& e, void*) {
  NEED(e.bookmarkList);
  return T().BookmarkList_Save(e.bookmarkList.get());
}

// Stores the path as the engine's state file and then creates the directories leading to it. The
// new path stays stored even if creating the directories fails, and the result returned is that of
// the directory step.
HRESULT Cmd60(CMMAPI& e, void* data) {
  NEED_DATA;
  BSTR copy = CopyBstrSlot(data, 0);
  SysFreeString(std::exchange(e.stateFile, copy));
  // A second copy is needed because the first now belongs to the engine, while this one is handed
  // to BuildBstrPath and not freed here.
  BSTR path = SysAllocStringLen(e.stateFile, SysStringLen(e.stateFile));
  if (!path) throw std::bad_alloc();
  lumi::BStr folder = BuildBstrPath(path);
  // Detach gives the folder string up to the callee, so the BStr wrapper no longer frees it.
  return CreateDirectoryTreeW(folder.Detach());
}

// Hands out a borrowed pointer: the client must not release it, and it is usable only while the
// engine holds the extension.
HRESULT Cmd102(CMMAPI& e, void* data) {
  NEED_DATA;
  IUnknown* extension = nullptr;
  const HRESULT hr = e.QueryExtension(&extension);
  if (FAILED(hr)) return PassHResult(hr);
  // The engine keeps its own reference; the caller gets none.
  if (e.mediaType == MEDIA_TYPE_HDDVD) {
    // For HD DVD the pointer is given out only in state 0; otherwise the slot gets null and the
    // command still succeeds, so a client must test the slot and not just the result. State starts
    // at 0, so a query that writes nothing lets the pointer through.
    int32_t state = 0;
    e.GetPlayState(1000, &state, nullptr);
    if (state != 0) extension = nullptr;
  }
  SetPointer(data, 0, extension);
  return S_OK;
}

// Having no extension counts as success, so a client can send this without first asking whether
// one is set.
HRESULT Cmd104(CMMAPI& e, void*) {
  if (e.extension) lumi::CallPrivate<lumi::priv::Extension::Notify>(e.extension);
  return S_OK;
}

HRESULT Cmd106(CMMAPI&, void* data) {
  NEED_DATA;
  // Drive and folder as the client joins names to it: with the folder's own
  // separator at the end.
  std::u16string folder = BuildBstrPath(GetFilterModulePath(CLSID_QVAUD)).Str();
  // The separator follows the style the path already has. A path containing a backslash, or no
  // separator at all, gets a backslash, and one with only forward slashes gets a forward slash:
  // "C:\Codecs" becomes "C:\Codecs\" and "/opt/codecs" becomes "/opt/codecs/". An empty folder
  // stays empty, so it is not turned into a root path.
  if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/')
    folder += folder.find(u'\\') != std::u16string::npos || folder.find(u'/') == std::u16string::npos ? u'\\' : u'/';
  BSTR result = SysAllocString(folder.c_str());
  if (!result) return E_OUTOFMEMORY;
  // Slot 0 is both input and output: its former BSTR is freed, so the caller must initialise the
  // slot to null or to a BSTR it gives up. The new string belongs to the caller. When the
  // allocation fails the slot keeps its old value.
  BSTR old = static_cast<BSTR>(Pointer(data, 0));
  SetPointer(data, 0, result);
  SysFreeString(old);
  return S_OK;
}

// The held reference is dropped before the new object is queried, so a failed query leaves the
// engine with no extension, not the former one. On success the reference that QueryInterface added
// is the one the engine keeps and releases at the next change.
HRESULT Cmd115(CMMAPI& e, void* data) {
  NEED_DATA;
  if (e.extension) std::exchange(e.extension, nullptr)->Release();
  void* extension = nullptr;
  const HRESULT hr = static_cast<IUnknown*>(data)->QueryInterface(lumi::priv::Extension::kIid, &extension);
  e.extension = SUCCEEDED(hr) ? static_cast<IUnknown*>(extension) : nullptr;
  return hr;
}

// The path is process-wide: set before a DVD opens, the next filter's
// Init finds it.
HRESULT Cmd119(CMMAPI&, void* data) {
  NEED_DATA;
  T().ClearPlayFilter_SetFilterFilePath(static_cast<const char16_t*>(data));
  return S_OK;
}

// Plain terminated text comes in and a BSTR goes on to the store. The string is not freed here
// after the call.
HRESULT Cmd121(CMMAPI&, void* data) {
  NEED_DATA;
  BSTR name = SysAllocString(static_cast<const char16_t*>(data));
  if (!name) return E_OUTOFMEMORY;
  return GetDXSettingsStore().ReloadFrom(name);
}

// --- the graph builder, its utility and its graphs ------------------------------

#define UTILITY_ROW(number, op)                          \
  HRESULT Cmd##number(CMMAPI& e, void* data) {           \
    TGraphUtility* utility = Utility(e);                 \
    NEED(utility);                                       \
    (void)data;                                          \
    return T().op;                                       \
  }
// For operations that read the block while their arguments are evaluated: the null check has to
// come before op expands. UTILITY_ROW leaves it out because its operations receive the block
// pointer whole, or ignore it, so a null pointer reaches the callee there. In both macros op is
// pasted inside the handler and may use the local names utility and data.
#define UTILITY_WORD_ROW(number, op)                     \
  HRESULT Cmd##number(CMMAPI& e, void* data) {           \
    NEED_DATA;                                           \
    TGraphUtility* utility = Utility(e);                 \
    NEED(utility);                                       \
    return T().op;                                       \
  }

// Goes to the builder itself and not its utility, hence a handwritten handler in place of a macro
// row.
HRESULT Cmd16(CMMAPI& e, void* data) {
  NEED_DATA;
  NEED(Builder(e));
  return T().TGraph_SetDataQueueMode(Builder(e), Word(data, 0));
}
// Both rows use only the first byte of the block, so a word of 0x100 arrives as 0 with
// little-endian storage.
UTILITY_WORD_ROW(27, TGraphUtility_PlayerRequest2(utility, Byte0(data)))
UTILITY_WORD_ROW(28, TGraphUtility_SetDecoderOption54(utility, Byte0(data)))

HRESULT ConfigureDvdRenderer(CMMAPI& e, void* data, int32_t rebuild) {
  // Commands 29 and 35 share this body and differ only in rebuild, 1 for 29 and 0 for 35. A null
  // slot 0 reaches the callee as an empty text.
  NEED_DATA;
  TGraphUtility* utility = Utility(e);
  NEED(utility);
  lumi::BStr copy;  // not the callee's: freed here
  copy.Attach(CopyBstrSlot(data, 0));
  return T().TQVGraphBuilder_ConfigureDvdRenderer(utility, copy.Get(), rebuild);
}
HRESULT Cmd29(CMMAPI& e, void* data) { return ConfigureDvdRenderer(e, data, 1); }
HRESULT Cmd35(CMMAPI& e, void* data) { return ConfigureDvdRenderer(e, data, 0); }

// Whether a row hands over a Slot or a Word follows the callee's parameter. A value that may be a
// pointer must go through Slot, since Word would cut it to 32 bits in a 64-bit process.
UTILITY_ROW(30, TGraphUtility_GetDecoderStatus(utility, data))
UTILITY_WORD_ROW(31, TGraphUtility_PlayerRequest6(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_ROW(32, TGraphUtility_SetVmr7Allocator(utility, data))
UTILITY_ROW(33, TGraphUtility_SetVmr9Allocator(utility, data))
UTILITY_ROW(34, TGraphUtility_ConfigureVmrStreams(utility, data))
UTILITY_ROW(38, TGraphUtility_PlayerRequest8(utility, data))
UTILITY_WORD_ROW(39, TGraphUtility_PlayerRequest9(utility, Word(data, 0)))
UTILITY_ROW(40, TGraphUtility_PlayerRequest10(utility))
UTILITY_ROW(41, TGraphUtility_PlayerRequest7(utility))

HRESULT Cmd42(CMMAPI& e, void* data) {
  NEED_DATA;
  NEED(Builder(e));
  lumi::ComPtr<IVideoWindow> window;
  const HRESULT hr = Builder(e)->QueryGraphInterface(IID_IVideoWindow, window.OutVoid());
  // A graph without the interface reports that failure, but once a window is found the outcome of
  // SetWindowForeground is not passed on.
  if (FAILED(hr)) return PassHResult(hr);
  if (window) window->SetWindowForeground(Word(data, 0));
  return S_OK;
}

// Here the second argument is a constant, so command 43 takes nothing from the client and its
// block may be null.
UTILITY_ROW(43, TGraphUtility_RemoveVideoRenderer(utility, 1))
UTILITY_ROW(44, TGraphUtility_SwitchToVmr7(utility, data))
UTILITY_WORD_ROW(46, TGraphUtility_SetAudioEffectInsertMode(utility, Slot(data, 0)))
UTILITY_WORD_ROW(47, TGraphUtility_SetUserObject(utility, Slot(data, 0)))
UTILITY_ROW(50, TGraphUtility_GetCaptureSeeking(utility, data))
UTILITY_ROW(51, TGraphUtility_FindFilterClsids(utility, data))
UTILITY_ROW(56, TGraphUtility_SetDecoderOption44(utility, data))
UTILITY_ROW(57, TGraphUtility_SwitchToVmr9(utility, data))
UTILITY_ROW(61, TGraphUtility_PlayerRequest15(utility, data))

// The callee writes 32-bit words; each lands sign-extended in its slot.
HRESULT Cmd62(CMMAPI& e, void* data) {
  NEED_DATA;
  TGraphUtility* utility = Utility(e);
  NEED(utility);
  // Locals are needed because the callee writes 32-bit integers while the block has wider slots.
  // They start from the caller's words, and both are written back even on failure, so a value the
  // callee leaves alone returns as it came.
  int32_t x = Word(data, 0);
  int32_t y = Word(data, 1);
  const HRESULT hr = T().TGraphUtility_GetPreferredAspectRatio(utility, &x, &y);
  SetWord(data, 0, x);
  SetWord(data, 1, y);
  return hr;
}

UTILITY_WORD_ROW(63, TGraphUtility_PlayerRequest16(utility, Word(data, 0)))
HRESULT Cmd64(CMMAPI& e, void* data) {
  // Kept on the builder and not on the engine, so it needs a graph, and a value set this way
  // belongs to that builder.
  NEED_DATA;
  NEED(Builder(e));
  Builder(e)->decoderRouting = Word(data, 0);
  return S_OK;
}
UTILITY_WORD_ROW(65, TGraphUtility_PlayerRequest17(utility, Word(data, 0)))
UTILITY_ROW(68, TGraphUtility_GetVideoCodingKind(utility, data))
UTILITY_WORD_ROW(74, TGraphUtility_PlayerRequest5(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(76, TGraphUtility_PlayerRequest18(utility, Word(data, 0)))

HRESULT Cmd77(CMMAPI& e, void* data) {
  // Slot 0 is the source path and slot 1 the address for the 64-bit answer, handed to the callee
  // as it stands.
  NEED_DATA;
  NEED(Builder(e));
  // The copy is the callee's to free.
  return T().TGraph_ProbeSourceFormat(Builder(e), CopyBstrSlot(data, 0), static_cast<uint64_t*>(Pointer(data, 1)));
}

UTILITY_WORD_ROW(78, TGraphUtility_SetLanguageMode(utility, Slot(data, 0)))

HRESULT Cmd79(CMMAPI&, void* data) {
  // Needs neither engine nor graph. The output pointer is checked before the path is copied, so a
  // refused command allocates nothing that would then need freeing.
  NEED_DATA;
  auto* out = static_cast<uint8_t*>(Pointer(data, 1));
  if (!out) return E_POINTER;
  // The copy is the callee's to free.
  const int64_t duration = T().Global_GetMediaFileDuration(CopyBstrSlot(data, 0));
  // A byte copy puts no alignment demand on the caller's buffer, which must have room for 8 bytes.
  std::memcpy(out, &duration, sizeof duration);  // low word first
  return S_OK;
}

// Both audio chain rows take just the utility, although their operations are named after graph
// classes.
UTILITY_ROW(84, TGraph_RemoveAudioOutputChain(utility))
UTILITY_ROW(85, TQVGraphBuilder_RebuildAudioChain(utility))
UTILITY_WORD_ROW(86, TGraphUtility_PlayerRequest21(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(90, TGraphUtility_SetRendererOption(utility, Slot(data, 0), Slot(data, 1), Slot(data, 2)))

HRESULT Cmd93(CMMAPI& e, void* data) {
  NEED_DATA;
  NEED(e.audioCaptureGraph);
  T().TAudCaptureGraph_SetBufferPair(e.audioCaptureGraph.get(), Word(data, 0), Word(data, 1));
  return S_OK;
}
HRESULT Cmd94(CMMAPI& e, void* data) {
  NEED_DATA;
  NEED(e.audioCaptureGraph);
  return T().TGraph_SetBasicAudio(e.audioCaptureGraph.get(), Word(data, 0));
}

// The block carries no length, so the client must supply every slot a row names: two for commands
// 97 and 98, and three for command 90 above.
UTILITY_WORD_ROW(97, TGraphUtility_GetVideoFormat(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(98, TGraphUtility_NavigatorCall18(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_ROW(99, TGraphUtility_GetVideoRendererInfo(utility, data))
UTILITY_ROW(101, TGraphUtility_GetFilterPresenceFlags(utility, data))
UTILITY_ROW(103, TGraphUtility_PlayerRequest25(utility, data))

HRESULT Cmd105(CMMAPI& e, void* data) {
  NEED_DATA;
  NEED(Builder(e));
  SetWord(data, 0, Builder(e)->HasOwnSplitter() ? 1 : 0);
  return S_OK;
}

// Slot 0 is the path and slot 1 the address of the 64-bit result. The shifted constant equals
// 0x8000000000000000; without the ull suffix the shift by 32 would not fit the constant's type.
HRESULT Cmd109(CMMAPI& e, void* data) {
  NEED_DATA;
  NEED(Builder(e));
  // The 64-bit kind is the pair (0, 0x80000000), low word first. The probe
  // consumes its path: it gets a copy, so the caller's string stays.
  return T().TGraph_GetDiscInfoForKind(Builder(e), CopyBstrSlot(data, 0), static_cast<uint64_t*>(Pointer(data, 1)),
                                       0x80000000ull << 32);
}

UTILITY_WORD_ROW(112, TGraphUtility_NavigatorCall8194(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(113, TGraphUtility_PlayerRequest26(utility, Word(data, 0)))

HRESULT Cmd117(CMMAPI& e, void* data) {
  // Slots 0, 1 and 2 go to the source player as settings 5, 6 and 7, so slot 1 is sent with number
  // 6. The results of the three calls are dropped, and the command fails only if the player cannot
  // be found.
  NEED_DATA;
  NEED(Builder(e));
  lumi::ComPtr<IUnknown> player;
  const HRESULT hr = Builder(e)->QueryGraphInterface(lumi::priv::SourcePlayer::kIid, player.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  for (uint32_t i = 0; i < 3; ++i)
    lumi::CallPrivate<lumi::priv::SourcePlayer::Set>(player.Get(), 5 + i,
                                                      static_cast<uintptr_t>(Slot(data, static_cast<int>(i))), uintptr_t{0});
  return S_OK;
}

// The slots each row names set the smallest block it accepts: command 340 reads slots 0 to 4,
// while 129 reads only slot 0. Command 1280 adds a constant 1 that the client cannot change.
UTILITY_ROW(128, TGraphUtility_GetVideoMixerState(utility, data))
UTILITY_WORD_ROW(129, TGraphUtility_ApplyDisplayMode(utility, Slot(data, 0)))
UTILITY_WORD_ROW(130, TQVGraphBuilder_RenderOverlay(utility, Slot(data, 0)))
UTILITY_WORD_ROW(131, TGraphUtility_SendRendererEvent(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(132, TGraphUtility_SetFeatureSetting(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(133, TGraphUtility_SetMixerOutputRect(utility, Slot(data, 0)))
UTILITY_WORD_ROW(134, TGraphUtility_PlayerRequestSet(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(135, TGraphUtility_SetSourceOption(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(136, TGraphUtility_NotifyGlintor(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(137, TGraphUtility_ConfigurePrivateFilter(utility, Word(data, 0), Word(data, 1)))
UTILITY_WORD_ROW(144, TGraphUtility_SetAudioOutputOption(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(145, TGraphUtility_ApplyDisplayResolution(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_ROW(148, TGraphUtility_HdNavRequest4100(utility, data))
UTILITY_WORD_ROW(149, TGraphUtility_HdNavRequest(utility, Word(data, 0)))
UTILITY_WORD_ROW(150, TGraphUtility_RouteAudioDevices(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(151, TGraphUtility_ConfigureSourceStreams(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(152, TQVGraphBuilder_RunGraphCommand(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(153, TGraphUtility_HdNavCall(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(256, TGraphUtility_ExecBDCommand(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(257, TGraphUtility_SetClockAndAudio(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(258, TGraphUtility_SetAudioOption258(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(259, TGraphUtility_MediaPlayerHostCommand(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(260, TQVGraphBuilder_OpenDlnaMp4Source(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(336, TGraphUtility_SetDeinterlaceOption(utility, Slot(data, 0), Slot(data, 1)))
UTILITY_WORD_ROW(337, TGraphUtility_SetFilterMode(utility, Word(data, 0)))
UTILITY_WORD_ROW(339, TGraphUtility_RendererCall339(utility, Slot(data, 0)))
UTILITY_WORD_ROW(340, TGraphUtility_RendererCall340(utility, Slot(data, 0), Slot(data, 1), Slot(data, 2),
                                                      Slot(data, 3), Slot(data, 4)))
UTILITY_ROW(352, TGraphUtility_SetCustomPresenter(utility, data))
UTILITY_ROW(353, TGraphUtility_SwitchToEvr(utility, data))
UTILITY_ROW(354, TGraphUtility_SetEngineExtension(utility, data))
UTILITY_WORD_ROW(1280, TGraphUtility_PlayerRequest13B(utility, Pointer(data, 0), Pointer(data, 1), 1))

// --- facets, adapters, the audio-decoder control, the secondary interface ------

HRESULT Cmd2(CMMAPI& e, void* data) {
  // From here on the targets are objects the engine holds directly, so each handler checks its own
  // object and not the graph's utility.
  NEED_DATA;
  NEED(e.videoFacet);
  return T().VideoFacet_GetCurrentImage(e.videoFacet.get(), Slot(data, 0), Slot(data, 1));
}
HRESULT Cmd4(CMMAPI& e, void* data) {
  NEED_DATA;
  NEED(e.eventFacet);
  return T().EventFacet_SetNotifyFlags(e.eventFacet.get(), Word(data, 0));
}
// The limit lands in w0 through a local 32-bit word.
HRESULT ScanSpeedLimit(CMMAPI& e, void* data, bool forward) {
  NEED_DATA;
  NEED(e.mediaInfo);
  // One word serves as input and output. Only the direction asked for gets an address and the
  // other is null, so command 7 fills the first limit and command 8 the second. The word is
  // written back on failure too, holding the caller's value if the callee stored nothing.
  ULONG limit = static_cast<ULONG>(Word(data, 0));
  const HRESULT hr = T().MediaInfo_GetScanSpeedLimits(e.mediaInfo.get(), forward ? &limit : nullptr,
                                                      forward ? nullptr : &limit);
  SetWord(data, 0, static_cast<int32_t>(limit));
  return hr;
}
HRESULT Cmd7(CMMAPI& e, void* data) { return ScanSpeedLimit(e, data, true); }
HRESULT Cmd8(CMMAPI& e, void* data) { return ScanSpeedLimit(e, data, false); }
// The position takes two words of the block, joined by Split64, so a client has to fill both even
// for a small position.
HRESULT Cmd18(CMMAPI& e, void* data) {
  NEED_DATA;
  NEED(e.mediaControl);
  return T().MediaControl_SeekToPosition64(e.mediaControl.get(), mmapi_block::Split64(data), 5, nullptr);
}
HRESULT Cmd22(CMMAPI& e, void* data) {
  NEED_DATA;
  NEED(e.audioControl);
  return T().CAudioControl_ShowDecoderPropertyPages(e.audioControl.get(), Slot(data, 0));
}
HRESULT Cmd23(CMMAPI& e, void* data) {
  NEED_DATA;
  NEED(e.audioControl);
  return T().CAudioControl_ApplySpeakerPreset(e.audioControl.get(), Word(data, 0));
}
// The block goes on unexamined here and in command 49; only a missing audio control is refused.
HRESULT Cmd48(CMMAPI& e, void* data) {
  NEED(e.audioControl);
  return T().CAudioControl_IsOptionEnabled(e.audioControl.get(), data);
}
HRESULT Cmd49(CMMAPI& e, void* data) {
  NEED(e.audioControl);
  return T().CAudioControl_GetFormatPair(e.audioControl.get(), data);
}
HRESULT Cmd52(CMMAPI& e, void* data) {
  NEED_DATA;
  NEED(e.audioControl);
  // The callee fills a whole 124-byte record, so it gets a full-size local buffer; the client
  // receives only the first 32 bits. If the call fails, the client's block is left untouched.
  uint8_t record[124] = {};
  const HRESULT hr = T().CAudioControl_GetStreamFormat(e.audioControl.get(), record);
  if (FAILED(hr)) return PassHResult(hr);
  int32_t first = 0;
  std::memcpy(&first, record, sizeof first);
  SetWord(data, 0, first);
  return S_OK;
}
// This row and the next two leave the block to the video facet, null included, and refuse only
// when there is no facet.
HRESULT Cmd69(CMMAPI& e, void* data) {
  NEED(e.videoFacet);
  return T().VideoFacet_SetDeinterlace(e.videoFacet.get(), data);
}
HRESULT Cmd70(CMMAPI& e, void* data) {
  NEED(e.videoFacet);
  return T().VideoFacet_GetDeinterlace(e.videoFacet.get(), data);
}
HRESULT Cmd71(CMMAPI& e, void* data) {
  NEED(e.videoFacet);
  return T().VideoFacet_SetDecoderFrameOption(e.videoFacet.get(), data);
}
HRESULT Cmd72(CMMAPI& e, void* data) {
  NEED_DATA;
  // Without DVD control the command succeeds and does nothing, where most rows on an absent object
  // answer E_NOTIMPL.
  if (!e.dvdControl) return S_OK;
  // A DVD register holds 16 bits, so the value is masked: 0x12345 is stored as 0x2345. The Block
  // flag makes the call wait for the command to complete, and the final null asks for no command
  // object.
  return e.dvdControl->SetGPRM(static_cast<ULONG>(Word(data, 0)), static_cast<WORD>(Word(data, 1) & 0xFFFF),
                               DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block, nullptr);
}
// The cast selects the interface base whose numbered methods are meant. The pairing runs against
// the numbers: 81 uses Call1 and 82 uses Call0.
HRESULT Cmd81(CMMAPI& e, void* data) {
  NEED_DATA;
  return static_cast<IMMAPITimeRangeInfo&>(e).Call1(Slot(data, 0), Slot(data, 1));
}
HRESULT Cmd82(CMMAPI& e, void* data) {
  NEED_DATA;
  return static_cast<IMMAPITimeRangeInfo&>(e).Call0(Slot(data, 0), Slot(data, 1));
}

// Makes a mismatch between a row's number and its named constant a build error. ROW(81,
// MMCMD_GET_TIME_RANGE_INFO_B) compiles only while that constant equals 81.
template <uint32_t Named, uint32_t Number>
constexpr uint32_t Checked() {
  static_assert(Named == Number, "row number and command name disagree");
  return Number;
}
// The one number yields both the row's number and its handler, by pasting it onto Cmd, so a row
// cannot point at another command's handler. The name is also kept as text.
#define ROW(number, name) {Checked<name, number>(), #name, &Cmd##number}

// 1280 first, then by number.
constexpr CommandRow kRows[] = {
    ROW(1280, MMCMD_PLAYER_REQUEST_13B),
    ROW(1, MMCMD_SET_STATE_FILE),
    ROW(2, MMCMD_GET_CURRENT_IMAGE),
    ROW(4, MMCMD_SET_EVENT_OPTION),
    ROW(7, MMCMD_INFO_QUERY_IN),
    ROW(8, MMCMD_INFO_QUERY_OUT),
    ROW(16, MMCMD_SET_DATA_QUEUE_MODE),
    ROW(18, MMCMD_SEEK_TO_POSITION64),
    ROW(21, MMCMD_GET_BUILDER_STATE),
    ROW(22, MMCMD_SET_AUDIO_OPTION_A),
    ROW(23, MMCMD_SET_AUDIO_OPTION_B),
    ROW(24, MMCMD_PREFER_KIND2),
    ROW(25, MMCMD_CHECK_DECODERS),
    ROW(26, MMCMD_AUDIO_DECODER_CALL),
    ROW(27, MMCMD_PLAYER_REQUEST_2),
    ROW(28, MMCMD_SET_DECODER_OPTION_54),
    ROW(29, MMCMD_CONFIGURE_DVD_RENDERER_ON),
    ROW(30, MMCMD_GET_DECODER_STATUS),
    ROW(31, MMCMD_PLAYER_REQUEST_6),
    ROW(32, MMCMD_SET_VMR7_ALLOCATOR),
    ROW(33, MMCMD_SET_VMR9_ALLOCATOR),
    ROW(34, MMCMD_CONFIGURE_VMR_STREAMS),
    ROW(35, MMCMD_CONFIGURE_DVD_RENDERER_OFF),
    ROW(38, MMCMD_PLAYER_REQUEST_8),
    ROW(39, MMCMD_PLAYER_REQUEST_9),
    ROW(40, MMCMD_PLAYER_REQUEST_10),
    ROW(41, MMCMD_PLAYER_REQUEST_7),
    ROW(42, MMCMD_SET_WINDOW_FOREGROUND),
    ROW(43, MMCMD_REMOVE_VIDEO_RENDERER),
    ROW(44, MMCMD_SWITCH_TO_VMR7),
    ROW(45, MMCMD_SET_CALLBACK_CONTAINER),
    ROW(46, MMCMD_SET_AUDIO_EFFECT_INSERT_MODE),
    ROW(47, MMCMD_SET_USER_OBJECT),
    ROW(48, MMCMD_AUDIO_CONTROL_QUERY_A),
    ROW(49, MMCMD_AUDIO_CONTROL_QUERY_B),
    ROW(50, MMCMD_GET_CAPTURE_SEEKING),
    ROW(51, MMCMD_FIND_FILTER_CLSIDS),
    ROW(52, MMCMD_GET_AUDIO_CONTROL_WORD),
    ROW(53, MMCMD_SET_AUDIO_OUTPUT_MODE),
    ROW(54, MMCMD_LOAD_BOOKMARKS),
    ROW(55, MMCMD_SAVE_BOOKMARKS),
    ROW(56, MMCMD_SET_DECODER_OPTION_44),
    ROW(57, MMCMD_SWITCH_TO_VMR9),
    ROW(58, MMCMD_SET_ALT_MEDIA_TYPE3),
    ROW(59, MMCMD_ENABLE_KIND2),
    ROW(60, MMCMD_PREPARE_FOLDER),
    ROW(61, MMCMD_PLAYER_REQUEST_15),
    ROW(62, MMCMD_GET_PREFERRED_ASPECT_RATIO),
    ROW(63, MMCMD_PLAYER_REQUEST_16),
    ROW(64, MMCMD_SET_DECODER_ROUTING),
    ROW(65, MMCMD_PLAYER_REQUEST_17),
    ROW(67, MMCMD_SET_VIDEO_RENDERER_TYPE),
    ROW(68, MMCMD_GET_VIDEO_CODING_KIND),
    ROW(69, MMCMD_SET_DEINTERLACE),
    ROW(70, MMCMD_VIDEO_QUERY),
    ROW(71, MMCMD_GET_FRAME_INFO),
    ROW(72, MMCMD_SET_GPRM),
    ROW(73, MMCMD_SET_SUBTITLE_ENABLE),
    ROW(74, MMCMD_PLAYER_REQUEST_5),
    ROW(75, MMCMD_SET_AUDSPA_ENABLE),
    ROW(76, MMCMD_PLAYER_REQUEST_18),
    ROW(77, MMCMD_PROBE_SOURCE_FORMAT),
    ROW(78, MMCMD_SET_LANGUAGE_MODE),
    ROW(79, MMCMD_GET_MEDIA_FILE_DURATION),
    ROW(80, MMCMD_SET_MPEG_SPLITTER_OPTION),
    ROW(81, MMCMD_GET_TIME_RANGE_INFO_B),
    ROW(82, MMCMD_GET_TIME_RANGE_INFO_A),
    ROW(83, MMCMD_SET_NO_AUDIO),
    ROW(84, MMCMD_REMOVE_AUDIO_CHAIN),
    ROW(85, MMCMD_REBUILD_AUDIO_CHAIN),
    ROW(86, MMCMD_PLAYER_REQUEST_21),
    ROW(87, MMCMD_APPLY_ALTERNATIVE_CLSIDS),
    ROW(88, MMCMD_SET_SUBPICTURE_OPTION),
    ROW(89, MMCMD_APPLY_ASPECT_RATIO_MODE),
    ROW(90, MMCMD_SET_RENDERER_OPTION),
    ROW(93, MMCMD_SET_CAPTURE_PAIR),
    ROW(94, MMCMD_SET_CAPTURE_VOLUME),
    ROW(95, MMCMD_SET_MIXING_PREFS),
    ROW(97, MMCMD_GET_VIDEO_FORMAT),
    ROW(98, MMCMD_NAVIGATOR_CALL_18),
    ROW(99, MMCMD_GET_VIDEO_RENDERER_INFO),
    ROW(100, MMCMD_SET_MIXING_PREFS9),
    ROW(101, MMCMD_GET_FILTER_PRESENCE),
    ROW(102, MMCMD_GET_EXTENSION),
    ROW(103, MMCMD_PLAYER_REQUEST_25),
    ROW(104, MMCMD_EXTENSION_NOTIFY),
    ROW(105, MMCMD_GET_BUILDER_VALUE),
    ROW(106, MMCMD_GET_AUDIO_DECODER_PATH),
    ROW(108, MMCMD_SET_VIDEO_MIXING),
    ROW(109, MMCMD_GET_DISC_INFO_FOR_KIND),
    ROW(112, MMCMD_NAVIGATOR_CALL_8194),
    ROW(113, MMCMD_PLAYER_REQUEST_26),
    ROW(114, MMCMD_SET_NOTIFY_WM_SIZE),
    ROW(115, MMCMD_SET_EXTENSION),
    ROW(116, MMCMD_GET_DISC_STREAM_SETTINGS_RESULT),
    ROW(117, MMCMD_SET_SOURCE_PLAYER_SINKS),
    ROW(118, MMCMD_SET_CLEARPLAY_ENABLE),
    ROW(119, MMCMD_SET_CONTENT_FILTER_FILE),
    ROW(120, MMCMD_GET_STREAM_CHANGE_IDLE),
    ROW(121, MMCMD_RELOAD_SETTINGS_STORE),
    ROW(128, MMCMD_GET_VIDEO_MIXER_STATE),
    ROW(129, MMCMD_APPLY_DISPLAY_MODE),
    ROW(130, MMCMD_RENDER_OVERLAY),
    ROW(131, MMCMD_SEND_RENDERER_EVENT),
    ROW(132, MMCMD_SET_FEATURE_SETTING),
    ROW(133, MMCMD_SET_MIXER_OUTPUT_RECT),
    ROW(134, MMCMD_PLAYER_REQUEST_SET),
    ROW(135, MMCMD_SET_SOURCE_OPTION),
    ROW(136, MMCMD_NOTIFY_GLINTOR),
    ROW(137, MMCMD_CONFIGURE_PRIVATE_FILTER),
    ROW(144, MMCMD_SET_AUDIO_OUTPUT_OPTION),
    ROW(145, MMCMD_APPLY_DISPLAY_RESOLUTION),
    ROW(146, MMCMD_SET_ENGINE_TEXT),
    ROW(147, MMCMD_NOP),
    ROW(148, MMCMD_HDNAV_REQUEST_4100),
    ROW(149, MMCMD_HDNAV_REQUEST),
    ROW(150, MMCMD_ROUTE_AUDIO_DEVICES),
    ROW(151, MMCMD_CONFIGURE_SOURCE_STREAMS),
    ROW(152, MMCMD_RUN_GRAPH_COMMAND),
    ROW(153, MMCMD_HDNAV_CALL),
    ROW(256, MMCMD_DISC_PLAYER_OPTIONS),
    ROW(257, MMCMD_SET_CLOCK_AND_AUDIO),
    ROW(258, MMCMD_SET_AUDIO_OPTION_258),
    ROW(259, MMCMD_BUILDER_CALL_259),
    ROW(260, MMCMD_OPEN_DLNA_MP4),
    ROW(336, MMCMD_SET_DEINTERLACE_OPTION),
    ROW(337, MMCMD_SET_FILTER_MODE),
    ROW(339, MMCMD_RENDERER_CALL_339),
    ROW(340, MMCMD_RENDERER_CALL_340),
    ROW(352, MMCMD_SET_CUSTOM_PRESENTER),
    ROW(353, MMCMD_SWITCH_TO_EVR),
    ROW(354, MMCMD_SET_ENGINE_EXTENSION),
};

// A row's handler inside the dispatcher's guard, so that no exception leaves
// ExecCommand. Each row has a guarded copy of its own, the handler inlined
// into it, and ExecCommand jumps straight to that copy: a guard in
// ExecCommand itself would hold a frame open around every handler's call.
// The copy takes ExecCommand's own arguments, so that the jump hands them
// on where they already are.
using GuardedHandler = HRESULT (*)(CMMAPI& engine, uint32_t command, void* data);

// The handler is a template argument and not a runtime value, which gives each row its own
// function. Locals such as ComPtr and BStr are destroyed while an exception unwinds, before the
// code below turns it into a result.
template <HRESULT (*Handler)(CMMAPI&, void*)>
HRESULT GuardedRow(CMMAPI& engine, uint32_t, void* data) {
  try {
    return Handler(engine, data);
  } catch (const std::bad_alloc&) {
    // Reached when CopyBstrSlot or a string operation runs out of memory. This clause must stay
    // ahead of the catch-all, which would otherwise report E_FAIL.
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// Fills every slot without a row, so the dispatcher can jump without testing for null. It has the
// GuardedHandler signature for that reason and never looks at the block.
HRESULT RefuseNumber(CMMAPI&, uint32_t, void*) { return E_INVALIDARG; }

// Direct index of numbers 0 to 354, then 1280, built at compile time: each
// slot's row (none for 0, the gaps and numbers out of range) and, apart,
// the handler ExecCommand jumps to, so that its one load is a plain
// scaled index of the number.
constexpr uint32_t kSlotOf1280 = kMMCMDTableLast + 1;
// With 354 as the last direct number, 1280 sits in slot 355 and the index has 356 slots, instead
// of the 1281 that direct indexing would take.
constexpr uint32_t kSlots = kSlotOf1280 + 1;
// The two arrays run in parallel and must be filled with the same slot numbers: rows answers
// lookups and may hold null, guarded is called and may not.
struct RowIndex {
  const CommandRow* rows[kSlots];
  GuardedHandler guarded[kSlots];
};

// Every number outside the index shares slot 0, which has no row.
constexpr uint32_t SlotOf(uint32_t number) {
  // Number 354 maps to itself, 1280 to 355, and both 355 and 0xFFFFFFFF to 0. The parameter is
  // unsigned, so one comparison bounds it and no number can index past the arrays.
  return number <= kMMCMDTableLast ? number : number == MMCMD_PLAYER_REQUEST_13B ? kSlotOf1280 : 0;
}

// Expands once per table row, so a new ROW entry is indexed without further edits. A row numbered
// above kMMCMDTableLast, other than 1280, would land in slot 0 and then answer every unknown
// number, so that constant has to grow with the table. A second row for one slot would replace the
// first without an error.
template <size_t... I>
constexpr RowIndex MakeIndex(std::index_sequence<I...>) {
  RowIndex index{};
  // The refusing handler goes in first and the rows then overwrite their own slots. In the reverse
  // order every command would be refused.
  for (GuardedHandler& guarded : index.guarded) guarded = &RefuseNumber;
  ((index.rows[SlotOf(kRows[I].number)] = &kRows[I]), ...);
  ((index.guarded[SlotOf(kRows[I].number)] = &GuardedRow<kRows[I].handler>), ...);
  return index;
}

// Being constexpr, the index exists before any constructor runs, so commands can be dispatched
// even during static initialisation.
constexpr RowIndex kIndex = MakeIndex(std::make_index_sequence<std::size(kRows)>());

}  // namespace

// Null means that the number has no row, the same numbers ExecCommand refuses. The row is static
// and must not be freed.
const CommandRow* FindCommandRow(uint32_t number) { return kIndex.rows[SlotOf(number)]; }

// Gives the table in its written order, 1280 first, so a caller cannot assume ascending numbers or
// use a command number as the position. The count is optional.
const CommandRow* CommandRows(int* count) {
  if (count) *count = static_cast<int>(std::size(kRows));
  return kRows;
}

// Single entry for all commands: the number picks a slot, the slot's guarded copy runs the
// handler, and the handler's HRESULT comes back unchanged. What data points to depends on the
// command: a block of slots, a text, an interface or nothing. An unknown number ends in
// RefuseNumber with E_INVALIDARG.
HRESULT CMMAPI::ExecCommand(uint32_t command, void* data) {
  return kIndex.guarded[SlotOf(command)](*this, command, data);
}

// The field holds 260 units with the terminator: longer texts are cut.
void CMMAPI::SetNavigatorText(const char16_t* text) {
  // Computed from the array, so it follows a change of the field's size: 260 units leave 259 for
  // text.
  constexpr size_t kMax = sizeof navigatorText / sizeof navigatorText[0] - 1;
  // The limit is tested before the character is read, so at most 259 units of the source are
  // examined. A text of 300 units is cut to 259 with the terminator at index 259, and an empty
  // text leaves just the terminator. The source must not be null.
  size_t length = 0;
  while (length < kMax && text[length]) ++length;
  std::memcpy(navigatorText, text, length * sizeof(char16_t));
  navigatorText[length] = 0;
}
