// Graph events, playback and the numbered requests to the disc navigators.
// Every request looks its interface up, sends the blocks and sizes the
// navigator expects for its id, and returns the navigator's result as it is.
#include <cstring>
#include <string>

#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/graph_builder.h"
#include "graph/graph_ids.h"
#include "graph/graph_process_flags.h"
#include "graph/graph_records.h"
#include "graph/private_interfaces.h"
#include "registry/registry.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

// Graph asks the running graph alone. GraphOrCache can also fall back to the cached stand-alone
// navigator, so such a request can work while the graph has no navigator.
enum class Lookup { Graph, GraphOrCache };

const GUID& BdReNavigatorId() {
  // The text is parsed once, on the first call, and the same object is returned afterwards.
  static const GUID id = GraphIdFromText("{0B84BDD6-9C55-43ED-BBAB-75D5C6008687}");
  return id;
}

// Common path of the single-shot requests: it looks the navigator up anew for each call and holds
// its reference until the request returns. A failed look-up is returned without anything being
// sent.
HRESULT SendRequest(TGraph* graph, Lookup lookup, uint32_t id, void* first, uint32_t firstSize, void* second,
                    uint32_t secondSize) {
  ComPtr<IUnknown> nav;
  HRESULT hr = graph->QueryNavigatorRequest(lookup == Lookup::GraphOrCache, nav);
  if (FAILED(hr)) return PassHResult(hr);
  return CallPrivate<priv::NavigatorRequest::Request>(nav.Get(), id, first, firstSize, second, secondSize,
                                                      static_cast<uint32_t*>(nullptr));
}

// Unlike SendRequest this does no look-up: nav must be the pointer obtained for
// HdDvdNavigator::kIid, although its type is plain IUnknown.
HRESULT SendHdRequest(IUnknown* nav, uint32_t id, void* first, uint32_t firstSize, void* second, uint32_t secondSize) {
  return CallPrivate<priv::HdDvdNavigator::Request>(nav, id, first, firstSize, second, secondSize,
                                                    static_cast<uint32_t*>(nullptr));
}

// T and iid must name the same interface. The pointer comes back through an untyped address, so
// the compiler cannot catch a mismatch.
template <typename T>
HRESULT GraphInterface(TGraph* graph, REFIID iid, ComPtr<T>& out) {
  return graph->QueryGraphInterface(iid, out.OutVoid());
}

constexpr const char kBdNavigatorKey[] = "SOFTWARE\\Mirelon\\Common\\QVBDNav";

}  // namespace

HRESULT TGraph::QueryNavigatorRequest(bool withCache, ComPtr<IUnknown>& out) {
  out.Reset();
  HRESULT hr = QueryGraphInterface(priv::NavigatorRequest::kIid, out.OutVoid());
  if (SUCCEEDED(hr) && out) return hr;
  // A look-up that succeeded but gave no pointer becomes E_NOINTERFACE, so callers that test only
  // FAILED do not go on with a null navigator.
  if (!withCache) return FAILED(hr) ? hr : E_NOINTERFACE;
  // This may create the navigator. The cache then keeps it, so later requests that fall back here
  // reach the same instance.
  return instanceCache.QueryByClsid(CLSID_QVNAVX, priv::NavigatorRequest::kIid, out.OutVoid());
}

// ---- Events and playback ----

HRESULT TGraphUtility::NotifyGraphEvent(int32_t code, intptr_t param1, intptr_t param2) {
  ComPtr<IMediaEventSink> sink;
  HRESULT hr = GraphInterface(builder, IID_IMediaEventSink, sink);
  if (FAILED(hr)) return PassHResult(hr);
  return sink->Notify(code, param1, param2);
}

HRESULT TGraphUtility::RunGraph() {
  ComPtr<IMediaControl> control;
  HRESULT hr = GraphInterface(builder, IID_IMediaControl, control);
  if (FAILED(hr)) return PassHResult(hr);
  // Run may return S_FALSE while filters are still on their way to the running state, so callers
  // should test for failure and not compare with S_OK. Pause behaves the same way.
  return control->Run();
}

