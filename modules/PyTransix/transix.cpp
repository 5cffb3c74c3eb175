/*
 * Runs the engine's slow preloads on worker threads and reports each one through the callback
 * window. A record made by Initialize travels by number: the worker posts that number, and
 * OnMessage takes the record out of the map, joins the thread and calls the script. Preloads and
 * rendering take turns on engine_mutex_, while preloads_mutex_ guards only the map and the
 * counter.
 */
#include "PyTransix/transix.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "com/com_runtime.h"
#include "common/py_thread_unlock.h"
#include "common/trace_log.h"
#include "types/text.h"

namespace {

std::u16string CutPath(const char16_t* path) {
  if (!path) return u"";
  return std::u16string(path, std::min(lumi::WStrLen(path), PyTransix::kMaxImagePathChars));
}

}  // namespace

PyTransix::PyTransix() {
  // DllPath.ini beside this module names the engine's library.
  const HRESULT hr = loader_.CreateInstance(ModuleHandleOf(reinterpret_cast<const void*>(&CutPath)), "QVEffect.dll",
                                            CLSID_EffectEngine, IID_IEffectEngine, engine_.OutVoid());
  if (FAILED(hr)) {
    engine_.Reset();
    TraceA("[PyTransix] Cannot create the effect engine (0x%08X)\n", static_cast<unsigned>(hr));
  }
}

PyTransix::~PyTransix() {
  // The order matters: workers use engine_ and post to the window, so they must end first, and the
  // engine must be released before its library is asked whether it can go.
  WithoutInterpreterLock([this] { JoinAll(); });
  engine_.Reset();
  loader_.Unload();
}

void PyTransix::JoinAll() {
  std::map<LPARAM, std::unique_ptr<Preload>> preloads;
  {
    std::lock_guard<std::mutex> lock(preloads_mutex_);
    // Swapping the map out lets the joins run without the mutex, so OnMessage is not blocked
    // meanwhile.
    preloads.swap(preloads_);
  }
  for (auto& entry : preloads) {
    if (entry.second->thread.joinable()) entry.second->thread.join();
  }
}

int PyTransix::Initialize(int first, int second, int third, const char16_t* first_image,
                          const char16_t* second_image, float value) {
  auto preload = std::make_unique<Preload>();
  preload->first = first;
  preload->second = second;
  preload->third = third;
  preload->first_image = CutPath(first_image);
  preload->second_image = CutPath(second_image);
  preload->value = value;
  // Held until raw->thread is assigned; otherwise a quick preload could be delivered and its
  // record destroyed while the thread member is still being set.
  std::lock_guard<std::mutex> lock(preloads_mutex_);
  const LPARAM number = next_preload_++;
  Preload* raw = preload.get();
  preloads_.emplace(number, std::move(preload));
  try {
    raw->thread = std::thread(&PyTransix::PreloadThreadProc, this, raw, number);
  } catch (const std::system_error&) {
    preloads_.erase(number);
    return 0;
  }
  return 1;
}

int PyTransix::Uninitialize() { return 1; }

int PyTransix::GetEffectAmount() {
  if (!engine_) return 0;
  int32_t count = 0;
  if (FAILED(engine_->GetEffectCount(&count))) return 0;
  return count;
}

int PyTransix::Process(float position, void* buffer, int size) {
  if (!engine_) return 0;
  // A preload holds the engine for as long as it runs; wait without the
  // interpreter lock.
  const HRESULT hr = WithoutInterpreterLock([&] {
    std::lock_guard<std::mutex> lock(engine_mutex_);
    return engine_->RenderFrame(position, buffer, size);
  });
  // Any success code counts, so S_FALSE gives 1 as S_OK does.
  return hr >= 0 ? 1 : 0;
}

void PyTransix::SetCallback(PyObject* callable) { SetCallable(callable); }

void PyTransix::PreloadThreadProc(Preload* preload, LPARAM number) {
  HRESULT hr = E_FAIL;
  if (engine_) {
    std::lock_guard<std::mutex> lock(engine_mutex_);
    hr = engine_->Preload(preload->first, preload->second, preload->third, preload->first_image.c_str(),
                          preload->second_image.c_str(), preload->value);
  }
  // Posted even without an engine, then with E_FAIL. The cast through uint32_t stops sign
  // extension: 0x80004005 stays 0x80004005 in the 64-bit WPARAM.
  PostMessageW(Window(), WM_TRANSIX_PRELOAD_FINISHED, static_cast<WPARAM>(static_cast<uint32_t>(hr)), number);
}

LRESULT PyTransix::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TRANSIX_PRELOAD_FINISHED) {
    std::unique_ptr<Preload> preload;
    {
      std::lock_guard<std::mutex> lock(preloads_mutex_);
      auto it = preloads_.find(lparam);
      if (it != preloads_.end()) {
        preload = std::move(it->second);
        preloads_.erase(it);
      }
    }
    // Only a preload of this object that has not been delivered yet.
    if (preload) {
      // The record cannot be destroyed while its thread is joinable, as std::thread would
      // terminate the program. The script is called after preloads_mutex_ is released, so it may
      // start another preload from the callback.
      if (preload->thread.joinable()) preload->thread.join();
      CallWithGIL("s", "TRASITION_PRELOAD_IMAGE_FINISHED");
    }
  }
  return PyCallbackWnd::OnMessage(message, wparam, lparam);
}
