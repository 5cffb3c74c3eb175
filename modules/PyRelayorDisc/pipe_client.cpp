/*
 * Carries requests to the agent over one pipe and takes events from it over a second one. Each
 * request method fills a fixed-size body and passes it through Exchange to ProcessAPIRequest,
 * which holds request_lock_ for the whole round trip. The receiver thread creates the event pipe,
 * announces its path through the request pipe, then loops in ReadCallbacks, where Dispatch calls
 * the sink and the result goes back as the answer. InitConnection therefore has to succeed before
 * the receiver is started. Teardown runs the other way: sink, receiver, request pipe.
 */
#include "PyRelayorDisc/pipe_client.h"

#include <cstring>
#include <memory>
#include <vector>

#include "common/dump_msg.h"
#include "pipe/pipe.h"
#include "registry/registry.h"
#include "sync/clock.h"
#include "types/guid.h"
#include "types/text.h"

using namespace lumi::agentpipe;

namespace {

constexpr char16_t kPipePrefix[] = u"\\\\.\\pipe\\";

// A missing key, a missing value, a value of another type and 0 all give INFINITE; a DWORD of 5000
// gives 5000 ms. The type is checked as well as the result, because four bytes of another registry
// type would also be read without an error.
DWORD ReplyTimeoutSetting() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Ardentis\\Media\\DVD", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return INFINITE;
  }
  DWORD value = 0;
  DWORD size = sizeof(value);
  DWORD type = 0;
  const LONG result =
      RegQueryValueExA(key, "AgentReplyTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_DWORD && value != 0 ? value : INFINITE;
}

void SetSlotName(PipeSlot& slot, std::u16string_view name) { PutText(slot.name, kTextChars, name); }

// A read that waits on the calling thread. Only a completed read, or one that
// completed with more of the message to come, counts as read.
enum class Outcome { kDone, kMoreData, kFailed };
// On a message-mode pipe, a read smaller than the message fills the buffer and reports
// ERROR_MORE_DATA; the rest stays for the next read. ReadCallbacks relies on this to take the
// header and the body of one message in two reads.
Outcome ReadHere(HANDLE pipe, void* buffer, DWORD size, DWORD* got) {
  if (ReadFile(pipe, buffer, size, got, nullptr)) return Outcome::kDone;
  return GetLastError() == ERROR_MORE_DATA ? Outcome::kMoreData : Outcome::kFailed;
}

// The client whose callback receiver runs on this thread.
thread_local const CPipeClient* t_receiver_of = nullptr;

