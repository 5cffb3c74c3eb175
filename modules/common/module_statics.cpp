// Load-time set-up of the helpers, in one translation unit so the order
// holds: debug output switch, (PyThreadUnlock's depth lives in thread-local
// storage and needs none), trace mask, TraceLog object. Unload closes the
// trace file.
#include "common/dump_msg.h"
#include "common/trace_log.h"

namespace {

struct ModuleStatics {
  ModuleStatics() {
    DumpMsgInit();
    lumi::TraceLogInit();
  }
  ~ModuleStatics() { lumi::TraceLogShutdown(); }
};

const ModuleStatics g_module_statics;

}  // namespace
