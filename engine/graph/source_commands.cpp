// The graph utility's source, navigator and decoder option commands: each
// reaches one filter of the built graph and hands it the command's values.
#include <cstring>

#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "core/mmapi.h"
#include "core/registry_helpers.h"
#include "graph/command_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_ids.h"
#include "graph/private_interfaces.h"
#include "registry/registry.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;
using namespace graph_commands;

namespace {

// The MPEG-4 part 2 decoders the coding walk and command 51 know.
const GUID& OtherDivxDecoder() {
  // Parsed from text once, on the first call, so the reference handed out stays valid for the rest
  // of the run.
  static const GUID id = GraphIdFromText("{7B1E7FDD-DC21-4BB0-BAF4-4B1ED2357DF8}");
  return id;
}

// Property 6 of the navigator control: the coding the navigator reports.
constexpr uint32_t kCodingProperty = 6;
// The HD DVD navigator's information record; the coding word sits at 32.
// The decoder's stream format record; its state word sits at 28.
constexpr size_t kStreamFormatSize = 124;

// What a source option hands on: the record's address whole (pointer
// sized), one or two of its 32-bit words, or nothing.
enum class OptionValue { kAddress, kNone, kW0W1, kW0, kW1 };
struct OptionWords {
  // Both words start at zero, so a row that fills only one of them, or none, still hands two
  // defined values to the call.
  uintptr_t first = 0;
  uintptr_t second = 0;
};
// True for the kinds that read words out of the record. An address is passed on as it is, null
// included, and kNone ignores the pointer, so those two accept a null record.
bool NeedsRecord(OptionValue v) { return v != OptionValue::kAddress && v != OptionValue::kNone; }
// Reads the record without a null check: callers must test NeedsRecord first. For a record that
// starts with the words 7 and 9, kW0W1 gives {7, 9}, kW0 gives {7, 0} and kW1 gives {9, 0}.
OptionWords Values(OptionValue v, const void* data) {
  switch (v) {
    case OptionValue::kAddress: return {reinterpret_cast<uintptr_t>(data), 0};
    case OptionValue::kW0W1: return {SlotWord(data, 0), SlotWord(data, 1)};
    case OptionValue::kW0: return {SlotWord(data, 0), 0};
    case OptionValue::kW1: return {SlotWord(data, 1), 0};
    case OptionValue::kNone: break;
  }
  return {};
}

}  // namespace

HRESULT TGraphUtility::SetDecoderOption54(uint32_t value) {
  ComPtr<IUnknown> decoder;
  const HRESULT hr = GraphPrivate(builder, priv::DecoderCall::kIid, decoder);
  if (FAILED(hr)) return hr;
  // The value travels with two fixed arguments, 5 and 0, and the decoder's own result is returned
  // unchanged.
  return CallPrivate<priv::DecoderCall::SetOption54>(decoder.Get(), value, 5u, 0u);
}

// The flag is cleared before the lookup, so every failure after the null check leaves 0 in it
// along with the error code.
HRESULT TGraphUtility::GetDecoderStatus(int32_t* flag) {
  if (!flag) return E_POINTER;
  *flag = 0;
  ComPtr<IUnknown> decoder;
  HRESULT hr = GraphPrivate(builder, priv::AudioDecoderControl::kIid, decoder);
  if (FAILED(hr)) return hr;
  // The call below is given only the address and no size, so the buffer has to hold the whole
  // record. Zeroing it makes the state word read as 0 if the decoder leaves it unwritten.
  uint8_t format[kStreamFormatSize] = {};
  hr = CallPrivate<priv::AudioDecoderControl::GetStreamFormat>(decoder.Get(), static_cast<void*>(format));
  if (FAILED(hr)) return hr;
  *flag = Read32(format, 28) == 2 ? 1 : 0;
  return S_OK;
}

// A graph without a seeking interface is an answer, not an error: the flag stays 0 and the result
// is S_OK.
HRESULT TGraphUtility::GetCaptureSeeking(int32_t* flag) {
  if (!flag) return E_POINTER;
  *flag = 0;
  ComPtr<IMediaSeeking> seeking;
  if (FAILED(builder->QueryGraphInterface(IID_IMediaSeeking, seeking.OutVoid())) || !seeking) return S_OK;
  *flag = 1;
  // The Windows Media reader seeks only where the stream allows it.
  if (builder->stateWord == 6 && GetDXSetting("DX_CaptureASFReader", 0) == 0) {
    // CheckCapabilities takes the wanted bits in and writes the available ones back, hence a
    // variable. With a single bit asked for, success means that absolute seeking is there.
    DWORD capabilities = AM_SEEKING_CanSeekAbsolute;
    *flag = SUCCEEDED(seeking->CheckCapabilities(&capabilities)) ? 1 : 0;
  }
  return S_OK;
}

