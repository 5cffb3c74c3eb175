// The command dispatcher's table: one row per MMAPICommand, each with its
// handler. CMMAPI::ExecCommand looks a number up here.
#pragma once

#include <cstdint>

#include "types/wintypes.h"

class CMMAPI;

struct CommandRow {
  uint32_t number;
  const char* name;
  HRESULT (*handler)(CMMAPI& engine, void* data);
};

// The row of a number, null for 0, the gaps and numbers out of range.
const CommandRow* FindCommandRow(uint32_t number);
// Every row, 1280 first, then by number.
const CommandRow* CommandRows(int* count);
