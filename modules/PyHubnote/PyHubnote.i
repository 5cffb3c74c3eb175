// The touch-shell module: the scripts' messages, media status and requests
// for the touch shell, and its feedback events.
%module PyHubnote

%include "lumi_text.i"

%{
#include "PyHubnote/py_hubnote.h"
%}

// Optional trailing arguments take their default inside one wrapper.
%feature("compactdefaultargs");
// Integer arguments follow the interpreter's own "i" conversion.
%apply int LUMI_INT32 { int duration, int progress, int async };

class PyHubnote {
 public:
  PyHubnote();
  ~PyHubnote();
  int SetCallback(PyObject* callable);
  int Initialize();
  void Uninitialize();
  int Add_Monitor();
  int SendGeneralInfo(const char16_t* kind, const char16_t* icon, const char16_t* title, const char16_t* text);
  int SendMusicInfo(const char16_t* action, int duration, int progress, const char16_t* album,
                    const char16_t* artist, const char16_t* song_title, const char16_t* file_path, int async = 1);
  int SendWebBrowserRequest(const char16_t* action);
  int CheckGeneralInfoExpiration(const char16_t* kind);
};