HRESULT TGraphUtility::FindFilterClsids(int32_t* flag) {
  if (!flag) return E_POINTER;
  *flag = 0;
  // One match is enough to set the flag, and no match leaves it at 0 with S_OK. The casts give the
  // list's entries one common pointer type, which the braced list needs.
  for (const GUID* clsid : {static_cast<const GUID*>(&CLSID_QVM4VD), static_cast<const GUID*>(&CLSID_DIVXDECODER), &OtherDivxDecoder()})
    if (builder->HasFilterWithClsid(*clsid) == S_OK) *flag = 1;
  return S_OK;
}

// Reads a word from the navigator into *value. On failure the caller's value is left as it was.
HRESULT TGraphUtility::SetDecoderOption44(int32_t* value) {
  if (!value) return E_POINTER;
  ComPtr<IUnknown> info;
  HRESULT hr = GraphPrivate(builder, priv::Type2NavigatorInfo::kIid, info);
  if (FAILED(hr)) return hr;
  // The word starts at 2, so that is what the caller gets if the call succeeds without writing
  // one.
  int32_t word = 2;
  hr = CallPrivate<priv::Type2NavigatorInfo::GetWord>(info.Get(), &word);
  if (SUCCEEDED(hr)) *value = word;
  return hr;
}

// Success means that the control interface could be reached, first in the graph and then through
// the instance cache. The reference is dropped again on return.
HRESULT TGraphUtility::SetSubtitleOption() {
  ComPtr<IUnknown> control;
  if (builder->FindFilterInterface(priv::AltNavigatorControl::kIid, control.OutVoid()) == S_OK && control) return S_OK;
  // A navigator made outside the graph may answer it.
  return builder->instanceCache.QueryByClsid(CLSID_QVNAVX, priv::AltNavigatorControl::kIid, control.OutVoid());
}

