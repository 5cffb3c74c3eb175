// A stand-in agent for the client tests: it serves one agent pipe
// connection on a thread of its own, records every request message as
// bytes, answers with whatever the test's handler returns, and (when asked
// to register) opens the client's callback pipe so the test can send
// callback events through it.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipe/pipe.h"
#include "types/text.h"

namespace lumi::test {

using Bytes = std::vector<uint8_t>;

// Little-endian message building, by offset, as the protocol tables give.
class MessageBytes {
 public:
  explicit MessageBytes(size_t size) : bytes_(size, 0) {}
  MessageBytes& Int(size_t offset, int32_t value) {
    std::memcpy(&bytes_.at(offset), &value, 4);
    return *this;
  }
  MessageBytes& Text(size_t offset, const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
      bytes_.at(offset + 2 * i) = static_cast<uint8_t>(text[i] & 0xFF);
      bytes_.at(offset + 2 * i + 1) = static_cast<uint8_t>(text[i] >> 8);
    }
    return *this;
  }
  MessageBytes& Chars(size_t offset, const std::string& text) {
    std::memcpy(&bytes_.at(offset), text.data(), text.size());
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

inline int32_t IntAt(const Bytes& bytes, size_t offset) {
  int32_t value;
  std::memcpy(&value, &bytes.at(offset), 4);
  return value;
}

class AgentDouble {
 public:
  // What to do with a request: the bytes to write back (several writes
  // allowed), then whether to close the connection.
  struct Answer {
    std::vector<Bytes> writes;
    bool close = false;
    bool open_callback = false;  // request 1: open the path it names first
  };
  using Handler = std::function<Answer(const Bytes& request)>;

  AgentDouble(const std::u16string& name, Handler handler) : handler_(std::move(handler)) {
    const std::u16string path = u"\\\\.\\pipe\\" + name;
    server_ = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, PIPE_UNLIMITED_INSTANCES, 10240, 10240, 0,
                               nullptr);
    // Listening from here on; the thread waits for the client.
    connect_ov_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ConnectNamedPipe(server_, &connect_ov_);
    thread_ = std::thread([this] { Serve(); });
  }

  ~AgentDouble() {
    DisconnectNamedPipe(server_);
    thread_.join();
    CloseHandle(server_);
    CloseHandle(connect_ov_.hEvent);
    if (callback_ != INVALID_HANDLE_VALUE) CloseHandle(callback_);
  }

  std::vector<Bytes> Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

  bool HasCallbackPipe() const { return callback_ != INVALID_HANDLE_VALUE; }

  // Writes one event message to the client's callback pipe and reads the
  // answer; an empty result when the client ended the connection instead.
  Bytes SendEvent(const Bytes& message) {
    DWORD n = 0;
    if (!WriteFile(callback_, message.data(), static_cast<DWORD>(message.size()), &n, nullptr)) return {};
    Bytes answer(64);
    if (!ReadFile(callback_, answer.data(), static_cast<DWORD>(answer.size()), &n, nullptr)) return {};
    answer.resize(n);
    return answer;
  }

 private:
  void Serve() {
    DWORD connected = 0;
    if (!GetOverlappedResult(server_, &connect_ov_, &connected, TRUE)) return;
    for (;;) {
      Bytes request(10240 + 8);
      DWORD n = 0;
      if (!ReadFile(server_, request.data(), static_cast<DWORD>(request.size()), &n, nullptr)) return;
      request.resize(n);
      {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(request);
      }
      const Answer answer = handler_(request);
      if (answer.open_callback) OpenCallback(request);
      for (const Bytes& bytes : answer.writes) {
        if (!WriteFile(server_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr)) return;
      }
      if (answer.close) {
        DisconnectNamedPipe(server_);
        return;
      }
    }
  }

  void OpenCallback(const Bytes& request) {
    std::u16string path;
    for (size_t i = 12; i + 1 < request.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(request[i] | (request[i + 1] << 8));
      if (c == 0) break;
      path += c;
    }
    callback_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  Handler handler_;
  HANDLE server_ = INVALID_HANDLE_VALUE;
  HANDLE callback_ = INVALID_HANDLE_VALUE;
  OVERLAPPED connect_ov_{};
  std::thread thread_;
  std::mutex mu_;
  std::vector<Bytes> requests_;
};

}  // namespace lumi::test
