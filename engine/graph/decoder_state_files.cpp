/*
 * Writes the audio decoder's state into a compound file, either from the live decoder or from a
 * stored speaker preset, and finds the audio renderer that belongs to an output device. Both
 * writers go through CreateStateFile and end with a commit; a return before that drops the storage
 * and its changes. The device functions load the audio-device module for the length of one call
 * and unload it on return. EnumAudioDevices matches the preferred device by id first, then tries
 * devices by kind, and adds the renderer to the graph under the device's name.
 */
#include "graph/decoder_state_files.h"

#include <cstring>
#include <string>

#include "com/com_runtime.h"
#include "core/engine_module.h"
#include "graph/filter_factory.h"
#include "graph/graph_builder.h"
#include "media/storage.h"
#include "types/text.h"

using lumi::ComPtr;

namespace {

constexpr DWORD kCreateFileMode = STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
// A stream inside a storage has to be opened for exclusive sharing, whatever the storage's own
// mode.
constexpr DWORD kCreateStreamMode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE;
constexpr uint32_t kPresetBytes = 12;

const char16_t* PresetStreamName(int32_t configuration) {
  switch (configuration) {
    case 1: return u"Zeq_2CH_MONO";
    case 2: return u"Zeq_2CH_STEREO";
    case 3: return u"Zeq_2CH_DS";
    case 16: return u"Zeq_4CH";
    case 32: return u"Zeq_6CH";
    case 64: return u"Zeq_SPDIF";
    default: return u"";
  }
}

// A new state file, transacted: nothing reaches the disc before Commit.
HRESULT CreateStateFile(TQVGraphBuilder* builder, ComPtr<IStorage>& storage, ComPtr<IStream>& stream) {
  HRESULT hr = StgCreateDocfile(builder->decoderIniPath.c_str(), kCreateFileMode, 0, storage.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  return storage->CreateStream(u"Zeq_Audio", kCreateStreamMode, 0, 0, stream.ReleaseAndGetAddressOf());
}

// The separator is added only when the folder has a name and does not end in one: "eng" and "eng/"
// both give "eng/" before the name. Without a folder the bare name is returned.
std::u16string BesideEngine(const char16_t* name) {
  std::u16string folder = lumi::Utf8ToUtf16(EngineModuleFolder());
  if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
  return folder + name;
}

}  // namespace

HRESULT SaveAudioDecoderState(TQVGraphBuilder* builder, IUnknown* decoder) {
  if (!builder || !decoder) return E_POINTER;
  ComPtr<IPersistStream> persist;
  // The decoder is asked before the state file is created, so one that cannot save itself never
  // touches the file.
  if (FAILED(decoder->QueryInterface(IID_IPersistStream, persist.OutVoid())) || !persist) return S_FALSE;
  ComPtr<IStorage> storage;
  ComPtr<IStream> stream;
  if (FAILED(CreateStateFile(builder, storage, stream))) return E_FAIL;
  // FALSE leaves the decoder's own changed mark as it is.
  HRESULT hr = persist->Save(stream.Get(), FALSE);
  if (FAILED(hr)) return hr;
  // The stream is let go before the commit, so that no part of the storage is still open while the
  // transaction is written.
  stream.Reset();
  return storage->Commit(STGC_DEFAULT);
}

HRESULT LoadDecoderAudioSettings(TQVGraphBuilder* builder, int32_t configuration) {
  if (!builder) return E_POINTER;
  const std::u16string presetPath = BesideEngine(u"Zeq_AudioSettings.ini");
  ComPtr<IStorage> presets;
  HRESULT hr = StgOpenStorage(presetPath.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                              presets.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> preset;
  // The preset is opened before the state file is created, so a missing preset ends the call with
  // the state file unopened.
  hr = presets->OpenStream(PresetStreamName(configuration), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                           preset.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IStorage> storage;
  ComPtr<IStream> stream;
  hr = CreateStateFile(builder, storage, stream);
  if (FAILED(hr)) return hr;
  ULARGE_INTEGER size = {};
  size.QuadPart = kPresetBytes;
  ULARGE_INTEGER read = {}, written = {};
  // CopyTo can succeed with fewer bytes when the source ends early, so its result alone is not
  // enough. A preset of 8 bytes gives a read count of 8, and the function returns without
  // committing.
  hr = preset->CopyTo(stream.Get(), size, &read, &written);
  if (FAILED(hr)) return hr;
  // A preset shorter than the state it must hold is not copied.
  if (read.QuadPart != kPresetBytes || written.QuadPart != kPresetBytes) return STG_E_READFAULT;
  stream.Reset();
  return storage->Commit(STGC_DEFAULT);
}

namespace {

// Keeps the module loaded for one scope. It cannot be copied, since two holders would free the
// same handle twice, and functions taken from it may be called only while it lives.
class AudioDeviceModule {
 public:
  AudioDeviceModule() : module_(LoadLibraryW(BesideEngine(u"QVVistaAudioMixer.dll").c_str())) {}
  ~AudioDeviceModule() {
    if (module_) FreeLibrary(module_);
  }
  AudioDeviceModule(const AudioDeviceModule&) = delete;
  AudioDeviceModule& operator=(const AudioDeviceModule&) = delete;
  HMODULE get() const { return module_; }
  template <typename Fn>
  Fn Export(const char* name) const {
    // Null when the export is missing, so callers test before calling. The cast is unchecked: the
    // type given must match the module's real function.
    return reinterpret_cast<Fn>(GetProcAddress(module_, name));
  }

 private:
  HMODULE module_;
};

}  // namespace

// The module writes through `record`, which must have room for a whole AudioDeviceRecord.
HRESULT GetPreferredAudioDevice(int32_t kind, void* record) {
  AudioDeviceModule module;
  if (!module.get()) return E_FAIL;
  auto preferred = module.Export<int32_t (*)(int32_t, void*)>("getPreferredDevice");
  return preferred && preferred(kind, record) ? S_OK : E_FAIL;
}

// The caller owns the handle; nothing here unloads it.
HMODULE LoadModuleBesideEngine(const char16_t* name) {
  if (HMODULE module = LoadLibraryW(BesideEngine(name).c_str())) return module;
  return LoadLibraryW(name);
}

namespace {

// Only the letters A to Z are folded; other characters must match exactly. The count bounds the
// scan for a field without a terminator, and two such fields that agree in all 260 characters are
// equal.
bool SameIdNoCase(const char16_t* a, const char16_t* b) {
  for (size_t i = 0; i < 260; ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
  return true;
}

// The length is counted within the field, as a full field has no terminator.
std::string FieldText(const char16_t* field) {
  size_t n = 0;
  while (n < 260 && field[n]) ++n;
  return lumi::Utf16ToUtf8(std::u16string(field, n));
}

// "DirectSound: <name>", then the bare name.
HRESULT AddDeviceRenderer(TQVGraphBuilder* builder, const AudioDeviceRecord& device, IBaseFilter** renderer,
                          const char* suffix) {
  const std::string name = FieldText(device.name);
  HRESULT hr = AddFilterByFriendlyName(builder->graphBuilder, CLSID_AudioRendererCategory,
                                       ("DirectSound: " + name).c_str(), renderer, suffix);
  if (SUCCEEDED(hr)) return hr;
  return AddFilterByFriendlyName(builder->graphBuilder, CLSID_AudioRendererCategory, name.c_str(), renderer, suffix);
}

}  // namespace

HRESULT EnumAudioDevices(TQVGraphBuilder* builder, IBaseFilter** renderer, int32_t kind, const char* suffix) {
  if (!builder || !renderer) return E_POINTER;
  AudioDeviceModule module;
  if (!module.get()) return E_FAIL;
  const auto count = module.Export<GetNumOfDeviceFn>("GetNumOfDevice");
  const auto enumDevice = module.Export<EnumDeviceFn>("EnumDevice");
  const auto preferred = module.Export<GetPreferredDeviceFn>("getPreferredDevice");
  if (!count || !enumDevice) return E_FAIL;
  // A count of zero or less skips both passes and ends in E_FAIL.
  const int32_t devices = count(1, 1);
  AudioDeviceRecord record = {};
  if (preferred) {
    // A module that finds no preferred device may leave the record as it
    // was: it is zeroed first and the pass skipped, never matched.
    AudioDeviceRecord wanted = {};
    const int32_t speakerMode = builder->engine ? builder->engine->GetSpeakerMode() : 0;
    if (preferred(speakerMode, &wanted) != 0) {
      for (int32_t i = 0; i < devices; ++i) {
        // Cleared on each turn, so a partly filled record cannot keep the name or id of the device
        // before it.
        record = {};
        // The preferred device is matched by id alone, whatever its kind. If its renderer cannot
        // be added, control goes on to the pass by kind.
        if (enumDevice(1, 1, i, &record) == 0 || !SameIdNoCase(record.id, wanted.id)) continue;
        const HRESULT hr = AddDeviceRenderer(builder, record, renderer, suffix);
        if (SUCCEEDED(hr)) return hr;
      }
    }
  }
  for (int32_t i = 0; i < devices; ++i) {
    record = {};
    if (enumDevice(1, 1, i, &record) == 0 || record.kind != kind) continue;
    const HRESULT hr = AddDeviceRenderer(builder, record, renderer, suffix);
    if (SUCCEEDED(hr)) return hr;
  }
  return E_FAIL;
}
