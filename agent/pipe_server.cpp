/*
 * Serves requests from client processes over named pipes and sends events back to them over
 * callback pipes the clients own. A producer thread creates one pipe instance at a time and waits
 * for a client; a receiver thread per connected client then reads a header and a body, calls the
 * sink and writes one reply. A client that registers a callback pipe gets events, which callers
 * queue and a sender thread delivers to one client after another. Client and callback slots share
 * an index, so a leaving client takes its callback pipe along.
 */
#include "pipe_server.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "PyRelayorDisc/agent_pipe_protocol.h"
#include "PyRelayorDisc/pipe_client.h"
#include "com/com_runtime.h"
#include "common/dump_msg.h"
#include "pipe/pipe.h"
#include "sync/clock.h"
#include "types/bstr.h"

namespace ap = lumi::agentpipe;

namespace {

constexpr UINT WM_AGENT_YOUTUBE_UPLOAD = 0x466;
constexpr DWORD kPipeBufferBytes = static_cast<DWORD>(ap::kBufferBytes);
constexpr char16_t kPipePrefix[] = u"\\\\.\\pipe\\";
// sizeof counts the terminator too: 20 bytes / 2 - 1 = 9 characters.
constexpr size_t kPipePrefixChars = sizeof(kPipePrefix) / sizeof(char16_t) - 1;

// A request's text field: within its field, at most 511 characters, with or
// without a terminator.
BSTR FieldText(const char16_t* field) {
  // The length is passed on because the field need not hold a terminator; the caller owns the
  // BSTR.
  const std::u16string_view text = ap::GetText(field, ap::kTextChars - 1);
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Owns the BSTRs a sink call takes or hands back.
class BstrList {
 public:
  ~BstrList() {
    for (BSTR text : owned_) SysFreeString(text);
  }
  BSTR Field(const char16_t* field) { return Keep(FieldText(field)); }
  // Hands out a null slot for a callee to fill. Later Field calls append to the deque, which moves
  // no element, so the pointer stays valid; in a vector it could dangle.
  BSTR* Out() {
    owned_.push_back(nullptr);
    return &owned_.back();
  }

 private:
  BSTR Keep(BSTR text) {
    owned_.push_back(text);
    return text;
  }
  std::deque<BSTR> owned_;  // stable addresses for Out()
};

// Only a pipe of this machine, named by one plain component, is opened for
// a client: no other path, no folder walk.
bool IsLocalPipePath(const char16_t* path) {
  const std::u16string_view text(path);
  if (text.size() <= kPipePrefixChars) return false;
  for (size_t i = 0; i < kPipePrefixChars; ++i) {
    char16_t c = text[i];
    // Only ASCII letters are folded, so "PIPE" matches "pipe"; a server name in place of the dot
    // fails at index 2.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kPipePrefix[i]) return false;
  }
  const std::u16string_view name = text.substr(kPipePrefixChars);
  return name.find_first_of(u"\\/") == std::u16string_view::npos && name.find(u"..") == std::u16string_view::npos;
}

// A request body laid over the receiver's zero-filled buffer, which is
// larger than every request, so a short body reads zeros past its end.
template <typename Body>
const Body& As(const std::vector<uint8_t>& buffer) {
  static_assert(sizeof(Body) <= ap::kBufferBytes);
  // The reference points into the receiver's buffer and holds good only until the next request is
  // read into it.
  return *reinterpret_cast<const Body*>(buffer.data());
}

// These ids must be repeated in the first four bytes of the body; others go on to the default
// answer.
bool IsKnownRequest(int32_t id) { return (id >= ap::API_RegisterCallbackPipe && id <= ap::API_Picorra_StartUpload) || id == ap::API_GetDiscInfo; }

// One whole transfer on a client pipe, waited for without limit; the
// producer's DisconnectNamedPipe at shut-down breaks it.
DWORD Transfer(HANDLE pipe, bool write, void* buffer, DWORD size, DWORD* done) {
  *done = 0;
  const BOOL ok = write ? WriteFile(pipe, buffer, size, done, nullptr) : ReadFile(pipe, buffer, size, done, nullptr);
  return ok ? ERROR_SUCCESS : GetLastError();
}

}  // namespace

void CPipeServer::Slot::SetName(std::u16string text) {
  std::lock_guard<std::mutex> lock(name_lock);
  name = std::move(text);
}

// Makes the events and starts the sender, so callbacks can be queued before the producer runs. The
// events are auto-reset: a signal frees one wait, and is kept when nobody waits yet.
CPipeServer::CPipeServer(IPipeServerCallback* sink) : sink_(sink) {
  idle_stop_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  slot_free_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  listening_stop_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  connected_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  sender_stop_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  queue_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  try {
    // Set before the start and taken back if it fails; while it is false, QueueCallback refuses
    // events nobody would send.
    sender_running_ = true;
    sender_.Start([this] { Thread_PipeCallbackSender(); });
  } catch (const std::exception&) {
    sender_running_ = false;
    DumpMsgA("[CPipeServer][InitThread_PipeCallbackSender]Create Pipe Callback Sender Thread failed!!!");
  }
}

CPipeServer::~CPipeServer() { Uninit(); }

HRESULT CPipeServer::InitPipeServerProducerThread(const char16_t* pipeName) {
  if (!pipeName || !*pipeName || uninit_done_) return E_FAIL;
  pipe_name_ = std::u16string(pipeName).substr(0, ap::kTextChars - 1);
  try {
    producer_.Start([this] { ThreadPipeServerProducer(); });
  } catch (const std::exception&) {
    DumpMsgA("[CPipeServer][InitPipeServerProducerThread]Create Pipe Server Producer Thread failed!!!");
    return E_FAIL;
  }
  return S_OK;
}

// Copies the payload, so the caller may release it on return. S_OK means queued, not delivered. An
// id outside the callback range, a length outside 0 to kPayloadBytes, or a null payload with a
// length above 0 is refused.
HRESULT CPipeServer::QueueCallback(int32_t eventId, const void* payload, int32_t length) {
  if (eventId < ap::CB_ZMCAgent_OnDummy || eventId > ap::CB_ZMCAgent_OnPicorraStatusChange) return E_FAIL;
  if (length < 0 || static_cast<size_t>(length) > kPayloadBytes || (length > 0 && !payload)) return E_FAIL;
  {
    std::lock_guard<std::mutex> lock(queue_lock_);
    if (!sender_running_) return E_FAIL;
    const auto* bytes = static_cast<const uint8_t*>(payload);
    queue_.push_back({eventId, std::vector<uint8_t>(bytes, bytes + length)});
  }
  SetEvent(queue_event_);
  return S_OK;
}

// ---- producer --------------------------------------------------------------

void CPipeServer::ThreadPipeServerProducer() {
  DumpMsgA("[CPipeServer][ThreadPipeServerProducer] Enter");
  const std::u16string path = kPipePrefix + pipe_name_;
  bool signal = true;
  for (;;) {
    // After a served slot the thread signals itself to look for the next one. With no slot free or
    // no pipe created it leaves the event alone and sleeps until a leaving receiver sets it,
    // instead of spinning.
    if (signal) SetEvent(slot_free_event_);
    const HANDLE waits[2] = {idle_stop_event_, slot_free_event_};
    // The stop event comes first in the array, so it wins when both are set; any result but the
    // second event ends the thread.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
    int free_slot = -1;
    for (int i = 0; i < kClients && free_slot < 0; ++i) {
      if (clients_[i].state == kIdle && !clients_[i].pipe.load()) free_slot = i;
    }
    if (free_slot < 0) {
      DumpMsgA("[CPipeServer][ThreadPipeServerProducer] There is no idle pipe handle at the present!!!");
      signal = false;
      continue;
    }
    HANDLE pipe = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                   kPipeBufferBytes, kPipeBufferBytes, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE || !pipe) {
      DumpMsgA("[CPipeServer][ThreadPipeServerProducer] Create Pipe fail!!!");
      signal = false;
      continue;
    }
    Slot& slot = clients_[free_slot];
    slot.pipe = pipe;
    slot.SetName(path);
    slot.state = kListening;
    if (!ServeSlot(free_slot)) break;
    signal = true;
  }
  DumpMsgA("[CPipeServer][ThreadPipeServerProducer] Stop ThreadPipeServerProducer, break!!!");
}

