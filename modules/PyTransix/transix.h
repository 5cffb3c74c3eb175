// PyTransix: the transition effect module's object. It makes the effect
// engine through CDllCom, preloads transitions on threads of its own and
// tells the script on its callback window's thread when one has finished,
// and renders frames into a buffer the script provides.
#pragma once

#include <Python.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/dll_com.h"
#include "common/py_callback.h"
#include "PyTransix/effect_engine.h"

// Posted to the callback window when a preload ends: wParam the preload's
// HRESULT, lParam the preload's number.
constexpr UINT WM_TRANSIX_PRELOAD_FINISHED = 0x401;

class PyTransix : public PyCallbackWnd {
 public:
  PyTransix();
  // Waits for every preload (interpreter lock released), then releases the
  // engine and lets the loader unload its library.
  ~PyTransix() override;

  // Starts a preload with its own copy of the arguments; 1.
  int Initialize(int first, int second, int third, const char16_t* first_image, const char16_t* second_image,
                 float value);
  int Uninitialize();
  int GetEffectAmount();
  // Renders into the caller's buffer under the engine mutex; 1 on success.
  int Process(float position, void* buffer, int size);
  void SetCallback(PyObject* callable);

  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  static constexpr size_t kMaxImagePathChars = 259;

 private:
  struct Preload {
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
    std::u16string first_image;
    std::u16string second_image;
    float value = 0;
    std::thread thread;
  };

  void PreloadThreadProc(Preload* preload, LPARAM number);
  void JoinAll();

  std::mutex engine_mutex_;
  lumi::ComPtr<IEffectEngine> engine_;
  CDllCom loader_;
  std::mutex preloads_mutex_;
  std::map<LPARAM, std::unique_ptr<Preload>> preloads_;
  LPARAM next_preload_ = 1;
};
