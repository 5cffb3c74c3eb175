#include "control/content_filter.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "core/engine_module.h"
#include "core/forwarded_operations.h"
#include "graph/graph_builder.h"
#include "graph/private_interfaces.h"
#include "paths/paths.h"
#include "types/text.h"

namespace priv = lumi::priv;

namespace {

constexpr size_t kPathUnits = 260;

// The filter file path, one per process.
struct FilterPath {
  std::mutex lock;
  char16_t units[kPathUnits] = {};
};
FilterPath& SharedPath() {
  static auto* path = new FilterPath;
  return *path;
}

// The current filter, one per process: call-outs on any thread reach it
// through this pointer. A call-out takes no lock: its thread names the
// filter it is using in a slot of its own, and a filter being destroyed
// waits until no other thread's slot names it. The call-out side needs no
// atomic read-modify-write and no fence: the destroying side makes every
// running thread of the process pass a full barrier (membarrier) before it
// reads the slots. Where the kernel lacks that, both sides fence.
std::atomic<CClearPlayFilter*> g_current{nullptr};

// Call-outs a call-out may make on its own thread (through the client or
// the engine) before a deeper one answers 0 unheard (one fewer where the
// kernel lacks the barrier).
constexpr int kNesting = 8;

// Marks an entry may hold besides a filter. Closed: a first entry no
// call-out may use (where the kernel lacks the barrier). Taking: a
// call-out is taking whatever filter is current, for the two instructions
// until it names it; a destructor waits on this mark as on its own filter.
constexpr char kMarks[2] = {};
constexpr const void* kClosed = &kMarks[0];
constexpr const void* kTaking = &kMarks[1];

// One cache line per thread, so that call-outs on several threads never
// write to a line another thread's call-outs use. The outermost call-out
// on a thread holds the filter in the first entry, which it finds free,
// and touches nothing else of the slot; call-outs made while that entry is
// taken or closed hold theirs in the others, by depth.
struct alignas(64) ThreadSlot {
  std::atomic<const void*> held[kNesting] = {};
  int depth = 0;        // call-outs in the other entries; only the owning thread reads this
  bool fenced = false;  // the registry's, copied for the owning thread
  bool inUse = true;    // under the registry's lock
  ThreadSlot* next = nullptr;
};

struct SlotRegistry {
  std::mutex lock;
  ThreadSlot* slots = nullptr;  // never freed: a finished thread's slot is reused
  bool fenced = false;          // no process-wide barrier: both sides fence
  SlotRegistry() {
    fenced = syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) != 0;
  }
  // Every thread of the process passes a full barrier.
  void Barrier() {
    if (fenced || syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
      std::atomic_thread_fence(std::memory_order_seq_cst);
  }
};
SlotRegistry& Registry() {
  static auto* registry = new SlotRegistry;
  return *registry;
}

// This thread's slot: a plain thread-local of the engine itself, read with
// one instruction.
__attribute__((tls_model("initial-exec"))) thread_local ThreadSlot* t_slot = nullptr;

// Gives the thread a slot (a free one, else a new one) for its lifetime;
// null when there is no memory for one.
ThreadSlot* TakeSlot() noexcept {
  SlotRegistry& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  ThreadSlot* slot = registry.slots;
  while (slot && slot->inUse) slot = slot->next;
  if (!slot) {
    slot = new (std::nothrow) ThreadSlot;
    if (!slot) return nullptr;
    slot->next = registry.slots;
    registry.slots = slot;
  }
  slot->inUse = true;
  slot->depth = 0;
  slot->fenced = registry.fenced;
  // Without the barrier every call-out fences: none may take the first
  // entry's way, which does not.
  slot->held[0].store(slot->fenced ? kClosed : nullptr, std::memory_order_relaxed);
  // Hands the slot back when the thread ends.
  struct Release {
    ~Release() {
      if (!t_slot) return;
      SlotRegistry& owner = Registry();
      std::lock_guard<std::mutex> again(owner.lock);
      t_slot->inUse = false;
      t_slot = nullptr;
    }
  };
  static thread_local Release release;
  (void)release;
  t_slot = slot;
  return slot;
}

// Names the current filter in `entry` of this thread's slot and returns
// it once it is still current after being named: from then on a destructor
// waits for the entry to be cleared. Null (and the entry clear) when there
// is none.
inline CClearPlayFilter* HoldCurrent(const ThreadSlot& slot, std::atomic<const void*>& entry) {
  CClearPlayFilter* filter = g_current.load(std::memory_order_acquire);
  while (filter) {
    entry.store(filter, std::memory_order_relaxed);
    if (__builtin_expect(slot.fenced, 0)) std::atomic_thread_fence(std::memory_order_seq_cst);
    else std::atomic_signal_fence(std::memory_order_seq_cst);
    CClearPlayFilter* again = g_current.load(std::memory_order_acquire);
    if (__builtin_expect(again == filter, 1)) return filter;
    filter = again;
  }
  entry.store(nullptr, std::memory_order_relaxed);
  return nullptr;
}

// Returns once no call-out on another thread holds `filter` (one on this
// thread may: the filter is destroyed from inside it).
void WaitUntilReleased(CClearPlayFilter* filter) {
  SlotRegistry& registry = Registry();
  registry.Barrier();
  for (;;) {
    bool held = false;
    {
      std::lock_guard<std::mutex> hold(registry.lock);
      for (ThreadSlot* slot = registry.slots; slot && !held; slot = slot->next) {
        if (slot == t_slot) continue;
        for (const auto& entry : slot->held) {
          const void* named = entry.load(std::memory_order_acquire);
          held = held || named == filter || named == kTaking;
        }
      }
    }
    if (!held) return;
    std::this_thread::yield();
  }
}

uintptr_t Notify(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 0; }

// A call-out whose thread has no slot yet or whose slot's first entry is
// taken: it holds the current filter for its length in the entry after
// its depth's. Out of line: the outermost call-out's way stays short.
__attribute__((noinline)) uintptr_t CalloutByDepth(int index, uintptr_t a, uintptr_t b, uintptr_t c,
                                                   uintptr_t d) noexcept {
  ThreadSlot* slot = t_slot;
  if (!slot && !(slot = TakeSlot())) return 0;
  const int depth = slot->depth;
  if (depth + 1 >= kNesting) return 0;
  std::atomic<const void*>& entry = slot->held[depth + 1];
  CClearPlayFilter* filter = HoldCurrent(*slot, entry);
  if (!filter) return 0;
  slot->depth = depth + 1;
  const uintptr_t answer = filter->Callout(index, a, b, c, d);
  slot->depth = depth;
  entry.store(nullptr, std::memory_order_release);
  return answer;
}

// A call-out holds the current filter for its length in its thread's first
// entry when that is free, else takes the way by depth. The first entry is
// marked as taking before the current filter is read, so that a destructor
// that has passed the barrier either sees the mark (and waits) or comes
// before the read (which then finds its filter no longer current): the
// filter read needs no second look. The module is C: nothing may unwind
// into it.
template <int Index>
uintptr_t Callout(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) noexcept {
  ThreadSlot* const slot = t_slot;
  if (__builtin_expect(!slot || slot->held[0].load(std::memory_order_relaxed), 0))
    return CalloutByDepth(Index, a, b, c, d);
  std::atomic<const void*>& entry = slot->held[0];
  entry.store(kTaking, std::memory_order_relaxed);
  // Slots with this entry free are those of a process with the barrier.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  CClearPlayFilter* const filter = g_current.load(std::memory_order_acquire);
  if (__builtin_expect(!filter, 0)) {
    entry.store(nullptr, std::memory_order_relaxed);
    return 0;
  }
  // Named, so that the destructors of other filters need not wait.
  entry.store(filter, std::memory_order_relaxed);
  const uintptr_t answer = filter->Callout(Index, a, b, c, d);
  entry.store(nullptr, std::memory_order_release);
  return answer;
}

template <int... I>
constexpr ClearPlayCallout CalloutAt(int index, std::integer_sequence<int, I...>) {
  constexpr ClearPlayCallout table[] = {&Callout<I>...};
  return table[index];
}

// The order the module expects its call-outs in.
constexpr int kRegistrationOrder[kClearPlayCalloutCount] = {5, 1, 6, 7, 2, 3, 4, 8, 9, 10, 11, 13, 14, 15, 0, 12, 16};

uint32_t Low(uintptr_t word) { return static_cast<uint32_t>(word); }

}  // namespace

