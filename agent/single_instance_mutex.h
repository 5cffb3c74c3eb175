// CSingleInstanceMutex: a named mutex, created not owned, used as a marker
// that a program runs. Its name is read from "<file base>.ini" in the
// folder of the running program (section: given, or the program's base
// name; key: given, or "Mutex"), with a built-in default. It keeps the
// error its creation left, so "already running" is ERROR_ALREADY_EXISTS.
//
// The wide constructor is the agent's; the 8-bit one is the main program's
// (8-bit calls, 260-character buffers).
#pragma once

#include "types/wintypes.h"

class CSingleInstanceMutex {
 public:
  CSingleInstanceMutex(const char16_t* default_name, const char16_t* section = nullptr,
                       const char16_t* file_base = nullptr, const char16_t* key = nullptr);
  CSingleInstanceMutex(const char* default_name, const char* section = nullptr, const char* file_base = nullptr,
                       const char* key = nullptr);
  virtual ~CSingleInstanceMutex();
  CSingleInstanceMutex(const CSingleInstanceMutex&) = delete;
  CSingleInstanceMutex& operator=(const CSingleInstanceMutex&) = delete;

  // Closes the current mutex and creates, in this object, the one named
  // `name` (not owned), keeping its creation's error.
  void Recreate(const char* name);

  bool IsAlreadyRunning() const;
  DWORD LastError() const { return last_error_; }
  HANDLE Handle() const { return mutex_; }

 private:
  void Close();

  HANDLE mutex_ = nullptr;
  DWORD last_error_ = 0;
};