HRESULT TGraphUtility::PauseGraph() {
  ComPtr<IMediaControl> control;
  HRESULT hr = GraphInterface(builder, IID_IMediaControl, control);
  if (FAILED(hr)) return PassHResult(hr);
  return control->Pause();
}

HRESULT TGraphUtility::StopGraph() {
  ComPtr<IMediaControl> control;
  HRESULT hr = GraphInterface(builder, IID_IMediaControl, control);
  if (FAILED(hr)) return PassHResult(hr);
  return control->Stop();
}

HRESULT TGraphUtility::GetDvdDiscValue(uint64_t* id) {
  ComPtr<IDvdInfo2> info;
  HRESULT hr = GraphInterface(builder, IID_IDvdInfo2, info);
  if (FAILED(hr)) return PassHResult(hr);
  // A null path asks for the id of the current disc.
  return info->GetDiscID(nullptr, id);
}

// ---- Navigator requests ----

HRESULT TGraphUtility::PlayerRequest2(uint8_t value) {
  // Exactly one byte is sent, and the stand-alone navigator may receive it when the graph has
  // none.
  return SendRequest(builder, Lookup::GraphOrCache, 2, &value, 1, nullptr, 0);
}

HRESULT TGraphUtility::PlayerRequest5(void* data, uint32_t size) {
  return SendRequest(builder, Lookup::Graph, 5, data, size, nullptr, 0);
}

HRESULT TGraphUtility::PlayerRequest6(uint32_t* first, uint32_t* answer) {
  // Four bytes go in and four come back, so both pointers must address a full 32-bit word.
  return SendRequest(builder, Lookup::Graph, 6, first, 4, answer, 4);
}

HRESULT TGraphUtility::PlayerRequest7() {
  uint32_t word = 3;
  return SendRequest(builder, Lookup::Graph, 7, &word, 0, nullptr, 0);
}

HRESULT TGraphUtility::PlayerRequest8(uint32_t* word) {
  return SendRequest(builder, Lookup::Graph, 8, word, 4, nullptr, 0);
}

HRESULT TGraphUtility::PlayerRequest9(uint32_t value) {
  return SendRequest(builder, Lookup::Graph, 9, &value, 4, nullptr, 0);
}

HRESULT TGraphUtility::PlayerRequest10() { return SendRequest(builder, Lookup::Graph, 10, nullptr, 0, nullptr, 0); }

HRESULT TGraphUtility::PlayerRequest15(uint32_t* word) {
  // The caller's word travels in the second block here, while PlayerRequest8 passes its word in
  // the first.
  return SendRequest(builder, Lookup::Graph, 15, nullptr, 0, word, 0);
}

HRESULT TGraphUtility::PlayerRequest16(uint32_t value) {
  // The address is passed with a stated size of 0, as in requests 7, 17 and 23, whereas requests
  // 9, 26 and 48 state 4. The size is part of what each id expects, so these calls cannot be
  // merged into one form.
  return SendRequest(builder, Lookup::Graph, 16, &value, 0, nullptr, 0);
}

HRESULT TGraphUtility::PlayerRequest17(uint32_t value) {
  return SendRequest(builder, Lookup::Graph, 17, &value, 0, nullptr, 0);
}

HRESULT TGraphUtility::PlayerRequest18(uintptr_t value) {
  // The value may carry a pointer: the whole pointer-sized word goes.
  return SendRequest(builder, Lookup::Graph, 18, &value, sizeof(value), nullptr, 0);
}

HRESULT TGraphUtility::PlayerRequest21(uint32_t* first, uint32_t* second) {
  return SendRequest(builder, Lookup::Graph, 21, first, 4, second, 4);
}

HRESULT TGraphUtility::PlayerRequest22(uint64_t sourceKinds) {
  // The low half goes first: 0x0000000200000001 is sent as the words 1 and 2, 8 bytes in all.
  uint32_t words[2] = {static_cast<uint32_t>(sourceKinds), static_cast<uint32_t>(sourceKinds >> 32)};
  return SendRequest(builder, Lookup::Graph, 22, words, sizeof(words), nullptr, 0);
}

HRESULT TGraphUtility::PlayerRequest48(uint32_t value) {
  return SendRequest(builder, Lookup::Graph, 48, &value, 4, nullptr, 0);
}