ClearPlayCallout ContentFilterCallout(int index) {
  return CalloutAt(index, std::make_integer_sequence<int, kClearPlayCalloutCount>{});
}

void ClearPlayFilter::SetFilterFilePath(const char16_t* path) {
  if (!path) return;
  FilterPath& shared = SharedPath();
  std::lock_guard<std::mutex> hold(shared.lock);
  size_t n = 0;
  while (n + 1 < kPathUnits && path[n]) {
    shared.units[n] = path[n];
    ++n;
  }
  shared.units[n] = u'\0';
}

namespace ClearPlayFilterOps {
HRESULT SetFilterFilePath(const char16_t* path) {
  ClearPlayFilter::SetFilterFilePath(path);
  return S_OK;
}
}  // namespace ClearPlayFilterOps

CClearPlayFilter::CClearPlayFilter(CMMAPI* engine, TQVGraphBuilder* builder, uint8_t initFlag)
    : engine_(engine), initFlag_(initFlag) {
  if (builder) {
    if (FAILED(builder->QueryGraphInterface(priv::NavigatorRequest::kIid, requestInterface_.OutVoid())))
      requestInterface_.Reset();
    if (FAILED(builder->QueryGraphInterface(priv::DecoderRequest::kIid, navigatorControl_.OutVoid())))
      navigatorControl_.Reset();
  }
  void* callback = nullptr;
  if (engine && SUCCEEDED(engine->GetClearPlayCallback(&callback))) clientCallback_ = static_cast<IClearPlayCallback*>(callback);
  g_current.store(this, std::memory_order_release);
}

