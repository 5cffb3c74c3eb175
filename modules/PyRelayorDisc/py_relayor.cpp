/*
 * Bridges a Python script and a resident agent process over a pipe. Script calls become client
 * requests whose results turn into integers or texts, with plain defaults when there is no client;
 * agent events come back on the client's receiver thread and reach the script through Deliver.
 * Initialize has to succeed before requests have anything to talk to. The hard part is lifetime: a
 * handler may drop the client or delete the object it runs in, so t_handling, delete_pending_ and
 * ClientReaper postpone the freeing until that handler has returned. The interpreter lock guards
 * client_ and the list of live objects.
 */
#include "PyRelayorDisc/py_relayor.h"

#include <algorithm>
#include <filesystem>

#include "PyRelayorDisc/client_reaper.h"
#include "PyRelayorDisc/module_folder.h"
#include "common/dump_msg.h"
#include "common/py_thread_unlock.h"
#include "ini/ini.h"
#include "paths/paths.h"
#include "process/process.h"
#include "types/bstr.h"
#include "types/text.h"

#ifndef LUMI_RELAYOR_AGENT_PROGRAM
#error "each module target sets LUMI_RELAYOR_AGENT_PROGRAM"
#endif
#ifndef LUMI_RELAYOR_DVD_AUDIO
#error "each module target sets LUMI_RELAYOR_DVD_AUDIO"
#endif