// Works in two stages: the navigator that belongs to the media type is asked first, and if it
// names no known coding the graph's filters are walked. A kind of 0 with S_OK means that neither
// stage found one.
HRESULT TGraphUtility::GetVideoCodingKind(int32_t* kind) {
  if (!kind) return E_POINTER;
  *kind = 0;
  const int32_t mediaType = MediaTypeOf(builder);
  ComPtr<IUnknown> source;
  HRESULT hr = S_OK;
  if (mediaType == 51) {
    hr = GraphPrivate(builder, priv::HdDvdNavigatorInfo::kIid, source);
    // A missing navigator interface ends the search with its error, while a failed call or an
    // unlisted code below only moves on to the filter walk.
    if (FAILED(hr)) return hr;
    HdDvdLayoutRecord layout;
    if (SUCCEEDED(CallPrivate<priv::HdDvdNavigatorInfo::GetLayout>(source.Get(), &layout))) {
      // The HD DVD codes are mapped to this method's own numbers: 2 becomes 5, 3 becomes 2 and 4
      // becomes 3.
      switch (layout.primaryCode) {
        case 2: *kind = 5; return S_OK;
        case 3: *kind = 2; return S_OK;
        case 4: *kind = 3; return S_OK;
        default: break;
      }
    }
  } else if (mediaType == 50) {
    hr = GraphPrivate(builder, priv::PlayerInfo::kIid, source);
    if (FAILED(hr)) return hr;
    uint32_t streamType = 0;
    if (SUCCEEDED(CallPrivate<priv::PlayerInfo::GetVideoCoding>(source.Get(), &streamType))) {
      // Type 2 is MPEG-2 video, 27 is H.264 and 234 is VC-1. The kinds 2 and 3 given here are the
      // same ones the walk gives for the H.264 and VC-1 decoders.
      switch (streamType) {  // MPEG transport stream types
        case 2: *kind = 5; return S_OK;
        case 27: *kind = 2; return S_OK;
        case 234: *kind = 3; return S_OK;
        default: break;
      }
    }
  } else if (mediaType == 52) {
    *kind = 2;
    // This media type has one fixed answer, so neither a navigator nor the filters are asked.
    return S_OK;
  } else if (mediaType == 49) {
    hr = GraphPrivate(builder, priv::BdReNavigatorInfo::kIid, source);
    if (FAILED(hr)) return hr;
    uint32_t code = 0;
    if (SUCCEEDED(CallPrivate<priv::BdReNavigatorInfo::GetVideoCode>(source.Get(), &code))) {
      // Code 1 gives kind 4 and code 2 gives kind 5. Any other code leaves the kind at 0, and the
      // search goes on with the filters.
      if (code == 1) *kind = 4;
      if (code == 2) *kind = 5;
      if (*kind) return S_OK;
    }
  }

  static const GUID kOtherH264 = GraphIdFromText("{04B31EE9-EC66-4CED-8FF4-A9E7E22D1D8B}");
  if (!builder->graphBuilder) return S_OK;
  // The first filter that settles the coding wins, so the walk's order matters when several
  // decoders are present. Known class ids are tested before a filter is asked for its property.
  for (BareFilterWalk e(builder->graphBuilder); e.Next();) {
    const GUID clsid = GetFilterClsid(e.current());
    if (clsid == CLSID_QVM4VD || clsid == CLSID_DIVXDECODER || clsid == OtherDivxDecoder()) {
      *kind = 1;
      return S_OK;
    }
    if (clsid == kOtherH264 || clsid == CLSID_QVH264DEC) {
      *kind = 2;
      return S_OK;
    }
    if (clsid == CLSID_QVVC1DEC) {
      *kind = 3;
      return S_OK;
    }
    ComPtr<IUnknown> control;
    // Filters without the control interface are passed over; they don't end the walk.
    if (FAILED(lumi::QueryPrivate(e.current(), priv::DecoderRequest::kIid, control)) || !control) continue;
    // Reset for each filter. The property call's result is not tested, so a filter that writes
    // nothing leaves 0 here and the walk continues.
    uint32_t coding = 0;
    uint32_t returned = 0;
    // The arguments are pointer-sized slots, which is why the addresses are cast. The 4 is the
    // size in bytes of the coding word, which is stored as the kind without any mapping.
    CallPrivate<priv::DecoderRequest::Call19>(control.Get(), uintptr_t{kCodingProperty},
                                              reinterpret_cast<uintptr_t>(&coding), uintptr_t{4},
                                              reinterpret_cast<uintptr_t>(&returned));
    *kind = static_cast<int32_t>(coding);
    if (coding) return S_OK;
  }
  return S_OK;
}

// Sends the text as request 14 and lets the navigator write a four-byte answer.
HRESULT TGraphUtility::NavigatorCall18(const char* text, uint32_t* answer) {
  if (!text) return E_POINTER;
  ComPtr<IUnknown> control;
  const HRESULT hr = GraphPrivate(builder, priv::DecoderRequest::kIid, control);
  if (FAILED(hr)) return hr;
  const size_t length = std::strlen(text);
  // Keeps the length plus its terminator within a signed 32-bit size: the longest accepted text,
  // 0x7FFFFFFE characters, is sent as 0x7FFFFFFF bytes. A text of 3 characters is sent as 4 bytes.
  if (length >= 0x7FFFFFFF) return E_INVALIDARG;
  return CallPrivate<priv::DecoderRequest::Request>(control.Get(), 14u, const_cast<char*>(text),
                                                    static_cast<uint32_t>(length + 1), static_cast<void*>(answer), 4u,
                                                    static_cast<uint32_t*>(nullptr));
}

// Sends data one way only: the output buffer is null with size 0. The pointer and size go on as
// given, so the caller must keep them in step.
HRESULT TGraphUtility::NavigatorCall8194(void* data, uint32_t size) {
  ComPtr<IUnknown> control;
  const HRESULT hr = GraphPrivate(builder, priv::DecoderRequest::kIid, control);
  if (FAILED(hr)) return hr;
  return CallPrivate<priv::DecoderRequest::Request>(control.Get(), 8194u, data, size, static_cast<void*>(nullptr), 0u,
                                                    static_cast<uint32_t*>(nullptr));
}

