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
#include "media/dvd_interfaces.h"
#include "types/wintypes.h"
#include "types/bstr.h"
#include "types/guid.h"

// Two tables of rows drive everything here. One expansion turns each interface row into a
// namespace with its id and name; a second reopens those namespaces and adds an alias per method
// row that carries the id, slot number and signature as a type. QueryPrivate fetches the pointer
// for an id, and CallPrivate takes an alias, reads the pointer's method table, casts the numbered
// entry to a function and calls it. The pointer and the alias must belong to the same interface:
// the compiler sees a plain IUnknown either way, so a mismatch, a wrong number or a wrong
// signature shows only when the call is made.
struct IPin;
// The subtitle filter's font record (a LOGFONT): height and width lead.
struct SubtitleFontRecord {
  // Follows the LOGFONT rule for the sign: a negative value is the character height, a positive
  // one the cell height, and zero asks the font mapper for its default. A size change therefore
  // has to keep the sign it found, or the text changes size in a way the number does not suggest.
  int32_t height = 0;
  // Zero lets the font mapper choose a width that suits the height, so leaving it at zero keeps
  // the letters in proportion when only the height is changed.
  int32_t width = 0;
  // Holds the other LOGFONT fields unparsed: three 4-byte values for angles and weight, eight
  // single-byte fields and 32 UTF-16 units of face name, so 12 + 8 + 64 = 84 bytes. A fresh record
  // has all of these at zero, including an empty face name. To change only the size, read the
  // current record with GetFont, change height or width, and hand the same record to SetFont; the
  // rest then goes back as it came.
  uint8_t rest[84] = {};
};
// GetFont and SetFont pass this record by pointer with no size argument, so the filter cannot
// notice a record of another length. The sum is 4 + 4 + 84 = 92, with no padding because the
// widest member is 4 bytes. The face name must be counted in 2-byte units: with 1-byte characters
// the record would be 32 bytes shorter and the filter would read or write past its end.
static_assert(sizeof(SubtitleFontRecord) == 92, "a LOGFONT of 32 UTF-16 face-name units");

// The HD DVD navigator's stream layout record (information interface,
// method 12). Stream flags are non-zero when the title has that stream;
// the layout codes pick the video decoders (3 H.264, 4 VC-1, 5 none, others
// MPEG-2). The caller zero-fills it.
struct HdDvdLayoutRecord {
  // The four flags fill bytes 0 to 15. Test them against zero and not against 1, since non-zero is
  // all that is promised for a stream that exists. In a zero-filled record they all read as
  // absent, so a flag cannot tell a title without the stream from a call that wrote nothing; the
  // result of GetLayout has to be looked at for that.
  uint32_t videoStream = 0;
  uint32_t audioStream = 0;
  uint32_t subpictureStream = 0;
  uint32_t secondaryVideoStream = 0;
  // Keeps the codes at their place: four flags of 4 bytes end at byte 16, and these four words run
  // from there to byte 31, so primaryCode starts at 32. If one of them gets a name of its own,
  // take it out of the array and shorten the array by one, so that the fields behind it do not
  // move.
  uint32_t reserved[4] = {};
  // MPEG-2 is the case for every value other than 3, 4 and 5, and that includes the 0 of the zero
  // fill. After a failed GetLayout this field therefore reads as MPEG-2 and not as no video; check
  // the result before choosing decoders by it.
  uint32_t primaryCode = 0;    // byte 32
  // Uses the same codes as primaryCode. Absence is 5 here and not 0: a comparison with zero to ask
  // whether there is a second picture would take the value 5 for a stream and the untouched 0 for
  // none, while 0 by the code table means MPEG-2.
  uint32_t secondaryCode = 0;  // byte 36
  // Six words cover bytes 40 to 63 and bring the record to its full 64 bytes. GetLayout takes only
  // the pointer, with no size, so the room has to stay even where no field is named; a shorter
  // record would let the navigator write over whatever lies behind it on the caller's stack.
  uint32_t rest[6] = {};
};
// This checks the total only: 4 flags, 4 reserved words, 2 codes and 6 more words make 16 words of
// 4 bytes. Swapping two fields, or moving a word from reserved to rest, keeps the sum at 64 and
// still compiles although the codes are then read from the wrong bytes. After an edit, count the
// offsets of the two codes by hand, or check them with offsetof.
static_assert(sizeof(HdDvdLayoutRecord) == 64, "primary code at byte 32, secondary at 36");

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
  X(SubstituteAudioMixer, 0x204D5E75, 0xFBE8, 0x440D, 0xB4, 0x04, 0xE8, 0x3C, 0xB8, 0xCD, 0x64, 0x96)             \
  X(AudioTimeStretch, 0x847BBEB4, 0x3BB5, 0x41A9, 0xBD, 0x5E, 0x5D, 0x08, 0xD6, 0x06, 0xF1, 0x8F)     \
  X(SourceOption, 0xA7283FC6, 0x209D, 0x48B3, 0x9A, 0x01, 0xAF, 0xA8, 0x13, 0x9F, 0x86, 0xC3)         \
  X(ScanLimits, 0xE219BAF2, 0x71D2, 0x4EBB, 0xB9, 0xDC, 0x52, 0xC5, 0xFA, 0xBC, 0x69, 0x64)           \
  X(BdReNavigatorInfo, 0xA998001D, 0x48E6, 0x4E7C, 0x81, 0xC4, 0x48, 0x98, 0x2D, 0x44, 0xC2, 0x9D)    \
  X(Type2NavigatorInfo, 0x0C059DF7, 0x1FD5, 0x41C3, 0x80, 0x7A, 0xD6, 0x86, 0x9C, 0x01, 0x45, 0x6C)   \
  X(AltNavigatorControl, 0x7157247E, 0x0D3B, 0x40CB, 0xAC, 0xE4, 0x4F, 0x0E, 0x20, 0x91, 0x9E, 0x58)  \
  X(AltNavigatorInfo, 0x591820F8, 0x7770, 0x4E52, 0xA2, 0xF6, 0xFD, 0x1C, 0x05, 0x21, 0x19, 0xFA)     \
  X(Type3Player, 0xCFE0A5C0, 0x97FB, 0x11D6, 0x88, 0xDA, 0x00, 0x50, 0xBA, 0x13, 0x29, 0x2C)          \
  X(Type18Player, 0x0B8686C5, 0xC26C, 0x4F6E, 0x91, 0xCE, 0xD8, 0x3B, 0xB9, 0xE3, 0x57, 0x03)         \
  X(Type33Player, 0xB81636E1, 0x4DB2, 0x11D7, 0x88, 0xE2, 0x00, 0x50, 0xBA, 0x13, 0x29, 0x2C)         \
  X(Type33Player2, 0x67A039F5, 0xCC44, 0x45C2, 0x9D, 0x1E, 0x33, 0x2B, 0xB4, 0x64, 0xAC, 0x9E)        \
  X(DecoderSettings, 0x509C4001, 0x13C5, 0x11D5, 0x8F, 0x2A, 0x00, 0x80, 0xC8, 0x4E, 0x9C, 0x39)      \
  X(EffectSwitch, 0xB7CAD724, 0x6AED, 0x446B, 0x87, 0x3D, 0xB8, 0xFB, 0x54, 0x98, 0xC2, 0x8C)         \
  X(EffectParams, 0x1C6DEB1E, 0x5ADD, 0x4124, 0x98, 0x0A, 0x3F, 0x99, 0x2A, 0x7C, 0xCB, 0xDC)         \
  X(EffectEnable, 0xB0737489, 0xB48D, 0x440E, 0x86, 0x9E, 0xC9, 0x68, 0xEC, 0x35, 0x3A, 0x76)         \
  X(OptionSet, 0xB3AF7EEC, 0x376F, 0x41DC, 0xA7, 0x56, 0xFE, 0xD2, 0x24, 0x42, 0x1C, 0x04)            \
  X(EffectComponent, 0x188B4790, 0x1C13, 0x4A44, 0xAD, 0x78, 0x55, 0x23, 0xCF, 0x49, 0x6D, 0x69)      \
  X(DeinterlaceDecoder, 0xB509463C, 0x8A3D, 0x4BDC, 0xB5, 0xEC, 0x82, 0xF8, 0x18, 0xFB, 0x7B, 0xDD)   \
  X(GlintorPresenter, 0xDB35DE26, 0x16E9, 0x4DC6, 0x87, 0x42, 0xF1, 0xB8, 0x03, 0x15, 0xBB, 0x03)     \
  X(MixerControl, 0x26C442E1, 0x976E, 0x4CFB, 0xBA, 0x56, 0x90, 0xC7, 0x2B, 0xCD, 0xA0, 0x83)         \
  X(EffectControl, 0xEADDCCC1, 0xF815, 0x4342, 0xAB, 0x4B, 0x33, 0x1D, 0xBC, 0xAC, 0x4D, 0x01)        \
  X(AudioOutputModeA, 0x1BA1F10E, 0xCEE0, 0x42E2, 0xAC, 0xC6, 0x54, 0x8A, 0xB7, 0x1A, 0xC3, 0xC1)     \
  X(AudioOutputModeB, 0x546992F7, 0x520B, 0x4114, 0x81, 0xD6, 0xA5, 0xCB, 0x80, 0xB6, 0xA8, 0x71)     \
  X(SplitterOption, 0xF1AA2437, 0x6268, 0x447C, 0xB3, 0x0D, 0x8F, 0xE5, 0x7D, 0x57, 0xC3, 0xF3)       \
  X(AudioDecoderRole, 0x509C4002, 0x13C5, 0x11D5, 0x8F, 0x2A, 0x00, 0x80, 0xC8, 0x4E, 0x9C, 0x39)     \
  X(AvchdProbe, 0x711344EA, 0x9FBB, 0x47AA, 0xA4, 0xC1, 0x03, 0x0C, 0x7D, 0x74, 0x02, 0xD5)         \
  X(AudioRendererNameSource, 0xA1EB433F, 0x33D1, 0x42BD, 0x9D, 0xC1, 0xEF, 0xFD, 0x95, 0xE7, 0xF9, 0x8B) \
  X(FilterExtension, 0x325733F9, 0x381B, 0x4DF3, 0xB4, 0xB8, 0xFB, 0x12, 0x91, 0xED, 0x7F, 0x30)      \
  X(ComponentSession, 0x38DF9356, 0x47C1, 0x40EF, 0x89, 0xCE, 0xAF, 0x1D, 0x01, 0x9B, 0x0B, 0xAA)     \
  X(SourceOptions, 0x213D0BA8, 0xDFF6, 0x4710, 0x9B, 0x9C, 0x1E, 0x3E, 0x59, 0xDD, 0x06, 0x22)        \
  X(FileSourceEx, 0xE1AA61CE, 0xBE9A, 0x4F26, 0x98, 0xBC, 0x43, 0xB4, 0xFF, 0x79, 0xBA, 0xD3)         \
  X(SourceControl, 0x19DC86B7, 0x47E8, 0x4807, 0x8C, 0x1B, 0xC9, 0x97, 0x94, 0x14, 0xEE, 0xD9)        \
  X(SourceControlEx, 0x79B7AD04, 0x2DDC, 0x46D3, 0xAB, 0xCD, 0x61, 0x86, 0x95, 0x23, 0x3C, 0xD0)      \
  X(DecoderProperty2, 0xE41F7289, 0x3C90, 0x4355, 0x9C, 0x30, 0x48, 0x93, 0x7A, 0x16, 0x25, 0xEE)     \
  X(DecoderProperty3, 0xC1FA9F5D, 0x51D4, 0x4600, 0x98, 0x1B, 0x0A, 0xB6, 0x2D, 0xD5, 0x0F, 0x2F)         \
  X(CaptionControl1, 0x94CBED69, 0xB955, 0x4E2D, 0xAF, 0x4E, 0x34, 0x3E, 0x51, 0xBA, 0xA7, 0xA8)      \
  X(PlayerComponentA, 0x3388A68F, 0x61AC, 0x4234, 0x9D, 0x18, 0x63, 0xC5, 0x6A, 0x7A, 0xDA, 0xAE)     \
  X(PlayerComponentB, 0x94E1424D, 0x5C42, 0x458D, 0x84, 0x1B, 0xB1, 0x90, 0x4C, 0xDB, 0x12, 0xD6)     \
  X(PlayerComponentC, 0x5A27125C, 0xE796, 0x4A4C, 0xB6, 0x2C, 0x4A, 0x33, 0xD4, 0x37, 0xA3, 0xA3)     \
  X(PlayerFilterOption, 0x5701AFCA, 0xD1A9, 0x4ED3, 0xB3, 0x95, 0x4C, 0x23, 0x06, 0x22, 0xA2, 0x4E)   \
  X(EffectPreset, 0xB9286D38, 0xAD02, 0x42D6, 0x94, 0x93, 0xD4, 0x9D, 0x7C, 0x0C, 0xBA, 0x47)         \
  X(DisplayByteControl, 0xD890D969, 0xE9EF, 0x4112, 0x96, 0xC6, 0x87, 0x3E, 0xCD, 0x3B, 0x8B, 0x3B)         \
  X(RendererOption, 0x03F4CE3D, 0x4F70, 0x4E90, 0xB2, 0x02, 0x42, 0xC9, 0xD4, 0xE6, 0xF8, 0xED)     \
  X(VideoFix, 0xB1347E82, 0xF577, 0x4A40, 0xA5, 0xB5, 0xD0, 0xEB, 0x49, 0x25, 0x25, 0xF5)         \
  X(AudioRendererRoute, 0x951C9C12, 0x70BD, 0x4CE7, 0x9B, 0x5F, 0xED, 0x60, 0x21, 0xA0, 0x21, 0xCE) \
  X(EffectStream, 0x1B73AC98, 0xFE40, 0x4B45, 0x91, 0xDC, 0x4D, 0xF6, 0x75, 0x84, 0xBE, 0x7E)       \
  X(DeinterlaceModes, 0x6AB0000C, 0xFECE, 0x4D1F, 0xA2, 0xAC, 0xA9, 0x57, 0x35, 0x30, 0x65, 0x6E)     \
  X(EffectOutput, 0x81E5A65D, 0x68F6, 0x4CAF, 0x91, 0x30, 0xAC, 0xDB, 0xB2, 0x1A, 0x9E, 0x2A)       \
  X(EffectRequest, 0x1B33E3F4, 0x2084, 0x486F, 0xBB, 0x12, 0x6D, 0xF4, 0x8B, 0xF6, 0x78, 0x7C)      \
  X(ResolutionControl, 0x0F6E0A16, 0xEDE1, 0x4307, 0xB1, 0xFA, 0xA0, 0xA4, 0x07, 0x60, 0x10, 0x92)  \
  X(EffectDisplay, 0xDC0B3942, 0xD80E, 0x4CD4, 0x9C, 0x7D, 0xE4, 0x44, 0x8C, 0xAF, 0xE2, 0x80)

