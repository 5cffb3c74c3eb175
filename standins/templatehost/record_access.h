// Bodies of the items' record getters and setters: a missing record is
// E_INVALIDARG, else the record is copied whole.
#pragma once

#define ZUR_GET(out, field)        \
  if (!(out)) return E_INVALIDARG; \
  *(out) = (field);                \
  return S_OK
#define ZUR_SET(record, field)        \
  if (!(record)) return E_INVALIDARG; \
  (field) = *(record);                \
  return S_OK