// A code is looked up in the player table, then in the switch, then in the stream table. The
// player is fetched first, so without one even an unlisted code returns the lookup's error and not
// E_NOTIMPL.
HRESULT TGraphUtility::SetSourceOption(int32_t code, void* data) {
  ComPtr<IUnknown> player;
  HRESULT hr = GraphPrivate(builder, priv::SourcePlayer::kIid, player);
  if (FAILED(hr)) return hr;
  const auto address = reinterpret_cast<uintptr_t>(data);
  // Reads through the pointer, so each case that uses it must refuse a null record first.
  auto word = [data](int index) -> uintptr_t { return SlotWord(data, index); };
  // P: the player's operation 56 with its own code.
  const struct {
    int32_t code;
    uint32_t id;
    OptionValue value;
  } kPlayerRows[] = {{1, 10, OptionValue::kAddress},  {4, 14, OptionValue::kW0W1},    {17, 32, OptionValue::kAddress},
                     {21, 36, OptionValue::kAddress}, {22, 37, OptionValue::kNone},    {23, 38, OptionValue::kNone},
                     {24, 39, OptionValue::kAddress}, {25, 35, OptionValue::kAddress}, {35, 44, OptionValue::kAddress}};
  // With a record of 7 and 9, code 4 becomes Set(14, 7, 9). Code 22 ignores the record and becomes
  // Set(37, 0, 0).
  for (const auto& row : kPlayerRows) {
    if (row.code != code) continue;
    if (NeedsRecord(row.value) && !data) return E_POINTER;
    const OptionWords v = Values(row.value, data);
    return CallPrivate<priv::SourcePlayer::Set>(player.Get(), row.id, v.first, v.second);
  }
  switch (code) {
    case 2:
      if (!data) return E_POINTER;
      return CallPrivate<priv::SourcePlayer::Call21>(player.Get(), word(0));
    case 20:
      // Only the address is handed on and nothing is read here, so null is let through.
      return CallPrivate<priv::SourcePlayer::Call4>(player.Get(), address);
    case 37:
      if (!data) return E_POINTER;
      // The first word is cut to its low 16 bits, so 0x12345 is sent as 0x2345; the second word
      // goes whole.
      return CallPrivate<priv::SourcePlayer::Call9>(player.Get(), word(0) & 0xFFFF, word(1), uintptr_t{0});
    default:
      break;
  }
  // S: the player's stream interface, operation 41.
  const struct {
    int32_t code;
    uint32_t id;
    OptionValue value;
  } kStreamRows[] = {{3, 13, OptionValue::kW0W1},     {5, 15, OptionValue::kW1},       {6, 16, OptionValue::kW0W1},
                     {7, 17, OptionValue::kW0W1},     {8, 18, OptionValue::kW0},       {9, 19, OptionValue::kW1},
                     {16, 24, OptionValue::kAddress}, {18, 33, OptionValue::kAddress}, {19, 34, OptionValue::kAddress},
                     {32, 40, OptionValue::kAddress}, {33, 41, OptionValue::kW0W1},    {34, 43, OptionValue::kAddress},
                     {36, 45, OptionValue::kAddress}};
  // With a record of 7 and 9, code 5 becomes Query(15, 9, 0) and code 8 becomes Query(18, 7, 0).
  for (const auto& row : kStreamRows) {
    if (row.code != code) continue;
    if (NeedsRecord(row.value) && !data) return E_POINTER;
    ComPtr<IUnknown> stream;
    // The stream interface is asked of the player already held, so both calls reach the same
    // object.
    hr = lumi::QueryPrivate(player.Get(), priv::PlayerInfo::kIid, stream);
    if (FAILED(hr) || !stream) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
    const OptionWords v = Values(row.value, data);
    return CallPrivate<priv::PlayerInfo::Query>(stream.Get(), row.id, v.first, v.second);
  }
  // Reached only when neither table nor the switch lists the code.
  return E_NOTIMPL;
}