// The caller owns the result and releases it with SysFreeString. The length is passed explicitly,
// so the text needs no terminator inside the field.
BSTR NewBstr(const char16_t* field, size_t chars) {
  const std::u16string_view text = GetText(field, chars);
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace

// The time-out setting is read once here, so a later registry change affects only clients created
// after it. Both events are auto-reset and start unsignalled.
CPipeClient::CPipeClient(IPipeClientCallback* sink)
    : sink_(sink),
      reply_timeout_ms_(ReplyTimeoutSetting()),
      stop_event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      connect_event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

// The order matters. SetSink waits for a running handler and keeps later events from reaching the
// sink; the receiver is then joined while the request pipe still exists, since it may be
// registering its path there; the pipe goes last. On the receiver thread inside a handler, SetSink
// would block on a lock that thread already holds.
CPipeClient::~CPipeClient() {
  SetSink(nullptr);
  StopCallbackReceiver();
  Close();
}

void CPipeClient::SetSink(IPipeClientCallback* sink) {
  std::lock_guard<std::mutex> lock(sink_lock_);
  sink_ = sink;
}

bool CPipeClient::OnReceiverThread() const { return t_receiver_of == this; }

bool CPipeClient::StopFromReceiverThread() {
  if (!OnReceiverThread()) return false;
  // This thread holds sink_lock_ (a handler runs under it): taking it again
  // would wait for itself.
  sink_ = nullptr;
  // Set before stopping_, so that a thread which sees the stop also sees who asked for it.
  // StopCallbackReceiver reads this flag to spare the connection, and ReadCallbacks reads
  // stopping_ to leave its loop after the answer.
  stopped_by_handler_ = true;
  stopping_ = true;
  return true;
}

// Shares request_lock_ with the exchanges, so it blocks while another thread's request is waiting
// for its reply.
int32_t CPipeClient::ApiState() {
  std::lock_guard<std::recursive_mutex> lock(request_lock_);
  return api_.state;
}

int32_t CPipeClient::CallbackState() {
  std::lock_guard<std::mutex> lock(callback_lock_);
  return callback_.state;
}

std::u16string CPipeClient::CallbackPipePath() {
  std::lock_guard<std::mutex> lock(callback_lock_);
  return std::u16string(GetText(callback_.name, kTextChars));
}

// Each try may wait timeout_ms / 10: 1000 gives ten tries about 100 ms apart, and a value under 10
// divides to 0. request_lock_ is held throughout, so other requests wait until the connection is
// made or given up. On failure the slot returns to idle with an empty name, which allows another
// call later.
HRESULT CPipeClient::InitConnection(const char16_t* name, DWORD timeout_ms) {
  std::lock_guard<std::recursive_mutex> lock(request_lock_);
  if (api_.state == PipeSlot::kConnected) return S_OK;
  const std::u16string path = kPipePrefix + std::u16string(name ? name : u"");
  api_.state = PipeSlot::kConnecting;
  SetSlotName(api_, path);
  for (int attempt = 0; attempt < 10; ++attempt) {
    const HANDLE pipe =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      DumpMsgA("[CPipeClient][InitConnection] Connect to server Success");
      api_.pipe = pipe;
      api_.state = PipeSlot::kConnected;
      // Applied only when a finite limit is configured; otherwise the pipe keeps its unlimited
      // wait.
      if (reply_timeout_ms_ != INFINITE) lumi::SetPipeTimeout(pipe, reply_timeout_ms_);
      return S_OK;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      DumpMsgA("[CPipeClient][InitConnection] Server is not ready, ERROR_FILE_NOT_FOUND");
      Sleep(timeout_ms / 10);
    } else if (error == ERROR_PIPE_BUSY) {
      DumpMsgA("[CPipeClient][InitConnection] Server is busy, ERROR_PIPE_BUSY");
      // A wait that times out has already used up this try's share. If the pipe has vanished the
      // call returns at once, so the Sleep keeps the tries from being spent in a burst.
      if (!WaitNamedPipeW(path.c_str(), timeout_ms / 10) && GetLastError() == ERROR_FILE_NOT_FOUND) {
        Sleep(timeout_ms / 10);
      }
    } else {
      DumpMsgA("[CPipeClient][InitConnection] Unexpected Error = %d", error);
      // Errors other than a missing or busy pipe are not retried.
      break;
    }
  }
  api_.pipe = nullptr;
  api_.state = PipeSlot::kIdle;
  SetSlotName(api_, u"");
  return E_FAIL;
}

// The caller holds request_lock_. Going back to idle makes later requests fail at their first
// check and lets InitConnection open a new pipe. A second call finds a null handle and closes
// nothing.
void CPipeClient::CloseApiPipeLocked() {
  if (api_.pipe) CloseHandle(api_.pipe);
  api_.pipe = nullptr;
  api_.state = PipeSlot::kIdle;
  SetSlotName(api_, u"");
}

void CPipeClient::Close() {
  std::lock_guard<std::recursive_mutex> lock(request_lock_);
  CloseApiPipeLocked();
}

// Reads exactly `length` bytes; the opening end reads in byte mode, so a
// reply written in several messages still arrives whole.
bool CPipeClient::ReadFully(void* buffer, DWORD length, DWORD* got) {
  char* bytes = static_cast<char*>(buffer);
  *got = 0;
  while (*got < length) {
    DWORD n = 0;
    // Asks only for what is still missing: with a length of 12 and a first read of 8, the next
    // read takes up to 4 bytes at offset 8.
    if (!ReadFile(api_.pipe, bytes + *got, length - *got, &n, nullptr)) return false;
    if (n == 0) {
      // A read of zero bytes makes no progress and would repeat forever. It is turned into a
      // failure with an error code of its own, because the callers log GetLastError.
      SetLastError(ERROR_BROKEN_PIPE);
      return false;
    }
    *got += n;
  }
  return true;
}

