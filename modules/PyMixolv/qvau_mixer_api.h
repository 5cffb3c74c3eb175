// CQVAuMixerAPI and the exports of the mixer library ("QVAuMixer.dll"), as
// the library declares them and the audio mixer module uses them. The
// library is an outside component; this header is all a double needs.
//
// The special members are defined below only where
// LUMI_DEFINE_QVAU_MIXER_API is set: the module defines (and exports) them,
// and a double compiles its own copy, since a library loaded with
// RTLD_LOCAL can take no symbol from the module.
#pragma once

#include <cstdint>

#define LUMI_QVAU_EXPORT __attribute__((visibility("default")))

// A mixer change: the context given when the callback was set, then four
// words of the library's own, then the new value (volume in tenths, or the
// mute flag). The library calls it on a thread of its own.
using MixerChangeCallback = int32_t (*)(void* context, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                        int32_t value);

// No data; slot 0 (the destructor) and 36 pure slots. The module uses the
// named ones; 0xffff and 8 are the library's channel words.
class LUMI_QVAU_EXPORT CQVAuMixerAPI {
 public:
  CQVAuMixerAPI();
  CQVAuMixerAPI(const CQVAuMixerAPI& other);
  virtual ~CQVAuMixerAPI();
  CQVAuMixerAPI& operator=(const CQVAuMixerAPI& other);

  virtual int32_t Reserved1() = 0;
  virtual int32_t Reserved2() = 0;
  virtual int32_t SetPlayVolumeCallback(void* context, MixerChangeCallback callback) = 0;  // 3
  virtual int32_t ClearPlayVolumeCallback(void* context) = 0;                              // 4
  virtual int32_t SetPlayMuteCallback(void* context, MixerChangeCallback callback) = 0;    // 5
  virtual int32_t ClearPlayMuteCallback(void* context) = 0;                                // 6
  virtual int32_t SetRecVolumeCallback(void* context, MixerChangeCallback callback) = 0;   // 7
  virtual int32_t ClearRecVolumeCallback(void* context) = 0;                               // 8
  virtual int32_t SetRecLineCallback(void* context, MixerChangeCallback callback) = 0;     // 9
  virtual int32_t ClearRecLineCallback(void* context) = 0;                                 // 10
  virtual int32_t Reserved11() = 0;
  virtual int32_t Reserved12() = 0;
  // Slot 13: called once after the callbacks are set (with 11).
  virtual int32_t StartNotification(int32_t mode) = 0;
  virtual int32_t Reserved14() = 0;
  virtual int32_t SetVolume(int32_t tenths, uint32_t channel) = 0;     // 15
  virtual int32_t GetVolume(uint32_t* tenths, uint32_t channel) = 0;   // 16
  virtual int32_t SetVolumeEx(int32_t tenths, uint32_t channel) = 0;   // 17
  virtual int32_t Reserved18() = 0;
  virtual int32_t SetMute(int32_t mute, uint32_t channel) = 0;                  // 19
  virtual int32_t GetMute(int32_t* mute, uint32_t channel) = 0;                 // 20
  virtual int32_t SetMuteEx(int32_t mute, uint32_t channel, int32_t extra) = 0;  // 21
  virtual int32_t Reserved22() = 0;
  virtual int32_t Reserved23() = 0;
  virtual int32_t Reserved24() = 0;
  virtual int32_t Reserved25() = 0;
  virtual int32_t Reserved26() = 0;
  virtual int32_t Reserved27() = 0;
  virtual int32_t Reserved28() = 0;
  virtual int32_t Reserved29() = 0;
  virtual int32_t Reserved30() = 0;
  virtual int32_t Reserved31() = 0;
  virtual int32_t Reserved32() = 0;
  virtual int32_t Reserved33() = 0;
  virtual int32_t Reserved34() = 0;
  virtual int32_t Reserved35() = 0;
  virtual int32_t Reserved36() = 0;
};

// The library's exports. GetQVAuMixerAPI makes the mixer object (0 or more
// on success); the other two must exist but are not called.
using GetQVAuMixerAPIFn = int32_t (*)(CQVAuMixerAPI** mixer, uint32_t channel);
using GetMixerCountFn = int32_t (*)();
using EnumMixerFn = int32_t (*)(int32_t index, void* info);

constexpr uint32_t kMixerAllChannels = 0xffff;
constexpr uint32_t kMixerSecondChannel = 8;
constexpr int32_t kMixerStartMode = 11;

#ifdef LUMI_DEFINE_QVAU_MIXER_API
// Both constructors only set the virtual table; assignment copies nothing.
CQVAuMixerAPI::CQVAuMixerAPI() = default;
CQVAuMixerAPI::CQVAuMixerAPI(const CQVAuMixerAPI&) {}
CQVAuMixerAPI::~CQVAuMixerAPI() = default;
CQVAuMixerAPI& CQVAuMixerAPI::operator=(const CQVAuMixerAPI&) { return *this; }
#endif
