// PyMixerCtrl (the scripts' PyMixolv): master volume and mute through the
// mixer library, and one script callable called on every mixer change.
#pragma once

#include <Python.h>

#include <memory>

#include "common/py_callback.h"
#include "PyMixolv/qvau_mixer_api.h"

// Calls the kept callable, without arguments, on the library's thread.
class MixerStateCallback {
 public:
  virtual ~MixerStateCallback() = default;
  // Returns 1.
  virtual int OnMixerStateChange();
  PyCallback& Callback() { return callback_; }

 private:
  PyCallback callback_;
};

class PyMixerCtrl {
 public:
  // Binds the library; without it every call answers at once.
  PyMixerCtrl();
  ~PyMixerCtrl();
  PyMixerCtrl(const PyMixerCtrl&) = delete;
  PyMixerCtrl& operator=(const PyMixerCtrl&) = delete;

  int SetVolume(float volume, int flag = 0);
  float GetVolume();
  int SetVolumeMute(int mute, int flag = 0);
  int IsVolumeMute();
  int SetMixerStateChangeCallback(PyObject* callable);

  // The library's change callbacks (context: the PyMixerCtrl).
  static int32_t PlayVolChangeCallBack(void* context, uint32_t, uint32_t, uint32_t, uint32_t, int32_t value);
  static int32_t PlayMuteChangeCallBack(void* context, uint32_t, uint32_t, uint32_t, uint32_t, int32_t value);
  static int32_t RecVolChangeCallBack(void* context, uint32_t, uint32_t, uint32_t, uint32_t, int32_t value);
  static int32_t RecLineChangeCallBack(void* context, uint32_t, uint32_t, uint32_t, uint32_t, int32_t value);

 private:
  int InitMixerLibrary();
  void UninitMixerLibrary();
  int32_t Notify();

  void* library_ = nullptr;  // our own dlopen reference
  CQVAuMixerAPI* mixer_ = nullptr;
  GetMixerCountFn get_mixer_count_ = nullptr;
  EnumMixerFn enum_mixer_ = nullptr;
  GetQVAuMixerAPIFn get_mixer_api_ = nullptr;
  std::unique_ptr<MixerStateCallback> holder_;
};
