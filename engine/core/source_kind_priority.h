// The open step's source-kind priority table: 32 kinds walked in index
// order, process-wide. Commands 24 and 59 set entry 0; entry 1 stays 0.
#pragma once

#include "core/mmapi.h"

constexpr int kSourceKindPriorityCount = 32;

// The table's 32 entries.
SourceKindMask* SourceKindPriorityTable();
// Puts every entry back to its value at load (entry 0 empty).
void ResetSourceKindPriorityTable();