// The lock spans write and read, so two threads cannot take each other's replies. A call refused
// by the first check leaves the pipe as it was, since nothing has been sent. After that every
// failure closes it, because unread bytes of a broken reply would be taken for the next header.
// S_OK means only that a valid reply arrived; the agent's own result is inside it.
HRESULT CPipeClient::ProcessAPIRequest(const void* request, DWORD length, void* reply) {
  std::lock_guard<std::recursive_mutex> lock(request_lock_);
  if (api_.state != PipeSlot::kConnected || !request || !reply || length < sizeof(PipeMessageHeader)) {
    return E_FAIL;
  }
  PipeMessageHeader sent;
  std::memcpy(&sent, request, sizeof(sent));
  DWORD n = 0;
  if (!WriteFile(api_.pipe, request, length, &n, nullptr) || n != length) {
    DumpMsgA("[CPipeClient][ProcessAPIRequest] Write error ID = %d", GetLastError());
    CloseApiPipeLocked();
    return E_FAIL;
  }
  PipeMessageHeader header;
  if (!ReadFully(&header, sizeof(header), &n)) {
    DumpMsgA("[CPipeClient][ProcessAPIRequest] Read header error ID = %d", GetLastError());
    CloseApiPipeLocked();
    return E_FAIL;
  }
  // The reply must fit the buffer and answer this request.
  const bool forwarding = sent.id == API_SendCommand;
  // The smallest body accepted for this request. The check below raises it to at least four bytes,
  // so that the body id can be read from any accepted reply. At the upper end a length of 10240
  // passes and 10241 does not.
  const size_t least = forwarding ? sizeof(ResultReply) : ReplyBodyBytes(sent.id);
  if (header.length < 0 || static_cast<size_t>(header.length) > kBufferBytes ||
      static_cast<size_t>(header.length) < std::max<size_t>(least, sizeof(int32_t)) ||
      (!forwarding && header.id != sent.id)) {
    DumpMsgA("[CPipeClient][ProcessAPIRequest] Bad reply, ID = %d, length = %d", header.id, header.length);
    CloseApiPipeLocked();
    return E_FAIL;
  }
  // Clears the whole buffer, not just header.length bytes, so a caller sees zeros after a short
  // reply. This is why `reply` must always have room for kBufferBytes.
  std::memset(reply, 0, kBufferBytes);
  if (!ReadFully(reply, static_cast<DWORD>(header.length), &n)) {
    DumpMsgA("[CPipeClient][ProcessAPIRequest] Read data error ID = %d", GetLastError());
    CloseApiPipeLocked();
    return E_FAIL;
  }
  int32_t body_id;
  std::memcpy(&body_id, reply, sizeof(body_id));
  // The body starts with its own copy of the id. A mismatch means header and body do not belong
  // together, so the connection is given up.
  if (!forwarding && body_id != sent.id) {
    DumpMsgA("[CPipeClient][ProcessAPIRequest] Bad reply, ID = %d, body ID = %d", header.id, body_id);
    CloseApiPipeLocked();
    return E_FAIL;
  }
  return S_OK;
}

// Reply must be no larger than the size ReplyBodyBytes gives for the request's id, or ResultReply
// for request 21, because that is the length ProcessAPIRequest has checked. The full-size buffer
// is needed even for small replies, as a longer body is accepted and only its start is copied out.
template <typename Body, typename Reply>
HRESULT CPipeClient::Exchange(const Message<Body>& request, Reply* reply) {
  auto buffer = std::make_unique<char[]>(kBufferBytes);
  if (FAILED(ProcessAPIRequest(&request, sizeof(request), buffer.get()))) return E_FAIL;
  std::memcpy(reply, buffer.get(), sizeof(Reply));  // the length check guarantees it arrived
  return S_OK;
}

