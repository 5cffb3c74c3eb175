// The client's 144-byte playback-state record and the per-disc state file
// (a compound file, one stream per disc).
#pragma once

#include <cstdint>
#include <string>

#include "types/wintypes.h"

class CMMAPI;
struct IDvdState;

// Offsets of the record that belong to the engine and the client; the
// navigator's IPersistMemory leaves them alone.
constexpr size_t kStateRecordFlag = 36;
constexpr size_t kStateRecordDiscId = 40;

// The disc's stream name: the identifier in lower-case hexadecimal without
// leading zeros, "_AUDIO" added for media type 2.
std::u16string DiscStreamName(uint64_t disc_id, int32_t media_type);

// Writes the state object into the disc's stream of the file and commits.
// The file is created only when it does not exist; one that cannot be
// opened is returned as an error and left as it is.
HRESULT SaveDiscStreamSettings(CMMAPI* engine, const char16_t* file, uint64_t disc_id, IDvdState* state);
// Loads the state object from the disc's stream of the file.
HRESULT LoadDiscStreamSettings(CMMAPI* engine, const char16_t* file, uint64_t disc_id, IDvdState* state);
