// A stand-in agent for the client and module tests: it serves agent pipe
// connections (one thread each), records every request message as bytes,
// answers with whatever the test's handler returns, and (when asked to
// register) opens the client's callback pipe so the test can send callback
// events through it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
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

  // Serves up to `connections` clients at once, each on a thread of its own
  // (a new instance listens as soon as one is taken).
  AgentDouble(const std::u16string& name, Handler handler, int connections = 1)
      : path_(u"\\\\.\\pipe\\" + name), handler_(std::move(handler)), left_(connections) {
    std::lock_guard<std::mutex> lock(mu_);
    ListenLocked();
  }

  ~AgentDouble() {
    std::vector<std::shared_ptr<Instance>> instances;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
      instances = instances_;
    }
    for (auto& instance : instances) DisconnectNamedPipe(instance->server);
    for (auto& instance : instances) instance->thread.join();
    for (auto& instance : instances) {
      CloseHandle(instance->server);
      CloseHandle(instance->connect_ov.hEvent);
    }
    for (HANDLE callback : callbacks_) CloseHandle(callback);
  }

  std::vector<Bytes> Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  void ClearRequests() {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.clear();
  }

  bool HasCallbackPipe() { return CallbackCount() > 0; }
  size_t CallbackCount() {
    std::lock_guard<std::mutex> lock(mu_);
    return callbacks_.size();
  }
  // Blocks until `count` callback pipes are held; false when `real_limit_ms`
  // of real time passed first.
  bool WaitForCallbacks(size_t count, int real_limit_ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, std::chrono::milliseconds(real_limit_ms),
                             [&] { return callbacks_.size() >= count; });
  }

  // Writes one event message to a client's callback pipe (the first one
  // opened unless told) and reads the answer; an empty result when the
  // client ended the connection instead.
  Bytes SendEvent(const Bytes& message, size_t index = 0) {
    HANDLE callback = INVALID_HANDLE_VALUE;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (index >= callbacks_.size()) return {};
      callback = callbacks_[index];
    }
    DWORD n = 0;
    if (!WriteFile(callback, message.data(), static_cast<DWORD>(message.size()), &n, nullptr)) return {};
    Bytes answer(64);
    if (!ReadFile(callback, answer.data(), static_cast<DWORD>(answer.size()), &n, nullptr)) return {};
    answer.resize(n);
    return answer;
  }

 private:
  struct Instance {
    HANDLE server = INVALID_HANDLE_VALUE;
    OVERLAPPED connect_ov{};
    std::thread thread;
  };

  void ListenLocked() {
    if (stopping_ || left_ <= 0) return;
    --left_;
    auto instance = std::make_shared<Instance>();
    instance->server = CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, PIPE_UNLIMITED_INSTANCES, 10240,
                                        10240, 0, nullptr);
    // Listening from here on; the thread waits for the client.
    instance->connect_ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ConnectNamedPipe(instance->server, &instance->connect_ov);
    instances_.push_back(instance);
    instance->thread = std::thread([this, raw = instance.get()] { Serve(raw); });
  }

  void Serve(Instance* instance) {
    const HANDLE server = instance->server;
    DWORD connected = 0;
    if (!GetOverlappedResult(server, &instance->connect_ov, &connected, TRUE)) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      ListenLocked();
    }
    for (;;) {
      Bytes request(10240 + 8);
      DWORD n = 0;
      if (!ReadFile(server, request.data(), static_cast<DWORD>(request.size()), &n, nullptr)) return;
      request.resize(n);
      {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(request);
      }
      const Answer answer = handler_(request);
      if (answer.open_callback) OpenCallback(request);
      for (const Bytes& bytes : answer.writes) {
        if (!WriteFile(server, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr)) return;
      }
      if (answer.close) {
        DisconnectNamedPipe(server);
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
    const HANDLE callback =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (callback == INVALID_HANDLE_VALUE) return;
    std::lock_guard<std::mutex> lock(mu_);
    callbacks_.push_back(callback);
    changed_.notify_all();
  }

  const std::u16string path_;
  Handler handler_;
  std::mutex mu_;
  std::condition_variable changed_;
  int left_;
  bool stopping_ = false;
  std::vector<std::shared_ptr<Instance>> instances_;
  std::vector<HANDLE> callbacks_;
  std::vector<Bytes> requests_;
};

}  // namespace lumi::test