// Transport failures come back as E_FAIL, otherwise the peer's result is returned unchanged; a
// caller cannot tell the peer's own E_FAIL from a broken pipe.
HRESULT CPipeClient::SendCommand(const char* command, const char16_t* window_class) {
  {
    std::lock_guard<std::recursive_mutex> lock(request_lock_);
    // An early way out before the message is built. The lock is dropped again right after, so
    // ProcessAPIRequest repeats the state check in case the pipe is closed in between.
    if (api_.state != PipeSlot::kConnected || !window_class) return E_FAIL;
  }
  auto request = std::make_unique<Message<SendCommandBody>>(MakeMessage<SendCommandBody>(API_SendCommand));
  PutText(request->body.command, kCommandBytes, command);
  PutText(request->body.window_class, kTextChars, window_class);
  ResultReply reply{};
  if (FAILED(Exchange(*request, &reply))) return E_FAIL;
  return reply.result;
}

// ---- requests ---------------------------------------------------------------

namespace {

// Puts the message on the heap, since bodies with several fixed text fields are large for a stack
// frame.
template <typename Body>
std::unique_ptr<Message<Body>> NewRequest(int32_t id) {
  return std::make_unique<Message<Body>>(MakeMessage<Body>(id));
}

}  // namespace

// Called by the receiver thread as well, so it queues behind any request another thread has under
// way.
HRESULT CPipeClient::RegisterCallbackPipe(const char16_t* path) {
  auto request = NewRequest<TextBody>(API_RegisterCallbackPipe);
  PutText(request->body.text, kTextChars, path);
  ResultReply reply{};
  return FAILED(Exchange(*request, &reply)) ? E_FAIL : reply.result;
}

// The pattern of the methods with outputs: a null output is skipped, and when the exchange fails
// the outputs stay untouched. When it succeeds they are written even if the returned result is a
// failure, so a caller has to free `name` in that case too, and should set it to null beforehand.
HRESULT CPipeClient::GetDriveInfo(int32_t drive, int32_t* type, BSTR* name) {
  auto request = NewRequest<IntBody>(API_GetDriveInfo);
  request->body.value = drive;
  auto reply = std::make_unique<DriveInfoReply>();
  if (FAILED(Exchange(*request, reply.get()))) return E_FAIL;
  if (type) *type = reply->drive_type;
  if (name) *name = NewBstr(reply->name, kTextChars);
  return reply->result;
}

// Same output rules as GetDriveInfo, with a reply small enough for the stack.
HRESULT CPipeClient::GetDiscInfo(int32_t drive, int32_t* type) {
  auto request = NewRequest<IntBody>(API_GetDiscInfo);
  request->body.value = drive;
  IntResultReply reply{};
  if (FAILED(Exchange(*request, &reply))) return E_FAIL;
  if (type) *type = reply.value;
  return reply.result;
}

// The request has no argument, so its body is just the id.
HRESULT CPipeClient::YouTube_GetUploading(int32_t* flag) {
  auto request = NewRequest<IdBody>(API_YouTube_GetUploading);
  IntResultReply reply{};
  if (FAILED(Exchange(*request, &reply))) return E_FAIL;
  if (flag) *flag = reply.value;
  return reply.result;
}

HRESULT CPipeClient::YouTube_GetCategoryCount(int32_t* count) {
  auto request = NewRequest<IdBody>(API_YouTude_GetCategoryCount);
  IntResultReply reply{};
  if (FAILED(Exchange(*request, &reply))) return E_FAIL;
  if (count) *count = reply.value;
  return reply.result;
}

// The index is sent as given, with no check against YouTube_GetCategoryCount; the agent's result
// tells whether it was accepted. The caller frees the text.
HRESULT CPipeClient::YouTube_GetCategoryID(int32_t index, BSTR* text) {
  auto request = NewRequest<IntBody>(API_YouTude_GetCategoryID);
  request->body.value = index;
  auto reply = std::make_unique<TextResultReply>();
  if (FAILED(Exchange(*request, reply.get()))) return E_FAIL;
  if (text) *text = NewBstr(reply->text, kTextChars);
  return reply->result;
}

HRESULT CPipeClient::YouTube_GetCategoryName(int32_t index, BSTR* text) {
  auto request = NewRequest<IntBody>(API_YouTude_GetCategoryName);
  request->body.value = index;
  auto reply = std::make_unique<TextResultReply>();
  if (FAILED(Exchange(*request, reply.get()))) return E_FAIL;
  if (text) *text = NewBstr(reply->text, kTextChars);
  return reply->result;
}

