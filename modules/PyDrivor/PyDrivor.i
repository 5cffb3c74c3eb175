// _PyDrivor: drive type and name from the media-centre service.
%module PyDrivor

%include "lumi_text.i"

%{
#include "PyDrivor/py_drivor.h"
%}

class PyDrivor {
 public:
  PyDrivor();
  ~PyDrivor();
  int Initialize();
  int Uninitialize();
  DriveInfoText GetDriveInfo(int index);
};
