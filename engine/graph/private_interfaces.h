// The maker's private interfaces, known only by their id and by the number
// of each method in the interface's method table (QueryInterface, AddRef and
// Release are 0, 1 and 2). Both tables below are the one place they are
// declared: the engine calls through CallPrivate, and the test kit builds a
// recording fake of every interface from the same rows.
//
// Adding an interface is one row of LUMI_PRIVATE_INTERFACES; adding a method
// is one row of LUMI_PRIVATE_METHODS (interface, number, name, signature
// without the interface pointer).
#pragma once

#include <cstdint>
#include <type_traits>

#include "com/unknown.h"
#include "types/guid.h"

// The subtitle filter's font record (a LOGFONT): height and width lead.
struct SubtitleFontRecord {
  int32_t height = 0;
  int32_t width = 0;
  uint8_t rest[84] = {};
};
static_assert(sizeof(SubtitleFontRecord) == 92, "a LOGFONT of 32 UTF-16 face-name units");

// X(interface, GUID parts...)
#define LUMI_PRIVATE_INTERFACES(X)                                                                      \
  X(NavigatorRequest, 0x0B865B8A, 0xABCA, 0x4CC0, 0xB7, 0x14, 0xE2, 0x6C, 0x5E, 0x28, 0x07, 0x1B)      \
  X(HdDvdNavigator, 0xCF171977, 0x8388, 0x4F1B, 0x85, 0xF6, 0x74, 0x2C, 0x0E, 0x04, 0xC4, 0xA5)        \
  X(NavigatorPath, 0xDE84D4C7, 0x10B5, 0x40C7, 0xBE, 0x2F, 0xC2, 0x46, 0xF2, 0x08, 0x67, 0xE6)         \
  X(DemultiplexerSetup, 0x26E8B5B8, 0xFC57, 0x48C3, 0xB9, 0x2C, 0xFC, 0xEB, 0x2C, 0x2F, 0xBB, 0x37)      \
  X(DecoderRequest, 0xE972830F, 0x9A57, 0x49D4, 0x90, 0xA0, 0xD3, 0xD2, 0x89, 0xC7, 0x1C, 0xF2)        \
  X(DecoderSettingsRoot, 0xF4A7B79D, 0x4473, 0x4C4F, 0x8F, 0x26, 0xE2, 0x40, 0xBF, 0xED, 0xB7, 0x2A)   \
  X(AudioDecoderControl, 0x66AA0EC6, 0x10E5, 0x494C, 0xAE, 0x9B, 0x55, 0x41, 0x26, 0x4C, 0xE5, 0x97)   \
  X(AudioEffectControl, 0x0FD3847A, 0xD1ED, 0x4233, 0xA9, 0x27, 0xC6, 0xE5, 0x22, 0x7A, 0x33, 0xFB)    \
  X(SourcePlayer, 0xBEE8197C, 0xD04A, 0x4497, 0xB5, 0xA6, 0xDA, 0x69, 0x77, 0x05, 0xCC, 0xD1)          \
  X(BdReNavigator, 0x0B84BDD6, 0x9C55, 0x43ED, 0xBB, 0xAB, 0x75, 0xD5, 0xC6, 0x00, 0x86, 0x87)         \
  X(UniDecoderFormats, 0xB516372B, 0xED15, 0x4505, 0x87, 0x2C, 0x6B, 0x62, 0xFB, 0x50, 0x0C, 0xCC)     \
  X(UniDecoderFormats2, 0x18E2E93D, 0xF4F7, 0x4085, 0xA1, 0x4A, 0x01, 0x69, 0x88, 0x38, 0x9C, 0x39)    \
  X(DecoderCall, 0x2C8F0EF8, 0xC113, 0x40E7, 0xBF, 0x93, 0x83, 0x76, 0x74, 0x9E, 0x10, 0xF3)           \
  X(AudioDecoderRate, 0xF3E73A93, 0x3217, 0x4AA1, 0xA8, 0x25, 0xE3, 0x79, 0x8D, 0x9A, 0x60, 0x63)      \
  X(VideoEffect, 0x9A1CCAED, 0xAFF4, 0x41A6, 0xA3, 0xC5, 0x7B, 0xD3, 0x80, 0x0E, 0x90, 0xCB)           \
  X(RendererHelper, 0x2C7A5266, 0x37F9, 0x4325, 0x99, 0xD8, 0xFC, 0x25, 0x6A, 0x3F, 0x60, 0xD0)        \
  X(ClockRenderer, 0x7ECD0F00, 0xBEB2, 0x405F, 0x92, 0x4A, 0x18, 0xAC, 0x40, 0x75, 0xA6, 0x7F)         \
  X(ForwardMixerA, 0x04EB0F5B, 0x710C, 0x4B08, 0xA1, 0x6A, 0x72, 0x6C, 0x43, 0xB3, 0x60, 0xD2)         \
  X(ForwardMixerB, 0x3765A0C0, 0xFFE7, 0x4BB3, 0xBA, 0x43, 0x1F, 0xA3, 0xEF, 0xCF, 0xF0, 0xBF)         \
  X(Extension, 0x99334FB6, 0x51F5, 0x47F0, 0x95, 0xC7, 0xB6, 0xDB, 0x2D, 0xD8, 0x75, 0xD7)             \
  X(PlayerInfo, 0xDE9EA988, 0x55D6, 0x4E63, 0xA4, 0xB2, 0xF6, 0xB8, 0x05, 0x3D, 0x73, 0x2E)            \
  X(SubtitleControl, 0x3A111566, 0x6277, 0x4344, 0x9A, 0xA0, 0xBD, 0x9F, 0x71, 0xCE, 0x15, 0x8A)       \
  X(CaptionControl2, 0x9D210F3F, 0x4F43, 0x4C14, 0x93, 0x5B, 0xAB, 0xBE, 0x4D, 0x2E, 0x5B, 0xB6)       \
  X(HdDvdNavigatorInfo, 0xCC249F34, 0x0E0E, 0x4E0C, 0x89, 0x5B, 0x70, 0x72, 0x0D, 0x08, 0xD5, 0xED)        \
  X(DigestSource, 0x204D5E75, 0xFBE8, 0x440D, 0xB4, 0x04, 0xE8, 0x3C, 0xB8, 0xCD, 0x64, 0x96)             \
  X(AudioTimeStretch, 0x847BBEB4, 0x3BB5, 0x41A9, 0xBD, 0x5E, 0x5D, 0x08, 0xD6, 0x06, 0xF1, 0x8F)          \
  X(MixerControl, 0x26C442E1, 0x976E, 0x4CFB, 0xBA, 0x56, 0x90, 0xC7, 0x2B, 0xCD, 0xA0, 0x83)             \
  X(EffectControl, 0xEADDCCC1, 0xF815, 0x4342, 0xAB, 0x4B, 0x33, 0x1D, 0xBC, 0xAC, 0x4D, 0x01)            \
  X(AudioOutputModeA, 0x1BA1F10E, 0xCEE0, 0x42E2, 0xAC, 0xC6, 0x54, 0x8A, 0xB7, 0x1A, 0xC3, 0xC1)       \
  X(AudioOutputModeB, 0x546992F7, 0x520B, 0x4114, 0x81, 0xD6, 0xA5, 0xCB, 0x80, 0xB6, 0xA8, 0x71)       \
  X(StreamSourceOption, 0xA7283FC6, 0x209D, 0x48B3, 0x9A, 0x01, 0xAF, 0xA8, 0x13, 0x9F, 0x86, 0xC3)      \
  X(SplitterOption, 0xF1AA2437, 0x6268, 0x447C, 0xB3, 0x0D, 0x8F, 0xE5, 0x7D, 0x57, 0xC3, 0xF3)          \
  X(AvchdProbe, 0x711344EA, 0x9FBB, 0x47AA, 0xA4, 0xC1, 0x03, 0x0C, 0x7D, 0x74, 0x02, 0xD5)

