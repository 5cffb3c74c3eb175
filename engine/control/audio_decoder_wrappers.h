// One fixed list of 29 operations over the four versions of the audio
// decoder's private interface: each wrapper maps the operations onto the
// methods of its version's layout. The null wrapper (no decoder answered)
// answers every operation E_NOINTERFACE and touches no argument.
#pragma once

#include <cstdint>
#include <memory>

#include "com/unknown.h"
#include "core/audio_control.h"
#include "types/guid.h"

struct IMpegAudioDecoder;

class IAudioDecoderWrapper {
 public:
  virtual ~IAudioDecoderWrapper() = default;
  virtual HRESULT GetDecoderCaps(uint8_t* caps) = 0;                      // 1
  virtual HRESULT GetSpeakerMode(uint32_t* mode) = 0;                     // 2
  virtual HRESULT SetSpeakerMode(uint32_t mode) = 0;                      // 3
  virtual HRESULT GetOutputCaps(uint32_t value, uint32_t* caps) = 0;      // 4
  virtual HRESULT PassThrough5(int32_t* value) = 0;                       // 5
  virtual HRESULT PassThrough6(uintptr_t a) = 0;                          // 6
  virtual HRESULT PassThrough7(uintptr_t a, uintptr_t b) = 0;             // 7
  virtual HRESULT PassThrough8(uintptr_t a, uintptr_t b) = 0;             // 8
  virtual HRESULT PassThrough9(uintptr_t a, uintptr_t b) = 0;             // 9
  virtual HRESULT PassThrough10(uintptr_t a) = 0;                         // 10
  virtual HRESULT PassThrough11(uintptr_t a) = 0;                         // 11
  virtual HRESULT PassThrough12(uintptr_t a) = 0;                         // 12
  virtual HRESULT PassThrough13(uintptr_t a) = 0;                         // 13
  virtual HRESULT PassThrough14(uintptr_t a) = 0;                         // 14
  virtual HRESULT PassThrough15(uintptr_t a) = 0;                         // 15
  virtual HRESULT PassThrough16(uintptr_t a, uintptr_t b) = 0;            // 16
  virtual HRESULT PassThrough17(uintptr_t a, uintptr_t b) = 0;            // 17
  virtual HRESULT PassThrough18(uintptr_t a, uintptr_t b) = 0;            // 18
  virtual HRESULT PassThrough19(uintptr_t a) = 0;                         // 19
  virtual HRESULT PassThrough20(uintptr_t a) = 0;                         // 20
  virtual HRESULT GetProperty(uint32_t group, uint32_t id, int32_t* value) = 0;  // 21
  virtual HRESULT SetProperty(uint32_t group, uint32_t id, int32_t value) = 0;   // 22
  virtual HRESULT SetMute(int32_t flag) = 0;                              // 23
  virtual HRESULT GetStreamFormat(AudioStreamFormat* record) = 0;         // 24
  virtual HRESULT GetInfoRecord(int32_t index, uint32_t* record) = 0;     // 25: three words
  virtual HRESULT GetOutputMode(uint32_t* first, uint32_t* second) = 0;   // 26
  virtual HRESULT GetOptionFlag(int32_t* value) = 0;                      // 27
  virtual HRESULT SetDualMode(int32_t mode) = 0;                          // 28
  virtual HRESULT GetDualMode(int32_t* mode) = 0;                         // 29

  // The wrapped interface's id; all zeros in the null wrapper.
  virtual const GUID& InterfaceId() const = 0;
};

class CNullAudioDecoder : public IAudioDecoderWrapper {
 public:
  CNullAudioDecoder() = default;
  HRESULT GetDecoderCaps(uint8_t*) override { return E_NOINTERFACE; }
  HRESULT GetSpeakerMode(uint32_t*) override { return E_NOINTERFACE; }
  HRESULT SetSpeakerMode(uint32_t) override { return E_NOINTERFACE; }
  HRESULT GetOutputCaps(uint32_t, uint32_t*) override { return E_NOINTERFACE; }
  HRESULT PassThrough5(int32_t*) override { return E_NOINTERFACE; }
  HRESULT PassThrough6(uintptr_t) override { return E_NOINTERFACE; }
  HRESULT PassThrough7(uintptr_t, uintptr_t) override { return E_NOINTERFACE; }
  HRESULT PassThrough8(uintptr_t, uintptr_t) override { return E_NOINTERFACE; }
  HRESULT PassThrough9(uintptr_t, uintptr_t) override { return E_NOINTERFACE; }
  HRESULT PassThrough10(uintptr_t) override { return E_NOINTERFACE; }
  HRESULT PassThrough11(uintptr_t) override { return E_NOINTERFACE; }
  HRESULT PassThrough12(uintptr_t) override { return E_NOINTERFACE; }
  HRESULT PassThrough13(uintptr_t) override { return E_NOINTERFACE; }
  HRESULT PassThrough14(uintptr_t) override { return E_NOINTERFACE; }
  HRESULT PassThrough15(uintptr_t) override { return E_NOINTERFACE; }
  HRESULT PassThrough16(uintptr_t, uintptr_t) override { return E_NOINTERFACE; }
  HRESULT PassThrough17(uintptr_t, uintptr_t) override { return E_NOINTERFACE; }
  HRESULT PassThrough18(uintptr_t, uintptr_t) override { return E_NOINTERFACE; }
  HRESULT PassThrough19(uintptr_t) override { return E_NOINTERFACE; }
  HRESULT PassThrough20(uintptr_t) override { return E_NOINTERFACE; }
  HRESULT GetProperty(uint32_t, uint32_t, int32_t*) override { return E_NOINTERFACE; }
  HRESULT SetProperty(uint32_t, uint32_t, int32_t) override { return E_NOINTERFACE; }
  HRESULT SetMute(int32_t) override { return E_NOINTERFACE; }
  HRESULT GetStreamFormat(AudioStreamFormat*) override { return E_NOINTERFACE; }
  HRESULT GetInfoRecord(int32_t, uint32_t*) override { return E_NOINTERFACE; }
  HRESULT GetOutputMode(uint32_t*, uint32_t*) override { return E_NOINTERFACE; }
  HRESULT GetOptionFlag(int32_t*) override { return E_NOINTERFACE; }
  HRESULT SetDualMode(int32_t) override { return E_NOINTERFACE; }
  HRESULT GetDualMode(int32_t*) override { return E_NOINTERFACE; }
  const GUID& InterfaceId() const override { return interfaceId_; }

 protected:
  explicit CNullAudioDecoder(const GUID& interfaceId) : interfaceId_(interfaceId) {}

 private:
  const GUID interfaceId_{};
};

// The decoder versions by the interface each wraps: V1 {1BA1F10E-...} and
// V2 {66AA0EC6-...} use layout A, V3 {546992F7-...} and V4 {0FD3847A-...}
// layout B.
enum class AudioDecoderVersion { kV1, kV2, kV3, kV4 };

const GUID& AudioDecoderInterfaceId(AudioDecoderVersion version);

// The version's wrapper over `decoder`, which must answer the version's
// interface; null when it does not (or memory runs out): the interface
// then counts as not answering. With `mpeg` the MPEG form, which answers
// operations 27 to 29 through the system MPEG audio decoder.
std::unique_ptr<IAudioDecoderWrapper> MakeAudioDecoderWrapper(AudioDecoderVersion version, IUnknown* decoder,
                                                              IMpegAudioDecoder* mpeg = nullptr);