HRESULT TGraphUtility::HdNavRequestWord(uint32_t id, uint32_t value) {
  ComPtr<IUnknown> nav;
  HRESULT hr = builder->QueryGraphInterface(priv::HdDvdNavigator::kIid, nav.OutVoid());
  // A success without a pointer is turned into E_NOINTERFACE, since the request below needs a real
  // navigator.
  if (FAILED(hr) || !nav) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  return SendHdRequest(nav.Get(), id, &value, 4, nullptr, 0);
}

HRESULT TGraphUtility::PlayerRequest23(uint32_t value) {
  return SendRequest(builder, Lookup::Graph, 23, &value, 0, nullptr, 0);
}

HRESULT TGraphUtility::PlayerRequest25(const char16_t* text) {
  if (!text) return E_POINTER;
  const size_t length = std::char_traits<char16_t>::length(text);
  // Keeps the byte count within a positive 32-bit integer: the longest accepted text has
  // 0x3FFFFFFE characters, which with its terminator makes 0x7FFFFFFE bytes.
  if (length >= 0x7FFFFFFF / 2) return E_INVALIDARG;
  // The size is in bytes and includes the terminator, so "ab" is sent as (2 + 1) * 2 = 6 bytes.
  // The const_cast is there only because the request takes its first block as non-const.
  return SendRequest(builder, Lookup::Graph, 25, const_cast<char16_t*>(text), static_cast<uint32_t>((length + 1) * 2),
                     nullptr, 0);
}

HRESULT TGraphUtility::PlayerRequest26(uint32_t value) {
  return SendRequest(builder, Lookup::Graph, 26, &value, 4, nullptr, 0);
}

HRESULT TGraphUtility::PlayerRequest13B(void* data, void* answer, int32_t flag) {
  NavigatorPointerBlock block;
  // The block carries the address of the caller's data, not a copy of the data, so the size sent
  // is that of the pointer. The flag picks request 33 or 55, and either way answer must have room
  // for 16 bytes.
  block.pointer = reinterpret_cast<uintptr_t>(data);
  return SendRequest(builder, Lookup::GraphOrCache, flag ? 33 : 55, &block, sizeof(block), answer, 16);
}

HRESULT TGraphUtility::PlayerRequest34(void* first, void* second) {
  // The second buffer must hold 1580 bytes; the first is passed with a stated size of 0.
  return SendRequest(builder, Lookup::GraphOrCache, 34, first, 0, second, 1580);
}

// Translates a small code into a navigator request; the meaning of data depends on the code. The
// navigator is looked up before the code is examined, so an unknown code gives E_NOTIMPL only when
// a navigator exists, and the look-up's failure otherwise.
HRESULT TGraphUtility::PlayerRequestSet(int32_t code, void* data) {
  ComPtr<IUnknown> nav;
  // Code 7 alone may use the stand-alone navigator; the others need one in the graph.
  HRESULT hr = builder->QueryNavigatorRequest(code == 7, nav);
  if (FAILED(hr)) return PassHResult(hr);
  // Reuses the navigator found above, so the two requests of code 3 go to the same object without
  // a second look-up.
  auto send = [&](uint32_t id, void* first, uint32_t firstSize, void* second, uint32_t secondSize) {
    return CallPrivate<priv::NavigatorRequest::Request>(nav.Get(), id, first, firstSize, second, secondSize,
                                                        static_cast<uint32_t*>(nullptr));
  };
  // Codes that read the caller's data refuse a missing one.
  if (!data && code >= 3 && code <= 6) return E_POINTER;
  // The cast is harmless for other codes because pair is read only under codes 4 to 6. Elsewhere
  // data may be a single word or an output buffer, and must not be read as a pair.
  const auto* pair = static_cast<const PlayerRequestPair*>(data);
  switch (code) {
    case 7:
      return send(61, data, 0, nullptr, 0);
    case 1:
      return send(35, data, 4, nullptr, 0);
    case 2:
      // Here data is the output: the caller must supply 356 bytes.
      return send(37, nullptr, 0, data, 356);
    case 3: {
      uint32_t one = 1;
      // The result of request 58 is ignored; the caller sees only that of request 41.
      send(58, &one, 4, nullptr, 0);
      uint32_t word = 0;
      // Copying the bytes reads the word without assuming that data is aligned or really points to
      // a uint32_t.
      std::memcpy(&word, data, sizeof(word));
      // The flag is reduced to 0 or 1, while request 41 still gets the caller's word: 5 sets the
      // flag to 1 and is sent as 5. It is stored before the request, so it changes even if the
      // navigator refuses.
      ProcessGraphFlags().playerRequest = word != 0 ? 1 : 0;
      return send(41, data, 4, nullptr, 0);
    }
    case 4:
      // The first word of the pair is itself the 4-byte input and is sent in place; only the
      // second is followed as a pointer, to a 4-byte answer.
      return send(38, data, 4, reinterpret_cast<void*>(pair->second), 4);
    case 5:
      // Both words are pointers under this code, and the answer is a single byte.
      return send(42, reinterpret_cast<void*>(pair->first), 0, reinterpret_cast<void*>(pair->second), 1);
    case 6:
      // Here the second word is the size in bytes of the block the first one points to.
      return send(59, reinterpret_cast<void*>(pair->first), static_cast<uint32_t>(pair->second), nullptr, 0);
    default:
      return E_NOTIMPL;
  }
}

