// Methods of the maker's private interfaces that the engine object calls
// itself (the graph layer's own table covers the graph's calls).
#pragma once

#include <cstdint>

#include "graph/private_interfaces.h"

namespace engine_priv {

// {66AA0EC6-10E5-494C-AE9B-5541264CE597}: the audio decoder's interface.
inline constexpr GUID kAudioDecoderIid = {0x66AA0EC6, 0x10E5, 0x494C, {0xAE, 0x9B, 0x55, 0x41, 0x26, 0x4C, 0xE5, 0x97}};
// {99334FB6-51F5-47F0-95C7-B6DB2DD875D7}: the file-system manager's extension.
inline constexpr GUID kExtensionIid = {0x99334FB6, 0x51F5, 0x47F0, {0x95, 0xC7, 0xB6, 0xDB, 0x2D, 0xD8, 0x75, 0xD7}};
// {BEE8197C-D04A-4497-B5A6-DA697705CCD1}: the BD source player.
inline constexpr GUID kSourcePlayerIid = {0xBEE8197C, 0xD04A, 0x4497, {0xB5, 0xA6, 0xDA, 0x69, 0x77, 0x05, 0xCC, 0xD1}};
// {DE9EA988-55D6-4E63-A4B2-F6B8053D732E}: the BD player information.
inline constexpr GUID kPlayerInfoIid = {0xDE9EA988, 0x55D6, 0x4E63, {0xA4, 0xB2, 0xF6, 0xB8, 0x05, 0x3D, 0x73, 0x2E}};

// Command 26: the decoder's record call.
using AudioDecoderRecordCall = lumi::priv::Method<kAudioDecoderIid, 42, HRESULT(int32_t zero, void* record)>;
// Command 104: the extension's notification (no arguments).
using ExtensionNotify = lumi::priv::Method<kExtensionIid, 21, HRESULT()>;
// Command 117 and the disc state hand-over: (code, first, second).
using SourcePlayerCall = lumi::priv::Method<kSourcePlayerIid, 56, HRESULT(uint32_t code, intptr_t first, intptr_t second)>;
using SourcePlayerLoadState = lumi::priv::Method<kSourcePlayerIid, 6, HRESULT(void* buffer, uint32_t size)>;
// The disc identifier: (40, address of a 64-bit value, 0).
using PlayerInfoQuery = lumi::priv::Method<kPlayerInfoIid, 41, HRESULT(uint32_t code, uint64_t* value, intptr_t zero)>;

}  // namespace engine_priv
