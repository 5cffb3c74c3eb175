// The engine's audio-settings object (interface id 3): speaker mode,
// output capabilities, audio properties, dual mode and channel levels of
// whichever audio decoder the current graph holds. Slots in order; then, as
// further virtuals, what the engine, the dispatcher and graph construction
// call on the concrete control. Arguments whose meaning is the decoder's
// are pointer-sized words passed on unchanged.
#pragma once

#include <cstdint>

#include "types/wintypes.h"

// What the decoder fills for its current stream (124 bytes; only the
// words named here are read).
struct AudioStreamFormat {
  int32_t formatCode;        // 0: 1 AC-3, 2 MPEG-2, 3 LPCM, 4 DTS
  int32_t samplingFrequency; // 4
  uint8_t channels;          // 8
  uint8_t reserved9[7];
  int32_t pairSecond;        // 16: second word of GetFormatPair
  int32_t sampleRateKHz;     // 20
  int32_t lfe;               // 24: non-zero when an LFE channel is present
  int32_t pairFirst;         // 28: first word of GetFormatPair
  int32_t reserved32;
  int32_t arrangement;       // 36: channel arrangement code
  int32_t rest[21];
};
static_assert(sizeof(AudioStreamFormat) == 124, "the decoder fills 31 words");

class IAudioControl {
 public:
  virtual ~IAudioControl() = default;                                           // 0
  virtual HRESULT ReleaseDecoder() = 0;                                         // 1
  virtual HRESULT GetDecoderCaps(uint8_t* caps) = 0;                            // 2: 8 bytes
  virtual HRESULT GetSpeakerMode(uint32_t* mode) = 0;                           // 3
  virtual HRESULT SetSpeakerMode(uint32_t mode) = 0;                            // 4
  virtual HRESULT GetOutputCaps(uint32_t value, uint32_t* caps) = 0;            // 5
  virtual HRESULT PassThrough5(int32_t* value) = 0;                             // 6
  virtual HRESULT PassThrough6(uintptr_t a) = 0;                                // 7
  virtual HRESULT PassThrough7(uintptr_t a, uintptr_t b) = 0;                   // 8
  virtual HRESULT PassThrough8(uintptr_t a, uintptr_t b) = 0;                   // 9
  virtual HRESULT PassThrough9(uintptr_t a, uintptr_t b) = 0;                   // 10
  virtual HRESULT GetAudioProperty(uint32_t id, int32_t* value) = 0;            // 11
  virtual HRESULT SetAudioProperty(uint32_t id, int32_t value) = 0;             // 12
  virtual HRESULT PassThrough10(uintptr_t a) = 0;                               // 13
  virtual HRESULT PassThrough11(uintptr_t a) = 0;                               // 14
  virtual HRESULT PassThrough12(uintptr_t a) = 0;                               // 15
  virtual HRESULT PassThrough13(uintptr_t a) = 0;                               // 16
  virtual HRESULT PassThrough14(uintptr_t a) = 0;                               // 17
  virtual HRESULT PassThrough15(uintptr_t a) = 0;                               // 18
  virtual HRESULT PassThrough16(uintptr_t a, uintptr_t b) = 0;                  // 19
  virtual HRESULT PassThrough17(uintptr_t a, uintptr_t b) = 0;                  // 20
  virtual HRESULT PassThrough18(uintptr_t a, uintptr_t b) = 0;                  // 21
  virtual HRESULT PassThrough19(uintptr_t a) = 0;                               // 22
  virtual HRESULT PassThrough20(uintptr_t a) = 0;                               // 23
  virtual HRESULT GetDecoderProperty(uint32_t group, uint32_t id, int32_t* value) = 0;  // 24
  virtual HRESULT SetDecoderProperty(uint32_t group, uint32_t id, int32_t value) = 0;   // 25
  virtual HRESULT SetMute(int32_t flag) = 0;                                    // 26
  virtual HRESULT IsDecoderBound(int32_t* bound) = 0;                           // 27
  virtual HRESULT GetDecoderVersion(int32_t* version) = 0;                      // 28
  virtual HRESULT GetStreamInfo(int32_t* rate, uint32_t* mask) = 0;             // 29
  virtual HRESULT GetInfoRecord0(uint32_t* record) = 0;                         // 30: three words
  virtual HRESULT GetInfoRecord1(uint32_t* record) = 0;                         // 31
  virtual HRESULT GetOutputMode(uint32_t* mode) = 0;                            // 32
  virtual HRESULT RefreshNameLists() = 0;                                       // 33
  virtual HRESULT GetNameCount(int32_t kind, int32_t* count) = 0;               // 34
  virtual HRESULT GetName(int32_t kind, uint32_t index, char* buffer, uint32_t length) = 0;  // 35
  virtual HRESULT SetDualMode(int32_t mode) = 0;                                // 36
  virtual HRESULT GetDualMode(int32_t* mode) = 0;                               // 37
  virtual HRESULT SetChannelLevels(const int32_t* levels) = 0;                  // 38: six values
  virtual HRESULT GetChannelLevels(int32_t* levels) = 0;                        // 39
  virtual HRESULT SetGroup3Mode(int32_t mode) = 0;                              // 40
  virtual HRESULT GetGroup3Mode(int32_t* mode) = 0;                             // 41
  virtual HRESULT SetGroup4Mode(int32_t mode) = 0;                              // 42
  virtual HRESULT GetGroup4Mode(int32_t* mode) = 0;                             // 43
  virtual HRESULT ShowDecoderPropertyPages(intptr_t ownerWindow) = 0;           // 44
  virtual HRESULT ApplySpeakerPreset(int32_t configuration) = 0;                // 45

  // Graph construction, after it inserted or reconnected the audio decoder.
  virtual HRESULT RebindDecoder() = 0;
  // Commands 52, 48 and 49, and the information adapters.
  virtual HRESULT GetStreamFormat(AudioStreamFormat* record) = 0;
  virtual HRESULT IsOptionEnabled(int32_t* enabled) = 0;
  virtual HRESULT GetFormatPair(int32_t* pair) = 0;  // two words
};
