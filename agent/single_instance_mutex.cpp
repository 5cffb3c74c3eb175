/*
 * Works out a mutex name from an ini file beside the program, creates that mutex and keeps the
 * error seen right after the creation. IsAlreadyRunning looks only at this saved error, so its
 * answer stays the same until Recreate replaces both handle and error. The two constructors take
 * the same steps with wide and 8-bit calls.
 */
#include "agent/single_instance_mutex.h"

#include <string>

#include "ini/ini.h"
#include "mutex/mutex.h"
#include "paths/paths.h"
#include "sync/sync.h"
#include "types/hresult.h"
#include "types/text.h"

namespace {

std::string ProgramBaseName() {
  std::string name = lumi::ProgramPath();
  name = name.substr(name.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  // "/opt/agent.bin" gives "agent"; a dot at index 0 starts no extension, so ".agent" stays whole.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string IniBeside(const std::string& file_base) {
  return lumi::DirectoryOf(lumi::ProgramPath()) + "/" + file_base + ".ini";
}

}  // namespace

CSingleInstanceMutex::CSingleInstanceMutex(const char16_t* default_name, const char16_t* section,
                                           const char16_t* file_base, const char16_t* key) {
  const std::u16string section_text = section ? section : lumi::Utf8ToUtf16(ProgramBaseName());
  const std::u16string file = lumi::Utf8ToUtf16(IniBeside(file_base ? lumi::Utf16ToUtf8(file_base) : "startup"));
  char16_t name[MAX_PATH] = {};
  GetPrivateProfileStringW(section_text.c_str(), key ? key : u"Mutex", default_name ? default_name : u"", name,
                           MAX_PATH, file.c_str());
  mutex_ = CreateMutexW(nullptr, FALSE, name);
  // Read at once, as a later call may overwrite the thread's error.
  last_error_ = GetLastError();
}

CSingleInstanceMutex::CSingleInstanceMutex(const char* default_name, const char* section, const char* file_base,
                                           const char* key) {
  const std::string section_text = section ? section : ProgramBaseName();
  const std::string file = IniBeside(file_base ? file_base : "startup");
  char name[MAX_PATH] = {};
  GetPrivateProfileStringA(section_text.c_str(), key ? key : "Mutex", default_name ? default_name : "", name,
                           MAX_PATH, file.c_str());
  mutex_ = CreateMutexA(nullptr, FALSE, name);
  last_error_ = GetLastError();
}

CSingleInstanceMutex::~CSingleInstanceMutex() { Close(); }

void CSingleInstanceMutex::Close() {
  if (mutex_) CloseHandle(mutex_);
  mutex_ = nullptr;
}

void CSingleInstanceMutex::Recreate(const char* name) {
  // Closing first matters when the name is unchanged: the object's own open handle would otherwise
  // make the new mutex look already existing.
  Close();
  mutex_ = CreateMutexA(nullptr, FALSE, name);
  last_error_ = GetLastError();
}

bool CSingleInstanceMutex::IsAlreadyRunning() const { return last_error_ == ERROR_ALREADY_EXISTS; }
