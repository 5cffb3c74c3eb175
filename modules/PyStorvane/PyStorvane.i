// _PyStorvane: Blu-ray network-content storage.
%module PyStorvane

%include "lumi_text.i"

%{
#include "PyStorvane/storvane.h"
%}

// {"ItemName": str, "Size": int} or {}.
%typemap(out, fragment="lumi_text") StorvaneData {
  $result = PyDict_New();
  if (!$result) SWIG_fail;
  if ($1.found) {
    PyObject* name = LumiTextFromU16($1.name.data(), $1.name.size());
    PyObject* size = name ? PyLong_FromLongLong($1.size) : nullptr;
    const bool ok = size && PyDict_SetItemString($result, "ItemName", name) == 0 &&
                    PyDict_SetItemString($result, "Size", size) == 0;
    Py_XDECREF(name);
    Py_XDECREF(size);
    if (!ok) {
      Py_CLEAR($result);
      SWIG_fail;
    }
  }
}

// The name crosses as str both ways.
%naturalvar CDataItem::sItemName;

class CDataItem {
 public:
  CDataItem();
  ~CDataItem();
  std::u16string sItemName;
  int nSize;
  int OrgIndex;
  int DiscIndex;
};

class PyStorvane {
 public:
  PyStorvane(const char16_t* library_path);
  ~PyStorvane();
  int GetDataCount();
  int SetLocation(const char16_t* folder);
  int Refresh();
  int DeleteData(int index);
  int DeleteAllData();
  StorvaneData GetData(int index);
};