// The audio decoder's two method layouts: {1BA1F10E-...} and {66AA0EC6-...}
// share layout A, {546992F7-...} and {0FD3847A-...} layout B. Each row is
// the method the decoder wrapper's operation of the same name reaches.
#define LUMI_AUDIO_DECODER_LAYOUT_A(X, I)                                              \
  X(I, 5, GetStreamFormat, HRESULT(void* record))  /* 124 bytes */                   \
  X(I, 6, GetSpeakerMode, HRESULT(uint32_t* mode))                                   \
  X(I, 7, SetSpeakerMode, HRESULT(uint32_t mode))                                    \
  X(I, 8, GetOutputCaps, HRESULT(uint32_t value, uint32_t* caps))                    \
  X(I, 9, PassThrough5, HRESULT(int32_t* value))                                     \
  X(I, 10, PassThrough6, HRESULT(uintptr_t a))                                       \
  X(I, 11, PassThrough7, HRESULT(uintptr_t a, uintptr_t b))                          \
  X(I, 12, PassThrough8, HRESULT(uintptr_t a, uintptr_t b))                          \
  X(I, 13, PassThrough9, HRESULT(uintptr_t a, uintptr_t b))                          \
  X(I, 14, GetOptionFlag, HRESULT(int32_t* value))                                   \
  X(I, 15, GetDualMode, HRESULT(int32_t* mode))                                      \
  X(I, 16, SetDualMode, HRESULT(int32_t mode))                                       \
  X(I, 17, GetDecoderCaps, HRESULT(uint8_t* caps))                                   \
  X(I, 24, PassThrough10, HRESULT(uintptr_t a))                                      \
  X(I, 25, PassThrough11, HRESULT(uintptr_t a))                                      \
  X(I, 27, GetOutputMode, HRESULT(uint32_t* first, uint32_t* second))                \
  X(I, 29, PassThrough18, HRESULT(uintptr_t a, uintptr_t b))                         \
  X(I, 30, PassThrough19, HRESULT(uintptr_t a))                                      \
  X(I, 31, PassThrough20, HRESULT(uintptr_t a))                                      \
  X(I, 32, GetProperty, HRESULT(uint32_t group, uint32_t id, int32_t* value))        \
  X(I, 33, SetProperty, HRESULT(uint32_t group, uint32_t id, int32_t value))         \
  X(I, 35, SetMute, HRESULT(int32_t flag))                                           \
  X(I, 36, PassThrough12, HRESULT(uintptr_t a))                                      \
  X(I, 37, PassThrough13, HRESULT(uintptr_t a))                                      \
  X(I, 38, PassThrough14, HRESULT(uintptr_t a))                                      \
  X(I, 39, PassThrough15, HRESULT(uintptr_t a))                                      \
  X(I, 40, PassThrough16, HRESULT(uintptr_t a, uintptr_t b))                         \
  X(I, 41, PassThrough17, HRESULT(uintptr_t a, uintptr_t b))                         \
  X(I, 42, GetInfoRecord, HRESULT(int32_t index, void* record))  /* three words */

// Operations with the same name sit in other slots than in layout A: GetSpeakerMode is 6 there and
// 4 here, SetProperty 33 there and 23 here. PassThrough7 also takes two arguments there and one
// here. Callers must therefore pick the alias from the namespace of the interface they hold.
// SetMute, GetDualMode and GetOutputMode, among others, have no row here, so naming them for a
// layout B interface does not compile. Each row serves both interfaces that expand the layout.
// Comments inside these tables need the block form, because a line comment would swallow the
// continued rows after it.
#define LUMI_AUDIO_DECODER_LAYOUT_B(X, I)                                              \
  X(I, 3, GetDecoderCaps, HRESULT(uint8_t* caps))                                    \
  X(I, 4, GetSpeakerMode, HRESULT(uint32_t* mode))                                   \
  X(I, 5, SetSpeakerMode, HRESULT(uint32_t mode))                                    \
  X(I, 6, GetOutputCaps, HRESULT(uint32_t value, uint32_t* caps))                    \
  X(I, 7, PassThrough5, HRESULT(int32_t* value))                                     \
  X(I, 8, PassThrough6, HRESULT(uintptr_t a))                                        \
  X(I, 15, PassThrough7, HRESULT(uintptr_t b))                                       \
  X(I, 16, PassThrough8, HRESULT(uintptr_t a, uintptr_t b))                          \
  X(I, 17, PassThrough9, HRESULT(uintptr_t a, uintptr_t b))                          \
  X(I, 19, PassThrough18, HRESULT(uintptr_t a, uintptr_t b))                         \
  X(I, 20, PassThrough19, HRESULT(uintptr_t a))                                      \
  X(I, 21, PassThrough20, HRESULT(uintptr_t a))                                      \
  X(I, 22, GetProperty, HRESULT(uint32_t group, uint32_t id, int32_t* value))        \
  X(I, 23, SetProperty, HRESULT(uint32_t group, uint32_t id, int32_t value))         \
  X(I, 24, GetInfoRecord, HRESULT(int32_t index, void* record))  /* packed 12 bytes */

