// Finds the DVD property object that the navigator publishes in this
// process's running object table under "!QVDVDPROP <8 hex digits> ... pid
// <8 hex digits>". The object itself is taken from the table (one counted
// reference, released with the helper): the digits are never read as an
// address, so a stale or forged name cannot reach anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "com/unknown.h"
#include "media/media.h"

class RotHelper {
 public:
  // The table is taken at construction; a helper without one finds nothing.
  RotHelper();
  virtual ~RotHelper();
  RotHelper(const RotHelper&) = delete;
  RotHelper& operator=(const RotHelper&) = delete;

  // Walks the table; the first name of this process wins. A walk that
  // finds nothing keeps what an earlier walk found.
  HRESULT Find();
  // E_FAIL when no object was found; else the object's QueryInterface.
  HRESULT QueryObject(REFIID iid, void** out);
  HRESULT Unlock() { return S_OK; }

  // S_OK with both values read; E_FAIL (both 0) when the prefix or the
  // marker is missing or the text ends within either's 8 digits.
  static HRESULT ParseName(const char* name, uint32_t* processId, uint32_t* objectAddress);
  // The same with the first of `prefixes` (in order) that the name holds.
  static HRESULT ParseName(const char* name, const char* const* prefixes, size_t count, uint32_t* processId,
                           uint32_t* objectAddress);

  bool found() const { return static_cast<bool>(found_); }

  // Walks the table's display names (8-bit text) with their monikers until
  // visit answers false; the walk's set-up failure is returned.
  static HRESULT ForEachName(IRunningObjectTable* table,
                             const std::function<bool(const std::string&, IMoniker*)>& visit);

 private:
  lumi::ComPtr<IRunningObjectTable> table_;
  lumi::ComPtr<IUnknown> found_;
};
