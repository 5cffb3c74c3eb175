// _PyFlarion: the online content service.
%module PyFlarion

%include "lumi_text.i"

%{
#include "PyFlarion/flarion.h"
%}

class CFlarion {
 public:
  CFlarion();
  ~CFlarion();
  int RequestServerData(const char16_t* path);
  int CatagoryItemCount(int category);
  std::u16string CatagoryItemAttribute(int first, int second, int third);
  int SetFlarionCallback(PyObject* callable);
  // (1, text) or (0, "").
  int GetURL(const char16_t* path, std::u16string* OUTPUT_TEXT);
  int GetParaFromURL(const char16_t* url, const char16_t* key, std::u16string* OUTPUT_TEXT);
};
