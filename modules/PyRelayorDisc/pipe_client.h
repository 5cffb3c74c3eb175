// CPipeClient: the client end of the agent pipe protocol. It opens the
// agent's pipe, sends one request at a time and waits for its reply, and
// runs a callback receiver thread that creates the client's callback pipe,
// registers it with request 1 and hands each callback event to an
// IPipeClientCallback. The main program uses the same class, reduced to
// InitConnection, SendCommand and Close, on its command-forwarding pipe.
//
// What it accepts from the peer: a reply only when its header and body ids
// repeat the request's id (not checked for request 21) and its body length
// is at least the reply's size and at most the 10240-byte buffer (request
// 21: 8 to 10240); a callback event only when its body length is at least
// the event's size and equals the bytes that came. Anything else ends that
// connection. A pending request waits without limit unless the DWORD
// `AgentReplyTimeout` (ms, 0 = none) is set under HKCU
// Software\Ardentis\Media\DVD.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "PyRelayorDisc/agent_pipe_protocol.h"
#include "sync/sync.h"
#include "types/bstr.h"
#include "types/hresult.h"
#include "types/wintypes.h"

// The client-side sink of the callback events, in event-id order (2 to 6).
// No destructor slot: the owner of the sink keeps it alive.
class IPipeClientCallback {
 public:
  virtual HRESULT ZMCAgent_OnDummy(int32_t nStatus) = 0;
  virtual HRESULT ZMCAgent_OnDeviceChange(int32_t wParam, int32_t nDrive, int32_t media) = 0;
  virtual HRESULT ZMCAgent_OnUSBPrinterChange(int32_t wParam) = 0;
  virtual HRESULT ZMCAgent_OnYouTubeStatusChange(int32_t lStatus) = 0;
  virtual HRESULT ZMCAgent_OnPicorraStatusChange(int32_t lStatus, int32_t lValue) = 0;

 protected:
  ~IPipeClientCallback() = default;
};

// The in-memory record of one pipe end.
struct PipeSlot {
  enum : int32_t { kIdle = 1, kConnecting = 2, kListening = 3, kConnected = 4 };
  int32_t state = kIdle;
  HANDLE pipe = nullptr;
  char16_t name[lumi::agentpipe::kTextChars] = {};
  int32_t stop = 0;
};

struct tagALBUMINFO {
  int32_t lAlbumID;
  char16_t name[lumi::agentpipe::kLongTextChars];
};

class CPipeClient {
 public:
  explicit CPipeClient(IPipeClientCallback* sink = nullptr);
  ~CPipeClient();
  CPipeClient(const CPipeClient&) = delete;
  CPipeClient& operator=(const CPipeClient&) = delete;

  // Connects to "\\.\pipe\" + name in at most 10 tries, waiting a tenth of
  // the time-out between them. Already connected: S_OK at once.
  HRESULT InitConnection(const char16_t* name, DWORD timeout_ms);
  // One exchange: `request` is a whole message, `reply` a 10240-byte buffer
  // that receives the reply body at its start. Any failure closes the pipe.
  HRESULT ProcessAPIRequest(const void* request, DWORD length, void* reply);
  HRESULT InitPipeCallbackReceiverThread();
  void StopCallbackReceiver();
  // The forwarding pipe's reduced form: closes the pipe.
  void Close();
  // Request 21 on the forwarding pipe: the reply's second word.
  HRESULT SendCommand(const char* command, const char16_t* window_class);

  HRESULT RegisterCallbackPipe(const char16_t* path);
  HRESULT GetDriveInfo(int32_t drive, int32_t* type, BSTR* name);
  HRESULT GetDiscInfo(int32_t drive, int32_t* type);
  HRESULT YouTube_GetUploading(int32_t* flag);
  HRESULT YouTube_GetCategoryCount(int32_t* count);
  HRESULT YouTube_GetCategoryID(int32_t index, BSTR* text);
  HRESULT YouTube_GetCategoryName(int32_t index, BSTR* text);
  HRESULT YouTube_Login(const char16_t* user, const char16_t* password);
  HRESULT YouTube_Upload(const char16_t* title, const char16_t* description, const char16_t* tag,
                         const char16_t* category, const char16_t* privacy, const char16_t* file_path);
  HRESULT Picorra_InitUploadToNewAlbumSession(const char16_t* caption);
  HRESULT Picorra_InitUploadToExistingAlbumSession(int32_t album_id);
  HRESULT Picorra_GetAuthCode(BSTR* text);
  HRESULT Picorra_GetSmartServer(BSTR* text);
  HRESULT Picorra_SetAuthCode(const char16_t* text);
  HRESULT Picorra_SetSmartServer(const char16_t* text);
  HRESULT Picorra_Login(const char16_t* endpoint, const char16_t* action, const char16_t* email,
                        const char16_t* password, const char16_t* partner_id, const char16_t* mobile_no,
                        int32_t subscriber_id, int32_t number, BSTR* authcode);
  HRESULT Picorra_GetAlbums(const char16_t* endpoint, const char16_t* action, int32_t album_type, int32_t* count);
  HRESULT Picorra_GetAlbumByIndex(int32_t index, tagALBUMINFO* album);
  HRESULT Picorra_InsertUploadFile(const char16_t* path);

  // Slot states, for the owner's checks and for tests.
  int32_t ApiState();
  int32_t CallbackState();
  std::u16string CallbackPipePath();
  // Replaces the sink; null stops dispatching (events are answered E_FAIL).
  // Returns once no call into the old sink is running, so never call it
  // from a sink's handler.
  void SetSink(IPipeClientCallback* sink);

  // Whether the calling thread is this client's callback receiver (a sink's
  // handler is running on it).
  bool OnReceiverThread() const;
  // The stop for a sink's handler, on the receiver thread: clears the sink
  // at once (later events are answered E_FAIL) and ends the receiver once
  // the running handler has returned and its answer is written. It waits
  // for nothing; the join (the destructor) is left to another thread.
  // False, doing nothing, on any other thread.
  bool StopFromReceiverThread();

 private:
  static std::u16string MakeCallbackPipeName();
  void Thread_PipeCallbackReceiver();
  void ReadCallbacks(HANDLE pipe);
  HRESULT Dispatch(const lumi::agentpipe::CallbackThreeBody& body, int32_t id);
  void CloseApiPipeLocked();
  bool ReadFully(void* buffer, DWORD length, DWORD* got);
  template <typename Body, typename Reply>
  HRESULT Exchange(const lumi::agentpipe::Message<Body>& request, Reply* reply);

  std::mutex sink_lock_;  // held across each call into the sink
  std::atomic<IPipeClientCallback*> sink_;

  std::recursive_mutex request_lock_;  // the agent-pipe slot and whole exchanges
  PipeSlot api_;
  DWORD reply_timeout_ms_ = INFINITE;

  std::mutex callback_lock_;  // the callback slot's fields seen from other threads
  PipeSlot callback_;
  lumi::Thread receiver_;
  HANDLE stop_event_;
  HANDLE connect_event_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stopped_by_handler_{false};
};
