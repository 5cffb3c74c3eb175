/*
 * Creates the programme-guide server once and uses it to read one programme record per query. A
 * query runs Open, GetProgramCount, GetProgramInfo and Close in that order, because the later
 * calls need the handle that Open settles. Failures are not told apart for the caller: the result
 * just has no record.
 */
#include "PyQuillon/py_quillon.h"

#include <new>

#include "com/com_runtime.h"
#include "common/dump_msg.h"

namespace {
// What the server expects before Open; it may change both.
constexpr int32_t kInitialDataHandle = -1;
constexpr int32_t kInitialSelector = 123;
}  // namespace

PyQuillon::PyQuillon() {
  const HRESULT hr = CoCreateInstance(CLSID_ProgramGuideData, nullptr,
                                      CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                      IID_IProgramGuideData, server_.OutVoid());
  if (FAILED(hr) || !server_) {
    server_.Reset();
    DumpMsgW(u"PyQuillon : Fail to create Quillon interface !!");
  }
}

ProgramGuideQuery PyQuillon::QueryEPGData(const char16_t* file_path) {
  ProgramGuideQuery query;
  if (!server_) return query;
  // Passed by address, so the calls after Open use whatever values the server left here.
  int32_t data_handle = kInitialDataHandle;
  int32_t selector = kInitialSelector;
  HRESULT hr = server_->Open(file_path, 0, &data_handle, 1, &selector, 0, 0, 0, 0, 0, 1);
  if (FAILED(hr)) {
    DumpMsgW(u"PyQuillon : Fail to query EPG data (%s) !!", file_path);
    return query;
  }
  int32_t count = 0;
  hr = server_->GetProgramCount(data_handle, selector, &count);
  if (SUCCEEDED(hr) && count > 0) {
    // The parentheses zero the record, so fields the server leaves alone read as zero or empty
    // text. If its memory cannot be had, the fetch is skipped.
    auto record = std::shared_ptr<ProgramGuideRecord>(new (std::nothrow) ProgramGuideRecord());
    if (record &&
        SUCCEEDED(server_->GetProgramInfo(data_handle, 0, selector, 0, 0,
                                          static_cast<int32_t>(sizeof(ProgramGuideRecord)), record.get()))) {
      DumpMsgW(u"PyQuillon : Succeed to query EPG data (%s) !!", file_path);
      query.record = std::move(record);
    }
  }
  // Reached with or without a record, so an opened handle is given back; a failed Open has
  // returned earlier.
  server_->Close(data_handle, 0);
  return query;
}