// Waits for one client on the slot's pipe and starts its receiver. False only when the wait ended
// without a connect event, as at a stop; after a failed connect or thread start the slot is free
// again and true keeps the producer going.
bool CPipeServer::ServeSlot(int index) {
  Slot& slot = clients_[index];
  HANDLE pipe = slot.pipe.load();
  // Clears a signal left from an earlier connect, which would end the wait below at once.
  ResetEvent(connected_event_);
  OVERLAPPED overlapped = {};
  overlapped.hEvent = connected_event_;
  bool connected = ConnectNamedPipe(pipe, &overlapped) != FALSE;
  const DWORD error = connected ? ERROR_SUCCESS : GetLastError();
  // The client came in between the pipe's creation and ConnectNamedPipe, which reports that as an
  // error although the connection stands.
  if (error == ERROR_PIPE_CONNECTED) connected = true;
  if (!connected && error == ERROR_IO_PENDING) {
    const HANDLE waits[2] = {listening_stop_event_, connected_event_};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
      CloseClientPipe(index);  // ends the pending connect before `overlapped` goes
      slot.state = kIdle;
      slot.SetName(u"");
      return false;
    }
    DWORD unused = 0;
    connected = GetOverlappedResult(pipe, &overlapped, &unused, FALSE) != FALSE;
  }
  if (!connected) {
    CloseClientPipe(index);
    slot.state = kIdle;
    slot.SetName(u"");
    return true;
  }
  DumpMsgA("[CPipeServer][ThreadPipeServerProducer] There is a client connect now!!!");
  // The old receiver frees its slot before it closes the callback pipe with the same index.
  // Waiting for its end keeps that close from hitting the new client's callback pipe.
  receivers_[index].Join();  // an earlier client's receiver has ended
  try {
    receivers_[index].Start([this, index] { Thread_PipeAPIReceiver(index); });
  } catch (const std::exception&) {
    CloseClientPipe(index);
    slot.state = kIdle;
    slot.SetName(u"");
    DumpMsgA(
        "[CPipeServer][ThreadPipeServerProducer] Create Thread Pipe API Receiver fail, disconnect this name pipe!!!");
  }
  return true;
}