HRESULT TGraphUtility::HdNavRequest4100(uint32_t* answer) {
  ComPtr<IUnknown> nav;
  HRESULT hr = builder->QueryGraphInterface(priv::HdDvdNavigator::kIid, nav.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  return SendHdRequest(nav.Get(), 4100, nullptr, 0, answer, 4);
}

HRESULT TGraphUtility::HdNavRequest(uint32_t value) {
  // Kept for navigators made later, whether or not one exists now.
  if (builder->engine) builder->engine->SetHdDvdRequestWord(static_cast<int32_t>(value));
  ComPtr<IUnknown> nav;
  // S_FALSE and not an error, because the value has already been stored in the engine when there
  // is one.
  if (FAILED(builder->QueryGraphInterface(priv::HdDvdNavigator::kIid, nav.OutVoid())) || !nav) return S_FALSE;
  return SendHdRequest(nav.Get(), 4101, &value, 4, nullptr, 0);
}

HRESULT TGraphUtility::HdNavCall(int32_t type, void* data) {
  ComPtr<IUnknown> nav;
  // The navigator is looked up before the arguments are checked, so without one the caller gets
  // the look-up error even for a type that is not supported.
  HRESULT hr = builder->FindFilterInterface(priv::HdDvdNavigator::kIid, nav.OutVoid());
  if (FAILED(hr) || !nav) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  if (type != 1) return E_NOTIMPL;
  if (!data) return E_POINTER;
  const auto* pair = static_cast<const PlayerRequestPair*>(data);
  // The count is doubled into a 32-bit byte size below. 0x7FFFFFFF gives 0xFFFFFFFE, which still
  // fits; one more would wrap to 0.
  if (pair->second > 0x7FFFFFFF) return E_INVALIDARG;
  // The first word is the output buffer and the second its length in 2-byte units, so a count of
  // 10 offers the navigator 20 bytes.
  return SendHdRequest(nav.Get(), 4108, nullptr, 0, reinterpret_cast<void*>(pair->first),
                       static_cast<uint32_t>(pair->second * 2));
}

// ---- Source control of the high-definition disc sources ----

HRESULT TGraphUtility::GetSourceControlA() {
  ComPtr<IUnknown> nav;
  HRESULT hr = builder->FindFilterInterface(BdReNavigatorId(), nav.OutVoid());
  if (FAILED(hr) || !nav) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  // Nothing is read back despite the method's name: it calls Set with operation 1 and two zero
  // words, and the result code is the whole answer.
  return lumi::CallPrivate<lumi::priv::BdReNavigator::Set>(nav.Get(), 1u, uintptr_t{0}, uintptr_t{0});
}

HRESULT TGraphUtility::GetSourceControlB() {
  ComPtr<IUnknown> player;
  HRESULT hr = builder->FindFilterInterface(GetGraphIds().sourcePlayer, player.OutVoid());
  if (FAILED(hr) || !player) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  // The same operation number as in GetSourceControlA, but sent to the source player's interface.
  return lumi::CallPrivate<lumi::priv::SourcePlayer::Set>(player.Get(), 1u, uintptr_t{0}, uintptr_t{0});
}

HRESULT TGraphUtility::SetSourceControlPhase(int32_t phase) {
  ComPtr<IUnknown> nav;
  HRESULT hr = builder->QueryGraphInterface(BdReNavigatorId(), nav.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  // The phase goes by address, and that address is the local parameter, valid only until this call
  // returns. The operation is number 5 here and number 2 on the source player.
  return lumi::CallPrivate<lumi::priv::BdReNavigator::Set>(nav.Get(), 5u, reinterpret_cast<uintptr_t>(&phase),
                                                          uintptr_t{0});
}

HRESULT TGraphUtility::SetSourcePlayerPhase(int32_t phase) {
  ComPtr<IUnknown> player;
  HRESULT hr = builder->QueryGraphInterface(GetGraphIds().sourcePlayer, player.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  return lumi::CallPrivate<lumi::priv::SourcePlayer::Set>(player.Get(), 2u, reinterpret_cast<uintptr_t>(&phase),
                                                         uintptr_t{0});
}

// ---- Requests the graph sends itself ----

HRESULT TGraph::SetDataQueueMode(int32_t mode) {
  struct Row {
    int32_t mode;
    uint32_t flags;
    uint32_t value;
    uint32_t bytes;
    uint32_t queueLength;
  };
  static const Row kRows[] = {{1, 0x10000002, 100, 512000, 500}, {8, 0x10000002, 50, 102400, 100},
                              {15, 0x10000000, 0, 1024, 1}};
  const Row* row = nullptr;
  for (const Row& r : kRows)
    if (r.mode == mode) row = &r;
  // An unknown mode is refused before a navigator is created or a setting written.
  if (!row) return E_INVALIDARG;

  ComPtr<IUnknown> nav;
  // The look-up comes before the media type is checked, so a missing navigator also ends the call
  // for types 50 and 51, which do not send through it.
  HRESULT hr = QueryNavigatorRequest(true, nav);
  if (FAILED(hr)) return PassHResult(hr);

  // Without an engine the type is 0, which leads to request 1 at the end.
  const int32_t mediaType = engine ? engine->GetMediaType() : 0;
  if (mediaType == 50) {
    // The Blu-ray navigator reads its queue length from the registry.
    if (!lumi::RegWriteDword(HKEY_LOCAL_MACHINE, kBdNavigatorKey, "BDDataQueueLen", row->queueLength)) return E_FAIL;
    return S_OK;
  }
  if (mediaType == 51) {
    ComPtr<IUnknown> hd;
    // Each look-up failure becomes E_FAIL here, so the original code is not passed on.
    if (FAILED(QueryGraphInterface(priv::HdDvdNavigator::kIid, hd.OutVoid())) || !hd) return E_FAIL;
    uint32_t bytes = row->bytes;
    return SendHdRequest(hd.Get(), 4105, &bytes, 4, nullptr, 0);
  }
  uint32_t answer = 0;
  DriveRequestBlock block;
  block.flags = row->flags;
  block.value = row->value;
  // The block holds the address of a local variable, so it is valid only while the request below
  // runs.
  block.answer = reinterpret_cast<uintptr_t>(&answer);
  return CallPrivate<priv::NavigatorRequest::Request>(nav.Get(), 1u, &block, static_cast<uint32_t>(sizeof(block)),
                                                      static_cast<void*>(nullptr), 0u, static_cast<uint32_t*>(nullptr));
}

HRESULT TGraph::PlayerRequest60(uint32_t value, int64_t sourceKinds, uint64_t* answer) {
  if (!answer) return E_POINTER;
  *answer = 0;
  // The value is compared whole, not tested as a mask: 0x3, with both bits set, is refused.
  if (sourceKinds != 0x1 && sourceKinds != 0x2) return E_FAIL;
  HRESULT hr = SendRequest(this, Lookup::Graph, 60, &value, 4, answer, 8);
  if (FAILED(hr)) return PassHResult(hr);
  // A zero answer counts as failure even when the navigator reported success. As the word was
  // cleared at the start, an old value in the caller's variable cannot pass for an answer.
  return *answer != 0 ? S_OK : E_FAIL;
}