HRESULT TGraphUtility::ConfigureSourceStreams(int32_t type, int32_t* data) {
  if (type != 1) return E_NOTIMPL;
  if (!data) return E_POINTER;
  // The players take the opposite sense of the command's word.
  uint32_t off = *data == 0 ? 1 : 0;
  const int32_t mediaType = MediaTypeOf(builder);
  // For these types the engine stores the command's word as it came while the player gets the
  // inverted one: a word of 5 is stored as 5 and sent as 0.
  if (mediaType >= 1 && mediaType <= 4) {
    if (builder->engine) builder->engine->SetSourceStreamWord(*data);
    return PlayerRequest48(off);
  }
  ComPtr<IUnknown> source;
  HRESULT hr = S_OK;
  switch (mediaType) {
    case 49:
      hr = GraphPrivate(builder, priv::BdReNavigator::kIid, source);
      if (FAILED(hr)) return hr;
      // The address of a local variable is passed, so it is valid only until this method returns.
      // The source player's call below does the same.
      return CallPrivate<priv::BdReNavigator::Set>(source.Get(), 4u, reinterpret_cast<uintptr_t>(&off), uintptr_t{0});
    case 50:
      hr = GraphPrivate(builder, priv::SourcePlayer::kIid, source);
      if (FAILED(hr)) return hr;
      return CallPrivate<priv::SourcePlayer::Set>(source.Get(), 20u, reinterpret_cast<uintptr_t>(&off), uintptr_t{0});
    case 51:
      // This request keeps the command's own sense, unlike the inverted word above: a nonzero word
      // is sent as 1.
      return HdNavRequestWord(4103, *data != 0 ? 1 : 0);
    default:
      // Media types without such a switch count as done, so callers see no error for them.
      return S_OK;
  }
}

// The control interface is looked up before the code and the record are checked, so its failure is
// reported first, whatever the code.
HRESULT TGraphUtility::ExecBDCommand(int32_t code, void* data) {
  ComPtr<IUnknown> control;
  HRESULT hr = FilterPrivate(builder, priv::DecoderRequest::kIid, control);
  if (FAILED(hr)) return hr;
  if (code != 1 && code != 3 && code != 4 && code != 5) return E_NOTIMPL;
  if (!data) return E_POINTER;
  // Each accepted code uses just this first word, so one null check ahead of the switch covers
  // them all.
  const uint32_t word = SlotWord(data, 0);
  const int32_t mediaType = MediaTypeOf(builder);
  switch (code) {
    case 1: {
      ComPtr<IUnknown> captions;
      hr = lumi::QueryPrivate(control.Get(), priv::DecoderSettingsRoot::kIid, captions);
      if (FAILED(hr) || !captions) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
      // Only the word 1 selects the first mode; any other value, 0 included, selects the second.
      return CallPrivate<priv::DecoderSettingsRoot::SetCaptionMode>(captions.Get(), word == 1 ? 0x100001u : 0x10001u);
    }
    case 3: {
      // The request wants an address and a size, so the word is copied into a local of four bytes.
      uint32_t value = word;
      return CallPrivate<priv::DecoderRequest::Request>(control.Get(), 26u, static_cast<void*>(&value), 4u,
                                                        static_cast<void*>(nullptr), 0u, static_cast<uint32_t*>(nullptr));
    }
    case 4:
      if (mediaType == 50) {
        // Here the choice is kept as a machine-wide registry value, with any nonzero word stored
        // as 1; nothing is sent to the navigator.
        RegWriteDword(HKEY_LOCAL_MACHINE, GetSettingsRegistryRoot().c_str(), "BDDefBonusView", word != 0 ? 1 : 0);
        return S_OK;
      }
      // Word 1 is sent as 0 and any other as 1. Command 5 uses the same request number but can
      // also send 2.
      if (mediaType == 51) return HdNavRequestWord(4106, word != 1 ? 1 : 0);
      return E_NOTIMPL;
    // The code check at the top leaves only 5 for this branch.
    default: {  // 5
      if (mediaType == 50) {
        ComPtr<IUnknown> player;
        hr = FilterPrivate(builder, priv::SourcePlayer::kIid, player);
        if (FAILED(hr)) return hr;
        // Words 1, 2 and anything else become 1, 0 and 2. The HD DVD request below swaps the first
        // two, giving 0, 1 and 2, so the mappings can't be shared.
        uint32_t mode = word == 1 ? 1 : word == 2 ? 0 : 2;
        return CallPrivate<priv::SourcePlayer::Set>(player.Get(), 22u, reinterpret_cast<uintptr_t>(&mode), uintptr_t{0});
      }
      if (mediaType == 51) return HdNavRequestWord(4106, word == 1 ? 0 : word == 2 ? 1 : 2);
      return E_NOTIMPL;
    }
  }
}