void CPipeServer::CloseClientPipe(int index) {
  // Called by the producer, the receiver and Uninit: the exchange lets just one of them close the
  // handle. The lock keeps the handle open while Uninit disconnects it.
  std::lock_guard<std::mutex> lock(client_close_lock_[index]);
  HANDLE pipe = clients_[index].pipe.exchange(nullptr);
  if (!pipe) return;
  DisconnectNamedPipe(pipe);
  CloseHandle(pipe);
}

// ---- receiver --------------------------------------------------------------

void CPipeServer::Thread_PipeAPIReceiver(int index) {
  // Nothing returns from inside the loop below, so the clean-up after it and the matching
  // CoUninitialize are reached.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  DumpMsgA("[CPipeServer][Thread_PipeAPIReceiver] Enter PipeID = %d!!!", index);
  Slot& slot = clients_[index];
  slot.state = kConnected;
  slot.stop = 0;
  std::vector<uint8_t> request(ap::kBufferBytes);
  std::vector<uint8_t> reply(sizeof(ap::PipeMessageHeader) + ap::kBufferBytes);
  DWORD reply_length = 0;
  HANDLE pipe = slot.pipe.load();

  // Fills the reply buffer with a header and one body.
  auto set_reply = [&](const auto& body) {
    // The header's length counts the body alone; both go out in one write.
    const ap::PipeMessageHeader header = {body.id, static_cast<int32_t>(sizeof(body))};
    std::memcpy(reply.data(), &header, sizeof(header));
    std::memcpy(reply.data() + sizeof(header), &body, sizeof(body));
    reply_length = static_cast<DWORD>(sizeof(header) + sizeof(body));
  };
  while (!slot.stop) {
    ap::PipeMessageHeader header = {};
    DWORD got = 0;
    DWORD error = Transfer(pipe, false, &header, sizeof(header), &got);
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
      DumpMsgA("[CPipeServer][Thread_PipeAPIReceiver] Reading header, Connection Broken PipeID = %d!!!", index);
      break;
    }
    // ERROR_MORE_DATA is no failure here: on a message-mode pipe it appears when the client wrote
    // header and body as one message, and the rest is read next.
    if ((error != ERROR_SUCCESS && error != ERROR_MORE_DATA) || got != sizeof(header)) {
      DumpMsgA("[CPipeServer][Thread_PipeAPIReceiver] Reading header, Error = %d PipeID = %d!!!",
               static_cast<int>(error), index);
      break;
    }
    // The length comes from the client, and this bound keeps the next read inside the request
    // buffer.
    if (header.length < 0 || static_cast<size_t>(header.length) > ap::kBufferBytes) {
      DumpMsgA("[CPipeServer][Thread_PipeAPIReceiver] Wrong body length %d, PipeID = %d!!!", header.length, index);
      break;
    }
    // A body shorter than its request reads as zeros past its end, never
    // as the bytes of an earlier request.
    std::fill(request.begin(), request.end(), 0);
    if (header.length > 0) {
      error = Transfer(pipe, false, request.data(), static_cast<DWORD>(header.length), &got);
      if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
        DumpMsgA("[CPipeServer][Thread_PipeAPIReceiver] Reading body, Connection Broken PipeID = %d!!!", index);
        break;
      }
      if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) {
        DumpMsgA("[CPipeServer][Thread_PipeAPIReceiver] Reading body, Error = %d PipeID = %d!!!",
                 static_cast<int>(error), index);
        break;
      }
    }
    const int32_t id = header.id;
    int32_t body_id = 0;
    // With an empty body this is 0, from the zero fill, so a known non-zero id sent without a body
    // ends the connection.
    std::memcpy(&body_id, request.data(), sizeof(body_id));
    if (IsKnownRequest(id) && body_id != id) {
      DumpMsgA("[CPipeServer][Thread_PipeAPIReceiver] Wrong API Event ID, PipeID = %d!!!", index);
      break;
    }

    // Read anew for each request, because Uninit clears it. Without a sink a request still gets an
    // answer, so the client is not left waiting for one.
    IPipeServerCallback* sink = Sink();
    BstrList texts;
    switch (id) {
      case ap::API_RegisterCallbackPipe: {
        const auto& body = As<ap::TextBody>(request);
        const std::u16string path(ap::GetText(body.text, ap::kTextChars - 1));
        set_reply(ap::ResultReply{id, InitConnectionToClient(index, path.c_str(), kConnectTimeoutMs)});
        break;
      }
      case ap::API_Dummy: {
        if (sink) {
          sink->Dummy();
          const ap::CallbackOneBody payload = {ap::CB_ZMCAgent_OnDummy, 1};
          sink->FireEvent(ap::CB_ZMCAgent_OnDummy, &payload, sizeof(payload));
        }
        set_reply(ap::ResultReply{id, S_OK});
        break;
      }
      case ap::API_GetDriveInfo: {
        ap::DriveInfoReply out = {id, 0, {}, E_FAIL};
        BSTR* name = texts.Out();
        if (sink) out.result = sink->GetDriveInfo(As<ap::IntBody>(request).value, &out.drive_type, name);
        ap::PutText(out.name, ap::kTextChars, *name);
        set_reply(out);
        break;
      }
      case ap::API_YouTube_GetUploading:
        set_reply(ap::IntResultReply{id, sink ? sink->YouTube_GetUploading() : 0, S_OK});
        break;
      case ap::API_YouTude_GetCategoryCount: {
        int32_t count = 0;
        if (sink) sink->YouTude_GetCategoryCount(&count);
        set_reply(ap::IntResultReply{id, count, S_OK});
        break;
      }
      case ap::API_YouTude_GetCategoryID:
      case ap::API_YouTude_GetCategoryName: {
        ap::TextResultReply out = {id, {}, S_OK};
        BSTR* text = texts.Out();
        if (sink) {
          const int32_t n = As<ap::IntBody>(request).value;
          if (id == ap::API_YouTude_GetCategoryID) sink->YouTude_GetCategoryID(n, text);
          else sink->YouTude_GetCategoryName(n, text);
        }
        ap::PutText(out.text, ap::kTextChars, *text);
        set_reply(out);
        break;
      }
      case ap::API_YouTube_Login: {
        const auto& body = As<ap::YouTubeLoginBody>(request);
        HRESULT result = E_FAIL;
        // Here the sink returns non-zero for success, unlike the Picorra calls, whose HRESULT is
        // passed through.
        if (sink && sink->YouTube_Login(texts.Field(body.username), texts.Field(body.password)) != 0) result = S_OK;
        set_reply(ap::ResultReply{id, result});
        break;
      }
      case ap::API_YouTube_Upload:
        // Runs on the frame's window thread; the reply waits for it.
        if (sink) sink->SendToFrame(WM_AGENT_YOUTUBE_UPLOAD, reinterpret_cast<WPARAM>(request.data()), 0);
        set_reply(ap::ResultReply{id, sink ? S_OK : E_FAIL});
        break;
      case ap::API_Picorra_InitUploadToNewAlbumSession:
      case ap::API_Picorra_SetAuthcode:
      case ap::API_Picorra_SetSmartServer:
      case ap::API_Picorra_InsertUploadFile: {
        HRESULT result = E_FAIL;
        if (sink) {
          BSTR text = texts.Field(As<ap::TextBody>(request).text);
          switch (id) {
            case ap::API_Picorra_InitUploadToNewAlbumSession: result = sink->Picorra_InitUploadToNewAlbumSession(text); break;
            case ap::API_Picorra_SetAuthcode: result = sink->Picorra_SetAuthcode(text); break;
            case ap::API_Picorra_SetSmartServer: result = sink->Picorra_SetSmartServer(text); break;
            default: result = sink->Picorra_InsertUploadFile(text); break;
          }
        }
        set_reply(ap::ResultReply{id, result});
        break;
      }
      case ap::API_Picorra_InitUploadToExistingAlbumSession:
        set_reply(ap::ResultReply{
            id, sink ? sink->Picorra_InitUploadToExistingAlbumSession(As<ap::IntBody>(request).value)
                     : E_FAIL});
        break;
      case ap::API_Picorra_GetAuthcode:
      case ap::API_Picorra_GetSmartServer: {
        ap::TextResultReply out = {id, {}, E_FAIL};
        BSTR* text = texts.Out();
        if (sink) {
          out.result = id == ap::API_Picorra_GetAuthcode ? sink->Picorra_GetAuthcode(text)
                                                         : sink->Picorra_GetSmartServer(text);
        }
        ap::PutText(out.text, ap::kTextChars, *text);
        set_reply(out);
        break;
      }
      case ap::API_Picorra_Login: {
        const auto& body = As<ap::PicorraLoginBody>(request);
        ap::TextResultReply out = {id, {}, E_FAIL};
        BSTR* authcode = texts.Out();
        if (sink) {
          out.result = sink->Picorra_Login(texts.Field(body.endpoint), texts.Field(body.action), texts.Field(body.email),
                                           texts.Field(body.password), texts.Field(body.partner_id),
                                           texts.Field(body.mobile_no), body.subscriber_id, body.number, authcode);
        }
        ap::PutText(out.text, ap::kTextChars, *authcode);
        set_reply(out);
        break;
      }
      case ap::API_Picorra_GetAlbums: {
        const auto& body = As<ap::PicorraGetAlbumsBody>(request);
        ap::IntResultReply out = {id, 0, E_FAIL};
        // Takes an output of the sink's call that the reply does not carry.
        int32_t scratch = 0;
        if (sink) {
          out.result = sink->Picorra_GetAlbums(texts.Field(body.endpoint), texts.Field(body.action), body.album_type,
                                               &scratch, &out.value);
        }
        set_reply(out);
        break;
      }
      case ap::API_Picorra_GetAlbumByIndex: {
        tagALBUMINFO album = {};
        ap::AlbumReply out = {id, 0, {}, E_FAIL};
        if (sink) out.result = sink->Picorra_GetAlbumByIndex(As<ap::IntBody>(request).value, &album);
        out.album_id = album.lAlbumID;
        // Bounded by the field size, so a name without a terminator is not read past that many
        // characters.
        ap::PutText(out.name, ap::kLongTextChars, ap::GetText(album.name, ap::kLongTextChars));
        set_reply(out);
        break;
      }
      case ap::API_Picorra_StartUpload:
        set_reply(ap::ResultReply{id, sink ? sink->Picorra_StartUpload() : E_FAIL});
        break;
      case ap::API_GetDiscInfo: {
        ap::IntResultReply out = {id, 0, E_FAIL};
        if (sink) out.result = sink->GetDiscInfo(As<ap::IntBody>(request).value, &out.value);
        set_reply(out);
        break;
      }
      default:
        // An id outside the table still gets an answer of its own, so the
        // client's request/reply pairing holds.
        set_reply(ap::ResultReply{id, E_NOTIMPL});
        break;
    }

    error = Transfer(pipe, true, reply.data(), reply_length, &got);
    if (error != ERROR_SUCCESS || got != reply_length) {
      DumpMsgA("[CPipeServer][Thread_PipeAPIReceiver] Write Error, PipeID = %d!!!", index);
      break;
    }
  }

  // The slot must be idle before the event is set. Were the order reversed, the producer could
  // scan, find no free slot, and sleep until some other client leaves.
  CloseClientPipe(index);
  slot.state = kIdle;
  slot.SetName(u"");
  CloseCallbackPipe(index);
  SetEvent(slot_free_event_);
  DumpMsgA("[CPipeServer][Thread_PipeAPIReceiver] Leave ID = %d!!!", index);
  CoUninitialize();
}