CClearPlayFilter::~CClearPlayFilter() {
  Dispose();
  // Another engine's filter may have become current since; a call-out that
  // took this one while it was current may still be running either way.
  CClearPlayFilter* self = this;
  g_current.compare_exchange_strong(self, nullptr);
  WaitUntilReleased(this);
}

HRESULT CClearPlayFilter::Request(uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize) {
  return lumi::CallPrivate<priv::NavigatorRequest::Request>(requestInterface_.Get(), id, in, inSize, out, outSize,
                                                            static_cast<uint32_t*>(nullptr));
}

HRESULT CClearPlayFilter::Option(uint32_t id, void* data, uint32_t size) {
  return lumi::CallPrivate<priv::DecoderRequest::Request>(navigatorControl_.Get(), id, data, size,
                                                          static_cast<void*>(nullptr), 0u,
                                                          static_cast<uint32_t*>(nullptr));
}

HRESULT CClearPlayFilter::ReportModuleToNavigator(uintptr_t value) {
  if (!requestInterface_ || !navigatorControl_) return E_POINTER;
  // The module handle is pointer-sized; 0 ends the binding.
  const HRESULT first = Request(27, &value, sizeof value, nullptr, 0);
  const HRESULT second = Option(20, &value, sizeof value);
  return FAILED(first) ? first : second;
}

HRESULT CClearPlayFilter::OpenFilterFile() {
  if (filterFile_) std::fclose(std::exchange(filterFile_, nullptr));
  std::u16string path;
  {
    FilterPath& shared = SharedPath();
    std::lock_guard<std::mutex> hold(shared.lock);
    path = shared.units;
  }
  if (path.empty()) return E_FAIL;
  filterFile_ = std::fopen(lumi::ToNativePath(path).c_str(), "rb");
  return filterFile_ ? S_OK : E_FAIL;
}

