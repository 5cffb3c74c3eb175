// What the content-filter module ("ClearPlayModule") and the engine hand each
// other: the entry points the engine looks up and the call-outs it
// registers. Plain C types only, so that a stand-in module builds from this
// header alone.
//
// Every call-out takes four pointer-sized words and returns one: a 32-bit
// argument sits in the low half of its word; call-out 1 returns a 64-bit
// value, call-outs 10 and 14 a pointer, the rest 0 (11: the navigator's
// error). Words the engine does not read pass on unchanged.
#pragma once

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t (*ClearPlayCallout)(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
// The engine's notification function: takes four words, does nothing, 0.
typedef uintptr_t (*ClearPlayNotifyFunction)(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);

// "ClearPlay_ReadCPF": the open filter file, once.
typedef int32_t (*ClearPlayReadCpfEntry)(FILE* filterFile);
// "ClearPlay_Init": the notification function and the init flag, once.
typedef int32_t (*ClearPlayInitEntry)(ClearPlayNotifyFunction notify, uint8_t initFlag);
// "RegisterDecoderFunction": one call per call-out index 0-16.
typedef int32_t (*ClearPlayRegisterEntry)(ClearPlayCallout function, int32_t index);
// "ClearPlay_Dispose": when the binding ends.
typedef int32_t (*ClearPlayDisposeEntry)(void);

enum { kClearPlayCalloutCount = 17 };

#ifdef __cplusplus
}
#endif