// ---- callback pipes ---------------------------------------------------------

HRESULT CPipeServer::InitConnectionToClient(int index, const char16_t* path, DWORD timeoutMs) {
  // Opens the client's callback pipe in up to ten tries. A missing or busy pipe is waited for, at
  // most a tenth of timeoutMs per try: with 3000 that is 300 ms a try and about 3 s altogether.
  // Another error gives up at once, and a failure leaves the slot idle for a later registration.
  if (index < 0 || index >= kClients) return E_FAIL;
  Slot& slot = callbacks_[index];
  if (slot.state == kConnected) return S_OK;  // the first registered pipe stays
  if (!path || !*path) return E_FAIL;
  if (!IsLocalPipePath(path)) {
    DumpMsgA("[CPipeServer][InitConnectionToClient] Not a local pipe path, nothing opened");
    return E_FAIL;
  }
  slot.SetName(path);
  slot.state = kConnecting;
  for (int attempt = 0; attempt < 10; ++attempt) {
    HANDLE pipe = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE && pipe) {
      DumpMsgA("[CPipeServer][InitConnectionToClient] Connect to client callback pipe Success");
      // Published under the lock the sender uses for an exchange, so the exchange sees the pipe
      // and the state change together.
      std::lock_guard<std::mutex> lock(pipe_lock_);
      slot.pipe = pipe;
      slot.state = kConnected;
      return S_OK;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      DumpMsgA("[CPipeServer][InitConnectionToClient] client callback pipe is not ready, ERROR_FILE_NOT_FOUND");
      Sleep(timeoutMs / 10);
    } else if (error == ERROR_PIPE_BUSY) {
      DumpMsgA("[CPipeServer][InitConnectionToClient] client callback pipe is busy, ERROR_PIPE_BUSY");
      WaitNamedPipeW(path, timeoutMs / 10);
    } else {
      DumpMsgA("[CPipeServer][InitConnectionToClient] Unexpected Error = %d", static_cast<int>(error));
      break;
    }
  }
  slot.pipe = nullptr;
  slot.state = kIdle;
  slot.SetName(u"");
  return E_FAIL;
}

