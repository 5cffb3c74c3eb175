/*
 * Loads the mixer library at run time, obtains one mixer object from it and offers volume and mute
 * calls on that object. The object's address is registered as the context of four change
 * callbacks; a change arrives in a static function, which logs it and goes through Notify and the
 * holder to the script's callable. If loading or binding fails, everything is undone and mixer_
 * and holder_ stay null, which the other methods check. Teardown runs in the reverse order:
 * callbacks, mixer object, holder, library.
 */
#define LUMI_DEFINE_QVAU_MIXER_API
#include "PyMixolv/mixer_ctrl.h"

#include <dlfcn.h>

#include <cmath>

#include "common/dump_msg.h"
#include "common/py_thread_unlock.h"

namespace {

// By name, in the system loader's order (LD_LIBRARY_PATH, then the cache).
constexpr const char* kMixerLibrary = "QVAuMixer.so";

const char* TrueFalse(int32_t value) { return value ? "True" : "False"; }

}  // namespace

int MixerStateCallback::OnMixerStateChange() {
  callback_.CallWithGIL("");
  return 1;
}

PyMixerCtrl::PyMixerCtrl() { InitMixerLibrary(); }

PyMixerCtrl::~PyMixerCtrl() { UninitMixerLibrary(); }

int PyMixerCtrl::InitMixerLibrary() {
  // Every object takes its own reference, so unbinding one never unloads
  // the library under another.
  library_ = dlopen(kMixerLibrary, RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW resolves the library's functions during loading, so a missing one shows up here and
  // not at a later call.
  bool ok = library_ != nullptr;
  if (ok) {
    get_mixer_count_ = reinterpret_cast<GetMixerCountFn>(dlsym(library_, "GetMixerCount"));
    enum_mixer_ = reinterpret_cast<EnumMixerFn>(dlsym(library_, "EnumMixer"));
    get_mixer_api_ = reinterpret_cast<GetQVAuMixerAPIFn>(dlsym(library_, "GetQVAuMixerAPI"));
    ok = get_mixer_count_ && enum_mixer_ && get_mixer_api_;
  }
  if (ok) {
    CQVAuMixerAPI* mixer = nullptr;
    // Success takes both a result of 0 or more and an object.
    ok = get_mixer_api_(&mixer, kMixerAllChannels) >= 0 && mixer;
    // Stored even when the result was negative, so that UninitMixerLibrary deletes an object that
    // came with it.
    mixer_ = mixer;
  }
  if (ok) {
    // The holder exists before the first change can arrive.
    holder_ = std::make_unique<MixerStateCallback>();
    mixer_->SetPlayMuteCallback(this, &PlayMuteChangeCallBack);
    mixer_->SetPlayVolumeCallback(this, &PlayVolChangeCallBack);
    mixer_->SetRecLineCallback(this, &RecLineChangeCallBack);
    mixer_->SetRecVolumeCallback(this, &RecVolChangeCallBack);
    // Comes after the four registrations, so notification starts with every callback in place.
    mixer_->StartNotification(kMixerStartMode);
    DumpMsgA("PyMixerCtrl - InitMixerLibrary : Init = %s", "Succeeded");
    return 1;
  }
  // Copes with any half-finished state, since each step there checks for or tolerates null.
  UninitMixerLibrary();
  DumpMsgA("PyMixerCtrl - InitMixerLibrary : Init = %s", "Failed");
  return 0;
}

void PyMixerCtrl::UninitMixerLibrary() {
  // The interpreter lock is let go meanwhile: a callback running on the library's thread may need
  // it to finish, and waiting for that callback with the lock held would deadlock.
  if (mixer_) {
    // No change may reach the holder once it goes: the callbacks are
    // cleared first, then the object, then the holder.
    WithoutInterpreterLock([this] {
      mixer_->ClearPlayMuteCallback(this);
      mixer_->ClearPlayVolumeCallback(this);
      mixer_->ClearRecLineCallback(this);
      mixer_->ClearRecVolumeCallback(this);
      delete mixer_;
    });
    mixer_ = nullptr;
  }
  holder_.reset();
  get_mixer_count_ = nullptr;
  enum_mixer_ = nullptr;
  get_mixer_api_ = nullptr;
  // Comes last because the mixer object's code belongs to the library and must stay loaded until
  // the object is deleted.
  if (library_) dlclose(library_);
  library_ = nullptr;
  DumpMsgA("PyMixerCtrl - UninitMixerLibrary");
}

// Returns 1 when the library accepted the value, 0 when it refused, is not bound, or the volume is
// out of range.
int PyMixerCtrl::SetVolume(float volume, int flag) {
  // The library counts in tenths. Adding a half makes the cast below round positive values: 0.25
  // gives 2.5 + 0.5 = 3. The lower limit tested next is -2147483649 because the cast drops the
  // fraction, so -2147483648.5 still fits int32.
  const double tenths = static_cast<double>(volume) * 10.0 + 0.5;
  // NaN, infinities and values whose tenths leave int32 are no volume.
  if (!mixer_ || !std::isfinite(tenths) || tenths <= -2147483649.0 || tenths >= 2147483648.0) {
    DumpMsgA("PyMixerCtrl - SetVolume : Vol = %d", 0);
    return 0;
  }
  const int32_t value = static_cast<int32_t>(tenths);  // toward zero
  int32_t result = mixer_->SetVolume(value, kMixerAllChannels);
  // Failures are negative, and OR keeps the sign bit, so the sum of both calls is negative if
  // either failed.
  if (flag) result |= mixer_->SetVolumeEx(value, kMixerSecondChannel);
  DumpMsgA("PyMixerCtrl - SetVolume : Vol = %d", value);
  return result >= 0 ? 1 : 0;
}

float PyMixerCtrl::GetVolume() {
  uint32_t raw = 0;
  float volume = 0.0f;
  // Tenths back to units: 55 gives 5.5. Without a mixer, or when the call fails, the answer stays
  // 0.
  if (mixer_ && mixer_->GetVolume(&raw, kMixerAllChannels) >= 0) volume = static_cast<float>(raw) * 0.1f;
  DumpMsgA("PyMixerCtrl - GetVolume : Vol = %d", static_cast<int32_t>(raw));
  return volume;
}

int PyMixerCtrl::SetVolumeMute(int mute, int flag) {
  if (!mixer_) return 0;
  // The mute value goes to the library, not the flag.
  int32_t result = mixer_->SetMute(mute, kMixerAllChannels);
  if (flag) result |= mixer_->SetMuteEx(mute, kMixerSecondChannel, 0);
  DumpMsgA("PyMixerCtrl - SetVolumeMute : Mute = %s", TrueFalse(mute));
  return result >= 0 ? 1 : 0;
}

// Hands back the library's value as it is, not reduced to 0 or 1; without a mixer it is 0.
int PyMixerCtrl::IsVolumeMute() {
  int32_t mute = 0;
  if (mixer_) mixer_->GetMute(&mute, kMixerAllChannels);
  DumpMsgA("PyMixerCtrl - IsVolumeMute : Mute = %s", TrueFalse(mute));
  return mute;
}

int PyMixerCtrl::SetMixerStateChangeCallback(PyObject* callable) {
  // Without a bound library there is no holder: the callable is not kept, and the result is still
  // 1.
  if (holder_) holder_->Callback().SetCallable(callable);
  return 1;
}

int32_t PyMixerCtrl::Notify() { return holder_ ? holder_->OnMixerStateChange() : 0; }

// The new value is only logged. The callable gets no arguments, so a script has to ask for the
// current state, for instance with GetVolume.
int32_t PyMixerCtrl::PlayVolChangeCallBack(void* context, uint32_t, uint32_t, uint32_t, uint32_t, int32_t value) {
  DumpMsgA("Callback - PyMixerCtrl - PlayVolChangeCallBack : Vol = %d", value);
  // The context is the pointer registered in InitMixerLibrary, so casting it back to PyMixerCtrl
  // is valid while the object lives.
  return context ? static_cast<PyMixerCtrl*>(context)->Notify() : 0;
}

int32_t PyMixerCtrl::PlayMuteChangeCallBack(void* context, uint32_t, uint32_t, uint32_t, uint32_t, int32_t value) {
  DumpMsgA("Callback - PyMixerCtrl - PlayMuteChangeCallBack : Mute = %s", TrueFalse(value));
  return context ? static_cast<PyMixerCtrl*>(context)->Notify() : 0;
}

int32_t PyMixerCtrl::RecVolChangeCallBack(void* context, uint32_t, uint32_t, uint32_t, uint32_t, int32_t value) {
  DumpMsgA("Callback - PyMixerCtrl - RecVolChangeCallBack : Vol = %d", value);
  return context ? static_cast<PyMixerCtrl*>(context)->Notify() : 0;
}

int32_t PyMixerCtrl::RecLineChangeCallBack(void* context, uint32_t, uint32_t, uint32_t, uint32_t, int32_t) {
  DumpMsgA("Callback - PyMixerCtrl - RecLineChangeCallBack");
  return context ? static_cast<PyMixerCtrl*>(context)->Notify() : 0;
}