HRESULT CClearPlayFilter::Init() {
  const std::u16string modulePath = lumi::Utf8ToUtf16(EngineModuleFolder()) + u"/ClearPlayModule.dll";
  module_ = LoadLibraryW(modulePath.c_str());
  if (!module_) return E_FAIL;
  if (FAILED(OpenFilterFile())) return E_FAIL;
  auto readCpf = reinterpret_cast<ClearPlayReadCpfEntry>(GetProcAddress(module_, "ClearPlay_ReadCPF"));
  if (!readCpf) return E_FAIL;
  readCpf(filterFile_);
  auto init = reinterpret_cast<ClearPlayInitEntry>(GetProcAddress(module_, "ClearPlay_Init"));
  if (!init) return E_FAIL;
  auto registerFunction = reinterpret_cast<ClearPlayRegisterEntry>(GetProcAddress(module_, "RegisterDecoderFunction"));
  if (!registerFunction) return E_POINTER;
  for (int index : kRegistrationOrder) registerFunction(ContentFilterCallout(index), index);
  ReportModuleToNavigator(reinterpret_cast<uintptr_t>(module_));
  init(&Notify, initFlag_);
  return S_OK;
}

HRESULT CClearPlayFilter::Dispose() {
  ReportModuleToNavigator(0);
  if (module_) {
    if (auto dispose = reinterpret_cast<ClearPlayDisposeEntry>(GetProcAddress(module_, "ClearPlay_Dispose"))) dispose();
    FreeLibrary(std::exchange(module_, nullptr));
  }
  if (filterFile_) std::fclose(std::exchange(filterFile_, nullptr));
  return S_OK;
}

uintptr_t CClearPlayFilter::Callout(int index, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) noexcept {
  switch (index) {
    case 0: {
      uint32_t value = Low(a);
      Request(31, &value, sizeof value, nullptr, 0);
      return 0;
    }
    case 1: {
      uint64_t reply = 0;
      Request(28, nullptr, 0, &reply, sizeof reply);
      return static_cast<uintptr_t>(reply);
    }
    case 2:
      if (clientCallback_) clientCallback_->Call2(a, b, c, 0);
      return 0;
    case 3:
      if (clientCallback_) clientCallback_->Call3(a, b);
      return 0;
    case 4:
      if (clientCallback_) clientCallback_->Call4(a, b, c);
      return 0;
    case 6:
    case 7: {
      uint32_t value = Low(a);
      Request(index == 6 ? 29 : 30, &value, sizeof value, nullptr, 0);
      return 0;
    }
    case 10: {
      void* out = nullptr;
      if (clientCallback_) clientCallback_->Call5(a, b, c, &out);
      return reinterpret_cast<uintptr_t>(out);
    }
    case 11: {
      const int32_t left = static_cast<int32_t>(Low(a)), top = static_cast<int32_t>(Low(b));
      int32_t record[5] = {2, left, top, static_cast<int32_t>(Low(a) + Low(c)), static_cast<int32_t>(Low(b) + Low(d))};
      return static_cast<uintptr_t>(static_cast<uint32_t>(Option(19, record, sizeof record)));
    }
    case 12: {
      RECT rect{};
      if (FAILED(lumi::CallPrivate<priv::DecoderRequest::GetRect>(navigatorControl_.Get(), &rect))) return 0;
      int32_t record[5] = {Low(a) ? 1 : 0, rect.left, rect.top, rect.right, rect.bottom};
      Option(19, record, sizeof record);
      return 0;
    }
    case 13:
      if (engine_) {
        if (Low(a)) engine_->Pause();
        else engine_->Play();
      }
      return 0;
    case 14: {
      void* out = nullptr;
      if (clientCallback_) clientCallback_->Call6(a, &out);
      return reinterpret_cast<uintptr_t>(out);
    }
    default:  // 5, 8, 9, 15, 16
      return 0;
  }
}

ContentFilterCreator ContentFilterPartCreator() {
  ContentFilterCreator creator;
  creator.create = [](CMMAPI* engine, TQVGraphBuilder* builder, char driveLetter) -> ClearPlayFilter* {
    try {
      return new CClearPlayFilter(engine, builder, static_cast<uint8_t>(driveLetter));
    } catch (...) {
      return nullptr;
    }
  };
  creator.destroy = [](ClearPlayFilter* filter) { delete static_cast<CClearPlayFilter*>(filter); };
  return creator;
}
