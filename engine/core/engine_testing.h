// Test seams of the engine object: the COM start the constructor uses and
// the process-wide singleton.
#pragma once

#include "types/wintypes.h"

class CMMAPI;

// Replaces CoInitialize for engine construction (null restores it).
void SetEngineCoInitializeForTesting(HRESULT (*co_initialize)(void*));
// Destroys a singleton left over and sets the count to 0.
void ResetMMAPISingletonForTesting();
CMMAPI* MMAPISingletonForTesting();
int32_t MMAPISingletonCountForTesting();