HRESULT CPipeClient::YouTube_Login(const char16_t* user, const char16_t* password) {
  auto request = NewRequest<YouTubeLoginBody>(API_YouTube_Login);
  PutText(request->body.username, kTextChars, user);
  PutText(request->body.password, kTextChars, password);
  ResultReply reply{};
  return FAILED(Exchange(*request, &reply)) ? E_FAIL : reply.result;
}

// All six texts are copied into one message before it is sent, so the pointers are needed only
// during the call.
HRESULT CPipeClient::YouTube_Upload(const char16_t* title, const char16_t* description, const char16_t* tag,
                                    const char16_t* category, const char16_t* privacy, const char16_t* file_path) {
  auto request = NewRequest<YouTubeUploadBody>(API_YouTube_Upload);
  PutText(request->body.title, kTextChars, title);
  PutText(request->body.description, kTextChars, description);
  PutText(request->body.tag, kTextChars, tag);
  PutText(request->body.category, kTextChars, category);
  PutText(request->body.privacy, kTextChars, privacy);
  PutText(request->body.file_path, kTextChars, file_path);
  ResultReply reply{};
  return FAILED(Exchange(*request, &reply)) ? E_FAIL : reply.result;
}

HRESULT CPipeClient::Picorra_InitUploadToNewAlbumSession(const char16_t* caption) {
  auto request = NewRequest<TextBody>(API_Picorra_InitUploadToNewAlbumSession);
  PutText(request->body.text, kTextChars, caption);
  ResultReply reply{};
  return FAILED(Exchange(*request, &reply)) ? E_FAIL : reply.result;
}

HRESULT CPipeClient::Picorra_InitUploadToExistingAlbumSession(int32_t album_id) {
  auto request = NewRequest<IntBody>(API_Picorra_InitUploadToExistingAlbumSession);
  request->body.value = album_id;
  ResultReply reply{};
  return FAILED(Exchange(*request, &reply)) ? E_FAIL : reply.result;
}

HRESULT CPipeClient::Picorra_GetAuthCode(BSTR* text) {
  auto request = NewRequest<IdBody>(API_Picorra_GetAuthcode);
  auto reply = std::make_unique<TextResultReply>();
  if (FAILED(Exchange(*request, reply.get()))) return E_FAIL;
  if (text) *text = NewBstr(reply->text, kTextChars);
  return reply->result;
}

HRESULT CPipeClient::Picorra_GetSmartServer(BSTR* text) {
  auto request = NewRequest<IdBody>(API_Picorra_GetSmartServer);
  auto reply = std::make_unique<TextResultReply>();
  if (FAILED(Exchange(*request, reply.get()))) return E_FAIL;
  if (text) *text = NewBstr(reply->text, kTextChars);
  return reply->result;
}

HRESULT CPipeClient::Picorra_SetAuthCode(const char16_t* text) {
  auto request = NewRequest<TextBody>(API_Picorra_SetAuthcode);
  PutText(request->body.text, kTextChars, text);
  ResultReply reply{};
  return FAILED(Exchange(*request, &reply)) ? E_FAIL : reply.result;
}

HRESULT CPipeClient::Picorra_SetSmartServer(const char16_t* text) {
  auto request = NewRequest<TextBody>(API_Picorra_SetSmartServer);
  PutText(request->body.text, kTextChars, text);
  ResultReply reply{};
  return FAILED(Exchange(*request, &reply)) ? E_FAIL : reply.result;
}

