// The agent pipe server's request decoding, fed as a message sequence on
// one client connection: the input is cut into messages, each a 16-bit
// little-endian length and that many bytes, sent one after the other; then
// the client closes.
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pipe/pipe.h"
#include "pipe_server.h"
#include "support/fuzz_input.h"
#include "types/bstr.h"
#include "types/text.h"

namespace {

BSTR Text(const char16_t* text) { return SysAllocString(text); }

// Answers every call with something plausible and keeps nothing.
class QuietSink : public IPipeServerCallback {
 public:
  HRESULT FireEvent(int32_t, const void*, int32_t) override { return S_OK; }
  HRESULT Dummy() override { return S_OK; }
  HRESULT GetDriveInfo(int32_t, int32_t* type, BSTR* name) override {
    *type = 5;
    *name = Text(u"Movie (E:)");
    return S_OK;
  }
  int32_t YouTube_Login(BSTR, BSTR) override { return 1; }
  HRESULT YouTube_Upload(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) override { return S_OK; }
  int32_t YouTube_GetUploading() override { return 0; }
  HRESULT YouTude_GetCategoryCount(int32_t* count) override {
    *count = 2;
    return S_OK;
  }
  HRESULT YouTude_GetCategoryID(int32_t, BSTR* text) override {
    *text = Text(u"id");
    return S_OK;
  }
  HRESULT YouTude_GetCategoryName(int32_t, BSTR* text) override {
    *text = Text(u"name");
    return S_OK;
  }
  HRESULT Picorra_InitUploadToNewAlbumSession(BSTR) override { return S_OK; }
  HRESULT Picorra_InitUploadToExistingAlbumSession(int32_t) override { return S_OK; }
  HRESULT Picorra_GetAuthcode(BSTR* text) override {
    *text = Text(u"AUTH");
    return S_OK;
  }
  HRESULT Picorra_GetSmartServer(BSTR*) override { return E_FAIL; }
  HRESULT Picorra_SetAuthcode(BSTR) override { return S_OK; }
  HRESULT Picorra_SetSmartServer(BSTR) override { return S_OK; }
  HRESULT Picorra_Login(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, int32_t, int32_t, BSTR* authcode) override {
    *authcode = Text(u"CODE");
    return S_OK;
  }
  HRESULT Picorra_GetAlbums(BSTR, BSTR, int32_t, int32_t* scratch, int32_t* count) override {
    *scratch = 1;
    *count = 2;
    return S_OK;
  }
  HRESULT Picorra_GetAlbumByIndex(int32_t, tagALBUMINFO*) override { return S_OK; }
  HRESULT Picorra_InsertUploadFile(BSTR) override { return S_OK; }
  HRESULT Picorra_StartUpload() override { return S_OK; }
  HRESULT SendToFrame(UINT, WPARAM, LPARAM) override { return 0; }
  HRESULT GetDiscInfo(int32_t, int32_t* type) override {
    *type = 6;
    return S_OK;
  }
  HRESULT Reserved22() override { return S_OK; }
  HRESULT Reserved23() override { return S_OK; }
};

const std::u16string& PipePath() {
  static const std::u16string path = [] {
    lumi::fuzz::ScratchFolder();
    static QuietSink sink;
    static CPipeServer server(&sink);
    if (FAILED(server.InitPipeServerProducerThread(u"FuzzAgent"))) abort();
    return std::u16string(u"\\\\.\\pipe\\FuzzAgent");
  }();
  return path;
}

HANDLE Connect() {
  for (int attempt = 0; attempt < 20000; ++attempt) {
    HANDLE pipe = CreateFileW(PipePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return pipe;
    if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(PipePath().c_str(), 1000);
    else std::this_thread::yield();  // the producer has not listened yet
  }
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HANDLE pipe = Connect();
  // A few messages at most, so the replies the test never reads fit the
  // pipe's buffer and neither end waits on the other.
  size_t at = 0;
  for (int message = 0; message < 32 && at + 2 <= size; ++message) {
    const size_t length = std::min<size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
    DWORD written = 0;
    if (!WriteFile(pipe, data + at + 2, static_cast<DWORD>(length), &written, nullptr)) break;
    at += 2 + length;
  }
  CloseHandle(pipe);
  return 0;
}
