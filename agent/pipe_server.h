// CPipeServer: the agent's side of the agent pipe. The frame creates it
// with itself as the sink, starts it with InitPipeServerProducerThread and
// stops it by deleting it (the destructor stops every thread and closes
// every pipe before it returns).
#pragma once

#include <cstdint>

#include "pipe_server_callback.h"
#include "types/hresult.h"

class CPipeServer {
 public:
  explicit CPipeServer(IPipeServerCallback* sink);
  ~CPipeServer();
  CPipeServer(const CPipeServer&) = delete;
  CPipeServer& operator=(const CPipeServer&) = delete;

  // Serves the pipe of that name; E_FAIL for an empty name or when the
  // server cannot start (the frame then deletes it).
  HRESULT InitPipeServerProducerThread(const char16_t* pipeName);
  // Queues a callback event (at most 1024 payload bytes) for every
  // registered client; E_FAIL when the server cannot send.
  HRESULT QueueCallback(int32_t eventId, const void* payload, int32_t length);

 private:
  IPipeServerCallback* sink_;
};
