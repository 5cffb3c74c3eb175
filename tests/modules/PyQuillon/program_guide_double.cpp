// Double of the programme-guide server: serves IProgramGuideData, answers
// as the test sets, fills the record the test gave, and logs every call in
// order ("Open(path,0,-1,1,123,...)" and so on).
#include <cstring>
#include <mutex>
#include <string>

#include "PyQuillon/program_guide_data.h"
#include "com_double.h"
#include "registry/registry.h"
#include "types/format.h"
#include "types/text.h"

namespace {

// Taken by the interface's logging methods and by the exported setters alike, so a call on another
// thread sees the answers, the record and the log in a consistent state.
std::mutex g_mu;
HRESULT g_open_result = S_OK;
HRESULT g_count_result = S_OK;
HRESULT g_info_result = S_OK;
int32_t g_count = 1;
// Handed out by a successful Open. Because the two differ, a later entry such as "Count(7,9)"
// shows that handle and selector came back in the right places.
int32_t g_handle_out = 7;
int32_t g_selector_out = 9;
ProgramGuideRecord g_record{};
std::string g_log;

// The caller must already hold g_mu. The separator goes in only between entries, so two calls read
// "Close(7,0);Count(7,9)".
void Log(const std::string& entry) {
  if (!g_log.empty()) g_log += ";";
  g_log += entry;
}

class ProgramGuide final : public lumi_double::RefCounted<IProgramGuideData> {
 public:
  LUMI_PROGRAM_GUIDE_RESERVED(LUMI_RESERVED_DOUBLE_SLOT)
  HRESULT Close(int32_t data_handle, int32_t reserved) override {
    std::lock_guard<std::mutex> lock(g_mu);
    Log(lumi::FormatA("Close(%d,%d)", data_handle, reserved));
    return S_OK;
  }
  // The count is written even when the result set is a failure, unlike the outputs of Open and
  // GetProgramInfo.
  HRESULT GetProgramCount(int32_t data_handle, int32_t selector, int32_t* count) override {
    std::lock_guard<std::mutex> lock(g_mu);
    Log(lumi::FormatA("Count(%d,%d)", data_handle, selector));
    *count = g_count;
    return g_count_result;
  }
  HRESULT Open(const char16_t* file_path, int32_t a1, int32_t* data_handle, int32_t a3, int32_t* selector,
               int32_t a5, int32_t a6, int32_t a7, int32_t a8, int32_t a9, int32_t a10) override {
    std::lock_guard<std::mutex> lock(g_mu);
    // Logged before the outputs are written, so the entry shows what the caller had put in
    // *data_handle and *selector, not the 7 and 9 it gets back.
    Log(lumi::FormatA("Open(%s,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d)", lumi::Utf16ToUtf8(file_path).c_str(), a1,
                      *data_handle, a3, *selector, a5, a6, a7, a8, a9, a10));
    if (SUCCEEDED(g_open_result)) {
      *data_handle = g_handle_out;
      *selector = g_selector_out;
    }
    return g_open_result;
  }
  HRESULT GetProgramInfo(int32_t data_handle, int32_t a1, int32_t selector, int32_t a3, int32_t a4,
                         int32_t record_size, ProgramGuideRecord* record) override {
    std::lock_guard<std::mutex> lock(g_mu);
    Log(lumi::FormatA("Info(%d,%d,%d,%d,%d,%d)", data_handle, a1, selector, a3, a4, record_size));
    // A whole record is copied whatever record_size says, as that value is only logged; on a
    // failure result the caller's buffer stays untouched.
    if (SUCCEEDED(g_info_result)) std::memcpy(record, &g_record, sizeof g_record);
    return g_info_result;
  }
};

lumi_double::Factory<ProgramGuide> g_factory;

}  // namespace

LUMI_DOUBLE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  *out = nullptr;
  if (clsid != CLSID_ProgramGuideData) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

// S_FALSE keeps COM from unloading the DLL, which would lose the answers and the log held in its
// globals.
LUMI_DOUBLE_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }

// Results of Open, GetProgramCount and GetProgramInfo, and the count.
LUMI_DOUBLE_EXPORT void ProgramGuideDouble_SetAnswers(HRESULT open, HRESULT count_result, int32_t count,
                                                      HRESULT info) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_open_result = open;
  g_count_result = count_result;
  g_count = count;
  g_info_result = info;
}

// The record GetProgramInfo hands out (`size` bytes, at most the record's).
LUMI_DOUBLE_EXPORT void ProgramGuideDouble_SetRecord(const void* bytes, size_t size) {
  std::lock_guard<std::mutex> lock(g_mu);
  // Cleared first, so a short record is followed by zeros and not by the tail of an earlier one.
  std::memset(&g_record, 0, sizeof g_record);
  std::memcpy(&g_record, bytes, size < sizeof g_record ? size : sizeof g_record);
}

// The calls since the last read, then forgets them.
LUMI_DOUBLE_EXPORT size_t ProgramGuideDouble_TakeLog(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(g_mu);
  // One byte is kept for the terminator: a 10-character log and a buffer of 8 give n = 7, and the
  // clear below drops the other three.
  const size_t n = g_log.size() < size ? g_log.size() : size - 1;
  std::memcpy(buffer, g_log.data(), n);
  buffer[n] = 0;
  g_log.clear();
  return n;
}

LUMI_DOUBLE_EXPORT int ProgramGuideDouble_Alive() { return lumi_double::g_alive.load(); }

// Registers this file as the class's in-process server, or removes the class.
LUMI_DOUBLE_EXPORT bool ProgramGuideDouble_Register(bool registered) {
  const std::string key = "CLSID\\" + lumi::GuidToString(CLSID_ProgramGuideData);
  // Runs in both cases, so registering starts from an empty key; the result is ignored because the
  // key may not exist yet.
  RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
  if (!registered) return true;
  return lumi::RegWriteString(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "", lumi_double::OwnPath());
}
