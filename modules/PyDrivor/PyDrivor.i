// _PyDrivor: drive type and name from the media-centre service.
%module PyDrivor

%include "lumi_text.i"

%{
#include "PyDrivor/py_drivor.h"
%}

// (type text, drive name), both str.
%typemap(out, fragment="lumi_text") DriveInfoText {
  PyObject* type = PyUnicode_DecodeUTF8($1.type.data(), static_cast<Py_ssize_t>($1.type.size()), "replace");
  PyObject* name = type ? LumiTextFromU16($1.name.data(), $1.name.size()) : nullptr;
  $result = (type && name) ? PyTuple_Pack(2, type, name) : nullptr;
  Py_XDECREF(type);
  Py_XDECREF(name);
  if (!$result) SWIG_fail;
}

class PyDrivor {
 public:
  PyDrivor();
  ~PyDrivor();
  int Initialize();
  int Uninitialize();
  DriveInfoText GetDriveInfo(int index);
};