// X(interface, number, method, signature)
#define LUMI_PRIVATE_METHODS(X)                                                                         \
  X(NavigatorRequest, 3, ProbePath, HRESULT(const char* path, uint32_t* mask))                         \
  X(NavigatorRequest, 13, Request,                                                                     \
    HRESULT(uint32_t id, void* first, uint32_t first_size, void* second, uint32_t second_size,         \
            uint32_t* returned_size))                                                                  \
  X(HdDvdNavigator, 24, Request,                                                                       \
    HRESULT(uint32_t id, void* first, uint32_t first_size, void* second, uint32_t second_size,         \
            uint32_t* returned_size))                                                                  \
  X(NavigatorPath, 3, ProbePath, HRESULT(const char16_t* path, uint32_t* mask))                        \
  X(DemultiplexerSetup, 13, SetProperty, HRESULT(uint32_t id, uint32_t* value))                       \
  X(NavigatorRequest, 12, SetSettingsRoot, HRESULT(const char* root))                                  \
  X(HdDvdNavigator, 16, SetSettingsRoot, HRESULT(const char* root))                                    \
  X(HdDvdNavigator, 17, SetNavigatorText, HRESULT(const char16_t* text))                               \
  X(HdDvdNavigator, 19, SetExtension, HRESULT(IUnknown* extension))                                    \
  X(DecoderRequest, 18, Request,                                                                       \
    HRESULT(uint32_t id, void* data, uint32_t size, void* second, uint32_t second_size, uint32_t* result)) \
  X(DecoderSettingsRoot, 29, SetSettingsRoot, HRESULT(const char* root))                               \
  X(AudioDecoderControl, 7, SetModeWord, HRESULT(uint32_t word))                                       \
  X(AudioDecoderControl, 42, RecordCall, HRESULT(int32_t zero, void* record))                          \
  X(AudioDecoderControl, 44, SetSettingsRoot, HRESULT(const char* root))                               \
  X(Extension, 21, Notify, HRESULT())                                                                  \
  X(PlayerInfo, 41, Query, HRESULT(uint32_t code, uint64_t* value, intptr_t zero))                     \
  X(AudioEffectControl, 26, SetSettingsRoot, HRESULT(const char* root))                                \
  X(SourcePlayer, 5, SetExtension, HRESULT(IUnknown* extension))                                       \
  X(SourcePlayer, 6, LoadState, HRESULT(void* buffer, uint32_t size))                                  \
  X(SourcePlayer, 41, Op41, HRESULT(int32_t value))                                                    \
  X(SourcePlayer, 56, Set, HRESULT(uint32_t id, uintptr_t value, uintptr_t second))                    \
  X(BdReNavigator, 4, SetExtension, HRESULT(IUnknown* extension))                                      \
  X(BdReNavigator, 31, Set, HRESULT(uint32_t id, uintptr_t value, uintptr_t second))                   \
  X(UniDecoderFormats, 3, SetFormat3, HRESULT(int32_t on))                                             \
  X(UniDecoderFormats, 6, SetFormat6, HRESULT(int32_t on))                                             \
  X(UniDecoderFormats, 9, SetFormat9, HRESULT(int32_t on))                                             \
  X(UniDecoderFormats2, 6, SetFormat6, HRESULT(int32_t on))                                            \
  X(DecoderCall, 52, Call52, HRESULT())                                                                \
  X(SubtitleControl, 3, SetOption, HRESULT(uint32_t id, int32_t* value, uint32_t zero))               \
  X(SubtitleControl, 4, SetFont, HRESULT(const SubtitleFontRecord* font))                              \
  X(SubtitleControl, 5, GetFont, HRESULT(SubtitleFontRecord* font))                                    \
  X(SubtitleControl, 17, GetOption, HRESULT(uint32_t id, int32_t* value))                              \
  X(SubtitleControl, 10, SelectStream, HRESULT(uint32_t stream))                                       \
  X(SubtitleControl, 11, SelectSecondStream, HRESULT(uint32_t stream))                                 \
  X(SubtitleControl, 12, SetState, HRESULT(int32_t on))                                                \
  X(SubtitleControl, 13, SetSecondState, HRESULT(int32_t on))                                          \
  X(SubtitleControl, 15, GetSecondStream, HRESULT(uint32_t* count, uint32_t* current, int32_t* off))   \
  X(SubtitleControl, 16, GetLanguage, HRESULT(uint32_t stream, int32_t* code))                         \
  X(CaptionControl2, 16, GetState, HRESULT(int32_t* state))                                            \
  X(CaptionControl2, 17, SetState, HRESULT(int32_t state))                                             \
  X(AudioDecoderRate, 4, GetMode, HRESULT(int32_t* mode))  /* 1 navigator rate, 3 time stretch */      \
  X(AudioDecoderRate, 7, SetStretchFactor, HRESULT(float factor))                                      \
  X(AudioDecoderRate, 8, GetStretchFactor, HRESULT(float* factor))                                     \
  X(HdDvdNavigatorInfo, 18, GetPlayerWords, HRESULT(int32_t* words))  /* words[1] 2: the player runs itself */\
  X(HdDvdNavigatorInfo, 20, GetPlayerState, HRESULT(int32_t* state))                                   \
  X(AudioDecoderRate, 3, SetRoutingMode, HRESULT(int32_t mode))                                        \
  X(VideoEffect, 4, Enable, HRESULT(int32_t on))                                                       \
  X(RendererHelper, 3, GetMode, HRESULT(int32_t* first, int32_t* second))                              \
  X(RendererHelper, 5, Start, HRESULT(int32_t value))                                                  \
  X(RendererHelper, 6, SetLimit, HRESULT(uint32_t limit, int32_t on))                                  \
  X(RendererHelper, 7, GetValue, HRESULT(int32_t index, int32_t* value))                               \
  X(RendererHelper, 16, SetFlags, HRESULT(uint32_t flags))                                             \
  X(ClockRenderer, 3, SetSpeed, HRESULT(int32_t speed))                                               \
  X(DigestSource, 10, SetValues, HRESULT(uintptr_t a, uintptr_t b))                                   \
  X(AudioTimeStretch, 10, GetValue, HRESULT(uint32_t code, int64_t* value))  /* 4097: stretch limit */  \
  X(MixerControl, 4, SetMode, HRESULT(int32_t mode))                                                   \
  X(EffectControl, 16, SetDiscMode, HRESULT(int32_t mode))                                             \
  X(HdDvdNavigator, 6, Resume, HRESULT())                                                              \
  X(HdDvdNavigator, 7, Hold, HRESULT(int32_t on))                                                      \
  X(HdDvdNavigator, 21, Pause, HRESULT())                                                              \
  X(AudioOutputModeA, 7, SetOutputMode, HRESULT(int32_t mode))                                         \
  X(AudioOutputModeB, 5, SetOutputMode, HRESULT(int32_t mode))                                         \
  X(StreamSourceOption, 3, Set, HRESULT(uint32_t id, int32_t* value))                                  \
  X(SplitterOption, 4, Set, HRESULT(uint32_t id, int32_t* value))                                      \
  X(AvchdProbe, 3, IsAvchd, HRESULT(const char16_t* path, uint32_t zero))  /* non-zero: an AVCHD source */

