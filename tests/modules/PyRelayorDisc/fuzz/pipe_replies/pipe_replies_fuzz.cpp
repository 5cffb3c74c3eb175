// The agent pipe client's decoding of what the agent sends: replies to its
// requests, and callback events on its callback pipe. A stand-in agent in
// this process serves the input. The first byte chooses: even, the rest
// are replies to a fixed run of requests; odd, the client registers its
// callback pipe and the rest are callback events. Either way the rest is
// cut into messages, each a 16-bit little-endian length and that many
// bytes.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "PyRelayorDisc/pipe_client.h"
#include "pipe/pipe.h"
#include "registry/registry.h"
#include "support/fuzz_input.h"

namespace {

constexpr char16_t kPipe[] = u"\\\\.\\pipe\\FuzzAgentReplies";

class Messages {
 public:
  Messages(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Next(std::vector<uint8_t>* message) {
    if (at_ + 2 > size_) return false;
    const size_t length = std::min<size_t>(data_[at_] | (data_[at_ + 1] << 8), size_ - at_ - 2);
    message->assign(data_ + at_ + 2, data_ + at_ + 2 + length);
    at_ += 2 + length;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class QuietSink : public IPipeClientCallback {
 public:
  HRESULT ZMCAgent_OnDummy(int32_t) override { return S_OK; }
  HRESULT ZMCAgent_OnDeviceChange(int32_t, int32_t, int32_t) override { return S_OK; }
  HRESULT ZMCAgent_OnUSBPrinterChange(int32_t) override { return S_OK; }
  HRESULT ZMCAgent_OnYouTubeStatusChange(int32_t) override { return S_OK; }
  HRESULT ZMCAgent_OnPicorraStatusChange(int32_t, int32_t) override { return S_OK; }
};

bool Write(HANDLE pipe, const std::vector<uint8_t>& bytes) {
  DWORD written = 0;
  return WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE;
}

// Reads one whole message (the rest of a long one is dropped).
bool ReadMessage(HANDLE pipe, int32_t* id) {
  std::vector<uint8_t> buffer(16384);
  DWORD got = 0;
  BOOL ok = ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
  while (!ok && GetLastError() == ERROR_MORE_DATA) ok = ReadFile(pipe, buffer.data(), 16384, &got, nullptr);
  if (!ok) return false;
  *id = 0;
  if (got >= 4) std::memcpy(id, buffer.data(), 4);
  return true;
}

// The stand-in agent: answers requests with the input's messages, or, once
// the client registers its callback pipe, sends the input's messages there
// as events, each waiting for the client's answer.
void ServeAgent(HANDLE pipe, CPipeClient* client, Messages messages, bool events, std::atomic<bool>* done) {
  struct Done {
    std::atomic<bool>* flag;
    ~Done() { *flag = true; }
  } mark{done};
  if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
  std::vector<uint8_t> message;
  int32_t id = 0;
  while (ReadMessage(pipe, &id)) {
    if (events && id == 1) {
      const int32_t reply[4] = {1, 8, 1, 0};
      if (!Write(pipe, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(reply),
                                            reinterpret_cast<const uint8_t*>(reply) + sizeof reply)))
        break;
      const std::u16string path = client->CallbackPipePath();
      HANDLE callback = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (callback == INVALID_HANDLE_VALUE) break;
      int32_t answer = 0;
      // An empty message is not sent: a peer's write of nothing sends no
      // message, and both ends would wait on each other.
      while (messages.Next(&message)) {
        if (!message.empty() && (!Write(callback, message) || !ReadMessage(callback, &answer))) break;
      }
      CloseHandle(callback);
      break;
    }
    if (events || !messages.Next(&message) || !Write(pipe, message)) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    lumi::fuzz::ScratchFolder();
    // No request waits for ever on a stand-in that stopped answering.
    return lumi::RegWriteDword(HKEY_CURRENT_USER, "Software\\Ardentis\\Media\\DVD", "AgentReplyTimeout", 2000);
  }();
  if (!ready || size == 0) return 0;
  const bool events = data[0] & 1;
  HANDLE pipe = CreateNamedPipeW(kPipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 16384, 16384,
                                 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) abort();
  QuietSink sink;
  CPipeClient client(&sink);
  std::atomic<bool> done{false};
  std::thread agent(ServeAgent, pipe, &client, Messages(data + 1, size - 1), events, &done);
  if (SUCCEEDED(client.InitConnection(kPipe + 9, 5000))) {
    if (events) {
      if (SUCCEEDED(client.InitPipeCallbackReceiverThread())) {
        // Until the stand-in has sent every event (or given up).
        while (!done) std::this_thread::yield();
        client.StopCallbackReceiver();
      }
    } else {
      int32_t value = 0;
      BSTR text = nullptr;
      client.GetDriveInfo(2, &value, &text);
      SysFreeString(text);
      client.GetDiscInfo(2, &value);
      client.YouTube_GetUploading(&value);
      client.YouTube_GetCategoryCount(&value);
      text = nullptr;
      client.YouTube_GetCategoryID(0, &text);
      SysFreeString(text);
      text = nullptr;
      client.Picorra_GetAuthCode(&text);
      SysFreeString(text);
      client.Picorra_GetAlbums(u"e", u"a", 1, &value);
      tagALBUMINFO album{};
      client.Picorra_GetAlbumByIndex(0, &album);
      text = nullptr;
      client.Picorra_Login(u"e", u"a", u"m", u"p", u"i", u"n", 1, 2, &text);
      SysFreeString(text);
    }
  }
  client.Close();
  DisconnectNamedPipe(pipe);
  agent.join();
  CloseHandle(pipe);
  return 0;
}
