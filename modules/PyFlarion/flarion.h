// CFlarion: the online content module's object. It binds the online content
// library beside the module, runs one data request at a time on a thread of
// its own and tells the script "RequestDataComplete" when the data are in.
#pragma once

#include <Python.h>

#include <atomic>
#include <string>
#include <thread>

#include "com/com_runtime.h"
#include "common/py_callback.h"
#include "PyFlarion/upgrade_object.h"

class CFlarion : public PyCallbackWnd {
 public:
  // Loads "Velmorax.dll" from this module's folder and makes the service
  // object; either may fail, leaving the object without service.
  CFlarion();
  // Waits for a running request (interpreter lock released), then frees the
  // service object and the library.
  ~CFlarion() override;

  // 1 when a request thread was started. 0 without service, for a file that
  // does not exist, and while the previous request still runs.
  int RequestServerData(const char16_t* path);
  int CatagoryItemCount(int category);
  std::u16string CatagoryItemAttribute(int first, int second, int third);
  int SetFlarionCallback(PyObject* callable);

  // The text after "URL=" on the first line that starts so (without its line
  // end); 1 when found, else 0 and an empty URL.
  static int GetURL(const char16_t* path, std::u16string* url);
  // The value after the first occurrence of `key` in `url`, up to the next
  // "&"; 1 when the key occurs, else 0 and an empty value.
  static int GetParaFromURL(const char16_t* url, const char16_t* key, std::u16string* value);

  static constexpr size_t kMaxPathChars = 2047;
  static constexpr size_t kMaxUrlChars = 2047;
  static constexpr size_t kMaxValueChars = 255;

 private:
  void OnReuestingServerDataThreadProc();
  void JoinRequest();

  HMODULE library_ = nullptr;
  IUpgradeObject* service_ = nullptr;
  std::u16string url_file_path_;
  std::thread request_thread_;
  std::atomic<bool> requesting_{false};
};