// The code in the reply is only handed to the caller, who frees it; this client does not keep it
// for later requests.
HRESULT CPipeClient::Picorra_Login(const char16_t* endpoint, const char16_t* action, const char16_t* email,
                                   const char16_t* password, const char16_t* partner_id, const char16_t* mobile_no,
                                   int32_t subscriber_id, int32_t number, BSTR* authcode) {
  auto request = NewRequest<PicorraLoginBody>(API_Picorra_Login);
  PutText(request->body.endpoint, kTextChars, endpoint);
  PutText(request->body.action, kTextChars, action);
  PutText(request->body.email, kTextChars, email);
  PutText(request->body.password, kTextChars, password);
  PutText(request->body.partner_id, kTextChars, partner_id);
  PutText(request->body.mobile_no, kTextChars, mobile_no);
  request->body.subscriber_id = subscriber_id;
  request->body.number = number;
  auto reply = std::make_unique<TextResultReply>();
  if (FAILED(Exchange(*request, reply.get()))) return E_FAIL;
  if (authcode) *authcode = NewBstr(reply->text, kTextChars);
  return reply->result;
}

// The reply holds just a number. Ids and names are fetched one album at a time with
// Picorra_GetAlbumByIndex.
HRESULT CPipeClient::Picorra_GetAlbums(const char16_t* endpoint, const char16_t* action, int32_t album_type,
                                       int32_t* count) {
  auto request = NewRequest<PicorraGetAlbumsBody>(API_Picorra_GetAlbums);
  PutText(request->body.endpoint, kTextChars, endpoint);
  PutText(request->body.action, kTextChars, action);
  request->body.album_type = album_type;
  IntResultReply reply{};
  if (FAILED(Exchange(*request, &reply))) return E_FAIL;
  if (count) *count = reply.value;
  return reply.result;
}

HRESULT CPipeClient::Picorra_GetAlbumByIndex(int32_t index, tagALBUMINFO* album) {
  auto request = NewRequest<IntBody>(API_Picorra_GetAlbumByIndex);
  request->body.value = index;
  auto reply = std::make_unique<AlbumReply>();
  if (FAILED(Exchange(*request, reply.get()))) return E_FAIL;
  if (album) {
    album->lAlbumID = reply->album_id;
    // Both sides are bounded by kLongTextChars, so the name is read and written within its fixed
    // field.
    PutText(album->name, kLongTextChars, GetText(reply->name, kLongTextChars));
  }
  return reply->result;
}

HRESULT CPipeClient::Picorra_InsertUploadFile(const char16_t* path) {
  auto request = NewRequest<TextBody>(API_Picorra_InsertUploadFile);
  PutText(request->body.text, kTextChars, path);
  ResultReply reply{};
  return FAILED(Exchange(*request, &reply)) ? E_FAIL : reply.result;
}

// ---- callback receiver --------------------------------------------------------

std::u16string CPipeClient::MakeCallbackPipeName() {
  // A new GUID for each receiver start keeps the names of several clients, or of successive
  // receivers, from colliding.
  return kPipePrefix + lumi::Utf8ToUtf16(lumi::GuidToBareString(lumi::NewGuid()));
}

// The request pipe must be connected first, because the receiver registers its path through it.
// S_OK means only that the thread was started: if creating or registering the pipe fails later,
// that shows in CallbackState, not here.
HRESULT CPipeClient::InitPipeCallbackReceiverThread() {
  if (ApiState() != PipeSlot::kConnected || receiver_.Running()) return E_FAIL;
  // Cleared before the thread starts; afterwards it could wipe out a stop requested in the
  // meantime.
  stopping_ = false;
  try {
    receiver_.Start([this] { Thread_PipeCallbackReceiver(); });
  } catch (...) {
    DumpMsgA("[CPipeClient][InitPipeCallbackReceiverThread]Create Pipe Callback Receiver Thread failed!!!");
    return E_FAIL;
  }
  return S_OK;
}

void CPipeClient::StopCallbackReceiver() {
  // The flag is set before the event. If the receiver's ResetEvent swallows the signal, the flag
  // was already set and its next check finds it; a signal sent after the reset stays pending for
  // the wait.
  stopping_ = true;
  if (stop_event_) SetEvent(stop_event_);
  HANDLE pipe;
  {
    // Only the handle is copied under the lock. Holding it across the join would deadlock, since
    // the receiver takes callback_lock_ to clean up.
    std::lock_guard<std::mutex> lock(callback_lock_);
    pipe = callback_.pipe;
  }
  // Breaks a pending connect or read. A handle the receiver closed
  // meanwhile is never reused, so this is harmless then. A receiver that a
  // handler stopped ends by itself once it has written that handler's
  // answer, which a disconnect now would lose.
  if (pipe && !stopped_by_handler_) DisconnectNamedPipe(pipe);
  receiver_.Join();
  // Closed only after the join, because the receiver may be waiting on them until then. Nulling
  // them lets the destructor pass through here again after an explicit stop.
  if (stop_event_) CloseHandle(stop_event_);
  if (connect_event_) CloseHandle(connect_event_);
  stop_event_ = connect_event_ = nullptr;
}

