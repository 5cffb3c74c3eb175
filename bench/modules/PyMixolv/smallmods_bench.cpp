// Costs of two small modules against what they wrap, alternating in one run:
// - a mixer change from the library's thread to a script callable through
//   _PyMixolv, against a bare PyGILState_Ensure and call of the same callable
//   from such a thread (target: ratio under 1.5);
// - PyTransix_Process on a 1920 x 1080 x 4-byte frame, against the engine
//   double's own render into the same buffer (target: ratio under 1.1).
#include <Python.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_setup.h"
#include "support/pairs.h"

namespace {

constexpr int kChanges = 1000;
constexpr int kFrameBytes = 1920 * 1080 * 4;

using ChangeManyFn = int (*)(int kind, int32_t value, int count);
using FillFn = void (*)(float position, void* buffer, int32_t size);

ChangeManyFn g_change_many = nullptr;
FillFn g_fill = nullptr;
PyObject* g_callable = nullptr;     // the script callable both mixer paths call
PyObject* g_process = nullptr;      // _PyTransix.PyTransix_Process
PyObject* g_transix = nullptr;      // a PyTransix object
PyObject* g_frame = nullptr;        // a bytearray of one frame

const char* const kSetUp = R"(
import ctypes, importlib.machinery, importlib.util, os, shutil, sys
stage, test_lib, folder = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(stage, 'Lib'))
import _PyMixolv
mixer = _PyMixolv.new_PyMixolv()
calls = [0]
def on_change():
    calls[0] += 1
_PyMixolv.PyMixolv_SetMixerStateChangeCallback(mixer, on_change)
shutil.copy(os.path.join(stage, 'Lib', '_PyTransix.so'), folder)
os.symlink(os.path.join(test_lib, 'EffectDouble.so'), os.path.join(folder, 'EffectEngine.so'))
with open(os.path.join(folder, 'DllPath.ini'), 'w') as ini:
    ini.write('[Path]\r\nQVEffect.dll=EffectEngine.dll\r\n')
loader = importlib.machinery.ExtensionFileLoader('_PyTransix', os.path.join(folder, '_PyTransix.so'))
_PyTransix = importlib.util.module_from_spec(importlib.util.spec_from_loader('_PyTransix', loader))
loader.exec_module(_PyTransix)
transix = _PyTransix.new_PyTransix()
frame = bytearray(1920 * 1080 * 4)
process = _PyTransix.PyTransix_Process
)";

constexpr int kPairs = 9;

// Milliseconds of one run of `body`, which answers whether it was right;
// -1 when it was not.
template <typename Body>
double CheckedMs(Body body) {
  const auto start = std::chrono::steady_clock::now();
  const bool right = body();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return right ? ms : -1;
}

bool MixerChangesThroughModule() { return g_change_many(0, 500, kChanges) == kChanges; }

// The callable from a thread of its own, as the library's thread calls it.
bool MixerChangesBareCalls() {
  int answered = 0;
  std::thread sender([&] {
    for (int i = 0; i < kChanges; ++i) {
      const PyGILState_STATE gil = PyGILState_Ensure();
      PyObject* result = PyObject_CallNoArgs(g_callable);
      answered += result != nullptr;
      Py_XDECREF(result);
      PyGILState_Release(gil);
    }
  });
  sender.join();
  return answered == kChanges;
}

bool TransixProcessFrame() {
  const PyGILState_STATE gil = PyGILState_Ensure();
  PyObject* position = PyFloat_FromDouble(3.0);
  PyObject* result = PyObject_CallFunctionObjArgs(g_process, g_transix, position, g_frame, nullptr);
  const bool right = result && PyLong_AsLong(result) == 1;
  Py_XDECREF(result);
  Py_DECREF(position);
  PyGILState_Release(gil);
  return right;
}

void EngineRenderFrame(std::vector<unsigned char>& frame) {
  g_fill(3.0f, frame.data(), kFrameBytes);
  benchmark::DoNotOptimize(frame.data());
}

// The engine's frame is the one the module rendered at the same position;
// compared after the clock stops, so the anchor's figure is its render alone.
bool SameAsModuleFrame(const std::vector<unsigned char>& frame) {
  const PyGILState_STATE gil = PyGILState_Ensure();
  const bool same = PyByteArray_Check(g_frame) && PyByteArray_GET_SIZE(g_frame) == kFrameBytes &&
                    std::memcmp(PyByteArray_AS_STRING(g_frame), frame.data(), kFrameBytes) == 0;
  PyGILState_Release(gil);
  return same;
}

void BM_MixerChangeModuleAgainstBareCall(benchmark::State& state) {
  lumi::bench::MeasurePair(
      state, kPairs, [] { return CheckedMs(MixerChangesThroughModule); }, [] { return CheckedMs(MixerChangesBareCalls); },
      1.5, "a change reached no callback");
  state.SetItemsProcessed(kChanges);
}
BENCHMARK(BM_MixerChangeModuleAgainstBareCall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TransixProcessAgainstEngineRender(benchmark::State& state) {
  std::vector<unsigned char> frame(kFrameBytes);
  lumi::bench::MeasurePair(
      state, kPairs, [] { return CheckedMs(TransixProcessFrame); },
      [&] {
        const double ms = CheckedMs([&] {
          EngineRenderFrame(frame);
          return true;
        });
        return SameAsModuleFrame(frame) ? ms : -1;
      },
      1.1, "PyTransix_Process failed or the two frames differ");
}
BENCHMARK(BM_TransixProcessAgainstEngineRender)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void* Load(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
  return handle;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string test_lib = LUMI_BENCH_TEST_LIB_DIR;
  // Loaded by path first: its soname answers the module's load by bare name.
  void* mixer = Load(test_lib + "/mixer/QVAuMixer.so");
  void* effect = Load(test_lib + "/EffectDouble.so");
  if (!mixer || !effect) return 1;
  g_change_many = reinterpret_cast<ChangeManyFn>(dlsym(mixer, "MixerDouble_ChangeMany"));
  g_fill = reinterpret_cast<FillFn>(dlsym(effect, "EffectDouble_Fill"));
  if (!g_change_many || !g_fill) return 1;

  const std::string folder = lumi::bench::MakeBenchFolder("smallmods_bench");
  if (folder.empty()) return 1;
  Py_Initialize();
  PyObject* args =
      Py_BuildValue("[ssss]", "smallmods_bench", LUMI_BENCH_STAGE_DIR, LUMI_BENCH_TEST_LIB_DIR, folder.c_str());
  PySys_SetObject("argv", args);
  Py_XDECREF(args);
  if (PyRun_SimpleString(kSetUp) != 0) return 1;
  PyObject* main_dict = PyModule_GetDict(PyImport_AddModule("__main__"));
  g_callable = PyDict_GetItemString(main_dict, "on_change");
  g_process = PyDict_GetItemString(main_dict, "process");
  g_transix = PyDict_GetItemString(main_dict, "transix");
  g_frame = PyDict_GetItemString(main_dict, "frame");
  if (!g_callable || !g_process || !g_transix || !g_frame) return 1;

  // Other threads take the interpreter lock from here on.
  PyThreadState* main_state = PyEval_SaveThread();
  lumi::bench::RunBenchmarks(&argc, argv);
  PyEval_RestoreThread(main_state);
  // The module objects go with the interpreter.
  return 0;
}
