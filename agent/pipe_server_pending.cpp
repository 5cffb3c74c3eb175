// The agent pipe is not served yet: the server never starts, so the frame
// takes its "Pipe Server create Fail" path and runs without pipe API.
#include "pipe_server.h"

CPipeServer::CPipeServer(IPipeServerCallback* sink) : sink_(sink) {}

CPipeServer::~CPipeServer() = default;

HRESULT CPipeServer::InitPipeServerProducerThread(const char16_t*) { return E_FAIL; }

HRESULT CPipeServer::QueueCallback(int32_t, const void*, int32_t) { return E_FAIL; }