// The sender holds pipe_lock_ for a whole exchange, so the pipe is broken before the lock is
// taken; otherwise this would wait on a client that may not answer.
void CPipeServer::CloseCallbackPipe(int index) {
  Slot& slot = callbacks_[index];
  if (HANDLE pipe = slot.pipe.load()) lumi::BreakPipe(pipe);  // ends an exchange in progress
  std::lock_guard<std::mutex> lock(pipe_lock_);
  DropCallbackPipeLocked(index);
}

// Needs pipe_lock_ held by the caller; a slot already dropped is only reset again.
void CPipeServer::DropCallbackPipeLocked(int index) {
  Slot& slot = callbacks_[index];
  if (HANDLE pipe = slot.pipe.exchange(nullptr)) CloseHandle(pipe);
  slot.state = kIdle;
  slot.SetName(u"");
}

// ---- sender -----------------------------------------------------------------

void CPipeServer::Thread_PipeCallbackSender() {
  bool signal = true;
  for (;;) {
    // One signal can stand for several queued events, so the sender signals itself after each send
    // and sleeps only once it finds the queue empty. With three events queued before it wakes, it
    // sends on three turns and goes quiet on the fourth.
    if (signal) SetEvent(queue_event_);
    const HANDLE waits[2] = {sender_stop_event_, queue_event_};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
      DumpMsgA("[CPipeServer][Thread_PipeCallbackSender] Stop Thread_PipeCallbackSender, break!!!");
      break;
    }
    QueueItem item;
    {
      std::lock_guard<std::mutex> lock(queue_lock_);
      if (queue_.empty()) {
        signal = false;
        continue;
      }
      // Taken out before sending, so queue_lock_ is not held while a client is slow to answer and
      // QueueCallback can go on.
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    SendCallbackToClients(item.id, item.payload.data(), item.payload.size());
    signal = true;
  }
}