void CPipeClient::Thread_PipeCallbackReceiver() {
  // Marks the thread for OnReceiverThread before any handler can run on it.
  t_receiver_of = this;
  const std::u16string path = MakeCallbackPipeName();
  {
    std::lock_guard<std::mutex> lock(callback_lock_);
    SetSlotName(callback_, path);
  }
  // Opened overlapped so that the connect can be waited for together with the stop event. Message
  // mode lets ReadCallbacks compare a stated length with what was really sent.
  const HANDLE pipe = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                       PIPE_UNLIMITED_INSTANCES, kBufferBytes, kBufferBytes, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    DumpMsgA("[CPipeClient][Thread_PipeCallbackReceiver] Create Callback Pipe fail!!!");
    std::lock_guard<std::mutex> lock(callback_lock_);
    SetSlotName(callback_, u"");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(callback_lock_);
    callback_.pipe = pipe;
    callback_.state = PipeSlot::kListening;
  }
  ResetEvent(stop_event_);
  ResetEvent(connect_event_);
  // Has to outlive a pending connect, so it stands at function level and is still there when the
  // pipe is closed at the end.
  OVERLAPPED connect{};
  connect.hEvent = connect_event_;
  bool connected = false;
  // A peer that connects between the pipe's creation and this call is reported as
  // ERROR_PIPE_CONNECTED, which counts as success.
  if (ConnectNamedPipe(pipe, &connect) || GetLastError() == ERROR_PIPE_CONNECTED) {
    connected = true;
  } else if (GetLastError() == ERROR_IO_PENDING) {
    // A stop asked before the events were reset must not be lost.
    if (!stopping_ && RegisterCallbackPipe(path.c_str()) == S_OK) {
      const HANDLE events[2] = {stop_event_, connect_event_};
      // The flag is checked again because registering can take long. The stop event stands first
      // in the array, so it wins when both are signalled: the wait reports the lowest index.
      const DWORD woke = stopping_ ? WAIT_OBJECT_0 : WaitForMultipleObjects(2, events, FALSE, INFINITE);
      DWORD n = 0;
      if (woke == WAIT_OBJECT_0 + 1 && GetOverlappedResult(pipe, &connect, &n, TRUE)) {
        DumpMsgA("[CPipeClient][Thread_PipeCallbackReceiver] There is a server connect now!!!!!!");
        connected = true;
      } else {
        DumpMsgA("[CPipeClient][Thread_PipeCallbackReceiver] Stop Thread_PipeCallbackReceiver, break!!!");
      }
    }
  }
  if (connected) {
    {
      std::lock_guard<std::mutex> lock(callback_lock_);
      callback_.state = PipeSlot::kConnected;
    }
    ReadCallbacks(pipe);
  }
  std::lock_guard<std::mutex> lock(callback_lock_);
  DisconnectNamedPipe(pipe);
  CloseHandle(pipe);  // also ends a connect still pending
  callback_.pipe = nullptr;
  SetSlotName(callback_, u"");
  callback_.state = PipeSlot::kIdle;
}

// The lock is held while the handler runs, which is what lets SetSink promise that the old sink is
// no longer in use. The handler's return value becomes the answer; without a sink the answer is
// E_FAIL.
HRESULT CPipeClient::Dispatch(const CallbackThreeBody& body, int32_t id) {
  std::lock_guard<std::mutex> lock(sink_lock_);
  IPipeClientCallback* const sink = sink_;
  if (!sink) return E_FAIL;
  switch (id) {
    case CB_ZMCAgent_OnDummy: return sink->ZMCAgent_OnDummy(body.a);
    case CB_ZMCAgent_OnDeviceChange: return sink->ZMCAgent_OnDeviceChange(body.a, body.b, body.c);
    case CB_ZMCAgent_OnUSBPrinterChange: return sink->ZMCAgent_OnUSBPrinterChange(body.a);
    case CB_ZMCAgent_OnYouTubeStatusChange: return sink->ZMCAgent_OnYouTubeStatusChange(body.a);
    case CB_ZMCAgent_OnPicorraStatusChange: return sink->ZMCAgent_OnPicorraStatusChange(body.a, body.b);
    default: return E_FAIL;
  }
}