// The resolution control's methods: the media player's component
// {94E1424D-...} and the effect component's {0F6E0A16-...} share them.
#define LUMI_RESOLUTION_CONTROL_LAYOUT(X, I)                                   \
  X(I, 3, Enable, HRESULT(int32_t on))                                       \
  X(I, 4, SetSize, HRESULT(int32_t width, int32_t height, int32_t zero))     \
  X(I, 6, SetValue6, HRESULT(uint32_t value))                                \
  X(I, 7, GetValue7, HRESULT(uint32_t* value))                               \
  X(I, 8, SetValue8, HRESULT(uint32_t value))                                \
  X(I, 9, GetValue9, HRESULT(uint32_t* value))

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
  LUMI_AUDIO_DECODER_LAYOUT_A(X, AudioDecoderControl)                                                  \
  LUMI_AUDIO_DECODER_LAYOUT_A(X, AudioOutputModeA)                                                     \
  LUMI_AUDIO_DECODER_LAYOUT_B(X, AudioEffectControl)                                                   \
  LUMI_AUDIO_DECODER_LAYOUT_B(X, AudioOutputModeB)                                                     \
  X(AudioDecoderControl, 44, SetSettingsRoot, HRESULT(const char* root))                               \
  X(Extension, 21, Notify, HRESULT())                                                                  \
  X(PlayerInfo, 41, Query, HRESULT(uint32_t code, uintptr_t value, uintptr_t second))                     \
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
  X(RendererHelper, 7, GetInputPin, HRESULT(int32_t index, IPin** pin))                                \
  X(RendererHelper, 16, SetFlags, HRESULT(uint32_t flags))                                             \
  X(ClockRenderer, 3, SetSpeed, HRESULT(int32_t speed))                                               \
  X(SubstituteAudioMixer, 3, Start,                                                                   \
    HRESULT(int32_t zero, int32_t main_flag, int32_t delay_ms, const char16_t* path, uint32_t* start,   \
            double main_level, double substitute_level, int32_t loop_flag))                            \
  X(SubstituteAudioMixer, 4, Stop, HRESULT(int32_t zero, int32_t stop_delay_ms, const char16_t* path)) \
  X(SubstituteAudioMixer, 6, Open, HRESULT(const char16_t* path, int32_t* opened))                     \
  X(SubstituteAudioMixer, 7, Seek, HRESULT(uint32_t* start))                                           \
  X(SubstituteAudioMixer, 8, SetLevels, HRESULT(double main_level, double substitute_level))           \
  X(SubstituteAudioMixer, 9, GetMainLevel, HRESULT(double* main_level, int32_t zero))                 \
  X(SubstituteAudioMixer, 10, SetValues, HRESULT(uintptr_t a, uintptr_t b))                           \
  X(AudioTimeStretch, 10, GetValue, HRESULT(uint32_t code, int64_t* value))  /* 4097: stretch limit */ \
  X(SubtitleControl, 14, GetStream, HRESULT(uint32_t* count, uint32_t* current, int32_t* off)) \
  X(SubtitleControl, 17, IsStreamEnabled, HRESULT(uint32_t stream, int32_t* enabled)) \
  X(SourceOption, 3, SetOption, HRESULT(uint32_t id, uintptr_t value))  /* a value, or the address of one */ \
  X(ScanLimits, 3, Query, HRESULT(uint32_t id, uint32_t* value))  /* 5 forward, 6 backward */ \
  X(BdReNavigator, 13, SetNavigatorMode, HRESULT(uint32_t mode)) \
  X(BdReNavigatorInfo, 6, GetItemName, HRESULT(uint32_t index, char16_t* name)  /* 256 characters */) \
  X(BdReNavigatorInfo, 8, GetItem, HRESULT(uint32_t index, void* description)  /* 12 bytes */) \
  X(BdReNavigatorInfo, 9, SelectItem, HRESULT(uint32_t index, uint32_t value, int32_t item)) \
  X(BdReNavigatorInfo, 11, GetSubItemName, HRESULT(uint32_t index, uint32_t sub, char16_t* name)) \
  X(BdReNavigatorInfo, 12, GetSubItem, HRESULT(uint32_t index, uint32_t sub, void* description)) \
  X(BdReNavigatorInfo, 13, SelectSubItem, HRESULT(uint32_t index, uint32_t sub, uint32_t value, int32_t item)) \
  X(BdReNavigatorInfo, 22, GetPositionRecord, HRESULT(void* record)  /* 24 bytes, position at 8 */) \
  X(BdReNavigatorInfo, 23, GetDuration, HRESULT(int64_t* duration)) \
  X(BdReNavigatorInfo, 27, GetRate, HRESULT(double* rate)) \
  X(BdReNavigatorInfo, 29, GetMode, HRESULT(uint32_t* mode)) \
  X(BdReNavigatorInfo, 34, GetCurrentItemName, HRESULT(char16_t* name)) \
  X(BdReNavigatorInfo, 35, GetCurrentItem, HRESULT(void* description)) \
  X(BdReNavigatorInfo, 36, SelectCurrentItem, HRESULT(uint32_t value, int32_t item)) \
  X(SourcePlayer, 29, SetNavigatorMode, HRESULT(uint32_t mode)) \
  X(SourcePlayer, 4, Call4, HRESULT(uintptr_t)) \
  X(SourcePlayer, 9, Call9, HRESULT(uintptr_t, uintptr_t, uintptr_t)) \
  X(SourcePlayer, 10, Call10, HRESULT(uintptr_t, uintptr_t, uintptr_t)) \
  X(SourcePlayer, 11, Call11, HRESULT(uintptr_t, uintptr_t, uintptr_t)) \
  X(SourcePlayer, 12, Call12, HRESULT(uintptr_t, uintptr_t, uintptr_t)) \
  X(SourcePlayer, 13, Call13, HRESULT(uintptr_t, uintptr_t, uintptr_t)) \
  X(SourcePlayer, 14, Call14, HRESULT(uintptr_t, uintptr_t, uintptr_t)) \
  X(SourcePlayer, 15, Call15, HRESULT(uintptr_t, uintptr_t, uintptr_t)) \
  X(SourcePlayer, 16, Call16, HRESULT(uintptr_t, uintptr_t, uintptr_t)) \
  X(SourcePlayer, 22, Call22, HRESULT(uintptr_t)) \
  X(SourcePlayer, 27, Call27, HRESULT(uintptr_t, uintptr_t)) \
  X(SourcePlayer, 45, Call45, HRESULT(uintptr_t)) \
  X(SourcePlayer, 57, Call57, HRESULT(uintptr_t, uintptr_t, uintptr_t)) \
  X(SourcePlayer, 58, Call58, HRESULT(uintptr_t, uintptr_t, uintptr_t)) \
  X(SourcePlayer, 59, Call59, HRESULT(uintptr_t, uintptr_t)) \
  X(SourcePlayer, 60, Call60, HRESULT(uintptr_t)) \
  X(PlayerInfo, 26, GetPositionRecord, HRESULT(void* record)  /* 24 bytes, position at 8 */) \
  X(PlayerInfo, 27, GetDuration, HRESULT(int64_t* duration)) \
  X(PlayerInfo, 32, GetRate, HRESULT(double* rate)) \
  X(PlayerInfo, 35, GetMode, HRESULT(uint32_t* mode)) \
  X(PlayerInfo, 5, Call5, HRESULT(uintptr_t, uintptr_t)) \
  X(PlayerInfo, 10, Call10, HRESULT(uintptr_t)) \
  X(PlayerInfo, 11, Call11, HRESULT(uintptr_t, uintptr_t)) \
  X(PlayerInfo, 12, Call12, HRESULT(uintptr_t, uintptr_t)) \
  X(PlayerInfo, 13, Call13, HRESULT(uintptr_t)) \
  X(PlayerInfo, 14, Call14, HRESULT(uintptr_t)) \
  X(PlayerInfo, 17, Call17, HRESULT(uintptr_t)) \
  X(PlayerInfo, 18, Call18, HRESULT(uintptr_t, uintptr_t)) \
  X(PlayerInfo, 19, Call19, HRESULT(uintptr_t, uintptr_t)) \
  X(PlayerInfo, 20, Call20, HRESULT(uintptr_t)) \
  X(PlayerInfo, 21, Call21, HRESULT(uintptr_t, uintptr_t)) \
  X(PlayerInfo, 22, Call22, HRESULT(uintptr_t, uintptr_t)) \
  X(PlayerInfo, 23, Call23, HRESULT(uintptr_t)) \
  X(PlayerInfo, 24, Call24, HRESULT(uintptr_t, uintptr_t)) \
  X(PlayerInfo, 25, Call25, HRESULT(uintptr_t, uintptr_t)) \
  X(PlayerInfo, 29, Call29, HRESULT(uintptr_t, uintptr_t)) \
  X(PlayerInfo, 33, Call33, HRESULT(uintptr_t)) \
  X(PlayerInfo, 36, Call36, HRESULT(uintptr_t, uintptr_t)) \
  X(PlayerInfo, 42, Call42, HRESULT(uintptr_t)) \
  X(HdDvdNavigator, 4, SetNavigatorMode, HRESULT(uint32_t mode)) \
  X(HdDvdNavigator, 9, Command9, HRESULT(uintptr_t value, uintptr_t zero1, uintptr_t zero2)) \
  X(HdDvdNavigator, 10, Command10, HRESULT(uintptr_t value, uintptr_t zero1, uintptr_t zero2)) \
  X(HdDvdNavigator, 11, Command11, HRESULT(uintptr_t value, uintptr_t zero1, uintptr_t zero2)) \
  X(HdDvdNavigator, 14, Command14, HRESULT(uint16_t a, uint16_t b, uintptr_t c, uintptr_t d)) \
  X(HdDvdNavigator, 15, Command15, HRESULT()) \
  X(HdDvdNavigator, 18, Command18, HRESULT(uintptr_t value)) \
  X(HdDvdNavigator, 22, Command22, HRESULT()) \
  X(HdDvdNavigatorInfo, 13, GetMode, HRESULT(uint32_t* mode)) \
  X(HdDvdNavigatorInfo, 14, GetRate, HRESULT(double* rate)) \
  X(HdDvdNavigatorInfo, 15, GetCurrentAudio, HRESULT(uint32_t* stream)) \
  X(HdDvdNavigatorInfo, 16, GetCurrentSubpicture, HRESULT(uint32_t* stream)) \
  X(HdDvdNavigatorInfo, 17, GetNavigatorByte, HRESULT(uint8_t* value)) \
  X(DecoderCall, 4, ActivateAtPosition, HRESULT(POINT point)) \
  X(DecoderCall, 5, ActivateButton, HRESULT()) \
  X(DecoderCall, 6, Pause, HRESULT(BOOL pause)) \
  X(DecoderCall, 7, PlayAtTime, HRESULT(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 8, PlayAtTimeInTitle, HRESULT(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 9, PlayBackwards, HRESULT(double speed, DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 10, PlayChapter, HRESULT(ULONG chapter, DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 11, PlayChapterInTitle, HRESULT(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 13, PlayForwards, HRESULT(double speed, DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 14, PlayNextChapter, HRESULT(DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 16, PlayPrevChapter, HRESULT(DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 17, PlayTitle, HRESULT(ULONG title, DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 19, Resume, HRESULT(DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 20, ReturnFromSubmenu, HRESULT(DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 22, SelectAngle, HRESULT(ULONG angle, DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 23, SelectAtPosition, HRESULT(POINT point)) \
  X(DecoderCall, 24, SelectAudioStream, HRESULT(ULONG stream, DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 26, SelectDefaultAudioLanguage, HRESULT(LCID language, DVD_AUDIO_LANG_EXT extension)) \
  X(DecoderCall, 27, SelectDefaultMenuLanguage, HRESULT(LCID language)) \
  X(DecoderCall, 28, SelectDefaultSubpictureLanguage, HRESULT(LCID language, DVD_SUBPICTURE_LANG_EXT extension)) \
  X(DecoderCall, 29, SelectKaraokeAudioPresentationMode, HRESULT(ULONG mode)) \
  X(DecoderCall, 32, SelectRelativeButton, HRESULT(DVD_RELATIVE_BUTTON button)) \
  X(DecoderCall, 33, SelectSubpictureStream, HRESULT(ULONG stream, DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 34, SelectVideoModePreference, HRESULT(ULONG mode)) \
  X(DecoderCall, 35, SetDVDDirectory, HRESULT(const char16_t* path)) \
  X(DecoderCall, 39, SetSubpictureState, HRESULT(BOOL on, DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 40, ShowMenu, HRESULT(DVD_MENU_ID menu, DWORD flags, IDvdCmd** cmd)) \
  X(DecoderCall, 41, StillOff, HRESULT()) \
  X(Type2NavigatorInfo, 3, GetAllGPRMs, HRESULT(GPRMARRAY* registers)) \
  X(Type2NavigatorInfo, 4, GetAllSPRMs, HRESULT(SPRMARRAY* registers)) \
  X(Type2NavigatorInfo, 5, GetAudioAttributes, HRESULT(ULONG stream, DVD_AudioAttributes* attributes)) \
  X(Type2NavigatorInfo, 6, GetAudioLanguage, HRESULT(ULONG stream, LCID* language)) \
  X(Type2NavigatorInfo, 7, GetButtonAtPosition, HRESULT(POINT point, ULONG* button)) \
  X(Type2NavigatorInfo, 8, GetButtonRect, HRESULT(ULONG button, RECT* rect)) \
  X(Type2NavigatorInfo, 9, GetCmdFromEvent, HRESULT(LONG_PTR parameter, IDvdCmd** cmd)) \
  X(Type2NavigatorInfo, 10, GetCurrentAngle, HRESULT(ULONG* available, ULONG* current)) \
  X(Type2NavigatorInfo, 11, GetCurrentAudio, HRESULT(ULONG* available, ULONG* current)) \
  X(Type2NavigatorInfo, 12, GetCurrentButton, HRESULT(ULONG* available, ULONG* current)) \
  X(Type2NavigatorInfo, 13, GetCurrentDomain, HRESULT(DVD_DOMAIN* domain)) \
  X(Type2NavigatorInfo, 14, GetCurrentLocation, HRESULT(DVD_PLAYBACK_LOCATION2* location)) \
  X(Type2NavigatorInfo, 15, GetCurrentSubpicture, HRESULT(ULONG* available, ULONG* current, BOOL* disabled)) \
  X(Type2NavigatorInfo, 16, GetCurrentVideoAttributes, HRESULT(DVD_VideoAttributes* attributes)) \
  X(Type2NavigatorInfo, 17, GetDecoderCaps, HRESULT(DVD_DECODER_CAPS* caps)) \
  X(Type2NavigatorInfo, 18, GetDefaultAudioLanguage, HRESULT(LCID* language, DVD_AUDIO_LANG_EXT* extension)) \
  X(Type2NavigatorInfo, 20, GetDefaultSubpictureLanguage, HRESULT(LCID* language, DVD_SUBPICTURE_LANG_EXT* extension)) \
  X(Type2NavigatorInfo, 21, GetDiscID, HRESULT(const char16_t* path, ULONGLONG* id)) \
  X(Type2NavigatorInfo, 22, GetDVDDirectory, HRESULT(char16_t* buffer, ULONG size, ULONG* actual)) \
  X(Type2NavigatorInfo, 23, GetKaraokeAttributes, HRESULT(ULONG stream, DVD_KaraokeAttributes* attributes)) \
  X(Type2NavigatorInfo, 24, GetSubpictureAttributes, HRESULT(ULONG stream, DVD_SubpictureAttributes* attributes)) \
  X(Type2NavigatorInfo, 25, GetCurrentUOPS, HRESULT(ULONG* prohibited)) \
  X(Type2NavigatorInfo, 26, GetDVDVolumeInfo, HRESULT(ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles)) \
  X(Type2NavigatorInfo, 31, GetMenuLanguages, HRESULT(LCID* languages, ULONG max, ULONG* actual)) \
  X(Type2NavigatorInfo, 32, GetNumberOfChapters, HRESULT(ULONG title, ULONG* chapters)) \
  X(Type2NavigatorInfo, 35, GetSubpictureLanguage, HRESULT(ULONG stream, LCID* language)) \
  X(Type2NavigatorInfo, 36, GetTitleAttributes, HRESULT(ULONG title, DVD_MenuAttributes* menu, DVD_TitleAttributes* attributes)) \
  X(Type2NavigatorInfo, 38, GetTotalTitleTime, HRESULT(DVD_HMSF_TIMECODE* time, ULONG* flags)) \
  X(Type2NavigatorInfo, 40, IsAudioStreamEnabled, HRESULT(ULONG stream, BOOL* enabled)) \
  X(Type2NavigatorInfo, 41, IsSubpictureStreamEnabled, HRESULT(ULONG stream, BOOL* enabled)) \
  X(Type2NavigatorInfo, 29, GetDVDTextStringAsNative, HRESULT(ULONG language, ULONG string, BYTE* buffer, ULONG max, ULONG* actual, DVD_TextStringType* type)) \
  X(AltNavigatorControl, 3, ActivateAtPosition, HRESULT(POINT point)) \
  X(AltNavigatorControl, 4, ActivateButton, HRESULT()) \
  X(AltNavigatorControl, 5, Pause, HRESULT(BOOL pause)) \
  X(AltNavigatorControl, 6, PlayAtTime, HRESULT(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 7, PlayAtTimeInTitle, HRESULT(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 8, PlayBackwards, HRESULT(double speed, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 9, PlayChapter, HRESULT(ULONG chapter, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 10, PlayChapterInTitle, HRESULT(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 11, PlayChaptersAutoStop, HRESULT(ULONG title, ULONG chapter, ULONG count, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 12, PlayForwards, HRESULT(double speed, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 13, PlayNextChapter, HRESULT(DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 14, PlayPeriodInTitleAutoStop, HRESULT(ULONG title, DVD_HMSF_TIMECODE* start, DVD_HMSF_TIMECODE* end, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 15, PlayPrevChapter, HRESULT(DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 16, PlayTitle, HRESULT(ULONG title, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 17, ReplayChapter, HRESULT(DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 18, Resume, HRESULT(DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 19, ReturnFromSubmenu, HRESULT(DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 20, SelectAndActivateButton, HRESULT(ULONG button)) \
  X(AltNavigatorControl, 21, SelectAngle, HRESULT(ULONG angle, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 22, SelectAtPosition, HRESULT(POINT point)) \
  X(AltNavigatorControl, 23, SelectAudioStream, HRESULT(ULONG stream, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 24, SelectButton, HRESULT(ULONG button)) \
  X(AltNavigatorControl, 25, SelectDefaultAudioLanguage, HRESULT(LCID language, DVD_AUDIO_LANG_EXT extension)) \
  X(AltNavigatorControl, 26, SelectDefaultMenuLanguage, HRESULT(LCID language)) \
  X(AltNavigatorControl, 27, SelectDefaultSubpictureLanguage, HRESULT(LCID language, DVD_SUBPICTURE_LANG_EXT extension)) \
  X(AltNavigatorControl, 28, SelectKaraokeAudioPresentationMode, HRESULT(ULONG mode)) \
  X(AltNavigatorControl, 29, SelectParentalCountry, HRESULT(BYTE* country)) \
  X(AltNavigatorControl, 30, SelectParentalLevel, HRESULT(ULONG level)) \
  X(AltNavigatorControl, 31, SelectRelativeButton, HRESULT(DVD_RELATIVE_BUTTON button)) \
  X(AltNavigatorControl, 32, SelectSubpictureStream, HRESULT(ULONG stream, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 33, SelectVideoModePreference, HRESULT(ULONG mode)) \
  X(AltNavigatorControl, 34, SetDVDDirectory, HRESULT(const char16_t* path)) \
  X(AltNavigatorControl, 35, SetGPRM, HRESULT(ULONG index, WORD value, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 36, SetOption, HRESULT(DVD_OPTION_FLAG flag, BOOL value)) \
  X(AltNavigatorControl, 37, SetState, HRESULT(IDvdState* state, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 38, SetSubpictureState, HRESULT(BOOL on, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 39, ShowMenu, HRESULT(DVD_MENU_ID menu, DWORD flags, IDvdCmd** cmd)) \
  X(AltNavigatorControl, 40, StillOff, HRESULT()) \
  X(AltNavigatorControl, 41, Stop, HRESULT()) \
  X(AltNavigatorInfo, 3, GetAllGPRMs, HRESULT(GPRMARRAY* registers)) \
  X(AltNavigatorInfo, 4, GetAllSPRMs, HRESULT(SPRMARRAY* registers)) \
  X(AltNavigatorInfo, 5, GetAudioAttributes, HRESULT(ULONG stream, DVD_AudioAttributes* attributes)) \
  X(AltNavigatorInfo, 6, GetAudioLanguage, HRESULT(ULONG stream, LCID* language)) \
  X(AltNavigatorInfo, 7, GetButtonAtPosition, HRESULT(POINT point, ULONG* button)) \
  X(AltNavigatorInfo, 8, GetButtonRect, HRESULT(ULONG button, RECT* rect)) \
  X(AltNavigatorInfo, 9, GetCmdFromEvent, HRESULT(LONG_PTR parameter, IDvdCmd** cmd)) \
  X(AltNavigatorInfo, 10, GetCurrentAngle, HRESULT(ULONG* available, ULONG* current)) \
  X(AltNavigatorInfo, 11, GetCurrentAudio, HRESULT(ULONG* available, ULONG* current)) \
  X(AltNavigatorInfo, 12, GetCurrentButton, HRESULT(ULONG* available, ULONG* current)) \
  X(AltNavigatorInfo, 13, GetCurrentDomain, HRESULT(DVD_DOMAIN* domain)) \
  X(AltNavigatorInfo, 14, GetCurrentLocation, HRESULT(DVD_PLAYBACK_LOCATION2* location)) \
  X(AltNavigatorInfo, 15, GetCurrentSubpicture, HRESULT(ULONG* available, ULONG* current, BOOL* disabled)) \
  X(AltNavigatorInfo, 16, GetCurrentUOPS, HRESULT(ULONG* prohibited)) \
  X(AltNavigatorInfo, 17, GetCurrentVideoAttributes, HRESULT(DVD_VideoAttributes* attributes)) \
  X(AltNavigatorInfo, 18, GetDecoderCaps, HRESULT(DVD_DECODER_CAPS* caps)) \
  X(AltNavigatorInfo, 19, GetDefaultAudioLanguage, HRESULT(LCID* language, DVD_AUDIO_LANG_EXT* extension)) \
  X(AltNavigatorInfo, 20, GetDefaultMenuLanguage, HRESULT(LCID* language)) \
  X(AltNavigatorInfo, 21, GetDefaultSubpictureLanguage, HRESULT(LCID* language, DVD_SUBPICTURE_LANG_EXT* extension)) \
  X(AltNavigatorInfo, 22, GetDiscID, HRESULT(const char16_t* path, ULONGLONG* id)) \
  X(AltNavigatorInfo, 23, GetDVDDirectory, HRESULT(char16_t* buffer, ULONG size, ULONG* actual)) \
  X(AltNavigatorInfo, 24, GetDVDTextLanguageInfo, HRESULT(ULONG language, ULONG* strings, LCID* lcid, DVD_TextCharSet* charset)) \
  X(AltNavigatorInfo, 25, GetDVDTextNumberOfLanguages, HRESULT(ULONG* count)) \
  X(AltNavigatorInfo, 26, GetDVDTextStringAsNative, HRESULT(ULONG language, ULONG string, BYTE* buffer, ULONG max, ULONG* actual, DVD_TextStringType* type)) \
  X(AltNavigatorInfo, 27, GetDVDTextStringAsUnicode, HRESULT(ULONG language, ULONG string, char16_t* buffer, ULONG max, ULONG* actual, DVD_TextStringType* type)) \
  X(AltNavigatorInfo, 28, GetDVDVolumeInfo, HRESULT(ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles)) \
  X(AltNavigatorInfo, 29, GetKaraokeAttributes, HRESULT(ULONG stream, DVD_KaraokeAttributes* attributes)) \
  X(AltNavigatorInfo, 30, GetMenuLanguages, HRESULT(LCID* languages, ULONG max, ULONG* actual)) \
  X(AltNavigatorInfo, 31, GetNumberOfChapters, HRESULT(ULONG title, ULONG* chapters)) \
  X(AltNavigatorInfo, 32, GetPlayerParentalLevel, HRESULT(ULONG* level, BYTE* country)) \
  X(AltNavigatorInfo, 33, GetState, HRESULT(IDvdState** state)) \
  X(AltNavigatorInfo, 34, GetSubpictureAttributes, HRESULT(ULONG stream, DVD_SubpictureAttributes* attributes)) \
  X(AltNavigatorInfo, 35, GetSubpictureLanguage, HRESULT(ULONG stream, LCID* language)) \
  X(AltNavigatorInfo, 36, GetTitleAttributes, HRESULT(ULONG title, DVD_MenuAttributes* menu, DVD_TitleAttributes* attributes)) \
  X(AltNavigatorInfo, 37, GetTitleParentalLevels, HRESULT(ULONG title, ULONG* levels)) \
  X(AltNavigatorInfo, 38, GetTotalTitleTime, HRESULT(DVD_HMSF_TIMECODE* time, ULONG* flags)) \
  X(AltNavigatorInfo, 39, GetVMGAttributes, HRESULT(DVD_MenuAttributes* attributes)) \
  X(AltNavigatorInfo, 40, IsAudioStreamEnabled, HRESULT(ULONG stream, BOOL* enabled)) \
  X(AltNavigatorInfo, 41, IsSubpictureStreamEnabled, HRESULT(ULONG stream, BOOL* enabled)) \
  X(Type3Player, 5, PlayAtTime, HRESULT(DVD_HMSF_TIMECODE* time, uint32_t zero)) \
  X(Type3Player, 7, PlayForwards, HRESULT(double speed)) \
  X(Type3Player, 8, PlayBackwards, HRESULT(double speed)) \
  X(Type3Player, 9, SelectAudioStream, HRESULT(uint32_t stream)) \
  X(Type3Player, 10, SelectSubpicture, HRESULT(uint32_t stream, int32_t shown)) \
  X(Type3Player, 14, SetDVDDirectory, HRESULT(const char16_t* path)) \
  X(Type3Player, 16, GetRate, HRESULT(uint8_t* first, uint8_t* second, double* rate)) \
  X(Type3Player, 18, GetRecord, HRESULT(uint32_t* values))  /* five values */ \
  X(Type3Player, 19, GetTitleCount, HRESULT(uint8_t* titles)) \
  X(Type3Player, 20, GetChapterCount, HRESULT(uint8_t* chapters)) \
  X(Type3Player, 26, GetCurrentUOPS, HRESULT(uint32_t* prohibited)) \
  X(Type3Player, 27, GetCurrentAudio, HRESULT(uint32_t* available, uint32_t* current)) \
  X(Type3Player, 28, GetCurrentSubpicture, HRESULT(uint32_t* available, uint32_t* current, int32_t* shown)) \
  X(Type3Player, 30, GetVideoAttributes, HRESULT(DVD_VideoAttributes* attributes)) \
  X(Type3Player, 32, GetAudioAttributes, HRESULT(DVD_AudioAttributes* attributes)) \
  X(Type18Player, 3, ActivateAtPosition, HRESULT(POINT point)) \
  X(Type18Player, 4, Pause, HRESULT(int32_t pause)) \
  X(Type18Player, 5, PlayAtTime, HRESULT(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd)) \
  X(Type18Player, 6, SeekToPosition, HRESULT(uint32_t position)) \
  X(Type18Player, 7, ScanBackwards, HRESULT(double speed, DWORD flags, IDvdCmd** cmd)) \
  X(Type18Player, 8, ScanForwards, HRESULT(double speed, DWORD flags, IDvdCmd** cmd)) \
  X(Type18Player, 9, SelectAtPosition, HRESULT(POINT point)) \
  X(Type18Player, 10, SelectAudioStream, HRESULT(uint32_t stream, DWORD flags, IDvdCmd** cmd)) \
  X(Type18Player, 11, SetDVDDirectory, HRESULT(const char16_t* path)) \
  X(Type18Player, 15, NextEntry, HRESULT()) \
  X(Type18Player, 16, PreviousEntry, HRESULT()) \
  X(Type18Player, 17, MoveDown, HRESULT()) \
  X(Type18Player, 18, MoveUp, HRESULT()) \
  X(Type18Player, 19, PlayChapter, HRESULT(uint32_t chapter)) \
  X(Type18Player, 20, GetAudioAttributes, HRESULT(uint32_t stream, DVD_AudioAttributes* attributes)) \
  X(Type18Player, 21, GetCurrentAudio, HRESULT(uint32_t* available, uint32_t* current)) \
  X(Type18Player, 22, GetCurrentLocation, HRESULT(DVD_PLAYBACK_LOCATION2* location)) \
  X(Type18Player, 23, GetVideoAttributes, HRESULT(DVD_VideoAttributes* attributes))  /* frames per second x 10000 */ \
  X(Type18Player, 27, GetVolumes, HRESULT(uint16_t* count, uint16_t* current)) \
  X(Type18Player, 28, GetChapterCount, HRESULT(uint32_t* chapters)) \
  X(Type18Player, 30, GetTotalTime, HRESULT(DVD_HMSF_TIMECODE* time, uint32_t* flags)) \
  X(Type18Player, 31, GetLengthBytes, HRESULT(uint32_t* bytes)) \
  X(Type18Player, 34, GetCurrentUOPS, HRESULT(uint32_t* prohibited)) \
  X(Type18Player, 36, GetPositionBytes, HRESULT(uint32_t* bytes)) \
  X(Type18Player, 37, GetRate, HRESULT(uint8_t* first, uint8_t* second, double* rate)) \
  X(Type33Player, 3, SetDVDDirectory, HRESULT(const char16_t* path)) \
  X(Type33Player, 5, SeekToPosition, HRESULT(uint32_t position)) \
  X(Type33Player, 6, ScanForwards, HRESULT(double speed)) \
  X(Type33Player, 7, ScanBackwards, HRESULT(double speed)) \
  X(Type33Player, 8, SelectAudioStream, HRESULT(uint32_t stream)) \
  X(Type33Player, 9, SelectSubpicture, HRESULT(uint32_t stream, int32_t shown)) \
  X(Type33Player, 10, GetRate, HRESULT(uint8_t* zero, double* rate)) \
  X(Type33Player, 11, GetPosition, HRESULT(uint32_t* ms, uint32_t* bytes)) \
  X(Type33Player, 12, GetDuration, HRESULT(uint32_t* ms, uint32_t* bytes)) \
  X(Type33Player, 13, GetVideoAttributes, HRESULT(DVD_VideoAttributes* attributes))  /* frames per second x 10000 */ \
  X(Type33Player, 14, GetAudioAttributes, HRESULT(uint32_t stream, DVD_AudioAttributes* attributes)) \
  X(Type33Player, 15, GetCurrentAudio, HRESULT(uint32_t* available, uint32_t* current)) \
  X(Type33Player, 16, GetCurrentSubpicture, HRESULT(uint32_t* available, uint32_t* current, int32_t* shown)) \
  X(Type33Player, 18, GetCurrentUOPS, HRESULT(uint32_t* prohibited)) \
  X(Type33Player2, 4, SeekToPosition, HRESULT(uint64_t position)) \
  X(Type33Player2, 5, GetPosition, HRESULT(uint32_t* ms, uint64_t* bytes)) \
  X(Type33Player2, 6, GetDuration, HRESULT(uint32_t* ms, uint64_t* bytes)) \
  X(HdDvdNavigator, 6, Resume, HRESULT()) \
  X(HdDvdNavigator, 12, Call12, HRESULT(uintptr_t value, intptr_t second)) \
  X(HdDvdNavigator, 13, Call13, HRESULT(intptr_t first, intptr_t second)) \
  X(SourcePlayer, 49, Call49, HRESULT()) \
  X(BdReNavigator, 28, Call28, HRESULT()) \
  X(RendererHelper, 4, GetPresenter, HRESULT(void** presenter)) \
  X(RendererHelper, 13, Refresh, HRESULT()) \
  X(RendererHelper, 17, SetStreamState, HRESULT(int32_t index, int32_t state)) \
  X(DecoderSettings, 6, Call6, HRESULT(uintptr_t value)) \
  X(DecoderSettings, 7, Call7, HRESULT(uintptr_t value)) \
  X(DecoderSettings, 8, Call8, HRESULT(uintptr_t value)) \
  X(DecoderSettings, 9, Call9, HRESULT(uintptr_t value)) \
  X(DecoderSettings, 10, SetMode, HRESULT(uint32_t mode)) \
  X(DecoderSettings, 11, GetColorCaps, HRESULT()) \
  X(DecoderSettings, 12, GetColors, HRESULT(int32_t* brightness, uintptr_t a, uintptr_t b, int32_t* contrast, int32_t* saturation)) \
  X(DecoderSettings, 14, SetColors, HRESULT(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f)) \
  X(DecoderSettings, 16, Call16, HRESULT(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d)) \
  X(DecoderSettings, 17, Call17, HRESULT(uintptr_t a, uintptr_t b)) \
  X(DecoderRequest, 19, Call19, HRESULT(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d)) \
  X(DecoderRequest, 20, SetZoom, HRESULT(RECT* rect)) \
  X(DecoderRequest, 21, GetRect, HRESULT(RECT* rect)) \
  X(DecoderRequest, 22, Call22, HRESULT(uintptr_t value)) \
  X(DecoderRequest, 23, Call23, HRESULT(uintptr_t value)) \
  X(DecoderSettingsRoot, 25, SetEffectParams, HRESULT(uintptr_t id, uintptr_t sub, int32_t x, int32_t y, int32_t z)) \
  X(DecoderSettingsRoot, 26, GetEffectParams, HRESULT(uintptr_t id, uintptr_t sub, int32_t* x, int32_t* y, int32_t* z)) \
  X(DecoderSettingsRoot, 27, SetVideoEffect, HRESULT(uintptr_t on, uintptr_t a, uintptr_t b, uintptr_t flags)) \
  X(DecoderSettingsRoot, 28, GetVideoEffect, HRESULT(uint8_t* on, int32_t* value, uintptr_t c, uintptr_t d)) \
  X(DecoderSettingsRoot, 31, SendCommand, HRESULT(int32_t* x, int32_t* y, int32_t command)) \
  X(DecoderSettingsRoot, 32, SetValue, HRESULT(double value)) \
  X(EffectSwitch, 9, GetOn, HRESULT(uint8_t* on)) \
  X(EffectSwitch, 10, Enable, HRESULT(int32_t on)) \
  X(EffectSwitch, 11, GetValue, HRESULT(int32_t* value)) \
  X(EffectSwitch, 12, SetValue, HRESULT(uintptr_t value)) \
  X(EffectParams, 3, Set, HRESULT(uintptr_t id, uintptr_t sub, int32_t x, int32_t y, int32_t z)) \
  X(EffectParams, 4, Get, HRESULT(uintptr_t id, uintptr_t sub, int32_t* x, int32_t* y, int32_t* z)) \
  X(EffectEnable, 3, Enable, HRESULT(int32_t on)) \
  X(OptionSet, 3, Get, HRESULT(uint32_t option, int32_t* value)) \
  X(OptionSet, 4, Set, HRESULT(uint32_t option, int32_t value)) \
  X(Type3Player, 3, Call3, HRESULT(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f)) \
  X(Type3Player, 6, Call6, HRESULT(uintptr_t a)) \
  X(Type3Player, 11, Call11, HRESULT(uintptr_t a)) \
  X(Type3Player, 21, Call21, HRESULT(uintptr_t a, uintptr_t b, uintptr_t c)) \
  X(Type3Player, 22, Call22, HRESULT(uintptr_t a, uintptr_t b, uintptr_t c)) \
  X(Type3Player, 23, Call23, HRESULT(uintptr_t a, uintptr_t b)) \
  X(Type3Player, 24, Call24, HRESULT(uintptr_t a, uintptr_t b)) \
  X(Type3Player, 25, Call25, HRESULT()) \
  X(Type3Player, 29, Call29, HRESULT(uintptr_t a, uintptr_t b)) \
  X(Type18Player, 35, Call35, HRESULT(uintptr_t a, uintptr_t b, uintptr_t c)) \
  X(DecoderCall, 43, Call43, HRESULT(uintptr_t a, uintptr_t b, uintptr_t c)) \
  X(DecoderCall, 44, Call44, HRESULT(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d)) \
  X(DecoderCall, 45, Call45, HRESULT(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d)) \
  X(DecoderCall, 46, Call46, HRESULT(uintptr_t a, uintptr_t b)) \
  X(DecoderCall, 47, Call47, HRESULT(uintptr_t a, uintptr_t b)) \
  X(DecoderCall, 48, Call48, HRESULT(uintptr_t a, uintptr_t b)) \
  X(DecoderCall, 49, Call49, HRESULT(uintptr_t a, uintptr_t b)) \
  X(DecoderCall, 50, Call50, HRESULT(uintptr_t a, uintptr_t b)) \
  X(DecoderCall, 51, Call51, HRESULT(uintptr_t a, uintptr_t b)) \
  X(Type2NavigatorInfo, 42, Call42, HRESULT(uintptr_t a)) \
  X(Type2NavigatorInfo, 43, Call43, HRESULT(uintptr_t a, uintptr_t b, uintptr_t c)) \
  X(Type2NavigatorInfo, 44, GetWord, HRESULT(int32_t* word)) \
  X(Type2NavigatorInfo, 45, Call45, HRESULT(uintptr_t a)) \
  X(DeinterlaceDecoder, 3, SetDeinterlace, HRESULT(uintptr_t a, uintptr_t b, uintptr_t c)) \
  X(DeinterlaceDecoder, 4, GetDeinterlace, HRESULT(uintptr_t a, uintptr_t b)) \
  X(DeinterlaceDecoder, 5, SetFrameOption, HRESULT(uintptr_t a, uintptr_t b)) \
  X(GlintorPresenter, 18, SetSize, HRESULT(float width, float height)) \
  X(GlintorPresenter, 41, Begin, HRESULT()) \
  X(GlintorPresenter, 42, End, HRESULT()) \
  X(GlintorPresenter, 61, Call61, HRESULT(int32_t a, int32_t b)) \
  X(GlintorPresenter, 62, Call62, HRESULT(int32_t a)) \
  X(GlintorPresenter, 64, SetRect, HRESULT(float a, float b, float c, float w, float h, int32_t f)) \
  X(MixerControl, 4, SetMode, HRESULT(int32_t mode)) \
  X(EffectControl, 16, SetDiscMode, HRESULT(int32_t mode)) \
  X(HdDvdNavigator, 7, Hold, HRESULT(int32_t on)) \
  X(HdDvdNavigator, 21, Pause, HRESULT()) \
  X(SplitterOption, 4, Set, HRESULT(uint32_t id, int32_t* value)) \
  X(HdDvdNavigatorInfo, 12, GetLayout, HRESULT(HdDvdLayoutRecord* record)) \
  X(HdDvdNavigator, 8, Reselect, HRESULT(intptr_t argument, uintptr_t zero1, uintptr_t zero2)) \
  X(RendererHelper, 11, SetDiscMode, HRESULT(int32_t on)) \
  X(AudioDecoderRole, 7, SetRole, HRESULT(int32_t role)) \
  X(AvchdProbe, 3, IsAvchd, HRESULT(const char16_t* path, uint32_t zero))  /* non-zero: an AVCHD source */ \
  X(AudioRendererNameSource, 7, GetName, HRESULT(int32_t id, char* text))  /* 260 bytes */ \
  X(AudioRendererNameSource, 8, Restart, HRESULT()) \
  X(AudioRendererNameSource, 9, Next, HRESULT(int32_t kind))  /* the next identifier, negative at the end */ \
  X(FilterExtension, 3, Call3, HRESULT(uintptr_t value)) \
  X(FilterExtension, 4, Call4, HRESULT(uintptr_t a, uintptr_t b)) \
  X(FilterExtension, 5, Call5, HRESULT(uintptr_t a, uintptr_t b)) \
  X(FilterExtension, 6, GetRecord, HRESULT(uintptr_t a, uintptr_t b, uintptr_t c, void* record))  /* 13400 bytes */ \
  X(ForwardMixerA, 3, Call3, HRESULT(intptr_t a, intptr_t b)) \
  X(ForwardMixerA, 4, Call4, HRESULT(intptr_t a, intptr_t b)) \
  X(ForwardMixerA, 5, SetValue, HRESULT(int32_t on, int32_t value)) \
  X(ForwardMixerA, 6, GetRanges, HRESULT(int32_t on, int32_t count, double* records)) \
  X(ForwardMixerA, 7, Call7, HRESULT()) \
  X(ForwardMixerA, 8, Call8, HRESULT(intptr_t a, intptr_t b)) \
  X(ForwardMixerB, 3, Call3, HRESULT(intptr_t a, intptr_t b)) \
  X(ForwardMixerB, 4, Call4, HRESULT(intptr_t a, intptr_t b)) \
  X(ForwardMixerB, 5, SetValue, HRESULT(int32_t on, int32_t value)) \
  X(ForwardMixerB, 6, GetRanges, HRESULT(int32_t on, int32_t count, double* records)) \
  X(ForwardMixerB, 7, Call7, HRESULT()) \
  X(ForwardMixerB, 8, Call8, HRESULT(intptr_t a, intptr_t b)) \
  X(ForwardMixerB, 9, GetCountA, HRESULT(int32_t* count)) \
  X(ForwardMixerB, 10, GetValues, HRESULT(float* values, int32_t count)) \
  X(ForwardMixerB, 11, GetCountB, HRESULT(int32_t* count)) \
  X(ForwardMixerB, 12, GetRangeRecords, HRESULT(double* records, int32_t count)) \
  X(ForwardMixerB, 13, GetCountC, HRESULT(int32_t* count)) \
  X(ForwardMixerB, 14, Call14, HRESULT(intptr_t a, intptr_t b)) \
  X(ForwardMixerB, 15, Call15, HRESULT(intptr_t a, intptr_t b)) \
  X(ForwardMixerB, 16, Call16, HRESULT(intptr_t a, intptr_t b)) \
  X(ForwardMixerB, 17, Call17, HRESULT(intptr_t a, intptr_t b)) \
  X(DecoderProperty2, 3, Call3, HRESULT(uintptr_t a, uintptr_t b)) \
  X(DecoderProperty2, 4, Call4, HRESULT(uintptr_t a, uintptr_t b)) \
  X(DecoderProperty2, 5, Call5, HRESULT(uintptr_t a, uintptr_t b, uintptr_t c)) \
  X(DecoderProperty2, 6, Call6, HRESULT(uintptr_t value)) \
  X(DecoderProperty2, 7, Call7, HRESULT(uintptr_t value)) \
  X(DecoderProperty2, 8, Call8, HRESULT(uintptr_t value)) \
  X(DecoderProperty2, 9, Call9, HRESULT(uintptr_t value)) \
  X(DecoderProperty3, 3, Call3, HRESULT(uintptr_t value)) \
  X(DecoderProperty3, 4, Call4, HRESULT(uintptr_t a, uintptr_t b)) \
  X(DecoderProperty3, 5, Call5, HRESULT(uintptr_t value)) \
  X(DecoderProperty3, 6, Call6, HRESULT(uintptr_t a, uintptr_t b)) \
  X(SourceOptions, 5, Call5, HRESULT(uintptr_t value)) \
  X(SourceOptions, 6, Call6, HRESULT(uintptr_t value)) \
  X(SourceOptions, 7, Call7, HRESULT(uintptr_t value)) \
  X(SourceOptions, 11, Call11, HRESULT(uintptr_t value)) \
  X(SourceOptions, 17, Call17, HRESULT(uintptr_t value)) \
  X(SourceOptions, 18, Call18, HRESULT(uintptr_t value)) \
  X(SourceOptions, 26, Call26, HRESULT(uintptr_t value)) \
  X(SourceOptions, 29, Call29, HRESULT(uintptr_t a, uintptr_t b)) \
  X(FileSourceEx, 3, Load, HRESULT(uintptr_t a, uintptr_t b, uintptr_t c)) \
  X(SourceControl, 7, Call7, HRESULT(void* pointer)) \
  X(SourceControl, 8, Call8, HRESULT(void* pointer, uintptr_t value)) \
  X(SourceControl, 9, Call9, HRESULT(void* pointer, uintptr_t value, int32_t flag)) \
  X(SourceControl, 10, Call10, HRESULT(uintptr_t first, uintptr_t second)) \
  X(SourceControl, 11, Call11, HRESULT(void* pointer)) \
  X(SourceControl, 12, Call12, HRESULT()) \
  X(SourceControl, 13, Call13, HRESULT(uintptr_t first)) \
  X(SourceControl, 14, Call14, HRESULT(void* pointer, uintptr_t value)) \
  X(SourceControl, 16, Call16, HRESULT(uintptr_t first)) \
  X(SourceControlEx, 3, Call3, HRESULT(void* pointer)) \
  X(ComponentSession, 7, Open, HRESULT(BSTR name, int32_t zero, int32_t* session, int32_t zero2)) \
  X(ComponentSession, 8, Close, HRESULT(int32_t session, int32_t zero)) \
  X(ComponentSession, 10, GetRangeRecordCount, \
    HRESULT(int32_t session, int32_t kind, uint64_t start, uint64_t end, int32_t* count))  /* 100 ns units */ \
  X(ComponentSession, 11, GetRangeRecords, \
    HRESULT(int32_t session, int32_t kind, uint64_t start, uint64_t end, int32_t count, void* items)) \
  X(ComponentSession, 12, GetRecordCount, HRESULT(int32_t session, int32_t kind, int32_t* count)) \
  X(ComponentSession, 13, GetRecords, HRESULT(int32_t session, int32_t kind, int32_t count, void* items))  /* 16-byte items */ \
  X(ComponentSession, 21, GetIdCountA, HRESULT(int32_t session, int32_t* count)) \
  X(ComponentSession, 22, GetIdsA, HRESULT(int32_t session, int32_t count, int32_t* ids)) \
  X(ComponentSession, 23, GetFlag, HRESULT(int32_t session, int32_t* word)) \
  X(ComponentSession, 43, GetIdsB, HRESULT(int32_t session, int32_t* scratch, int32_t count, int32_t* ids)) \
  X(ComponentSession, 44, GetIdCountB, HRESULT(int32_t session, int32_t* count)) \
  X(ComponentSession, 45, GetInfoBlock, HRESULT(int32_t session, int32_t id, int32_t flag, void* descriptor)) \
  X(CaptionControl1, 19, Request, \
    HRESULT(uint32_t id, void* data, uint32_t size, void* second, uint32_t second_size, uint32_t* result)) \
  X(PlayerComponentA, 3, Probe, HRESULT(int32_t index)) \
  X(PlayerComponentA, 5, SetMode, HRESULT(int32_t mode)) \
  X(PlayerComponentA, 7, SetRefresh, HRESULT(int32_t value)) \
  X(PlayerComponentA, 9, SetOption9, HRESULT(int32_t value)) \
  X(PlayerComponentA, 14, SetDisplayValue, HRESULT(uint32_t value)) \
  X(PlayerComponentA, 15, SetDisplayValue2, HRESULT(uint32_t value)) \
  LUMI_RESOLUTION_CONTROL_LAYOUT(X, PlayerComponentB) \
  /* the display setting hands it three words; the effect check reads a pointer back */ \
  X(PlayerComponentB, 10, Exchange, HRESULT(void* data)) \
  X(PlayerComponentC, 4, SetMode4, HRESULT(int32_t value)) \
  X(PlayerComponentC, 9, GetEffectByte, HRESULT(uint8_t* value)) \
  X(PlayerComponentC, 10, SetMode10, HRESULT(int32_t value)) \
  X(PlayerComponentC, 11, GetEffectValue, HRESULT(int32_t* value)) \
  X(PlayerComponentC, 12, SetEffectValue, HRESULT(uintptr_t value)) \
  X(PlayerFilterOption, 7, Set, HRESULT(uintptr_t a, uintptr_t b)) \
  X(EffectPreset, 3, SetParams, HRESULT(uintptr_t a, uintptr_t b, int32_t c, int32_t d, int32_t e)) \
  X(EffectPreset, 4, GetParams, HRESULT(uintptr_t a, uintptr_t b, int32_t* c, int32_t* d, int32_t* e)) \
  X(EffectPreset, 5, SetPair, HRESULT(uint32_t a, uint32_t b)) \
  X(EffectPreset, 6, SetQuad, HRESULT(uint32_t a, uint32_t b, uint32_t c, uint32_t d)) \
  X(DisplayByteControl, 3, Set, HRESULT(uint8_t value)) \
  X(DisplayByteControl, 4, Get, HRESULT(uint8_t* value)) \
  X(DisplayByteControl, 5, Get2, HRESULT(uint8_t* value)) \
  X(RendererOption, 6, SetOption, HRESULT(uint32_t a, uint32_t b, uint32_t c)) \
  X(VideoFix, 3, SetValue, HRESULT(uintptr_t value)) \
  X(VideoFix, 6, SetArea, HRESULT(uintptr_t first, uintptr_t second, uintptr_t third, uintptr_t fourth)) \
  X(VideoFix, 7, ClearArea, HRESULT()) \
  X(RendererHelper, 12, Restart, HRESULT()) \
  X(EffectComponent, 3, ProbeMode, HRESULT(int32_t index)) \
  X(DecoderCall, 54, SetOption54, HRESULT(uint32_t value, uint32_t five, uint32_t zero)) \
  X(DecoderSettingsRoot, 9, GetCaptionWord, HRESULT(uint32_t* word)) \
  X(DecoderSettingsRoot, 10, SetCaptionMode, HRESULT(uint32_t mode)) \
  X(PlayerInfo, 6, GetVideoCoding, HRESULT(uint32_t* streamType)) \
  X(SourcePlayer, 21, Call21, HRESULT(uintptr_t)) \
  X(BdReNavigatorInfo, 14, GetVideoCode, HRESULT(uint32_t* code)) \
  X(DecoderRequest, 6, GetStreamWord, HRESULT(uint32_t* word)) \
  X(DecoderRequest, 16, GetStreamValue, HRESULT(uintptr_t zero1, uintptr_t zero2, int32_t* value, uint32_t tag)) \
  X(AudioRendererRoute, 3, Route, HRESULT(uintptr_t first, uintptr_t second, uintptr_t third)) \
  X(BdReNavigatorInfo, 33, SetOutputWord, HRESULT(uintptr_t word)) \
  X(BdReNavigatorInfo, 5, SetOutputPair, HRESULT(uint16_t first, uintptr_t second)) \
  X(SourcePlayer, 43, Call43, HRESULT()) \
  X(EffectComponent, 6, GetCount, HRESULT(int32_t* count)) \
  X(EffectStream, 5, SetValue, HRESULT(uintptr_t value)) \
  X(EffectStream, 6, GetByte, HRESULT(uint8_t* value)) \
  X(EffectStream, 7, SetOutput, HRESULT(int32_t on)) \
  X(EffectSwitch, 4, SetPassThrough, HRESULT(int32_t on)) \
  X(DeinterlaceModes, 3, GetModes, HRESULT(uint32_t* count, GUID** modes)) \
  X(EffectComponent, 5, SetMode, HRESULT(int32_t mode)) \
  X(EffectComponent, 7, SetRefresh, HRESULT(int32_t rate)) \
  X(EffectComponent, 9, SetOption9, HRESULT(int32_t value)) \
  X(EffectComponent, 10, SetScreenSize, HRESULT(int32_t width, int32_t height)) \
  X(EffectOutput, 11, SetOutputKind, HRESULT(int32_t kind)) \
  /* the effect component's display-resolution interfaces */ \
  X(EffectRequest, 3, Request, \
    HRESULT(uint32_t id, void* first, uint32_t first_size, void* second, uint32_t second_size, uint32_t* returned_size)) \
  LUMI_RESOLUTION_CONTROL_LAYOUT(X, ResolutionControl) \
  X(EffectDisplay, 13, SetDisplayValue, HRESULT(uint32_t value)) \
  X(EffectDisplay, 14, SetDisplayValue2, HRESULT(uint32_t value))

namespace lumi::priv {

// A method of a private interface: its interface id, number and signature.
template <const GUID& Iid, int Number, typename Signature>
struct Method {
  // A reference to the id object in the interface's namespace, not a copy. That object is part of
  // the type, which keeps methods apart when all else is equal: SetFormat6 has number 6 and the
  // same signature in both UniDecoderFormats and UniDecoderFormats2, yet the two aliases are
  // different types. In the other direction, SetModeWord and SetSpeakerMode of AudioDecoderControl
  // are one and the same type, so code that specialises or compares by method cannot tell those
  // two names apart.
  static constexpr const GUID& kIid = Iid;
  // An index into the table, not a byte offset, and it counts the three IUnknown methods, so an
  // interface's own first method is 3. Number 18, for example, lies at byte 144 with 8-byte
  // pointers and at byte 72 with 4-byte ones. When a number comes from a listing that starts at
  // the interface's own methods, add 3 before writing the row; without that, a call meant for the
  // first method would land on QueryInterface.
  static constexpr int kNumber = Number;
  using Type = Signature;
};

// Declared but not defined, so that only function signatures are accepted. A row whose last column
// is something else, such as a pointer type or a bare result type, still passes as an alias,
// because Method merely stores the type. The error comes at the first CallPrivate that uses the
// row, as an incomplete SlotPointer. When such a message appears, look at the row in the table and
// not at the call.
template <typename Signature>
struct SlotPointer;
// Splits the signature and puts the interface pointer in front, as a COM method expects it:
// HRESULT(int32_t) of Hold becomes a pointer to HRESULT(void*, int32_t). This is why the rows
// leave the interface pointer out; writing it in a row would pass it twice and shift the other
// arguments by one. The type names no calling convention and so uses the default one, which has to
// be the one the methods were built with, as is the case on 64-bit Windows.
template <typename R, typename... A>
struct SlotPointer<R(A...)> {
  using Type = R (*)(void*, A...);
};

// Takes exactly one name and eleven numbers, in the order of the GUID fields: one 32-bit, two
// 16-bit and eight single bytes. The result is a namespace and not a struct because a namespace
// can be opened again, which the method rows and the extra layout names further down rely on. The
// constants are inline so that all source files share one kIid object; Method takes its address as
// a template argument, and separate objects would give each source file its own method types.
#define LUMI_PRIVATE_DECLARE_INTERFACE(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  namespace name {                                                                     \
  inline constexpr GUID kIid = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};          \
  inline constexpr const char kName[] = #name;                                         \
  }
// Has to run before the method rows are expanded, since each of those looks up kIid by its short
// name inside the namespace it reopens. A method row with a misspelt interface opens a new, empty
// namespace, finds no kIid and stops the build. A number used twice under two names does not: both
// aliases are valid and call the same slot. The rows of one interface are spread over the table,
// those of RendererHelper for instance, so search the whole table for the interface name before
// adding a number.
LUMI_PRIVATE_INTERFACES(LUMI_PRIVATE_DECLARE_INTERFACE)
#undef LUMI_PRIVATE_DECLARE_INTERFACE

#define LUMI_PRIVATE_DECLARE_METHOD(iface, number, method, ...) \
  namespace iface {                                             \
  using method = Method<kIid, number, __VA_ARGS__>;             \
  }
LUMI_PRIVATE_METHODS(LUMI_PRIVATE_DECLARE_METHOD)
#undef LUMI_PRIVATE_DECLARE_METHOD

// The start-up and routing steps' names for layout methods.
namespace AudioDecoderControl {
using SetModeWord = SetSpeakerMode;
using RecordCall = GetInfoRecord;
}  // namespace AudioDecoderControl
namespace AudioOutputModeA {
using SetOutputMode = SetSpeakerMode;
}  // namespace AudioOutputModeA
namespace AudioOutputModeB {
using SetOutputMode = SetSpeakerMode;
}  // namespace AudioOutputModeB

}  // namespace lumi::priv

namespace lumi {

// The method table of an interface pointer: the word it points at, fixed
// for the pointer's life.
inline void* const* PrivateMethodTable(IUnknown* iface) { return *reinterpret_cast<void* const* const*>(iface); }

// Calls method M of `iface` by its slot in `table`, the pointer's method
// table as PrivateMethodTable read it.
template <typename M, typename... A>
HRESULT CallPrivateIn(void* const* table, IUnknown* iface, A&&... args) {
  using Fn = typename priv::SlotPointer<typename M::Type>::Type;
  // Takes the table entry at the method's number, casts it and calls it with the interface pointer
  // as the hidden object argument; Hold(1) on the HD DVD navigator becomes table[7](iface, 1).
  // Arguments convert to the types in the row, not to those of the caller: an int of -1 given to a
  // uintptr_t arrives with all bits set. A literal 0 is deduced as int here and cannot become a
  // pointer, so pass nullptr for an absent pointer. The number is not checked against the table's
  // length, and table must have been read from this same iface.
  return reinterpret_cast<Fn>(table[M::kNumber])(iface, std::forward<A>(args)...);
}

// Calls method M of a private interface pointer (one that QueryInterface
// handed out for M's interface id), by its slot in the method table.
template <typename M, typename... A>
HRESULT CallPrivate(IUnknown* iface, A&&... args) {
  // A null pointer gives E_POINTER without a call, so a caller may pass the result of a failed
  // query straight on. The outputs then keep what they held before, which is why callers should
  // set them first, as RenderOverlay does with its state word. The same code can also come from
  // the method itself, so it does not prove that the interface was missing. CallPrivateIn has no
  // such test and needs a non-null pointer.
  if (!iface) return E_POINTER;
  // Reading the table follows the pointer, so it can only be done behind the null test. The table
  // is read anew on each call; code that calls the same pointer often can read it once with
  // PrivateMethodTable and use CallPrivateIn. No reference is added around the call, so the caller
  // has to keep its own until the method returns. The method's result is handed back unchanged,
  // success codes such as S_FALSE included; test with SUCCEEDED or FAILED unless a particular code
  // matters.
  return CallPrivateIn<M>(PrivateMethodTable(iface), iface, std::forward<A>(args)...);
}

// Asks `from` for a private interface; the pointer carries one reference
// and its first three methods are IUnknown's.
inline HRESULT QueryPrivate(IUnknown* from, const GUID& iid, ComPtr<IUnknown>& out) {
  // Emptied first, so that out does not keep a pointer from an earlier query when this one fails;
  // a search loop that reuses one ComPtr for many filters, like the one in RenderOverlay, can then
  // test it for null to see whether the current filter answered. The old reference is gone before
  // from is used, so out must not be the only thing that keeps from alive: querying x.Get() into x
  // itself would use an object that may already have been destroyed.
  out.Reset();
  // Comes after the reset, so out is empty on this path as well. A missing object gives E_POINTER,
  // while an object that lacks the interface answers E_NOINTERFACE, so a caller can tell the two
  // apart.
  if (!from) return E_POINTER;
  // The pointer that comes back is the one for iid, although its static type is only IUnknown. COM
  // objects with several interfaces usually have a separate method table for each, so use the
  // pointer only with the methods of the namespace whose kIid was asked for; for another
  // interface, query again rather than reuse it. The reference that QueryInterface adds belongs to
  // out and is given back when out is reset or destroyed, so the caller must not release it by
  // hand.
  return from->QueryInterface(iid, out.OutVoid());
}

}  // namespace lumi