// Sends a body of the event's fixed size whatever the payload: for a body of 8 bytes, 4 given
// bytes are followed by 4 zeros, and 12 are cut to 8. S_OK means a callback pipe was connected,
// not that its client answered.
HRESULT CPipeServer::SendCallbackToClients(int32_t eventId, const uint8_t* payload, size_t length) {
  const size_t body_bytes = ap::CallbackBodyBytes(eventId);
  std::vector<uint8_t> message(sizeof(ap::PipeMessageHeader) + body_bytes, 0);
  const ap::PipeMessageHeader header = {eventId, static_cast<int32_t>(body_bytes)};
  std::memcpy(message.data(), &header, sizeof(header));
  if (length > 0) std::memcpy(message.data() + sizeof(header), payload, std::min(length, body_bytes));
  bool any = false;
  for (int i = 0; i < kClients; ++i) {
    if (callbacks_[i].state != kConnected) continue;
    any = true;
    ProcessCallbackRequest(i, message.data(), static_cast<DWORD>(message.size()));
  }
  return any ? S_OK : E_FAIL;
}

// Does one write and reads one full answer under pipe_lock_. After a failure the pipe is dropped,
// since a half-done exchange could leave the next one reading stale bytes.
HRESULT CPipeServer::ProcessCallbackRequest(int index, const void* message, DWORD length) {
  std::lock_guard<std::mutex> lock(pipe_lock_);
  HANDLE pipe = callbacks_[index].pipe.load();
  // Checked again under the lock, as the pipe may have been closed since SendCallbackToClients
  // looked.
  if (!pipe || callbacks_[index].state != kConnected) return E_FAIL;
  DWORD done = 0;
  if (!WriteFile(pipe, message, length, &done, nullptr) || done != length) {
    DumpMsgA("[CPipeServer][ProcessCallbackRequest] Write error ID = %d", static_cast<int>(GetLastError()));
    DropCallbackPipeLocked(index);
    return E_FAIL;
  }
  ap::PipeMessageHeader header = {};
  if (!ReadFile(pipe, &header, sizeof(header), &done, nullptr) || done != sizeof(header)) {
    DumpMsgA("[CPipeServer][ProcessCallbackRequest] Read header error ID = %d", static_cast<int>(GetLastError()));
    DropCallbackPipeLocked(index);
    return E_FAIL;
  }
  // The answer is read to clear the pipe for the next event; its content is not used.
  std::vector<uint8_t> answer(ap::kBufferBytes);
  const bool fits = header.length >= 0 && static_cast<size_t>(header.length) <= answer.size();
  if (!fits || (header.length > 0 && !ReadFile(pipe, answer.data(), static_cast<DWORD>(header.length), &done, nullptr))) {
    // No call failed when the length does not fit, so GetLastError would be out of date there.
    DumpMsgA("[CPipeServer][ProcessCallbackRequest] Read data error ID = %d",
             static_cast<int>(fits ? GetLastError() : ERROR_INVALID_DATA));
    DropCallbackPipeLocked(index);
    return E_FAIL;
  }
  return S_OK;
}