// The receiver reads and writes on its own thread, with no OVERLAPPED: it
// waits for each transfer anyway, and an overlapped read that has to wait
// finishes on a completion worker, which would add a thread hand-off (on an
// idle machine, a wake-up) to every event's way in. DisconnectNamedPipe
// breaks these transfers as it breaks overlapped ones.
void CPipeClient::ReadCallbacks(HANDLE pipe) {
  std::vector<char> buffer(kBufferBytes);
  Message<AnswerBody> answer{};
  callback_.stop = 0;
  while (!callback_.stop) {
    PipeMessageHeader header{};
    DWORD got = 0;
    const Outcome head = ReadHere(pipe, &header, sizeof(header), &got);
    // An event with a body normally gives kMoreData here, as the read covers only the header.
    // Fewer bytes than a header end the connection.
    if (head == Outcome::kFailed || got != sizeof(header)) {
      DumpMsgA("[CPipeClient][Thread_PipeCallbackReceiver] Reading header, Callback Connection Broken");
      break;
    }
    // The body must fit the buffer, be at least the event's own size, and be
    // exactly what the message holds.
    const size_t least = CallbackBodyBytes(header.id);
    // The last comparison ties the stated length to the message. A length of 12 in a message that
    // ends after the header is refused, and so is a length of 0 with bytes still following.
    bool sound = header.length >= 0 && static_cast<size_t>(header.length) <= kBufferBytes &&
                 static_cast<size_t>(header.length) >= least && (header.length > 0) == (head == Outcome::kMoreData);
    if (sound && header.length > 0) {
      DWORD body_bytes = 0;
      const Outcome body = ReadHere(pipe, buffer.data(), static_cast<DWORD>(header.length), &body_bytes);
      if (body == Outcome::kFailed) {
        DumpMsgA("[CPipeClient][Thread_PipeCallbackReceiver] Reading header, Callback Connection Broken");
        break;
      }
      // Too long shows as kMoreData, too short as a smaller count: 16 bytes sent under a length of
      // 12 are refused, as are 8.
      sound = body == Outcome::kDone && body_bytes == static_cast<DWORD>(header.length);
    }
    if (!sound) {
      DumpMsgA("[CPipeClient][Thread_PipeCallbackReceiver] Bad Callback Event, ID = %d, length = %d", header.id,
               header.length);
      break;
    }
    if (least > 0) {
      CallbackThreeBody body{};
      // Copies no more than this event brought, since the buffer may still hold an earlier, longer
      // one. Fields the event does not carry stay 0 from the initialisation.
      std::memcpy(&body, buffer.data(), std::min(sizeof(body), static_cast<size_t>(header.length)));
      if (body.id != header.id) {
        DumpMsgA("[CPipeClient][Thread_PipeCallbackReceiver] Wrong Callback Event ID");
        break;
      }
      answer = MakeMessage<AnswerBody>(CB_Answer);
      // The peer gets its answer only after the handler has returned, so a slow handler holds up
      // the following events as well.
      answer.body.result = Dispatch(body, header.id);
    } else {
      // An id outside the table: nothing to dispatch, but the peer still gets
      // an answer so that events and answers stay paired.
      answer = MakeMessage<AnswerBody>(CB_Answer);
      answer.body.result = E_NOTIMPL;
    }
    WriteFile(pipe, &answer, sizeof(answer), &got, nullptr);  // a failed write shows as a broken read next
    // Tested after the write, so the answer of the handler that asked for the stop still goes out.
    if (stopping_) break;  // a handler stopped this client (StopFromReceiverThread)
  }
  callback_.stop = 1;
}