namespace lumi::priv {

// A method of a private interface: its interface id, number and signature.
template <const GUID& Iid, int Number, typename Signature>
struct Method {
  static constexpr const GUID& kIid = Iid;
  static constexpr int kNumber = Number;
  using Type = Signature;
};

template <typename Signature>
struct SlotPointer;
template <typename R, typename... A>
struct SlotPointer<R(A...)> {
  using Type = R (*)(void*, A...);
};

#define LUMI_PRIVATE_DECLARE_INTERFACE(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  namespace name {                                                                     \
  inline constexpr GUID kIid = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};          \
  inline constexpr const char kName[] = #name;                                         \
  }
LUMI_PRIVATE_INTERFACES(LUMI_PRIVATE_DECLARE_INTERFACE)
#undef LUMI_PRIVATE_DECLARE_INTERFACE

#define LUMI_PRIVATE_DECLARE_METHOD(iface, number, method, ...) \
  namespace iface {                                             \
  using method = Method<kIid, number, __VA_ARGS__>;             \
  }
LUMI_PRIVATE_METHODS(LUMI_PRIVATE_DECLARE_METHOD)
#undef LUMI_PRIVATE_DECLARE_METHOD

}  // namespace lumi::priv

namespace lumi {

// Calls method M of a private interface pointer (one that QueryInterface
// handed out for M's interface id), by its slot in the method table.
template <typename M, typename... A>
HRESULT CallPrivate(IUnknown* iface, A&&... args) {
  if (!iface) return E_POINTER;
  using Fn = typename priv::SlotPointer<typename M::Type>::Type;
  void* const* slots = *reinterpret_cast<void* const* const*>(iface);
  return reinterpret_cast<Fn>(slots[M::kNumber])(iface, std::forward<A>(args)...);
}

// Asks `from` for a private interface; the pointer carries one reference
// and its first three methods are IUnknown's.
inline HRESULT QueryPrivate(IUnknown* from, const GUID& iid, ComPtr<IUnknown>& out) {
  out.Reset();
  if (!from) return E_POINTER;
  return from->QueryInterface(iid, out.OutVoid());
}

}  // namespace lumi
