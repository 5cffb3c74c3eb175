// Playback state: the client's record (slots 76, 77, 79), the per-disc
// streams of the state file, the reopen step at the first Run and the
// lookups in the client's callback container.
#include "core/playback_state.h"

#include <cstring>
#include <vector>

#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "core/engine_helpers.h"
#include "graph/private_interfaces.h"
#include "core/forwarded_operations.h"
#include "graph/graph_builder.h"
#include "media/control_interfaces.h"
#include "media/device_interfaces.h"
#include "media/dvd_interfaces.h"
#include "media/media_errors.h"
#include "media/storage.h"
#include "types/hresult.h"

namespace {

using lumi::ComPtr;

// The eight bytes are copied with memcpy, so the record may sit at any alignment.
uint64_t RecordDiscId(const uint8_t* record) {
  uint64_t id = 0;
  std::memcpy(&id, record + kStateRecordDiscId, sizeof id);  // low word first
  return id;
}

// The identifier from the BD player information interface of a filter of
// the graph (method 41 with 40).
HRESULT DiscIdFromPlayerInfo(CMMAPI& engine, uint64_t* id) {
  // With no graph builder, or no filter offering the interface, this simply fails, and both
  // callers then ask the DVD navigator for the identifier.
  TQVGraphBuilder* builder = engine.graphBuilder.get();
  if (!builder) return E_NOINTERFACE;
  ComPtr<IUnknown> info;
  const HRESULT hr = builder->FindFilterInterface(lumi::priv::PlayerInfo::kIid, info.OutVoid());
  // A success code with a null pointer becomes E_NOINTERFACE, so the private call below never gets
  // a null interface.
  if (FAILED(hr) || !info) return FAILED(hr) ? hr : E_NOINTERFACE;
  return lumi::CallPrivate<lumi::priv::PlayerInfo::Query>(info.Get(), 40u, reinterpret_cast<uintptr_t>(id), uintptr_t{0});
}

// The null last argument asks for no command object, so a caller that has to wait for completion
// must pass DVD_CMD_FLAG_Block. dvdControl must be set.
HRESULT SetDvdState(CMMAPI& engine, IDvdState* state, DWORD flags) {
  return engine.dvdControl->SetState(state, flags, nullptr);
}

}  // namespace

std::u16string DiscStreamName(uint64_t disc_id, int32_t media_type) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string name;
  // Digits come out lowest first and each goes in at the front: 0x2F gives "f", then "2f". The
  // test stands at the end so that identifier 0 still gives "0" and not an empty name.
  do {
    name.insert(name.begin(), kDigits[disc_id & 0xF]);
    disc_id >>= 4;
  } while (disc_id);
  // The suffix keeps this media type's state apart from that of another type with the same
  // identifier. Sixteen digits and six characters make 22 at most, within the 31 a compound file
  // allows for a name.
  if (media_type == MEDIA_TYPE_DVD_NAV2) name += u"_AUDIO";
  return name;
}

