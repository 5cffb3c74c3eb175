// Clients of the agent pipe for tests: message bytes by offset, a raw
// client opened as the agent client opens it, and a callback pipe that
// answers events. Every read and write they make is bounded in real time
// and fails the test with a message when its peer never answers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipe/pipe.h"
#include "sync/sync.h"
#include "types/text.h"

namespace lumi::test {

using Bytes = std::vector<uint8_t>;

// Little-endian message bytes by offset, as the protocol tables give them.
class Msg {
 public:
  Msg(int32_t id, size_t body_bytes) : bytes_(8 + body_bytes, 0) {
    Int(0, id);
    Int(4, static_cast<int32_t>(body_bytes));
    if (body_bytes >= 4) Int(8, id);
  }
  // Offsets below are body offsets.
  Msg& Int(size_t offset, int32_t value) {
    std::memcpy(&bytes_.at(offset), &value, 4);
    return *this;
  }
  Msg& BodyInt(size_t offset, int32_t value) { return Int(8 + offset, value); }
  Msg& BodyText(size_t offset, const std::u16string& text) {
    std::memcpy(&bytes_.at(8 + offset), text.data(), text.size() * 2);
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

inline std::u16string TextAt(const Bytes& bytes, size_t offset, size_t chars = 512) {
  std::u16string text;
  for (size_t i = 0; i < chars; ++i) {
    char16_t c = static_cast<char16_t>(bytes.at(offset + 2 * i) | (bytes.at(offset + 2 * i + 1) << 8));
    if (!c) break;
    text += c;
  }
  return text;
}

inline std::u16string UniquePipeName() {
  static std::atomic<int> counter{0};
  return lumi::Utf8ToUtf16(("pipesrv_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_ZMCAgent").c_str());
}

// How long one read or write of a test pipe may wait for its peer.
constexpr std::chrono::seconds kPipeBound{60};

// Breaks a pipe whose operation outlives kPipeBound of real time (whatever
// clock the test runs on), so the blocked call returns and the test fails
// instead of hanging. One operation at a time: Arm before it, Disarm after.
class PipeWatchdog {
 public:
  explicit PipeWatchdog(std::function<void()> breaker) : breaker_(std::move(breaker)), thread_([this] { Run(); }) {}
  ~PipeWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  PipeWatchdog(const PipeWatchdog&) = delete;
  PipeWatchdog& operator=(const PipeWatchdog&) = delete;

  void Arm() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      armed_ = true;
      fired_ = false;
      deadline_ = std::chrono::steady_clock::now() + kPipeBound;
    }
    changed_.notify_all();
  }
  // True when the bound passed and the pipe was broken; `what` names the
  // operation in the test's failure.
  bool Disarm(const char* what) {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
    if (fired_) ADD_FAILURE() << what << ": no answer within " << kPipeBound.count() << " s";
    return fired_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (!armed_) {
        changed_.wait(lock);
      } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
                 std::chrono::steady_clock::now() >= deadline_) {
        armed_ = false;
        fired_ = true;
        breaker_();
      }
    }
  }

  std::function<void()> breaker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool armed_ = false;
  bool fired_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;  // last: starts once the rest exists
};

// A client end opened the way the agent client opens it.
class RawClient {
 public:
  explicit RawClient(const std::u16string& name) {
    const std::u16string path = u"\\\\.\\pipe\\" + name;
    for (int attempt = 0; attempt < 20000 && !pipe_; ++attempt) {
      HANDLE pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (pipe != INVALID_HANDLE_VALUE) {
        pipe_ = pipe;
        break;
      }
      if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(path.c_str(), 1000);
      else std::this_thread::yield();  // the producer has not listened yet
    }
  }
  ~RawClient() {
    if (pipe_) CloseHandle(pipe_);
  }
  bool connected() const { return pipe_ != nullptr; }
  HANDLE handle() const { return pipe_; }

  bool Send(const Bytes& bytes) {
    DWORD written = 0;
    watchdog_.Arm();
    const bool sent = WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                      written == bytes.size();
    return !watchdog_.Disarm("a request to the server") && sent;
  }
  // The whole reply message, or empty when the connection ended instead.
  Bytes Reply() {
    watchdog_.Arm();
    Bytes message = ReadReply();
    if (watchdog_.Disarm("the server's reply")) return {};
    return message;
  }
  Bytes Exchange(const Msg& request) { return Send(request.bytes()) ? Reply() : Bytes(); }
  // True when the server ended the connection (a read meets its end).
  bool Closed() {
    uint8_t byte;
    DWORD got = 0;
    watchdog_.Arm();
    const bool ended = !ReadFile(pipe_, &byte, 1, &got, nullptr);
    return !watchdog_.Disarm("the end of the connection") && ended;
  }

 private:
  Bytes ReadReply() {
    Bytes message(8);
    DWORD got = 0;
    if (!ReadFile(pipe_, message.data(), 8, &got, nullptr) || got != 8) return {};
    const int32_t length = IntAt(message, 4);
    message.resize(8 + static_cast<size_t>(length));
    if (length > 0 && (!ReadFile(pipe_, message.data() + 8, static_cast<DWORD>(length), &got, nullptr) ||
                       got != static_cast<DWORD>(length)))
      return {};
    return message;
  }

  HANDLE pipe_ = nullptr;
  PipeWatchdog watchdog_{[this] { lumi::BreakPipe(pipe_); }};
};

// A callback pipe as a client makes it: listening (an overlapped connect
// started) before request 1 names it, answered by the test.
class CallbackPipe {
 public:
  CallbackPipe() {
    name_ = u"\\\\.\\pipe\\cb-" + UniquePipeName();
    pipe_ = CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, PIPE_UNLIMITED_INSTANCES, 10240, 10240, 0,
                             nullptr);
    connect_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ConnectNamedPipe(pipe_, &connect_);
  }
  ~CallbackPipe() {
    DisconnectNamedPipe(pipe_);
    CloseHandle(pipe_);  // ends and joins the connect if it is still pending
    CloseHandle(connect_.hEvent);
  }
  const std::u16string& path() const { return name_; }
  // Reads one event and answers {1, 8}{1, 0}; empty when none came.
  Bytes NextEvent(bool answer = true) {
    watchdog_.Arm();
    Bytes message = ReadEvent(answer);
    if (watchdog_.Disarm("an event on the callback pipe")) return {};
    return message;
  }

 private:
  Bytes ReadEvent(bool answer) {
    DWORD unused = 0;
    GetOverlappedResult(pipe_, &connect_, &unused, TRUE);
    Bytes message(10248);
    DWORD got = 0;
    if (!ReadFile(pipe_, message.data(), static_cast<DWORD>(message.size()), &got, nullptr)) return {};
    message.resize(got);
    if (answer) {
      const Msg reply = Msg(1, 8).BodyInt(4, 0);
      DWORD written = 0;
      WriteFile(pipe_, reply.bytes().data(), 16, &written, nullptr);
    }
    return message;
  }

  std::u16string name_;
  HANDLE pipe_;
  OVERLAPPED connect_ = {};
  // Disconnecting breaks a connect still waited for, as well as a read.
  PipeWatchdog watchdog_{[this] { DisconnectNamedPipe(pipe_); }};
};

}  // namespace lumi::test