// ---- shut-down --------------------------------------------------------------

void CPipeServer::Uninit() {
  // The first caller does the work; a later one returns at once, as the destructor does after an
  // explicit Uninit.
  if (uninit_done_.exchange(true)) return;
  sink_ = nullptr;

  {
    std::lock_guard<std::mutex> lock(queue_lock_);
    sender_running_ = false;
  }
  SetEvent(sender_stop_event_);
  if (!sender_.Join(kSenderStopMs)) {
    // Stuck in a client's answer: break its callback pipes so the sender
    // ends; it is joined before anything it uses goes.
    for (Slot& slot : callbacks_) {
      if (HANDLE pipe = slot.pipe.load()) lumi::BreakPipe(pipe);
    }
    sender_.Join();
  }

  // The producer waits either for a free slot or for a client, so both stops are set. It ends
  // before the receivers are stopped, or it could start another one afterwards.
  SetEvent(idle_stop_event_);
  SetEvent(listening_stop_event_);
  producer_.Join();

  // Disconnecting ends a read that is blocked; the stop flag is looked at only between requests.
  // Doing this for all slots before the first join lets the receivers end side by side.
  for (int i = 0; i < kClients; ++i) {
    clients_[i].stop = 1;
    std::lock_guard<std::mutex> lock(client_close_lock_[i]);
    if (HANDLE pipe = clients_[i].pipe.load()) DisconnectNamedPipe(pipe);
  }
  for (int i = 0; i < kClients; ++i) {
    receivers_[i].Join();
    CloseClientPipe(i);
  }
  // Comes after the joins, since a receiver could open a callback pipe until then.
  for (int i = 0; i < kClients; ++i) CloseCallbackPipe(i);

  // Closed after the threads, because a leaving receiver still sets slot_free_event_.
  for (HANDLE* event : {&idle_stop_event_, &slot_free_event_, &listening_stop_event_, &connected_event_,
                        &sender_stop_event_, &queue_event_}) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
  std::lock_guard<std::mutex> lock(queue_lock_);
  queue_.clear();
}