namespace LUMI_RELAYOR_NAMESPACE {

namespace {

constexpr DWORD kConnectTimeoutMs = 10000;
// Counts the terminator too, so the longest product name that can be read is 2047 characters.
constexpr DWORD kProductWordChars = 2048;
// These three values are compared with the wParam of the agent's device events and match the
// Windows device-change codes.
constexpr int32_t kDeviceArrival = 0x8000;
constexpr int32_t kDeviceRemoveComplete = 0x8004;
constexpr int32_t kCustomEvent = 0x8006;

// The object whose handler runs on this thread (events and functions 22 to
// 26 call the script through Deliver).
thread_local const PyRelayor* t_handling = nullptr;

// Every object not yet deleted; changed and read with the interpreter lock.
std::vector<PyRelayor*>& LiveObjects() {
  static std::vector<PyRelayor*> objects;
  return objects;
}

// An address inside this module, for its file's path.
void ModuleAnchor() {}

// Takes ownership of the BSTR and frees it, so the caller must not use it again. Null gives an
// empty text, and SysFreeString accepts null. The length comes from SysStringLen, so a zero
// character inside the text does not cut it short.
std::u16string TakeBstr(BSTR text) {
  std::u16string result = text ? std::u16string(text, SysStringLen(text)) : std::u16string();
  SysFreeString(text);
  return result;
}

PyObject* TeardownEntry(PyObject*, PyObject*) {
  PyRelayor::Teardown();
  Py_RETURN_NONE;
}

// Must outlive the function object made from it, because PyCFunction_New keeps the pointer and
// does not copy the definition.
PyMethodDef kTeardownDef = {"_relayor_teardown", TeardownEntry, METH_NOARGS, nullptr};

}  // namespace

PyRelayor::PyRelayor() { LiveObjects().push_back(this); }

PyRelayor::~PyRelayor() {
  // Delete has taken the client out; a client still here has no handler
  // of ours running.
  if (client_) client_->SetSink(nullptr);
  client_.reset();
}

// Needs the interpreter lock. Leaving the live list comes first, so a Teardown that starts later,
// while the lock is released below, does not pick up an object about to be freed.
void PyRelayor::Delete(PyRelayor* object) {
  if (!object) return;
  auto& live = LiveObjects();
  live.erase(std::remove(live.begin(), live.end(), object), live.end());
  if (t_handling == object) {
    // One of its handlers runs on this thread (perhaps the callable's last
    // reference went): it still runs in the object, so the object goes once
    // that handler has returned.
    object->SetCallable(nullptr);
    // On the receiver thread the client cannot be joined, so DropClients hands it to ClientReaper.
    // The flag set next is read by Deliver when the script call comes back.
    object->DropClients();
    object->delete_pending_ = true;
    return;
  }
  // Has to come before the wait, so that a client handed to ClientReaper here is among those
  // waited for. The wait itself releases the lock because a handler still running needs it to
  // finish.
  object->DropClients();
  {
    PyThreadUnlock unlock;
    ClientReaper::Instance().WaitFor(object);
  }
  delete object;
}

void PyRelayor::Teardown() {
  const std::vector<PyRelayor*> live = LiveObjects();
  for (PyRelayor* object : live) object->DropClients();
  // Released before WaitAll, since a handler still inside the script must get the lock back before
  // its client can end.
  PyThreadUnlock unlock;
  ClientReaper::Instance().WaitAll();
}

// Each step runs only if the one before it succeeded. On success atexit holds its own reference to
// the entry, so dropping ours is right in both cases.
void PyRelayor::RegisterTeardown() {
  // At interpreter exit no receiver may still wait to call a script.
  PyObject* entry = PyCFunction_New(&kTeardownDef, nullptr);
  PyObject* atexit = entry ? PyImport_ImportModule("atexit") : nullptr;
  PyObject* done = atexit ? PyObject_CallMethod(atexit, "register", "O", entry) : nullptr;
  // A failed registration is not reported: the pending exception is cleared so that it does not
  // surface in the caller.
  if (!done) PyErr_Clear();
  Py_XDECREF(done);
  Py_XDECREF(atexit);
  Py_XDECREF(entry);
}

void PyRelayor::DropClients() {
  // Another thread may connect while the lock is released: repeat until
  // none is left.
  while (std::unique_ptr<CPipeClient> client = std::move(client_)) {
    // True means this is the client's own receiver thread, which cannot join itself. ClientReaper
    // then owns the client, filed under this object so that WaitFor and FreeAfter can find it.
    if (client->StopFromReceiverThread()) {
      ClientReaper::Instance().Add(std::move(client), this);
    } else {
      PyThreadUnlock unlock;  // a handler being delivered needs the lock to end
      client.reset();
    }
  }
}

// ---- connecting ---------------------------------------------------------------

const std::string& PyRelayor::ModuleFolder() {
  // The folder is looked up once and kept; Initialize empties it to force a new lookup.
  if (module_folder_.empty()) {
    // The anchor's address lies in this module's binary, so the path found is the module's own and
    // not that of the Python executable.
    module_folder_ = FolderAboveModule(lumi::ModulePathOf(reinterpret_cast<const void*>(&ModuleAnchor)));
  }
  return module_folder_;
}

int PyRelayor::SetCallback(PyObject* callable) {
  SetCallable(callable);
  return 1;
}

// Any earlier connection is ended before a new one is tried, so a failed Initialize leaves the
// object without a client.
int PyRelayor::Initialize() {
  module_folder_.clear();
  DropClients();
  return InitConnectionToZMCAgent() ? 1 : 0;
}

int PyRelayor::Uninitialize() {
  DropClients();
  return 1;
}

bool PyRelayor::InitConnectionToZMCAgent() {
  // File names are appended to the folder directly, so it has to end with a separator.
  const std::string folder = ModuleFolder();
  const std::u16string program = lumi::Utf8ToUtf16(folder + LUMI_RELAYOR_AGENT_PROGRAM);
  // ShellExecuteW reports success with a value above 32. A failed launch is only logged and the
  // connection is still tried, which can succeed if an agent is already running.
  if (ShellExecuteW(nullptr, u"open", program.c_str(), nullptr, nullptr, SW_HIDE) <= 32) {
    DumpMsgA("[PyRelayor][InitConnectionToZMCAgent] Launch ZMCAgent Fail");
  }
  auto client = std::make_unique<CPipeClient>(this);

  std::u16string product;
  const std::string ini = folder + "Agent.ini";
  std::error_code error;
  // The overload with an error code does not throw; a missing or unreadable file leaves the
  // product empty, and then no connection is tried.
  if (std::filesystem::is_regular_file(ini, error)) {
    std::u16string buffer(kProductWordChars, u'\0');
    const std::u16string ini16 = lumi::Utf8ToUtf16(ini);
    const DWORD length = GetPrivateProfileStringW(u"General", u"ApplicationName", u"", &buffer[0],
                                                  kProductWordChars, ini16.c_str());
    // Copies just the characters read, not the zero fill of the buffer. The limit of 2047 keeps
    // the terminator's place out of the text.
    product.assign(buffer.data(), std::min<DWORD>(length, kProductWordChars - 1));
  }
  const std::string user = lumi::UserName();
  if (!user.empty() && !product.empty()) {
    // The agent has to build the same name on its side. User "ann" with product "Disc" gives
    // "ann_Disc_ZMCAgent".
    const std::u16string name = lumi::Utf8ToUtf16(user) + u"_" + product + u"_ZMCAgent";
    // Compared with S_OK exactly, so another success code such as S_FALSE counts as no connection.
    if (client->InitConnection(name.c_str(), kConnectTimeoutMs) == S_OK) {
      // Events may arrive from here on, but a script call needs the interpreter lock, which this
      // thread still holds while it stores the client.
      client->InitPipeCallbackReceiverThread();
      DumpMsgA("[CMediaLibrary][InitConnection] Connect to Server success");
      // The lock was held since DropClients left none: no other client came.
      client_ = std::move(client);
      return true;
    }
  }
  DumpMsgA("[CMediaLibrary][InitConnection] Connect to Server Fail");
  return false;  // the client has no receiver: deleting it waits for nothing
}

// ---- requests -------------------------------------------------------------------

DriveInfoText PyRelayor::GetDriveInfo(int drive) {
  DriveInfoText info{kNoDriveInfoText, u""};
  if (!client_) return info;
  int32_t type = 0;
  BSTR name = nullptr;
  const HRESULT hr = client_->GetDriveInfo(drive, &type, &name);
  // Taken before the result is checked, so a name that came with a failure is freed as well.
  std::u16string text = TakeBstr(name);
  if (hr >= 0) {
    info.type = DriveTypeText(type);
    if (text.size() > kMaxDriveNameChars) text.resize(kMaxDriveNameChars);
    info.name = std::move(text);
  }
  return info;
}

// The build flag decides whether disc code 10 gets its own text, which is how the two modules
// differ here.
std::string PyRelayor::GetDiscInfo(int drive) {
  int32_t type = 0;
  if (!client_ || client_->GetDiscInfo(drive, &type) < 0) return kNoDiscInfoText;
  return DiscTypeText(type, LUMI_RELAYOR_DVD_AUDIO != 0);
}

// Gives 1 for a success code and 0 for a failure or when there is no client; the other requests
// that return a status follow the same pattern.
int PyRelayor::YouTube_Login(const char16_t* user, const char16_t* password) {
  return client_ && client_->YouTube_Login(user, password) >= 0 ? 1 : 0;
}

int PyRelayor::YouTube_Upload(const char16_t* title, const char16_t* description, const char16_t* tag,
                              const char16_t* category, const char16_t* privacy, const char16_t* file_path) {
  return client_ && client_->YouTube_Upload(title, description, tag, category, privacy, file_path) >= 0 ? 1 : 0;
}

int PyRelayor::YouTube_GetUploading() {
  int32_t flag = 0;
  // The result is not examined: the value returned is whatever the request left in flag, which
  // starts at 0.
  if (client_) client_->YouTube_GetUploading(&flag);
  return flag;
}

int PyRelayor::YouTube_GetCategoryCount() {
  int32_t count = 0;
  if (client_) client_->YouTube_GetCategoryCount(&count);
  return count;
}

std::u16string PyRelayor::YouTube_GetCategoryID(int index) {
  if (!client_) return u"";
  BSTR text = nullptr;
  const HRESULT hr = client_->YouTube_GetCategoryID(index, &text);
  std::u16string result = TakeBstr(text);
  return hr >= 0 ? result : u"";
}

std::u16string PyRelayor::YouTube_GetCategoryName(int index) {
  if (!client_) return u"";
  BSTR text = nullptr;
  const HRESULT hr = client_->YouTube_GetCategoryName(index, &text);
  std::u16string result = TakeBstr(text);
  return hr >= 0 ? result : u"";
}

std::u16string PyRelayor::Picorra_GetAuthCode() {
  BSTR text = nullptr;
  // Without a client the pointer stays null and TakeBstr turns it into an empty text.
  if (client_) client_->Picorra_GetAuthCode(&text);
  return TakeBstr(text);
}

int PyRelayor::Picorra_SetAuthCode(const char16_t* text) {
  return client_ && client_->Picorra_SetAuthCode(text) >= 0 ? 1 : 0;
}

int PyRelayor::Picorra_SetSmartServer(const char16_t* text) {
  return client_ && client_->Picorra_SetSmartServer(text) >= 0 ? 1 : 0;
}

std::u16string PyRelayor::Picorra_GetSmartServer() {
  BSTR text = nullptr;
  if (client_) client_->Picorra_GetSmartServer(&text);
  return TakeBstr(text);
}

std::vector<PicorraAlbum> PyRelayor::Picorra_GetAlbums(int album_type) {
  std::vector<PicorraAlbum> albums;
  int32_t count = 0;
  if (!client_ || client_->Picorra_GetAlbums(u"", u"", album_type, &count) < 0) return albums;
  // Albums are fetched one at a time by index, and the loop also ends if the client is gone.
  for (int32_t index = 0; index < count && client_; ++index) {
    tagALBUMINFO album{};
    // An album that cannot be read or whose id is not positive is left out, so the list may be
    // shorter than count. With count 3 and ids 5, 0 and 9, the result holds 5 and 9.
    if (client_->Picorra_GetAlbumByIndex(index, &album) >= 0 && album.lAlbumID > 0) {
      albums.push_back({album.lAlbumID, std::u16string(lumi::agentpipe::GetText(album.name, 1024))});
    }
  }
  return albums;
}

std::u16string PyRelayor::Picorra_Login(const char16_t* endpoint, const char16_t* action, const char16_t* email,
                                        const char16_t* password) {
  BSTR authcode = nullptr;
  // The answer is the authorisation code itself; an empty text is the only sign of failure the
  // script gets.
  if (client_) client_->Picorra_Login(endpoint, action, email, password, u"", u"", 0, 0, &authcode);
  return TakeBstr(authcode);
}

int PyRelayor::Picorra_InitUploadToNewAlbumSession(const char16_t* caption,
                                                   const std::vector<std::u16string>& files) {
  if (!client_) return 0;
  // The files are queued before the session request that is to use them. The return value reflects
  // that last request alone.
  for (const std::u16string& file : files) client_->Picorra_InsertUploadFile(file.c_str());
  return client_->Picorra_InitUploadToNewAlbumSession(caption) >= 0 ? 1 : 0;
}

int PyRelayor::Picorra_InitUploadToExistingAlbumSession(int album_id, const std::vector<std::u16string>& files) {
  if (!client_) return 0;
  for (const std::u16string& file : files) client_->Picorra_InsertUploadFile(file.c_str());
  return client_->Picorra_InitUploadToExistingAlbumSession(album_id) >= 0 ? 1 : 0;
}

// Sends nothing to the agent and reports success.
int PyRelayor::Picorra_StartUpload() { return 1; }

// ---- events ---------------------------------------------------------------------

void PyRelayor::Deliver(const char* what, const char* detail) {
  // Saved and restored because deliveries can nest on one thread; Delete compares against the
  // innermost one.
  const PyRelayor* outer = t_handling;
  t_handling = this;
  CallWithGIL("ss", what, detail);
  t_handling = outer;
  // A nested delivery for the same object leaves the deletion to the outer one, whose frame still
  // uses the object. The exchange lets one caller claim it. This must stay the last statement, as
  // the object may be gone afterwards.
  if (outer != this && delete_pending_.exchange(false)) FinishDeferredDelete();
}

void PyRelayor::Deliver(const char* what, const char* detail, int value) {
  const PyRelayor* outer = t_handling;
  t_handling = this;
  CallWithGIL("ssi", what, detail, value);
  t_handling = outer;
  if (outer != this && delete_pending_.exchange(false)) FinishDeferredDelete();
}

void PyRelayor::FinishDeferredDelete() {
  // The handler has returned; the object goes once every client it gave up
  // has ended. Nothing here touches it afterwards.
  ClientReaper::Instance().FreeAfter(this, [this] { delete this; });
}

// Answers the agent without calling the script.
HRESULT PyRelayor::ZMCAgent_OnDummy(int32_t) { return S_OK; }

// Media changes share one code and are told apart by media: code 0x8006 with media -1 on drive 3
// delivers "MEDIA REMOVAL" and 3. Other combinations are ignored, yet still answered with S_OK. No
// member may be touched after Deliver, which can free the object.
HRESULT PyRelayor::ZMCAgent_OnDeviceChange(int32_t wParam, int32_t nDrive, int32_t media) {
  if (wParam == kDeviceArrival) {
    Deliver("DEVICE CHANGED", "DEVICE ARRIVAL", nDrive);
  } else if (wParam == kDeviceRemoveComplete) {
    Deliver("DEVICE CHANGED", "DEVICE REMOVE COMPLETE", nDrive);
  } else if (wParam == kCustomEvent && media == 1) {
    Deliver("DEVICE CHANGED", "MEDIA ARRIVAL", nDrive);
  } else if (wParam == kCustomEvent && media == -1) {
    Deliver("DEVICE CHANGED", "MEDIA REMOVAL", nDrive);
  }
  return S_OK;
}

HRESULT PyRelayor::ZMCAgent_OnUSBPrinterChange(int32_t wParam) {
  if (wParam == kDeviceArrival) {
    Deliver("USB PRINTER CHANGED", "USB PRINTER ARRIVAL");
  } else if (wParam == kDeviceRemoveComplete) {
    Deliver("USB PRINTER CHANGED", "USB PRINTER REMOVE COMPLETE");
  }
  return S_OK;
}

HRESULT PyRelayor::ZMCAgent_OnYouTubeStatusChange(int32_t lStatus) {
  static const char* const kStatus[] = {"LOGIN", "UPLOAD START", "FAIL", "UPLOAD SUCCEED"};
  // The status indexes the table, so the range check must match its four entries: 2 delivers
  // "FAIL", while 4 is dropped.
  if (lStatus >= 0 && lStatus < 4) Deliver("YOU TUBE", kStatus[lStatus]);
  return S_OK;
}

HRESULT PyRelayor::ZMCAgent_OnPicorraStatusChange(int32_t lStatus, int32_t lValue) {
  static const char* const kStatus[] = {"LOGIN", "UPLOAD START", "UPLOAD FAIL", "UPLOAD SUCCEED",
                                        "UPLOAD COMPLETED"};
  // Same scheme with five entries, and the value goes along: status 1 with value 7 delivers
  // "UPLOAD START" and 7.
  if (lStatus >= 0 && lStatus < 5) Deliver("PICORRA", kStatus[lStatus], lValue);
  return S_OK;
}

}  // namespace LUMI_RELAYOR_NAMESPACE
