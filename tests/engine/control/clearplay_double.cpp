// Stand-in for the content-filter module: records each entry call in a log
// the tests read ("ReadCPF <first bytes of the file>", "Init <flag> <what
// the notification function answered>", "Register <index>", "Dispose"),
// keeps the registered call-outs and calls any of them on request. Built
// once per variant; a variant may leave one entry point out.
#include <cstdio>
#include <mutex>
#include <string>

#include "control/content_filter_module.h"

namespace {
std::mutex g_lock;
std::string g_log;
ClearPlayCallout g_callouts[kClearPlayCalloutCount] = {};
void Add(const std::string& entry) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_log += entry + ";";
}
}  // namespace

extern "C" {

#ifndef CLEARPLAY_WITHOUT_READCPF
__attribute__((visibility("default"))) int32_t ClearPlay_ReadCPF(FILE* file) {
  char text[16] = {};
  const size_t read = file ? std::fread(text, 1, sizeof text - 1, file) : 0;
  Add("ReadCPF " + std::string(text, read));
  return 0;
}
#endif

#ifndef CLEARPLAY_WITHOUT_INIT
__attribute__((visibility("default"))) int32_t ClearPlay_Init(ClearPlayNotifyFunction notify, uint8_t flag) {
  Add("Init " + std::to_string(flag) + " " + std::to_string(notify ? notify(1, 2, 3, 4) : 99));
  return 0;
}
#endif

#ifndef CLEARPLAY_WITHOUT_REGISTER
__attribute__((visibility("default"))) int32_t RegisterDecoderFunction(ClearPlayCallout function, int32_t index) {
  if (index >= 0 && index < kClearPlayCalloutCount) g_callouts[index] = function;
  Add("Register " + std::to_string(index));
  return 0;
}
#endif

__attribute__((visibility("default"))) int32_t ClearPlay_Dispose(void) {
  Add("Dispose");
  return 0;
}

// Test hooks.
__attribute__((visibility("default"))) const char* ClearPlayDouble_Log(void) {
  static std::string copy;
  std::lock_guard<std::mutex> hold(g_lock);
  copy = g_log;
  return copy.c_str();
}
__attribute__((visibility("default"))) void ClearPlayDouble_Clear(void) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_log.clear();
}
__attribute__((visibility("default"))) uintptr_t ClearPlayDouble_Call(int32_t index, uintptr_t a, uintptr_t b,
                                                                      uintptr_t c, uintptr_t d) {
  ClearPlayCallout callout = index >= 0 && index < kClearPlayCalloutCount ? g_callouts[index] : nullptr;
  return callout ? callout(a, b, c, d) : 0xDEAD;
}
}
