// The operations that ExecCommand forwards to, one entry each in a
// process-wide table the dispatcher calls through. Each entry starts out at
// the operation itself; tests put recording stand-ins in its place and put
// the table back afterwards (ResetCommandTargets).
//
// A word whose meaning belongs to the callee (a value or an address the
// caller chose) is handed on as its whole 8-byte slot (intptr_t); a 32-bit
// value the row names is the slot's low half; "block" is the data pointer.
#pragma once

#include <cstdint>

#include "core/forwarded_operations.h"

template <typename Signature>
struct CommandTargetPointer;
template <typename R, typename... A>
struct CommandTargetPointer<R(A...)> {
  using Type = R (*)(A...);
};

struct CommandTargets {
#define LUMI_COMMAND_TARGET_FIELD(owner, op, ...) CommandTargetPointer<__VA_ARGS__>::Type owner##_##op;
  LUMI_COMMAND_TARGETS(LUMI_COMMAND_TARGET_FIELD)
#undef LUMI_COMMAND_TARGET_FIELD
};

// The table the dispatcher calls through.
CommandTargets& CommandTargetTable();
// Every entry back at its operation.
void ResetCommandTargets();