HRESULT SaveDiscStreamSettings(CMMAPI* engine, const char16_t* file, uint64_t disc_id, IDvdState* state) {
  if (!state || !file || !engine) return E_INVALIDARG;
  ComPtr<IStorage> storage;
  HRESULT hr = StgOpenStorage(file, nullptr, STGM_SHARE_EXCLUSIVE | STGM_WRITE, nullptr, 0, storage.ReleaseAndGetAddressOf());
  // Only a missing file is made anew: any other failure (damaged, not a
  // compound file, locked) leaves the file and every disc's stream alone.
  if (hr == STG_E_FILENOTFOUND)
    hr = StgCreateDocfile(file, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, storage.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  const std::u16string name = DiscStreamName(disc_id, engine->mediaType);
  ComPtr<IStream> stream;
  hr = storage->OpenStream(name.c_str(), nullptr, STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, stream.ReleaseAndGetAddressOf());
  // The first save for a disc finds no stream and makes one. The other discs' streams in the file
  // are not touched.
  if (FAILED(hr))
    hr = storage->CreateStream(name.c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0, stream.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  ComPtr<IPersistStream> persist;
  hr = state->QueryInterface(IID_IPersistStream, persist.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  hr = persist->Save(stream.Get(), FALSE);
  if (FAILED(hr)) return PassHResult(hr);
  return storage->Commit(STGC_DEFAULT);
}

// Nothing is created here: a missing file and a missing stream both come back as failures, which
// the callers use to choose their next step.
HRESULT LoadDiscStreamSettings(CMMAPI* engine, const char16_t* file, uint64_t disc_id, IDvdState* state) {
  if (!state || !file || !engine) return E_INVALIDARG;
  ComPtr<IStorage> storage;
  HRESULT hr = StgOpenStorage(file, nullptr, STGM_SHARE_EXCLUSIVE, nullptr, 0, storage.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  const std::u16string name = DiscStreamName(disc_id, engine->mediaType);
  ComPtr<IStream> stream;
  hr = storage->OpenStream(name.c_str(), nullptr, STGM_SHARE_EXCLUSIVE, 0, stream.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  ComPtr<IPersistStream> persist;
  hr = state->QueryInterface(IID_IPersistStream, persist.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  return persist->Load(stream.Get());
}

// The record must have room for MMAPI_PLAYBACK_STATE_SIZE bytes, as only the pointer is passed in.
HRESULT CMMAPI::SaveStateToMemory(uint8_t* record, IDvdState* state) {
  ComPtr<IPersistMemory> persist;
  const HRESULT hr = state->QueryInterface(IID_IPersistMemory, persist.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  return persist->Save(record, FALSE, MMAPI_PLAYBACK_STATE_SIZE);
}

HRESULT CMMAPI::LoadStateFromMemory(uint8_t* record, IDvdState* state) {
  ComPtr<IPersistMemory> persist;
  const HRESULT hr = state->QueryInterface(IID_IPersistMemory, persist.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  return persist->Load(record, MMAPI_PLAYBACK_STATE_SIZE);
}

HRESULT CMMAPI::SavePlaybackState(uint8_t* record) {
  try {
    // This branch comes before the null check because the host's save does not use the record.
    if (mediaPlayerHost) return CWmpHostOps::SaveDvdState(mediaPlayerHost.get());
    if (!record) return E_INVALIDARG;
    if (!dvdInfo) return E_NOTIMPL;
    ComPtr<IDvdState> state;
    HRESULT hr = dvdInfo->GetState(state.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return PassHResult(hr);
    if (!state) return E_FAIL;
    uint64_t id = 0;
    // A BD player's identifier is taken as it is; a disc without one of
    // its own keeps the identifier the record already carries.
    if (FAILED(DiscIdFromPlayerInfo(*this, &id))) {
      id = 0;
      // Zero counts as no identifier, even when the call succeeds. If the record holds zero too,
      // the save ends before anything is written to the record.
      if (FAILED(dvdInfo->GetDiscID(nullptr, &id)) || id == 0) id = RecordDiscId(record);
      if (id == 0) return E_FAIL;
    }
    const uint8_t flag = record[kStateRecordFlag];
    std::memcpy(record + kStateRecordDiscId, &id, sizeof id);
    hr = SaveStateToMemory(record, state.Get());
    // A high half of 5 asks for the disc's stream as well: 0x53 goes on to the state file, 0x03
    // ends with the record alone. In the first case the result returned is that of the file.
    if ((flag & 0xF0) != 0x50) return hr;
    return SaveDiscStreamSettings(this, stateFile, id, state.Get());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CMMAPI::SavePlaybackStateAndClose(uint8_t* record) {
  // Without a record (the wide interface has none to pass) only the close
  // runs.
  if (record) {
    // Only the high half changes, so 0x03 becomes 0x53. The mark makes the save below write the
    // disc's stream too, and later tells RestorePlaybackState to use the record.
    record[kStateRecordFlag] = static_cast<uint8_t>((record[kStateRecordFlag] & 0x0F) | 0x50);
    // The save needs dvdInfo and so comes before Close. Its result is dropped, so a failed save
    // does not keep the engine from closing.
    static_cast<MMAPIBase*>(this)->SavePlaybackState(record);
  }
  return Close();
}

HRESULT CMMAPI::RestoreFromRecord(uint8_t* record) {
  // GetState serves here to obtain a state object; its contents are then replaced by the record's.
  // The caller has already checked dvdInfo and dvdControl.
  ComPtr<IDvdState> state;
  HRESULT hr = dvdInfo->GetState(state.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  if (!state) return E_FAIL;
  hr = LoadStateFromMemory(record, state.Get());
  if (FAILED(hr)) return PassHResult(hr);
  return SetDvdState(*this, state.Get(), DVD_CMD_FLAG_Block);
}

HRESULT CMMAPI::RestoreDiscStreams() {
  ComPtr<IDvdState> state;
  HRESULT hr = dvdInfo->GetState(state.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  if (!state) return E_FAIL;
  uint64_t id = 0;
  // Only the navigator's identifier is tried here, not the player information that
  // ApplyDiscStreamSettings asks first.
  hr = dvdInfo->GetDiscID(nullptr, &id);
  if (FAILED(hr)) return PassHResult(hr);
  hr = LoadDiscStreamSettings(this, stateFile, id, state.Get());
  if (FAILED(hr)) return PassHResult(hr);
  return SetDvdState(*this, state.Get(), DVD_CMD_FLAG_Block);
}

HRESULT CMMAPI::RestorePlaybackState(uint8_t* record) {
  try {
    if (!record) return E_INVALIDARG;
    if (!dvdControl || !dvdInfo) return E_NOTIMPL;
    uint8_t& flag = record[kStateRecordFlag];
    // Both bits of 0x50 must be set: 0x53 passes, 0x13 does not. The mark is cleared before the
    // restore, leaving 0x03, so a second call with the same record takes the disc stream path even
    // if the first one failed.
    if ((flag & 0x50) == 0x50) {
      flag &= 0x0F;
      return RestoreFromRecord(record);
    }
    // From here on, 0 means the disc's stream was restored and 1 means it was not.
    if (discStreamResult < 0) return 1;
    if (SUCCEEDED(RestoreDiscStreams())) return 0;
    // No saved stream: the disc starts again from the beginning.
    dvdControl->SetOption(DVD_ResetOnStop, TRUE);
    if (graphMediaControl) {
      // DVD_ResetOnStop is on just for this Stop, which therefore drops the position, and Run
      // begins at the start of the disc. It is turned off again afterwards so that later stops
      // keep their place.
      graphMediaControl->Stop();
      graphMediaControl->Run();
    }
    dvdControl->SetOption(DVD_ResetOnStop, FALSE);
    return 1;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CMMAPI::ApplyDiscStreamSettings() {
  if (!reopenFlag) return 0;
  // The flag is cleared before any step that can fail, so the settings are tried once for each
  // time it is set.
  reopenFlag = 0;
  if (!dvdControl || !dvdInfo) return E_NOINTERFACE;
  try {
    ComPtr<IDvdState> state;
    HRESULT hr = dvdInfo->GetState(state.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return PassHResult(hr);
    if (!state) return E_FAIL;
    uint64_t id = 0;
    hr = DiscIdFromPlayerInfo(*this, &id);
    if (SUCCEEDED(hr)) hr = LoadDiscStreamSettings(this, stateFile, id, state.Get());
    if (FAILED(hr)) {
      // This second try also runs when the player gave an identifier but the file has no stream
      // under it, so a stream saved under the navigator's identifier is still found.
      id = 0;
      hr = dvdInfo->GetDiscID(nullptr, &id);
      if (SUCCEEDED(hr)) hr = LoadDiscStreamSettings(this, stateFile, id, state.Get());
      if (FAILED(hr)) return PassHResult(hr);
    }
    // When the graph has a source player, the state goes to it as plain bytes, and the parental
    // check and SetState below are not reached.
    ComPtr<IUnknown> player;
    if (graphBuilder &&
        SUCCEEDED(graphBuilder->QueryGraphInterface(lumi::priv::SourcePlayer::kIid, player.OutVoid())) && player) {
      ComPtr<IPersistMemory> persist;
      hr = state->QueryInterface(IID_IPersistMemory, persist.OutVoid());
      if (FAILED(hr)) return PassHResult(hr);
      // GetSizeMax gives an upper bound, and that full size is used for the buffer, the save and
      // the size handed to the player.
      ULONG size = 0;
      hr = persist->GetSizeMax(&size);
      if (FAILED(hr)) return PassHResult(hr);
      std::vector<uint8_t> buffer(size);
      hr = persist->Save(buffer.data(), TRUE, size);
      if (FAILED(hr)) return PassHResult(hr);
      return lumi::CallPrivate<lumi::priv::SourcePlayer::LoadState>(player.Get(), static_cast<void*>(buffer.data()),
                                                                   static_cast<uint32_t>(size));
    }
    ULONG saved_level = 0, player_level = 0;
    BYTE country[2] = {};
    hr = state->GetParentalLevel(&saved_level);
    if (FAILED(hr)) return PassHResult(hr);
    hr = dvdInfo->GetPlayerParentalLevel(&player_level, country);
    if (FAILED(hr)) return PassHResult(hr);
    // A state saved under another parental level is not applied: saved level 8 against player
    // level 3 returns 1 and playback goes on without it.
    if (saved_level != player_level) return 1;
    // No block flag is passed, so unlike the two restore methods this does not wait for the
    // navigator to finish.
    return SetDvdState(*this, state.Get(), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

namespace {

HRESULT LookUpCallback(IMMAPICallbackContainer* container, const char16_t* name, void** callback) {
  if (!container) return E_NOINTERFACE;
  lumi::BStr text(name);
  if (!text.Get()) return E_OUTOFMEMORY;
  // The call's own result is ignored and the pointer alone decides, so callers must set it to null
  // first, as both do below. An unknown name then gives E_NOINTERFACE, the same as having no
  // container.
  container->GetCallback(text.Get(), callback);
  return *callback ? S_OK : E_NOINTERFACE;
}

}  // namespace

HRESULT CMMAPI::GetGraphCallback2(IQVGraphCallback2** callback) {
  if (!callback) return E_POINTER;
  *callback = nullptr;
  return LookUpCallback(callbackContainer, u"IQVGraphCallback2", reinterpret_cast<void**>(callback));
}

HRESULT CMMAPI::GetClearPlayCallback(void** callback) {
  if (!callback) return E_POINTER;
  *callback = nullptr;
  return LookUpCallback(callbackContainer, u"IClearPlayCallback", callback);
}
