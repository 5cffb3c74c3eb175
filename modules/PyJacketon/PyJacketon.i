// _PyJacketon: disc identification and cover art for scripts.
%module PyJacketon

%include "lumi_text.i"
%include "gdiplus_bitmap.i"

%{
#include "PyJacketon/jacketon.h"
%}

// One wrapper whose second argument is optional.
%feature("compactdefaultargs") PyJacketon::PyJacketon;

%apply int LUMI_INT32 { int logging };

class PyJacketon {
 public:
  PyJacketon(const char* dataFolder, int logging = 0);
  virtual ~PyJacketon();
  int InitGNSDK();
  int UnInitGNSDK();
  int SetCallback(PyObject* callable);
  int QueryDVDTOC(const char* path, const char* kind);
  int QueryGNSDK();
  int QueryDVDInfo();
  std::string GetDVDTitle();
  std::string GetDVDSynopsis();
  Gdiplus::Bitmap* GetDVDCoverBitmap();
  PyObject* GetDVDCoverSize();
  PyObject* GetCreditStrings();
  int FreeDVDCoverBitmap();
};
