/*
 * Holds one process-wide array of 32 source-kind masks, copied from a constant load order. Callers
 * can read or change it through a pointer, replace entry 0 or restore the whole order. No lock
 * guards it.
 */
#include "core/source_kind_priority.h"

#include <array>

namespace {

using PriorityTable = std::array<SourceKindMask, kSourceKindPriorityCount>;

// The order at load; entry 0 is switched at run time, entry 1 stays 0.
constexpr PriorityTable kAtLoad = {
    0,           0,           0x1,         0x4,         0x1000,      0x800,      0x400,     0x200,
    0x8,         0x10,        0x20,        0x40,        0x200000,    0x400000,   0x800000,  0x80,
    0x100,       0x2000,      0x20000,     0x80000,     0x40000,     0x8000000,  0x10000000, 0x1ull << 32,
    0x20000000,  0x40000000,  0x80000000,  0x2ull << 32, 0x8000,     0x10000,    0x40ull << 32, 0x80ull << 32,
};

PriorityTable g_table = kAtLoad;

}  // namespace

// The pointer leads to the live table; a reset rewrites the entries in place, so it stays valid.
SourceKindMask* SourceKindPriorityTable() { return g_table.data(); }

void ResetSourceKindPriorityTable() { g_table = kAtLoad; }

void SetSourceKindPriorityEntry0(SourceKindMask kinds) { g_table[0] = kinds; }

SourceKindMask GetSourceKindPriorityEntry0() { return g_table[0]; }
