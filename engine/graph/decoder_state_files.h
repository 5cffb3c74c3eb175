// The audio decoder's state file ("Zeq_AudioDecoder.ini", a compound file
// with one stream "Zeq_Audio"), the speaker presets beside the engine
// ("Zeq_AudioSettings.ini") and the audio renderer for an output device
// found through the maker's audio-device module ("QVVistaAudioMixer").
#pragma once

#include <cstdint>

#include "media/media.h"

class TQVGraphBuilder;

// One device as the audio-device module fills it (1052 bytes).
struct AudioDeviceRecord {
  uint32_t reserved0;
  int32_t kind;
  uint32_t reserved8;
  char16_t name[260];
  char16_t id[260];
};
static_assert(sizeof(AudioDeviceRecord) == 1052, "the module fills 1052 bytes");

// The module's exports. Each answers non-zero for success (the count for
// GetNumOfDevice).
using GetNumOfDeviceFn = int32_t (*)(int32_t, int32_t);
using EnumDeviceFn = int32_t (*)(int32_t, int32_t, int32_t index, AudioDeviceRecord* record);
using GetPreferredDeviceFn = int32_t (*)(int32_t speakerMode, AudioDeviceRecord* record);

// S_FALSE when the decoder keeps no state. The old file is replaced only
// by a complete new one: a failed save is returned and leaves it as it was.
HRESULT SaveAudioDecoderState(TQVGraphBuilder* builder, IUnknown* decoder);
// Copies the configuration's preset (its first 12 bytes) into the state
// file; every failure is returned and leaves the state file as it was.
HRESULT LoadDecoderAudioSettings(TQVGraphBuilder* builder, int32_t configuration);
// Adds the renderer of the preferred device, else of the first device of
// `kind` whose renderer can be added. E_FAIL without the module or a device.
HRESULT EnumAudioDevices(TQVGraphBuilder* builder, IBaseFilter** renderer, int32_t kind, const char* suffix);
// The audio-device module's preferred device of `kind` into `record`:
// S_OK when the module answers true; E_FAIL when it answers false, lacks
// the export or does not load. The module is unloaded again.
HRESULT GetPreferredAudioDevice(int32_t kind, void* record);
// A module of the engine's folder (the Windows name, mapped), else by name
// through the loader's search; null when neither loads.
HMODULE LoadModuleBesideEngine(const char16_t* name);
