// The agent client module's script functions, shared by _PyRelayorDisc and
// _PyRelayor. Each interface file names its module and defines
// RELAYOR_NAMESPACE (its target's LUMI_RELAYOR_NAMESPACE) before it
// includes this.
%include "lumi_text.i"

%{
#include "PyRelayorDisc/py_relayor.h"
%}

%init %{
  LUMI_RELAYOR_NAMESPACE::PyRelayor::RegisterTeardown();
%}

// Every integer argument follows the interpreter's own "i" conversion.
%apply int LUMI_INT32 { int };

// The albums as a list of {"Id": int, "Name": str}.
%typemap(out, fragment="lumi_text") std::vector<PicorraAlbum> {
  $result = PyList_New(0);
  if (!$result) SWIG_fail;
  for (const PicorraAlbum& album : $1) {
    PyObject* name = LumiTextFromU16(album.name.data(), album.name.size());
    PyObject* item = name ? Py_BuildValue("{s:i,s:O}", "Id", static_cast<int>(album.id), "Name", name) : nullptr;
    Py_XDECREF(name);
    const int appended = item ? PyList_Append($result, item) : -1;
    Py_XDECREF(item);
    if (appended != 0) {
      Py_DECREF($result);
      $result = nullptr;
      SWIG_fail;
    }
  }
}

namespace RELAYOR_NAMESPACE {

class PyRelayor {
 public:
  PyRelayor();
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
  int Picorra_StartUpload();
  int ZMCAgent_OnDummy(int nStatus);
  int ZMCAgent_OnDeviceChange(int wParam, int nDrive, int media);
  int ZMCAgent_OnUSBPrinterChange(int wParam);
  int ZMCAgent_OnYouTubeStatusChange(int lStatus);
  int ZMCAgent_OnPicorraStatusChange(int lStatus, int lValue);
};

%extend PyRelayor {
  ~PyRelayor() { LUMI_RELAYOR_NAMESPACE::PyRelayor::Delete($self); }

  // The first `count` files, each checked before anything is sent.
  PyObject* Picorra_InitUploadToNewAlbumSession(const char16_t* caption, PyObject* TEXT_LIST, int count) {
    std::vector<std::u16string> files;
    if (!LumiTextListItems(TEXT_LIST, count, files)) return nullptr;
    return PyLong_FromLong($self->Picorra_InitUploadToNewAlbumSession(caption, files));
  }
  PyObject* Picorra_InitUploadToExistingAlbumSession(int album_id, PyObject* TEXT_LIST, int count) {
    std::vector<std::u16string> files;
    if (!LumiTextListItems(TEXT_LIST, count, files)) return nullptr;
    return PyLong_FromLong($self->Picorra_InitUploadToExistingAlbumSession(album_id, files));
  }
}

}  // namespace RELAYOR_NAMESPACE
