// The agent's drive and disc questions: the type of a drive letter, its bus,
// and the type of the disc in an optical drive, probed in a fixed order.
#pragma once

#include <cstdint>
#include <string>

#include "drives/drives.h"

// AgentDriveType of a drive index (0 = A); 0 for an index outside A-Z.
int32_t GetDriveTypeCode(int32_t index);
// STORAGE_BUS_TYPE of a drive; false when the volume cannot be asked.
bool GetDriveBusType(int32_t index, uint32_t* bus);
// AgentDiscType of the disc in an optical drive: the door probe on its own
// thread first (waited for in 5000 ms steps on the current clock, peeking
// the calling thread's queue between steps), then the file probes, the
// audio track count and the free space.
int32_t GetDiscType(int32_t index);

// True when the door reads open, or the probe cannot run.
bool ProbeDoorOpen(int32_t index);
// Up to `count` bytes of a file as the C runtime's text mode reads them
// (CR LF becomes LF, 0x1A ends the file); false when it does not open.
bool ReadDiscText(const lumi::VolumeView& volume, const char* path, size_t count, std::string* text);
bool IsVideoCD(const lumi::VolumeView& volume);
bool IsSuperVideoCD(const lumi::VolumeView& volume);
