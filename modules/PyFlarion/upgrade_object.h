// IUpgradeObject and the exports of the online content library
// ("Velmorax.dll"), as far as the online content module calls them. The
// library is an outside component; this header is all a double needs.
#pragma once

#include <cstdint>

// A plain interface: no IUnknown, no destructor slot; slot 6 frees it.
struct IUpgradeObject {
  // Slot 0: one request parameter (UTF-16 name and value).
  virtual int32_t SetParameter(const char16_t* name, const char16_t* value) = 0;
  virtual int32_t Reserved1() = 0;
  // Slot 2: asks the service; kRequestComplete when the data are complete.
  virtual int32_t RequestData(int32_t a0, int32_t a1, int32_t a2) = 0;
  virtual int32_t Reserved3() = 0;
  // Slot 4: the number of items of a category.
  virtual int32_t CategoryItemCount(int32_t category) = 0;
  // Slot 5: an item attribute as text into `buffer` (kAttributeChars
  // characters, zero-filled by the caller); `length` starts at 0.
  virtual int32_t CategoryItemAttribute(int32_t a0, int32_t a1, int32_t a2, char16_t* buffer, int32_t* length) = 0;
  // Slot 6: frees the object.
  virtual void Release() = 0;

  static constexpr int32_t kRequestComplete = -105;
  static constexpr int kAttributeChars = 1024;

 protected:
  ~IUpgradeObject() = default;
};

// The library's exports.
using CreateUpgradeObjFn = IUpgradeObject* (*)();
using IsInterNetConnectedFn = int32_t (*)();
