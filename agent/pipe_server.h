// CPipeServer: the agent's side of the agent pipe. The frame creates it
// with itself as the sink, starts it with InitPipeServerProducerThread and
// stops it by deleting it (the destructor stops every thread and closes
// every pipe before it returns).
//
// Threads: a producer keeps one listening pipe instance while fewer than
// three clients are connected; one receiver per client reads a request,
// hands it to the sink, writes the reply; a sender writes queued callback
// events to every client that registered its callback pipe, one exchange
// at a time under the pipe lock.
//
// Slot fields that receivers and the producer share without a lock (state,
// handle, stop) are atomic. A pipe is closed only under the lock that
// guards its use; a callback pipe is first broken without that lock, so an
// exchange stuck on a slow client ends instead of holding the closer up.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "pipe_server_callback.h"
#include "sync/sync.h"
#include "types/hresult.h"

class CPipeServer {
 public:
  static constexpr int kClients = 3;
  static constexpr size_t kPayloadBytes = 1024;
  static constexpr DWORD kConnectTimeoutMs = 1000;  // request 1's budget
  static constexpr DWORD kSenderStopMs = 5000;

  explicit CPipeServer(IPipeServerCallback* sink);
  ~CPipeServer();
  CPipeServer(const CPipeServer&) = delete;
  CPipeServer& operator=(const CPipeServer&) = delete;

  // Serves the pipe of that name; E_FAIL for an empty name or when the
  // server cannot start (the frame then deletes it).
  HRESULT InitPipeServerProducerThread(const char16_t* pipeName);
  // Queues a callback event (at most 1024 payload bytes, ids 2 to 6) for
  // every registered client; E_FAIL when the server cannot send.
  HRESULT QueueCallback(int32_t eventId, const void* payload, int32_t length);
  // Opens a client's callback pipe for the client slot (request 1).
  HRESULT InitConnectionToClient(int slot, const char16_t* path, DWORD timeoutMs);
  // Stops everything; the destructor runs it too.
  void Uninit();

 private:
  enum : int32_t { kIdle = 1, kConnecting = 2, kListening = 3, kConnected = 4 };

  struct Slot {
    std::atomic<int32_t> state{kIdle};
    std::atomic<HANDLE> pipe{nullptr};
    std::atomic<int32_t> stop{0};
    std::mutex name_lock;  // the path is text, not a word
    std::u16string name;
    void SetName(std::u16string text);
  };

  struct QueueItem {
    int32_t id;
    std::vector<uint8_t> payload;
  };

  void ThreadPipeServerProducer();
  void Thread_PipeAPIReceiver(int slot);
  void Thread_PipeCallbackSender();
  HRESULT SendCallbackToClients(int32_t eventId, const uint8_t* payload, size_t length);
  HRESULT ProcessCallbackRequest(int slot, const void* message, DWORD length);
  // Producer step 3 to 6 for one free slot: false when told to stop.
  bool ServeSlot(int slot);
  void CloseClientPipe(int slot);
  // Breaks the callback pipe without the pipe lock, then closes it under it.
  void CloseCallbackPipe(int slot);
  // Closes a callback pipe whose exchange failed; the pipe lock is held.
  void DropCallbackPipeLocked(int slot);
  IPipeServerCallback* Sink() const { return sink_.load(); }

  std::atomic<IPipeServerCallback*> sink_;
  Slot clients_[kClients];
  Slot callbacks_[kClients];
  std::mutex client_close_lock_[kClients];  // a client pipe is closed once
  lumi::Thread receivers_[kClients];
  lumi::Thread producer_;
  HANDLE idle_stop_event_ = nullptr;
  HANDLE slot_free_event_ = nullptr;
  HANDLE listening_stop_event_ = nullptr;
  HANDLE connected_event_ = nullptr;
  std::mutex pipe_lock_;
  std::u16string pipe_name_;

  std::mutex queue_lock_;
  HANDLE sender_stop_event_ = nullptr;
  HANDLE queue_event_ = nullptr;
  std::deque<QueueItem> queue_;
  lumi::Thread sender_;
  std::atomic<bool> sender_running_{false};
  std::atomic<bool> uninit_done_{false};
};
