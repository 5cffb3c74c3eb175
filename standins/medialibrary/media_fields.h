// The stand-in's tables and the record field ids that reach their columns.
#pragma once

#include <cstdint>
#include <string>

namespace medialib {

enum class FieldKind { kInt, kInt64, kText, kBlob };

struct FieldInfo {
  int32_t id;
  uint32_t tables;  // record-type bits of the tables that have the column
  const char* column;
  FieldKind kind;
};

// Null for an unknown id.
const FieldInfo* FindField(int32_t id);
// The table of a record type, and the column that keys its rows; null for
// types without a table of their own.
const char* TableOfType(int32_t record_type);
const char* KeyColumnOfType(int32_t record_type);
// The statements that create the schema (tables and indexes).
const char* SchemaSql();

}  // namespace medialib
