// PyRelayor: the agent client module's object. It starts the resident agent,
// connects to it through CPipeClient, turns its drive and disc codes into
// texts, passes the video-sharing and photo-service requests on, and hands
// the agent's callback events to one script callable.
//
// One set of sources builds two modules; each target sets
//   LUMI_RELAYOR_AGENT_PROGRAM  the agent program opened at Initialize,
//   LUMI_RELAYOR_DVD_AUDIO      1 when disc code 10 has its own text,
//   LUMI_RELAYOR_NAMESPACE      the namespace of its class, so that the
//                               wrappers of one module refuse the other's
//                               objects (SWIG matches pointer types by name).
//
// Threads: the script thread calls every method with the interpreter lock
// held; requests and the connect keep it (no agent reply waits for an event
// answer). Events run on the client's receiver thread and take the lock to
// call the script. Taking a client out (Initialize, Uninitialize, deletion)
// happens under the lock; it is then stopped and joined with the lock
// released, except on its own receiver thread (a handler), where it is only
// told to stop and ClientReaper joins it once the handler has returned.
#pragma once

#include <Python.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "PyRelayorDisc/drive_type_text.h"
#include "PyRelayorDisc/pipe_client.h"
#include "common/py_callback.h"

// One album of the photo service.
struct PicorraAlbum {
  int32_t id;
  std::u16string name;
};

#ifndef LUMI_RELAYOR_NAMESPACE
#error "each module target sets LUMI_RELAYOR_NAMESPACE"
#endif

namespace LUMI_RELAYOR_NAMESPACE {

class PyRelayor : public IPipeClientCallback, public PyCallbackWnd {
 public:
  PyRelayor();
  ~PyRelayor() override;

  // delete_PyRelayor (interpreter lock held). Inside one of the object's own
  // handlers the object is freed once that handler has returned; elsewhere
  // it waits, lock released, for handlers of clients it already gave up.
  static void Delete(PyRelayor* object);
  // The module's teardown: stops every object's client and waits for the
  // clients given up in handlers (interpreter lock held).
  static void Teardown();
  // Registers Teardown to run at interpreter exit (module init).
  static void RegisterTeardown();

  int SetCallback(PyObject* callable);
  int Initialize();
  int Uninitialize();
  DriveInfoText GetDriveInfo(int drive);
  std::string GetDiscInfo(int drive);
  int YouTube_Login(const char16_t* user, const char16_t* password);
  int YouTube_Upload(const char16_t* title, const char16_t* description, const char16_t* tag,
                     const char16_t* category, const char16_t* privacy, const char16_t* file_path);
  int YouTube_GetUploading();
  int YouTube_GetCategoryCount();
  std::u16string YouTube_GetCategoryID(int index);
  std::u16string YouTube_GetCategoryName(int index);
  std::u16string Picorra_GetAuthCode();
  int Picorra_SetAuthCode(const char16_t* text);
  int Picorra_SetSmartServer(const char16_t* text);
  std::u16string Picorra_GetSmartServer();
  std::vector<PicorraAlbum> Picorra_GetAlbums(int album_type);
  std::u16string Picorra_Login(const char16_t* endpoint, const char16_t* action, const char16_t* email,
                               const char16_t* password);
  // Request 19 for each file (results not checked), then request 10 or 11.
  int Picorra_InitUploadToNewAlbumSession(const char16_t* caption, const std::vector<std::u16string>& files);
  int Picorra_InitUploadToExistingAlbumSession(int album_id, const std::vector<std::u16string>& files);
  int Picorra_StartUpload();

  // IPipeClientCallback: each calls the script (when a callable is held)
  // and answers 0.
  HRESULT ZMCAgent_OnDummy(int32_t nStatus) override;
  HRESULT ZMCAgent_OnDeviceChange(int32_t wParam, int32_t nDrive, int32_t media) override;
  HRESULT ZMCAgent_OnUSBPrinterChange(int32_t wParam) override;
  HRESULT ZMCAgent_OnYouTubeStatusChange(int32_t lStatus) override;
  HRESULT ZMCAgent_OnPicorraStatusChange(int32_t lStatus, int32_t lValue) override;

 private:
  const std::string& ModuleFolder();
  bool InitConnectionToZMCAgent();
  // Takes the client out until none is left, stopping each one.
  void DropClients();
  // Calls the script on behalf of an event; finishes a deletion that a
  // handler asked for.
  void Deliver(const char* what, const char* detail);
  void Deliver(const char* what, const char* detail, int value);
  void FinishDeferredDelete();

  std::string module_folder_;
  std::unique_ptr<CPipeClient> client_;
  std::atomic<bool> delete_pending_{false};  // deleted inside one of its handlers
};

}  // namespace LUMI_RELAYOR_NAMESPACE
